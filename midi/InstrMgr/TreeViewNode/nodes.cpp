#include "midi/InstrMgr/TreeViewNode/nodes.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "midi/InstrMgr/TreeViewNode/editorres.h"
#include "midi/InstrMgr/insfile.h"
#include "midi/InstrMgr/instrmgrhost.h"
#include "platform/com/taskmem.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/menu.h"

namespace {

using namespace kv::midi::ids;

CString Str(UINT id) { return kv::midi::EditorString(id); }

void CopyText(LPSTR buffer, int size, const CString& text) {
  if (buffer == nullptr || size <= 0) return;
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s", static_cast<LPCSTR>(text));
}

CString Format(UINT id, LPCSTR a, LPCSTR b = "") {
  char text[512] = {};
  std::snprintf(text, sizeof text, Str(id), a, b);
  return CString(text);
}

int FolderImage(UINT state) { return kv::midi::EditorImage((state & TVIS_EXPANDED) ? kIconFolderOpen : kIconFolder); }

WORD Word(int number) { return number < 0 ? IInstrument::kAny : static_cast<WORD>(number); }

CString NumberText(int number) {
  if (number < 0) return CString("*");
  char text[16];
  std::snprintf(text, sizeof text, "%d", number);
  return CString(text);
}

CString Title(CNameList* list) { return list != nullptr ? list->GetTitle() : CString(); }

LRESULT Tree(HWND tree, UINT message, WPARAM w, LPARAM l) { return ::SendMessageA(tree, message, w, l); }

HTREEITEM NextItem(HWND tree, HTREEITEM item, UINT code) {
  return reinterpret_cast<HTREEITEM>(Tree(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}

int Ask(const CString& text, UINT type) { return AfxMessageBox(text, type); }

void HostMessage(UINT id) {
  if (IInstrMgrHostApp* host = GetInstrMgrHostApp()) host->MessageBox(Str(id));
}

KVComPtr<CNameList> Adopt(CNameList* list) {
  KVComPtr<CNameList> held;
  held.Attach(list);
  return held;
}

KVComPtr<CNameList> DefaultOf(NameKind kind) {
  switch (kind) {
    case kPatchKind: return Adopt(CNameList::GetDefaultPatchNames());
    case kNoteKind: return Adopt(CNameList::GetDefaultNoteNames());
    case kControllerKind: return Adopt(CNameList::GetDefaultControllerNames());
    case kRpnKind: return Adopt(CNameList::GetDefaultRpnNames());
    default: return Adopt(CNameList::GetDefaultNrpnNames());
  }
}

// The node's list when it is a list of the kind.
CNameList* DraggedList(CTreeViewNode* dragged, NameKind kind) {
  auto* node = dynamic_cast<CNodeNameList*>(dragged);
  return node != nullptr && node->GetKind() == kind ? node->GetList() : nullptr;
}

EditorIcon ListIcon(NameKind kind) {
  static const EditorIcon kIcons[] = {kIconPatchList, kIconNoteList, kIconCtrlList, kIconRpnList, kIconNrpnList};
  return kIcons[kind];
}

EditorIcon NameIcon(NameKind kind) {
  static const EditorIcon kIcons[] = {kIconPatchName, kIconNoteName, kIconCtrlName, kIconRpnName, kIconNrpnName};
  return kIcons[kind];
}

CString KindWord(NameKind kind) { return Str(kKindWords + kind); }

// Inserts `node` below `parent` before the first child for which `after` says it comes later.
template <typename Later>
HTREEITEM InsertInOrder(HWND tree, HTREEITEM parent, CTreeViewNode* node, Later later) {
  HTREEITEM previous = TVI_FIRST;
  for (HTREEITEM c = NextItem(tree, parent, TVGN_CHILD); c != nullptr; c = NextItem(tree, c, TVGN_NEXT)) {
    if (later(CTreeViewNode::FromItem(tree, c))) break;
    previous = c;
  }
  return InsertNode(node, parent, previous);
}

void SelectAndEdit(CTreeViewNode* node) {
  node->Select();
  node->EditLabel();
}

// The child of `root` of kind Node whose number (`number` of it) is n; null without one.
template <class Node, typename Number>
Node* FindNumbered(CTreeViewNode* root, int n, Number number) {
  Node* found = nullptr;
  ForEachChildNode(root->GetTree(), root->GetItem(), [&](CTreeViewNode* c) {
    auto* node = dynamic_cast<Node*>(c);
    if (found == nullptr && node != nullptr && number(node) == n) found = node;
  });
  return found;
}

// The child numbered n shown and selected: an existing one refreshed, else `make()` inserted
// before the first child of its kind numbered above n. Its item, or null when it could not be
// inserted.
template <class Node, typename Number, typename Make>
HTREEITEM ShowNumbered(CTreeViewNode* root, int n, Number number, Make make) {
  if (Node* existing = FindNumbered<Node>(root, n, number)) {
    existing->Refresh();
    existing->Select();
    return existing->GetItem();
  }
  Node* node = make();
  HTREEITEM item = InsertInOrder(root->GetTree(), root->GetItem(), node, [&](CTreeViewNode* c) {
    auto* other = dynamic_cast<Node*>(c);
    return other != nullptr && number(other) > n;
  });
  if (item != nullptr) node->Select();
  return item;
}

// A new child numbered 0 inserted before the first of its kind with a number, and its label
// opened; false when it could not be inserted.
template <class Node, typename Number>
bool AddNumberedForEdit(CTreeViewNode* root, Node* node, Number number) {
  if (InsertInOrder(root->GetTree(), root->GetItem(), node, [&](CTreeViewNode* c) {
        auto* other = dynamic_cast<Node*>(c);
        return other != nullptr && number(other) >= 0;
      }) == nullptr)
    return false;
  node->MarkPending();
  SelectAndEdit(node);
  return true;
}

}  // namespace

CNameListSet& NameKindSet(NameKind kind) { return InsSectionSet(static_cast<int>(kind)); }
int NameKindCount(NameKind kind) { return InsSectionCount(static_cast<int>(kind)); }

CString BankSelMethodLabel(int method) {
  static const UINT kIds[] = {kMethodNormal, kMethodController0, kMethodController32, kMethodPatch100};
  return method >= 0 && method < 4 ? Str(kIds[method]) : CString();
}

bool ParseNumberedLabel(LPCSTR text, int high, bool allowAny, int& number, CString& name) {
  if (text == nullptr) return false;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '*') {
    if (!allowAny) return false;
    number = -1;
    ++p;
  } else {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      value = value * 10 + (*p - '0');
      if (value > high) return false;
      ++p;
    }
    number = static_cast<int>(value);
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '=') return false;
  CString rest(p + 1);
  rest.TrimLeft();
  rest.TrimRight();
  name = rest;
  return true;
}

// ---- filling the trees --------------------------------------------------------------------------

HTREEITEM PopulateInstrumentTree(HWND tree) {
  HTREEITEM root = InsertNode(new CNodeRootInstruments(tree), TVI_ROOT, TVI_LAST);
  if (root != nullptr) Tree(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
  return root;
}

void PopulateNameTree(HWND tree) {
  InsertNode(new CNodeRootPatchNames(tree), TVI_ROOT, TVI_LAST);
  InsertNode(new CNodeRootNoteNames(tree), TVI_ROOT, TVI_LAST);
  InsertNode(new CNodeRootCtrlNames(tree), TVI_ROOT, TVI_LAST);
  InsertNode(new CNodeRootRpnNames(tree), TVI_ROOT, TVI_LAST);
  InsertNode(new CNodeRootNrpnNames(tree), TVI_ROOT, TVI_LAST);
  InsertNode(new CNodeRootBankSel(tree), TVI_ROOT, TVI_LAST);
}

HTREEITEM FindInstrumentItem(HWND tree, const CInstrument* instrument) {
  HTREEITEM root = NextItem(tree, nullptr, TVGN_ROOT);
  HTREEITEM found = nullptr;
  ForEachChildNode(tree, root, [&](CTreeViewNode* n) {
    auto* node = dynamic_cast<CNodeInstr*>(n);
    if (found == nullptr && node != nullptr && node->GetInstrument() == instrument) found = node->GetItem();
  });
  return found;
}

// ---- instruments ----------------------------------------------------------------------------------

BOOL CNodeRootInstruments::Populate() {
  KVArray<CInstrument*>* all = CInstrument::GetAll();
  if (all == nullptr) return TRUE;
  for (int i = 0; i < all->GetCount(); ++i) {
    CInstrument* instrument = all->GetItem(i);
    if (instrument == CInstrument::GetDefault()) continue;
    InsertNode(new CNodeInstr(GetTree(), instrument), GetItem(), TVI_LAST);
  }
  SortChildren();
  return TRUE;
}

void CNodeRootInstruments::GetText(LPSTR buffer, int size) { CopyText(buffer, size, Str(kInstruments)); }
int CNodeRootInstruments::GetImage(UINT state) { return FolderImage(state); }
void CNodeRootInstruments::OnSelected() { GetTreeNodeSite().SetStatusText(GetTree(), ""); }
CString CNodeRootInstruments::GetAddLabel() { return Str(kInstrument); }
void CNodeRootInstruments::DoAdd() { NewInstrument(TVI_FIRST); }

void CNodeRootInstruments::SortChildren() { Tree(GetTree(), TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(GetItem())); }

void CNodeRootInstruments::NewInstrument(HTREEITEM after) {
  KVArray<CInstrument*>* all = CInstrument::GetAll();
  if (all == nullptr) return;
  auto* instrument = new CInstrument(Str(kNewInstrumentName));
  if (!AddInstrument(*all, instrument)) {
    delete instrument;
    NodeBeep();
    return;
  }
  auto* node = new CNodeInstr(GetTree(), instrument);
  if (InsertNode(node, GetItem(), after) == nullptr) {
    delete instrument;
    return;
  }
  node->MarkPending();
  SelectAndEdit(node);
}

void CNodeInstrPart::OnSelected() { GetTreeNodeSite().SetStatusText(GetTree(), m_pInstrument->GetName()); }

BOOL CNodeInstr::Populate() {
  HWND tree = GetTree();
  InsertNode(new CNodeInstrBankRoot(tree, m_pInstrument), GetItem(), TVI_LAST);
  InsertNode(new CNodeInstrCtrl(tree, m_pInstrument), GetItem(), TVI_LAST);
  InsertNode(new CNodeInstrRpn(tree, m_pInstrument), GetItem(), TVI_LAST);
  InsertNode(new CNodeInstrNrpn(tree, m_pInstrument), GetItem(), TVI_LAST);
  InsertNode(new CNodeInstrBankSel(tree, m_pInstrument), GetItem(), TVI_LAST);
  return TRUE;
}

void CNodeInstr::GetText(LPSTR buffer, int size) { CopyText(buffer, size, m_pInstrument->GetName()); }
int CNodeInstr::GetImage(UINT) { return kv::midi::EditorImage(kIconInstrument); }
CString CNodeInstr::GetNewLabel() { return Str(kInstrument); }

void CNodeInstr::DoNew() {
  if (auto* root = dynamic_cast<CNodeRootInstruments*>(GetParentNode())) root->NewInstrument(GetItem());
}

void CNodeInstr::DeleteWithInstrument() {
  CInstrument* instrument = m_pInstrument;
  DeleteNode(this);
  delete instrument;  // its ports and channels fall back to "<default>"
}

void CNodeInstr::EndEdit(LPCSTR text) {
  const CString name = SanitizeDefinitionName(text);
  const bool pending = m_bPending;
  m_bPending = false;
  if (name == m_pInstrument->GetName()) return;
  if (name.IsEmpty()) {
    NodeBeep();
    if (pending) DeleteWithInstrument();
    return;
  }
  CInstrument* other = nullptr;
  if (FindInstrument(*CInstrument::GetAll(), name, other) && other != m_pInstrument) {
    if (pending) DeleteWithInstrument();
    HostMessage(kInstrumentNameTaken);
    return;
  }
  m_pInstrument->SetName(name);
  if (auto* root = dynamic_cast<CNodeRootInstruments*>(GetParentNode())) root->SortChildren();
  Refresh();
  GetTreeNodeSite().SetStatusText(GetTree(), m_pInstrument->GetName());
}

void CNodeInstr::CancelEdit() {
  if (m_bPending) DeleteWithInstrument();
}

void CNodeInstr::DoDelete() {
  NodeBeep();
  if (Ask(Str(kAskDeleteInstrument), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
  if (IsInstrumentAssigned(m_pInstrument) && Ask(Str(kAskDeleteUsedInstrument), MB_OKCANCEL | MB_ICONSTOP) != IDOK) return;
  DeleteWithInstrument();
}

void CNodeInstr::AddMenuItems(CMenu* menu, UINT firstId) { menu->AppendMenu(MF_STRING, firstId, Str(kExport)); }

void CNodeInstr::DoMenuCommand(UINT id, UINT firstId) {
  if (id == firstId) Export();
}

void CNodeInstr::Export() {
  CString path;
  if (!GetTreeNodeSite().AskExportPath(path)) return;
  CEditorWaitCursor wait;
  ExportInstrument(path, m_pInstrument->GetName());
  const int slash = path.ReverseFind('/');
  if (slash >= 0) InstrumentFileFolder() = path.Left(slash);
}

// ---- banks --------------------------------------------------------------------------------------

BOOL CNodeInstrBankRoot::Populate() {
  InsertNode(new CNodeInstrBank(GetTree(), m_pInstrument, -1), GetItem(), TVI_LAST);
  int* banks = nullptr;
  int count = 0;
  if (m_pInstrument->GetBanks(&banks, &count)) {
    for (int i = 0; i < count; ++i)
      if (banks[i] >= 0) InsertNode(new CNodeInstrBank(GetTree(), m_pInstrument, banks[i]), GetItem(), TVI_LAST);
    CoTaskMemFree(banks);
  }
  return TRUE;
}

void CNodeInstrBankRoot::GetText(LPSTR buffer, int size) { CopyText(buffer, size, Str(kBankRoot)); }
int CNodeInstrBankRoot::GetImage(UINT state) { return FolderImage(state); }
CString CNodeInstrBankRoot::GetAddLabel() { return Str(kNewBank); }

namespace {
int BankOf(CNodeInstrBank* node) { return node->GetBank(); }
int PatchOf(CNodeInstrPatch* node) { return node->GetPatch(); }
}  // namespace

void CNodeInstrBankRoot::DoAdd() {
  if (m_pInstrument->GetPatchNameMap().GetCount() == 0) {
    AddNumberedForEdit(this, new CNodeInstrBank(GetTree(), m_pInstrument, 0), BankOf);
    return;
  }
  NodeBeep();
  Expand();
}

CNodeInstrBank* CNodeInstrBankRoot::FindBank(int bank) { return FindNumbered<CNodeInstrBank>(this, bank, BankOf); }

HTREEITEM CNodeInstrBankRoot::SetBank(int bank, CNameList* list) {
  m_pInstrument->SetPatchNames(Word(bank), list);
  return ShowNumbered<CNodeInstrBank>(this, bank, BankOf,
                                      [&] { return new CNodeInstrBank(GetTree(), m_pInstrument, bank); });
}

BOOL CNodeInstrBankRoot::CanDrop(CTreeViewNode* dragged) { return DraggedList(dragged, kPatchKind) != nullptr; }

void CNodeInstrBankRoot::Drop(CTreeViewNode* dragged, HTREEITEM* select) {
  CNameList* list = DraggedList(dragged, kPatchKind);
  int bank = -1;
  if (list == nullptr || !GetTreeNodeSite().AskBankNumber(bank)) return;
  HTREEITEM item = SetBank(bank, list);
  if (select != nullptr && item != nullptr) *select = item;
}

CNodeInstrBankRoot* CNodeInstrBank::Root() const { return dynamic_cast<CNodeInstrBankRoot*>(GetParentNode()); }

BOOL CNodeInstrBank::Populate() {
  InsertNode(new CNodeInstrPatchRoot(GetTree(), m_pInstrument, m_nBank), GetItem(), TVI_LAST);
  return TRUE;
}

void CNodeInstrBank::GetText(LPSTR buffer, int size) {
  KVComPtr<CNameList> list;
  m_pInstrument->GetPatchNames(list, Word(m_nBank));
  CopyText(buffer, size, NumberText(m_nBank) + " = " + Title(list));
}

int CNodeInstrBank::GetImage(UINT) { return kv::midi::EditorImage(kIconBank); }

void CNodeInstrBank::EndEdit(LPCSTR text) {
  const bool pending = m_bPending;
  m_bPending = false;
  int bank = 0;
  CString name;
  KVComPtr<CNameList> list;
  if (!ParseNumberedLabel(text, 16383, true, bank, name) || !FindNameList(NameKindSet(kPatchKind), name, list)) {
    NodeBeep();
    if (pending) DeleteNode(this);
    return;
  }
  CNodeInstrBankRoot* root = Root();
  if (root == nullptr) return;
  const int old = m_nBank;
  if (bank != old && !pending) {
    // The entry moves: the old number keeps no list of its own (the any-bank item stays).
    m_pInstrument->SetPatchNames(Word(old), nullptr);
    Refresh();
  }
  if (bank != old && (pending || old >= 0)) DeleteNode(this);
  root->SetBank(bank, list);
}

void CNodeInstrBank::CancelEdit() {
  if (m_bPending) DeleteNode(this);
}

BOOL CNodeInstrBank::CanNew() {
  const int next = m_nBank + 1;
  return next <= 16383 && m_pInstrument->GetPatchNameMap().Find(CInstrument::PatchKey(Word(next))) == nullptr;
}

CString CNodeInstrBank::GetNewLabel() { return Str(kNewBank); }

void CNodeInstrBank::DoNew() {
  if (!CanNew()) {
    NodeBeep();
    return;
  }
  CNodeInstrBankRoot* root = Root();
  if (root == nullptr) return;
  if (CNodeInstrBank* existing = root->FindBank(m_nBank + 1)) {
    SelectAndEdit(existing);
    return;
  }
  auto* node = new CNodeInstrBank(GetTree(), m_pInstrument, m_nBank + 1);
  if (InsertNode(node, root->GetItem(), GetItem()) == nullptr) return;
  node->MarkPending();
  SelectAndEdit(node);
}

void CNodeInstrBank::DoDelete() {
  if (m_nBank < 0) {
    m_pInstrument->SetPatchNames(IInstrument::kAny, DefaultOf(kPatchKind));
    Refresh();
    return;
  }
  m_pInstrument->SetPatchNames(Word(m_nBank), nullptr);
  DeleteNode(this);
}

void CNodeInstrBank::AddMenuItems(CMenu* menu, UINT firstId) {
  const bool drum = m_pInstrument->IsDrum(Word(m_nBank), IInstrument::kAny) != 0;
  menu->AppendMenu(MF_STRING | (drum ? MF_CHECKED : MF_UNCHECKED), firstId, Str(kDrums));
}

void CNodeInstrBank::DoMenuCommand(UINT id, UINT firstId) {
  if (id != firstId) return;
  const int drum = m_pInstrument->IsDrum(Word(m_nBank), IInstrument::kAny);
  m_pInstrument->SetDrum(Word(m_nBank), IInstrument::kAny, drum ? 0 : 1);
}

BOOL CNodeInstrBank::CanDrop(CTreeViewNode* dragged) { return DraggedList(dragged, kPatchKind) != nullptr; }

void CNodeInstrBank::Drop(CTreeViewNode* dragged, HTREEITEM* select) {
  CNameList* list = DraggedList(dragged, kPatchKind);
  int bank = m_nBank;
  CNodeInstrBankRoot* root = Root();
  if (list == nullptr || root == nullptr || !GetTreeNodeSite().AskBankNumber(bank)) return;
  HTREEITEM item = root->SetBank(bank, list);
  if (select != nullptr && item != nullptr) *select = item;
}

// ---- patches ------------------------------------------------------------------------------------

BOOL CNodeInstrPatchRoot::Populate() {
  InsertNode(new CNodeInstrPatch(GetTree(), m_pInstrument, m_nBank, -1), GetItem(), TVI_LAST);
  const CInstrumentListMap& notes = m_pInstrument->GetNoteNameMap();
  for (int i = 0; i < notes.GetCount(); ++i) {
    const auto key = static_cast<DWORD>(notes.GetKeyAt(i));
    const WORD bank = static_cast<WORD>(key & 0xFFFF), patch = static_cast<WORD>(key >> 16);
    if (bank == Word(m_nBank) && patch != IInstrument::kAny)
      InsertNode(new CNodeInstrPatch(GetTree(), m_pInstrument, m_nBank, patch), GetItem(), TVI_LAST);
  }
  return TRUE;
}

void CNodeInstrPatchRoot::GetText(LPSTR buffer, int size) { CopyText(buffer, size, Str(kPatchRoot)); }
int CNodeInstrPatchRoot::GetImage(UINT state) { return FolderImage(state); }
CString CNodeInstrPatchRoot::GetAddLabel() { return Str(kNewPatch); }

void CNodeInstrPatchRoot::DoAdd() {
  const CInstrumentListMap& notes = m_pInstrument->GetNoteNameMap();
  bool any = false;
  for (int i = 0; i < notes.GetCount(); ++i)
    if (static_cast<WORD>(static_cast<DWORD>(notes.GetKeyAt(i)) & 0xFFFF) == Word(m_nBank)) any = true;
  if (!any) {
    AddNumberedForEdit(this, new CNodeInstrPatch(GetTree(), m_pInstrument, m_nBank, 0), PatchOf);
    return;
  }
  NodeBeep();
  Expand();
}

CNodeInstrPatch* CNodeInstrPatchRoot::FindPatch(int patch) { return FindNumbered<CNodeInstrPatch>(this, patch, PatchOf); }

HTREEITEM CNodeInstrPatchRoot::SetPatch(int patch, CNameList* list) {
  m_pInstrument->SetNoteNames(Word(m_nBank), Word(patch), list);
  return ShowNumbered<CNodeInstrPatch>(this, patch, PatchOf,
                                       [&] { return new CNodeInstrPatch(GetTree(), m_pInstrument, m_nBank, patch); });
}

BOOL CNodeInstrPatchRoot::CanDrop(CTreeViewNode* dragged) { return DraggedList(dragged, kNoteKind) != nullptr; }

void CNodeInstrPatchRoot::Drop(CTreeViewNode* dragged, HTREEITEM* select) {
  CNameList* list = DraggedList(dragged, kNoteKind);
  int patch = -1;
  if (list == nullptr || !GetTreeNodeSite().AskPatchNumber(patch)) return;
  HTREEITEM item = SetPatch(patch, list);
  if (select != nullptr && item != nullptr) *select = item;
}

CNodeInstrPatchRoot* CNodeInstrPatch::Root() const { return dynamic_cast<CNodeInstrPatchRoot*>(GetParentNode()); }

void CNodeInstrPatch::GetText(LPSTR buffer, int size) {
  KVComPtr<CNameList> list;
  m_pInstrument->GetNoteNames(list, Word(m_nBank), Word(m_nPatch));
  CopyText(buffer, size, NumberText(m_nPatch) + " = " + Title(list));
}

int CNodeInstrPatch::GetImage(UINT) { return kv::midi::EditorImage(kIconPatch); }

void CNodeInstrPatch::EndEdit(LPCSTR text) {
  const bool pending = m_bPending;
  m_bPending = false;
  int patch = 0;
  CString name;
  KVComPtr<CNameList> list;
  if (!ParseNumberedLabel(text, 127, true, patch, name) || !FindNameList(NameKindSet(kNoteKind), name, list)) {
    NodeBeep();
    if (pending) DeleteNode(this);
    return;
  }
  CNodeInstrPatchRoot* root = Root();
  if (root == nullptr) return;
  const int old = m_nPatch;
  if (patch != old && !pending) {
    m_pInstrument->SetNoteNames(Word(m_nBank), Word(old), nullptr);
    Refresh();
  }
  if (patch != old && (pending || old >= 0)) DeleteNode(this);
  root->SetPatch(patch, list);
}

void CNodeInstrPatch::CancelEdit() {
  if (m_bPending) DeleteNode(this);
}

BOOL CNodeInstrPatch::CanNew() {
  const int next = m_nPatch + 1;
  return next <= 127 && m_pInstrument->GetNoteNameMap().Find(CInstrument::NoteKey(Word(m_nBank), Word(next))) == nullptr;
}

CString CNodeInstrPatch::GetNewLabel() { return Str(kNewPatch); }

void CNodeInstrPatch::DoNew() {
  if (!CanNew()) {
    NodeBeep();
    return;
  }
  CNodeInstrPatchRoot* root = Root();
  if (root == nullptr) return;
  if (CNodeInstrPatch* existing = root->FindPatch(m_nPatch + 1)) {
    SelectAndEdit(existing);
    return;
  }
  auto* node = new CNodeInstrPatch(GetTree(), m_pInstrument, m_nBank, m_nPatch + 1);
  if (InsertNode(node, root->GetItem(), GetItem()) == nullptr) return;
  node->MarkPending();
  SelectAndEdit(node);
}

void CNodeInstrPatch::DoDelete() {
  if (m_nPatch < 0) {
    m_pInstrument->SetNoteNames(Word(m_nBank), IInstrument::kAny, DefaultOf(kNoteKind));
    Refresh();
    return;
  }
  m_pInstrument->SetNoteNames(Word(m_nBank), Word(m_nPatch), nullptr);
  DeleteNode(this);
}

void CNodeInstrPatch::AddMenuItems(CMenu* menu, UINT firstId) {
  const bool drum = m_pInstrument->IsDrum(Word(m_nBank), Word(m_nPatch)) != 0;
  menu->AppendMenu(MF_STRING | (drum ? MF_CHECKED : MF_UNCHECKED), firstId, Str(kDrums));
}

void CNodeInstrPatch::DoMenuCommand(UINT id, UINT firstId) {
  if (id != firstId) return;
  const int drum = m_pInstrument->IsDrum(Word(m_nBank), Word(m_nPatch));
  m_pInstrument->SetDrum(Word(m_nBank), Word(m_nPatch), drum ? 0 : 1);
}

BOOL CNodeInstrPatch::CanDrop(CTreeViewNode* dragged) { return DraggedList(dragged, kNoteKind) != nullptr; }

void CNodeInstrPatch::Drop(CTreeViewNode* dragged, HTREEITEM* select) {
  CNameList* list = DraggedList(dragged, kNoteKind);
  int patch = m_nPatch;
  CNodeInstrPatchRoot* root = Root();
  if (list == nullptr || root == nullptr || !GetTreeNodeSite().AskPatchNumber(patch)) return;
  HTREEITEM item = root->SetPatch(patch, list);
  if (select != nullptr && item != nullptr) *select = item;
}

// ---- controller, RPN, NRPN lists and the bank select method ---------------------------------------

void CNodeInstrKindList::GetText(LPSTR buffer, int size) {
  CNameList* list = m_kind == kControllerKind ? m_pInstrument->GetControllerList()
                    : m_kind == kRpnKind      ? m_pInstrument->GetRpnList()
                                              : m_pInstrument->GetNrpnList();
  const UINT prefix = m_kind == kControllerKind ? kControllerPrefix : m_kind == kRpnKind ? kRpnPrefix : kNrpnPrefix;
  CopyText(buffer, size, Str(prefix) + Title(list));
}

int CNodeInstrKindList::GetImage(UINT) {
  return kv::midi::EditorImage(m_kind == kControllerKind ? kIconCtrl : m_kind == kRpnKind ? kIconRpn : kIconNrpn);
}

BOOL CNodeInstrKindList::CanDrop(CTreeViewNode* dragged) { return DraggedList(dragged, m_kind) != nullptr; }

void CNodeInstrKindList::Drop(CTreeViewNode* dragged, HTREEITEM*) {
  CNameList* list = DraggedList(dragged, m_kind);
  if (list == nullptr) return;
  if (m_kind == kControllerKind) m_pInstrument->SetControllerNames(list);
  else if (m_kind == kRpnKind) m_pInstrument->SetRpnNames(list);
  else m_pInstrument->SetNrpnNames(list);
  Refresh();
}

void CNodeInstrBankSel::GetText(LPSTR buffer, int size) {
  CopyText(buffer, size, Str(kBankSelPrefix) + BankSelMethodLabel(m_pInstrument->GetBankSelMethod()));
}

int CNodeInstrBankSel::GetImage(UINT) { return kv::midi::EditorImage(kIconBankSel); }
BOOL CNodeInstrBankSel::CanDrop(CTreeViewNode* dragged) { return dynamic_cast<CNodeBankSelMethod*>(dragged) != nullptr; }

void CNodeInstrBankSel::Drop(CTreeViewNode* dragged, HTREEITEM*) {
  auto* method = dynamic_cast<CNodeBankSelMethod*>(dragged);
  if (method == nullptr) return;
  m_pInstrument->SetBankSelMethod(method->GetMethod());
  Refresh();
}

// ---- name roots -----------------------------------------------------------------------------------

BOOL CNodeRootNames::Populate() {
  CNameListSet& set = NameKindSet(m_kind);
  for (INT_PTR i = 0; i < set.GetSize(); ++i) {
    CNameList* list = set[i];
    KVComPtr<CNameList> base = Adopt(list->GetBasedOn());
    if (base == nullptr) InsertNode(new CNodeNameList(GetTree(), m_kind, list), GetItem(), TVI_LAST);
  }
  return TRUE;
}

void CNodeRootNames::GetText(LPSTR buffer, int size) { CopyText(buffer, size, Str(kPatchNames + 2 * m_kind)); }
int CNodeRootNames::GetImage(UINT state) { return FolderImage(state); }
void CNodeRootNames::OnSelected() { GetTreeNodeSite().SetStatusText(GetTree(), GetLabel()); }
CString CNodeRootNames::GetAddLabel() { return Str(kPatchNames + 2 * m_kind + 1); }
void CNodeRootNames::DoAdd() { NewList(TVI_FIRST); }

void CNodeRootNames::NewList(HTREEITEM after) {
  KVComPtr<CNameList> list(new CRealNameList(NameKindCount(m_kind), Str(kNewListTitle), nullptr));
  if (!InsertNameList(NameKindSet(m_kind), list)) {
    NodeBeep();
    return;  // the list goes with `list`
  }
  auto* node = new CNodeNameList(GetTree(), m_kind, list);
  if (InsertNode(node, GetItem(), after) == nullptr) {
    RemoveNameListFromSet(NameKindSet(m_kind), list);
    return;
  }
  node->MarkPending();
  SelectAndEdit(node);
}

BOOL CNodeRootNames::CanDrop(CTreeViewNode* dragged) {
  CNameList* list = DraggedList(dragged, m_kind);
  if (list == nullptr) return FALSE;
  KVComPtr<CNameList> base = Adopt(list->GetBasedOn());
  return base != nullptr;
}

void CNodeRootNames::Drop(CTreeViewNode* dragged, HTREEITEM* select) {
  if (!CanDrop(dragged)) return;
  KVComPtr<CNameList> list = DraggedList(dragged, m_kind);
  if (Ask(Format(kAskNoBase, list->GetTitle()), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
  list->SetBasedOn(nullptr);
  DeleteNode(dragged);
  auto* node = new CNodeNameList(GetTree(), m_kind, list);
  HTREEITEM item = InsertNode(node, GetItem(), TVI_LAST);
  Tree(GetTree(), TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(GetItem()));
  if (select != nullptr && item != nullptr) *select = item;
}

// ---- lists ----------------------------------------------------------------------------------------

namespace {

// Lists before names; lists by name, names by number.
int CALLBACK CompareListChildren(LPARAM a, LPARAM b, LPARAM) {
  auto* na = reinterpret_cast<CTreeViewNode*>(a);
  auto* nb = reinterpret_cast<CTreeViewNode*>(b);
  auto* la = dynamic_cast<CNodeNameList*>(na);
  auto* lb = dynamic_cast<CNodeNameList*>(nb);
  if (la != nullptr && lb != nullptr) return CompareDefinitionNames(la->GetList()->GetTitle(), lb->GetList()->GetTitle());
  if (la != nullptr) return -1;
  if (lb != nullptr) return 1;
  auto* ia = dynamic_cast<CNodeNameItem*>(na);
  auto* ib = dynamic_cast<CNodeNameItem*>(nb);
  if (ia == nullptr || ib == nullptr) return 0;
  return ia->GetNumber() < ib->GetNumber() ? -1 : ia->GetNumber() > ib->GetNumber() ? 1 : 0;
}

void SortBelow(HWND tree, HTREEITEM parent) {
  TVSORTCB sort{};
  sort.hParent = parent;
  sort.lpfnCompare = CompareListChildren;
  ::SendMessageA(tree, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort));
}

bool IsDefaultList(CNameList* list) {
  for (int kind = kPatchKind; kind <= kNrpnKind; ++kind)
    if (DefaultOf(static_cast<NameKind>(kind)).Get() == list) return true;
  return false;
}

}  // namespace

BOOL CNodeNameList::Populate() {
  CNameListSet& set = NameKindSet(m_kind);
  for (INT_PTR i = 0; i < set.GetSize(); ++i) {
    CNameList* list = set[i];
    KVComPtr<CNameList> base = Adopt(list->GetBasedOn());
    if (base.Get() == m_list.Get() && list != m_list.Get()) InsertNode(new CNodeNameList(GetTree(), m_kind, list), GetItem(), TVI_LAST);
  }
  int position = -1, number = 0;
  CString text;
  while (m_list->GetNext(position, number, text))
    if (number >= 0 && number < m_list->GetCount()) InsertNode(new CNodeNameItem(GetTree(), m_kind, m_list, number), GetItem(), TVI_LAST);
  return TRUE;
}

void CNodeNameList::GetText(LPSTR buffer, int size) { CopyText(buffer, size, m_list->GetTitle()); }
int CNodeNameList::GetImage(UINT) { return kv::midi::EditorImage(ListIcon(m_kind)); }
void CNodeNameList::OnSelected() { GetTreeNodeSite().SetStatusText(GetTree(), m_list->GetTitle()); }
BOOL CNodeNameList::CanEdit() { return m_list->IsGenerated() ? FALSE : TRUE; }
void CNodeNameList::SortChildren() { SortBelow(GetTree(), GetItem()); }

CNodeRootNames* CNodeNameList::Root() const {
  for (CTreeViewNode* n = GetParentNode(); n != nullptr; n = n->GetParentNode())
    if (auto* root = dynamic_cast<CNodeRootNames*>(n)) return root;
  return nullptr;
}

void CNodeNameList::DeleteWithList() {
  KVComPtr<CNameList> list = m_list;
  const NameKind kind = m_kind;
  DeleteNode(this);
  RemoveNameListFromSet(NameKindSet(kind), list);
}

void CNodeNameList::EndEdit(LPCSTR text) {
  const bool pending = m_bPending;
  m_bPending = false;
  const CString name = SanitizeDefinitionName(text);
  if (name == m_list->GetTitle()) return;
  CNameListSet& set = NameKindSet(m_kind);
  KVComPtr<CNameList> other;
  if (name.IsEmpty() || (FindNameList(set, name, other) && other.Get() != m_list.Get())) {
    if (!name.IsEmpty()) HostMessage(kListNameTaken);
    else NodeBeep();
    if (pending) DeleteWithList();
    return;
  }
  KVComPtr<CNameList> list = m_list;
  RemoveNameListFromSet(set, list);
  list->SetTitle(name);
  InsertNameList(set, list);
  CTreeViewNode* parent = GetParentNode();
  if (parent != nullptr) SortBelow(GetTree(), parent->GetItem());
  Refresh();
  GetTreeNodeSite().SetStatusText(GetTree(), m_list->GetTitle());
}

void CNodeNameList::CancelEdit() {
  if (m_bPending) DeleteWithList();
}

CString CNodeNameList::GetNewLabel() { return Format(kNameListFormat, KindWord(m_kind)); }

void CNodeNameList::DoNew() {
  CNodeRootNames* root = Root();
  if (root == nullptr) return;
  // The new list has no base, so it joins the root after this list's top-level item.
  CTreeViewNode* top = this;
  while (top->GetParentNode() != nullptr && top->GetParentNode() != root) top = top->GetParentNode();
  root->NewList(top->GetItem());
}

BOOL CNodeNameList::CanAdd() { return m_list->IsGenerated() ? FALSE : TRUE; }
CString CNodeNameList::GetAddLabel() { return Format(kNameFormat, KindWord(m_kind)); }

void CNodeNameList::DoAdd() {
  if (m_list->HasName(0, false)) {
    NodeBeep();
    Expand();
    return;
  }
  auto* node = new CNodeNameItem(GetTree(), m_kind, m_list, 0);
  if (InsertInOrder(GetTree(), GetItem(), node, [](CTreeViewNode* n) { return dynamic_cast<CNodeNameItem*>(n) != nullptr; }) == nullptr) return;
  node->MarkPending();
  SelectAndEdit(node);
}

BOOL CNodeNameList::CanDelete() { return !m_list->IsGenerated() && !IsDefaultList(m_list) ? TRUE : FALSE; }

void CNodeNameList::DoDelete() {
  if (!CanDelete()) return;
  NodeBeep();
  if (Ask(Str(kAskDeleteList), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
  KVArray<CInstrument*>* all = CInstrument::GetAll();
  const bool used = all != nullptr && IsNameListUsed(*all, m_list);
  if (used) {
    NodeBeep();
    if (Ask(Str(kAskDeleteUsedList), MB_OKCANCEL | MB_ICONSTOP) != IDOK) return;
  }
  KVComPtr<CNameList> list = m_list;
  const NameKind kind = m_kind;
  HWND tree = GetTree();
  CNodeRootNames* root = Root();
  DeleteNode(this);
  if (all != nullptr) RemoveNameListFromInstruments(*all, list);
  RemoveNameListFromSet(NameKindSet(kind), list);
  // Lists based on it stay based on it and show at the root.
  if (root != nullptr) {
    CNameListSet& set = NameKindSet(kind);
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
      KVComPtr<CNameList> base = Adopt(set[i]->GetBasedOn());
      if (base.Get() == list.Get()) InsertNode(new CNodeNameList(tree, kind, set[i]), root->GetItem(), TVI_LAST);
    }
    SortBelow(tree, root->GetItem());
  }
  if (used) GetTreeNodeSite().RepaintInstrumentTree();
}

BOOL CNodeNameList::CanDrop(CTreeViewNode* dragged) {
  CNameList* list = DraggedList(dragged, m_kind);
  if (list == nullptr || list == m_list.Get() || m_list->IsGenerated()) return FALSE;
  KVComPtr<CNameList> base = Adopt(m_list->GetBasedOn());
  return base == nullptr ? TRUE : FALSE;
}

void CNodeNameList::Drop(CTreeViewNode* dragged, HTREEITEM* select) {
  if (!CanDrop(dragged)) return;
  KVComPtr<CNameList> list = DraggedList(dragged, m_kind);
  KVComPtr<CNameList> base = Adopt(list->GetBasedOn());
  if (base.Get() == m_list.Get()) return;
  if (Ask(Format(kAskBasedOn, list->GetTitle(), m_list->GetTitle()), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
  list->SetBasedOn(m_list);
  DeleteNode(dragged);
  auto* node = new CNodeNameList(GetTree(), m_kind, list);
  HTREEITEM item = InsertNode(node, GetItem(), TVI_FIRST);
  SortChildren();
  if (select != nullptr && item != nullptr) *select = item;
}

// ---- names ----------------------------------------------------------------------------------------

void CNodeNameItem::GetText(LPSTR buffer, int size) {
  CString name;
  m_list->GetName(name, m_nNumber);
  char text[32];
  std::snprintf(text, sizeof text, "%u = ", static_cast<unsigned>(m_nNumber));
  CopyText(buffer, size, CString(text) + name);
}

int CNodeNameItem::GetImage(UINT) { return kv::midi::EditorImage(NameIcon(m_kind)); }
void CNodeNameItem::OnSelected() { GetTreeNodeSite().SetStatusText(GetTree(), m_list->GetTitle()); }

void CNodeNameItem::BeginEdit(LPCSTR text) {
  const char* at = std::strstr(text, "= ");
  if (at != nullptr) SelectEditTextFrom(static_cast<int>(at - text) + 2);
}

void CNodeNameItem::EndEdit(LPCSTR text) {
  const bool pending = m_bPending;
  m_bPending = false;
  int number = 0;
  CString name;
  if (!ParseNumberedLabel(text, m_list->GetCount() - 1, false, number, name)) {
    NodeBeep();
    if (pending) DeleteNode(this);
    return;
  }
  CTreeViewNode* parent = GetParentNode();
  if (number == m_nNumber) {
    m_list->SetName(number, name);
    if (name.IsEmpty()) DeleteNode(this);
    else Refresh();
    return;
  }
  m_list->SetName(m_nNumber, "");
  HWND tree = GetTree();
  if (!name.IsEmpty() && parent != nullptr) {
    m_list->SetName(number, name);
    CNodeNameItem* existing = nullptr;
    ForEachChildNode(tree, parent->GetItem(), [&](CTreeViewNode* n) {
      auto* item = dynamic_cast<CNodeNameItem*>(n);
      if (item != nullptr && item != this && item->GetNumber() == number) existing = item;
    });
    CTreeViewNode* shown = existing;
    if (existing != nullptr) existing->Refresh();
    else if (auto* node = new CNodeNameItem(tree, m_kind, m_list, number); InsertNode(node, parent->GetItem(), TVI_LAST) != nullptr) shown = node;
    SortBelow(tree, parent->GetItem());
    DeleteNode(this);
    if (shown != nullptr) shown->Select();
    return;
  }
  DeleteNode(this);
}

void CNodeNameItem::CancelEdit() {
  if (m_bPending) DeleteNode(this);
}

CString CNodeNameItem::GetNewLabel() { return Str(kName); }

void CNodeNameItem::DoNew() {
  const int next = m_nNumber + 1;
  CTreeViewNode* parent = GetParentNode();
  if (next >= m_list->GetCount() || m_list->HasName(next, false) || parent == nullptr) {
    NodeBeep();
    return;
  }
  auto* node = new CNodeNameItem(GetTree(), m_kind, m_list, next);
  if (InsertNode(node, parent->GetItem(), GetItem()) == nullptr) return;
  node->MarkPending();
  SelectAndEdit(node);
}

void CNodeNameItem::DoDelete() {
  m_list->SetName(m_nNumber, "");
  DeleteNode(this);
}

// ---- bank select methods ------------------------------------------------------------------------

BOOL CNodeRootBankSel::Populate() {
  for (int method = 0; method < 4; ++method) InsertNode(new CNodeBankSelMethod(GetTree(), method), GetItem(), TVI_LAST);
  return TRUE;
}

void CNodeRootBankSel::GetText(LPSTR buffer, int size) { CopyText(buffer, size, Str(kBankSelRoot)); }
int CNodeRootBankSel::GetImage(UINT state) { return FolderImage(state); }
void CNodeRootBankSel::OnSelected() { GetTreeNodeSite().SetStatusText(GetTree(), GetLabel()); }

void CNodeBankSelMethod::GetText(LPSTR buffer, int size) { CopyText(buffer, size, BankSelMethodLabel(m_nMethod)); }
int CNodeBankSelMethod::GetImage(UINT) { return kv::midi::EditorImage(kIconBankSel); }
void CNodeBankSelMethod::OnSelected() { GetTreeNodeSite().SetStatusText(GetTree(), Str(kBankSelRoot)); }
