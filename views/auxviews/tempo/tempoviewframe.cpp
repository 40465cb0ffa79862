#include "views/auxviews/tempo/tempoviewframe.h"

#include <algorithm>
#include <cstring>

#include "app/bars/barglyphs.h"
#include "app/controls/chkbit.h"
#include "app/controls/zoomfader.h"
#include "app/controls/zoomstrip.h"
#include "app/document/korvantadoc.h"
#include "app/framework/basedoc.h"
#include "app/framework/baseapp.h"
#include "app/shell/frames.h"
#include "app/transport/timeruler.h"
#include "app/views/shellwnds.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "platform/ui/resource.h"
#include "views/auxviews/auxviewframes.h"
#include "views/auxviews/tempo/tempolist.h"
#include "views/auxviews/tempo/tempoview.h"

namespace kv::tempoview {

namespace {
// Tool bar 371; 0 is a separator.
const std::vector<UINT> kButtons = {32810, 32814, 32815, 32813, 0, 32816, 0, kToggleList, 0, 33165, 33166, 33167};

const StringTableEntry kStrings[] = {
    {32810, "Auswählen\nAuswählen [S]"},
    {32814, "Zeichnen\nZeichnen [D]"},
    {32813, "Löschen\nLöschen [E]"},
    {32815, "Linie zeichnen\nLinie zeichnen [L]"},
    {32816, "Anordnen\nAnordnen [N]; Eigenschaften mit Rechts-Klick ändern"},
    {kToggleList, "Tempoliste zeigen/verstecken\nTempoliste [T]"},
    {33165, "Tempo einfügen\nTempo einfügen [Einfg]"},
    {33166, "Tempo löschen\nTempo löschen [Entf]"},
    {33167, "Tempoeigenschaften\nTempoeigenschaften [P]"},
    {32942, "Vertikal vergrößern\nVertikal vergrößern"},
    {32943, "Vertikal verkleinern\nVertikal verkleinern"},
    {kVertFader, "Senkrechte Darstellungsgröße\nSenkrechte Darstellungsgröße"},
    {kHorzFader, "Horizontale Darstellungsgröße\nHorizontale Darstellungsgröße"},
    {33119, "Zoom-Werkzeug [Z]"},
    {17227, "Tempo"},
};
}  // namespace

void RegisterTempoViewResources() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const StringTableEntry& e : kStrings) {
    if (!kv::FindStringResource(nullptr, e.id)) kv::RegisterStringTable(nullptr, &e, 1);
  }
  const std::vector<kv::bars::Glyph> glyphs = kv::bars::CommandGlyphs(kButtons);
  kv::bars::RegisterToolBar(kToolBar, kButtons, glyphs);
  kv::bars::RegisterBitmap(kBitmap, glyphs);
  const BYTE v = FVIRTKEY;
  std::vector<ACCEL> keys = {{v, VK_DELETE, 33166},          {v, VK_INSERT, 33165},          {v | FCONTROL, VK_DOWN, 32942},
                             {v | FCONTROL, VK_LEFT, 32941}, {v | FCONTROL, VK_RIGHT, 32940}, {v | FCONTROL, VK_UP, 32943}};
  const std::pair<WORD, WORD> letters[] = {{'D', 32814}, {'E', 32813}, {'L', 32815}, {'N', 32816},
                                           {'P', 33167}, {'S', 32810}, {'T', kToggleList}};
  for (const auto& [key, command] : letters) {
    keys.push_back(ACCEL{v, key, command});
    keys.push_back(ACCEL{static_cast<BYTE>(v | FSHIFT), key, command});
  }
  kv::ui::RegisterAcceleratorTable(nullptr, kToolBar, keys);
}

}  // namespace kv::tempoview

using namespace kv::tempoview;

namespace {
struct ZoomButton {
  UINT id;
  UINT bitmap;
  bool check;
};
// In the order the layout places them: beside the vertical bar, then beside the horizontal one.
constexpr ZoomButton kZoomButtons[] = {{33119, 507, true}, {32943, 506, false}, {32942, 504, false},
                                       {32941, 506, false}, {32940, 504, false}};
constexpr int kFaderLength = 8;

// The stored record: placement, ruler zoom, units per pixel, a zero word, both column widths.
struct ViewData {
  WINDOWPLACEMENT placement;
  std::int32_t zoom;
  std::int32_t units;
  std::int32_t zero0;
  std::int32_t graphWidth;
  std::int32_t listWidth;
  std::int32_t zero1[2];
};
static_assert(sizeof(WINDOWPLACEMENT) == 44);
static_assert(sizeof(ViewData) == kViewDataSize);

int CharWidth() { return std::max(1, g_nAvgCharWidth); }

// The zoom buttons and faders live on the inner splitter, and a child's owner is its parent:
// their commands and notifications go on to the frame.
class CTempoInnerSplitter final : public CSplitterWndEx {
 public:
  explicit CTempoInnerSplitter(IRecalcLayoutHook* hook) : CSplitterWndEx(hook) {}
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    CFrameWnd* frame = GetParentFrame();
    if (frame != nullptr && lParam != 0) return static_cast<BOOL>(frame->SendMessage(WM_COMMAND, wParam, lParam) == 0);
    return CSplitterWndEx::OnCommand(wParam, lParam);
  }
};
}  // namespace

CTempoViewFrame::CTempoViewFrame(CFrameWnd* host) : CAppView(ID_VIEW_TEMPO), m_pHost(host) {}
CTempoViewFrame::~CTempoViewFrame() = default;

CBaseAppViewFactory* CTempoViewFrame::GetFactory() { return &GetTempoViewFactory(); }

void CTempoViewFrame::GetTitle(CString& title) {
  CDocument* doc = m_pDocument != nullptr ? m_pDocument->GetDocument() : nullptr;
  title.Format("%s - %s", doc != nullptr ? doc->GetTitle().GetString() : "", kv::ui::LoadResString(17227).GetString());
}

CTempoView* CTempoViewFrame::GetGraph() const {
  return m_pInner != nullptr && m_pInner->GetSafeHwnd() != nullptr ? dynamic_cast<CTempoView*>(m_pInner->GetPane(1, 1)) : nullptr;
}

CTimeRulerView* CTempoViewFrame::GetRuler() const {
  return m_pInner != nullptr && m_pInner->GetSafeHwnd() != nullptr ? dynamic_cast<CTimeRulerView*>(m_pInner->GetPane(0, 1))
                                                                  : nullptr;
}

CTempoListView* CTempoViewFrame::GetList() const {
  return m_outer.GetSafeHwnd() != nullptr ? dynamic_cast<CTempoListView*>(m_outer.GetPane(0, 1)) : nullptr;
}

int CTempoViewFrame::OnHostCreate() {
  if (m_pHost == nullptr || m_pHost->m_hWnd == nullptr) return -1;
  RegisterTempoViewResources();
  m_hAccel = ::LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kToolBar));
  if (!m_toolBar.CreateEx(m_pHost, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR) ||
      !m_toolBar.LoadToolBar(kToolBar) || !m_toolBar.LoadBitmap(kBitmap)) {
    return -1;
  }
  m_toolBar.SetBarStyle(m_toolBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY);
  m_pHost->RecalcLayout();
  return 0;
}

BOOL CTempoViewFrame::CreateZoomControls() {
  for (const ZoomButton& b : kZoomButtons) {
    auto button = std::make_unique<CChkBit>();
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | (b.check ? 3 : 0);
    if (!button->Create("", style, CRect(0, 0, 0, 0), m_pInner.get(), b.id, b.bitmap)) return FALSE;
    button->SetOwner(m_pHost);
    button->m_bAutoRepeat = !b.check;
    m_buttons.push_back(std::move(button));
  }
  m_vertFader = kv::controls::MakeZoomFader(1.0f, 100.0f, static_cast<float>(kDefaultUnits), 0);
  m_horzFader = kv::controls::MakeZoomFader(1.0f, 100.0f, 1.0f, 1);
  for (auto* fader : {m_vertFader.get(), m_horzFader.get()}) {
    const UINT id = fader == m_vertFader.get() ? kVertFader : kHorzFader;
    if (!fader->Create(CRect(0, 0, 0, 0), m_pInner.get(), id, WS_CHILD | WS_VISIBLE | WS_TABSTOP)) return FALSE;
    fader->SetOwner(m_pHost);
  }
  return TRUE;
}

CWnd* CTempoViewFrame::GetZoomControl(UINT id) const {
  if (id == kVertFader) return m_vertFader.get();
  if (id == kHorzFader) return m_horzFader.get();
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    if (kZoomButtons[i].id == id) return m_buttons[i].get();
  }
  return nullptr;
}

CZoomFader* CTempoViewFrame::GetFader(UINT id) const {
  return id == kVertFader ? m_vertFader.get() : id == kHorzFader ? m_horzFader.get() : nullptr;
}

BOOL CTempoViewFrame::CreatePanes(CCreateContext* context) {
  m_pDocument = context != nullptr ? dynamic_cast<CBaseDocument*>(context->m_pCurrentDoc) : nullptr;
  if (m_pDocument == nullptr) return FALSE;
  const int w = CharWidth();
  if (!m_outer.CreateStatic(m_pHost, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST)) return FALSE;
  if (!m_outer.CreateView(0, 1, RUNTIME_CLASS(CTempoListView), CSize(24 * w, 1), context)) return FALSE;
  m_pInner = std::make_unique<CTempoInnerSplitter>(static_cast<IRecalcLayoutHook*>(this));
  if (!m_pInner->CreateStatic(&m_outer, 2, 2, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, m_outer.IdFromRowCol(0, 0)))
    return FALSE;
  const struct {
    int row, col;
    const CRuntimeClass* cls;
  } panes[4] = {{0, 0, RUNTIME_CLASS(CEmptyPaneView)}, {0, 1, RUNTIME_CLASS(CTimeRulerView)},
                {1, 0, RUNTIME_CLASS(CTempoLabelView)}, {1, 1, RUNTIME_CLASS(CTempoView)}};
  const int ruler = CTimeRulerView::LineHeight() * 2;
  for (const auto& pane : panes) {
    if (!m_pInner->CreateView(pane.row, pane.col, pane.cls, CSize(1, ruler), context)) return FALSE;
  }
  m_pInner->SetRowInfo(0, ruler, 0);
  m_pInner->SetColumnInfo(0, 8 * w, 0);
  m_outer.SetColumnInfo(0, 60 * w, 0);
  m_outer.SetColumnInfo(1, 24 * w, 0);
  if (!CreateZoomControls()) return FALSE;
  auto* graph = GetGraph();
  auto* scale = dynamic_cast<CTempoLabelView*>(m_pInner->GetPane(1, 0));
  if (graph == nullptr || scale == nullptr) return FALSE;
  graph->SetPanes(GetRuler(), scale);
  if (GetRuler() != nullptr) GetRuler()->m_nMaxZoom = 100;
  // The scale column scrolls with the graph only vertically; the ruler row not at all.
  for (UINT id : {static_cast<UINT>(AFX_IDW_HSCROLL_FIRST), static_cast<UINT>(AFX_IDW_VSCROLL_FIRST)}) {
    if (CWnd* bar = m_pInner->GetDlgItem(static_cast<int>(id))) {
      bar->ShowWindow(SW_HIDE);
      bar->EnableWindow(FALSE);
    }
  }
  m_pInner->RecalcLayout();
  m_pInner->SetActivePane(1, 1);
  m_pHost->SetActiveView(graph, FALSE);
  AttachToDocument(m_pDocument);
  return TRUE;
}

void CTempoViewFrame::OnLayoutChanged(CSplitterWndEx* splitter) {
  if (splitter == nullptr || m_buttons.size() != std::size(kZoomButtons) || m_vertFader == nullptr || m_horzFader == nullptr) return;
  using kv::controls::PlaceAfterScrollBar;
  PlaceAfterScrollBar(splitter, AFX_IDW_VSCROLL_FIRST + 1, true,
                      {{GetZoomControl(33119), 0}, {GetZoomControl(32943), 0}, {m_vertFader.get(), kFaderLength},
                       {GetZoomControl(32942), 0}},
                      POINT{-1, -1});
  PlaceAfterScrollBar(splitter, AFX_IDW_HSCROLL_FIRST + 1, false,
                      {{GetZoomControl(32941), 0}, {m_horzFader.get(), kFaderLength}, {GetZoomControl(32940), 0}}, POINT{-1, -1});
}

BOOL CTempoViewFrame::RouteCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  if (id == kToggleList && (code == CN_COMMAND || code == CN_UPDATE_COMMAND_UI)) {
    if (code == CN_UPDATE_COMMAND_UI) {
      if (extra != nullptr) static_cast<CCmdUI*>(extra)->SetCheck(IsListShown() ? 1 : 0);
    } else if (info == nullptr) {
      ToggleList();
    }
    return TRUE;
  }
  CWnd* target = nullptr;
  switch (id) {
    case 32810: case 32812: case 32813: case 32814: case 32815: case 32991: case 32942: case 32943: case 33119:
      target = GetGraph();
      break;
    case 32816: case 32940: case 32941:
      target = GetRuler();
      break;
    case 33165: case 33166: case 33167:
      target = GetList();
      break;
    default:
      break;
  }
  return target != nullptr && target->OnCmdMsg(id, code, extra, info);
}

BOOL CTempoViewFrame::TranslateKeys(MSG* msg) {
  return m_hAccel != nullptr && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
         ::TranslateAcceleratorA(m_pHost->m_hWnd, m_hAccel, msg) != 0;
}

BOOL CTempoViewFrame::FrameMessage(UINT message, WPARAM wParam, LPARAM lParam, const std::function<LRESULT()>& base,
                                   LRESULT* result) {
  switch (message) {
    case WM_CREATE:
      *result = base();
      if (*result != -1) *result = OnHostCreate();
      return TRUE;
    case WM_SETFOCUS:
      *result = base();
      if (m_pInner != nullptr && m_pInner->GetSafeHwnd() != nullptr && GetGraph() != nullptr) m_pInner->SetActivePane(1, 1);
      return TRUE;
    case WM_DESTROY:
      OnHostDestroy();
      return FALSE;
    case WM_WINDOWPOSCHANGING:
      *result = base();
      FollowWidth(reinterpret_cast<const WINDOWPOS*>(lParam));
      return TRUE;
    case WM_CONTEXTMENU:
      if (!ShowSnapMenu(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),
                        CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))))) {
        return FALSE;
      }
      *result = 0;
      return TRUE;
    case WM_COMMAND: {
      const UINT id = LOWORD(wParam);
      if (HIWORD(wParam) != CZoomFader::kNotifyChanged || (id != kVertFader && id != kHorzFader)) return FALSE;
      if (id == kVertFader) {
        if (CTempoView* graph = GetGraph()) graph->SetVerticalZoom(m_vertFader->GetPos());
      } else if (CTimeRulerView* ruler = GetRuler()) {
        ruler->SetZoom(std::clamp(static_cast<int>(m_horzFader->GetPos()), 1, 100));
      }
      *result = 0;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void CTempoViewFrame::OnHostDestroy() {
  if (GetGraph() != nullptr && !m_bClosing) SaveViewDataToRegistry();
  m_bClosing = TRUE;
  if (m_pDocument != nullptr) DetachFromDocument(m_pDocument);
  m_pDocument = nullptr;
}

bool CTempoViewFrame::IsListShown() const {
  if (m_outer.GetSafeHwnd() == nullptr) return false;
  int width = 0;
  int min = 0;
  m_outer.GetColumnInfo(1, width, min);
  return width > 0;
}

void CTempoViewFrame::SetListWidth(int list) {
  CRect client;
  m_outer.GetClientRect(&client);
  m_outer.SetColumnInfo(1, list, 0);
  m_outer.SetColumnInfo(0, std::max(0, client.Width() - list), 0);
  m_outer.RecalcLayout();
  // The splitter bar comes out of the list: the graph gives way by its width.
  int shown = 0;
  int min = 0;
  m_outer.GetColumnInfo(1, shown, min);
  if (list > 0 && shown != list) {
    int graph = 0;
    m_outer.GetColumnInfo(0, graph, min);
    m_outer.SetColumnInfo(0, std::max(0, graph - (list - shown)), 0);
    m_outer.SetColumnInfo(1, list, 0);
    m_outer.RecalcLayout();
  }
}

void CTempoViewFrame::ToggleList() {
  if (m_outer.GetSafeHwnd() == nullptr) return;
  int list = 0;
  if (IsListShown()) {
    if (m_pInner != nullptr) m_pInner->SetActivePane(1, 1);
  } else {
    list = 24 * CharWidth();
  }
  SetListWidth(list);
  if (list > 0 && GetList() != nullptr) {
    m_outer.SetActivePane(0, 1);
    if (GetList()->GetList().GetSafeHwnd() != nullptr) GetList()->GetList().SetFocus();
  }
}

void CTempoViewFrame::FollowWidth(const WINDOWPOS* pos) {
  if (pos == nullptr || (pos->flags & SWP_NOSIZE) != 0 || m_outer.GetSafeHwnd() == nullptr) return;
  CRect window;
  m_pHost->GetWindowRect(&window);
  const int change = pos->cx - window.Width();
  if (change == 0) return;
  // The graph takes the change in width; the list keeps its own.
  int graph = 0;
  int list = 0;
  int min = 0;
  m_outer.GetColumnInfo(0, graph, min);
  m_outer.GetColumnInfo(1, list, min);
  m_outer.SetColumnInfo(0, std::max(0, graph + change), 0);
  m_outer.SetColumnInfo(1, list, 0);
  // The buttons from the list switch on stay at the right end, four characters in: the
  // separator before the switch takes up the rest of the bar.
  const int toggle = m_toolBar.GetSafeHwnd() != nullptr ? m_toolBar.CommandToIndex(kToggleList) : -1;
  const int last = m_toolBar.GetSafeHwnd() != nullptr ? m_toolBar.GetCount() - 1 : -1;
  if (toggle < 1 || last <= toggle) return;
  CRect client;
  m_pHost->GetClientRect(&client);
  CRect separator, first, end;
  m_toolBar.GetItemRect(toggle - 1, &separator);
  m_toolBar.GetItemRect(toggle, &first);
  m_toolBar.GetItemRect(last, &end);
  const int width = pos->cx - (window.Width() - client.Width());
  const int room = std::max(0, width - 4 * CharWidth() - (end.right - first.left) - separator.left);
  m_toolBar.SetButtonInfo(toggle - 1, ID_SEPARATOR, TBBS_SEPARATOR, room);
}

BOOL CTempoViewFrame::ShowSnapMenu(CWnd* wnd, CPoint point) {
  // Over the snap switch: the ruler's snap settings at the button's lower left corner.
  const int index = m_toolBar.GetSafeHwnd() != nullptr ? m_toolBar.CommandToIndex(CTimeRulerView::kIdSnap) : -1;
  CTimeRulerView* ruler = GetRuler();
  if (wnd != nullptr && wnd->GetSafeHwnd() == m_toolBar.GetSafeHwnd() && index >= 0 && ruler != nullptr) {
    CRect button;
    m_toolBar.GetItemRect(index, &button);
    CPoint client = point;
    m_toolBar.ScreenToClient(&client);
    if (button.PtInRect(client)) {
      CPoint corner(button.left, button.bottom);
      m_toolBar.ClientToScreen(&corner);
      if (ruler->m_grid.DoDialog(-1, -1, &ruler->m_nSnapDialogValue, &corner, m_pHost)) ruler->m_grid.m_bOn = TRUE;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL CTempoViewFrame::SaveViewData(CFile* file, BOOL) {
  CTempoView* graph = GetGraph();
  CTimeRulerView* ruler = GetRuler();
  if (file == nullptr || graph == nullptr || ruler == nullptr) return FALSE;
  ViewData data{};
  data.placement.length = sizeof(WINDOWPLACEMENT);
  m_pHost->GetWindowPlacement(&data.placement);
  data.placement.length = sizeof(WINDOWPLACEMENT);
  data.zoom = ruler->GetZoom();
  data.units = graph->GetUnitsPerPixel();
  int min = 0;
  int width = 0;
  m_outer.GetColumnInfo(0, width, min);
  data.graphWidth = width;
  m_outer.GetColumnInfo(1, width, min);
  data.listWidth = width;
  try {
    file->Write(&data, sizeof data);
  } catch (CFileException*) {
    return FALSE;
  }
  return TRUE;
}

BOOL CTempoViewFrame::RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL) {
  CTempoView* graph = GetGraph();
  CTimeRulerView* ruler = GetRuler();
  if (graph == nullptr || ruler == nullptr) return FALSE;
  const bool current = classId != nullptr && ::IsEqualGUID(*classId, CLSID_TempoView);
  const bool older = classId != nullptr && ::IsEqualGUID(*classId, CLSID_TempoViewOlder);
  if (current || older) {
    const DWORD want = current ? kViewDataSize : kOlderViewDataSize;
    if (file == nullptr || size != want) return FALSE;
    ViewData data{};
    try {
      if (file->Read(&data, want) != want) return FALSE;
    } catch (CFileException*) {
      return FALSE;
    }
    const int zoom = std::clamp<int>(data.zoom, 1, 100);
    ruler->SetZoom(zoom);
    if (m_horzFader != nullptr) m_horzFader->SetPos(static_cast<float>(zoom), FALSE);
    // Units outside the scale's range would divide by zero or show nothing: clamped.
    graph->SetUnitsPerPixel(data.units);
    if (m_vertFader != nullptr) m_vertFader->SetPos(static_cast<float>(graph->GetUnitsPerPixel()), FALSE);
    data.placement.length = sizeof(WINDOWPLACEMENT);
    m_pHost->SetWindowPlacement(&data.placement);
    if (current) {
      // The list keeps its width, a hidden one too; the graph takes the rest of a frame that
      // may be wider or narrower than the one that stored them.
      SetListWidth(std::max(0, data.listWidth));
    }
  }
  CSeq* seq = graph->GetSeq();
  const int now = seq != nullptr ? seq->GetNow() : 0;
  ruler->CenterTime(now);
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (map != nullptr && map->GetCount() > 0) graph->SetTopFromCenter(map->EntryAtTick(now).tempo);
  return TRUE;
}

void CTempoViewFrame::SwitchHost(const GUID& kind, const RECT& rect) {
  if (GetGraph() != nullptr) SwitchFrameKeepingData(m_pHost, this, kind, rect, CLSID_TempoView);
}

IMPLEMENT_DYNCREATE(CTempoViewMDIFrame, CLockingChildFrame)

// The system menu offers floating.
CTempoViewMDIFrame::CTempoViewMDIFrame() : CLockingChildFrame(TRUE, 0), CTempoViewFrame(this) { SetFrame(this); }

BOOL CTempoViewMDIFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) { return CreatePanes(context); }

BOOL CTempoViewMDIFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  return RouteCommand(id, code, extra, info) || CLockingChildFrame::OnCmdMsg(id, code, extra, info);
}

BOOL CTempoViewMDIFrame::PreTranslateMessage(MSG* msg) {
  return TranslateKeys(msg) || CLockingChildFrame::PreTranslateMessage(msg);
}

void CTempoViewMDIFrame::OnFloatRequest(const RECT& rect) { SwitchHost(GUID_FloatingFrame, rect); }

LRESULT CTempoViewMDIFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (FrameMessage(message, wParam, lParam, [&] { return CLockingChildFrame::WindowProc(message, wParam, lParam); }, &result))
    return result;
  return CLockingChildFrame::WindowProc(message, wParam, lParam);
}

IMPLEMENT_DYNCREATE(CTempoViewFloatingFrame, CFloatingFrame)

CTempoViewFloatingFrame::CTempoViewFloatingFrame() : CFloatingFrame(&GetTempoViewFactory()), CTempoViewFrame(this) {
  SetFrame(this);
}

BOOL CTempoViewFloatingFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) { return CreatePanes(context); }

BOOL CTempoViewFloatingFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  return RouteCommand(id, code, extra, info) || CFloatingFrame::OnCmdMsg(id, code, extra, info);
}

BOOL CTempoViewFloatingFrame::PreTranslateMessage(MSG* msg) {
  return TranslateKeys(msg) || CFloatingFrame::PreTranslateMessage(msg);
}

void CTempoViewFloatingFrame::OnDockRequest() {
  RECT rect{};
  GetWindowRect(&rect);
  SwitchHost(GUID_MDIChildFrame, MapFrameRectToMDIClient(rect));
}

LRESULT CTempoViewFloatingFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (FrameMessage(message, wParam, lParam, [&] { return CFloatingFrame::WindowProc(message, wParam, lParam); }, &result))
    return result;
  return CFloatingFrame::WindowProc(message, wParam, lParam);
}
