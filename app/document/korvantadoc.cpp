#include "app/document/korvantadoc.h"

#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>

#include "app/framework/activeseq.h"
#include "app/shell/screencolor.h"
#include "app/shell/splitterex.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/command.h"
#include "app/views/appviews.h"
#include "app/undo/snapshot.h"
#include "app/selection/envelopemanager.h"
#include "audio/base/auddocument.h"
#include "audio/engine/audfiltergraph.h"
#include "core/midiecho.h"
#include "automation/automation.h"
#include "automation/guids.h"
#include "base/kvcomptr.h"
#include "core/envelope.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "platform/com/stream.h"
#include "platform/ui/app.h"
#include "platform/ui/mdi.h"
#include "platform/win/clock.h"
#include "platform/win/thread.h"

namespace {

struct AutosaveSettings {
  int minutes = 0;
  int changes = 0;
};
AutosaveSettings& AutosaveSlot() {
  static AutosaveSettings settings;
  return settings;
}

// The name of a document's own thread message.
std::string ThreadMessageName(const void* document) {
  char name[64];
  std::snprintf(name, sizeof name, "KVThrdSafeSetModifyFlag Inst:%ld",
                static_cast<long>(reinterpret_cast<std::intptr_t>(document)));
  return name;
}

}  // namespace

IMPLEMENT_DYNCREATE(CKorvantaDoc, COleServerDoc)

CKorvantaDoc::CKorvantaDoc() : CBaseDocument(), m_pEnvelopes(std::make_unique<CEnvelopeManager>(this)) {
  kv::undo::InstallSnapshotMaker();
  // A change of the colour table is told to every open document.
  SetScreenColorsHintSender([](int hint, long param) { NotifyAllDocuments(hint, static_cast<LONG>(param)); });
  // Guarded edits of a sequence are announced to its document.
  kv::transport::InstallGuardHook([](CSeq* seq, bool begin) {
    if (CKorvantaDoc* doc = FromSeq(seq)) {
      doc->NotifyViews(nullptr, begin ? kv::hint::kGuardBegin : kv::hint::kGuardEnd, static_cast<LONG>(0));
    }
  });
  m_pSeq = MakeSeq(nullptr);
  Documents().push_back(this);
  m_pHolder = std::make_unique<CDocSelection>(this);
  Register(ThreadMessageName(this).c_str());
}

namespace {
CKorvantaDoc::SeqMaker& SeqMakerSlot() {
  static CKorvantaDoc::SeqMaker maker = nullptr;
  return maker;
}
CKorvantaDoc::HintRelay& HintRelaySlot() {
  static CKorvantaDoc::HintRelay relay;
  return relay;
}
}  // namespace

void CKorvantaDoc::InstallSeqMaker(SeqMaker maker) { SeqMakerSlot() = maker; }

void CKorvantaDoc::SetHintRelay(HintRelay relay) { HintRelaySlot() = std::move(relay); }

CSeq* CKorvantaDoc::MakeSeq(CSeq* model) {
  return SeqMakerSlot() != nullptr ? SeqMakerSlot()(model) : CSeq::Create(model);
}

CKorvantaDoc::~CKorvantaDoc() {
  // The manager's last menu holds connections of the sequence's automation.
  m_pEnvelopes.reset();
  // History entries hold snapshots of the sequence; they go before it.
  m_undo.Clear();
  m_pHolder.reset();
  DetachGangs();
  m_gangs.clear();
  m_consoleGangs.clear();
  if (GetActiveSeq() == m_pSeq) SetActiveSeq(nullptr);
  std::erase(Documents(), this);
  CSeq::Destroy(m_pSeq);
}

CBaseSelection* CKorvantaDoc::GetSelection() {
  CDocSelection* holder = GetDocSelection();
  return holder != nullptr ? holder->GetSelection() : nullptr;
}

// ---- update hints ----------------------------------------------------------------------------

void CKorvantaDoc::NotifyViews(CView* sender, int hint, kv::hint::Payload payload) {
  const LONG* value = std::get_if<LONG>(&payload);
  switch (hint) {
    case kv::hint::kTrackContentChanged: {
      const LONG index = value != nullptr ? *value : -1;
      if (CSeq* seq = GetSeq()) {
        if (index == -1) {
          auto* tracks = seq->GetChildren();
          for (int i = 0; i < tracks->GetCount(); ++i) tracks->GetItem(i)->SortStreams();
        } else if (CTrack* track = seq->GetTrack(index)) {
          track->SortStreams();
        }
      }
      RebuildTrackMap();
      break;
    }
    case kv::hint::kTimebaseChanged:
      if (value == nullptr || (*value & 0xFFFF) == 0) {
        const int timebase = GetSeq() != nullptr && GetSeq()->GetTimeServer() != nullptr
                                 ? GetSeq()->GetTimeServer()->GetTimebase()
                                 : 0;
        payload = static_cast<LONG>((static_cast<std::uint32_t>(timebase & 0xFFFF) << 16) | (timebase & 0xFFFF));
      }
      break;
    case kv::hint::kTracksShifted:
    case kv::hint::kTracksReordered:
      RebuildTrackMap();
      break;
    default:
      break;
  }
  if (CDocSelection* holder = GetDocSelection()) holder->OnUpdate(hint, payload);
  if (m_nViewUpdate == 0) return;
  CHintObject object(hint, payload);
  UpdateAllViews(sender, hint, &object);
  if (const HintRelay relay = HintRelaySlot()) relay(this, hint, payload);
  if (hint == kv::hint::kTrackContentChanged) m_bContentChanged = TRUE;
  if (hint == kv::hint::kTrackRemoved) m_trackMap.clear();
  switch (hint) {
    case 12: case 13: case 21: case 23: case 24: case 26: case 27: case 28: case 29:
      break;
    default:
      SetModifiedFlag(TRUE);
  }
}

COleServerItem* CKorvantaDoc::OnGetEmbeddedItem() { return new CKorvantaSrvrItem(this); }

void CKorvantaDoc::NotifyAllDocuments(int hint, kv::hint::Payload payload) {
  for (CKorvantaDoc* doc : GetDocuments()) doc->NotifyViews(nullptr, hint, payload);
}

void CKorvantaDoc::ActivateDocFrame() {
  auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  if (main == nullptr || GetActiveDocument() == this) return;
  for (CView* view : GetViews()) {
    if (auto* child = dynamic_cast<CMDIChildWnd*>(view != nullptr ? view->GetParentFrame() : nullptr)) {
      child->MDIActivate();
      return;
    }
  }
}

// ---- modified flag ---------------------------------------------------------------------------

LONGLONG CKorvantaDoc::GetPunchIn() { return m_pSeq != nullptr ? m_pSeq->m_punchIn : 0; }

LONGLONG CKorvantaDoc::GetPunchOut() { return m_pSeq != nullptr ? m_pSeq->m_punchOut : 0; }

void CKorvantaDoc::SetAutoPunch(BOOL on) {
  if (m_pSeq == nullptr) return;
  m_pSeq->m_bAutoPunch = on ? 1 : 0;
  if (m_pSeq->m_pAudDoc != nullptr) m_pSeq->m_pAudDoc->SetPunchEnabled(on ? 1 : 0);
  SetModifiedFlag(TRUE);
}

void CKorvantaDoc::SetModifiedFlag(BOOL modified) {
  if (!IsRegistered() || GetCurrentThreadId() == GetThreadId()) {
    ApplyPendingModifications();
    OnThreadSetModified(modified);
    return;
  }
  if (modified) {
    m_pendingSets.fetch_add(1, std::memory_order_acq_rel);
  } else {
    m_pendingSets.store(0, std::memory_order_release);
    m_pendingClear.store(true, std::memory_order_release);
  }
  // One wake-up at a time; a failed post leaves the next caller (or the document's own thread)
  // to apply what is pending.
  if (!m_wakePosted.exchange(true, std::memory_order_acq_rel) && !Post(0, 0)) {
    m_wakePosted.store(false, std::memory_order_release);
  }
}

void CKorvantaDoc::ApplyPendingModifications() {
  m_wakePosted.store(false, std::memory_order_release);
  if (m_pendingClear.exchange(false, std::memory_order_acq_rel)) OnThreadSetModified(FALSE);
  const unsigned sets = m_pendingSets.exchange(0, std::memory_order_acq_rel);
  if (sets == 0) return;
  m_modifications += sets - 1;
  OnThreadSetModified(TRUE);
}

void CKorvantaDoc::OnThreadSetModified(BOOL modified) {
  m_bModified = modified ? TRUE : FALSE;
  if (modified) {
    ++m_modifications;
  } else {
    m_modifications = 0;
  }
}

void CKorvantaDoc::OnMessage(WPARAM, LPARAM) { ApplyPendingModifications(); }

namespace {
BOOL (*g_hardwareModified)(CKorvantaDoc* doc) = nullptr;
}  // namespace

void CKorvantaDoc::InstallHardwareModifiedHook(BOOL (*hook)(CKorvantaDoc* doc)) { g_hardwareModified = hook; }

int CKorvantaDoc::FindOrAddHardwareClsid(const GUID& clsid) {
  for (size_t i = 0; i < m_hardwareClsids.size(); ++i)
    if (m_hardwareClsids[i] == clsid) return static_cast<int>(i);
  m_hardwareClsids.push_back(clsid);
  return static_cast<int>(m_hardwareClsids.size()) - 1;
}

BOOL CKorvantaDoc::IsModified() {
  if (!IsRegistered() || GetCurrentThreadId() == GetThreadId()) ApplyPendingModifications();
  if (m_bModified) return TRUE;
  return g_hardwareModified != nullptr && g_hardwareModified(this) ? TRUE : FALSE;
}

// ---- tracks ----------------------------------------------------------------------------------

const std::map<int, CTrack*>& CKorvantaDoc::GetTrackMap() {
  if (m_trackMap.empty()) RebuildTrackMap();
  return m_trackMap;
}

void CKorvantaDoc::RebuildTrackMap() {
  m_trackMap.clear();
  CSeq* seq = GetSeq();
  if (seq == nullptr) return;
  auto* tracks = seq->GetChildren();
  for (int i = 0; i < tracks->GetCount(); ++i) {
    CTrack* track = tracks->GetItem(i);
    if (!track->IsHidden()) m_trackMap[track->GetId()] = track;
  }
}

int CKorvantaDoc::FindTrackPosition(int index) {
  const auto& map = GetTrackMap();
  if (index >= 0 && index < static_cast<int>(map.size()) && std::next(map.begin(), index)->first == index) return index;
  int position = 0;
  for (const auto& entry : map) {
    if (entry.first == index) return position;
    ++position;
  }
  return -1;
}

CTrack* CKorvantaDoc::GetMainsTrack() { return GetSeq() != nullptr ? GetSeq()->GetTrack(CTrack::kHiddenIndex) : nullptr; }

BOOL CKorvantaDoc::CanAddAudioTrack() {
  CSeq* seq = GetSeq();
  return seq != nullptr && seq->CountAudioTracks() < kMaxAudioTracks ? TRUE : FALSE;
}

int CKorvantaDoc::SetCurrentTrack(int index, BOOL notify) {
  const int old = m_currentTrack;
  const auto& map = GetTrackMap();
  const int count = static_cast<int>(map.size());
  if (index < 0 || (index != 0 && index >= count)) return old;
  if (index == old && count != 1) return old;
  m_currentTrack = index;
  if (map.count(index) != 0) UpdateMidiEchoTrack(index);
  if (notify) {
    NotifyViews(nullptr, kv::hint::kCurrentTrackChanged,
                static_cast<LONG>((static_cast<std::uint32_t>(index) << 16) | (static_cast<std::uint32_t>(old) & 0xFFFF)));
  }
  return old;
}

void CKorvantaDoc::UpdateMidiEchoTrack(int index) {
  if (GetActiveSeq() != GetSeq() || GetSeq() == nullptr) return;
  const auto& map = GetTrackMap();
  auto it = map.find(index);
  if (it == map.end() || it->second->GetPort() < 0) return;
  // Echo mode 2 follows the current track: its output settings become the echo's.
  const CXStrip& strip = it->second->GetStrip();
  CMidiEcho& echo = GetSeq()->m_midiEcho;
  if (echo.GetMode() == CMidiEcho::kAuto) {
    echo.SetPort(strip.GetPort(), 1);
    echo.SetChannel(strip.GetChannel(), 1);
    echo.SetKeyOffset(strip.GetKeyOffset(), 1);
    echo.SetVelocityOffset(strip.GetVelocityOffset(), 1);
  }
  kv::transport::Control().SetEchoTrack(index);
  m_midiEchoTrack = index;
}

// ---- commands --------------------------------------------------------------------------------

void CKorvantaDoc::ExecuteCommand(CCommand* command) {
  if (command == nullptr) return;
  CDocSelection* holder = GetDocSelection();
  CSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  if (selection != nullptr && command->RunInteractive(selection) && command->CanUndo() && m_undo.Add(command)) return;
  delete command;
}

namespace {
CKorvantaDoc::CommandRouter g_commandRouter = nullptr;
}  // namespace

void CKorvantaDoc::InstallCommandRouter(CommandRouter router) { g_commandRouter = router; }

BOOL CKorvantaDoc::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (g_commandRouter != nullptr && g_commandRouter(this, nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return COleServerDoc::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

CTrack* CKorvantaDoc::FindSeqTrack(int index) { return GetSeq() != nullptr ? GetSeq()->GetTrack(index) : nullptr; }

void CKorvantaDoc::SetPunchInSamples(LONGLONG samples) { SetPunchSamples(samples, TRUE); }

void CKorvantaDoc::SetPunchOutSamples(LONGLONG samples) { SetPunchSamples(samples, FALSE); }

void CKorvantaDoc::SetPunchSamples(LONGLONG samples, BOOL in) {
  CSeq* seq = GetSeq();
  if (seq == nullptr) return;
  CXTime time(seq->GetTimeServer());
  time.SetSamples(samples, static_cast<int>(kv::SeqSampleRate(seq)));
  // The audio document keeps positions in 32 bits.
  const LONG position = static_cast<LONG>(samples);
  (in ? m_punchInSamples : m_punchOutSamples) = position;
  if (in) {
    seq->SetPunchIn(time.GetUTicks());
    if (seq->m_pAudDoc != nullptr) seq->m_pAudDoc->SetPunchIn(position);
  } else {
    seq->SetPunchOut(time.GetUTicks());
    if (seq->m_pAudDoc != nullptr) seq->m_pAudDoc->SetPunchOut(position);
  }
}

// ---- streams ---------------------------------------------------------------------------------

namespace {
CStream* FirstFittingStream(CTrack* track, int contentType) {
  KVArray<CStream*>* streams = track->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* stream = streams->GetItem(i);
    if (stream->IsContentType(contentType) || stream->GetContentType() == CStream::kContentNone) return stream;
  }
  return nullptr;
}
}  // namespace

CStream* CKorvantaDoc::FindOrCreateTrackStream(CSeq* seq, int index, int contentType, BOOL, BOOL notify,
                                               BOOL* created) {
  if (seq == nullptr) return nullptr;
  if (CTrack* track = seq->GetTrack(index); track != nullptr && track->GetStreams()->GetCount() > 0) {
    if (CStream* stream = FirstFittingStream(track, contentType)) {
      if (created != nullptr) *created = FALSE;
      return stream;
    }
  }
  if (created != nullptr) *created = TRUE;
  CTransportEditGuard guard(seq);
  CKorvantaDoc* doc = FromSeq(seq);
  CTrack* track = seq->GetTrack(index);
  if (track == nullptr) {
    track = CTrack::Create(seq, index, 0);
    if (track == nullptr) return nullptr;
    track->SetMute(0);
    if (notify && doc != nullptr) doc->NotifyViews(nullptr, kv::hint::kTrackContentChanged, static_cast<LONG>(index));
  }
  CStream* stream = FirstFittingStream(track, contentType);
  if (stream == nullptr) stream = CStream::Create(track, 1, 0);
  if (stream == nullptr) return nullptr;
  if (notify && doc != nullptr) doc->NotifyViews(nullptr, kv::hint::kTrackChanged, static_cast<LONG>(index));
  return stream;
}

CStream* CKorvantaDoc::FindEnvelopeStream(CTrack* track, const GUID* parameter, LONG parameterNumber,
                                          const GUID* containerId, const GUID* containerGuid,
                                          const INT* containerNumber) {
  if (track == nullptr) return nullptr;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* stream = streams->GetItem(i);
    CParamConnectionEnvelope* connection = stream->GetEnvelopeConnection();
    if (connection == nullptr) continue;
    GUID type{};
    // Envelopes carry the envelope connection type; the disabled type names the same envelopes
    // in older files.
    if (FAILED(connection->GetConnectionType(&type)) || (type != CONNTYPE_ENVELOPE && type != CONNTYPE_DISABLED)) {
      continue;
    }
    GUID id{};
    GUID guid{};
    INT number = 0;
    if (FAILED(connection->GetContainerAttributes(&id, &number, &guid))) continue;
    if (containerId != nullptr && id != *containerId) continue;
    if (containerGuid != nullptr && *containerGuid != GUID{} && guid != *containerGuid) continue;
    if (containerNumber != nullptr && number != *containerNumber) continue;
    GUID param{};
    ULONG paramNumber = 0;
    if (FAILED(connection->GetParameterAttributes(&param, &paramNumber))) continue;
    if (parameter != nullptr && param != *parameter) continue;
    if (parameterNumber != -1 && paramNumber != static_cast<ULONG>(parameterNumber)) continue;
    return stream;
  }
  return nullptr;
}

// ---- automation ------------------------------------------------------------------------------

namespace {
// Gang colours, red, green, blue, for "A" to "X".
constexpr BYTE kGangColours[24][3] = {
    {255, 0, 0},     {0, 255, 0},   {0, 0, 255},   {0, 255, 255},  {0, 0, 0},     {255, 255, 0},
    {255, 0, 255},   {255, 128, 0}, {255, 0, 128}, {128, 64, 0},   {128, 0, 255}, {128, 128, 0},
    {128, 0, 0},     {0, 128, 0},   {0, 0, 128},   {0, 128, 128},  {128, 128, 128}, {100, 100, 0},
    {128, 0, 128},   {128, 64, 0},  {128, 0, 64},  {64, 64, 0},    {64, 0, 128},  {64, 64, 64},
};
}  // namespace

BOOL CKorvantaDoc::InitNewAutomation() {
  CSeq* seq = GetSeq();
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return FALSE;
  KVComPtr<IAutomationDoc> automation = seq->m_pAudDoc->GetAutomationDocument();
  if (automation.Get() == nullptr) return FALSE;
  // Each interface is held while it is used and released on every path.
  auto query = [&](REFIID iid, auto& out) {
    void* raw = nullptr;
    if (FAILED(automation->QueryInterface(iid, &raw)) || raw == nullptr) return false;
    out.Attach(static_cast<std::remove_reference_t<decltype(*out.Get())>*>(raw));
    return true;
  };
  KVComPtr<IPersistStreamInit> persist;
  if (!query(IID_IPersistStreamInit, persist) || FAILED(persist->InitNew())) return FALSE;
  if (!EnsureDefaultGangs()) return FALSE;
  SetAutomationReady(TRUE);
  return TRUE;
}

BOOL CKorvantaDoc::EnsureDefaultGangs() {
  CSeq* seq = GetSeq();
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return FALSE;
  KVComPtr<IAutomationDoc> automation = seq->m_pAudDoc->GetAutomationDocument();
  return MakeDefaultGangs(automation.Get(), &m_gangs);
}

BOOL CKorvantaDoc::PrepareDefaultGangs(IUnknown* automation) {
  if (automation == nullptr) return FALSE;
  return MakeDefaultGangs(automation, &m_consoleGangs[automation]);
}

void CKorvantaDoc::ReleaseGangsOf(IUnknown* automation) {
  auto it = m_consoleGangs.find(automation);
  if (it == m_consoleGangs.end()) return;
  DetachGangsOf(automation);
  m_consoleGangs.erase(it);
}

BOOL CKorvantaDoc::MakeDefaultGangs(IUnknown* automation, std::vector<KVComPtr<IParamGang>>* held) {
  if (automation == nullptr) return FALSE;
  void* rawGangs = nullptr;
  if (FAILED(automation->QueryInterface(IID_IParamGangs, &rawGangs)) || rawGangs == nullptr) return FALSE;
  KVComPtr<IParamGangs> gangs;
  gangs.Attach(static_cast<IParamGangs*>(rawGangs));
  IEnumParamGangs* rawEnum = nullptr;
  if (FAILED(gangs->Enum(&rawEnum)) || rawEnum == nullptr) return FALSE;
  KVComPtr<IEnumParamGangs> existing;
  existing.Attach(rawEnum);
  IParamGang* first = nullptr;
  ULONG fetched = 0;
  const bool any = existing->Next(1, &first, &fetched) == S_OK && fetched == 1;
  if (first != nullptr) first->Release();
  if (!any) {
    for (int i = 1; i <= 24; ++i) {
      GUID id{};
      id.Data1 = static_cast<DWORD>(i);
      char16_t name[2] = {static_cast<char16_t>(u'A' + i - 1), 0};
      IParamGang* gang = nullptr;
      if (FAILED(gangs->Create(&id, name, &gang)) || gang == nullptr) return FALSE;
      const BYTE* rgb = kGangColours[i - 1];
      // A palette-relative colour reference: flag byte 0x02 above blue, green and red.
      DWORD colour = 0x02000000u | rgb[0] | (static_cast<DWORD>(rgb[1]) << 8) | (static_cast<DWORD>(rgb[2]) << 16);
      const HRESULT hr = gang->SetData(&colour, sizeof colour);
      // The server keeps a gang only while someone holds it: the document holds its gangs.
      held->emplace_back().Attach(gang);
      if (FAILED(hr)) return FALSE;
    }
  }
  return TRUE;
}

namespace {
CKorvantaDoc::OffsetModeSetter g_offsetModeSetter = nullptr;
}  // namespace

void CKorvantaDoc::InstallOffsetModeSetter(OffsetModeSetter setter) { g_offsetModeSetter = setter; }

void CKorvantaDoc::SetAutomationReady(BOOL ready) {
  m_bAutomationReady = ready ? TRUE : FALSE;
  if (g_offsetModeSetter != nullptr) g_offsetModeSetter(this, FALSE);
  if (m_bAutomationReady) {
    if (auto* trackView = dynamic_cast<CAppView*>(CAppView::FindTrackView(this))) trackView->RefreshAutomationDisplay();
  }
  // The graph drops its connection so that the next play rebuilds it with the automation.
  CSeq* seq = GetSeq();
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return;
  KVComPtr<IAudFilterGraph> graph = seq->m_pAudDoc->GetFilterGraph();
  if (graph.Get() != nullptr) graph->Invalidate();
}

void CKorvantaDoc::DetachGangs() {
  CSeq* seq = GetSeq();
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return;
  KVComPtr<IAutomationDoc> automation = seq->m_pAudDoc->GetAutomationDocument();
  DetachGangsOf(automation.Get());
}

void CKorvantaDoc::DetachGangsOf(IUnknown* automation) {
  if (automation == nullptr) return;
  void* raw = nullptr;
  if (FAILED(automation->QueryInterface(IID_IParamGangs, &raw)) || raw == nullptr) return;
  KVComPtr<IParamGangs> gangs;
  gangs.Attach(static_cast<IParamGangs*>(raw));
  IEnumParamGangs* rawWalk = nullptr;
  if (FAILED(gangs->Enum(&rawWalk)) || rawWalk == nullptr) return;
  KVComPtr<IEnumParamGangs> walk;
  walk.Attach(rawWalk);
  IParamGang* gang = nullptr;
  ULONG fetched = 0;
  while (walk->Next(1, &gang, &fetched) == S_OK && fetched == 1 && gang != nullptr) {
    // The members are collected first: detaching changes the gang's own list.
    std::vector<IParamConnectionGroup*> members;
    IEnumParamConnectionGroups* rawGroups = nullptr;
    if (SUCCEEDED(gang->EnumParamConnectionGroups(&rawGroups)) && rawGroups != nullptr) {
      IParamConnectionGroup* group = nullptr;
      ULONG got = 0;
      while (rawGroups->Next(1, &group, &got) == S_OK && got == 1 && group != nullptr) members.push_back(group);
      rawGroups->Release();
    }
    for (IParamConnectionGroup* group : members) {
      gang->Unadvise(group);
      group->Release();
    }
    gang->Release();
  }
}

// ---- autosave --------------------------------------------------------------------------------

void CKorvantaDoc::SetAutosaveSettings(int minutes, int changes) { AutosaveSlot() = {minutes, changes}; }

void CKorvantaDoc::CheckAutosave(UINT timerId) {
  if (timerId != 1 || kv::transport::Control().IsPlaying() || Documents().empty()) return;
  const AutosaveSettings settings = AutosaveSlot();
  const DWORD now = GetTickCount();
  for (CKorvantaDoc* doc : Documents()) {
    doc->ApplyPendingModifications();
    if (settings.minutes > 0) {
      if (now < doc->m_autosaveLastTick) {
        doc->m_autosaveLastTick = now;
      } else if (now - doc->m_autosaveLastTick >= static_cast<DWORD>(settings.minutes) * 60000u) {
        doc->m_bAutosaveDue = TRUE;
        doc->m_autosaveLastTick = now;
      }
    }
    if (settings.changes > 0) {
      const int count = static_cast<int>(doc->m_modifications);
      if (count >= doc->m_autosaveCountBase && count - doc->m_autosaveCountBase < settings.changes) continue;
      if (count - doc->m_autosaveCountBase >= settings.changes) doc->m_bAutosaveDue = TRUE;
      doc->m_autosaveCountBase = count;
    }
  }
}

namespace {
std::function<void(CKorvantaDoc*)>& CloseHook() {
  static std::function<void(CKorvantaDoc*)> hook;
  return hook;
}
}  // namespace

void CKorvantaDoc::InstallCloseHook(std::function<void(CKorvantaDoc*)> hook) { CloseHook() = std::move(hook); }

void CKorvantaDoc::OnCloseDocument() {
  if (CloseHook()) CloseHook()(this);
  COleServerDoc::OnCloseDocument();
}
