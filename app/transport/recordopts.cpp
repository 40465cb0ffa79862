#include "app/transport/recordopts.h"

#include <map>
#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/shell/transportflags.h"
#include "app/transport/transportcmds.h"
#include "app/transport/transportport.h"
#include "app/undo/automationrecord.h"
#include "app/undo/undoaction.h"
#include "audio/base/auddocument.h"
#include "automation/automation.h"
#include "base/kvcomptr.h"
#include "core/seq.h"
#include "core/track.h"

using kv::transport::Host;
using kv::transport::Port;

namespace {

std::map<CKorvantaDoc*, std::unique_ptr<CUndoAutomationRecord>>& Pending() {
  static std::map<CKorvantaDoc*, std::unique_ptr<CUndoAutomationRecord>> pending;
  return pending;
}

void HintAll() { CKorvantaDoc::NotifyAllDocuments(1, static_cast<LONG>(-1)); }

KVComPtr<IAutomationDoc> AutomationOf(CKorvantaDoc* doc) {
  if (doc == nullptr || doc->GetSeq() == nullptr || doc->GetSeq()->m_pAudDoc == nullptr) return {};
  return doc->GetSeq()->m_pAudDoc->GetAutomationDocument();
}

CKorvantaDoc* ActiveDoc() { return CKorvantaDoc::FromSeq(GetActiveSeq()); }

}  // namespace

std::int32_t RoundUTicks(LONGLONG uticks) {
  return static_cast<std::int32_t>((uticks >> 16) + ((uticks >> 15) & 1));
}

LONGLONG TicksToUTicks(std::int32_t ticks) { return static_cast<LONGLONG>(ticks) * 65536; }

void CRecordModeDlg::Load(CSeq* seq) {
  m_mode = seq->m_bAutoPunch != 0 ? kAutoPunch : (seq->m_bRecordReplace != 0 ? kReplace : kOverdub);
  m_loopTakes = seq->m_bTakesInOwnTracks != 0 ? kTakesInOwnTracks : kTakesInOneTrack;
  m_punchIn = RoundUTicks(seq->m_punchIn);
  m_punchOut = RoundUTicks(seq->m_punchOut);
}

void CRecordModeDlg::Store(CKorvantaDoc* doc) {
  CSeq* seq = doc->GetSeq();
  seq->m_bRecordReplace = m_mode == kReplace ? 1 : 0;
  doc->SetModifiedFlag(TRUE);
  SetAutoPunch(doc, m_mode == kAutoPunch ? TRUE : FALSE);
  seq->SetPunchIn(TicksToUTicks(m_punchIn));
  seq->SetPunchOut(TicksToUTicks(m_punchOut));
  seq->m_bTakesInOwnTracks = m_loopTakes;
  doc->SetModifiedFlag(TRUE);
  HintAll();
}

void SetAutoPunch(CKorvantaDoc* doc, BOOL on) {
  if (doc != nullptr) doc->SetAutoPunch(on);
}

HRESULT BeginAutomationRecordUndo(CKorvantaDoc* doc, int kind) {
  // A second begin replaces the pending record without ending it.
  auto record = std::make_unique<CUndoAutomationRecord>();
  const HRESULT hr = record->Begin(doc, kind != 0 ? TRUE : FALSE);
  Pending()[doc] = std::move(record);
  return hr;
}

HRESULT EndAutomationRecordUndo(CKorvantaDoc* doc, BOOL discard) {
  auto found = Pending().find(doc);
  if (found == Pending().end() || !found->second) return 1;
  std::unique_ptr<CUndoAutomationRecord> record = std::move(found->second);
  Pending().erase(found);
  const HRESULT hr = record->End(discard);
  // Filed records belong to the history now.
  if (hr != 1) record.release();
  return hr;
}

BOOL HasPendingAutomationRecordUndo(CKorvantaDoc* doc) {
  auto found = Pending().find(doc);
  return found != Pending().end() && found->second ? TRUE : FALSE;
}

HRESULT EnableRecordOnAllGroups(BOOL on) {
  KVComPtr<IAutomationDoc> automation = AutomationOf(ActiveDoc());
  if (automation.Get() == nullptr) return E_FAIL;
  void* raw = nullptr;
  if (FAILED(automation->QueryInterface(IID_IParamConnectionGroups, &raw)) || raw == nullptr) return E_FAIL;
  KVComPtr<IParamConnectionGroups> groups;
  groups.Attach(static_cast<IParamConnectionGroups*>(raw));
  IEnumParamConnectionGroups* walk = nullptr;
  HRESULT hr = groups->Enum(&walk);
  if (FAILED(hr) || walk == nullptr) return FAILED(hr) ? hr : E_FAIL;
  IParamConnectionGroup* group = nullptr;
  ULONG got = 0;
  hr = S_OK;
  while (walk->Next(1, &group, &got) == S_OK && got == 1 && group != nullptr) {
    hr = group->EnableRecord(on ? 1 : 0);
    group->Release();
    if (FAILED(hr)) break;
  }
  walk->Release();
  return FAILED(hr) ? hr : S_OK;
}

void OnRecordOptions(const std::function<BOOL(CRecordModeDlg&)>& run) {
  CSeq* seq = GetCurrentSeq();
  if (seq == nullptr || g_bRecording) return;
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  if (doc == nullptr) return;
  CRecordModeDlg dialog;
  dialog.Load(seq);
  if (run(dialog)) dialog.Store(doc);
}

BOOL IsPunchOn() {
  CSeq* seq = GetActiveSeq();
  return seq != nullptr && seq->m_bAutoPunch != 0 ? TRUE : FALSE;
}

void OnPunchToggle() {
  if (g_bRecording) return;
  if (CSeq* seq = GetActiveSeq()) SetAutoPunch(CKorvantaDoc::FromSeq(seq), seq->m_bAutoPunch != 0 ? FALSE : TRUE);
  HintAll();
}

void OnDeleteLastLoopTake() {
  if (!Port().HasLoopTakes()) {
    Host().Beep();
    return;
  }
  Port().DeleteLastLoopTake();
  Host().SetStatusText(kv::undo::ResourceName(17205, "Der letzte Schleifenaufnahme-Take wurde gelöscht.").c_str());
}

void OnRecordAutomation() {
  if (g_bPlaying) StopTransport(TRUE);
  Port().SetAutomationRecording(TRUE);
  OnPlay();
}

void OnArmAllAutomation() {
  if (CSeq* seq = GetActiveSeq()) {
    ForEachTrack(seq, [](int, CTrack* track) {
      if (track->GetStrip().GetArm() != 0 && track->GetStrip().GetArchive() == 0) track->GetStrip().SetArm(0);
    });
  }
  EnableRecordOnAllGroups(TRUE);
  if (CKorvantaDoc* doc = ActiveDoc()) doc->NotifyViews(nullptr, 6, static_cast<LONG>(-1));
}

void OnDisarmAllAutomation() {
  EnableRecordOnAllGroups(FALSE);
  if (CKorvantaDoc* doc = ActiveDoc()) doc->NotifyViews(nullptr, 6, static_cast<LONG>(-1));
}

void OnAutomationPlayback() {
  KVComPtr<IAutomationDoc> automation = AutomationOf(ActiveDoc());
  if (automation.Get() == nullptr) return;
  AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
  automation->GetAutomationMode(&mode);
  automation->SetAutomationMode(mode == AUTOMATION_MODE_LIVE ? AUTOMATION_MODE_READWRITE : AUTOMATION_MODE_LIVE);
}
