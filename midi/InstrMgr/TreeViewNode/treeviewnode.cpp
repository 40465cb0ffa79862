#include "midi/InstrMgr/TreeViewNode/treeviewnode.h"

#include <cstring>
#include <string>

#include "base/strres.h"
#include "midi/InstrMgr/TreeViewNode/editorres.h"
#include "midi/InstrMgr/instrfiles.h"
#include "midi/InstrMgr/ui/numberdlg.h"
#include "platform/ui/commdlg.h"

namespace {

int g_editSelStart = -1;
CTreeNodeSite g_plainSite;
CTreeNodeSite* g_site = nullptr;

LRESULT Tree(HWND tree, UINT message, WPARAM w, const void* l) {
  return ::SendMessageA(tree, message, w, reinterpret_cast<LPARAM>(l));
}

}  // namespace

CTreeViewNode* CTreeViewNode::FromItem(HWND tree, HTREEITEM item) {
  if (tree == nullptr || item == nullptr) return nullptr;
  TVITEMA t{};
  t.mask = TVIF_HANDLE | TVIF_PARAM;
  t.hItem = item;
  if (!Tree(tree, TVM_GETITEMA, 0, &t)) return nullptr;
  return reinterpret_cast<CTreeViewNode*>(t.lParam);
}

CString CTreeViewNode::GetLabel() {
  char buffer[260] = {};
  GetText(buffer, sizeof buffer);
  return CString(buffer);
}

CTreeViewNode* CTreeViewNode::GetParentNode() const {
  auto* parent = reinterpret_cast<HTREEITEM>(Tree(m_hTree, TVM_GETNEXTITEM, TVGN_PARENT, m_hItem));
  return FromItem(m_hTree, parent);
}

void CTreeViewNode::Refresh() const {
  RECT r{};
  *reinterpret_cast<HTREEITEM*>(&r) = m_hItem;
  if (Tree(m_hTree, TVM_GETITEMRECT, FALSE, &r)) ::InvalidateRect(m_hTree, &r, TRUE);
}

void CTreeViewNode::Select() const {
  Tree(m_hTree, TVM_SELECTITEM, TVGN_CARET, m_hItem);
  Tree(m_hTree, TVM_ENSUREVISIBLE, 0, m_hItem);
}

void CTreeViewNode::Expand() const { Tree(m_hTree, TVM_EXPAND, TVE_EXPAND, m_hItem); }

bool CTreeViewNode::EditLabel() {
  g_editSelStart = -1;
  ::SetFocus(m_hTree);
  HWND tree = m_hTree;
  Tree(tree, TVM_ENSUREVISIBLE, 0, m_hItem);
  auto* edit = reinterpret_cast<HWND>(Tree(tree, TVM_EDITLABELA, 0, m_hItem));
  if (edit != nullptr && g_editSelStart >= 0) ::SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(g_editSelStart), -1);
  g_editSelStart = -1;
  return edit != nullptr;
}

void CTreeViewNode::SelectEditTextFrom(int start) { g_editSelStart = start; }

HTREEITEM InsertNode(CTreeViewNode* node, HTREEITEM parent, HTREEITEM after) {
  if (node == nullptr) return nullptr;
  TVINSERTSTRUCTA in{};
  in.hParent = parent != nullptr ? parent : TVI_ROOT;
  in.hInsertAfter = after != nullptr ? after : TVI_LAST;
  in.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  in.item.pszText = LPSTR_TEXTCALLBACKA;
  in.item.iImage = I_IMAGECALLBACK;
  in.item.iSelectedImage = I_IMAGECALLBACK;
  in.item.lParam = reinterpret_cast<LPARAM>(node);
  auto* item = reinterpret_cast<HTREEITEM>(Tree(node->m_hTree, TVM_INSERTITEMA, 0, &in));
  if (item == nullptr) {
    delete node;
    return nullptr;
  }
  node->m_hItem = item;
  node->Populate();
  return item;
}

void DeleteNode(CTreeViewNode* node) {
  if (node != nullptr) Tree(node->GetTree(), TVM_DELETEITEM, 0, node->GetItem());
}

bool IsTreeLabelEditing(HWND tree) { return ::SendMessageA(tree, TVM_GETEDITCONTROL, 0, 0) != 0; }

LRESULT HandleTreeNodeNotify(NMHDR* header, bool& handled) {
  handled = false;
  if (header == nullptr) return 0;
  HWND tree = header->hwndFrom;
  switch (header->code) {
    case TVN_GETDISPINFOA: {
      auto* di = reinterpret_cast<NMTVDISPINFOA*>(header);
      auto* node = reinterpret_cast<CTreeViewNode*>(di->item.lParam);
      handled = true;
      if (node == nullptr) return 0;
      if ((di->item.mask & TVIF_TEXT) && di->item.pszText != nullptr && di->item.cchTextMax > 0) {
        di->item.pszText[0] = 0;
        node->GetText(di->item.pszText, di->item.cchTextMax);
      }
      if (di->item.mask & TVIF_IMAGE) di->item.iImage = node->GetImage(di->item.state);
      if (di->item.mask & TVIF_SELECTEDIMAGE) di->item.iSelectedImage = node->GetSelectedImage(di->item.state);
      if (di->item.mask & TVIF_CHILDREN) di->item.cChildren = node->HasChildren() ? 1 : 0;
      return 0;
    }
    case TVN_ITEMEXPANDINGA: {
      auto* nm = reinterpret_cast<NMTREEVIEWA*>(header);
      auto* node = reinterpret_cast<CTreeViewNode*>(nm->itemNew.lParam);
      handled = true;
      if (node == nullptr) return 0;
      return (nm->action == TVE_COLLAPSE ? node->CanCollapse() : node->CanExpand()) ? FALSE : TRUE;
    }
    case TVN_ITEMEXPANDEDA: {
      auto* nm = reinterpret_cast<NMTREEVIEWA*>(header);
      auto* node = reinterpret_cast<CTreeViewNode*>(nm->itemNew.lParam);
      handled = true;
      if (node == nullptr) return 0;
      if (nm->action == TVE_COLLAPSE) {
        node->OnCollapsed();
      } else {
        node->OnExpanded();
        // Not while the tree opens the parents of an item it selects.
        bool below = false;
        for (auto* c = reinterpret_cast<HTREEITEM>(Tree(tree, TVM_GETNEXTITEM, TVGN_CARET, nullptr)); c != nullptr && !below;
             c = reinterpret_cast<HTREEITEM>(Tree(tree, TVM_GETNEXTITEM, TVGN_PARENT, c)))
          below = c == nm->itemNew.hItem;
        if (!below) Tree(tree, TVM_SELECTITEM, TVGN_CARET, nm->itemNew.hItem);
      }
      return 0;
    }
    case TVN_SELCHANGEDA: {
      auto* nm = reinterpret_cast<NMTREEVIEWA*>(header);
      handled = true;
      if (auto* node = reinterpret_cast<CTreeViewNode*>(nm->itemNew.lParam)) node->OnSelected();
      return 0;
    }
    case TVN_DELETEITEMA: {
      auto* nm = reinterpret_cast<NMTREEVIEWA*>(header);
      handled = true;
      delete reinterpret_cast<CTreeViewNode*>(nm->itemOld.lParam);
      return 0;
    }
    case TVN_BEGINLABELEDITA: {
      auto* di = reinterpret_cast<NMTVDISPINFOA*>(header);
      auto* node = reinterpret_cast<CTreeViewNode*>(di->item.lParam);
      handled = true;
      if (node == nullptr || !node->CanEdit()) return TRUE;
      node->BeginEdit(di->item.pszText != nullptr ? di->item.pszText : "");
      return FALSE;
    }
    case TVN_ENDLABELEDITA: {
      auto* di = reinterpret_cast<NMTVDISPINFOA*>(header);
      auto* node = reinterpret_cast<CTreeViewNode*>(di->item.lParam);
      handled = true;
      if (node == nullptr) return FALSE;
      if (di->item.pszText != nullptr) node->EndEdit(di->item.pszText);
      else node->CancelEdit();
      return FALSE;
    }
    default: return 0;
  }
}

bool CTreeNodeSite::AskBankNumber(int& bank) {
  CBankNumberDlg dialog(bank);
  if (dialog.DoModal() != IDOK) return false;
  bank = dialog.GetNumber();
  return true;
}

bool CTreeNodeSite::AskPatchNumber(int& patch) {
  CPatchNumberDlg dialog(patch);
  if (dialog.DoModal() != IDOK) return false;
  patch = dialog.GetNumber();
  return true;
}

bool CTreeNodeSite::AskExportPath(CString& path) {
  kv::midi::RegisterInstrumentEditorResources();
  char file[1024] = {};
  char filter[256] = {};
  LoadFilterString(nullptr, IDS_INSTRUMENT_FILE_FILTER, filter, sizeof filter);
  const CString title = kv::midi::EditorString(kv::midi::ids::kExportTitle);
  const CString folder = InstrumentFileFolder();
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = ::GetActiveWindow();
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrTitle = title;
  ofn.lpstrDefExt = "INS";
  ofn.lpstrInitialDir = folder.IsEmpty() ? nullptr : static_cast<LPCSTR>(folder);
  ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  if (!GetSaveFileNameA(&ofn)) return false;
  path = file;
  return true;
}

void SetTreeNodeSite(CTreeNodeSite* site) { g_site = site; }
CTreeNodeSite& GetTreeNodeSite() { return g_site != nullptr ? *g_site : g_plainSite; }

CString& InstrumentFileFolder() {
  static CString folder;
  return folder;
}

void NodeBeep() { ::MessageBeep(MB_ICONEXCLAMATION); }
