#include "views/console/consoleview.h"

#include <algorithm>

#include "app/bars/consolebar.h"
#include "app/framework/appframe.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/commandids.h"
#include "app/shell/transportflags.h"
#include "app/transport/transportport.h"
#include "audio/base/auddocument.h"
#include "audio/engine/audfiltergraph.h"
#include "audio/mix/fxbus.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/resource.h"
#include "views/console/controls/consolecontrol.h"
#include "views/console/controls/patchpoint.h"

namespace {

constexpr UINT kStartupTimer = 1;
constexpr UINT kIdsAuxBuses = 16782;

CKorvantaDoc* ProjectOf(CView* view) { return dynamic_cast<CKorvantaDoc*>(view->GetDocument()); }

CAudDocument* AudioOf(CKorvantaDoc* doc) { return CMainStrip::AudioOf(doc); }

void EraseInfo(CStripInfoList& list, SStripInfo* info) { list.remove(info); }

}  // namespace

IMPLEMENT_DYNCREATE(CKorvConsoleView, CBaseConsoleView)

CKorvConsoleView::CKorvConsoleView(BOOL quadex)
    : CBaseConsoleView(quadex ? ID_VIEW_QUADEXCONSOLE : ID_VIEW_CONSOLE), m_bQuadex(quadex) {}

CKorvConsoleView::~CKorvConsoleView() {
  StopMetering();
  for (SStripInfo* info : m_allStrips) {
    if (info->strip->GetSafeHwnd() != nullptr) info->strip->DestroyWindow();
    delete info->strip;
    delete info;
  }
  m_allStrips.clear();
  m_layoutStrips.clear();
}

// ---- the project ----

std::vector<CKorvConsoleView::TrackRow> CKorvConsoleView::GetTrackRows() {
  std::vector<TrackRow> rows;
  CKorvantaDoc* doc = ProjectOf(this);
  if (doc == nullptr) return rows;
  CStream* pass = kv::transport::Port().GetCurrentRecordPass();
  for (const auto& [index, track] : doc->GetTrackMap()) {
    // The track that the running recording is making gets its strip when it has clips.
    if (track->GetStrip().GetArm() && pass != nullptr && pass->GetTrack() == track && track->GetChildCount() == 0) continue;
    rows.push_back({index, track->GetPort(), track->GetName()});
  }
  return rows;
}

int CKorvConsoleView::GetAuxBusCount() {
  IFxFactory* factory = nullptr;
  if (AudGetFxFactory(&factory) == 0 || factory == nullptr) return -1;
  return factory->GetAuxBusCount();
}

std::vector<CString> CKorvConsoleView::GetMainBuses() {
  std::vector<CString> buses;
  CAudDocument* audio = AudioOf(ProjectOf(this));
  if (audio == nullptr) return buses;
  for (int i = 0; i < audio->GetVirtualBusCount(); ++i) buses.push_back(audio->GetVirtualBusDescription(i));
  return buses;
}

CKorvConsoleView::MeterSources CKorvConsoleView::GetMeterSources() {
  MeterSources sources;
  CKorvantaDoc* doc = ProjectOf(this);
  if (CAudDocument* audio = AudioOf(doc)) {
    sources.hasAudio = true;
    if (KVComPtr<IAudFilterGraph> graph = audio->GetFilterGraph()) {
      sources.stopped = graph->IsStopped() != FALSE;
      long previews = 0;
      if (SUCCEEDED(graph->GetStreamCount(0, &previews))) sources.previewStreams = static_cast<int>(previews);
      sources.liveInput = graph->IsInputQuiet() == FALSE;
    }
  }
  if (doc != nullptr && doc->GetSeq() != nullptr) sources.softSynths = doc->GetSeq()->GetSoftSynthOutputs().GetCount() > 0;
  return sources;
}

int CKorvConsoleView::GetCurrentTrack() {
  auto* doc = dynamic_cast<CBaseDocument*>(GetDocument());
  return doc != nullptr ? doc->GetCurrentTrack() : -1;
}

int CKorvConsoleView::GetTrackCount() {
  CKorvantaDoc* doc = ProjectOf(this);
  return doc != nullptr && doc->GetSeq() != nullptr ? CTrack::kHiddenIndex + 1 : 0;
}

BOOL CKorvConsoleView::GetTrackRow(int index, TrackRow* row, BOOL* hidden) {
  CKorvantaDoc* doc = ProjectOf(this);
  CTrack* track = doc != nullptr ? doc->FindSeqTrack(index) : nullptr;
  if (track == nullptr) return FALSE;
  *hidden = track->IsHidden() ? TRUE : FALSE;
  *row = TrackRow{index, track->GetPort(), track->GetName()};
  return TRUE;
}

BOOL CKorvConsoleView::IsRecordingFlag() { return g_bRecording; }
BOOL CKorvConsoleView::IsTransportPlaying() { return g_bPlaying || g_bRecording ? TRUE : FALSE; }

void CKorvConsoleView::SetDocumentModified() {
  if (CDocument* doc = GetDocument()) doc->SetModifiedFlag(TRUE);
}

IAutomationDoc* CKorvConsoleView::GetAutomationDocument() {
  CAudDocument* audio = AudioOf(ProjectOf(this));
  if (audio == nullptr) return nullptr;
  KVComPtr<IAutomationDoc> doc = audio->GetAutomationDocument();
  return doc.Detach();
}

namespace {
CBaseAppViewFactory* g_factory = nullptr;
}  // namespace

void CKorvConsoleView::SetFactory(CBaseAppViewFactory* factory) { g_factory = factory; }
CBaseAppViewFactory* CKorvConsoleView::GetFactory() { return g_factory; }

SIZE CKorvConsoleView::GetToolBarSize() {
  CWnd* frame = GetParent();
  auto* bar = frame != nullptr ? dynamic_cast<CToolBarConsole*>(frame->GetDlgItem(CToolBarConsole::kBarId)) : nullptr;
  if (bar == nullptr) return SIZE{0, 0};
  RECT r{};
  bar->GetClientRect(&r);
  return SIZE{bar->m_nRequiredWidth, r.bottom - r.top};
}

void CKorvConsoleView::GetTitle(CString& title) {
  title = "Konsole";
  if (CDocument* doc = GetDocument()) title = doc->GetTitle() + " - " + title;
}

BOOL CKorvConsoleView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CView::PreCreateWindow(cs)) return FALSE;
  cs.style |= WS_CLIPCHILDREN | WS_HSCROLL;
  return TRUE;
}

// ---- strips ----

BOOL CKorvConsoleView::IsTrackStrip(CBaseConsoleStrip* strip) {
  return strip->GetKind() == CBaseConsoleStrip::kMidiTrack || strip->GetKind() == CBaseConsoleStrip::kAudioTrack;
}

CTrackStrip* CKorvConsoleView::NewTrackStrip(const TrackRow& row) {
  CTrackStrip* strip = nullptr;
  if (row.port >= 0) {
    strip = new CMidiTrackStrip(this, row.index);
    strip->SetBackgroundColor(m_crMidiStrip);
  } else {
    strip = new CAudioTrackStrip(this, row.index);
    strip->SetBackgroundColor(m_crAudioStrip);
  }
  // The track's own name, or its number when it has none.
  strip->SetName(row.name);
  strip->SetIndex(row.index);
  return strip;
}

CMainStrip* CKorvConsoleView::NewMainStrip(int bus) { return new CMainStrip(this, bus); }

BOOL CKorvConsoleView::CreateStripWindow(CBaseConsoleStrip* strip, const RECT& rect) {
  if (GetSafeHwnd() == nullptr) return FALSE;
  if (!strip->Create(nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect, this, 0)) return FALSE;
  strip->CreateControls(TRUE);
  return TRUE;
}

BOOL CKorvConsoleView::CreateStrips() {
  LockStrips();
  const int current = GetCurrentTrack();
  for (const TrackRow& row : GetTrackRows()) {
    CTrackStrip* strip = NewTrackStrip(row);
    if (row.index == current) m_pCurrentTrackStrip = strip;
    m_allStrips.push_back(new SStripInfo{strip, FALSE, TRUE});
  }
  const int aux = GetAuxBusCount();
  if (aux >= 0) {
    auto* container = new CAuxStripContainer(this);
    container->SetName(kv::ui::LoadResString(kIdsAuxBuses).IsEmpty() ? CString("Aux-Busse") : kv::ui::LoadResString(kIdsAuxBuses));
    for (int i = 0; i < aux; ++i) {
      auto* strip = new CAuxStrip(this, i);
      strip->SetBackgroundColor(m_crAuxStrip);
      container->AddStrip(strip);
    }
    m_allStrips.push_back(new SStripInfo{container, FALSE, TRUE});
  }
  const std::vector<CString> buses = GetMainBuses();
  for (int i = 0; i < static_cast<int>(buses.size()); ++i) {
    CMainStrip* strip = NewMainStrip(i);
    strip->SetName(buses[static_cast<size_t>(i)]);
    strip->SetBackgroundColor(m_crMainStrip);
    m_allStrips.push_back(new SStripInfo{strip, FALSE, TRUE});
  }
  CreateAndPlaceStripWindows();
  UnlockStrips();
  return TRUE;
}

void CKorvConsoleView::CreateAndPlaceStripWindows() {
  m_nTotalWidth = 0;
  m_nStripHeight = 0;
  // Each window is made where the row puts it: strips made on top of each other would each
  // repaint all the others as the row spreads them out.
  for (SStripInfo* info : m_allStrips) {
    CBaseConsoleStrip* strip = info->strip;
    if (strip->GetSafeHwnd() == nullptr &&
        !CreateStripWindow(strip, RECT{m_nTotalWidth, 0, m_nTotalWidth + 10, 10}))
      continue;
    RECT r{};
    strip->GetWindowRect(&r);
    if (!strip->IsContainer()) m_nStripHeight = std::max(m_nStripHeight, static_cast<int>(r.bottom - r.top));
    m_nTotalWidth += r.right - r.left;
  }
  int x = 0;
  for (SStripInfo* info : m_allStrips) {
    CBaseConsoleStrip* strip = info->strip;
    if (strip->GetSafeHwnd() == nullptr) continue;
    RECT r{};
    strip->GetWindowRect(&r);
    strip->SetWindowPos(nullptr, x, 0, r.right - r.left, m_nStripHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    strip->MoveStrip(x, 0, TRUE);
    x += r.right - r.left;
  }
}

void CKorvConsoleView::OnInitialUpdate() {
  // The project's window arrangement saves the view data through the view of a frame.
  if (GetFrame() == nullptr) SetFrame(dynamic_cast<CBaseAppFrame*>(CView::GetParentFrame()));
  // The frame may ask again; the strips are made once.
  if (m_bInitialized) return;
  if (!CreateStrips()) return;
  ApplyMeterVisibility();
  LoadVersion();
  if (m_layoutVersion == GUID_ConsoleLayoutCurrent || m_layoutVersion == GUID_ConsoleLayoutOlder) {
    LoadStrips24();
  } else {
    LoadStrips16();
  }
  RebuildLayoutList();
  LoadRemoteControl();
  LoadControlConfigs();
  m_bInitialized = TRUE;
  m_bLayoutInProgress = TRUE;
  RecalcLayout(FALSE);
  FitFrameToStrips();
  m_bLayoutInProgress = FALSE;
  UpdateScrollBars(TRUE, FALSE, FALSE);
  ResetStripMeters(TRUE);
  // The console's frame keeps no view data of its own: the stored strips take their strips now.
  if (!m_pending.empty()) ApplyStripRecords();
  // The start-up timer always runs: a console opened with its levels off meters once they are
  // switched on.
  if (GetSafeHwnd() != nullptr) SetTimer(kStartupTimer, 1000, nullptr);
}

void CKorvConsoleView::OnStartupTimer(UINT_PTR timerId) {
  if (timerId != kStartupTimer) return;
  if (GetSafeHwnd() != nullptr) KillTimer(kStartupTimer);
  m_bStartupDone = TRUE;
  EnableMeters(TRUE);
}

SStripInfo* CKorvConsoleView::FindStripInfoByTrack(int index) {
  for (SStripInfo* info : m_allStrips) {
    if (info->strip->GetIndex() == index) return info;
  }
  return nullptr;
}

void CKorvConsoleView::HandMeterSettings(CBaseConsoleStrip* strip) {
  strip->SetShowPlaybackMeters(m_dwShowPlaybackLevels.load());
  strip->SetMeterEnable(m_dwPlaybackMeterFlags);
  strip->SetPlaybackMeterFlags(m_dwPlaybackMeterOptions);
  strip->SetPlaybackMeterRange(static_cast<int>(m_dwPlaybackMeterRange));
  strip->RestartMeters(m_dwPlaybackMeterTap);
  strip->SetShowRecordMeters(m_dwShowRecordLevels.load());
  strip->SetMeterOption(m_dwRecordMeterFlags);
  strip->SetRecordMeterFlags(m_dwRecordMeterOptions);
  strip->SetRecordMeterRange(static_cast<int>(m_dwRecordMeterRange));
  strip->SetPeakOnly(m_dwPeakOnly.load());
}

BOOL CKorvConsoleView::AddTrackStrips(int index) {
  if (index != -1) return AddTrackStrip(index);
  BOOL added = FALSE;
  const int count = GetTrackCount();
  for (int i = 0; i < count; ++i) {
    TrackRow row{};
    BOOL hidden = FALSE;
    if (GetTrackRow(i, &row, &hidden) && !hidden && AddTrackStrip(i)) added = TRUE;
  }
  return added;
}

BOOL CKorvConsoleView::AddTrackStrip(int index) {
  if (index == -1 || FindStripInfoByTrack(index) != nullptr) return FALSE;
  TrackRow row{};
  BOOL hidden = FALSE;
  if (!GetTrackRow(index, &row, &hidden)) return FALSE;
  if (hidden) return TRUE;
  CMeterPause pause(this, FALSE);
  CTrackStrip* strip = NewTrackStrip(row);
  LockStrips();
  m_allStrips.push_front(new SStripInfo{strip, FALSE, TRUE});
  UnlockStrips();
  RebuildLayoutList();
  if (CreateStripWindow(strip, RECT{0, 0, 30, m_nStripHeight})) {
    HandMeterSettings(strip);
    if (index == GetCurrentTrack()) m_pCurrentTrackStrip = strip;
  }
  RECT r{};
  if (strip->GetSafeHwnd() != nullptr) strip->GetWindowRect(&r);
  if (r.bottom - r.top > m_nStripHeight) {
    m_nStripHeight = r.bottom - r.top;
    int x = 0;
    for (SStripInfo* info : m_layoutStrips) {
      if (info->strip->GetSafeHwnd() == nullptr) continue;
      RECT w{};
      info->strip->GetWindowRect(&w);
      info->strip->SetWindowPos(nullptr, x, 0, w.right - w.left, m_nStripHeight, SWP_NOZORDER | SWP_NOACTIVATE);
      info->strip->MoveStrip(x, 0, TRUE);
      x += w.right - w.left;
    }
  } else if (strip->GetSafeHwnd() != nullptr) {
    strip->SetWindowPos(nullptr, 0, 0, r.right - r.left, m_nStripHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    strip->MoveStrip(0, 0, TRUE);
  }
  SortStrips();
  return TRUE;
}

void CKorvConsoleView::ForgetStrip(CBaseConsoleStrip* strip) {
  CBaseConsoleView::ForgetStrip(strip);
  if (m_pCurrentTrackStrip == strip) m_pCurrentTrackStrip = nullptr;
}

void CKorvConsoleView::RemoveTrackStrip(int index) {
  SStripInfo* found = nullptr;
  LockStrips();
  for (SStripInfo* info : m_allStrips) {
    if (IsTrackStrip(info->strip) && info->strip->GetIndex() == index) {
      found = info;
      break;
    }
  }
  if (found != nullptr) {
    // Out of both lists, whether it was hidden by kind or not.
    EraseInfo(m_allStrips, found);
    EraseInfo(m_layoutStrips, found);
  }
  UnlockStrips();
  if (found == nullptr) return;
  ForgetStrip(found->strip);
  if (found->strip->GetSafeHwnd() != nullptr) found->strip->DestroyWindow();
  delete found->strip;
  delete found;
  RecalcLayout(TRUE);
  m_nHorzPos = 0;
  SetScrollBar(SB_HORZ, 0, m_nHorzPage, m_nHorzLimit);
}

void CKorvConsoleView::ShiftTrackStrips(int first, int shift) {
  const int from = static_cast<std::uint16_t>(first);
  const int by = static_cast<std::int16_t>(shift);
  for (SStripInfo* info : m_allStrips) {
    const int index = info->strip->GetIndex();
    if (index != -1 && index >= from) info->strip->SetIndex(index + by);
  }
  if (by < 0) RecalcLayout(TRUE);
  UpdateScrollBars(TRUE, FALSE, FALSE);
}

void CKorvConsoleView::RenumberTrackStrips(const std::vector<std::int16_t>& remap) {
  for (SStripInfo* info : m_allStrips) {
    if (!IsTrackStrip(info->strip)) continue;
    const int index = info->strip->GetIndex();
    // Only the entries the table holds.
    if (index >= 0 && index < static_cast<int>(remap.size())) info->strip->SetIndex(remap[static_cast<size_t>(index)]);
  }
}

void CKorvConsoleView::SortStrips() {
  LockStrips();
  // Track strips by track index, the others after them, each group in list order.
  std::vector<SStripInfo*> order(m_allStrips.begin(), m_allStrips.end());
  std::stable_sort(order.begin(), order.end(), [](SStripInfo* a, SStripInfo* b) {
    const bool ta = IsTrackStrip(a->strip);
    const bool tb = IsTrackStrip(b->strip);
    if (ta != tb) return ta;
    return ta && a->strip->GetIndex() < b->strip->GetIndex();
  });
  m_allStrips.assign(order.begin(), order.end());
  UnlockStrips();
  RebuildLayoutList();
  RecalcLayout(FALSE);
}

// ---- hints ----

void CKorvConsoleView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
  DWORD parameter = static_cast<DWORD>(-1);
  std::vector<std::int16_t> remap;
  const std::vector<std::int16_t>* table = nullptr;
  if (auto* object = dynamic_cast<CHintObject*>(hintObject)) {
    if (const LONG* value = std::get_if<LONG>(&object->GetPayload())) parameter = static_cast<DWORD>(*value);
    if (const auto* map = std::get_if<std::shared_ptr<const kv::hint::TrackRemapTable>>(&object->GetPayload());
        map != nullptr && *map != nullptr) {
      remap.assign((*map)->begin(), (*map)->end());
      table = &remap;
    }
  }
  HandleHint(sender, static_cast<int>(hint), parameter, table);
}

void CKorvConsoleView::HandleHint(CView* sender, int hint, DWORD parameter, const std::vector<std::int16_t>* remap) {
  if (!m_bQuadex) {
    if (hint == 17) RemoveTrackStrip(static_cast<int>(parameter));
    if (hint == 18) {
      ShiftTrackStrips(static_cast<int>(parameter & 0xFFFF), static_cast<int>(parameter >> 16));
      return;
    }
    if (hint == 19) {
      if (remap != nullptr) RenumberTrackStrips(*remap);
      SortStrips();
      return;
    }
  }
  auto perStrip = [&] {
    if (parameter == static_cast<DWORD>(-1)) {
      BroadcastUpdate(sender, static_cast<DWORD>(hint), parameter, TRUE);
      return;
    }
    SStripInfo* info = FindStripInfoByTrack(static_cast<int>(parameter));
    if (info != nullptr && IsStripVisibleInView(info->strip)) info->strip->OnUpdate(sender, static_cast<DWORD>(hint), parameter);
  };
  switch (hint) {
    case 5: case 6: case 8: case 9: case 10: case 20: perStrip(); break;
    case 7:
      perStrip();
      EnableMeters(TRUE);
      break;
    case 13: BroadcastUpdate(sender, 13, parameter, TRUE); break;
    case 14: {
      const BOOL added = !m_bQuadex && AddTrackStrips(static_cast<int>(parameter));
      perStrip();
      if (added) UpdateScrollBars(TRUE, FALSE, FALSE);
      break;
    }
    case 16: BroadcastUpdate(sender, 16, parameter, TRUE); break;
    case 21: {
      const int oldIndex = static_cast<std::int16_t>(parameter & 0xFFFF);
      const int newIndex = static_cast<std::int16_t>(parameter >> 16);
      SStripInfo* before = FindStripInfoByTrack(oldIndex);
      SStripInfo* after = FindStripInfoByTrack(newIndex);
      if (before != nullptr) InvalidateBorder(before->strip);
      if (after != nullptr) {
        InvalidateBorder(after->strip);
        if (auto* track = dynamic_cast<CTrackStrip*>(after->strip)) m_pCurrentTrackStrip = track;
      }
      break;
    }
    case 22: case 24: case 27: BroadcastUpdate(sender, static_cast<DWORD>(hint), parameter, FALSE); break;
    case 23: BroadcastUpdate(sender, 23, parameter, TRUE); break;
    case 26:
      for (SStripInfo* info : m_allStrips) {
        if (info->strip->GetKind() != CBaseConsoleStrip::kMainBus) info->strip->OnUpdate(sender, 26, parameter);
      }
      break;
    case 28:
      EnableMeters(FALSE);
      BroadcastUpdate(sender, 28, parameter, FALSE);
      break;
    case 29:
      BroadcastUpdate(sender, 29, parameter, FALSE);
      EnableMeters(TRUE);
      break;
    default: break;
  }
}

void CKorvConsoleView::InvalidateBorder(CBaseConsoleStrip* strip) {
  if (strip->GetSafeHwnd() == nullptr) return;
  RECT r{};
  strip->GetClientRect(&r);
  const RECT bands[4] = {{r.left, r.top, r.left + 2, r.bottom},
                         {r.left, r.bottom - 2, r.right, r.bottom},
                         {r.right - 2, r.top, r.right, r.bottom},
                         {r.left, r.top, r.right, r.top + 2}};
  for (const RECT& band : bands) strip->InvalidateRect(&band, TRUE);
}

void CKorvConsoleView::BroadcastUpdate(CView* sender, DWORD hint, DWORD parameter, BOOL visibleOnly) {
  if (!m_bInitialized) return;
  for (SStripInfo* info : m_allStrips) {
    if (visibleOnly && !IsStripVisibleInView(info->strip)) continue;
    info->strip->OnUpdate(sender, hint, parameter);
  }
}

void CKorvConsoleView::OnNowChanged(DWORD parameter) {
  if (m_bInitialized) BroadcastUpdate(this, 13, parameter, TRUE);
}

void CKorvConsoleView::FindStrip(int kind, int stripIndex, const std::function<void(CBaseConsoleStrip*)>& found) {
  if (kind == CBaseConsoleStrip::kAuxBus) kind = CBaseConsoleStrip::kAuxContainer;
  for (SStripInfo* info : m_allStrips) {
    CBaseConsoleStrip* strip = info->strip;
    if (strip->GetKind() != kind) continue;
    switch (kind) {
      case CBaseConsoleStrip::kMidiTrack:
      case CBaseConsoleStrip::kAudioTrack:
      case CBaseConsoleStrip::kQuaxChannel:
      case CBaseConsoleStrip::kQuaxBus:
        if (strip->GetIndex() == stripIndex) return found(strip);
        break;
      case CBaseConsoleStrip::kAuxContainer: return found(strip);
      case CBaseConsoleStrip::kMainBus:
        if (static_cast<CMainStrip*>(strip)->GetBusIndex() == stripIndex) return found(strip);
        break;
      default: return;
    }
  }
}

CBaseConsoleControl* CKorvConsoleView::FindControl(int kind, int id, int stripIndex) {
  const auto control = static_cast<CBaseConsoleStrip::EStripControlIds>(id);
  CBaseConsoleControl* result = nullptr;
  FindStrip(kind, stripIndex, [&result, control, stripIndex](CBaseConsoleStrip* strip) {
    result = strip->IsContainer() ? static_cast<CAuxStripContainer*>(strip)->GetAuxControl(control, stripIndex)
                                  : strip->GetControl(control);
  });
  return result;
}

CPatchPointCtrl* CKorvConsoleView::FindPatchPoint(int kind, int stripIndex) {
  CPatchPointCtrl* bin = nullptr;
  FindStrip(kind, stripIndex, [&bin, stripIndex](CBaseConsoleStrip* strip) {
    bin = strip->IsContainer() ? static_cast<CAuxStripContainer*>(strip)->GetAuxPatchPoint(stripIndex) : strip->GetPatchPoint();
  });
  return bin;
}

BOOL CKorvConsoleView::GetPatchPointText(int kind, int strip, std::string* text) {
  CPatchPointCtrl* bin = FindPatchPoint(kind, strip);
  if (bin == nullptr || text == nullptr) return FALSE;
  CString names;
  bin->GetEffectNames(names);
  *text = names.GetString();
  return TRUE;
}

kv::docauto::IConsoleParam* CKorvConsoleView::FindParam(int kind, int code, int strip) {
  m_param.m_pControl = FindControl(kind, code, strip);
  return m_param.m_pControl != nullptr ? &m_param : nullptr;
}

kv::docauto::IConsoleSelector* CKorvConsoleView::FindSelector(int kind, int code, int strip) {
  kv::docauto::IConsoleSelector* selector = nullptr;
  FindStrip(kind, strip, [&selector, code](CBaseConsoleStrip* found) {
    selector = found->GetSelector(static_cast<CBaseConsoleStrip::EStripControlIds>(code));
  });
  return selector;
}

float CKorvConsoleView::ParamAdapter::GetValue() const { return m_pControl != nullptr ? m_pControl->GetValue() : 0.0f; }

void CKorvConsoleView::ParamAdapter::SetValue(float value, BOOL notify) {
  if (m_pControl == nullptr) return;
  // From the script as from the strip's owner; notify writes the parameter as the user would.
  m_pControl->SetValue(value, notify ? 0 : 2);
  if (notify) {
    if (auto* bound = dynamic_cast<CKorvConsoleControl*>(m_pControl)) bound->NotifyPosition(value);
  }
}

DWORD CKorvConsoleView::FindControlData(int kind, int id, int stripIndex) {
  if (kind == CBaseConsoleStrip::kAuxBus) kind = CBaseConsoleStrip::kAuxContainer;
  for (SStripInfo* info : m_allStrips) {
    if (info->strip->GetKind() != kind) continue;
    if (kind == CBaseConsoleStrip::kAuxContainer || StoredStripIndex(info->strip) == stripIndex) {
      return info->strip->GetControlFlags(static_cast<CBaseConsoleStrip::EStripControlIds>(id));
    }
  }
  return 0;
}

// ---- meters ----

int CKorvConsoleView::AddArmedStrip() {
  const int count = ++m_nArmedStrips;
  EnableMeters(TRUE);
  return count;
}

int CKorvConsoleView::RemoveArmedStrip() {
  const int count = --m_nArmedStrips;
  if (count < 1 && !m_dwShowPlaybackLevels.load()) EnableMeters(FALSE);
  return count;
}

void CKorvConsoleView::EnableMeters(BOOL on) {
  if (!m_bStartupDone) return;
  if (!on || !m_bInitialized) {
    StopMetering();
    return;
  }
  if (IsMetering()) return;
  if (m_nArmedStrips.load() != 0 && m_dwShowRecordLevels.load()) {
    StartMetering();
    return;
  }
  if (!m_dwShowPlaybackLevels.load() && !m_dwShowMainLevels.load()) return;
  const MeterSources sources = GetMeterSources();
  if (sources.hasAudio && !sources.stopped) {
    StartMetering();
    return;
  }
  if (m_dwShowMainLevels.load() && sources.previewStreams > 0) {
    StartMetering();
    return;
  }
  if (sources.softSynths) {
    StartMetering();
    return;
  }
  if (sources.hasAudio && sources.liveInput) StartMetering();
}

void CKorvConsoleView::OnSchedule(int) {
  LockStrips();
  if ((IsRecordingFlag() || m_nArmedStrips.load() != 0) && m_dwShowRecordLevels.load()) UpdateRecordMeters();
  UpdatePlaybackMeters();
  UnlockStrips();
}

void CKorvConsoleView::UpdateRecordMeters() {
  if (!m_bInitialized) return;
  ForStripsInView([](CBaseConsoleStrip* s) {
    if (s->GetKind() != CBaseConsoleStrip::kAudioTrack) return;
    auto* strip = static_cast<CTrackStrip*>(s);
    if (strip->IsArmed() && strip->GetInput() != -1) strip->UpdateRecordMeter();
  });
}

void CKorvConsoleView::UpdatePlaybackMeters() {
  if (!m_bInitialized) return;
  ForStripsInView([](CBaseConsoleStrip* strip) {
    const bool main = strip->GetKind() == CBaseConsoleStrip::kMainBus;
    const bool audio = strip->GetKind() == CBaseConsoleStrip::kAudioTrack && !strip->IsArmed();
    if (main || audio) strip->UpdateMeters();
  });
}

void CKorvConsoleView::ResetStripMeters(BOOL) {
  for (SStripInfo* info : m_layoutStrips) {
    info->strip->ClearMeterPeakHold();
    info->strip->ResetMeters();
  }
}

void CKorvConsoleView::OnPlayStart() {
  for (SStripInfo* info : m_layoutStrips) info->strip->ResetUpdateStamp();
  EnableMeters(TRUE);
}

void CKorvConsoleView::OnPlayStop() {
  CMeterPause pause(this, TRUE);
  for (SStripInfo* info : m_layoutStrips) info->strip->OnAllStripsUpdated();
}

CKorvConsoleView* CKorvConsoleView::FindConsoleView(CDocument* document) {
  for (CBaseConsoleView* view : GetRegistry()) {
    if (view->GetDocument() == document) return dynamic_cast<CKorvConsoleView*>(view);
  }
  return nullptr;
}

void CKorvConsoleView::OnActiveDocumentChanged(CDocument* newDoc, CDocument* oldDoc) {
  if (IsTransportPlaying()) return;
  if (newDoc == GetDocument()) {
    if (CKorvConsoleView* other = FindConsoleView(oldDoc); other != nullptr && other != this) other->EnableMeters(FALSE);
    EnableMeters(TRUE);
  } else if (oldDoc == GetDocument()) {
    EnableMeters(FALSE);
  }
}

void CKorvConsoleView::OnDestroyView() {
  if (GetSafeHwnd() != nullptr) KillTimer(kStartupTimer);
  if (m_bInitialized) SaveToDocument();
  EnableMeters(FALSE);
  StopMetering();
  ResetStripMeters(FALSE);
}
