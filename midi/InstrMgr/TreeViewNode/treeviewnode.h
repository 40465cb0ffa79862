// The items of the instrument editor's two trees are backed by node objects: a node says what
// its item shows and which commands, edits and drops it takes, and acts on the live instruments
// and name lists. Nodes belong to their items: deleting an item deletes its node.
//
// Nodes talk to the tree only through its messages, so they work in any tree view whose parent
// passes its notifications to HandleTreeNodeNotify; what they need of the editor around them
// (status texts, the bank and patch number questions) goes through a CTreeNodeSite.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/wndapi.h"

class CMenu;

class CTreeViewNode {
 public:
  explicit CTreeViewNode(HWND tree) : m_hTree(tree) {}
  CTreeViewNode(const CTreeViewNode&) = delete;
  CTreeViewNode& operator=(const CTreeViewNode&) = delete;

  // Inserts the children after the node's own insertion.
  virtual BOOL Populate() { return TRUE; }
  virtual void GetText(LPSTR buffer, int size) = 0;
  virtual int GetImage(UINT state) = 0;
  virtual int GetSelectedImage(UINT state) { return GetImage(state); }
  virtual BOOL CanEdit() { return FALSE; }
  virtual void BeginEdit(LPCSTR /*text*/) {}
  virtual void EndEdit(LPCSTR /*text*/) {}
  virtual void CancelEdit() {}
  virtual BOOL HasChildrenCallback() { return FALSE; }
  virtual BOOL HasChildren() { return FALSE; }
  virtual BOOL CanExpand() { return TRUE; }
  virtual void OnExpanded() {}
  virtual BOOL CanCollapse() { return TRUE; }
  virtual void OnCollapsed() {}
  virtual void OnSelected() {}
  virtual BOOL CanNew() { return FALSE; }
  virtual CString GetNewLabel() { return CString(); }
  virtual void DoNew() {}
  virtual BOOL CanAdd() { return FALSE; }
  virtual CString GetAddLabel() { return CString(); }
  virtual void DoAdd() {}
  virtual BOOL CanDelete() { return FALSE; }
  virtual void DoDelete() {}
  virtual void AddMenuItems(CMenu* /*menu*/, UINT /*firstId*/) {}
  virtual void DoMenuCommand(UINT /*id*/, UINT /*firstId*/) {}
  virtual BOOL Reserved1() { return FALSE; }
  virtual void Reserved2() {}
  virtual BOOL CanDrag() { return FALSE; }
  virtual BOOL CanDrop(CTreeViewNode* /*dragged*/) { return FALSE; }
  // `select` receives the item to select afterwards (left as it is: the target).
  virtual void Drop(CTreeViewNode* /*dragged*/, HTREEITEM* /*select*/) {}
  virtual ~CTreeViewNode() = default;

  HWND GetTree() const { return m_hTree; }
  HTREEITEM GetItem() const { return m_hItem; }
  // The node of an item of the tree; null for none.
  static CTreeViewNode* FromItem(HWND tree, HTREEITEM item);
  // The label as the tree shows it now.
  CString GetLabel();
  CTreeViewNode* GetParentNode() const;
  // The label is asked for again.
  void Refresh() const;
  void Select() const;
  void Expand() const;
  // Opens the label editor; false when the node refuses.
  bool EditLabel();

 protected:
  // While the label editor opens: the part of the text from `start` on is selected.
  static void SelectEditTextFrom(int start);
  // The first edit of an item just made by New or Add: cancelling it deletes the item again.
  bool m_bPending = false;

 private:
  friend HTREEITEM InsertNode(CTreeViewNode*, HTREEITEM, HTREEITEM);
  HWND m_hTree;
  HTREEITEM m_hItem = nullptr;
};

// Inserts the node's item (text and pictures by callback, the node as item data) and populates
// it. 0 when the item could not be made; the node is deleted then.
HTREEITEM InsertNode(CTreeViewNode* node, HTREEITEM parent, HTREEITEM after);
// Deletes the node's item and so the node.
void DeleteNode(CTreeViewNode* node);
// The nodes of an item's children, in tree order.
template <typename F>
void ForEachChildNode(HWND tree, HTREEITEM parent, F&& f) {
  for (auto* c = reinterpret_cast<HTREEITEM>(::SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent))); c != nullptr;) {
    auto* next = reinterpret_cast<HTREEITEM>(::SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(c)));
    if (CTreeViewNode* n = CTreeViewNode::FromItem(tree, c)) f(n);
    c = next;
  }
}

// The tree notifications the nodes answer: texts, pictures, children, expanding, selection,
// label editing and item deletion. Sets `handled` and gives the notification's result.
LRESULT HandleTreeNodeNotify(NMHDR* header, bool& handled);
// A label edit is open in the tree.
bool IsTreeLabelEditing(HWND tree);

// What the nodes ask of the editor around them.
class CTreeNodeSite {
 public:
  virtual ~CTreeNodeSite() = default;
  // The status text beside the tree.
  virtual void SetStatusText(HWND /*tree*/, LPCSTR /*text*/) {}
  // The bank (-1 any .. 16383) or patch (-1 .. 127) number for a list; false: the command ends.
  virtual bool AskBankNumber(int& bank);
  virtual bool AskPatchNumber(int& patch);
  // Instrument labels show other lists now.
  virtual void RepaintInstrumentTree() {}
  // Where to export an instrument; false: nothing is written.
  virtual bool AskExportPath(CString& path);
};

// Null: the plain site (number dialogs, the save-file dialog, no status texts).
void SetTreeNodeSite(CTreeNodeSite* site);
CTreeNodeSite& GetTreeNodeSite();

// The folder of the last import or export of definitions.
CString& InstrumentFileFolder();
// The exclamation beep of a refused command.
void NodeBeep();

// The wait cursor while it lives.
class CEditorWaitCursor {
 public:
  CEditorWaitCursor() : m_hOld(::SetCursor(::LoadCursorA(nullptr, IDC_WAIT))) {}
  ~CEditorWaitCursor() { ::SetCursor(m_hOld); }
  CEditorWaitCursor(const CEditorWaitCursor&) = delete;
  CEditorWaitCursor& operator=(const CEditorWaitCursor&) = delete;

 private:
  HCURSOR m_hOld;
};
