#include "midi/InstrMgr/ui/instrtreedlg.h"

#include <cstdio>
#include <string>

#include "base/strres.h"
#include "base/ui/drawhelpers.h"
#include "midi/InstrMgr/TreeViewNode/editorres.h"
#include "midi/InstrMgr/TreeViewNode/nodes.h"
#include "midi/InstrMgr/insfile.h"
#include "midi/InstrMgr/insimport.h"
#include "midi/InstrMgr/instrfiles.h"
#include "midi/InstrMgr/instrmgrhost.h"
#include "midi/InstrMgr/ui/importdlg.h"
#include "midi/InstrMgr/ui/numberdlg.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"

namespace {

using namespace kv::midi::ids;
constexpr UINT kHelpButton = 57670;
constexpr auto Item = kv::ui::MakeDialogItem;

void RegisterTemplate() {
  static const bool done = [] {
    kv::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.caption = "Instrumente und Namen definieren";
    t.cx = 400, t.cy = 250;
    const DWORD tree = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP;
    t.items = {
        Item(IDC_INSTRUMENT_TREE, WC_TREEVIEWA, "", tree, 7, 7, 190, 200),
        Item(IDC_NAME_TREE, WC_TREEVIEWA, "", tree, 203, 7, 190, 200),
        Item(IDC_INSTRUMENT_STATUS, "STATIC", "", SS_LEFT | SS_NOPREFIX, 7, 211, 190, 9),
        Item(IDC_NAME_STATUS, "STATIC", "", SS_LEFT | SS_NOPREFIX, 203, 211, 190, 9),
        Item(IDOK, "BUTTON", "&Schließen", BS_DEFPUSHBUTTON | WS_TABSTOP, 7, 229, 60, 14),
        Item(IDC_IMPORT_DEFINITIONS, "BUTTON", "&Importieren...", BS_PUSHBUTTON | WS_TABSTOP, 73, 229, 60, 14),
        Item(kHelpButton, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 333, 229, 60, 14),
    };
    kv::ui::RegisterDialogTemplate(nullptr, IDD_INSTRUMENT_TREE, std::move(t));
    return true;
  }();
  (void)done;
}

HTREEITEM Next(HWND tree, HTREEITEM item, UINT code) {
  return reinterpret_cast<HTREEITEM>(::SendMessageA(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}

HTREEITEM Selected(HWND tree) { return Next(tree, nullptr, TVGN_CARET); }

CString MenuText(UINT id, const CString& label) {
  char text[256] = {};
  std::snprintf(text, sizeof text, kv::midi::EditorString(id), static_cast<LPCSTR>(label));
  return CString(text);
}

}  // namespace

CInstrumentTreeDlg::CInstrumentTreeDlg(CInstrument* select, CWnd* parent)
    : CDialog(IDD_INSTRUMENT_TREE, parent), m_pSelect(select) {
  kv::midi::RegisterInstrumentEditorResources();
  RegisterTemplate();
}

CInstrumentTreeDlg::~CInstrumentTreeDlg() {
  if (m_hImages != nullptr) ImageList_Destroy(m_hImages);
  if (m_hDragImage != nullptr) ImageList_Destroy(m_hDragImage);
}

BOOL CInstrumentTreeDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_hInstrTree = ::GetDlgItem(m_hWnd, IDC_INSTRUMENT_TREE);
  m_hNameTree = ::GetDlgItem(m_hWnd, IDC_NAME_TREE);
  ::SetDlgItemTextA(m_hWnd, IDC_INSTRUMENT_STATUS, "");
  ::SetDlgItemTextA(m_hWnd, IDC_NAME_STATUS, "");
  m_pOldSite = &GetTreeNodeSite();
  SetTreeNodeSite(this);
  m_hImages = kv::midi::CreateEditorImageList();
  ::SendMessageA(m_hInstrTree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(m_hImages));
  ::SendMessageA(m_hNameTree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(m_hImages));
  Populate();
  if (m_pSelect != nullptr) {
    if (HTREEITEM item = FindInstrumentItem(m_hInstrTree, m_pSelect)) {
      ::SendMessageA(m_hInstrTree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
      ::SendMessageA(m_hInstrTree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    }
  }
  return TRUE;
}

void CInstrumentTreeDlg::Populate() {
  PopulateInstrumentTree(m_hInstrTree);
  PopulateNameTree(m_hNameTree);
}

void CInstrumentTreeDlg::DeleteAllItems() {
  if (m_hInstrTree != nullptr) ::SendMessageA(m_hInstrTree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  if (m_hNameTree != nullptr) ::SendMessageA(m_hNameTree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
}

// ---- site ---------------------------------------------------------------------------------------

void CInstrumentTreeDlg::SetStatusText(HWND tree, LPCSTR text) {
  ::SetDlgItemTextA(m_hWnd, tree == m_hNameTree ? IDC_NAME_STATUS : IDC_INSTRUMENT_STATUS, text != nullptr ? text : "");
}

bool CInstrumentTreeDlg::AskBankNumber(int& bank) {
  CBankNumberDlg dialog(bank, this);
  if (dialog.DoModal() != IDOK) return false;
  bank = dialog.GetNumber();
  return true;
}

bool CInstrumentTreeDlg::AskPatchNumber(int& patch) {
  CPatchNumberDlg dialog(patch, this);
  if (dialog.DoModal() != IDOK) return false;
  patch = dialog.GetNumber();
  return true;
}

void CInstrumentTreeDlg::RepaintInstrumentTree() { ::InvalidateRect(m_hInstrTree, nullptr, TRUE); }

// ---- closing ------------------------------------------------------------------------------------

void CInstrumentTreeDlg::OnOK() {
  for (HWND tree : {m_hInstrTree, m_hNameTree}) {
    if (IsTreeLabelEditing(tree)) {
      ::SendMessageA(tree, TVM_ENDEDITLABELNOW, FALSE, 0);
      return;
    }
  }
  if (m_pDragNode != nullptr) return;
  IInstrMgrHostApp* host = GetInstrMgrHostApp();
  const CString path = kv::midi::GetMasterInsPath();
  if (host != nullptr) host->SetStatusText(kv::midi::EditorString(kWriting), static_cast<LPCSTR>(path));
  const bool written = WriteInstrumentDefinitions(path);
  if (host != nullptr) {
    host->SetStatusText(nullptr);
    if (!written) {
      char text[1024] = {};
      std::snprintf(text, sizeof text, kv::midi::EditorString(kWriteFailed), static_cast<LPCSTR>(path));
      host->MessageBox(text);
    }
    host->InstrumentsChanged();
  }
  CDialog::OnOK();
}

void CInstrumentTreeDlg::OnCancel() {
  if (m_pDragNode != nullptr) {
    EndDrag(false);
    return;
  }
  for (HWND tree : {m_hInstrTree, m_hNameTree}) {
    if (IsTreeLabelEditing(tree)) {
      ::SendMessageA(tree, TVM_ENDEDITLABELNOW, TRUE, 0);
      return;
    }
  }
  CDialog::OnCancel();
}

// ---- messages -----------------------------------------------------------------------------------

LRESULT CInstrumentTreeDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
      if (m_pDragNode != nullptr) {
        DragTo(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (m_pDragNode != nullptr) {
        DragTo(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        EndDrag(true);
        return 0;
      }
      break;
    case WM_CANCELMODE:
      if (m_pDragNode != nullptr) EndDrag(false);
      break;
    case WM_CAPTURECHANGED:
      if (m_pDragNode != nullptr && reinterpret_cast<HWND>(lParam) != m_hWnd) EndDrag(false);
      break;
    case WM_DESTROY:
      if (m_pDragNode != nullptr) EndDrag(false);
      ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
      DeleteAllItems();
      if (&GetTreeNodeSite() == this) SetTreeNodeSite(m_pOldSite == this ? nullptr : m_pOldSite);
      break;
    default: break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CInstrumentTreeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (id == IDC_IMPORT_DEFINITIONS && HIWORD(wParam) == BN_CLICKED) {
    OnImport();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

BOOL CInstrumentTreeDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header == nullptr || (header->hwndFrom != m_hInstrTree && header->hwndFrom != m_hNameTree)) {
    return CDialog::OnNotify(wParam, lParam, result);
  }
  HWND tree = header->hwndFrom;
  bool handled = false;
  const LRESULT answer = HandleTreeNodeNotify(header, handled);
  if (handled) {
    *result = answer;
    return TRUE;
  }
  switch (header->code) {
    case TVN_KEYDOWN: {
      struct KeyDown {
        NMHDR hdr;
        WORD wVKey;
        UINT flags;
      };
      OnKeyDown(tree, reinterpret_cast<KeyDown*>(header)->wVKey);
      *result = 0;
      return TRUE;
    }
    case TVN_BEGINDRAGA: {
      auto* nm = reinterpret_cast<NMTREEVIEWA*>(header);
      BeginDrag(tree, nm->itemNew.hItem);
      *result = 0;
      return TRUE;
    }
    case NM_RCLICK:
      ShowContextMenu(tree);
      *result = 1;
      return TRUE;
    default: break;
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

// ---- commands -----------------------------------------------------------------------------------

void CInstrumentTreeDlg::BuildContextMenu(CMenu& menu, CTreeViewNode* node) {
  menu.CreatePopupMenu();
  if (node == nullptr) return;
  auto flag = [](BOOL enabled) { return MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED); };
  menu.AppendMenu(flag(node->CanNew()), kCmdNew, MenuText(kMenuNew, node->GetNewLabel()));
  if (node->CanAdd()) menu.AppendMenu(flag(TRUE), kCmdAdd, MenuText(kMenuAdd, node->GetAddLabel()));
  menu.AppendMenu(flag(node->CanDelete()), kCmdDelete, kv::midi::EditorString(kMenuDelete));
  menu.AppendMenu(flag(node->CanEdit()), kCmdEdit, kv::midi::EditorString(kMenuEdit));
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, kCmdExpand, kv::midi::EditorString(kMenuExpand));
  menu.AppendMenu(MF_STRING, kCmdExpandAll, kv::midi::EditorString(kMenuExpandAll));
  menu.AppendMenu(MF_STRING, kCmdCollapse, kv::midi::EditorString(kMenuCollapse));
  menu.AppendMenu(MF_STRING, kCmdCollapseAll, kv::midi::EditorString(kMenuCollapseAll));
  node->AddMenuItems(&menu, kCmdNodeFirst);
}

void CInstrumentTreeDlg::ShowContextMenu(HWND tree) {
  const DWORD pos = ::GetMessagePos();
  POINT screen{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
  POINT client = screen;
  ::ScreenToClient(tree, &client);
  TVHITTESTINFO hit{};
  hit.pt = client;
  auto* item = reinterpret_cast<HTREEITEM>(::SendMessageA(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (item == nullptr) return;
  ::SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  CTreeViewNode* node = CTreeViewNode::FromItem(tree, item);
  if (node == nullptr) return;
  CMenu menu;
  BuildContextMenu(menu, node);
  const UINT id = static_cast<UINT>(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, this));
  if (id != 0) DoTreeCommand(tree, id);
}

void CInstrumentTreeDlg::DoTreeCommand(HWND tree, UINT id) {
  HTREEITEM item = Selected(tree);
  CTreeViewNode* node = CTreeViewNode::FromItem(tree, item);
  if (node == nullptr) return;
  auto refuse = [] { NodeBeep(); };
  switch (id) {
    case kCmdNew:
      if (node->CanNew()) node->DoNew();
      else refuse();
      break;
    case kCmdAdd:
      if (node->CanAdd()) {
        node->Expand();
        node->DoAdd();
      } else {
        refuse();
      }
      break;
    case kCmdDelete:
      if (node->CanDelete()) node->DoDelete();
      else refuse();
      break;
    case kCmdEdit:
      if (node->CanEdit()) node->EditLabel();
      else refuse();
      break;
    case kCmdExpand: ::SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item)); break;
    case kCmdCollapse: ::SendMessageA(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(item)); break;
    case kCmdExpandAll:
    case kCmdCollapseAll: {
      CEditorWaitCursor wait;
      ::SendMessageA(tree, WM_SETREDRAW, FALSE, 0);
      ExpandAll(tree, item, id == kCmdExpandAll);
      ::SendMessageA(tree, WM_SETREDRAW, TRUE, 0);
      ::SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
      ::SendMessageA(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
      ::InvalidateRect(tree, nullptr, TRUE);
      break;
    }
    default:
      if (id >= kCmdNodeFirst && id <= kCmdNodeLast) node->DoMenuCommand(id, kCmdNodeFirst);
      break;
  }
}

void CInstrumentTreeDlg::ExpandAll(HWND tree, HTREEITEM item, bool expand) {
  if (item == nullptr) return;
  if (!expand) {
    for (HTREEITEM c = Next(tree, item, TVGN_CHILD); c != nullptr; c = Next(tree, c, TVGN_NEXT)) ExpandAll(tree, c, expand);
  }
  if (Next(tree, item, TVGN_CHILD) != nullptr) ::SendMessageA(tree, TVM_EXPAND, expand ? TVE_EXPAND : TVE_COLLAPSE, reinterpret_cast<LPARAM>(item));
  if (expand) {
    for (HTREEITEM c = Next(tree, item, TVGN_CHILD); c != nullptr; c = Next(tree, c, TVGN_NEXT)) ExpandAll(tree, c, expand);
  }
}

void CInstrumentTreeDlg::OnKeyDown(HWND tree, UINT key) {
  const bool shift = ::GetKeyState(VK_SHIFT) < 0;
  switch (key) {
    case VK_INSERT: DoTreeCommand(tree, shift ? kCmdAdd : kCmdNew); break;
    case VK_DELETE: DoTreeCommand(tree, kCmdDelete); break;
    case VK_F2: DoTreeCommand(tree, kCmdEdit); break;
    case VK_CONTROL:
      if (m_pDragNode != nullptr) UpdateDragCursor();
      break;
    case VK_ESCAPE:
      if (m_pDragNode != nullptr) EndDrag(false);
      break;
    default: break;
  }
}

// ---- drag and drop ------------------------------------------------------------------------------

void CInstrumentTreeDlg::BeginDrag(HWND tree, HTREEITEM item) {
  CTreeViewNode* node = CTreeViewNode::FromItem(tree, item);
  if (node == nullptr || !node->CanDrag() || m_pDragNode != nullptr) return;
  m_pDragNode = node;
  m_hDragTree = tree;
  m_hDropItem = nullptr;
  m_hDropTree = nullptr;
  m_hDragImage = reinterpret_cast<HIMAGELIST>(::SendMessageA(tree, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(item)));
  POINT at{};
  ::GetCursorPos(&at);
  if (m_hDragImage != nullptr) {
    ImageList_BeginDrag(m_hDragImage, 0, 0, 0);
    POINT client = at;
    ::ScreenToClient(m_hWnd, &client);
    ImageList_DragEnter(m_hWnd, client.x, client.y);
  }
  ::SetCapture(m_hWnd);
  m_nDragCursor = 2;
  UpdateDragCursor();
}

void CInstrumentTreeDlg::DragTo(POINT client) {
  POINT screen = client;
  ::ClientToScreen(m_hWnd, &screen);
  if (m_hDragImage != nullptr) ImageList_DragMove(client.x, client.y);
  HWND target = nullptr;
  POINT inTree{};
  for (HWND tree : {m_hDragTree, m_hDragTree == m_hInstrTree ? m_hNameTree : m_hInstrTree}) {
    RECT r{};
    ::GetWindowRect(tree, &r);
    if (::PtInRect(&r, screen)) {
      target = tree;
      inTree = screen;
      ::ScreenToClient(tree, &inTree);
      break;
    }
  }
  HTREEITEM item = nullptr;
  bool scrolled = false;
  if (target != nullptr) {
    TVHITTESTINFO hit{};
    hit.pt = inTree;
    item = reinterpret_cast<HTREEITEM>(::SendMessageA(target, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    RECT client{}, row{};
    ::GetClientRect(target, &client);
    *reinterpret_cast<HTREEITEM*>(&row) = item;
    const int height = item != nullptr && ::SendMessageA(target, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&row)) ? row.bottom - row.top : 16;
    // Near an edge the target moves on, which scrolls the tree.
    if (item != nullptr && inTree.y < height) {
      if (HTREEITEM previous = Next(target, item, TVGN_PREVIOUSVISIBLE)) item = previous, scrolled = true;
    } else if (item != nullptr && inTree.y > client.bottom - height) {
      if (HTREEITEM next = Next(target, item, TVGN_NEXTVISIBLE)) item = next, scrolled = true;
    }
    if (scrolled) ::SendMessageA(target, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
  }
  if (m_hDropTree != nullptr && (m_hDropTree != target || m_hDropItem != item)) {
    ::SendMessageA(m_hDropTree, TVM_SELECTITEM, TVGN_DROPHILITE, 0);
  }
  m_hDropTree = item != nullptr ? target : nullptr;
  m_hDropItem = item;
  if (item != nullptr) ::SendMessageA(target, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(item));
  UpdateDragCursor();
  if (scrolled) {
    CWnd* update = CWnd::FromHandle(target);
    DelayDragStart(this, update, 100);
  }
}

void CInstrumentTreeDlg::UpdateDragCursor() {
  CTreeViewNode* target = m_hDropTree != nullptr ? CTreeViewNode::FromItem(m_hDropTree, m_hDropItem) : nullptr;
  const bool can = target != nullptr && m_pDragNode != nullptr && target->CanDrop(m_pDragNode);
  m_nDragCursor = !can ? 2 : ::GetKeyState(VK_CONTROL) < 0 ? 1 : 0;
  LPCSTR name = m_nDragCursor == 2 ? IDC_NO : m_nDragCursor == 1 ? "INM_DRAGCOPY" : IDC_ARROW;
  ::SetCursor(::LoadCursorA(nullptr, name));
}

void CInstrumentTreeDlg::EndDrag(bool drop) {
  CTreeViewNode* dragged = m_pDragNode;
  HWND tree = m_hDropTree;
  HTREEITEM item = m_hDropItem;
  m_pDragNode = nullptr;
  m_hDropTree = nullptr;
  m_hDropItem = nullptr;
  if (m_hDragImage != nullptr) {
    ImageList_DragLeave(m_hWnd);
    ImageList_EndDrag();
    ImageList_Destroy(m_hDragImage);
    m_hDragImage = nullptr;
  }
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
  if (tree != nullptr) ::SendMessageA(tree, TVM_SELECTITEM, TVGN_DROPHILITE, 0);
  if (!drop || dragged == nullptr) return;
  CTreeViewNode* target = tree != nullptr ? CTreeViewNode::FromItem(tree, item) : nullptr;
  if (target == nullptr || !target->CanDrop(dragged)) {
    NodeBeep();
    return;
  }
  HTREEITEM select = item;
  target->Drop(dragged, &select);
  if (select != nullptr && CTreeViewNode::FromItem(tree, select) != nullptr) {
    ::SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(select));
    ::SendMessageA(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(select));
  }
  ::SetFocus(tree);
}

// ---- import -------------------------------------------------------------------------------------

void CInstrumentTreeDlg::OnImport() {
  ::SetFocus(m_hInstrTree);
  char file[1024] = {};
  char filter[256] = {};
  LoadFilterString(nullptr, IDS_INSTRUMENT_FILE_FILTER, filter, sizeof filter);
  const CString title = kv::midi::EditorString(IDS_IMPORT_INSTRUMENTS_TITLE);
  const CString folder = InstrumentFileFolder();
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_hWnd;
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrTitle = title;
  ofn.lpstrDefExt = "INS";
  ofn.lpstrInitialDir = folder.IsEmpty() ? nullptr : static_cast<LPCSTR>(folder);
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&ofn)) return;
  CNameFilter names;
  if (!ScanInstrumentNames(file, names)) return;
  if (names.GetCount() == 0) {
    if (IInstrMgrHostApp* host = GetInstrMgrHostApp()) host->MessageBox(kv::midi::EditorString(IDS_NO_INSTRUMENT_DEFINITIONS));
    return;
  }
  CImportInstrumentsDlg choice(names, this);
  if (choice.DoModal() != IDOK) return;
  {
    CEditorWaitCursor wait;
    ImportInstrumentDefinitions(file, names);
    const std::string path(file);
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) InstrumentFileFolder() = path.substr(0, slash).c_str();
  }
  for (HWND tree : {m_hInstrTree, m_hNameTree}) ::SendMessageA(tree, WM_SETREDRAW, FALSE, 0);
  DeleteAllItems();
  Populate();
  for (HWND tree : {m_hInstrTree, m_hNameTree}) {
    ::SendMessageA(tree, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(tree, nullptr, TRUE);
  }
}
