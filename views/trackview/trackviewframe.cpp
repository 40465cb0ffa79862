// The track view frame: its splitter of six panes, the zoom buttons and faders in the scroll-bar
// strips, the layout tabs, the bus row, the zoom and fit commands and the view-change history.
#include <algorithm>
#include <climits>

#include "app/controls/chkbit.h"
#include "app/controls/zoomfader.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "app/framework/colormenu.h"
#include "app/properties/timeprops.h"
#include "app/selection/trkevtsel.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/xtime.h"
#include "platform/ui/bars.h"
#include "app/framework/appregkey.h"
#include "views/trackview/clipspane.h"
#include "views/trackview/toolview.h"
#include "views/trackview/showtracksdlg.h"
#include "views/trackview/strips/tvstripbase.h"
#include "views/trackview/trackpanes.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvstate.h"

namespace {
const CRuntimeClass* g_clipsPaneClass = nullptr;

constexpr UINT kRulerSnap = 32816;
constexpr UINT kBasicTab = 17461;
constexpr UINT kAdvancedTab = 17462;
constexpr UINT kTitleSuffix = 16698;
constexpr UINT kZoomText = 0;
constexpr int kFadersTrack = 0, kFadersBus = 1, kFadersHorz = 2;
constexpr int kFaderLength = 8;
constexpr int kBusStripMin = 19;
constexpr int kBusStripMax = 200;
constexpr int kWideTrackPane = 500;
constexpr float kMinZoom = 1.0f;
constexpr float kMaxZoom = 3200000.0f;

struct ButtonSpec {
  UINT id;
  UINT bitmap;
  BOOL repeats;
  BOOL check;
};
// In the order they are made.
constexpr ButtonSpec kButtons[CTrackViewFrame::kButtonCount] = {
    {CTrackViewFrame::kIdZoomInH, 504, TRUE, FALSE},     {CTrackViewFrame::kIdZoomOutH, 506, TRUE, FALSE},
    {CTrackViewFrame::kIdZoomTool, 507, FALSE, TRUE},    {CTrackViewFrame::kIdTallerTracks, 504, TRUE, FALSE},
    {CTrackViewFrame::kIdSmallerTracks, 506, TRUE, FALSE}, {CTrackViewFrame::kIdTallerBuses, 504, TRUE, FALSE},
    {CTrackViewFrame::kIdSmallerBuses, 506, TRUE, FALSE}, {CTrackViewFrame::kIdBusToggle, 807, FALSE, TRUE},
};

void RegisterFrameStrings() {
  static const StringTableEntry kStrings[] = {
      {kBasicTab, "Basic"},
      {kAdvancedTab, "Advanced"},
      {kTitleSuffix, "Spur"},
      {CTrackViewFrame::kIdZoomInH, "Horizontal vergrößern\nHorizontal vergrößern"},
      {CTrackViewFrame::kIdZoomOutH, "Horizontal verkleinern\nHorizontal verkleinern"},
      {CTrackViewFrame::kIdTallerTracks, "Vertikal vergrößern\nVertikal vergrößern"},
      {CTrackViewFrame::kIdSmallerTracks, "Vertikal verkleinern\nVertikal verkleinern"},
      {CTrackViewFrame::kIdZoomTool, "Zoom-Werkzeug [Z]"},
      {CTrackViewFrame::kIdBusToggle, "Main- und Aux-Busse anzeigen/verstecken\nMain- und Aux-Busse anzeigen/verstecken"},
      {CTrackViewFrame::kIdTrackFader, "Senkrechte Darstellungsgröße"},
      {CTrackViewFrame::kIdHorzFader, "Horizontale Darstellungsgröße"},
      {CTrackViewFrame::kIdUndoView, "Ansichtsänderung &rückgängig\tU"},
      {CTrackViewFrame::kIdRedoView, "Ansichtsänderung &erneut ausführen\tUmschalt+U"},
      {CTrackViewFrame::kIdFitTracks, "&Spuren in Fenster einpassen\tF"},
      {CTrackViewFrame::kIdFitProject, "&Projekt in Fenster einpassen\tUmschalt+F"},
      {CTrackViewFrame::kIdTrackManager, "Spur-&Manager...\tM"},
  };
  static const bool once = (kv::RegisterStringTable(nullptr, kStrings), true);
  (void)once;
}

// Accelerator table 196: the frame's own keys, translated before the main table's.
void RegisterFrameAccelerators() {
  static const bool once = [] {
    auto key = [](BYTE flags, WORD k, WORD cmd) { return ACCEL{static_cast<BYTE>(flags | FVIRTKEY), k, cmd}; };
    std::vector<ACCEL> table = {
        key(FCONTROL, VK_LEFT, CTrackViewFrame::kIdZoomOutH), key(FCONTROL, VK_RIGHT, CTrackViewFrame::kIdZoomInH),
        key(0, 'Z', 33324), key(0, 'N', 33329), key(FSHIFT, 'N', 33329), key(0, 'G', 33328), key(0, 'O', 33657),
        key(FCONTROL, 'E', 33663), key(0, VK_DIVIDE, 32927), key(0, 'T', 32810), key(0, 'C', 32811), key(0, 'B', 32812),
        key(0, 'U', CTrackViewFrame::kIdUndoView), key(FSHIFT, 'U', CTrackViewFrame::kIdRedoView), key(0, 'E', 33450),
        key(0, 'V', 33454), key(0, 'P', 33455), key(0, 'X', 33487), key(0, 'M', CTrackViewFrame::kIdTrackManager),
        key(FSHIFT, 'H', CTrackViewFrame::kIdHideTracks), key(0, 'S', 33620), key(0, 'A', CTrackViewFrame::kIdShowAllTracks),
        key(FCONTROL, 'W', CTrackViewFrame::kIdShowAllTracks), key(0, 'H', CTrackViewFrame::kIdShowSelected),
        key(FCONTROL, 'T', CTrackViewFrame::kIdShowSelected), key(FSHIFT, 'S', CTrackViewFrame::kIdFitSelection),
        key(0, 'F', CTrackViewFrame::kIdFitTracks), key(FSHIFT, 'F', CTrackViewFrame::kIdFitProject),
        key(FCONTROL | FALT, VK_UP, 33734), key(FCONTROL | FALT, VK_DOWN, 33735), key(FALT, VK_UP, 33736),
        key(FALT, VK_DOWN, 33737), key(FCONTROL, VK_UP, 33739), key(FCONTROL, VK_DOWN, 33738),
        key(FCONTROL | FSHIFT, VK_UP, 33742), key(FCONTROL | FSHIFT, VK_DOWN, 33743),
    };
    kv::ui::RegisterAcceleratorTable(nullptr, 196, std::move(table));
    // The project document's table (158), after the frame's: Shift+Up and Shift+Down give the
    // keys to the track or the bus strips, Shift+Left and Shift+Right step through the layout
    // tabs, Ctrl+E (taken by 196 first) and Ctrl+Shift+E show and hide every envelope.
    std::vector<ACCEL> document = {
        key(FSHIFT, VK_UP, CTrackViewFrame::kIdActivateTracks), key(FSHIFT, VK_DOWN, CTrackViewFrame::kIdActivateBuses),
        key(FSHIFT, VK_LEFT, CTrackViewFrame::kIdPrevLayout), key(FSHIFT, VK_RIGHT, CTrackViewFrame::kIdNextLayout),
        key(FCONTROL, 'E', 33515), key(FCONTROL | FSHIFT, 'E', 33516),
    };
    kv::ui::RegisterAcceleratorTable(nullptr, CTrackViewFrame::kDocumentAccelerators, std::move(document));
    return true;
  }();
  (void)once;
}

bool ShiftHeld() { return (::GetKeyState(VK_SHIFT) & 0x8000) != 0; }
bool CtrlHeld() { return (::GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// Ctrl variants of the vertical zoom compute a factor nothing uses yet.
void EmptyHook2(double) {}

CString Text(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}
}  // namespace

IMPLEMENT_DYNCREATE(CTrackViewFrame, CChildFrame)
BEGIN_MESSAGE_MAP(CTrackViewFrame, CChildFrame)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_CLOSE()
ON_WM_SETFOCUS()
ON_NOTIFY(TCN_SELCHANGE, CTrackViewFrame::kIdLayoutTabs, OnLayoutTabChanged)
ON_COMMAND(CTrackViewFrame::kIdActivateTracks, OnActivateTracks)
ON_COMMAND(CTrackViewFrame::kIdActivateBuses, OnActivateBuses)
ON_COMMAND(CTrackViewFrame::kIdPrevLayout, OnPrevLayout)
ON_COMMAND(CTrackViewFrame::kIdNextLayout, OnNextLayout)
ON_COMMAND(CTrackViewFrame::kIdBusToggle, OnBusToggle)
ON_UPDATE_COMMAND_UI(CTrackViewFrame::kIdBusToggle, OnUpdateBusToggle)
ON_COMMAND(CTrackViewFrame::kIdTallerTracks, OnTallerTracks)
ON_COMMAND(CTrackViewFrame::kIdSmallerTracks, OnSmallerTracks)
ON_COMMAND(CTrackViewFrame::kIdTallerBuses, OnTallerBuses)
ON_COMMAND(CTrackViewFrame::kIdSmallerBuses, OnSmallerBuses)
ON_UPDATE_COMMAND_UI(CTrackViewFrame::kIdTallerTracks, OnUpdateTallerTracks)
ON_UPDATE_COMMAND_UI(CTrackViewFrame::kIdSmallerTracks, OnUpdateSmallerTracks)
ON_UPDATE_COMMAND_UI(CTrackViewFrame::kIdTallerBuses, OnUpdateTallerBuses)
ON_UPDATE_COMMAND_UI(CTrackViewFrame::kIdSmallerBuses, OnUpdateSmallerBuses)
ON_COMMAND(CTrackViewFrame::kIdFitTracks, OnFitTracks)
ON_COMMAND(CTrackViewFrame::kIdFitProject, OnFitProject)
ON_COMMAND(CTrackViewFrame::kIdShowSelected, OnShowSelected)
ON_COMMAND(CTrackViewFrame::kIdFitSelection, OnFitSelection)
ON_UPDATE_COMMAND_UI(CTrackViewFrame::kIdFitTracks, OnUpdateFitTracks)
ON_UPDATE_COMMAND_UI(CTrackViewFrame::kIdFitProject, OnUpdateFitTracks)
ON_UPDATE_COMMAND_UI(CTrackViewFrame::kIdShowSelected, OnUpdateShowSelected)
ON_UPDATE_COMMAND_UI(CTrackViewFrame::kIdFitSelection, OnUpdateShowSelected)
ON_COMMAND(CTrackViewFrame::kIdHideTracks, OnHideTracks)
ON_UPDATE_COMMAND_UI(CTrackViewFrame::kIdHideTracks, OnUpdateHideTracks)
ON_COMMAND(CTrackViewFrame::kIdShowAllTracks, OnShowAllTracks)
ON_UPDATE_COMMAND_UI(CTrackViewFrame::kIdShowAllTracks, OnUpdateShowAllTracks)
ON_COMMAND(CTrackViewFrame::kIdUndoView, OnUndoView)
ON_COMMAND(CTrackViewFrame::kIdRedoView, OnRedoView)
ON_UPDATE_COMMAND_UI(CTrackViewFrame::kIdUndoView, OnUpdateUndoView)
ON_UPDATE_COMMAND_UI(CTrackViewFrame::kIdRedoView, OnUpdateRedoView)
ON_COMMAND(CTrackViewFrame::kIdTrackManager, OnTrackManager)
ON_COMMAND_RANGE(33555, 33560, OnShowEnvelopeKind)
ON_COMMAND(33515, OnShowAllEnvelopes)
ON_COMMAND(33516, OnHideAllEnvelopes)
ON_COMMAND(33214, OnCreateVolumeEnvelopes)
ON_COMMAND(33215, OnCreatePanEnvelopes)
ON_UPDATE_COMMAND_UI(33214, OnUpdateCreateEnvelopes)
ON_UPDATE_COMMAND_UI(33215, OnUpdateCreateEnvelopes)
ON_COMMAND_RANGE(32831, 32833, OnTimeFormat)
ON_UPDATE_COMMAND_UI_RANGE(32831, 32833, OnUpdateTimeFormat)
ON_COMMAND(33155, OnGridProperties)
ON_COMMAND(33487, OnAutoCrossfade)
ON_UPDATE_COMMAND_UI(33487, OnUpdateAutoCrossfade)
ON_COMMAND(33653, OnLinearEnvelopes)
ON_UPDATE_COMMAND_UI(33653, OnUpdateLinearEnvelopes)
END_MESSAGE_MAP()

void CTrackViewFrame::SetClipsPaneClass(const CRuntimeClass* paneClass) { g_clipsPaneClass = paneClass; }
const CRuntimeClass* CTrackViewFrame::GetClipsPaneClass() { return g_clipsPaneClass; }

CTrackViewFrame::CTrackViewFrame()
    : CAppView(ID_VIEW_TRACKVIEW), m_wndSplitter(this, this), m_ownStateManager(std::make_unique<CTVStateManager>()) {
  RegisterFrameStrings();
  m_pStateManager = m_ownStateManager.get();
  SetFrame(this);
  CAppRegKey key("Track View", FALSE);
  m_bSetNowOnLeftClick = key.GetDword("SetNowOnLeftClick", 1) != 0 ? TRUE : FALSE;
  m_bSetNowOnRightClick = key.GetDword("SetNowOnRightClick", 1) != 0 ? TRUE : FALSE;
  m_bVerticalRules = key.GetDword("VerticalRules", 0) != 0 ? TRUE : FALSE;
}

CTrackViewFrame::~CTrackViewFrame() {
  for (auto& fader : m_faders) fader.reset();
  for (auto& button : m_buttons) button.reset();
  m_toolTips.reset();
}

// ---- panes ----

CTrackView* CTrackViewFrame::GetTrackView() const {
  if (m_wndSplitter.m_hWnd == nullptr) return nullptr;
  return dynamic_cast<CTrackView*>(m_wndSplitter.GetPane(1, 0));
}

CView* CTrackViewFrame::GetClipsView() const { return m_wndSplitter.GetClipsPane(); }

namespace {
IClipsPane* ClipsPaneOf(const CTrackViewFrame* frame) { return dynamic_cast<IClipsPane*>(frame->GetClipsView()); }
}  // namespace

BOOL CTrackViewFrame::RulerPressToTool(CWnd* ruler, UINT flags, CPoint point) {
  IClipsPane* pane = ClipsPaneOf(this);
  return pane != nullptr ? pane->RulerPress(ruler, flags, point) : FALSE;
}

BOOL CTrackViewFrame::RulerToolBusy() {
  IClipsPane* pane = ClipsPaneOf(this);
  return pane != nullptr ? pane->RulerBusy() : FALSE;
}

void CTrackViewFrame::RulerMoveToTool(CWnd* ruler, UINT flags, CPoint point) {
  if (IClipsPane* pane = ClipsPaneOf(this)) pane->RulerMove(ruler, flags, point);
}

void CTrackViewFrame::RulerUpToTool(CWnd* ruler, UINT flags, CPoint point) {
  if (IClipsPane* pane = ClipsPaneOf(this)) pane->RulerUp(ruler, flags, point);
}

void CTrackViewFrame::ShowTimeInStatusBar(LONGLONG t) {
  CXTimeRulerView* ruler = GetTimeRuler();
  CSeq* seq = m_pDocument != nullptr ? m_pDocument->GetSeq() : nullptr;
  auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
  auto* status = main != nullptr ? dynamic_cast<CStatusBar*>(main->GetControlBar(AFX_IDW_STATUS_BAR)) : nullptr;
  if (seq == nullptr || seq->GetTimeConverter() == nullptr || status == nullptr || status->GetCount() < 2) return;
  // The ruler's formats are 0 measures, 1 samples, 2 SMPTE.
  CPropSamples time(CXTime(seq->GetTimeConverter(), XTimeUTicks{t}).GetSamples(nullptr, 0));
  switch (ruler != nullptr ? ruler->m_nDisplayFormat : 0) {
    case 1: time.m_mode = CPropSamples::kSampleCount; break;
    case 2: time.m_mode = CPropSamples::kSmpte; break;
    default: time.m_mode = CPropSamples::kMBT; break;
  }
  CString text;
  time.Format(text, seq);
  status->SetPaneText(1, text);
}

std::string CTrackViewFrame::GetClipsDump() {
  IClipsPane* pane = ClipsPaneOf(this);
  return pane != nullptr ? pane->AutomationClipsDump() : std::string();
}

std::string CTrackViewFrame::GetDump() {
  CTrackView* pane = GetTrackView();
  return pane != nullptr ? pane->DumpTrackParameters() : std::string();
}

BOOL CTrackViewFrame::GetTracks(int kind, CSet<CTrack*>& tracks) {
  CTrackView* pane = GetTrackView();
  return pane != nullptr ? pane->GetTracks(kind != 0 ? TRUE : FALSE, tracks) : FALSE;
}

BOOL CTrackViewFrame::SelectClip(int track, long clip, BOOL add) {
  IClipsPane* pane = ClipsPaneOf(this);
  return pane != nullptr && pane->AutomationSelectClip(track, clip, add) ? TRUE : FALSE;
}

BOOL CTrackViewFrame::UnselectClip(int track, long clip) {
  IClipsPane* pane = ClipsPaneOf(this);
  return pane != nullptr && pane->AutomationUnselectClip(track, clip) ? TRUE : FALSE;
}

void CTrackViewFrame::UnselectAllClips() {
  if (IClipsPane* pane = ClipsPaneOf(this)) pane->AutomationUnselectAllClips();
}

void CTrackViewFrame::RefreshClips() {
  if (IClipsPane* pane = ClipsPaneOf(this)) pane->AutomationRefreshClips();
}

void CTrackViewFrame::ShowPulseMarkers(const std::vector<long>& pairs) {
  IClipsPane* pane = ClipsPaneOf(this);
  if (pane == nullptr) return;
  KVArray<LONG> copy;
  for (long value : pairs) copy.InsertAt(-1, static_cast<LONG>(value));
  pane->ShowPulseMarkers(copy);
}

void CTrackViewFrame::ClearPulseMarkers() {
  if (IClipsPane* pane = ClipsPaneOf(this)) pane->ClearPulseMarkers();
}

CMainsView* CTrackViewFrame::GetMainsView() const {
  if (m_wndSplitter.m_hWnd == nullptr) return nullptr;
  return dynamic_cast<CMainsView*>(m_wndSplitter.GetPane(2, 0));
}

CView* CTrackViewFrame::GetMainsDataView() const {
  if (m_wndSplitter.m_hWnd == nullptr) return nullptr;
  return dynamic_cast<CMainsDataView*>(m_wndSplitter.GetPane(2, 1));
}

CXTimeRulerView* CTrackViewFrame::GetTimeRuler() const {
  if (m_pRuler != nullptr || m_wndSplitter.m_hWnd == nullptr) return m_pRuler;
  return dynamic_cast<CXTimeRulerView*>(m_wndSplitter.GetPane(0, 1));
}

CChkBit* CTrackViewFrame::GetButton(UINT id) const {
  for (int i = 0; i < kButtonCount; ++i)
    if (kButtons[i].id == id) return m_buttons[i].get();
  return nullptr;
}

CZoomFader* CTrackViewFrame::GetFader(UINT id) const {
  switch (id) {
    case kIdTrackFader: return m_faders[kFadersTrack].get();
    case kIdBusFader: return m_faders[kFadersBus].get();
    case kIdHorzFader: return m_faders[kFadersHorz].get();
    default: return nullptr;
  }
}

CTVBaseView* CTrackViewFrame::PaneOf(int group) const {
  if (group == 0) return GetTrackView();
  if (group == 1) return GetMainsView();
  return nullptr;
}

// ---- ruler site ----

void CTrackViewFrame::GetSelectedTracks(std::vector<int>* tracks) {
  tracks->clear();
  auto* doc = dynamic_cast<CKorvantaDoc*>(m_pDocument);
  if (doc == nullptr) return;
  const int current = doc->GetCurrentTrack();
  CDocSelection* holder = doc->GetDocSelection();
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  for (const auto& [index, track] : doc->GetTrackMap()) {
    if (index == current || (selection != nullptr && selection->IsTrackSelected(index))) tracks->push_back(index);
  }
}

void CTrackViewFrame::PushUndo() {
  if (m_pStateManager != nullptr) m_pStateManager->PushUndo();
}

void CTrackViewFrame::SetViewState(float zoom, LONGLONG left) {
  if (m_pStateManager != nullptr) m_pStateManager->SetHorizontalZoom(zoom, left);
}

float CTrackViewFrame::GetViewStateZoom() {
  return m_pStateManager != nullptr ? m_pStateManager->GetHorizontalZoom() : 0.0f;
}

void CTrackViewFrame::RefreshAutomationDisplay() {
  if (GetSafeHwnd() != nullptr) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void CTrackViewFrame::GetTitle(CString& title) {
  CDocument* document = m_pDocument != nullptr ? m_pDocument->GetDocument() : nullptr;
  title = document != nullptr ? document->GetTitle() : CString();
  if (document != nullptr && document->IsModified()) title += "*";
  title += " - ";
  title += Text(kTitleSuffix);
}

// ---- creation ----

BOOL CTrackViewFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CChildFrame::PreCreateWindow(cs)) return FALSE;
  try {
    cs.lpszClass = RegisterNamedWndClass("CTrackViewFrame", 0, ::LoadCursorA(nullptr, IDC_ARROW),
                                         reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)), nullptr);
  } catch (const CException&) {
    return FALSE;
  }
  cs.style |= WS_CLIPCHILDREN;
  return TRUE;
}

BOOL CTrackViewFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  if (context == nullptr || g_clipsPaneClass == nullptr) return FALSE;
  if (!m_wndSplitter.CreateStatic(this, 3, 2, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, AFX_IDW_PANE_FIRST))
    return FALSE;
  m_toolTips = std::make_unique<COurToolTipCtrl>();
  m_toolTips->Create(this, TTS_ALWAYSTIP);
  for (int i = 0; i < kButtonCount; ++i) {
    auto button = std::make_unique<CChkBit>();
    DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | (kButtons[i].check ? BS_CHECKBOX : 0);
    if (!button->Create("", style, CRect(0, 0, 0, 0), &m_wndSplitter, kButtons[i].id, kButtons[i].bitmap)) return FALSE;
    button->SetOwner(this);
    button->m_bAutoRepeat = kButtons[i].repeats;
    if (kButtons[i].id == kIdBusToggle) button->SetCheckedBitmap(806);
    if (kButtons[i].id == kIdTallerTracks || kButtons[i].id == kIdSmallerTracks)
      button->SetCursors("WAVE_SCALE", nullptr, nullptr);
    m_toolTips->AddToolText(button.get(), kButtons[i].id);
    m_buttons[i] = std::move(button);
  }
  if (!m_wndTabs.Create(WS_CHILD | WS_VISIBLE | 0x2, CRect(0, 0, 0, 0), &m_wndSplitter, kIdLayoutTabs)) return FALSE;
  m_wndTabs.SetOwner(this);
  m_wndTabs.InsertItem(0, Text(kBasicTab));
  m_wndTabs.InsertItem(1, Text(kAdvancedTab));
  m_wndTabs.SetCurSel(m_nLayoutTab);
  struct FaderSpec {
    UINT id;
    float min, max, value, reset;
    BOOL log;
    int orientation;
  };
  const FaderSpec faders[3] = {{kIdTrackFader, 3.0f, 96.0f, 17.0f, 46.5f, FALSE, 0},
                               {kIdBusFader, 3.0f, 96.0f, 17.0f, 46.5f, FALSE, 0},
                               {kIdHorzFader, kMinZoom, kMaxZoom, 10.0f, 1.0f, TRUE, 1}};
  const int slots[3] = {kFadersTrack, kFadersBus, kFadersHorz};
  for (int i = 0; i < 3; ++i) {
    const FaderSpec& f = faders[i];
    auto fader = std::make_unique<CZoomFader>(f.min, f.max, f.min, f.max, f.value, f.reset, f.log, f.orientation,
                                              CString("Zoom"), Text(f.id), TRUE, 0, ::GetSysColor(COLOR_HIGHLIGHT), FALSE,
                                              FALSE, FALSE, TRUE, 0.0f, 0, FALSE, ::GetSysColor(COLOR_BTNTEXT), FALSE);
    fader->AddZoomMarkings();
    if (f.id == kIdTrackFader) fader->SetMoveCursor("WAVE_SCALE_ADJ");
    if (!fader->Create(CRect(0, 0, 0, 0), &m_wndSplitter, f.id, WS_CHILD | WS_VISIBLE | WS_TABSTOP)) return FALSE;
    fader->SetOwner(this);
    m_faders[slots[i]] = std::move(fader);
  }
  const int line = g_nLineHeight;
  const struct {
    int row, col;
    const CRuntimeClass* cls;
    int height;
  } panes[6] = {{0, 0, RUNTIME_CLASS(CTrackPropsHeaderView), 2 * line}, {0, 1, RUNTIME_CLASS(CXTimeRulerView), 2 * line},
                {1, 0, RUNTIME_CLASS(CTrackView), 18},                    {1, 1, g_clipsPaneClass, 18},
                {2, 0, RUNTIME_CLASS(CMainsView), 18},                    {2, 1, RUNTIME_CLASS(CMainsDataView), 18}};
  for (const auto& pane : panes) {
    if (!m_wndSplitter.CreateView(pane.row, pane.col, pane.cls, CSize(1, pane.height), context)) return FALSE;
    if (pane.col == 1) {
      if (pane.row == 0) m_wndSplitter.SetRowInfo(0, 2 * line, 2 * line);
      if (pane.row == 1) m_wndSplitter.SetRowInfo(1, 1000 * line, 18);
      if (pane.row == 2) m_wndSplitter.SetRowInfo(2, 500 * line, 18);
    }
  }
  m_wndSplitter.AttachClipsPane();
  if (auto* header = dynamic_cast<CTrackPropsHeaderView*>(m_wndSplitter.GetPane(0, 0))) {
    header->m_pTrackView = GetTrackView();
    header->m_pMainsView = GetMainsView();
    header->m_pClipsView = GetClipsView();
  }
  if (auto* clips = GetClipsView(); clips != nullptr && GetTimeRuler() != nullptr) {
    if (auto* tool = dynamic_cast<CToolView*>(clips)) {
      tool->SetRuler(GetTimeRuler());
      tool->m_pStripsPane = GetTrackView();
    }
  }
  const int width = 40 * g_nAvgCharWidth;
  m_wndSplitter.SetColumnInfo(0, width, 2 * g_nAvgCharWidth);
  m_nSavedTrackPaneWidth = width;
  for (UINT id : {AFX_IDW_VSCROLL_FIRST, AFX_IDW_HSCROLL_FIRST}) {
    if (CWnd* bar = m_wndSplitter.GetDlgItem(static_cast<int>(id))) {
      bar->ShowWindow(SW_HIDE);
      bar->ModifyStyleEx(0, WS_EX_TRANSPARENT);
    }
  }
  m_wndSplitter.HideCell(0, 0);
  m_wndSplitter.HideCell(1, 0);
  m_wndSplitter.RecalcLayoutKeepingBusRow(FALSE);
  m_wndSplitter.SetActivePane(m_nActiveRow, m_nActiveCol);
  m_faders[kFadersTrack]->SetPos(static_cast<float>(m_nTrackSizePos), FALSE);
  if (CXTimeRulerView* ruler = GetTimeRuler()) {
    // The view state starts with the ruler's zoom, so that undoing a first zoom change restores it.
    if (m_pStateManager != nullptr) m_pStateManager->SetHorizontalZoom(ruler->GetZoom(), ruler->GetLeftTime());
    m_faders[kFadersHorz]->SetPos(ruler->GetZoom(), TRUE);
  }
  RegisterFrameAccelerators();
  m_hAccel = ::LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCEA(196));
  m_hDocumentAccel = ::LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kDocumentAccelerators));
  m_pDocument = dynamic_cast<CBaseDocument*>(context->m_pCurrentDoc);
  return TRUE;
}

int CTrackViewFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CChildFrame::OnCreate(cs) == -1) return -1;
  if (m_pDocument != nullptr) {
    AttachToDocument(m_pDocument);
    SetTrackView(m_pDocument, this);
  }
  EnableDocking(CBRS_ALIGN_TOP);
  return 0;
}

void CTrackViewFrame::OnFrameActivated() {
  if (m_bViewDataLoaded) return;
  m_bViewDataLoaded = TRUE;
  LoadViewDataFromRegistry();
}

void CTrackViewFrame::OnDestroy() {
  m_bClosing = TRUE;
  if (m_pDocument != nullptr) {
    DetachFromDocument(m_pDocument);
    if (::FindTrackView(m_pDocument) == this) SetTrackView(m_pDocument, nullptr);
    m_pDocument = nullptr;
  }
  CChildFrame::OnDestroy();
}

void CTrackViewFrame::SaveViewDataToRegistry() {
  if (m_bSavedOnClose) return;
  CAppView::SaveViewDataToRegistry();
}

void CTrackViewFrame::OnClose() {
  SaveViewDataToRegistry();
  m_bSavedOnClose = TRUE;
  m_bClosing = TRUE;
  PostMessage(WM_COMMAND, ID_FILE_CLOSE);
}

void CTrackViewFrame::OnSetFocus(CWnd* old) {
  CChildFrame::OnSetFocus(old);
  if (m_wndSplitter.m_hWnd == nullptr) return;
  if (m_wndSplitter.GetPane(m_nActiveRow, m_nActiveCol) != nullptr)
    m_wndSplitter.SetActivePane(m_nActiveRow, m_nActiveCol);
}

// ---- keys and routing ----

BOOL CTrackViewFrame::PreTranslateMessage(MSG* msg) {
  if (m_hAccel != nullptr && ::TranslateAcceleratorA(m_hWnd, m_hAccel, msg)) return TRUE;
  // Then the window's own translation, by the project document's table.
  if (m_hDocumentAccel != nullptr && ::TranslateAcceleratorA(m_hWnd, m_hDocumentAccel, msg)) return TRUE;
  return CChildFrame::PreTranslateMessage(msg);
}

BOOL CTrackViewFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  if (CXTimeRulerView* ruler = GetTimeRuler()) {
    if (id == kIdSnap && ruler->OnCmdMsg(kRulerSnap, code, extra, info)) return TRUE;
    if ((id == kIdSnap || id == kIdZoomInH || id == kIdZoomOutH) && ruler->OnCmdMsg(id, code, extra, info)) return TRUE;
  }
  // The clips pane's tool commands reach it whichever pane of the frame is active.
  if (id == 33450 || id == 32811 || id == 32812 || id == 32810 || id == kIdZoomTool || id == 33454 || id == 33455 ||
      id == 33620 || id == 32789 || (id >= 55296 && id <= 55807)) {
    CWnd* clips = GetClipsView();
    if (clips != nullptr && clips->OnCmdMsg(id, code, extra, info)) {
      if (id == kIdZoomTool && code == CN_COMMAND && extra == nullptr) RefreshAfterZoomTool(clips);
      return TRUE;
    }
  }
  return CChildFrame::OnCmdMsg(id, code, extra, info);
}

void CTrackViewFrame::RefreshAfterZoomTool(CWnd* clips) {
  CTestCmdUI state;
  state.m_nID = kIdZoomTool;
  clips->OnCmdMsg(kIdZoomTool, CN_UPDATE_COMMAND_UI, &state, nullptr);
  CTrackView* tracks = GetTrackView();
  if (state.m_nCheck != 0 || tracks == nullptr || tracks->GetSafeHwnd() == nullptr || clips->GetSafeHwnd() == nullptr) return;
  // Switched off: the track pane's cursor follows again, as on a move where the pointer is.
  POINT at{0, 0};
  ::GetCursorPos(&at);
  clips->ScreenToClient(&at);
  tracks->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
}

BOOL CTrackViewFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if ((id == kIdTrackFader || id == kIdBusFader || id == kIdHorzFader) && code >= CZoomFader::kNotifyDragEnd &&
      code <= CZoomFader::kNotifyDragBegin) {
    OnFaderNotify(id, code);
    return TRUE;
  }
  return CChildFrame::OnCommand(wParam, lParam);
}

// ---- the controls in the scroll-bar strips ----

void CTrackViewFrame::PlaceVertical(UINT barId, const std::vector<CWnd*>& controls, int faderIndex) {
  CWnd* bar = m_wndSplitter.GetDlgItem(static_cast<int>(barId));
  if (bar == nullptr) return;
  CRect r;
  bar->GetWindowRect(&r);
  m_wndSplitter.ScreenToClient(&r);
  const int w = r.Width();
  const int buttons = static_cast<int>(controls.size()) - 1;
  const int need = buttons * w + kFaderLength;
  if (need > r.Height()) {
    for (CWnd* c : controls) c->MoveWindow(-1, -1, 0, 0, FALSE);
    return;
  }
  bar->MoveWindow(r.left, r.top, w, r.Height() - need, TRUE);
  int y = r.bottom - need;
  for (int i = 0; i < static_cast<int>(controls.size()); ++i) {
    const int h = i == faderIndex ? kFaderLength : w;
    controls[static_cast<size_t>(i)]->MoveWindow(r.left, y, w, h, TRUE);
    y += h;
  }
}

void CTrackViewFrame::OnLayoutChanged(CSplitterWndEx*) {
  if (m_buttons[0] == nullptr || m_faders[kFadersHorz] == nullptr) return;
  PlaceVertical(AFX_IDW_VSCROLL_FIRST + 1,
                {GetButton(kIdZoomTool), GetButton(kIdSmallerTracks), m_faders[kFadersTrack].get(), GetButton(kIdTallerTracks)}, 2);
  PlaceVertical(AFX_IDW_VSCROLL_FIRST + 2, {GetButton(kIdSmallerBuses), m_faders[kFadersBus].get(), GetButton(kIdTallerBuses)}, 1);
  if (CWnd* bar = m_wndSplitter.GetDlgItem(static_cast<int>(AFX_IDW_HSCROLL_FIRST))) {
    CRect r;
    bar->GetWindowRect(&r);
    m_wndSplitter.ScreenToClient(&r);
    const int h = r.Height();
    CRect toggle(r.right - h, r.top, r.right, r.bottom);
    GetButton(kIdBusToggle)->MoveWindow(toggle.left, toggle.top, h, h, TRUE);
    if (m_wndTabs.m_hWnd != nullptr) {
      m_wndTabs.MoveWindow(r.left - 3, r.top, std::max(0, toggle.left - (r.left - 3)), h, TRUE);
      int items = 0;
      for (int i = 0; i < m_wndTabs.GetItemCount(); ++i) {
        CRect item;
        if (m_wndTabs.GetItemRect(i, &item)) items += item.Width();
      }
      const int left = std::min(r.left + items, toggle.left);
      bar->MoveWindow(left, r.top, toggle.left - left, h, FALSE);
    }
  }
  std::vector<CWnd*> horizontal = {GetButton(kIdZoomOutH), m_faders[kFadersHorz].get(), GetButton(kIdZoomInH)};
  if (CWnd* bar = m_wndSplitter.GetDlgItem(static_cast<int>(AFX_IDW_HSCROLL_FIRST + 1))) {
    CRect r;
    bar->GetWindowRect(&r);
    m_wndSplitter.ScreenToClient(&r);
    const int h = r.Height();
    const int need = 2 * h + kFaderLength;
    if (need > r.Width()) {
      for (CWnd* c : horizontal) c->MoveWindow(-1, -1, 0, 0, FALSE);
    } else {
      bar->MoveWindow(r.left, r.top, r.Width() - need, h, TRUE);
      int x = r.right - need;
      horizontal[0]->MoveWindow(x, r.top, h, h, TRUE);
      horizontal[1]->MoveWindow(x + h, r.top, kFaderLength, h, TRUE);
      horizontal[2]->MoveWindow(x + h + kFaderLength, r.top, h, h, TRUE);
    }
  }
  for (CWnd* c : horizontal) c->Invalidate(TRUE);
}

void CTrackViewFrame::OnDoubleClick(int hitTest) {
  if (hitTest == CSplitterWnd::ColumnBarHit(0)) {
    int cur = 0, min = 0;
    m_wndSplitter.GetColumnInfo(0, cur, min);
    if (cur == kWideTrackPane) {
      m_wndSplitter.SetColumnInfo(0, m_nSavedTrackPaneWidth, min);
    } else {
      m_nSavedTrackPaneWidth = cur;
      m_wndSplitter.SetColumnInfo(0, kWideTrackPane, min);
    }
    m_wndSplitter.RecalcLayoutKeepingBusRow(FALSE);
  } else if (hitTest == CSplitterWnd::RowBarHit(1)) {
    ToggleBusRow();
  }
}

void CTrackViewFrame::ToggleBusRow() {
  if (m_wndSplitter.m_hWnd == nullptr || m_wndSplitter.GetRowCount() < 3) return;
  int row1 = 0, min1 = 0, row2 = 0, min2 = 0;
  m_wndSplitter.GetRowInfo(1, row1, min1);
  m_wndSplitter.GetRowInfo(2, row2, min2);
  // The kept height is one more than the row's, so that 0 says none is kept.
  if (row2 > 0) {
    m_wndSplitter.SetRowInfo(1, row1 + row2, min1);
    m_nSavedBusHeight = row2 + 1;
    m_wndSplitter.SetRowInfo(2, 0, min2);
    ActivateTrackPane();
  } else {
    int height = m_nSavedBusHeight - 1;
    if (m_nSavedBusHeight == 0) {
      int sum = 0;
      if (m_pStateManager != nullptr) {
        for (int i = 0, n = m_pStateManager->GetShownCount(1); i < n; ++i) {
          StripState state;
          if (m_pStateManager->GetNthShown(1, i, &state, nullptr) != S_OK) break;
          sum += state.height;
        }
      }
      height = sum < kBusStripMin + 1 ? kBusStripMin : std::min(sum, kBusStripMax);
    }
    m_wndSplitter.SetRowInfo(1, std::max(0, row1 - height), min1);
    m_wndSplitter.SetRowInfo(2, height, min2);
  }
  // The track row takes up the change, so that it gets back exactly what it lent.
  m_wndSplitter.RecalcLayoutKeepingBusRow(FALSE);
  if (m_wndTabs.m_hWnd != nullptr) m_wndTabs.Invalidate(TRUE);
}

void CTrackViewFrame::OnUpdateBusToggle(CCmdUI* ui) {
  int row2 = 0, min2 = 0;
  if (m_wndSplitter.m_hWnd != nullptr) m_wndSplitter.GetRowInfo(2, row2, min2);
  ui->SetCheck(row2 >= 1 ? 1 : 0);
}

// ---- active pane and layout tabs ----

void CTrackViewFrame::ActivateTrackPane() {
  if (m_nActiveRow == 1 && m_nActiveCol == 0) return;
  m_nActiveRow = 1;
  m_nActiveCol = 0;
  if (m_wndSplitter.m_hWnd != nullptr) m_wndSplitter.SetActivePane(1, 0);
}

void CTrackViewFrame::ActivateBusPane() {
  if (m_nActiveRow == 2 && m_nActiveCol == 0) return;
  int row2 = 0, min2 = 0;
  if (m_wndSplitter.m_hWnd != nullptr) m_wndSplitter.GetRowInfo(2, row2, min2);
  if (row2 == 0) ToggleBusRow();
  m_nActiveRow = 2;
  m_nActiveCol = 0;
  if (m_wndSplitter.m_hWnd != nullptr) m_wndSplitter.SetActivePane(2, 0);
}

void CTrackViewFrame::SetLayoutTab(int tab) {
  m_nLayoutTab = std::min(tab, 1);
  if (m_wndTabs.m_hWnd != nullptr) {
    m_wndTabs.SetCurSel(m_nLayoutTab);
    m_wndTabs.Invalidate(TRUE);
  }
  // The strips' controls follow the detail level.
  for (int group : {0, 1})
    if (CTVBaseView* pane = PaneOf(group)) {
      pane->RelayoutAllStrips();
      pane->LayoutStrips(TRUE, 0, FALSE, 0);
    }
}

void CTrackViewFrame::OnPrevLayout() { SetLayoutTab(m_nLayoutTab == 0 ? 1 : m_nLayoutTab - 1); }
void CTrackViewFrame::OnNextLayout() { SetLayoutTab(m_nLayoutTab >= 1 ? 0 : m_nLayoutTab + 1); }

void CTrackViewFrame::OnLayoutTabChanged(NMHDR*, LRESULT* result) {
  SetLayoutTab(m_wndTabs.GetCurSel());
  if (result != nullptr) *result = 0;
}

// ---- settings ----

void CTrackViewFrame::SetSetNowOnLeftClick(BOOL on) {
  m_bSetNowOnLeftClick = on;
  CAppRegKey("Track View", TRUE).SetDword("SetNowOnLeftClick", on ? 1 : 0);
}

void CTrackViewFrame::SetSetNowOnRightClick(BOOL on) {
  m_bSetNowOnRightClick = on;
  CAppRegKey("Track View", TRUE).SetDword("SetNowOnRightClick", on ? 1 : 0);
}

void CTrackViewFrame::SetVerticalRules(BOOL on) {
  m_bVerticalRules = on;
  CAppRegKey("Track View", TRUE).SetDword("VerticalRules", on ? 1 : 0);
}

// ---- services to the panes ----

int CTrackViewFrame::TrackIndexToY(int index) const {
  if (m_pStateManager == nullptr || index < 1 || index > m_pStateManager->GetCount(0)) return 0;
  int top = 0;
  return m_pStateManager->GetTop(0, index, &top) == S_OK ? top : 0;
}

int CTrackViewFrame::YToTrackIndex(int y) const {
  if (m_pStateManager == nullptr) return 0;
  const int count = m_pStateManager->GetCount(0);
  int bottom = 0;
  for (int i = 0; i < count; ++i) {
    StripState state;
    if (m_pStateManager->GetState(0, i, &state) != S_OK) return 0;
    if (state.shown) bottom += state.height;
    if (bottom > y) return i;
  }
  return count + (y > bottom ? (y - bottom) / CToolView::kRowPastEndHeight : 0);
}

void CTrackViewFrame::ResetWaveScale(int index) {
  if (m_pStateManager == nullptr) return;
  StripState state;
  if (m_pStateManager->GetState(0, index, &state) != S_OK) return;
  state.laneZoom = 1.0;
  m_pStateManager->SetState(0, index, &state);
  if (m_hWnd != nullptr) Invalidate(TRUE);
  m_wndSplitter.RedrawScaleRow(index);
}

void CTrackViewFrame::RefreshPanes() {
  if (m_pStateManager == nullptr) return;
  if (CTrackView* tracks = GetTrackView()) {
    tracks->SetFirstVisible(m_pStateManager->GetFirstVisible(0));
    tracks->LayoutStrips(TRUE, 0, FALSE, 0);
  }
  if (CView* clips = GetClipsView()) clips->Invalidate(TRUE);
  if (CMainsView* buses = GetMainsView()) {
    buses->SetFirstVisible(m_pStateManager->GetFirstVisible(1));
    buses->LayoutStrips(TRUE, 0, FALSE, 0);
  }
  if (CView* data = GetMainsDataView()) data->Invalidate(TRUE);
  if (CXTimeRulerView* ruler = GetTimeRuler(); ruler != nullptr && ruler->m_hWnd != nullptr) ruler->Invalidate(TRUE);
}

void CTrackViewFrame::SetStripTopRow(int row, int group) {
  if (GetTrackView() == nullptr || GetMainsView() == nullptr) return;
  if (CTVBaseView* pane = PaneOf(group)) pane->SetFirstVisible(row);
}

// ---- vertical size ----

void CTrackViewFrame::OnTallerTracks() {
  const bool shift = ShiftHeld();
  CTrackView* pane = GetTrackView();
  if (m_pStateManager == nullptr || pane == nullptr) return;
  m_pStateManager->BeginChange();
  if (CtrlHeld())
    EmptyHook2(shift ? 128.0 : 1.125);
  else if (shift)
    pane->MaximizeAll();
  else
    pane->GrowAll(0.2);
  m_pStateManager->CommitChange();
  RefreshPanes();
}

void CTrackViewFrame::OnSmallerTracks() {
  const bool shift = ShiftHeld();
  CTrackView* pane = GetTrackView();
  if (m_pStateManager == nullptr || pane == nullptr) return;
  m_pStateManager->BeginChange();
  if (CtrlHeld())
    EmptyHook2(shift ? 1.0 / 128.0 : 0.9);
  else if (shift)
    pane->MinimizeAll();
  else
    pane->ShrinkAll(0.2);
  m_pStateManager->CommitChange();
  RefreshPanes();
}

void CTrackViewFrame::OnTallerBuses() {
  if (CMainsView* pane = GetMainsView()) {
    if (ShiftHeld())
      pane->MaximizeAll();
    else
      pane->GrowAll(0.2);
  }
}

void CTrackViewFrame::OnSmallerBuses() {
  if (CMainsView* pane = GetMainsView()) {
    if (ShiftHeld())
      pane->MinimizeAll();
    else
      pane->ShrinkAll(0.2);
  }
}

void CTrackViewFrame::OnUpdateTallerTracks(CCmdUI* ui) { ui->Enable(GetTrackView() != nullptr && GetTrackView()->CanGrowAny()); }
void CTrackViewFrame::OnUpdateSmallerTracks(CCmdUI* ui) {
  ui->Enable(GetTrackView() != nullptr && GetTrackView()->CanShrinkAny());
}
void CTrackViewFrame::OnUpdateTallerBuses(CCmdUI* ui) { ui->Enable(GetMainsView() != nullptr && GetMainsView()->CanGrowAny()); }
void CTrackViewFrame::OnUpdateSmallerBuses(CCmdUI* ui) {
  ui->Enable(GetMainsView() != nullptr && GetMainsView()->CanShrinkAny());
}

void CTrackViewFrame::SizeFader(UINT id, CTVBaseView* pane, UINT code) {
  CZoomFader* fader = GetFader(id);
  if (pane == nullptr || fader == nullptr || m_pStateManager == nullptr) return;
  const int group = pane->GetKind();
  if (code == CZoomFader::kNotifyDragBegin) {
    m_pStateManager->BeginChange();
    m_nSmallestStrip = m_nTallestStrip = -1;
    // The pane's strips as it lists them; the first strictly taller or smaller one wins.
    int tallest = 0, smallest = 99999;
    std::vector<CStripInfo> list;
    pane->ListStrips(&list);
    for (const CStripInfo& entry : list) {
      CTVStripBase* strip = entry.strip != nullptr ? entry.strip : pane->GetStrip(entry.position, TRUE);
      if (strip == nullptr) {
        if (group != 0) continue;
        m_pStateManager->CancelChange();
        m_nSmallestStrip = m_nTallestStrip = -1;
        return;
      }
      const int h = strip->GetSize()->cy;
      if (h > tallest) {
        tallest = h;
        m_nTallestStrip = entry.position;
      }
      if (h < smallest) {
        smallest = h;
        m_nSmallestStrip = entry.position;
      }
    }
    m_nLastFaderPos = static_cast<int>(fader->GetPos());
    m_nLastCtrlFaderPos = m_nLastFaderPos;
  } else if (code == CZoomFader::kNotifyChanged) {
    const float value = fader->GetPos();
    const int p = static_cast<int>(value);
    if (group == 0 && CtrlHeld()) {
      double factor = value >= fader->m_fMax ? 128.0 : value <= fader->m_fMin ? 1.0 / 128.0 : p > m_nLastCtrlFaderPos ? 1.15 : 0.85;
      EmptyHook2(factor);
      m_nLastCtrlFaderPos = p;
      return;
    }
    if (m_nSmallestStrip < 0 || m_nTallestStrip < 0) return;
    // The two strips as they are now; one gone since the drag began ends its effect.
    CTVStripBase* smallestStrip = pane->GetStrip(m_nSmallestStrip, TRUE);
    CTVStripBase* tallestStrip = pane->GetStrip(m_nTallestStrip, TRUE);
    if (smallestStrip == nullptr || tallestStrip == nullptr) return;
    CTrackView* tracks = GetTrackView();
    const int clientHeight = tracks != nullptr ? tracks->GetClientHeight() : 0;
    const int hs = smallestStrip->GetSize()->cy, ht = tallestStrip->GetSize()->cy;
    const double d1 = p < 2 ? 1.0 : p;
    const double d2 = 100 - p < 2 ? 1.0 : 100 - p;
    m_dGrowStep = (clientHeight - std::min(hs, clientHeight)) / d1 * 0.01;
    m_dShrinkStep = (ht - 18) / d2 * 0.01;
    if (value >= fader->m_fMax)
      pane->MinimizeAll();
    else if (value <= fader->m_fMin)
      pane->MaximizeAll();
    else if (p > m_nLastFaderPos)
      pane->ShrinkAll(m_dShrinkStep);
    else if (p < m_nLastFaderPos)
      pane->GrowAll(m_dGrowStep);
    m_nLastFaderPos = p;
    if (group == 0) m_nTrackSizePos = p;
    RefreshPanes();
  } else if (code == CZoomFader::kNotifyDragEnd) {
    // A drag cancelled at its begin leaves nothing to close.
    if (m_pStateManager->IsChanging()) m_pStateManager->CommitChange();
  }
}

void CTrackViewFrame::OnFaderNotify(UINT id, UINT code) {
  if (id == kIdTrackFader) {
    SizeFader(id, GetTrackView(), code);
    return;
  }
  if (id == kIdBusFader) {
    SizeFader(id, GetMainsView(), code);
    return;
  }
  CXTimeRulerView* ruler = GetTimeRuler();
  if (code == CZoomFader::kNotifyDragBegin) {
    if (m_pStateManager != nullptr) m_pStateManager->BeginChange();
  } else if (code == CZoomFader::kNotifyChanged) {
    if (ruler != nullptr) ruler->SetZoom(m_faders[kFadersHorz]->GetPos());
  } else if (code == CZoomFader::kNotifyDragEnd) {
    if (m_pStateManager != nullptr) m_pStateManager->CommitChange();
    m_wndSplitter.RedrawScaleRow(-1);
  }
}

// ---- fitting ----

void CTrackViewFrame::FitTracksToWindow() {
  if (m_pStateManager == nullptr) return;
  const int n = m_pStateManager->GetShownCount(0);
  if (n == 0) return;
  CView* clips = GetClipsView();
  CRect client(0, 0, 0, 0);
  if (clips != nullptr) clips->GetClientRect(&client);
  const int h = client.Height() / n;
  const StripStateMap& map = m_pStateManager->GetCurrentSet().strips[0];
  std::vector<int> shown;
  for (int i = 0; i < map.size(); ++i)
    if (map.StateAt(i).shown) shown.push_back(map.KeyAt(i));
  for (int position : shown)
    if (FAILED(m_pStateManager->SetHeight(0, position, h, 3))) break;
  if (CTrackView* tracks = GetTrackView()) tracks->SetFirstVisible(0);
}

void CTrackViewFrame::FitTrackRangeToWindow(int first, int last) {
  if (m_pStateManager == nullptr) return;
  m_pStateManager->BeginChange();
  int s = 0;
  for (int i = first; i <= last; ++i) {
    StripState state;
    if (m_pStateManager->GetState(0, i, &state) != S_OK) break;
    if (state.shown) s += state.height;
  }
  CTrackView* tracks = GetTrackView();
  if (s <= 0 || tracks == nullptr) {
    m_pStateManager->CancelChange();
    return;
  }
  const double f = static_cast<double>(tracks->GetClientHeight()) / s;
  for (int i = first; i <= last; ++i) {
    StripState state;
    if (m_pStateManager->GetState(0, i, &state) != S_OK) break;
    if (FAILED(m_pStateManager->SetHeight(0, i, static_cast<int>(std::floor(state.height * f + 0.5)), 3))) break;
  }
  int row = 0;
  const StripStateMap& map = m_pStateManager->GetCurrentSet().strips[0];
  for (int i = 0; i < map.size() && map.KeyAt(i) < first; ++i)
    if (map.StateAt(i).shown) ++row;
  SetStripTopRow(row, 0);
  tracks->LayoutStrips(TRUE, 0, FALSE, 0);
  if (m_pDocument != nullptr) {
    const int previous = m_pDocument->SetCurrentTrack(first, FALSE);
    if (auto* doc = dynamic_cast<CKorvantaDoc*>(m_pDocument))
      doc->NotifyViews(nullptr, kv::hint::kCurrentTrackChanged, static_cast<LONG>((first << 16) | (previous & 0xFFFF)));
  }
  RefreshPanes();
  m_pStateManager->CommitChange();
}

void CTrackViewFrame::OnFitTracks() {
  if (m_pStateManager == nullptr || FAILED(m_pStateManager->PushUndo())) return;
  FitTracksToWindow();
  RefreshPanes();
}

void CTrackViewFrame::OnUpdateFitTracks(CCmdUI* ui) {
  ui->Enable(m_pStateManager != nullptr && m_pStateManager->GetShownCount(0) > 0);
}

void CTrackViewFrame::OnFitProject() {
  if (m_pStateManager == nullptr || FAILED(m_pStateManager->PushUndo())) return;
  CSeq* seq = m_pDocument != nullptr ? m_pDocument->GetSeq() : nullptr;
  const LONGLONG end = seq != nullptr ? seq->GetEndTime(0).GetValue().UTicks() : 0;
  CView* clips = GetClipsView();
  CRect client(0, 0, 0, 0);
  if (clips != nullptr) clips->GetClientRect(&client);
  const int w = client.Width();
  CXTimeRulerView* ruler = GetTimeRuler();
  if (ruler != nullptr) {
    double r = 1.0;
    const TIME ticks = UTicksToTicks(end);
    if (ticks > 0) r = static_cast<double>(ruler->PixelsToTicks(w)) / static_cast<double>(ticks);
    ruler->SetZoom(std::clamp(static_cast<float>(ruler->GetZoom() * r), kMinZoom, kMaxZoom));
    const LONGLONG v = ruler->XToTime(w);
    const LONGLONG start = std::max<LONGLONG>(0, end - v);
    ruler->SetVisibleRange(start, start + v);
  }
  FitTracksToWindow();
  RefreshPanes();
}

void CTrackViewFrame::ShowSelectedOnly(BOOL fitTime) {
  auto* doc = dynamic_cast<CKorvantaDoc*>(m_pDocument);
  if (m_pStateManager == nullptr || doc == nullptr || FAILED(m_pStateManager->PushUndo())) return;
  CDocSelection* holder = doc->GetDocSelection();
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  if (selection == nullptr) return;
  std::vector<int> positions;
  const StripStateMap& map = m_pStateManager->GetCurrentSet().strips[0];
  for (int i = 0; i < map.size(); ++i) positions.push_back(map.KeyAt(i));
  for (int position : positions) {
    if (selection->IsTrackSelected(position)) continue;
    if (FAILED(m_pStateManager->SetShown(0, position, FALSE, doc))) break;
  }
  FitTracksToWindow();
  if (CTrackView* tracks = GetTrackView()) tracks->LayoutStrips(TRUE, 0, FALSE, 0);
  if (fitTime) {
    CXTime start, end;
    selection->GetStartTime(start);
    selection->GetEndTime(end);
    if (CXTimeRulerView* ruler = GetTimeRuler(); ruler != nullptr && end.GetValue().UTicks() > start.GetValue().UTicks())
      ruler->SetVisibleRange(start.GetValue().UTicks(), end.GetValue().UTicks());
  }
  RefreshPanes();
}

void CTrackViewFrame::OnShowSelected() { ShowSelectedOnly(FALSE); }
void CTrackViewFrame::OnFitSelection() { ShowSelectedOnly(TRUE); }

void CTrackViewFrame::OnUpdateShowSelected(CCmdUI* ui) {
  auto* doc = dynamic_cast<CKorvantaDoc*>(m_pDocument);
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  ui->Enable(selection != nullptr && selection->GetTrackSet().GetCount() > 0);
}

void CTrackViewFrame::OnHideTracks() {
  CTrackView* tracks = GetTrackView();
  if (tracks == nullptr) return;
  tracks->HideTracks();
  RefreshPanes();
}

void CTrackViewFrame::OnUpdateHideTracks(CCmdUI* ui) {
  if (CTrackView* tracks = GetTrackView())
    tracks->OnUpdateHideTracks(ui);
  else
    ui->Enable(FALSE);
}

void CTrackViewFrame::OnShowAllTracks() {
  CTrackView* tracks = GetTrackView();
  if (tracks == nullptr) return;
  std::vector<CStripInfo> list;
  tracks->ListStrips(&list);
  for (CStripInfo& strip : list) strip.shown = TRUE;
  tracks->ApplyShownStates(list);
  RefreshPanes();
}

void CTrackViewFrame::OnUpdateShowAllTracks(CCmdUI* ui) {
  ui->Enable(m_pStateManager != nullptr && m_pStateManager->GetShownCount(0) < m_pStateManager->GetCount(0));
}

// ---- view undo ----

void CTrackViewFrame::OnUndoView() {
  if (m_pStateManager == nullptr || !m_pStateManager->CanUndo()) return;
  m_pStateManager->Undo();
  RefreshPanes();
  if (CXTimeRulerView* ruler = GetTimeRuler()) ruler->RestoreZoom();
}

void CTrackViewFrame::OnRedoView() {
  if (m_pStateManager == nullptr || !m_pStateManager->CanRedo()) return;
  m_pStateManager->Redo();
  RefreshPanes();
  if (CXTimeRulerView* ruler = GetTimeRuler()) ruler->RestoreZoom();
}

void CTrackViewFrame::OnUpdateUndoView(CCmdUI* ui) { ui->Enable(m_pStateManager != nullptr && m_pStateManager->CanUndo()); }
void CTrackViewFrame::OnUpdateRedoView(CCmdUI* ui) { ui->Enable(m_pStateManager != nullptr && m_pStateManager->CanRedo()); }

// ---- track manager ----

void CTrackViewFrame::OnTrackManager() {
  CTrackView* tracks = GetTrackView();
  CMainsView* buses = GetMainsView();
  std::vector<CStripInfo> list;
  if (tracks != nullptr) tracks->ListStrips(&list);
  if (buses != nullptr) buses->ListStrips(&list);
  CShowTracksDlg dialog(&list, this);
  if (dialog.DoModal() != IDOK) return;
  if (tracks != nullptr) tracks->ApplyShownStates(list);
  if (buses != nullptr) buses->ApplyShownStates(list);
  RefreshPanes();
}
