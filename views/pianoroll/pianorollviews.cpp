#include "views/pianoroll/pianorollviews.h"

#include "app/bars/barres.h"

#include "app/views/shellwnds.h"
#include "app/shell/frames.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/menu.h"

#include <algorithm>
#include <vector>

#include "app/bars/barglyphs.h"
#include "app/controls/chkbit.h"
#include "app/controls/zoomfader.h"
#include "app/controls/zoomstrip.h"
#include "app/document/korvantadoc.h"
#include "platform/ui/resource.h"
#include "app/framework/baseapp.h"
#include "app/transport/timeruler.h"
#include "views/pianoroll/controllerview.h"
#include "views/pianoroll/pianorolllabel.h"
#include "views/pianoroll/pianorolltracklist.h"
#include "views/pianoroll/pianorollview.h"

// Both hosts' entries; the MDI kind adds the controller pane's switch.
#define KV_PIANO_ROLL_HOST_ENTRIES \
  ON_WM_CREATE() \
  ON_WM_DESTROY() \
  ON_NOTIFY(TBN_DROPDOWN, AFX_IDW_TOOLBAR, OnToolDropDown) \
  ON_COMMAND(33314, OnPreviousTracks) \
  ON_COMMAND(33315, OnNextTracks) \
  ON_COMMAND(32942, OnZoomIn) \
  ON_COMMAND(32943, OnZoomOut) \
  ON_UPDATE_COMMAND_UI(32942, OnUpdateZoomIn) \
  ON_UPDATE_COMMAND_UI(32943, OnUpdateZoomOut) \
  ON_COMMAND_RANGE(32810, 32815, OnTool) \
  ON_UPDATE_COMMAND_UI_RANGE(32810, 32815, OnUpdateTool) \
  ON_COMMAND_RANGE(32995, 33002, OnNoteValue) \
  ON_UPDATE_COMMAND_UI_RANGE(32995, 33002, OnUpdateNoteValue) \
  ON_COMMAND(33119, OnZoomTool) \
  ON_COMMAND(32818, OnPickTracks) \
  ON_COMMAND(33155, OnSnapProperties) \
  ON_COMMAND(33349, OnToggleTrackList) \
  ON_UPDATE_COMMAND_UI(33349, OnUpdateToggleTrackList) \
  ON_WM_WINDOWPOSCHANGING() \
  ON_WM_SETFOCUS()

IMPLEMENT_DYNCREATE(CPianoRollViewMDIFrame, CLockingChildFrame)
BEGIN_MESSAGE_MAP(CPianoRollViewMDIFrame, CLockingChildFrame)
KV_PIANO_ROLL_HOST_ENTRIES
ON_COMMAND(33448, OnToggleControllerPane)
ON_UPDATE_COMMAND_UI(33448, OnUpdateToggleControllerPane)
ON_UPDATE_COMMAND_UI(464, OnUpdateAlwaysEnabled)
END_MESSAGE_MAP()
IMPLEMENT_DYNCREATE(CPianoRollViewFloatingFrame, CFloatingFrame)
BEGIN_MESSAGE_MAP(CPianoRollViewFloatingFrame, CFloatingFrame)
KV_PIANO_ROLL_HOST_ENTRIES
END_MESSAGE_MAP()

// ---- the piano roll's resources ------------------------------------------------------------------

namespace {

constexpr UINT kPianoRollBar = 198;
constexpr UINT kPianoRollBitmap = 828;
constexpr UINT kPianoRollContextMenu = 571;

// Tool bar 198; 0 is a separator.
const std::vector<UINT> kPianoRollButtons = {32810, 32814, 32815, 32813, 32812, 0,     32995, 32996, 32997, 32998, 32999,
                                             33000, 33001, 33002, 0,     32816, 32818, 0,     33448, 0,     33349, 33350,
                                             33351, 33354};

ACCEL Accel(BYTE flags, WORD key, WORD command) { return ACCEL{flags, key, command}; }

}  // namespace

void RegisterPianoRollResources() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::vector<kv::bars::Glyph> glyphs = kv::bars::CommandGlyphs(kPianoRollButtons);
  kv::bars::RegisterToolBar(kPianoRollBar, kPianoRollButtons, glyphs);
  kv::bars::RegisterBitmap(kPianoRollBitmap, glyphs);
  const BYTE v = FVIRTKEY;
  std::vector<ACCEL> keys = {Accel(0, '.', 33001), Accel(0, '/', 32927), Accel(v, '1', 32995), Accel(v, '2', 32996),
                             Accel(v, '3', 33000), Accel(v, '4', 32997), Accel(v, '6', 32999), Accel(v, '8', 32998),
                             Accel(v, 'A', 33350), Accel(v | FCONTROL, VK_DOWN, 32942), Accel(v | FCONTROL, VK_UP, 32943),
                             Accel(v | FCONTROL, VK_RIGHT, 32940), Accel(v | FCONTROL, VK_LEFT, 32941)};
  const std::pair<WORD, WORD> letters[] = {{'B', 32812}, {'D', 32814}, {'E', 32813}, {'H', 33349}, {'K', 33351}, {'L', 32815},
                                           {'N', 32816}, {'P', 33002}, {'S', 32810}, {'T', 32818}, {'V', 33354}};
  for (const auto& [key, command] : letters) {
    keys.push_back(Accel(v, key, command));
    keys.push_back(Accel(v | FSHIFT, key, command));
  }
  kv::ui::RegisterAcceleratorTable(nullptr, kPianoRollBar, keys);
  using kv::ui::MenuTemplateItem;
  auto item = [](const char* text, UINT id) { return MenuTemplateItem{text, id, 0, {}}; };
  kv::ui::RegisterMenuTemplate(nullptr, kPianoRollContextMenu,
                               {MenuTemplateItem{"Piano-Roll", 0, 0, {item("&MIDI-Effekte", 33122)}}});
}

// ---- the piano roll's MDI host ----------------------------------------------------------------

template <class Base>
CPianoRollHost<Base>::~CPianoRollHost() = default;

namespace {
struct ZoomButton {
  UINT id;
  UINT bitmap;
  bool check;
  bool repeats;
};
constexpr ZoomButton kZoomButtons[] = {{33119, 507, true, false},  {32940, 504, false, true}, {32941, 506, false, true},
                                       {32942, 504, false, true},  {32943, 506, false, true}, {33448, 716, true, false}};
constexpr UINT kVertFader = 33124;
constexpr UINT kHorzFader = 33125;
constexpr int kFaderLength = 8;
}  // namespace

template <class Base>
BOOL CPianoRollHost<Base>::CreateZoomControls() {
  for (const ZoomButton& b : kZoomButtons) {
    auto button = std::make_unique<CChkBit>();
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | (b.check ? 3 : 0);
    if (!button->Create("", style, CRect(0, 0, 0, 0), m_pInner.get(), b.id, b.bitmap)) return FALSE;
    button->SetOwner(this);
    button->m_bAutoRepeat = b.repeats;
    m_buttons.push_back(std::move(button));
  }
  m_horzFader = kv::controls::MakeZoomFader(1.0f, 400.0f, 1.0f, 1);
  m_vertFader = kv::controls::MakeZoomFader(12.0f, 2.0f, 12.0f, 0);
  for (auto* fader : {m_vertFader.get(), m_horzFader.get()}) {
    const UINT id = fader == m_vertFader.get() ? kVertFader : kHorzFader;
    if (!fader->Create(CRect(0, 0, 0, 0), m_pInner.get(), id, WS_CHILD | WS_VISIBLE | WS_TABSTOP)) return FALSE;
    fader->SetOwner(this);
  }
  return TRUE;
}

template <class Base>
CWnd* CPianoRollHost<Base>::GetZoomControl(UINT id) const {
  if (id == kVertFader) return m_vertFader.get();
  if (id == kHorzFader) return m_horzFader.get();
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    if (kZoomButtons[i].id == id) return m_buttons[i].get();
  }
  return nullptr;
}

template <class Base>
void CPianoRollHost<Base>::OnLayoutChanged(CSplitterWndEx* splitter) {
  if (splitter == nullptr || m_buttons.size() != std::size(kZoomButtons) || m_vertFader == nullptr || m_horzFader == nullptr) return;
  using kv::controls::PlaceAfterScrollBar;
  // Beside the note grid: zoom tool, zoom out, fader, zoom in below a shortened bar.
  PlaceAfterScrollBar(splitter, AFX_IDW_VSCROLL_FIRST + 1, true,
                      {{GetZoomControl(33119), 0}, {GetZoomControl(32943), 0}, {m_vertFader.get(), kFaderLength},
                       {GetZoomControl(32942), 0}},
                      POINT{0, 0});
  // Below the keyboard column, at its right end on the scroll bars' row: the controller-pane
  // button. The column shows no bar of its own to stand after (placed after that hidden, narrower
  // bar the button had no room and was never shown).
  CWnd* gridBar = splitter->GetDlgItem(AFX_IDW_HSCROLL_FIRST + 1);
  CView* keys = GetLabelView();
  if (gridBar != nullptr && keys != nullptr && keys->GetSafeHwnd() != nullptr) {
    CRect bar;
    gridBar->GetWindowRect(&bar);
    splitter->ScreenToClient(&bar);
    CRect column;
    keys->GetWindowRect(&column);
    splitter->ScreenToClient(&column);
    const int thick = std::min(static_cast<int>(bar.Height()), static_cast<int>(column.Width()));
    GetZoomControl(33448)->MoveWindow(column.right - thick, bar.top, thick, thick, TRUE);
  }
  // Below the note grid: zoom out, fader, zoom in right of a shortened bar.
  PlaceAfterScrollBar(splitter, AFX_IDW_HSCROLL_FIRST + 1, false,
                      {{GetZoomControl(32941), 0}, {m_horzFader.get(), kFaderLength}, {GetZoomControl(32940), 0}}, POINT{0, 0});
}

template <class Base>
BOOL CPianoRollHost<Base>::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  // The combos' notifications, and Enter or Escape in the number box, belong to the controller pane.
  const bool combo = id >= CControllerView::kKindCombo && id <= CControllerView::kChannelCombo;
  const bool numberKey = (id == IDOK || id == IDCANCEL) && m_numberCombo.m_hWnd != nullptr &&
                         CWnd::GetFocus() != nullptr &&
                         (CWnd::GetFocus() == &m_numberCombo || CWnd::GetFocus()->GetParent() == &m_numberCombo);
  if ((combo || numberKey) && GetControllerView() != nullptr && GetControllerView()->OnComboCommand(id, code)) return TRUE;
  if (code == CZoomFader::kNotifyChanged && (id == kVertFader || id == kHorzFader)) {
    if (id == kVertFader) {
      OnVerticalFader(m_vertFader->GetPos());
    } else if (GetRuler() != nullptr) {
      GetRuler()->SetZoom(std::clamp(static_cast<int>(m_horzFader->GetPos()), 1, 400));
    }
    return TRUE;
  }
  return Base::OnCommand(wParam, lParam);
}

template <class Base>
int CPianoRollHost<Base>::OnCreate(LPCREATESTRUCT cs) {
  if (Base::OnCreate(cs) == -1) return -1;
  RegisterPianoRollResources();
  m_hAccel = ::LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kPianoRollBar));
  if (!m_toolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR) ||
      !m_toolBar.LoadToolBar(kPianoRollBar) || !m_toolBar.LoadBitmap(kPianoRollBitmap)) {
    return -1;
  }
  m_toolBar.SetBarStyle((m_toolBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY) & ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM));
  m_toolBar.GetToolBarCtrl().SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
  const int dropDown = m_toolBar.CommandToIndex(32818);
  if (dropDown >= 0) m_toolBar.SetButtonStyle(dropDown, m_toolBar.GetButtonStyle(dropDown) | TBSTYLE_DROPDOWN);
  if (!CreateControllerCombos()) return -1;
  this->RecalcLayout();
  return 0;
}

template <class Base>
BOOL CPianoRollHost<Base>::CreateControllerCombos() {
  // The separator after the tools widens to hold the three combos side by side.
  constexpr int kSlot = 5;
  const int w = std::max(1, g_nAvgCharWidth);
  const int widths[3] = {12 * w, 25 * w, 13 * w};
  CRect slot;
  m_toolBar.GetItemRect(kSlot, &slot);
  const int own = std::max(1, static_cast<int>(slot.Width()));
  m_toolBar.SetButtonInfo(kSlot, 0, TBBS_SEPARATOR, widths[0] + widths[1] + widths[2] + 2 * own);
  m_toolBar.GetItemRect(kSlot, &slot);
  const int drop = static_cast<int>(slot.Height()) + 18 * std::max(1, RowHeight());
  m_kindCombo.m_bWithVelocity = TRUE;
  m_channelCombo.m_bWithAllChannels = TRUE;
  int x = slot.left + own;
  const struct {
    CComboBox* box;
    UINT id;
    DWORD style;
  } boxes[3] = {{&m_kindCombo, CControllerView::kKindCombo, CBS_DROPDOWNLIST | WS_VSCROLL},
                {&m_numberCombo, CControllerView::kNumberCombo, CBS_DROPDOWN | WS_VSCROLL},
                {&m_channelCombo, CControllerView::kChannelCombo, CBS_DROPDOWNLIST}};
  for (int i = 0; i < 3; ++i) {
    const CRect r(x, slot.top, x + widths[i], slot.top + drop);
    if (!boxes[i].box->Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | boxes[i].style, r, &m_toolBar, boxes[i].id)) return FALSE;
    boxes[i].box->SetFont(&g_fontNormal);
    x += widths[i];
  }
  if (CControllerView* pane = GetControllerView()) pane->SetCombos(&m_kindCombo, &m_numberCombo, &m_channelCombo);
  return TRUE;
}

template <class Base>
bool CPianoRollHost<Base>::IsControllerPaneOpen() const {
  if (m_pInner == nullptr || m_pInner->GetSafeHwnd() == nullptr) return false;
  int height = 0;
  int min = 0;
  m_pInner->GetRowInfo(2, height, min);
  return height > 0;
}

template <class Base>
void CPianoRollHost<Base>::OnToggleControllerPane() {
  if (m_pInner == nullptr || m_pInner->GetSafeHwnd() == nullptr) return;
  int row1 = 0;
  int min1 = 0;
  int row2 = 0;
  int min2 = 0;
  m_pInner->GetRowInfo(1, row1, min1);
  m_pInner->GetRowInfo(2, row2, min2);
  const int next = row2 == 0 ? 128 + 2 * ::GetSystemMetrics(SM_CYBORDER) : 0;
  m_pInner->SetRowInfo(1, std::max(0, row1 + row2 - next), min1);
  m_pInner->SetRowInfo(2, next, min2);
  m_pInner->RecalcLayout();
}

template <class Base>
void CPianoRollHost<Base>::OnZoomTool() { ToggleZoomTool(); }

template <class Base>
void CPianoRollHost<Base>::OnPickTracks() { PickTracks(); }

template <class Base>
void CPianoRollHost<Base>::OnSnapProperties() {
  if (GetRuler() != nullptr) GetRuler()->SnapProperties();
}

template <class Base>
bool CPianoRollHost<Base>::IsTrackListShown() const {
  if (m_outer.GetSafeHwnd() == nullptr) return false;
  int width = 0;
  int min = 0;
  m_outer.GetColumnInfo(1, width, min);
  return width > 0;
}

template <class Base>
void CPianoRollHost<Base>::OnToggleTrackList() {
  if (m_outer.GetSafeHwnd() == nullptr) return;
  int list = 0;
  int listMin = 0;
  int rest = 0;
  int restMin = 0;
  m_outer.GetColumnInfo(1, list, listMin);
  m_outer.GetColumnInfo(0, rest, restMin);
  const int next = list == 0 ? 20 * std::max(1, g_nAvgCharWidth) : 0;
  m_outer.SetColumnInfo(0, std::max(0, rest + list - next), restMin);
  m_outer.SetColumnInfo(1, next, listMin);
  m_outer.RecalcLayout();
  if (next > 0 && GetTrackListView() != nullptr) {
    this->SetActiveView(GetTrackListView());
  } else if (GetNoteGrid() != nullptr) {
    this->SetActiveView(GetNoteGrid());
  }
}

template <class Base>
void CPianoRollHost<Base>::OnUpdateToggleTrackList(CCmdUI* ui) { ui->SetCheck(IsTrackListShown() ? 1 : 0); }

template <class Base>
void CPianoRollHost<Base>::OnUpdateToggleControllerPane(CCmdUI* ui) {
  const bool open = IsControllerPaneOpen();
  ui->SetCheck(open ? 1 : 0);
  if (auto* button = dynamic_cast<CChkBit*>(GetZoomControl(33448))) button->SetCheck(open ? 1 : 0);
}

template <class Base>
BOOL CPianoRollHost<Base>::PreTranslateMessage(MSG* msg) {
  // Enter and Escape in the number box's edit field reach the frame as IDOK and IDCANCEL.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) && m_numberCombo.m_hWnd != nullptr) {
    CWnd* focus = CWnd::GetFocus();
    if (focus != nullptr && (focus == &m_numberCombo || focus->GetParent() == &m_numberCombo)) {
      this->SendMessage(WM_COMMAND, msg->wParam == VK_RETURN ? IDOK : IDCANCEL, 0);
      return TRUE;
    }
  }
  // The table acts only for the note grid and the track list.
  if (m_hAccel != nullptr && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
    CWnd* focus = CWnd::GetFocus();
    CWnd* list = GetTrackListView();
    const bool ours = focus != nullptr && ((GetNoteGrid() != nullptr && focus == GetNoteGrid()) ||
                                           (list != nullptr && (focus == list || focus->GetParent() == list)));
    if (ours && ::TranslateAcceleratorA(this->m_hWnd, m_hAccel, msg) != 0) return TRUE;
  }
  return Base::PreTranslateMessage(msg);
}

template <class Base>
void CPianoRollHost<Base>::OnToolDropDown(NMHDR* header, LRESULT* result) {
  auto* bar = reinterpret_cast<NMTOOLBAR*>(header);
  *result = 0;
  if (bar->iItem == 32818) kv::bars::ShowTrackStepMenu(&m_toolBar, bar->rcButton, this);
}

template <class Base>
BOOL CPianoRollHost<Base>::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  // Any project document of the framework will do; the panes reach the project's own parts
  // (the selection) through it where it is one.
  auto* document = context != nullptr ? dynamic_cast<CBaseDocument*>(context->m_pCurrentDoc) : nullptr;
  if (document == nullptr) return FALSE;
  SetDocument(context->m_pCurrentDoc);
  m_pBaseDocument = document;
  InitTracks(document, FALSE);
  const int w = std::max(1, g_nAvgCharWidth);
  if (!m_outer.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST)) return FALSE;
  if (!m_outer.CreateView(0, 1, RUNTIME_CLASS(CPianoRollTrackListView), CSize(0, 1), context)) return FALSE;
  SetTrackListView(dynamic_cast<CPianoRollTrackListView*>(m_outer.GetPane(0, 1)));
  m_outer.SetColumnInfo(1, 20 * w, 0);
  m_pInner = std::make_unique<CSplitterWndEx>(this);
  m_pInner->m_bCommandsToFrame = true;
  if (!m_pInner->CreateStatic(&m_outer, 3, 2, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, m_outer.IdFromRowCol(0, 0)))
    return FALSE;
  m_outer.SetColumnInfo(0, 100 * w, 0);
  const int q = std::max(1, RowHeight());
  const struct {
    int row, col;
    const CRuntimeClass* cls;
  } panes[6] = {{0, 0, RUNTIME_CLASS(CEmptyPaneView)}, {0, 1, RUNTIME_CLASS(CTimeRulerView)},
                {1, 0, RUNTIME_CLASS(CPianoRollLabelView)}, {1, 1, RUNTIME_CLASS(CPianoRollView)},
                {2, 0, RUNTIME_CLASS(CControllerLabelView)}, {2, 1, RUNTIME_CLASS(CControllerView)}};
  const int rows[3] = {2, 1000, 0};
  for (const auto& pane : panes) {
    if (!m_pInner->CreateView(pane.row, pane.col, pane.cls, CSize(1, 2 * q), context)) return FALSE;
    m_pInner->SetRowInfo(pane.row, rows[pane.row] * q, 2 * q);
  }
  m_pInner->SetColumnInfo(0, 15 * w, 2 * w);
  if (!CreateZoomControls()) return FALSE;
  SetPanes(dynamic_cast<CPianoRollView*>(m_pInner->GetPane(1, 1)), dynamic_cast<CTimeRulerView*>(m_pInner->GetPane(0, 1)));
  SetLabelView(dynamic_cast<CPianoRollLabelView*>(m_pInner->GetPane(1, 0)));
  if (auto* pane = dynamic_cast<CControllerView*>(m_pInner->GetPane(2, 1))) {
    pane->Attach(this, GetRuler(), dynamic_cast<CControllerLabelView*>(m_pInner->GetPane(2, 0)));
    SetControllerView(pane);
  }
  if (GetRuler() != nullptr) GetRuler()->m_nMaxZoom = 400;
  // The bars below the keyboard column and beside the ruler stay hidden; the first still gives
  // the controller-pane button its place.
  for (UINT id : {static_cast<UINT>(AFX_IDW_HSCROLL_FIRST), static_cast<UINT>(AFX_IDW_VSCROLL_FIRST)}) {
    if (CWnd* bar = m_pInner->GetDlgItem(static_cast<int>(id))) {
      bar->ShowWindow(SW_HIDE);
      bar->EnableWindow(FALSE);
      bar->ModifyStyleEx(0, WS_EX_TRANSPARENT);
    }
  }
  m_pInner->RecalcLayout();
  if (GetNoteGrid() != nullptr) {
    m_pInner->SetActivePane(1, 1);
    this->SetActiveView(GetNoteGrid(), FALSE);
  }
  AttachToDocument(document);
  return TRUE;
}

template <class Base>
void CPianoRollHost<Base>::OnDestroy() {
  m_bClosing = TRUE;
  if (GetNoteGrid() != nullptr) SaveViewDataToRegistry();
  if (m_pBaseDocument != nullptr) {
    DetachFromDocument(m_pBaseDocument);
    m_pBaseDocument = nullptr;
  }
  SetPanes(nullptr, nullptr);
  SetLabelView(nullptr);
  SetControllerView(nullptr);
  SetTrackListView(nullptr);
  Base::OnDestroy();
}

template <class Base>
void CPianoRollHost<Base>::SwitchHost(const GUID& kind, const RECT& rect) {
  if (GetNoteGrid() != nullptr) SwitchFrameKeepingData(this, this, kind, rect, CLSID_PianoRollView);
}

template <class Base>
void CPianoRollHost<Base>::OnWindowPosChanging(WINDOWPOS* wp) {
  Base::OnWindowPosChanging(wp);
  if ((wp->flags & SWP_NOSIZE) != 0 || this->m_hWnd == nullptr || m_pInner == nullptr || m_pInner->GetSafeHwnd() == nullptr ||
      m_outer.GetSafeHwnd() == nullptr) {
    return;
  }
  CRect now;
  this->GetWindowRect(&now);
  if (const int d = wp->cy - now.Height(); d != 0) {
    int row1 = 0, min1 = 0, row2 = 0, min2 = 0;
    m_pInner->GetRowInfo(1, row1, min1);
    m_pInner->GetRowInfo(2, row2, min2);
    m_pInner->SetRowInfo(1, std::max(0, row1 + d), min1);
    m_pInner->SetRowInfo(2, std::max(0, row2 - d), min2);
  }
  if (const int d = wp->cx - now.Width(); d != 0) {
    int col0 = 0, min0 = 0, col1 = 0, min1 = 0;
    m_outer.GetColumnInfo(0, col0, min0);
    m_outer.GetColumnInfo(1, col1, min1);
    m_outer.SetColumnInfo(0, std::max(0, col0 + d), min0);
    m_outer.SetColumnInfo(1, std::max(0, col1 - d), min1);
  }
}

template <class Base>
void CPianoRollHost<Base>::OnSetFocus(CWnd* old) {
  if (m_pInner != nullptr && m_pInner->GetSafeHwnd() != nullptr && GetNoteGrid() != nullptr) m_pInner->SetActivePane(1, 1);
  Base::OnSetFocus(old);
}

template <class Base>
BOOL CPianoRollHost<Base>::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  if ((id == 33350 || id == 33351 || id == 33354) && GetTrackListView() != nullptr &&
      GetTrackListView()->OnCmdMsg(id, code, extra, info)) {
    return TRUE;
  }
  return Base::OnCmdMsg(id, code, extra, info);
}

template <class Base>
void CPianoRollHost<Base>::GetPaneSizes(int* outer0, int* outer1, int* controller) const {
  if (m_outer.GetSafeHwnd() == nullptr || m_pInner == nullptr || m_pInner->GetSafeHwnd() == nullptr) {
    CPianoRollViewFrame::GetPaneSizes(outer0, outer1, controller);
    return;
  }
  int min = 0;
  m_outer.GetColumnInfo(0, *outer0, min);
  m_outer.GetColumnInfo(1, *outer1, min);
  m_pInner->GetRowInfo(2, *controller, min);
}

template <class Base>
void CPianoRollHost<Base>::SetPaneSizes(int outer0, int outer1, int controller) {
  CPianoRollViewFrame::SetPaneSizes(outer0, outer1, controller);
  if (m_outer.GetSafeHwnd() == nullptr || m_pInner == nullptr || m_pInner->GetSafeHwnd() == nullptr) return;
  int row1 = 0;
  int min1 = 0;
  int row2 = 0;
  int min2 = 0;
  m_pInner->GetRowInfo(1, row1, min1);
  m_pInner->GetRowInfo(2, row2, min2);
  m_pInner->SetRowInfo(1, std::max(0, row1 - controller - 2), min1);
  m_pInner->SetRowInfo(2, controller, min2);
  m_pInner->RecalcLayout();
  m_outer.SetColumnInfo(0, outer0, 0);
  m_outer.SetColumnInfo(1, outer1, 0);
  m_outer.RecalcLayout();
}

template <class Base>
void CPianoRollHost<Base>::OnPreviousTracks() { ShiftTracks(-1); }
template <class Base>
void CPianoRollHost<Base>::OnNextTracks() { ShiftTracks(+1); }
template <class Base>
void CPianoRollHost<Base>::OnZoomIn() { ZoomIn((::GetKeyState(VK_SHIFT) & 0x8000) != 0); }
template <class Base>
void CPianoRollHost<Base>::OnZoomOut() { ZoomOut((::GetKeyState(VK_SHIFT) & 0x8000) != 0); }
template <class Base>
void CPianoRollHost<Base>::OnUpdateZoomIn(CCmdUI* ui) { ui->Enable(GetVerticalZoom() >= 3); }
template <class Base>
void CPianoRollHost<Base>::OnUpdateZoomOut(CCmdUI* ui) { ui->Enable(GetVerticalZoom() < 12); }

namespace {
// The tool code of a tool command; 0 for the ids between them that are no tool.
int ToolOfCommand(UINT id) {
  switch (id) {
    case 32810: return 5;
    case 32814: return 6;
    case 32813: return 7;
    case 32812: return 8;
    case 32815: return 9;
    default: return 0;
  }
}
}  // namespace

template <class Base>
void CPianoRollHost<Base>::OnTool(UINT id) {
  if (const int code = ToolOfCommand(id)) SelectTool(code);
}

template <class Base>
void CPianoRollHost<Base>::OnUpdateTool(CCmdUI* ui) {
  const int code = ToolOfCommand(ui->m_nID);
  ui->Enable(code != 0 && IsCurrentTrackEditable());
  ui->SetCheck(code != 0 && GetTool() == code);
}

template <class Base>
void CPianoRollHost<Base>::OnNoteValue(UINT id) {
  if (CPianoRollView* grid = GetNoteGrid()) grid->OnNoteValue(id);
}

template <class Base>
void CPianoRollHost<Base>::OnUpdateNoteValue(CCmdUI* ui) {
  CPianoRollView* grid = GetNoteGrid();
  if (grid == nullptr) return ui->Enable(FALSE);
  const UINT id = ui->m_nID;
  if (id == 33001 || id == 33002) {
    ui->Enable(grid->IsDottedEnabled());
    ui->SetCheck(id == 33001 ? grid->IsDottedChecked() : grid->IsTripletChecked());
    return;
  }
  ui->Enable(TRUE);
  ui->SetCheck(grid->IsNoteValueChecked(id));
}

CPianoRollViewMDIFrame::CPianoRollViewMDIFrame() : CPianoRollHost(FALSE, 0) {}
CPianoRollViewMDIFrame::~CPianoRollViewMDIFrame() = default;

CPianoRollViewFloatingFrame::CPianoRollViewFloatingFrame() : CPianoRollHost(&GetPianoRollViewFactory()) {}
CPianoRollViewFloatingFrame::~CPianoRollViewFloatingFrame() = default;

void CPianoRollViewFloatingFrame::OnDockRequest() {
  RECT rect{};
  GetWindowRect(&rect);
  SwitchHost(GUID_MDIChildFrame, MapFrameRectToMDIClient(rect));
}

template class CPianoRollHost<CLockingChildFrame>;
template class CPianoRollHost<CFloatingFrame>;

const CRuntimeClass* CPianoRollViewFactory::GetFrameClass(const GUID* kind) {
  if (kind != nullptr && *kind == GUID_FloatingFrame) return RUNTIME_CLASS(CPianoRollViewFloatingFrame);
  return CFixedViewFactory::GetFrameClass(kind);
}

CPianoRollViewFactory::CPianoRollViewFactory()
    : CFixedViewFactory({CLSID_PianoRollView, GUID_ViewCategoryA, 415, 18177, 198, FALSE,
                         RUNTIME_CLASS(CPianoRollViewMDIFrame), RUNTIME_CLASS(CPianoRollView)}) {}

CPianoRollViewFactory& GetPianoRollViewFactory() {
  static CPianoRollViewFactory factory;
  return factory;
}
