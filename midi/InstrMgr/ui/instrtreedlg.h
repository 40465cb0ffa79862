// The editor of instrument definitions and name lists: the instruments with what they use in the
// left tree, the name lists and bank select methods in the right; lists and methods are dragged
// onto an instrument's items. Every change acts on the live definitions at once; Close writes
// MASTER.INS.
#pragma once

#include "midi/InstrMgr/TreeViewNode/treeviewnode.h"
#include "midi/InstrMgr/instrument.h"
#include "platform/ui/afxdlg.h"

constexpr UINT IDD_INSTRUMENT_TREE = 954;
constexpr UINT IDC_INSTRUMENT_TREE = 8802;
constexpr UINT IDC_NAME_TREE = 8803;
constexpr UINT IDC_INSTRUMENT_STATUS = 8804;
constexpr UINT IDC_NAME_STATUS = 8805;
constexpr UINT IDC_IMPORT_DEFINITIONS = 8810;

// Commands of the trees' context menu; the node's own items follow from kCmdNodeFirst.
enum : UINT {
  kCmdNew = 10000, kCmdAdd, kCmdDelete, kCmdEdit, kCmdExpand, kCmdExpandAll, kCmdCollapse, kCmdCollapseAll,
  kCmdNodeFirst = 10008, kCmdNodeLast = 10058,
};

class CMenu;

class CInstrumentTreeDlg : public CDialog, public CTreeNodeSite {
 public:
  explicit CInstrumentTreeDlg(CInstrument* select = nullptr, CWnd* parent = nullptr);
  ~CInstrumentTreeDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  // The context menu of a tree's node, as the right click shows it.
  static void BuildContextMenu(CMenu& menu, CTreeViewNode* node);
  // A menu or key command on the selected item of `tree`.
  void DoTreeCommand(HWND tree, UINT id);
  // The cursor a drag shows now: 0 arrow, 1 copy, 2 no drop; -1 when no drag runs.
  int GetDragCursor() const { return m_pDragNode != nullptr ? m_nDragCursor : -1; }

  // CTreeNodeSite
  void SetStatusText(HWND tree, LPCSTR text) override;
  bool AskBankNumber(int& bank) override;
  bool AskPatchNumber(int& patch) override;
  void RepaintInstrumentTree() override;

 protected:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Populate();
  void DeleteAllItems();
  void OnImport();
  void OnKeyDown(HWND tree, UINT key);
  void ShowContextMenu(HWND tree);
  void ExpandAll(HWND tree, HTREEITEM item, bool expand);
  void BeginDrag(HWND tree, HTREEITEM item);
  void DragTo(POINT client);
  void EndDrag(bool drop);
  void UpdateDragCursor();
  HWND m_hInstrTree = nullptr;
  HWND m_hNameTree = nullptr;
  HIMAGELIST m_hImages = nullptr;
  CInstrument* m_pSelect;
  CTreeNodeSite* m_pOldSite = nullptr;
  // The drag: its node and tree, the target and its tree.
  CTreeViewNode* m_pDragNode = nullptr;
  HWND m_hDragTree = nullptr;
  HTREEITEM m_hDropItem = nullptr;
  HWND m_hDropTree = nullptr;
  HIMAGELIST m_hDragImage = nullptr;
  int m_nDragCursor = 0;
};
