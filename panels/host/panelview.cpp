#include "panels/host/panelview.h"

#include <algorithm>
#include <vector>

#include "app/bars/barglyphs.h"
#include "app/controls/consoleres.h"
#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "core/seq.h"
#include "core/track.h"
#include "panels/host/panelinput.h"
#include "panels/library/panel.h"
#include "panels/library/paneldoc.h"
#include "panels/library/panellib.h"
#include "panels/library/panelwindow.h"
#include "panels/library/widget.h"
#include "panels/undo/panelundo.h"
#include "panels/undo/widgetprops.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/menuapi.h"
#include "platform/ui/resource.h"
#include "app/framework/appregkey.h"

namespace {

constexpr const char* kSettingsKey = "Panel View";
constexpr int kHintTrackParams = 6, kHintTrackParams2 = 7, kHintTrackChanged = 10, kHintNowMoved = 13,
              kHintStreamCreated = 14, kHintTracksCleared = 17, kHintTracksInserted = 18, kHintTracksReordered = 19,
              kHintRedraw = 23;

// The buttons draw their pictures in the system colours, which takes a picture with a colour
// table: the glyph is packed again with one.
void RegisterButtonPicture(UINT id, kv::bars::Glyph glyph) {
  if (kv::ui::FindBitmapResource(nullptr, MAKEINTRESOURCEA(id)) != nullptr) return;
  const std::vector<std::uint8_t> strip = kv::bars::PackGlyphStrip({glyph});
  BITMAPINFOHEADER header{};
  std::vector<RGBQUAD> colours;
  kv::ctl::Picture picture;
  if (!kv::ui::DecodePackedDib(strip.data(), strip.size(), header, colours, picture.pixels)) return;
  picture.width = header.biWidth;
  picture.height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  kv::ui::RegisterBitmapResource(nullptr, id, kv::ctl::PackDib(picture, 8));
}

void RegisterPanelViewResources() {
  using kv::bars::Glyph;
  using kv::bars::Shape;
  RegisterButtonPicture(CPanelView::kBitmapSnapshot, Glyph{Shape::kCamera, RGB(0, 0, 128)});
  RegisterButtonPicture(CPanelView::kBitmapRecord, Glyph{Shape::kRecord, RGB(192, 0, 0)});
  RegisterButtonPicture(CPanelView::kBitmapUpdate, Glyph{Shape::kRefresh, RGB(0, 128, 0)});
  static bool done = false;
  if (done) return;
  done = true;
  std::vector<ACCEL> keys;
  const auto both = [&](WORD key, UINT command) {
    keys.push_back(ACCEL{FVIRTKEY, key, static_cast<WORD>(command)});
    keys.push_back(ACCEL{FVIRTKEY | FSHIFT, key, static_cast<WORD>(command)});
  };
  keys.push_back(ACCEL{FVIRTKEY | FCONTROL, 'A', 57644});
  keys.push_back(ACCEL{FVIRTKEY | FCONTROL, 'C', 57634});
  keys.push_back(ACCEL{FVIRTKEY | FCONTROL, VK_INSERT, 57634});
  both('D', 33035);
  both('N', 33036);
  both('R', 32796);
  both('S', CPanelView::kSnapshot);
  keys.push_back(ACCEL{FVIRTKEY | FCONTROL, 'V', 57637});
  keys.push_back(ACCEL{FVIRTKEY | FSHIFT, VK_INSERT, 57637});
  keys.push_back(ACCEL{FVIRTKEY, VK_DELETE, 32800});
  keys.push_back(ACCEL{FVIRTKEY | FSHIFT, VK_DELETE, 57635});
  keys.push_back(ACCEL{FVIRTKEY | FCONTROL, 'X', 57635});
  keys.push_back(ACCEL{FVIRTKEY, VK_SPACE, 32797});
  both('W', 32798);
  keys.push_back(ACCEL{FVIRTKEY | FCONTROL, 'Z', 57643});
  kv::ui::RegisterAcceleratorTable(nullptr, kPanelViewAccelerators, std::move(keys));
}

LONG HintValue(CObject* object) {
  if (auto* hint = dynamic_cast<CHintObject*>(object)) {
    if (const LONG* value = std::get_if<LONG>(&hint->GetPayload())) return *value;
  }
  return -1;
}

int LineHeight() { return std::max(8, g_nLineHeight); }

}  // namespace

// ---- the view ----

IMPLEMENT_DYNCREATE(CPanelView, CView)
BEGIN_MESSAGE_MAP(CPanelView, CView)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SETFOCUS()
ON_WM_SIZE()
ON_COMMAND(CPanelView::kSnapshot, OnSnapshotCommand)
ON_COMMAND(CPanelView::kRecordMode, OnRecordModeCommand)
ON_COMMAND(CPanelView::kUpdateMode, OnUpdateModeCommand)
ON_COMMAND(CPanelView::kSavePanel, OnSavePanel)
ON_COMMAND(CPanelView::kDesignMode, OnDesignMode)
ON_COMMAND_RANGE(33036, 33037, OnNoEffect)
ON_WM_RBUTTONUP()
ON_UPDATE_COMMAND_UI_RANGE(33031, 33035, OnUpdateNeedsPanel)
ON_UPDATE_COMMAND_UI_RANGE(33036, 33037, OnUpdateDisabled)
END_MESSAGE_MAP()

CPanelView::CPanelView() : m_snapshotButton(0), m_recordButton(0), m_updateButton(0) {}

CPanelView::~CPanelView() {
  if (m_pPanel != nullptr) CPanelEventObserver::Get().RemovePanel(m_pPanel);
  delete m_pPanel;
  m_pPanel = nullptr;
  m_pPanelWindow = nullptr;
}

CKorvantaDoc* CPanelView::GetProject() const {
  if (m_pDoc != nullptr) return m_pDoc;
  return dynamic_cast<CKorvantaDoc*>(const_cast<CPanelView*>(this)->GetDocument());
}

int CPanelView::ButtonRowHeight() { return LineHeight() * 3 / 2 + 4; }

CChkBit& CPanelView::GetButton(UINT id) {
  if (id == kSnapshotButton) return m_snapshotButton;
  return id == kRecordButton ? m_recordButton : m_updateButton;
}

int CPanelView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  RegisterPanelViewResources();
  m_hAccel = ::LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kPanelViewAccelerators));
  m_pHost = std::make_unique<CConsoluxHostApp>(this);
  CKorvantaDoc* project = GetProject();
  CBaseDocument* doc = project != nullptr ? project : dynamic_cast<CBaseDocument*>(GetDocument());
  if (doc == nullptr || doc->GetSeq() == nullptr) return 0;
  m_pPanel = new CPanel(m_pHost.get(), doc->GetSeq());
  // A right click on a widget in run mode opens its assignment dialog.
  PanelLib().assignWidget = &kv::panels::AssignWidget;
  m_pPanelWindow = m_pPanel->CreatePanelWindow();
  if (m_pPanelWindow == nullptr || m_pPanelWindow->Create(m_hWnd, kPanelWindowId, nullptr) == nullptr) return 0;

  CSet<CTrack*> tracks(16, 0, FALSE);
  if (!CAppView::GetTrackViewTracks(doc, 1, tracks)) return 0;
  std::vector<CTrack*> list;
  for (int i = 0; i < tracks.GetCount(); ++i) {
    if (CTrack* track = tracks.GetAt(i)) list.push_back(track);
  }
  if (!m_pPanel->BuildTrackPanel(list)) return 0;
  m_pPanel->GetModes(&m_recordMode, &m_updateMode);
  if (!CPanelEventObserver::Get().AddPanel(m_pPanel)) return 0;

  const int w = 4 * std::max(1, g_nAvgCharWidth);
  const int b = LineHeight() * 3 / 2 + 2;
  struct Button {
    CChkBit& button;
    DWORD style;
    UINT id;
    UINT bitmap;
  } buttons[] = {{m_snapshotButton, BS_PUSHBUTTON, kSnapshotButton, kBitmapSnapshot},
                 {m_recordButton, BS_CHECKBOX, kRecordButton, kBitmapRecord},
                 {m_updateButton, BS_CHECKBOX, kUpdateButton, kBitmapUpdate}};
  int left = 0;
  for (Button& entry : buttons) {
    entry.button.Create("", WS_CHILD | WS_VISIBLE | entry.style, RECT{left, 2, left + w, b}, this, entry.id, entry.bitmap);
    entry.button.m_bCommandUI = FALSE;
    left += w;
  }
  m_recordButton.SetCheck(m_recordMode ? TRUE : FALSE);
  m_updateButton.SetCheck(m_updateMode ? TRUE : FALSE);
  if (auto* frame = dynamic_cast<CPanelViewMDIFrame*>(GetParentFrame())) frame->RefreshCaption();
  return 0;
}

void CPanelView::OnDestroy() {
  if (m_pPanel != nullptr) CPanelEventObserver::Get().RemovePanel(m_pPanel);
  CView::OnDestroy();
}

void CPanelView::OnSetFocus(CWnd*) {
  if (m_pPanelWindow != nullptr && m_pPanelWindow->GetHwnd() != nullptr) ::SetFocus(m_pPanelWindow->GetHwnd());
}

void CPanelView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (type == SIZE_MINIMIZED || cx <= 0 || cy <= 0) return;
  if (m_pPanelWindow == nullptr || m_pPanelWindow->GetHwnd() == nullptr) return;
  const int top = ButtonRowHeight();
  ::MoveWindow(m_pPanelWindow->GetHwnd(), 0, top, cx, std::max(0, cy - top), TRUE);
}

void CPanelView::OnDraw(CDC* dc) {
  RECT client{};
  GetClientRect(&client);
  client.bottom = std::min<LONG>(client.bottom, ButtonRowHeight());
  dc->FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
}

BOOL CPanelView::PreTranslateMessage(MSG* msg) {
  if (m_hAccel != nullptr && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
      ::TranslateAcceleratorA(m_hWnd, m_hAccel, msg)) {
    return TRUE;
  }
  return CView::PreTranslateMessage(msg);
}

BOOL CPanelView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  // In design mode the edit commands work on the panel and its window's history.
  static constexpr struct {
    UINT view, panel;
  } kEdits[] = {{57634, kPanelEditCopy}, {57635, kPanelEditCut},  {57637, kPanelEditPaste},  {32800, kPanelEditDelete},
                {57643, kPanelEditUndo}, {57644, kPanelEditRedo}, {32836, kPanelEditHistory}};
  HWND hwnd = m_pPanelWindow != nullptr ? m_pPanelWindow->GetHwnd() : nullptr;
  if (m_pPanel != nullptr && m_pPanel->IsEditMode() && hwnd != nullptr && (code == CN_COMMAND || code == CN_UPDATE_COMMAND_UI))
    for (const auto& edit : kEdits) {
      if (edit.view != id) continue;
      if (code == CN_COMMAND) {
        if (info == nullptr) m_pPanelWindow->OnEditCommand(hwnd, edit.panel);
        return TRUE;
      }
      auto* ui = static_cast<CCmdUI*>(extra);
      CPanelUndoHistory* history = m_pPanelWindow->GetUndoHistory();
      const bool copies = id == 57634 || id == 57635 || id == 32800;
      ui->Enable(copies     ? m_pPanel->CanCopy()
                 : id == 57637 ? m_pPanel->CanPaste()
                 : id == 57643 ? history->CanUndo()
                 : id == 57644 ? history->CanRedo()
                               : TRUE);
      return TRUE;
    }
  return CView::OnCmdMsg(id, code, extra, info);
}

BOOL CPanelView::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (id == kSnapshotButton || id == kRecordButton || id == kUpdateButton) {
    if (code == BN_CLICKED) {
      if (id == kSnapshotButton) OnSnapshot();
      if (id == kRecordButton) OnRecordModeChanged();
      if (id == kUpdateButton) OnUpdateModeChanged();
    }
    SetFocus();
    return TRUE;
  }
  return CView::OnCommand(wParam, lParam);
}

void CPanelView::OnSnapshot() {
  if (m_pHost != nullptr) m_pHost->RunCommand(new CCmdWidgetSnapShot(m_pPanel));
}

void CPanelView::OnRecordModeChanged() {
  m_recordMode = m_recordButton.GetCheck() ? 1 : 0;
  CAppRegKey(kSettingsKey, TRUE).SetDword("RecordMode", static_cast<DWORD>(m_recordMode));
  if (m_pPanel != nullptr) m_pPanel->SetModes(m_recordMode, m_updateMode);
}

void CPanelView::OnUpdateModeChanged() {
  m_updateMode = m_updateButton.GetCheck() ? 1 : 0;
  CAppRegKey(kSettingsKey, TRUE).SetDword("UpdateMode", static_cast<DWORD>(m_updateMode));
  if (m_pPanel == nullptr) return;
  m_pPanel->SetModes(m_recordMode, m_updateMode);
  if (m_updateMode && m_pPanel->GetSeq() != nullptr) m_pPanel->UpdateFromTracks(m_pPanel->GetSeq()->GetNow(), TRUE);
}

void CPanelView::ReloadRecordMode(BOOL showButton) {
  m_recordMode = static_cast<int>(CAppRegKey(kSettingsKey, TRUE).GetDword("RecordMode", 0));
  if (m_pPanel != nullptr) m_pPanel->GetModes(&m_recordMode, &m_updateMode);
  if (showButton && m_recordButton.m_hWnd != nullptr) m_recordButton.SetCheck(m_recordMode ? TRUE : FALSE);
}

void CPanelView::ReloadUpdateMode(BOOL showButton) {
  m_updateMode = static_cast<int>(CAppRegKey(kSettingsKey, TRUE).GetDword("UpdateMode", 1));
  if (m_pPanel != nullptr) m_pPanel->GetModes(&m_recordMode, &m_updateMode);
  if (showButton && m_updateButton.m_hWnd != nullptr) m_updateButton.SetCheck(m_updateMode ? TRUE : FALSE);
}

void CPanelView::OnSnapshotCommand() { OnSnapshot(); }

void CPanelView::OnRecordModeCommand() { OnRecordModeChanged(); }

void CPanelView::OnUpdateModeCommand() { OnUpdateModeChanged(); }

void CPanelView::OnNoEffect(UINT) {}

void CPanelView::OnDesignMode() {
  if (m_pPanel == nullptr || m_pPanelWindow == nullptr) return;
  HWND hwnd = m_pPanelWindow->GetHwnd();
  if (m_pPanel->IsEditMode()) {
    if (hwnd) m_pPanelWindow->OnEditCancelMode(hwnd);
    m_pPanel->DeselectAll();
    m_pPanel->SetEditMode(FALSE);
  } else if (m_pPanel->CheckPassword()) {
    if (hwnd) m_pPanelWindow->OnRunCancelMode(hwnd);
    m_pPanel->SetEditMode(TRUE);
  }
  if (hwnd) ::SetFocus(hwnd);
}

void CPanelView::OnSavePanel() {
  if (m_pPanel == nullptr) return;
  if (m_pPanel->SaveAs())
    if (auto* frame = dynamic_cast<CPanelViewMDIFrame*>(GetParentFrame())) frame->RefreshCaption();
}

void CPanelView::OnRButtonUp(UINT, CPoint point) {
  if (m_pPanel == nullptr) return;
  HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) return;
  ::AppendMenuA(menu, MF_STRING | (m_pPanel->IsEditMode() ? MF_CHECKED : 0), kDesignMode, "Design-Modus");
  ::AppendMenuA(menu, MF_STRING, kSavePanel, "Consolux speichern...");
  POINT screen{point.x, point.y};
  ::ClientToScreen(m_hWnd, &screen);
  ::TrackPopupMenu(menu, TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr);
  ::DestroyMenu(menu);
}

void CPanelView::OnUpdateNeedsPanel(CCmdUI* ui) { ui->Enable(m_pPanel != nullptr); }

void CPanelView::OnUpdateDisabled(CCmdUI* ui) { ui->Enable(FALSE); }

bool CPanelView::IsMinimised() {
  CFrameWnd* frame = m_hWnd != nullptr ? GetParentFrame() : nullptr;
  return frame != nullptr && frame->IsIconic();
}

void CPanelView::Redraw() {
  if (m_pPanel == nullptr || m_pPanelWindow == nullptr || m_pPanelWindow->GetHwnd() == nullptr) return;
  HWND hwnd = m_pPanelWindow->GetHwnd();
  HDC dc = ::GetDC(hwnd);
  if (dc == nullptr) return;
  HPALETTE old = SelectPanelPalette(dc);
  m_pPanelWindow->PrepareDC(dc);
  m_pPanel->Draw(dc, nullptr);
  RestorePanelPalette(dc, old);
  ::ReleaseDC(hwnd, dc);
}

void CPanelView::OnUpdate(CView*, LPARAM hint, CObject* object) {
  if (m_pPanel == nullptr || m_pPanelWindow == nullptr) return;
  CSeq* seq = m_pPanel->GetSeq();
  switch (hint) {
    case kHintTrackParams:
    case kHintTrackParams2:
    case kHintTrackChanged:
      m_pPanel->RefreshTrackParamActions(static_cast<int>(HintValue(object)));
      return;
    case kHintNowMoved:
      if (!IsMinimised()) m_pPanel->UpdateFromTracks(static_cast<TIME>(HintValue(object)), FALSE);
      return;
    case kHintStreamCreated:
      m_pPanel->RebuildTrackStreams();
      if (!IsMinimised() && seq != nullptr) m_pPanel->UpdateFromTracks(seq->GetNow(), TRUE);
      return;
    case kHintTracksCleared:
    case kHintRedraw:
      Redraw();
      return;
    case kHintTracksInserted: {
      CWidget* root = m_pPanel->GetRootCluster();
      if (root == nullptr) return;
      const auto shift = static_cast<int>((static_cast<unsigned long>(HintValue(object)) >> 16) & 0xFFFF);
      root->SetTrackNumber(std::clamp(root->GetTrackNumber() + shift, 1, 2047));
      Redraw();
      return;
    }
    case kHintTracksReordered: {
      CWidget* root = m_pPanel->GetRootCluster();
      const auto* change = dynamic_cast<CHintObject*>(object);
      const auto* table =
          change != nullptr ? std::get_if<std::shared_ptr<const kv::hint::TrackRemapTable>>(&change->GetPayload()) : nullptr;
      if (root == nullptr || table == nullptr || *table == nullptr) return;
      const int base = root->GetTrackNumber();
      if (base >= 0 && base < static_cast<int>((*table)->size())) root->SetTrackNumber((**table)[static_cast<std::size_t>(base)]);
      Redraw();
      return;
    }
    default:
      return;
  }
}

BOOL CPanelView::RestorePanel(CFile* file, const GUID* classId, DWORD size, int mode) {
  if (file == nullptr || classId == nullptr || !(*classId == CLSID_PanelView) || m_pPanel == nullptr) return FALSE;
  if (mode != 0 && mode != 1) return FALSE;
  HCURSOR previous = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
  const BOOL loaded = m_pPanel->Load(file, *classId, size, mode);
  ::SetCursor(previous);
  if (loaded) m_bLoaded = TRUE;
  return loaded;
}

CString CPanelView::FormatTitle(const CDocument* project) const {
  const CString plain = kv::doc::Text(17183, "Panel");
  if (m_pPanel == nullptr || project == nullptr) return plain;
  CString name = m_pPanel->GetTitle();
  if (name.IsEmpty()) name = m_pPanel->IsFileDirty() ? kv::doc::Text(16707, "(Unbenannt)") : plain;
  CString title;
  title.Format("%s - %s", project->GetTitle().GetString(), name.GetString());
  return title;
}

// ---- the frame ----

IMPLEMENT_DYNCREATE(CPanelViewMDIFrame, CEmptyViewFrame)
BEGIN_MESSAGE_MAP(CPanelViewMDIFrame, CEmptyViewFrame)
ON_WM_CLOSE()
ON_WM_SETFOCUS()
END_MESSAGE_MAP()

CBaseAppViewFactory* CPanelViewMDIFrame::GetFactory() { return &GetPanelViewFactory(); }

CPanelView* CPanelViewMDIFrame::GetPanelView() {
  return m_hWnd != nullptr ? dynamic_cast<CPanelView*>(GetDlgItem(AFX_IDW_PANE_FIRST)) : nullptr;
}

void CPanelViewMDIFrame::GetTitle(CString& title) {
  CPanelView* view = GetPanelView();
  CDocument* doc = m_pDocument != nullptr ? m_pDocument->GetDocument() : nullptr;
  title = view != nullptr ? view->FormatTitle(doc) : kv::doc::Text(17183, "Panel");
}

void CPanelViewMDIFrame::RefreshCaption() {
  if (m_hWnd == nullptr) return;
  CString title;
  GetTitle(title);
  CPanelView* view = GetPanelView();
  if (view != nullptr && view->GetPanel() != nullptr && view->GetPanel()->IsModified()) title += "*";
  SetWindowText(title);
}

BOOL CPanelViewMDIFrame::GetTracks(int kind, CSet<CTrack*>& tracks) {
  CPanelView* view = GetPanelView();
  CPanel* panel = view != nullptr ? view->GetPanel() : nullptr;
  CSeq* seq = panel != nullptr ? panel->GetSeq() : nullptr;
  if (seq == nullptr) return FALSE;
  for (int i = 0; i < panel->GetTrackTableCount(); ++i) {
    if (CTrack* track = seq->GetTrack(panel->GetTrackIdAt(i))) {
      tracks.Add(track);
      if (kind == 0) break;
    }
  }
  return TRUE;
}

BOOL CPanelViewMDIFrame::RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) {
  CPanelView* view = GetPanelView();
  if (view == nullptr || !view->RestorePanel(file, classId, size, fromRegistryOrLayout ? 1 : 0)) return FALSE;
  RefreshCaption();
  return TRUE;
}

BOOL CPanelViewMDIFrame::SaveViewData(CFile* file, BOOL) {
  CPanelView* view = GetPanelView();
  CPanel* panel = view != nullptr ? view->GetPanel() : nullptr;
  if (panel == nullptr || file == nullptr) return FALSE;
  return panel->Save(file);
}

void CPanelViewMDIFrame::SaveViewDataToRegistry() {
  if (m_hWnd == nullptr || IsZoomed()) return;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(&placement)) return;
  CAppRegKey key(kSettingsKey, TRUE);
  key.SetDword("ViewOriginX", static_cast<DWORD>(placement.rcNormalPosition.left));
  key.SetDword("ViewOriginY", static_cast<DWORD>(placement.rcNormalPosition.top));
}

void CPanelViewMDIFrame::LoadViewDataFromRegistry() {
  CPanelView* view = GetPanelView();
  CPanel* panel = view != nullptr ? view->GetPanel() : nullptr;
  RECT extent{};
  if (panel == nullptr || m_hWnd == nullptr || !panel->GetExtent(&extent)) return;
  const int least = 18 * std::max(1, g_nAvgCharWidth);
  const int width = std::max<int>(extent.right - extent.left, least) + 2 * ::GetSystemMetrics(SM_CXFRAME) + 4;
  const int height = (extent.bottom - extent.top) + LineHeight() * 3 / 2 + 2 * ::GetSystemMetrics(SM_CYFRAME) + 8 +
                     ::GetSystemMetrics(SM_CYCAPTION);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(&placement);
  CAppRegKey key(kSettingsKey, TRUE);
  const auto x = static_cast<LONG>(key.GetDword("ViewOriginX", static_cast<DWORD>(placement.rcNormalPosition.left)));
  const auto y = static_cast<LONG>(key.GetDword("ViewOriginY", static_cast<DWORD>(placement.rcNormalPosition.top)));
  placement.rcNormalPosition = RECT{x, y, x + width, y + height};
  SetWindowPlacement(&placement);
  if (PanelWindow* window = view->GetPanelWindow(); window != nullptr && window->GetHwnd() != nullptr) {
    HWND hwnd = window->GetHwnd();
    for (int bar : {SB_HORZ, SB_VERT}) {
      ::SetScrollPos(hwnd, bar, 0, FALSE);
      ::SetScrollRange(hwnd, bar, 0, 0, TRUE);
    }
    window->UpdateVScrollBar(hwnd);
  }
}

BOOL CPanelViewMDIFrame::PreCreateWindow(CREATESTRUCT& cs) {
  cs.style &= ~static_cast<LONG>(FWS_ADDTOTITLE);
  return CEmptyViewFrame::PreCreateWindow(cs);
}

BOOL CPanelViewMDIFrame::OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) {
  if (!CEmptyViewFrame::OnCreateClient(cs, context)) return FALSE;
  RefreshCaption();
  return TRUE;
}

BOOL CPanelViewMDIFrame::QueryClose() {
  CPanelView* view = GetPanelView();
  CPanel* panel = view != nullptr ? view->GetPanel() : nullptr;
  if (panel == nullptr || !panel->IsFileDirty()) return TRUE;
  ::MessageBeep(MB_ICONEXCLAMATION);
  CString name = panel->GetTitle();
  if (name.IsEmpty()) name = kv::doc::Text(17259, "<unbenannt>");
  CString text;
  text.Format(kv::doc::Text(17360, "Panel \"%s\" wurde verändert! Das Schließen der Ansicht entfernt es aus dieser Datei.")
                  .GetString(),
              name.GetString());
  return ::MessageBoxA(m_hWnd, text.GetString(), "Consolux", MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK ? TRUE : FALSE;
}

void CPanelViewMDIFrame::OnClose() {
  if (QueryClose()) CEmptyViewFrame::OnClose();
}

void CPanelViewMDIFrame::OnSetFocus(CWnd*) {
  if (CPanelView* view = GetPanelView()) view->SetFocus();
}

// ---- the factory ----

CPanelViewFactory::CPanelViewFactory()
    : CFixedViewFactory({CLSID_PanelView, GUID_ViewCategoryA, 419, 18184, kPanelViewAccelerators, FALSE,
                         RUNTIME_CLASS(CPanelViewMDIFrame), RUNTIME_CLASS(CPanelView)}) {}

CPanelViewFactory& GetPanelViewFactory() {
  static CPanelViewFactory factory;
  return factory;
}
