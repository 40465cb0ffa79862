#include "views/loopexplorer/explorerframe.h"

#include <vector>

#include "app/bars/barglyphs.h"
#include "app/framework/basedoc.h"
#include "app/framework/colormenu.h"
#include "app/framework/recordio.h"
#include "app/framework/userpath.h"
#include "app/shell/frames.h"
#include "audio/engine/audfiltergraph.h"
#include "base/desktopopen.h"
#include "base/strres.h"
#include "base/ui/drawhelpers.h"
#include "platform/ui/app.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/menuapi.h"
#include "platform/ui/resource.h"
#include "views/loopexplorer/explorerview.h"

using namespace kv::explorer;

namespace {

constexpr const char* kTitle = "Schleifen-Explorer";
constexpr UINT kTitleString = 17376;
constexpr UINT kStatusBarId = 0xE801;
// The button the tool bar resource ends with, after a separator; the frame removes both.
constexpr UINT kPlaceholderButton = 0xFFFF;
// A folder path longer than this is no path the explorer wrote.
constexpr DWORD kMaxStoredPath = 32768;

CString TitleText() {
  const CString text = kv::ui::LoadResString(kTitleString);
  return text.IsEmpty() ? CString(kTitle) : text;
}

// A window class of its own for each frame kind, named after it.
LPCSTR RegisterFrameClass(LPCSTR name) {
  WNDCLASSA wc{};
  if (!::GetClassInfoA(nullptr, name, &wc)) {
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = name;
    ::RegisterClassA(&wc);
  }
  return name;
}

void AdjustFrameStyle(CREATESTRUCT& cs, LPCSTR className) {
  cs.lpszClass = RegisterFrameClass(className);
  cs.style |= WS_CAPTION | WS_THICKFRAME;
  cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
}

}  // namespace

namespace kv::explorer {

void RegisterExplorerResources() {
  // Registered afresh each time: tests forget the program's resources between cases.
  {
    using kv::bars::Glyph;
    using kv::bars::Shape;
    constexpr COLORREF kBlack = RGB(0, 0, 0);
    constexpr COLORREF kGreen = RGB(0, 128, 0);
    constexpr COLORREF kBlue = RGB(0, 0, 160);
    const std::vector<Glyph> buttons{{Shape::kFolderUp, kBlack}, {Shape::kRefresh, kBlue},  {Shape::kTrackManager, kBlack},
                                     {Shape::kPlay, kGreen},   {Shape::kStop, kBlack},    {Shape::kSpeaker, kBlue},
                                     {Shape::kGrid, kBlack},   {Shape::kDots, kBlack}};
    kv::bars::RegisterToolBar(kToolBarId,
                              {kCmdUp, kCmdRefresh, kCmdFileManager, 0, kCmdPlay, kCmdStop, kCmdAutoPreview, 0, kCmdCycleStyle, 0,
                               kPlaceholderButton},
                              buttons);
    kv::bars::RegisterBitmap(kToolBarImagesId, buttons);
    kv::bars::RegisterBitmap(kFolderImagesId, {{Shape::kDots, kBlack}, {Shape::kDots, kBlack}, {Shape::kStop, kBlack}});
    using Item = kv::ui::MenuTemplateItem;
    const std::vector<Item> styles{{"&Große Symbole", kCmdLargeIcons, 0, {}}, {"&Kleine Symbole", kCmdSmallIcons, 0, {}},
                                   {"&Liste", kCmdList, 0, {}},             {"&Details", kCmdDetails, 0, {}},
                                   {"", 0, 0, {}},                          {"&Ordner", kCmdFolderTree, 0, {}}};
    kv::ui::RegisterMenuTemplate(nullptr, kDropMenuId,
                                 {Item{"DropMenuClick", 0, 0, styles}, Item{"RightButtonClick", 0, 0, {Item{"&Ansicht", 0, 0, styles}}}});
    static const StringTableEntry kTexts[] = {
        {kTitleString, kTitle},
        {17393, ".wav"},
        {17406, "Ordner"},
        {kCmdViewOpen, "Eine neue Schleifen-Explorer-Ansicht öffnen\nSchleifen-Explorer-Ansicht"},
        {kCmdUp, "Eine Ebene nach oben verschieben\nNach oben verschieben"},
        {kCmdRefresh, "Ansicht aktualisieren\nAnsicht aktualisieren"},
        {kCmdFileManager, "Windows-Explorer starten\nWindows-Explorer"},
        {kCmdPlay, "Audio wiedergeben\nWiedergeben"},
        {kCmdStop, "Wiedergabe stoppen\nStop"},
        {kCmdAutoPreview, "Automatisch vorhören\nAutomatisch vorhören"},
        {kCmdCycleStyle, "Ansicht\nAnsicht"},
        {kCmdFolderTree, "Ordnerbaum zeigen oder verstecken\nOrdnerbaum ein-/ausschalten"},
    };
    kv::RegisterStringTable(nullptr, kTexts);
  }
}

}  // namespace kv::explorer

// ---- CExplorerViewFrame ----

CExplorerViewFrame::CExplorerViewFrame(CFrameWnd* owner) : CAppView(kCmdViewOpen), m_pOwner(owner) {}

CExplorerViewFrame::~CExplorerViewFrame() = default;

CBaseAppViewFactory* CExplorerViewFrame::GetFactory() { return &GetExplorerViewFactory(); }

void CExplorerViewFrame::GetTitle(CString& title) {
  title = TitleText();
  std::string folder;
  GetCurrentFolder(folder);
  if (!folder.empty()) title += (" - " + folder).c_str();
}

CExplorerView* CExplorerViewFrame::GetExplorerView() {
  if (m_wndSplitter.GetSafeHwnd() == nullptr) return nullptr;
  return dynamic_cast<CExplorerView*>(m_wndSplitter.GetPane(0, m_bFolderTreeHidden ? 0 : 1));
}

CFolderTreeView* CExplorerViewFrame::GetFolderTreeView() {
  if (m_wndSplitter.GetSafeHwnd() == nullptr || m_bFolderTreeHidden) return nullptr;
  return dynamic_cast<CFolderTreeView*>(m_wndSplitter.GetPane(0, 0));
}

void CExplorerViewFrame::GetCurrentFolder(std::string& out) {
  out.clear();
  if (CFolderTreeView* tree = GetFolderTreeView()) {
    out = tree->GetTree().GetSelectedPath();
  } else if (m_wndSplitter.GetSafeHwnd() != nullptr) {
    // The hidden tree still knows its folder.
    for (HWND child = ::GetWindow(m_wndSplitter.GetSafeHwnd(), GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
      if (auto* pane = dynamic_cast<CFolderTreeView*>(CWnd::FromHandlePermanent(child))) out = pane->GetTree().GetSelectedPath();
    }
  }
}

BOOL CExplorerViewFrame::SelectFolder(const std::string& path) {
  std::string folder = path;
  if (!CUserPath::IsExistingFolder(folder)) return FALSE;
  CFolderTreeView* pane = nullptr;
  for (HWND child = m_wndSplitter.GetSafeHwnd() != nullptr ? ::GetWindow(m_wndSplitter.GetSafeHwnd(), GW_CHILD) : nullptr;
       child != nullptr && pane == nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    pane = dynamic_cast<CFolderTreeView*>(CWnd::FromHandlePermanent(child));
  }
  if (pane == nullptr) return FALSE;
  COurShellTree& tree = pane->GetTree();
  if (tree.GetRootItem() == nullptr) tree.Fill(FALSE);
  return tree.CCJShellTree::SelectPath(folder);
}

BOOL CExplorerViewFrame::CreateClient(CCreateContext* context) {
  if (!m_wndSplitter.CreateStatic(m_pOwner, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST)) return FALSE;
  if (!m_wndSplitter.CreateView(0, 0, RUNTIME_CLASS(CFolderTreeView), CSize(200, 100), context) ||
      !m_wndSplitter.CreateView(0, 1, RUNTIME_CLASS(CExplorerView), CSize(100, 100), context)) {
    m_wndSplitter.DestroyWindow();
    return FALSE;
  }
  return TRUE;
}

int CExplorerViewFrame::OnFrameCreate() {
  RegisterExplorerResources();
  if (!m_wndToolBar.CreateEx(m_pOwner, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR) ||
      !m_wndToolBar.LoadToolBar(kToolBarId)) {
    return -1;
  }
  // The resources hold no table of this id: the explorer has no keys of its own.
  m_hAccel = ::LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kAcceleratorId));
  CRect first;
  m_wndToolBar.GetItemRect(0, &first);
  if (!first.IsRectEmpty()) m_wndToolBar.SetSizes(CSize(first.Width(), first.Height()), CSize(16, 15));
  const UINT indicators[] = {ID_SEPARATOR};
  if (!m_wndStatusBar.Create(m_pOwner, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, kStatusBarId) || !m_wndStatusBar.SetIndicators(indicators, 1)) {
    return -1;
  }
  DWORD style = m_wndToolBar.GetBarStyle() | CBRS_FLYBY;
  style = COurToolTipCtrl::GetToolTipsEnabled() ? style | CBRS_TOOLTIPS : style & ~CBRS_TOOLTIPS;
  m_wndToolBar.SetBarStyle(style & ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM));
  if (HBITMAP images = LoadSysColorBitmap(AfxGetResourceHandle(), kToolBarImagesId)) m_wndToolBar.SetBitmap(images);
  m_wndToolBar.GetToolBarCtrl().SetExtendedStyle(m_wndToolBar.GetToolBarCtrl().GetExtendedStyle() | TBSTYLE_EX_DRAWDDARROWS);
  const int cycle = m_wndToolBar.CommandToIndex(kCmdCycleStyle);
  if (cycle >= 0) m_wndToolBar.SetButtonStyle(cycle, m_wndToolBar.GetButtonStyle(cycle) | TBBS_DROPDOWN);
  CExplorerView* view = GetExplorerView();
  CFolderTreeView* tree = GetFolderTreeView();
  if (view == nullptr || tree == nullptr) return -1;
  // The trailing separator and the placeholder; there is no bus selector.
  for (int i = 0; i < 2; ++i) {
    const int count = m_wndToolBar.GetToolBarCtrl().GetButtonCount();
    if (count > 0) m_wndToolBar.GetToolBarCtrl().DeleteButton(count - 1);
  }
  COurShellList& list = view->GetList();
  COurShellTree& shellTree = tree->GetTree();
  list.m_pTree = &shellTree;
  shellTree.m_pList = &list;
  shellTree.m_pPreview = view;
  tree->SetOwnerFrame(m_pOwner);
  list.m_pStatusBar = &m_wndStatusBar;
  list.m_pPreview = view;
  view->SetFramePart(this);
  view->SetPreviewBus(m_nPreviewBus);
  return 0;
}

void CExplorerViewFrame::LayoutStatusBar() {
  if (m_wndSplitter.GetSafeHwnd() == nullptr || m_wndStatusBar.GetSafeHwnd() == nullptr || m_pOwner == nullptr) return;
  CRect client;
  m_pOwner->GetClientRect(&client);
  m_wndStatusBar.SetPaneInfo(0, ID_SEPARATOR, SBPS_STRETCH, client.Width());
  m_wndStatusBar.SetPaneText(0, "");
}

void CExplorerViewFrame::OnFrameSize() {
  // A frame narrower than the folder tree's column (the workspace bar) would hide the file list
  // and the splitter bar beyond its edge: the tree keeps no more than half the width.
  if (m_wndSplitter.GetSafeHwnd() != nullptr && !m_bFolderTreeHidden && m_pOwner != nullptr) {
    CRect client;
    m_pOwner->GetClientRect(&client);
    int tree = 0;
    int minimum = 0;
    m_wndSplitter.GetColumnInfo(0, tree, minimum);
    if (client.Width() > 0 && tree > client.Width() / 2) {
      m_wndSplitter.SetColumnInfo(0, client.Width() / 2, 0);
      m_wndSplitter.RecalcLayout();
    }
  }
  LayoutStatusBar();
}

void CExplorerViewFrame::OnFrameDestroy() {
  if (m_bAuditioning) {
    if (CExplorerView* view = GetExplorerView(); view != nullptr && view->StopAudition()) m_bAuditioning = FALSE;
  }
  SaveViewDataToRegistry();
}

void CExplorerViewFrame::OnPlay() {
  CExplorerView* view = GetExplorerView();
  if (view == nullptr || m_bAuditioning) return;
  view->SetPreviewBus(m_nPreviewBus);
  if (view->StartAudition()) m_bAuditioning = TRUE;
}

void CExplorerViewFrame::OnStop() {
  CExplorerView* view = GetExplorerView();
  if (m_bAuditioning && view != nullptr && view->StopAudition()) m_bAuditioning = FALSE;
}

void CExplorerViewFrame::OnUpdatePlay(CCmdUI* ui) {
  ui->Enable(TRUE);
  BOOL idle = TRUE;
  if (CBaseDocument* doc = Env().activeDocument()) {
    if (KVComPtr<IAudFilterGraph> graph = Env().filterGraph(doc)) idle = graph->IsPreviewIdle();
  }
  // The engine left preview streaming (the project played, the graph was rebuilt): so do we.
  if (m_bAuditioning && idle) {
    if (CExplorerView* view = GetExplorerView()) view->StopAudition();
    m_bAuditioning = FALSE;
  }
  ui->SetCheck(m_bAuditioning ? 1 : 0);
}

void CExplorerViewFrame::ToggleAutoPreview() {
  if (m_bAuditioning) OnStop();
  m_bAutoPreview = !m_bAutoPreview;
}

void CExplorerViewFrame::ToggleFolderTree() {
  if (m_wndSplitter.GetSafeHwnd() == nullptr) return;
  if (m_bFolderTreeHidden) {
    m_wndSplitter.ShowColumn();
  } else {
    m_wndSplitter.HideColumn(0);
  }
  m_bFolderTreeHidden = !m_bFolderTreeHidden;
  LayoutStatusBar();
}

DWORD CExplorerViewFrame::GetListStyle() {
  CExplorerView* view = GetExplorerView();
  return view != nullptr && view->GetList().GetSafeHwnd() != nullptr ? view->GetList().GetStyle() & LVS_TYPEMASK : LVS_REPORT;
}

void CExplorerViewFrame::SetListStyle(DWORD style) {
  CExplorerView* view = GetExplorerView();
  if (view == nullptr || view->GetList().GetSafeHwnd() == nullptr) return;
  view->GetList().ModifyStyle(LVS_TYPEMASK, style & LVS_TYPEMASK);
  view->GetList().Invalidate();
}

BOOL CExplorerViewFrame::ExplorerCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  if (code != CN_COMMAND && code != CN_UPDATE_COMMAND_UI) return FALSE;
  auto* ui = static_cast<CCmdUI*>(extra);
  const bool run = code == CN_COMMAND && handlerInfo == nullptr;
  const bool update = code == CN_UPDATE_COMMAND_UI;
  struct StyleCommand {
    UINT id;
    DWORD style;
  };
  static constexpr StyleCommand kStyles[] = {
      {kCmdSmallIcons, LVS_SMALLICON}, {kCmdLargeIcons, LVS_ICON}, {kCmdList, LVS_LIST}, {kCmdDetails, LVS_REPORT}};
  for (const StyleCommand& s : kStyles) {
    if (s.id != id) continue;
    if (run) SetListStyle(s.style);
    if (update) ui->SetRadio(GetListStyle() == s.style);
    return TRUE;
  }
  CExplorerView* view = GetExplorerView();
  switch (id) {
    case kCmdUp:
      if (run) {
        if (CFolderTreeView* tree = GetFolderTreeView()) tree->GetTree().SelectParent();
      }
      return code == CN_COMMAND;
    case kCmdRefresh:
      if (run && view != nullptr) {
        COurShellList& list = view->GetList();
        list.Populate(list.GetFolder());
        if (CFolderTreeView* tree = GetFolderTreeView()) {
          std::string folder;
          GetCurrentFolder(folder);
          tree->GetTree().Fill(FALSE);
          SelectFolder(folder);
        }
      }
      return code == CN_COMMAND;
    case kCmdFileManager:
      if (run) {
        std::string folder;
        GetCurrentFolder(folder);
        // The folder is one argument of the desktop's opener; no shell reads it.
        if (!folder.empty()) kv::OpenWithDesktop(folder);
      }
      return code == CN_COMMAND;
    case kCmdPlay:
      if (run) OnPlay();
      if (update) OnUpdatePlay(ui);
      return TRUE;
    case kCmdStop:
      if (run) OnStop();
      return code == CN_COMMAND;
    case kCmdAutoPreview:
      if (run) ToggleAutoPreview();
      if (update) {
        ui->Enable(TRUE);
        ui->SetCheck(m_bAutoPreview ? 1 : 0);
      }
      return TRUE;
    case kCmdCycleStyle:
      if (run) {
        const DWORD now = GetListStyle();
        SetListStyle(now == LVS_ICON ? LVS_SMALLICON : now == LVS_SMALLICON ? LVS_LIST : now == LVS_LIST ? LVS_REPORT : LVS_ICON);
      }
      return code == CN_COMMAND;
    case kCmdFolderTree:
      if (run) ToggleFolderTree();
      if (update) ui->SetCheck(m_bFolderTreeHidden ? 0 : 1);
      return TRUE;
    case kCmdArrange:
      if (run && view != nullptr && view->GetList().GetSafeHwnd() != nullptr) {
        view->GetList().SendMessage(LVM_ARRANGE, LVA_SNAPTOGRID, 0);
      }
      if (update) ui->Enable(GetListStyle() == LVS_ICON || GetListStyle() == LVS_SMALLICON);
      return TRUE;
    case kCmdStyleSpare:
      if (update) ui->SetRadio(FALSE);
      return TRUE;
    case kCmdLayoutStatus:
      if (run) LayoutStatusBar();
      return code == CN_COMMAND;
    default:
      return FALSE;
  }
}

BOOL CExplorerViewFrame::FrameMessage(UINT message, WPARAM, LPARAM lParam, const std::function<LRESULT()>& base, LRESULT* result) {
  switch (message) {
    case WM_CREATE:
      *result = base();
      if (*result != -1) *result = OnFrameCreate();
      return TRUE;
    case WM_SIZE:
      *result = base();
      OnFrameSize();
      return TRUE;
    case WM_DESTROY:
      OnFrameDestroy();
      return FALSE;
    case WM_NOTIFY:
      return OnToolBarNotify(reinterpret_cast<NMHDR*>(lParam), result);
    default:
      return FALSE;
  }
}

BOOL CExplorerViewFrame::OnToolBarNotify(NMHDR* hdr, LRESULT* result) {
  if (hdr == nullptr || hdr->code != TBN_DROPDOWN) return FALSE;
  const auto* nm = reinterpret_cast<const NMTOOLBAR*>(hdr);
  if (nm->iItem != static_cast<int>(kCmdCycleStyle)) return FALSE;
  if (HMENU menu = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kDropMenuId))) {
    RECT button = nm->rcButton;
    ::MapWindowPoints(hdr->hwndFrom, nullptr, reinterpret_cast<POINT*>(&button), 2);
    if (HMENU popup = ::GetSubMenu(menu, 0)) {
      ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_LEFTBUTTON, button.left, button.bottom, 0, m_pOwner->GetSafeHwnd(), nullptr);
    }
    ::DestroyMenu(menu);
  }
  if (result != nullptr) *result = TBDDRET_DEFAULT;
  return TRUE;
}

BOOL CExplorerViewFrame::TranslateExplorerKeys(MSG* msg) {
  return m_hAccel != nullptr && m_pOwner != nullptr && ::TranslateAcceleratorA(m_pOwner->GetSafeHwnd(), m_hAccel, msg) != 0;
}

BOOL CExplorerViewFrame::SaveViewData(CFile* file, BOOL) {
  kv::rec::WriteGuid(file, GUID_ExplorerViewData);
  kv::rec::WriteDword(file, kViewDataVersion);
  BOOL visible = FALSE;
  if (m_pHost != nullptr) {
    visible = m_pHost->IsHostVisible();
  } else if (m_pOwner != nullptr && m_pOwner->GetSafeHwnd() != nullptr) {
    visible = m_pOwner->IsWindowVisible();
  }
  kv::rec::WriteDword(file, visible ? 1 : 0);
  std::string folder;
  GetCurrentFolder(folder);
  kv::rec::WriteDword(file, static_cast<DWORD>(folder.size()));
  if (!folder.empty()) file->Write(folder.data(), static_cast<UINT>(folder.size()));
  return TRUE;
}

BOOL CExplorerViewFrame::RestoreViewData(CFile* file, const GUID*, DWORD, BOOL) {
  if (kv::rec::ReadGuid(file) != GUID_ExplorerViewData) return FALSE;
  if (kv::rec::ReadDword(file) < kViewDataVersion) return FALSE;
  const BOOL visible = kv::rec::ReadDword(file) != 0 ? TRUE : FALSE;
  const DWORD length = kv::rec::ReadDword(file);
  if (length > kMaxStoredPath || length > kv::rec::Remaining(file)) return FALSE;
  std::string folder(length, '\0');
  if (length > 0) kv::rec::ReadExact(file, folder.data(), length);
  if (m_pHost != nullptr) {
    m_pHost->ShowHost(visible);
  } else if (m_pOwner != nullptr && m_pOwner->GetSafeHwnd() != nullptr) {
    m_pOwner->ShowWindow(visible ? SW_SHOW : SW_HIDE);
  }
  // A folder that is gone since is passed over.
  if (!folder.empty()) SelectFolder(folder);
  return TRUE;
}

// ---- the frames ----

IMPLEMENT_DYNCREATE(CExplorerViewMDIFrame, CChildFrame)

CExplorerViewMDIFrame::CExplorerViewMDIFrame() : CChildFrame(TRUE), CExplorerViewFrame(this) {
  GUID category{};
  GetExplorerViewFactory().GetCategoryID(&category);
  SetID(&category);
  SetName(TitleText().GetString());
  SetFrame(this);
}

BOOL CExplorerViewMDIFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CChildFrame::PreCreateWindow(cs)) return FALSE;
  AdjustFrameStyle(cs, "CExplorerViewMDIFrame");
  return TRUE;
}

BOOL CExplorerViewMDIFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) { return CreateClient(context); }

BOOL CExplorerViewMDIFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (ExplorerCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return CChildFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CExplorerViewMDIFrame::PreTranslateMessage(MSG* msg) {
  if (TranslateExplorerKeys(msg)) return TRUE;
  return CChildFrame::PreTranslateMessage(msg);
}

void CExplorerViewMDIFrame::OnFloatRequest(const RECT& rect) {
  if (auto* created = dynamic_cast<CExplorerViewFrame*>(
          SwitchFrameTo(this, RUNTIME_CLASS(CExplorerViewFloatingFrame), RUNTIME_CLASS(CExplorerView), rect))) {
    created->LoadViewDataFromRegistry();
  }
}

LRESULT CExplorerViewMDIFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (FrameMessage(message, wParam, lParam, [&] { return CChildFrame::WindowProc(message, wParam, lParam); }, &result)) return result;
  return CChildFrame::WindowProc(message, wParam, lParam);
}

IMPLEMENT_DYNCREATE(CExplorerViewFloatingFrame, CFloatingFrame)

CExplorerViewFloatingFrame::CExplorerViewFloatingFrame() : CFloatingFrame(&GetExplorerViewFactory()), CExplorerViewFrame(this) {
  SetFrame(this);
}

BOOL CExplorerViewFloatingFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CFloatingFrame::PreCreateWindow(cs)) return FALSE;
  AdjustFrameStyle(cs, "CExplorerViewFloatingFrame");
  return TRUE;
}

BOOL CExplorerViewFloatingFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) { return CreateClient(context); }

BOOL CExplorerViewFloatingFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (ExplorerCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return CFloatingFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CExplorerViewFloatingFrame::PreTranslateMessage(MSG* msg) {
  if (TranslateExplorerKeys(msg)) return TRUE;
  return CFloatingFrame::PreTranslateMessage(msg);
}

void CExplorerViewFloatingFrame::OnDockRequest() {
  RECT rect{};
  GetWindowRect(&rect);
  if (auto* created = dynamic_cast<CExplorerViewFrame*>(SwitchFrameTo(this, RUNTIME_CLASS(CExplorerViewMDIFrame),
                                                                      RUNTIME_CLASS(CExplorerView), MapFrameRectToMDIClient(rect)))) {
    created->LoadViewDataFromRegistry();
  }
}

LRESULT CExplorerViewFloatingFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (FrameMessage(message, wParam, lParam, [&] { return CFloatingFrame::WindowProc(message, wParam, lParam); }, &result)) return result;
  return CFloatingFrame::WindowProc(message, wParam, lParam);
}

// ---- the factory ----

CExplorerViewFactory::CExplorerViewFactory()
    : CFixedViewFactory({CLSID_ExplorerView, GUID_ViewCategoryA, 771, 0, 130, FALSE, RUNTIME_CLASS(CExplorerViewMDIFrame),
                         RUNTIME_CLASS(CExplorerView)}) {}

BOOL CExplorerViewFactory::MatchesClassID(const GUID* classId, DWORD) {
  return classId != nullptr && *classId == CLSID_ExplorerView ? TRUE : FALSE;
}

CExplorerViewFactory& GetExplorerViewFactory() {
  static CExplorerViewFactory factory;
  return factory;
}

CExplorerViewFloatingFrame* CreateWorkspaceExplorer(CBaseDocTemplate* docTemplate) {
  if (docTemplate == nullptr) return nullptr;
  const CRuntimeClass* oldFrame = nullptr;
  const CRuntimeClass* oldView = nullptr;
  docTemplate->ExchangeCreateParams(RUNTIME_CLASS(CExplorerViewFloatingFrame), RUNTIME_CLASS(CExplorerView), &oldFrame, &oldView);
  CFrameWnd* frame = docTemplate->CreateNewFrame(nullptr, nullptr);
  if (frame != nullptr) docTemplate->InitialUpdateFrame(frame, nullptr, TRUE);
  docTemplate->ExchangeCreateParams(oldFrame, oldView, nullptr, nullptr);
  return dynamic_cast<CExplorerViewFloatingFrame*>(frame);
}
