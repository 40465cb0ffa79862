#include "midi/InstrMgr/namelist.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "midi/InstrMgr/instrfiles.h"
#include "midi/InstrMgr/instrument.h"

namespace {

constexpr int kMaxBaseWalk = 8;

// The process-wide state of the name lists. The destructor empties the sets before they go, so a
// list destroyed on the way never meets a half-destroyed set.
struct NameListState {
  CNameListSet sets[5];
  KVComPtr<CNameList> defaults[5];
  KVComPtr<CNameList> builtins[4];
  IDiatonicString* converter = nullptr;
  IInstrMgrHostApp* host = nullptr;
  BOOL editorAllowed = FALSE;

  void Reset() {
    for (auto& d : defaults) d.Reset();
    for (auto& b : builtins) b.Reset();
    // Lists based on each other hold each other; their bases go first so that they can go.
    for (auto& s : sets) {
      for (INT_PTR i = 0; i < s.GetSize(); ++i) s[i]->SetBasedOn(nullptr);
    }
    for (auto& s : sets) s.RemoveAll();
  }
  ~NameListState() { Reset(); }
};

NameListState& State() {
  static NameListState state;
  return state;
}

enum Kind { kPatch, kNote, kController, kRpn, kNrpn };

CNameStringPool* g_pool = nullptr;
int g_realLists = 0;

int FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

void SetDefault(Kind kind, CNameList* list) {
  State().defaults[kind] = list;
  CInstrument* def = CInstrument::GetDefault();
  if (def == nullptr) return;
  if (kind == kController) def->SetControllerNames(list);
  if (kind == kRpn) def->SetRpnNames(list);
  if (kind == kNrpn) def->SetNrpnNames(list);
}

CNameList* GetDefault(Kind kind) {
  CNameList* list = State().defaults[kind].Get();
  if (list != nullptr) list->AddRef();
  return list;
}

// Index of the first list whose name is not below `name`; `equal` tells whether it matches.
int LowerBound(const CNameListSet& set, LPCSTR name, bool& equal) {
  int lo = 0, hi = static_cast<int>(set.GetSize());
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (CompareDefinitionNames(set[mid]->GetTitle(), name) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  equal = lo < set.GetSize() && CompareDefinitionNames(set[lo]->GetTitle(), name) == 0;
  return lo;
}

}  // namespace

CString SanitizeDefinitionName(const CString& name) {
  CString out = name;
  out.TrimLeft();
  out.TrimRight();
  out.Replace('=', '-');
  out.Replace(';', ',');
  out.Replace('"', '\'');
  return out;
}

int CompareDefinitionNames(LPCSTR a, LPCSTR b) {
  const auto* p = reinterpret_cast<const unsigned char*>(a);
  const auto* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    const int d = FoldAscii(*p) - FoldAscii(*q);
    if (d != 0) return d;
    if (*p == 0) return 0;
  }
}

// ---- CNameList ------------------------------------------------------------------------------

CNameList::CNameList(const CString& name, CNameList* base) : m_name(SanitizeDefinitionName(name)) { SetBasedOn(base); }

CNameList::~CNameList() = default;

ULONG CNameList::AddRef() { return static_cast<ULONG>(m_refs.fetch_add(1, std::memory_order_relaxed) + 1); }

ULONG CNameList::Release() {
  const LONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0 && !m_bDying) FinalRelease();
  return left > 0 ? static_cast<ULONG>(left) : 0;
}

void CNameList::FinalRelease() {
  // Nobody else holds the list now; a temporary reference keeps the clean-up below from
  // releasing it a second time.
  m_bDying = true;
  m_refs.store(1, std::memory_order_relaxed);
  m_base.Reset();
  if (KVArray<CInstrument*>* all = CInstrument::GetAll()) RemoveNameListFromInstruments(*all, this);
  for (auto& set : State().sets) RemoveNameListFromSet(set, this);
  m_refs.store(0, std::memory_order_relaxed);
  delete this;
}

void CNameList::SetBasedOn(CNameList* base) {
  if (base == this || (base != nullptr && base->IsGenerated())) base = nullptr;
  m_base = base;
}

CNameList* CNameList::GetBasedOn() const {
  CNameList* base = m_base.Get();
  if (base != nullptr) base->AddRef();
  return base;
}

CString& CNameList::GetName(CString& out, int number) const {
  if (number == -1) {
    out = "---";
    return out;
  }
  LPCSTR raw = GetRawName(number);
  if (raw != nullptr && *raw != 0) {
    out = raw;
    return out;
  }
  const CNameList* base = m_base.Get();
  for (int walked = 0; base != nullptr && base != this && walked < kMaxBaseWalk; ++walked) {
    raw = base->GetRawName(number);
    if (raw != nullptr && *raw != 0) {
      out = raw;
      return out;
    }
    base = base->m_base.Get();
  }
  out.Format("%d", number);
  return out;
}

bool CNameList::FindNumber(LPCSTR text, int& number) const {
  CString name;
  for (int n = 0; n < GetCount(); ++n) {
    if (CompareDefinitionNames(text, GetName(name, n)) == 0) {
      number = n;
      return true;
    }
  }
  return false;
}

CNameListSet& CNameList::GetPatchLists() { return State().sets[kPatch]; }
CNameListSet& CNameList::GetNoteLists() { return State().sets[kNote]; }
CNameListSet& CNameList::GetControllerLists() { return State().sets[kController]; }
CNameListSet& CNameList::GetRpnLists() { return State().sets[kRpn]; }
CNameListSet& CNameList::GetNrpnLists() { return State().sets[kNrpn]; }
void CNameList::SetDefaultPatchNames(CNameList* list) { SetDefault(kPatch, list); }
void CNameList::SetDefaultNoteNames(CNameList* list) { SetDefault(kNote, list); }
void CNameList::SetDefaultControllerNames(CNameList* list) { SetDefault(kController, list); }
void CNameList::SetDefaultRpnNames(CNameList* list) { SetDefault(kRpn, list); }
void CNameList::SetDefaultNrpnNames(CNameList* list) { SetDefault(kNrpn, list); }
CNameList* CNameList::GetDefaultPatchNames() { return GetDefault(kPatch); }
CNameList* CNameList::GetDefaultNoteNames() { return GetDefault(kNote); }
CNameList* CNameList::GetDefaultControllerNames() { return GetDefault(kController); }
CNameList* CNameList::GetDefaultRpnNames() { return GetDefault(kRpn); }
CNameList* CNameList::GetDefaultNrpnNames() { return GetDefault(kNrpn); }
void CNameList::SetPitchConverter(IDiatonicString* converter) { State().converter = converter; }
IDiatonicString* CNameList::GetPitchConverter() { return State().converter; }

// ---- the string pool ------------------------------------------------------------------------

CNameStringPool::~CNameStringPool() {
  while (m_pCurrent != nullptr) delete std::exchange(m_pCurrent, m_pCurrent->prev);
}

char* CNameStringPool::Store(LPCSTR text) {
  const std::size_t length = std::strlen(text);
  if (length >= static_cast<std::size_t>(kUsable)) return nullptr;
  const int n = static_cast<int>(length) + 1;
  if (m_pCurrent == nullptr || m_nUsed + n >= kUsable) {
    Page* page = new (std::nothrow) Page;
    if (page == nullptr) return nullptr;
    page->prev = m_pCurrent;
    m_pCurrent = page;
    m_nUsed = 0;
    ++m_nPages;
  }
  char* copy = m_pCurrent->data + m_nUsed;
  std::memcpy(copy, text, static_cast<std::size_t>(n));
  m_nUsed += n;
  return copy;
}

// ---- CRealNameList ---------------------------------------------------------------------------

CRealNameList::CRealNameList(int count, const CString& name, CNameList* base) : CNameList(name, base), m_nCount(count) {
  if (g_realLists++ == 0) g_pool = new CNameStringPool;
}

CRealNameList::~CRealNameList() {
  m_entries.RemoveAll();
  if (--g_realLists == 0) {
    delete g_pool;
    g_pool = nullptr;
  }
}

CNameStringPool* CRealNameList::GetStringPool() { return g_pool; }

CNameList* CRealNameList::Clone(const CString& newName) const {
  KVComPtr<CNameList> base;
  base.Attach(GetBasedOn());
  auto* copy = new (std::nothrow) CRealNameList(m_nCount, newName, base);
  if (copy == nullptr) return nullptr;
  for (int i = 0; i < m_entries.GetCount(); ++i) copy->SetName(m_entries.GetKeyAt(i), m_entries.GetItem(i));
  return copy;
}

bool CRealNameList::HasName(int number, bool searchBases) const {
  char* own = nullptr;
  if (m_entries.Lookup(number, &own)) return true;
  if (!searchBases) return false;
  KVComPtr<CNameList> base;
  base.Attach(GetBasedOn());
  for (int walked = 0; base != nullptr && base.Get() != this && walked < kMaxBaseWalk; ++walked) {
    if (base->HasName(number, false)) return true;
    KVComPtr<CNameList> next;
    next.Attach(base->GetBasedOn());
    base = next;
  }
  return false;
}

bool CRealNameList::HasNames(bool searchBases) const {
  if (m_entries.GetCount() > 0) return true;
  if (!searchBases) return false;
  KVComPtr<CNameList> base;
  base.Attach(GetBasedOn());
  for (int walked = 0; base != nullptr && base.Get() != this && walked < kMaxBaseWalk; ++walked) {
    if (base->HasNames(false)) return true;
    KVComPtr<CNameList> next;
    next.Attach(base->GetBasedOn());
    base = next;
  }
  return false;
}

bool CRealNameList::SetName(int number, LPCSTR text) {
  const bool removed = m_entries.RemoveKey(number) != 0;
  if (text == nullptr || *text == 0) return removed;
  char* copy = g_pool != nullptr ? g_pool->Store(text) : nullptr;
  if (copy == nullptr) return false;
  return m_entries.Add(number, copy) != 0;
}

bool CRealNameList::FindNumber(LPCSTR text, int& number) const {
  for (int i = 0; i < m_entries.GetCount(); ++i) {
    if (CompareDefinitionNames(text, m_entries.GetItem(i)) == 0) {
      number = m_entries.GetKeyAt(i);
      return true;
    }
  }
  return false;
}

bool CRealNameList::GetNext(int& position, int& number, CString& text) const {
  if (position == -1) {
    position = 0;
  } else if (position < 0) {
    return false;
  } else {
    ++position;
  }
  if (position >= m_entries.GetCount()) return false;
  number = m_entries.GetKeyAt(position);
  text = m_entries.GetItem(position);
  return true;
}

LPCSTR CRealNameList::GetRawName(int number) const {
  char* text = nullptr;
  return m_entries.Lookup(number, &text) ? text : "";
}

// ---- generated lists ------------------------------------------------------------------------

bool CNumericNames0to127::FindNumber(LPCSTR text, int& number) const {
  const int value = std::atoi(text);
  if (value < 0 || value > 127) return false;
  number = value;
  return true;
}

LPCSTR CNumericNames0to127::GetRawName(int number) const {
  std::snprintf(m_text, sizeof m_text, "%d", number);
  return m_text;
}

bool CNumericNames1to128::FindNumber(LPCSTR text, int& number) const {
  const int value = std::atoi(text);
  if (value < 1 || value > 128) return false;
  number = value - 1;
  return true;
}

LPCSTR CNumericNames1to128::GetRawName(int number) const {
  std::snprintf(m_text, sizeof m_text, "%lld", static_cast<long long>(number) + 1);
  return m_text;
}

bool CNumericNames0to16383::FindNumber(LPCSTR text, int& number) const {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || (*end != 0 && *end != ' ') || errno == ERANGE) return false;
  if (value < 0 || value > 16383) return false;
  number = static_cast<int>(value);
  return true;
}

LPCSTR CNumericNames0to16383::GetRawName(int number) const {
  std::snprintf(m_text, sizeof m_text, "%d", number);
  return m_text;
}

LPCSTR CDiatonicNoteNames::GetRawName(int number) const {
  m_text[0] = 0;
  if (IDiatonicString* converter = GetPitchConverter()) {
    char buffer[64] = {};
    converter->Convert(number, IDiatonicString::kByKeySignature, 0, buffer);
    buffer[sizeof buffer - 1] = 0;
    std::snprintf(m_text, sizeof m_text, "%s", buffer);
  }
  return m_text;
}

CString& CDiatonicNoteNames::GetSpelledName(CString& out, int pitch, int spelling, int keySignature) {
  if (IDiatonicString* converter = GetPitchConverter()) {
    char buffer[64] = {};
    converter->Convert(pitch, static_cast<IDiatonicString::EnharmonicSpelling>(spelling), keySignature, buffer);
    buffer[sizeof buffer - 1] = 0;
    out = buffer;
  } else {
    out.Format("%d", pitch);
  }
  return out;
}

// ---- sets -----------------------------------------------------------------------------------

bool FindNameList(const CNameListSet& set, LPCSTR name, KVComPtr<CNameList>& out) {
  out.Reset();
  bool equal = false;
  const int at = LowerBound(set, name != nullptr ? name : "", equal);
  if (!equal) return false;
  out = set[at];
  return true;
}

bool InsertNameList(CNameListSet& set, CNameList* list) {
  if (list == nullptr) return false;
  bool equal = false;
  const int at = LowerBound(set, list->GetTitle(), equal);
  if (equal) return false;
  set.InsertAt(at, KVComPtr<CNameList>(list));
  return true;
}

bool RemoveNameListFromSet(CNameListSet& set, CNameList* list) {
  for (INT_PTR i = 0; i < set.GetSize(); ++i) {
    if (set[i].Get() == list) {
      // Held until the array is consistent again: the last release may reach the sets.
      KVComPtr<CNameList> keep = set[i];
      set.RemoveAt(i);
      return true;
    }
  }
  return false;
}

// ---- start-up and shut-down -----------------------------------------------------------------

int InitInstrumentDefinitions(BOOL editorAllowed) {
  NameListState& state = State();
  state.editorAllowed = editorAllowed;
  kv::midi::RegisterInstrumentStrings();
  CreateInstrumentMap();
  state.Reset();
  state.builtins[0] = new CDiatonicNoteNames;
  state.builtins[1] = new CNumericNames0to127;
  state.builtins[2] = new CNumericNames1to128;
  state.builtins[3] = new CNumericNames0to16383;
  CNameList* diatonic = state.builtins[0];
  CNameList* n127 = state.builtins[1];
  CNameList* n128 = state.builtins[2];
  CNameList* n16383 = state.builtins[3];
  InsertNameList(state.sets[kPatch], n127);
  InsertNameList(state.sets[kPatch], n128);
  CNameList::SetDefaultPatchNames(n127);
  InsertNameList(state.sets[kNote], diatonic);
  InsertNameList(state.sets[kNote], n127);
  CNameList::SetDefaultNoteNames(diatonic);
  InsertNameList(state.sets[kController], n127);
  CNameList::SetDefaultControllerNames(n127);
  InsertNameList(state.sets[kRpn], n16383);
  CNameList::SetDefaultRpnNames(n16383);
  InsertNameList(state.sets[kNrpn], n16383);
  CNameList::SetDefaultNrpnNames(n16383);
  CInstrument::CreateCollection();
  return 1;
}

int TermInstrumentDefinitions() {
  CInstrument::DestroyCollection();
  DestroyInstrumentMap();
  return 1;
}

BOOL IsInstrumentEditorAllowed() { return State().editorAllowed; }
void SetInstrMgrHostApp(IInstrMgrHostApp* host) { State().host = host; }
IInstrMgrHostApp* GetInstrMgrHostApp() { return State().host; }

void kv::midi::ResetNameListsForTesting() { State().Reset(); }
