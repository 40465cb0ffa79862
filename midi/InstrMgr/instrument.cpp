#include "midi/InstrMgr/instrument.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/com/taskmem.h"

namespace {

KVArray<CInstrument*>* g_all = nullptr;
CInstrument* g_default = nullptr;

struct InstrumentMap {
  CDict<DWORD, CInstrument*> assignments;
  CDict<DWORD, int> overrides;
};
InstrumentMap* g_map = nullptr;

DWORD MapKey(int port, int channel) { return (static_cast<DWORD>(port) << 8) | static_cast<DWORD>(channel & 0xFF); }

KVComPtr<CNameList>& Answer(KVComPtr<CNameList>& out, CNameList* list) {
  out = list;
  return out;
}

}  // namespace

// ---- list maps --------------------------------------------------------------------------------

void CInstrumentListMap::Set(LONG key, CNameList* list) {
  CNameList* old = nullptr;
  if (m_map.Lookup(key, &old)) {
    if (old == list) return;
    m_map.RemoveKey(key);
    old->Release();
  }
  if (list == nullptr) return;
  list->AddRef();
  if (!m_map.Add(key, list)) list->Release();
}

CNameList* CInstrumentListMap::Find(LONG key) const {
  CNameList* list = nullptr;
  return m_map.Lookup(key, &list) ? list : nullptr;
}

bool CInstrumentListMap::RemoveList(const CNameList* list) {
  bool removed = false;
  for (int i = m_map.GetCount() - 1; i >= 0; --i) {
    CNameList* held = m_map.GetItem(i);
    if (held != list) continue;
    m_map.RemoveAt(i);
    held->Release();
    removed = true;
  }
  return removed;
}

bool CInstrumentListMap::Holds(const CNameList* list) const {
  for (int i = 0; i < m_map.GetCount(); ++i) {
    if (m_map.GetItem(i) == list) return true;
  }
  return false;
}

void CInstrumentListMap::RemoveAll() {
  while (m_map.GetCount() > 0) {
    CNameList* held = m_map.GetItem(m_map.GetCount() - 1);
    m_map.RemoveAt(m_map.GetCount() - 1);
    held->Release();
  }
}

// ---- CInstrument ------------------------------------------------------------------------------

CInstrument::CInstrument(const CString& name) : m_name(SanitizeDefinitionName(name)) {
  static std::atomic<DWORD> serials{0};
  m_nSerial = ++serials;
  m_controllers.Attach(CNameList::GetDefaultControllerNames());
  m_rpns.Attach(CNameList::GetDefaultRpnNames());
  m_nrpns.Attach(CNameList::GetDefaultNrpnNames());
}

CInstrument::~CInstrument() {
  if (g_all != nullptr) RemoveInstrument(*g_all, this);
  if (g_default == this) g_default = nullptr;
  UnassignInstrument(this);
  m_nrpns.Reset();
  m_rpns.Reset();
  m_controllers.Reset();
  m_drums.RemoveAll();
  m_noteNames.RemoveAll();
  m_patchNames.RemoveAll();
}

void CInstrument::SetBankSelMethod(int method) {
  if (method >= Normal && method <= Patch100) m_bankSelMethod = static_cast<BankSelMethod>(method);
}

void CInstrument::SetPatchNames(WORD bank, CNameList* list) { m_patchNames.Set(PatchKey(bank), list); }
void CInstrument::SetNoteNames(WORD bank, WORD patch, CNameList* list) { m_noteNames.Set(NoteKey(bank, patch), list); }
void CInstrument::SetDrum(WORD bank, WORD patch, int flag) { m_drums.SetAt(NoteKey(bank, patch), flag ? 1 : 0); }

BOOL CInstrument::GetBanks(int** banks, int* count) {
  if (banks == nullptr || count == nullptr) return FALSE;
  const int n = m_patchNames.GetCount();
  auto* array = static_cast<int*>(CoTaskMemAlloc(sizeof(int) * static_cast<std::size_t>(n)));
  if (array == nullptr) {
    *banks = nullptr;
    *count = 0;
    return FALSE;
  }
  for (int i = 0; i < n; ++i) {
    const int bank = static_cast<std::int16_t>(m_patchNames.GetKeyAt(i) & 0xFFFF);
    int j = i;
    for (; j > 0 && array[j - 1] > bank; --j) array[j] = array[j - 1];
    array[j] = bank;
  }
  *banks = array;
  *count = n;
  return TRUE;
}

KVComPtr<CNameList>& CInstrument::GetPatchNames(KVComPtr<CNameList>& out, WORD bank) {
  if (CNameList* list = m_patchNames.Find(PatchKey(bank))) return Answer(out, list);
  if (CNameList* list = m_patchNames.Find(-1)) return Answer(out, list);
  out.Attach(CNameList::GetDefaultPatchNames());
  return out;
}

KVComPtr<CNameList>& CInstrument::GetNoteNames(KVComPtr<CNameList>& out, WORD bank, WORD patch) {
  for (LONG key : {NoteKey(bank, patch), NoteKey(bank, kAny), LONG{-1}}) {
    if (CNameList* list = m_noteNames.Find(key)) return Answer(out, list);
  }
  out.Attach(CNameList::GetDefaultNoteNames());
  return out;
}

int CInstrument::IsDrum(WORD bank, WORD patch) {
  for (LONG key : {NoteKey(bank, patch), NoteKey(bank, kAny), LONG{-1}}) {
    int flag = 0;
    if (m_drums.Lookup(key, &flag)) return flag;
  }
  return 0;
}

KVComPtr<CNameList>& CInstrument::GetControllerNames(KVComPtr<CNameList>& out) { return Answer(out, m_controllers); }
KVComPtr<CNameList>& CInstrument::GetRpnNames(KVComPtr<CNameList>& out) { return Answer(out, m_rpns); }
KVComPtr<CNameList>& CInstrument::GetNrpnNames(KVComPtr<CNameList>& out) { return Answer(out, m_nrpns); }

bool CInstrument::UsesNameList(const CNameList* list) const {
  return m_controllers.Get() == list || m_rpns.Get() == list || m_nrpns.Get() == list || m_patchNames.Holds(list) ||
         m_noteNames.Holds(list);
}

void CInstrument::RemoveNameList(const CNameList* list) {
  if (m_controllers.Get() == list) m_controllers.Attach(CNameList::GetDefaultControllerNames());
  if (m_rpns.Get() == list) m_rpns.Attach(CNameList::GetDefaultRpnNames());
  if (m_nrpns.Get() == list) m_nrpns.Attach(CNameList::GetDefaultNrpnNames());
  m_patchNames.RemoveList(list);
  m_noteNames.RemoveList(list);
}

KVArray<CInstrument*>* CInstrument::GetAll() { return g_all; }
CInstrument* CInstrument::GetDefault() { return g_default; }

void CInstrument::CreateCollection() {
  DestroyCollection();
  g_all = new KVArray<CInstrument*>;
  g_default = new CInstrument(kDefaultInstrumentName);
  AddInstrument(*g_all, g_default);
}

void CInstrument::DestroyCollection() {
  if (g_all == nullptr) return;
  // The default goes first; every other instrument goes with the collection, so nothing made
  // from files outlives the engine.
  delete g_default;
  while (g_all != nullptr && g_all->GetCount() > 0) delete g_all->GetItem(g_all->GetCount() - 1);
  delete g_all;
  g_all = nullptr;
}

// ---- the collection ---------------------------------------------------------------------------

bool FindInstrument(const KVArray<CInstrument*>& all, LPCSTR name, CInstrument*& out) {
  out = nullptr;
  if (name == nullptr) return false;
  for (int i = 0; i < all.GetCount(); ++i) {
    CInstrument* instrument = all.GetItem(i);
    if (std::strcmp(instrument->GetName(), name) == 0) {
      out = instrument;
      return true;
    }
  }
  return false;
}

bool AddInstrument(KVArray<CInstrument*>& all, CInstrument* instrument) {
  CInstrument* existing = nullptr;
  if (instrument == nullptr || FindInstrument(all, instrument->GetName(), existing)) return false;
  return all.InsertAt(all.GetCount(), instrument) != 0;
}

bool RemoveInstrument(KVArray<CInstrument*>& all, CInstrument* instrument) {
  int index = -1;
  if (!all.Find(instrument, index)) return false;
  return all.RemoveAt(index) != 0;
}

bool IsNameListUsed(const KVArray<CInstrument*>& all, const CNameList* list) {
  for (int i = 0; i < all.GetCount(); ++i) {
    if (all.GetItem(i)->UsesNameList(list)) return true;
  }
  return false;
}

void RemoveNameListFromInstruments(KVArray<CInstrument*>& all, const CNameList* list) {
  for (int i = 0; i < all.GetCount(); ++i) all.GetItem(i)->RemoveNameList(list);
}

// ---- the assignment registry ------------------------------------------------------------------

bool CreateInstrumentMap() {
  DestroyInstrumentMap();
  g_map = new (std::nothrow) InstrumentMap;
  return g_map != nullptr;
}

void DestroyInstrumentMap() {
  delete g_map;
  g_map = nullptr;
}

void AssignInstrument(int port, int channel, CInstrument* instrument) {
  if (g_map == nullptr || instrument == nullptr) return;
  const DWORD key = MapKey(port, channel);
  CInstrument* old = nullptr;
  if (g_map->assignments.Lookup(key, &old)) {
    g_map->assignments.SetAt(key, instrument);
    if (old != instrument) g_map->overrides.RemoveKey(key);
  } else {
    g_map->assignments.Add(key, instrument);
  }
}

CInstrument* GetAssignedInstrument(int port, int channel) {
  CInstrument* instrument = nullptr;
  if (g_map != nullptr && g_map->assignments.Lookup(MapKey(port, channel), &instrument)) return instrument;
  return CInstrument::GetDefault();
}

void SetBankSelOverride(int port, int channel, IInstrument::BankSelMethod method) {
  if (g_map != nullptr) g_map->overrides.SetAt(MapKey(port, channel), method);
}

IInstrument::BankSelMethod GetEffectiveBankSelMethod(int port, int channel) {
  int method = 0;
  if (g_map != nullptr && g_map->overrides.Lookup(MapKey(port, channel), &method)) {
    return static_cast<IInstrument::BankSelMethod>(method);
  }
  CInstrument* instrument = GetAssignedInstrument(port, channel);
  return instrument != nullptr ? instrument->GetBankSelMethod() : IInstrument::Normal;
}

bool IsInstrumentAssigned(const CInstrument* instrument) {
  if (g_map == nullptr) return false;
  for (int i = 0; i < g_map->assignments.GetCount(); ++i) {
    if (g_map->assignments.GetItem(i) == instrument) return true;
  }
  return false;
}

void UnassignInstrument(const CInstrument* instrument) {
  if (g_map == nullptr) return;
  for (int i = 0; i < g_map->assignments.GetCount(); ++i) {
    if (g_map->assignments.GetItem(i) != instrument) continue;
    const DWORD key = g_map->assignments.GetKeyAt(i);
    *g_map->assignments.GetItemPtr(i) = g_default;
    g_map->overrides.RemoveKey(key);
  }
}

const CDict<DWORD, CInstrument*>* GetInstrumentAssignments() { return g_map != nullptr ? &g_map->assignments : nullptr; }
