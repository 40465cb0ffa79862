// The node kinds of the instrument editor. Left tree: the instruments with their banks, patches,
// controller, RPN and NRPN lists and bank select method. Right tree: the name lists of the five
// kinds (a list's derived lists below it, then its own names) and the bank select methods.
// Lists and methods are dragged from the right tree onto an instrument's items.
#pragma once

#include "base/kvcomptr.h"
#include "midi/InstrMgr/TreeViewNode/treeviewnode.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"

// The five kinds of name lists, in the order of the name tree's roots.
enum NameKind { kPatchKind = 0, kNoteKind, kControllerKind, kRpnKind, kNrpnKind };
CNameListSet& NameKindSet(NameKind kind);
// 128, or 16384 for RPN and NRPN lists.
int NameKindCount(NameKind kind);

// Fills the trees as the editor opens: "Instrumente" expanded in the left, the five name roots
// and the bank select methods in the right. The root item of the left tree is returned.
HTREEITEM PopulateInstrumentTree(HWND tree);
void PopulateNameTree(HWND tree);
// The item of an instrument below the left tree's root; 0 for none.
HTREEITEM FindInstrumentItem(HWND tree, const CInstrument* instrument);

// "bank = list" or "patch = list": "*" or a number from 0 to `high` (starting with a digit),
// '=', the list's name without the blanks around it. False for any other text.
bool ParseNumberedLabel(LPCSTR text, int high, bool allowAny, int& number, CString& name);

// ---- instrument tree ------------------------------------------------------------------------

class CNodeRootInstruments : public CTreeViewNode {
 public:
  using CTreeViewNode::CTreeViewNode;
  BOOL Populate() override;
  void GetText(LPSTR buffer, int size) override;
  int GetImage(UINT state) override;
  void OnSelected() override;
  BOOL CanAdd() override { return TRUE; }
  CString GetAddLabel() override;
  void DoAdd() override;
  // Sorts the instruments by their labels.
  void SortChildren();
  // A new instrument "<neuen Namen eingeben>" after `after` (TVI_FIRST: first), its label open.
  void NewInstrument(HTREEITEM after);
};

// The nodes below an instrument.
class CNodeInstrPart : public CTreeViewNode {
 public:
  CNodeInstrPart(HWND tree, CInstrument* instrument) : CTreeViewNode(tree), m_pInstrument(instrument) {}
  CInstrument* GetInstrument() const { return m_pInstrument; }
  void OnSelected() override;

 protected:
  CInstrument* m_pInstrument;
};

class CNodeInstr : public CNodeInstrPart {
 public:
  using CNodeInstrPart::CNodeInstrPart;
  BOOL Populate() override;
  void GetText(LPSTR buffer, int size) override;
  int GetImage(UINT) override;
  BOOL CanEdit() override { return TRUE; }
  void EndEdit(LPCSTR text) override;
  void CancelEdit() override;
  BOOL CanNew() override { return TRUE; }
  CString GetNewLabel() override;
  void DoNew() override;
  BOOL CanDelete() override { return TRUE; }
  void DoDelete() override;
  void AddMenuItems(CMenu* menu, UINT firstId) override;
  void DoMenuCommand(UINT id, UINT firstId) override;
  void MarkPending() { m_bPending = true; }
  // Writes the instrument with the lists it names to a file the user picks.
  void Export();

 private:
  void DeleteWithInstrument();
};

class CNodeInstrBankRoot : public CNodeInstrPart {
 public:
  using CNodeInstrPart::CNodeInstrPart;
  BOOL Populate() override;
  void GetText(LPSTR buffer, int size) override;
  int GetImage(UINT state) override;
  BOOL CanAdd() override { return TRUE; }
  CString GetAddLabel() override;
  void DoAdd() override;
  BOOL CanDrop(CTreeViewNode* dragged) override;
  void Drop(CTreeViewNode* dragged, HTREEITEM* select) override;
  // The bank's list is set and its item (made in bank order when missing) refreshed; returned.
  HTREEITEM SetBank(int bank, CNameList* list);
  class CNodeInstrBank* FindBank(int bank);
};

class CNodeInstrBank : public CNodeInstrPart {
 public:
  CNodeInstrBank(HWND tree, CInstrument* instrument, int bank) : CNodeInstrPart(tree, instrument), m_nBank(bank) {}
  int GetBank() const { return m_nBank; }
  BOOL Populate() override;
  void GetText(LPSTR buffer, int size) override;
  int GetImage(UINT) override;
  BOOL CanEdit() override { return TRUE; }
  void EndEdit(LPCSTR text) override;
  void CancelEdit() override;
  BOOL CanNew() override;
  CString GetNewLabel() override;
  void DoNew() override;
  BOOL CanDelete() override { return TRUE; }
  void DoDelete() override;
  void AddMenuItems(CMenu* menu, UINT firstId) override;
  void DoMenuCommand(UINT id, UINT firstId) override;
  BOOL CanDrop(CTreeViewNode* dragged) override;
  void Drop(CTreeViewNode* dragged, HTREEITEM* select) override;
  void MarkPending() { m_bPending = true; }

 private:
  CNodeInstrBankRoot* Root() const;
  int m_nBank;
};

class CNodeInstrPatchRoot : public CNodeInstrPart {
 public:
  CNodeInstrPatchRoot(HWND tree, CInstrument* instrument, int bank) : CNodeInstrPart(tree, instrument), m_nBank(bank) {}
  int GetBank() const { return m_nBank; }
  BOOL Populate() override;
  void GetText(LPSTR buffer, int size) override;
  int GetImage(UINT state) override;
  BOOL CanAdd() override { return TRUE; }
  CString GetAddLabel() override;
  void DoAdd() override;
  BOOL CanDrop(CTreeViewNode* dragged) override;
  void Drop(CTreeViewNode* dragged, HTREEITEM* select) override;
  HTREEITEM SetPatch(int patch, CNameList* list);
  class CNodeInstrPatch* FindPatch(int patch);

 private:
  int m_nBank;
};

class CNodeInstrPatch : public CNodeInstrPart {
 public:
  CNodeInstrPatch(HWND tree, CInstrument* instrument, int bank, int patch)
      : CNodeInstrPart(tree, instrument), m_nBank(bank), m_nPatch(patch) {}
  int GetPatch() const { return m_nPatch; }
  void GetText(LPSTR buffer, int size) override;
  int GetImage(UINT) override;
  BOOL CanEdit() override { return TRUE; }
  void EndEdit(LPCSTR text) override;
  void CancelEdit() override;
  BOOL CanNew() override;
  CString GetNewLabel() override;
  void DoNew() override;
  BOOL CanDelete() override { return TRUE; }
  void DoDelete() override;
  void AddMenuItems(CMenu* menu, UINT firstId) override;
  void DoMenuCommand(UINT id, UINT firstId) override;
  BOOL CanDrop(CTreeViewNode* dragged) override;
  void Drop(CTreeViewNode* dragged, HTREEITEM* select) override;
  void MarkPending() { m_bPending = true; }

 private:
  CNodeInstrPatchRoot* Root() const;
  int m_nBank, m_nPatch;
};

// The controller, RPN or NRPN list of an instrument.
class CNodeInstrKindList : public CNodeInstrPart {
 public:
  CNodeInstrKindList(HWND tree, CInstrument* instrument, NameKind kind) : CNodeInstrPart(tree, instrument), m_kind(kind) {}
  void GetText(LPSTR buffer, int size) override;
  int GetImage(UINT) override;
  BOOL CanDrop(CTreeViewNode* dragged) override;
  void Drop(CTreeViewNode* dragged, HTREEITEM* select) override;

 private:
  NameKind m_kind;
};

class CNodeInstrCtrl : public CNodeInstrKindList {
 public:
  CNodeInstrCtrl(HWND tree, CInstrument* instrument) : CNodeInstrKindList(tree, instrument, kControllerKind) {}
};
class CNodeInstrRpn : public CNodeInstrKindList {
 public:
  CNodeInstrRpn(HWND tree, CInstrument* instrument) : CNodeInstrKindList(tree, instrument, kRpnKind) {}
};
class CNodeInstrNrpn : public CNodeInstrKindList {
 public:
  CNodeInstrNrpn(HWND tree, CInstrument* instrument) : CNodeInstrKindList(tree, instrument, kNrpnKind) {}
};

class CNodeInstrBankSel : public CNodeInstrPart {
 public:
  using CNodeInstrPart::CNodeInstrPart;
  void GetText(LPSTR buffer, int size) override;
  int GetImage(UINT) override;
  BOOL CanDrop(CTreeViewNode* dragged) override;
  void Drop(CTreeViewNode* dragged, HTREEITEM* select) override;
};

// ---- name tree ------------------------------------------------------------------------------

class CNodeRootNames : public CTreeViewNode {
 public:
  CNodeRootNames(HWND tree, NameKind kind) : CTreeViewNode(tree), m_kind(kind) {}
  NameKind GetKind() const { return m_kind; }
  BOOL Populate() override;
  void GetText(LPSTR buffer, int size) override;
  int GetImage(UINT state) override;
  void OnSelected() override;
  BOOL CanAdd() override { return TRUE; }
  CString GetAddLabel() override;
  void DoAdd() override;
  BOOL CanDrop(CTreeViewNode* dragged) override;
  void Drop(CTreeViewNode* dragged, HTREEITEM* select) override;
  // A new list "<neuen Titel eingeben>" after `after` below this root, its label open.
  void NewList(HTREEITEM after);

 private:
  NameKind m_kind;
};

class CNodeRootPatchNames : public CNodeRootNames {
 public:
  explicit CNodeRootPatchNames(HWND tree) : CNodeRootNames(tree, kPatchKind) {}
};
class CNodeRootNoteNames : public CNodeRootNames {
 public:
  explicit CNodeRootNoteNames(HWND tree) : CNodeRootNames(tree, kNoteKind) {}
};
class CNodeRootCtrlNames : public CNodeRootNames {
 public:
  explicit CNodeRootCtrlNames(HWND tree) : CNodeRootNames(tree, kControllerKind) {}
};
class CNodeRootRpnNames : public CNodeRootNames {
 public:
  explicit CNodeRootRpnNames(HWND tree) : CNodeRootNames(tree, kRpnKind) {}
};
class CNodeRootNrpnNames : public CNodeRootNames {
 public:
  explicit CNodeRootNrpnNames(HWND tree) : CNodeRootNames(tree, kNrpnKind) {}
};

class CNodeNameList : public CTreeViewNode {
 public:
  CNodeNameList(HWND tree, NameKind kind, CNameList* list) : CTreeViewNode(tree), m_kind(kind), m_list(list) {}
  NameKind GetKind() const { return m_kind; }
  CNameList* GetList() const { return m_list; }
  BOOL Populate() override;
  void GetText(LPSTR buffer, int size) override;
  int GetImage(UINT) override;
  void OnSelected() override;
  BOOL CanEdit() override;
  void EndEdit(LPCSTR text) override;
  void CancelEdit() override;
  BOOL CanNew() override { return TRUE; }
  CString GetNewLabel() override;
  void DoNew() override;
  BOOL CanAdd() override;
  CString GetAddLabel() override;
  void DoAdd() override;
  BOOL CanDelete() override;
  void DoDelete() override;
  BOOL CanDrag() override { return TRUE; }
  BOOL CanDrop(CTreeViewNode* dragged) override;
  void Drop(CTreeViewNode* dragged, HTREEITEM* select) override;
  void MarkPending() { m_bPending = true; }
  // Derived lists first (by name), then the names by number.
  void SortChildren();
  CNodeRootNames* Root() const;

 private:
  void DeleteWithList();
  NameKind m_kind;
  KVComPtr<CNameList> m_list;
};

class CNodeNameItem : public CTreeViewNode {
 public:
  CNodeNameItem(HWND tree, NameKind kind, CNameList* list, int number) : CTreeViewNode(tree), m_kind(kind), m_list(list), m_nNumber(number) {}
  int GetNumber() const { return m_nNumber; }
  void GetText(LPSTR buffer, int size) override;
  int GetImage(UINT) override;
  void OnSelected() override;
  BOOL CanEdit() override { return TRUE; }
  void BeginEdit(LPCSTR text) override;
  void EndEdit(LPCSTR text) override;
  void CancelEdit() override;
  BOOL CanNew() override { return TRUE; }
  CString GetNewLabel() override;
  void DoNew() override;
  BOOL CanDelete() override { return TRUE; }
  void DoDelete() override;
  BOOL CanDrag() override { return TRUE; }
  void MarkPending() { m_bPending = true; }

 private:
  NameKind m_kind;
  KVComPtr<CNameList> m_list;
  int m_nNumber;
};

class CNodeRootBankSel : public CTreeViewNode {
 public:
  using CTreeViewNode::CTreeViewNode;
  BOOL Populate() override;
  void GetText(LPSTR buffer, int size) override;
  int GetImage(UINT state) override;
  void OnSelected() override;
};

class CNodeBankSelMethod : public CTreeViewNode {
 public:
  CNodeBankSelMethod(HWND tree, int method) : CTreeViewNode(tree), m_nMethod(method) {}
  int GetMethod() const { return m_nMethod; }
  void GetText(LPSTR buffer, int size) override;
  int GetImage(UINT) override;
  void OnSelected() override;
  BOOL CanDrag() override { return TRUE; }

 private:
  int m_nMethod;
};

// The label of a bank select method.
CString BankSelMethodLabel(int method);
