#include "app/transport/recordopts.h"

#include <map>
#include <memory>
#include <vector>

#include "app/dialogs/smalldlgs.h"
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
#include "platform/ui/wnd.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/timeserver.h"
#include "core/xtime.h"
#include "app/selection/trkevtsel.h"

using kv::transport::Host;
using kv::transport::Port;

namespace {

// The wait cursor for the length of a scope.
class WaitCursor {
 public:
  WaitCursor() : m_previous(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { SetCursor(m_previous); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR m_previous;
};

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

namespace {
void RegisterRecordModeTemplate() {
  using D = CRecordModeDlg;
  RegisterDialogTemplateOnce(
      D::kTemplateId, "Aufnahmeoptionen", 220, 150,
      {MakeDialogItem(D::kIdOverdub, "BUTTON", "&Overdub (überlagern)", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 14, 15, 150, 10),
       MakeDialogItem(D::kIdReplace, "BUTTON", "&Ersetzen", BS_AUTORADIOBUTTON, 14, 27, 150, 10),
       MakeDialogItem(D::kIdAutoPunch, "BUTTON", "&Auto-Punch (ersetzen)", BS_AUTORADIOBUTTON, 14, 39, 150, 10),
       MakeDialogItem(D::kIdPunchInLabel, "STATIC", "Punch-&In-Zeit:", SS_LEFT, 24, 53, 60, 8),
       MakeDialogItem(D::kIdPunchIn, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 90, 51, 70, 12),
       MakeDialogItem(D::kIdPunchOutLabel, "STATIC", "Punch-O&ut-Zeit:", SS_LEFT, 24, 65, 60, 8),
       MakeDialogItem(D::kIdPunchOut, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 90, 63, 70, 12),
       MakeDialogItem(D::kIdTakesInOneTrack, "BUTTON", "&Takes in einer Spur speichern",
                      BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 14, 93, 190, 10),
       MakeDialogItem(D::kIdTakesInOwnTracks, "BUTTON", "Ta&kes in eigenen Spuren speichern", BS_AUTORADIOBUTTON, 14, 105,
                      190, 10),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 108, 128, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 163, 128, 50, 14)});
}
}  // namespace

CRecordModeDlg::CRecordModeDlg(CWnd* parent) : CGenDialog((RegisterRecordModeTemplate(), kTemplateId), parent) {
  AddProperty(kIdOverdub, &m_mode);
  AddProperty(kIdPunchIn, &m_punchIn);
  AddProperty(kIdPunchOut, &m_punchOut);
  AddProperty(kIdTakesInOneTrack, &m_loopTakes);
}

BOOL CRecordModeDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  EnablePunchControls();
  return TRUE;
}

BOOL CRecordModeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
  const int id = LOWORD(wParam);
  if (id == kIdOverdub || id == kIdReplace || id == kIdAutoPunch) EnablePunchControls();
  return handled;
}

namespace {
// The punch edits and their labels are enabled exactly while the auto-punch button is checked.
void EnablePunchFields(CWnd* dialog, int autoPunch, std::initializer_list<int> ids) {
  const BOOL on = dialog->IsDlgButtonChecked(autoPunch) == BST_CHECKED ? TRUE : FALSE;
  for (int id : ids) {
    if (CWnd* item = dialog->GetDlgItem(id)) item->EnableWindow(on);
  }
}
}  // namespace

void CRecordModeDlg::EnablePunchControls() {
  EnablePunchFields(this, kIdAutoPunch, {kIdPunchIn, kIdPunchOut, kIdPunchInLabel, kIdPunchOutLabel});
}

void CRecordModeDlg::Load(CSeq* seq) {
  m_mode.Set(seq->m_bAutoPunch != 0 ? kAutoPunch : (seq->m_bRecordReplace != 0 ? kReplace : kOverdub));
  m_loopTakes.Set(seq->m_bTakesInOwnTracks != 0 ? kTakesInOwnTracks : kTakesInOneTrack);
  m_punchIn.m_value = RoundUTicks(seq->m_punchIn);
  m_punchOut.m_value = RoundUTicks(seq->m_punchOut);
}

void CRecordModeDlg::Store(CKorvantaDoc* doc) {
  CSeq* seq = doc->GetSeq();
  seq->m_bRecordReplace = m_mode.Get() == kReplace ? 1 : 0;
  doc->SetModifiedFlag(TRUE);
  SetAutoPunch(doc, m_mode.Get() == kAutoPunch ? TRUE : FALSE);
  seq->SetPunchIn(TicksToUTicks(m_punchIn.m_value));
  seq->SetPunchOut(TicksToUTicks(m_punchOut.m_value));
  seq->m_bTakesInOwnTracks = m_loopTakes.Get();
  doc->SetModifiedFlag(TRUE);
  HintAll();
}

namespace {
void RegisterAutomationRecordModeTemplate() {
  using D = CAutomationRecordModeDlg;
  RegisterDialogTemplateOnce(
      D::kTemplateId, "Optionen für Automationsaufnahme", 200, 110,
      {MakeDialogItem(D::kIdTouch, "BUTTON", "&Berühren", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 14, 15, 150, 10),
       MakeDialogItem(D::kIdOverwrite, "BUTTON", "&Ersetzen", BS_AUTORADIOBUTTON, 14, 27, 150, 10),
       MakeDialogItem(D::kIdAutoPunch, "BUTTON", "&Auto-Punch", BS_AUTORADIOBUTTON, 14, 39, 150, 10),
       MakeDialogItem(D::kIdPunchInLabel, "STATIC", "Punch-&In-Zeit:", SS_LEFT, 24, 55, 60, 8),
       MakeDialogItem(D::kIdPunchIn, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 90, 53, 70, 12),
       MakeDialogItem(D::kIdPunchOutLabel, "STATIC", "Punch-O&ut-Zeit:", SS_LEFT, 24, 69, 60, 8),
       MakeDialogItem(D::kIdPunchOut, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 90, 67, 70, 12),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 88, 90, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 143, 90, 50, 14)});
}

// The document's selection range; false without a selection.
bool SelectionRange(CKorvantaDoc* doc, CXTime& from, CXTime& thru) {
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  if (selection == nullptr) return false;
  selection->GetStartTime(from);
  selection->GetEndTime(thru);
  return true;
}
}  // namespace

CAutomationRecordModeDlg::CAutomationRecordModeDlg(CWnd* parent)
    : CGenDialog((RegisterAutomationRecordModeTemplate(), kTemplateId), parent) {
  AddProperty(kIdTouch, &m_mode);
  AddProperty(kIdPunchIn, &m_punchIn);
  AddProperty(kIdPunchOut, &m_punchOut);
}

BOOL CAutomationRecordModeDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  for (int id : {kIdOverwrite, kIdAutoPunch}) {
    if (CWnd* item = GetDlgItem(id)) item->EnableWindow(FALSE);
  }
  EnablePunchControls();
  return TRUE;
}

BOOL CAutomationRecordModeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
  const int id = LOWORD(wParam);
  if (id == kIdTouch || id == kIdOverwrite || id == kIdAutoPunch) EnablePunchControls();
  return handled;
}

void CAutomationRecordModeDlg::EnablePunchControls() {
  EnablePunchFields(this, kIdAutoPunch, {kIdPunchIn, kIdPunchOut, kIdPunchInLabel, kIdPunchOutLabel});
}

void CAutomationRecordModeDlg::OnOK() {
  CGenDialog::OnOK();
  if (m_punchIn.m_value > m_punchOut.m_value) m_punchOut.m_value = m_punchIn.m_value;
}

void CAutomationRecordModeDlg::Load(CKorvantaDoc* doc) {
  int mode = kTouch;
  if (SUCCEEDED(doc->GetRecordMode(&mode)) && mode >= kTouch && mode <= kAutoPunch) m_mode.Set(static_cast<EMode>(mode));
  LONGLONG in = 0, out = 0;
  if (SUCCEEDED(doc->GetAutomationPunchIn(&in))) m_punchIn.m_value = RoundUTicks(in);
  if (SUCCEEDED(doc->GetAutomationPunchOut(&out))) m_punchOut.m_value = RoundUTicks(out);
}

void CAutomationRecordModeDlg::Store(CKorvantaDoc* doc) {
  doc->SetRecordMode(m_mode.Get());
  doc->SetAutomationPunchIn(TicksToUTicks(m_punchIn.m_value));
  doc->SetAutomationPunchOut(TicksToUTicks(m_punchOut.m_value));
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

namespace {
// Calls visit for every connection group of the document's automation document until it fails;
// E_FAIL without an automation document, else S_OK or the failing result.
HRESULT ForEachGroup(CKorvantaDoc* doc, const std::function<HRESULT(IParamConnectionGroup*)>& visit) {
  KVComPtr<IAutomationDoc> automation = AutomationOf(doc);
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
    hr = visit(group);
    group->Release();
    if (FAILED(hr)) break;
  }
  walk->Release();
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace

HRESULT EnableRecordOnAllGroups(BOOL on) {
  return ForEachGroup(ActiveDoc(), [on](IParamConnectionGroup* group) { return group->EnableRecord(on ? 1 : 0); });
}

namespace {
// An options dialog on the current sequence's document (none, or while recording: nothing),
// filled by `load`; OK stores it.
template <class Dialog, class Load>
void RunOptionsDialog(const std::function<BOOL(Dialog&)>& run, Load load) {
  CSeq* seq = GetCurrentSeq();
  if (seq == nullptr || g_bRecording) return;
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  if (doc == nullptr) return;
  Dialog dialog;
  load(dialog, seq, doc);
  const BOOL ok = run ? run(dialog) : (dialog.DoModal() == IDOK ? TRUE : FALSE);
  if (ok) dialog.Store(doc);
}
}  // namespace

void OnRecordOptions(const std::function<BOOL(CRecordModeDlg&)>& run) {
  RunOptionsDialog(run, [](CRecordModeDlg& dialog, CSeq* seq, CKorvantaDoc*) { dialog.Load(seq); });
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

void OnPunchFromSelection() {
  if (g_bRecording) return;
  CSeq* seq = GetActiveSeq();
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  CXTime from(seq != nullptr ? seq->GetTimeServer() : nullptr);
  CXTime thru(from.GetConverter());
  if (doc != nullptr && SelectionRange(doc, from, thru)) {
    doc->SetRecordMode(AUTOMATION_RECORDMODE_AUTOPUNCH);
    SetAutoPunch(doc, TRUE);
    doc->SetPunchInSamples(from.GetSamples(nullptr, 0));
    doc->SetPunchOutSamples(thru.GetSamples(nullptr, 0));
  }
  HintAll();
}

void OnAutomationRecordOptions(const std::function<BOOL(CAutomationRecordModeDlg&)>& run) {
  RunOptionsDialog(run, [](CAutomationRecordModeDlg& dialog, CSeq*, CKorvantaDoc* doc) { dialog.Load(doc); });
}

void OnAutomationPunchFromSelection() {
  if (g_bRecording) return;
  CKorvantaDoc* doc = ActiveDoc();
  CXTime from(doc != nullptr && doc->GetSeq() != nullptr ? doc->GetSeq()->GetTimeServer() : nullptr);
  CXTime thru(from.GetConverter());
  if (doc != nullptr && SelectionRange(doc, from, thru)) {
    doc->SetRecordMode(AUTOMATION_RECORDMODE_AUTOPUNCH);
    doc->SetAutomationPunchIn(from.GetUTicks());
    doc->SetAutomationPunchOut(thru.GetUTicks());
  }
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
  WaitCursor wait;
  if (CSeq* seq = GetActiveSeq()) {
    ForEachTrack(seq, [](int, CTrack* track) {
      if (track->GetStrip().GetArm() != 0 && track->GetStrip().GetArchive() == 0) track->GetStrip().SetArm(0);
    });
  }
  EnableRecordOnAllGroups(TRUE);
  if (CKorvantaDoc* doc = ActiveDoc()) doc->NotifyViews(nullptr, 6, static_cast<LONG>(-1));
}

void OnDisarmAllAutomation() {
  WaitCursor wait;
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

void OnAutomationSnapshot() {
  CKorvantaDoc* doc = ActiveDoc();
  KVComPtr<IAutomationDoc> automation = AutomationOf(doc);
  if (automation.Get() == nullptr) return;
  void* raw = nullptr;
  if (FAILED(automation->QueryInterface(IID_IParamConnectionGroups, &raw)) || raw == nullptr) return;
  KVComPtr<IParamConnectionGroups> groups;
  groups.Attach(static_cast<IParamConnectionGroups*>(raw));
  WaitCursor wait;
  if (FAILED(BeginAutomationRecordUndo(doc, 1))) return;
  groups->Snapshot(SNAPSHOT_ENABLED);
  EndAutomationRecordUndo(doc, FALSE);
}

void SnapshotOneParameter(CKorvantaDoc* doc, IParamConnection* connection) {
  KVComPtr<IAutomationDoc> automation = AutomationOf(doc);
  if (automation.Get() == nullptr || connection == nullptr) return;
  void* raw = nullptr;
  if (FAILED(automation->QueryInterface(IID_IParamConnectionGroups, &raw)) || raw == nullptr) return;
  KVComPtr<IParamConnectionGroups> groups;
  groups.Attach(static_cast<IParamConnectionGroups*>(raw));
  IParamConnectionGroup* own = nullptr;
  if (connection->GetConnectionGroup(&own) != S_OK || own == nullptr) return;
  KVComPtr<IParamConnectionGroup> ownHeld;
  ownHeld.Attach(own);
  IEnumParamConnectionGroups* armed = nullptr;
  if (FAILED(groups->EnumRecordEnabled(&armed)) || armed == nullptr) return;
  KVComPtr<IEnumParamConnectionGroups> armedHeld;
  armedHeld.Attach(armed);
  std::vector<KVComPtr<IParamConnectionGroup>> others;
  for (;;) {
    IParamConnectionGroup* group = nullptr;
    ULONG fetched = 0;
    if (armed->Next(1, &group, &fetched) != S_OK || fetched == 0 || group == nullptr) break;
    group->EnableRecord(FALSE);
    others.emplace_back();
    others.back().Attach(group);
  }
  own->EnableRecord(TRUE);
  if (SUCCEEDED(BeginAutomationRecordUndo(doc, 1))) {
    groups->Snapshot(SNAPSHOT_ENABLED);
    EndAutomationRecordUndo(doc, FALSE);
  }
  own->EnableRecord(FALSE);
  for (auto& group : others) group->EnableRecord(TRUE);
}

BOOL CanRecordOptions() { return GetCurrentSeq() != nullptr && !g_bRecording ? TRUE : FALSE; }
BOOL CanPunchToggle() { return GetActiveSeq() != nullptr && !g_bRecording ? TRUE : FALSE; }
BOOL CanDeleteLastLoopTake() { return Port().HasLoopTakes(); }

BOOL CanRecordAutomation() {
  CSeq* seq = GetActiveSeq();
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  return doc != nullptr && seq->GetArmedCount() == 0 && doc->IsAutomationArmed() ? TRUE : FALSE;
}

BOOL IsRecordAutomationChecked() { return CanRecordAutomation() && Port().IsAutomationRecording() ? TRUE : FALSE; }

BOOL CanAutomationSnapshot() { return CanArmAllAutomation() && (ActiveDoc() != nullptr && ActiveDoc()->IsAutomationArmed()) ? TRUE : FALSE; }

BOOL CanArmAllAutomation() { return ActiveDoc() != nullptr && !g_bPlaying && !g_bRecording ? TRUE : FALSE; }

BOOL IsAutomationPlaybackOn() {
  KVComPtr<IAutomationDoc> automation = AutomationOf(ActiveDoc());
  if (automation.Get() == nullptr) return FALSE;
  AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
  automation->GetAutomationMode(&mode);
  return mode != AUTOMATION_MODE_LIVE ? TRUE : FALSE;
}
