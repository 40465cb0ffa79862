#include "midi/InstrMgr/insfile.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/win/files.h"

namespace {

constexpr int kPatchKind = 0, kNoteKind = 1, kControllerKind = 2, kRpnKind = 3, kNrpnKind = 4, kInstrumentKind = 5;
constexpr const char* kKindNames[6] = {"Patch Names", "Note Names", "Controller Names",
                                       "RPN Names",   "NRPN Names", "Instrument Definitions"};
constexpr const char* kSeparator = "\n; ----------------------------------------------------------------------\n\n";

bool IsSectionLine(const std::string& line) { return !line.empty() && line[0] == '.'; }

// A conversion of whole texts with iconv; false when a character has no place in the target.
class Converter {
 public:
  Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~Converter() {
    if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // Bytes that do not convert become `bad` when it is given, else the conversion fails.
  bool Run(const std::string& in, std::string& out, const char* bad) {
    if (m_cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    out.assign(in.size() * 3 + 16, '\0');
    char* ip = const_cast<char*>(in.data());
    std::size_t il = in.size();
    char* op = out.data();
    std::size_t ol = out.size();
    while (il > 0) {
      if (iconv(m_cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1)) break;
      if (bad == nullptr || errno != EILSEQ || ol < std::strlen(bad)) return false;
      std::memcpy(op, bad, std::strlen(bad));
      op += std::strlen(bad);
      ol -= std::strlen(bad);
      ++ip;
      --il;
    }
    out.resize(static_cast<std::size_t>(op - out.data()));
    return true;
  }

 private:
  iconv_t m_cd;
};

bool IsAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool ParseInsHeader(const std::string& line, CString& name) {
  if (line.empty() || line[0] != '[') return false;
  const std::size_t close = line.find(']');
  if (close == std::string::npos) return false;
  name = SanitizeDefinitionName(CString(std::string_view(line).substr(1, close - 1)));
  return true;
}

bool ReadInsSections(CInsLineReader& in, const CNameFilter* const* filters, bool setDefaults) {
  std::string line;
  bool have = in.ReadLine(line);
  while (have) {
    const int kind = IsSectionLine(line) ? InsSectionKind(line) : -1;
    if (kind < 0) {
      have = in.ReadLine(line);
      continue;
    }
    const CNameFilter* filter = filters != nullptr ? filters[kind] : nullptr;
    const bool more = kind == kInstrumentKind
                          ? ReadInstrumentSection(in, line, filter)
                          : ReadNameListSection(InsSectionSet(kind), in, line, InsSectionCount(kind), filter);
    if (setDefaults) {
      KVComPtr<CNameList> list;
      if (kind == kPatchKind && FindNameList(CNameList::GetPatchLists(), "General MIDI", list)) {
        CNameList::SetDefaultPatchNames(list);
      }
      if (kind == kControllerKind && FindNameList(CNameList::GetControllerLists(), "Standard", list)) {
        CNameList::SetDefaultControllerNames(list);
      }
      if (kind == kRpnKind && FindNameList(CNameList::GetRpnLists(), "Standard", list)) {
        CNameList::SetDefaultRpnNames(list);
      }
    }
    if (!more) break;
  }
  return true;
}

namespace {

// The lists a section makes, in name order, until they join their set.
class NewLists {
 public:
  bool Find(LPCSTR name, KVComPtr<CNameList>& out) const {
    bool equal = false;
    const std::size_t at = LowerBound(name, equal);
    if (equal) out = m_lists[at];
    return equal;
  }
  void Add(CNameList* list) {
    bool equal = false;
    const std::size_t at = LowerBound(list->GetTitle(), equal);
    m_lists.insert(m_lists.begin() + static_cast<std::ptrdiff_t>(at), list);
    list->AddRef();
  }
  // Hands every list to the set (which takes its own reference) in one pass.
  void MergeInto(CNameListSet& set) {
    if (m_lists.empty()) return;
    std::vector<KVComPtr<CNameList>> merged;
    merged.reserve(static_cast<std::size_t>(set.GetSize()) + m_lists.size());
    INT_PTR i = 0;
    std::size_t j = 0;
    while (i < set.GetSize() || j < m_lists.size()) {
      if (j == m_lists.size() || (i < set.GetSize() && CompareDefinitionNames(set[i]->GetTitle(), m_lists[j]->GetTitle()) < 0)) {
        merged.emplace_back(set[i++]);
      } else {
        merged.emplace_back(m_lists[j++]);
      }
    }
    set.RemoveAll();
    set.SetSize(static_cast<INT_PTR>(merged.size()));
    for (std::size_t k = 0; k < merged.size(); ++k) set[static_cast<INT_PTR>(k)] = std::move(merged[k]);
    Release();
  }
  ~NewLists() { Release(); }

 private:
  std::size_t LowerBound(LPCSTR name, bool& equal) const {
    const auto it = std::lower_bound(m_lists.begin(), m_lists.end(), name, [](CNameList* list, LPCSTR key) {
      return CompareDefinitionNames(list->GetTitle(), key) < 0;
    });
    equal = it != m_lists.end() && CompareDefinitionNames((*it)->GetTitle(), name) == 0;
    return static_cast<std::size_t>(it - m_lists.begin());
  }
  void Release() {
    for (CNameList* list : std::exchange(m_lists, {})) list->Release();
  }
  std::vector<CNameList*> m_lists;  // each with a reference
};

void AppendSectionHeader(std::string& file, int kind) {
  file += kSeparator;
  file += '.';
  file += kKindNames[kind];
  file += "\n\n";
}

// word "[" bank ["," patch] "]=" value: the bank in the low 16 bits of the key, the patch in the
// high ones; any is "*".
void AppendKeyedLine(std::string& file, const char* word, DWORD key, bool withPatch, const std::string& value) {
  auto field = [&](WORD v) { file += v == IInstrument::kAny ? std::string("*") : std::to_string(static_cast<std::int16_t>(v)); };
  file += word;
  file += '[';
  field(static_cast<WORD>(key & 0xFFFF));
  if (withPatch) {
    file += ',';
    field(static_cast<WORD>(key >> 16));
  }
  file += "]=";
  file += value;
  file += '\n';
}

// The file's bytes: each line in Windows-1252 where it fits, else as UTF-8.
std::string EncodeFile(const std::string& text) {
  if (IsAscii(text)) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += kv::midi::Utf8ToInsText(text.substr(start, end - start));
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

bool SaveFile(LPCSTR path, const std::string& text) {
  return path != nullptr && kv::WriteFileAtomically(path, EncodeFile(text), 0666) == 0;
}

// Appends each distinct list of `map` other than `skip`.
void AppendMapLists(std::string& file, const CInstrumentListMap& map, CNameList* skip) {
  std::vector<CNameList*> written;
  for (int i = 0; i < map.GetCount(); ++i) {
    CNameList* list = map.GetAt(i);
    if (list == skip || std::find(written.begin(), written.end(), list) != written.end()) continue;
    written.push_back(list);
    WriteNameList(list, file);
  }
}

}  // namespace

// ---- names, lines and text ----------------------------------------------------------------------

void CNameFilter::Add(LPCSTR name) {
  if (name == nullptr || Contains(name)) return;
  m_names.InsertAt(m_names.GetCount(), new CString(name));
}

bool CNameFilter::Contains(LPCSTR name) const {
  for (int i = 0; i < m_names.GetCount(); ++i) {
    if (std::strcmp(*m_names.GetItem(i), name) == 0) return true;
  }
  return false;
}

void CNameFilter::RemoveAll() {
  for (int i = 0; i < m_names.GetCount(); ++i) delete m_names.GetItem(i);
  m_names.RemoveAll();
}

bool CInsLineReader::Open(LPCSTR path) {
  Close();
  if (path == nullptr) return false;
  m_file = std::fopen(path, "rb");
  return m_file != nullptr;
}

void CInsLineReader::Close() {
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
  m_pos = m_end = 0;
}

void CInsLineReader::Rewind() {
  if (m_file != nullptr) std::rewind(m_file);
  m_pos = m_end = 0;
}

bool CInsLineReader::Fill() {
  if (m_file == nullptr) return false;
  m_pos = 0;
  m_end = std::fread(m_buffer, 1, sizeof m_buffer, m_file);
  return m_end > 0;
}

bool CInsLineReader::ReadLine(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (m_pos >= m_end && !Fill()) break;
    any = true;
    const char* start = m_buffer + m_pos;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', m_end - m_pos));
    const std::size_t n = lf != nullptr ? static_cast<std::size_t>(lf - start) : m_end - m_pos;
    if (line.size() < kMaxLine) line.append(start, std::min(n, kMaxLine - line.size()));
    m_pos += n;
    if (lf != nullptr) {
      ++m_pos;
      break;
    }
  }
  if (!any) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!IsAscii(line)) line = kv::midi::InsTextToUtf8(line);
  return true;
}

std::string kv::midi::InsTextToUtf8(const std::string& text) {
  if (IsAscii(text)) return text;
  thread_local Converter check("UTF-8", "UTF-8");
  thread_local Converter decode("UTF-8", "WINDOWS-1252");
  std::string out;
  if (check.Run(text, out, nullptr)) return text;
  if (decode.Run(text, out, "\xEF\xBF\xBD")) return out;
  return text;
}

std::string kv::midi::Utf8ToInsText(const std::string& text) {
  if (IsAscii(text)) return text;
  thread_local Converter encode("WINDOWS-1252", "UTF-8");
  std::string out;
  // 8-bit bytes that also read as UTF-8 would come back as other characters: such a line stays
  // UTF-8, as does one with characters the 8-bit set lacks.
  if (!encode.Run(text, out, nullptr) || InsTextToUtf8(out) == out) return text;
  return out;
}

int InsSectionKind(const std::string& line) {
  if (!IsSectionLine(line)) return -1;
  for (int kind = 0; kind < 6; ++kind) {
    if (CompareDefinitionNames(line.c_str() + 1, kKindNames[kind]) == 0) return kind;
  }
  return -1;
}

CNameListSet& InsSectionSet(int kind) {
  switch (kind) {
    case kNoteKind: return CNameList::GetNoteLists();
    case kControllerKind: return CNameList::GetControllerLists();
    case kRpnKind: return CNameList::GetRpnLists();
    case kNrpnKind: return CNameList::GetNrpnLists();
    default: return CNameList::GetPatchLists();
  }
}

int InsSectionCount(int kind) { return kind == kRpnKind || kind == kNrpnKind ? 16384 : 128; }

bool ParseInstrumentLine(const std::string& raw, InsInstrumentLine& out) {
  static const struct {
    const char* word;
    InsInstrumentLine::Keyword keyword;
    int fields;  // -1: no fields, the word is followed by '='
  } kWords[] = {{"Patch", InsInstrumentLine::Patch, 1},
                {"Key", InsInstrumentLine::Key, 2},
                {"Drum", InsInstrumentLine::Drum, 2},
                {"BankSelMethod", InsInstrumentLine::BankSelMethod, -1},
                {"UsesNotesAsControllers", InsInstrumentLine::UsesNotesAsControllers, -1},
                {"Control", InsInstrumentLine::Control, -1},
                {"RPN", InsInstrumentLine::Rpn, -1},
                {"NRPN", InsInstrumentLine::Nrpn, -1}};
  std::size_t start = 0;
  while (start < raw.size() && std::isspace(static_cast<unsigned char>(raw[start]))) ++start;
  const std::string line = raw.substr(start, raw.find('\r', start) - start);
  const std::size_t cut = line.find_first_of("[=");
  if (cut == std::string::npos) return false;
  const std::string word = line.substr(0, cut);
  for (const auto& entry : kWords) {
    if (CompareDefinitionNames(word.c_str(), entry.word) != 0) continue;
    out = InsInstrumentLine{};
    out.keyword = entry.keyword;
    std::size_t p = cut;
    if (entry.fields < 0) {
      if (line[p] != '=') return false;
    } else {
      if (line[p] != '[') return false;
      ++p;
      WORD values[2] = {IInstrument::kAny, IInstrument::kAny};
      for (int f = 0; f < entry.fields; ++f) {
        const std::size_t end = line.find_first_of(",=]", p);
        if (end == std::string::npos) return false;
        const std::string field = line.substr(p, end - p);
        values[f] = !field.empty() && field[0] == '*' ? IInstrument::kAny
                                                      : static_cast<WORD>(std::atoi(field.c_str()));
        const char delimiter = line[end];
        p = end + 1;
        if (f + 1 < entry.fields) {
          if (delimiter != ',') return false;
        } else if (delimiter == ']') {
          if (p >= line.size() || line[p] != '=') return false;
        } else if (delimiter == '=') {
          --p;
        } else {
          return false;
        }
      }
      out.bank = values[0];
      out.patch = entry.fields == 2 ? values[1] : IInstrument::kAny;
    }
    out.value = line.substr(p + 1);
    return true;
  }
  return false;
}

// ---- reading ------------------------------------------------------------------------------------

bool ReadInstrumentDefinitions(LPCSTR path) {
  CInsLineReader in;
  if (!in.Open(path)) return false;
  return ReadInsSections(in, nullptr, true);
}

bool ReadNameListSection(CNameListSet& set, CInsLineReader& file, std::string& line, int count,
                         const CNameFilter* filter) {
  // Lists new to the set wait, in name order, until the section ends and then join the set in one
  // merge, so a large section does not shift the set once for every list.
  NewLists made;
  // Bases are resolved at the end of the section, so a base may follow the list that names it.
  std::vector<std::pair<KVComPtr<CNameList>, CString>> bases;
  KVComPtr<CNameList> current;
  std::size_t currentBase = std::string::npos;  // the current list's entry in `bases`
  bool atSection = false;
  bool failed = false;
  while (file.ReadLine(line)) {
    if (IsSectionLine(line)) {
      atSection = true;
      break;
    }
    CString name;
    if (ParseInsHeader(line, name)) {
      current.Reset();
      currentBase = std::string::npos;
      if (filter != nullptr && !filter->Contains(name)) continue;
      KVComPtr<CNameList> list;
      if (FindNameList(set, name, list) || made.Find(name, list)) {
        if (list->IsGenerated()) continue;  // built-in lists are never changed by a file
        list->Clear();
        list->SetBasedOn(nullptr);
        std::erase_if(bases, [&](const auto& b) { return b.first.Get() == list.Get(); });
      } else {
        list = new (std::nothrow) CRealNameList(count, name, nullptr);
        if (list == nullptr) {
          failed = true;
          break;
        }
        made.Add(list);
      }
      current = list;
      continue;
    }
    if (current == nullptr || line.empty() || line[0] == ';') continue;
    line.resize(std::min(line.size(), line.find('\r')));  // texts end at a carriage return too
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (std::isdigit(static_cast<unsigned char>(line[0]))) {
      char* end = nullptr;
      const long number = std::strtol(line.c_str(), &end, 10);
      if (number < 0 || number > INT_MAX) continue;
      current->SetName(static_cast<int>(number), line.c_str() + equals + 1);
    } else if (line.size() >= 7 && CompareDefinitionNames(line.substr(0, 7).c_str(), "BasedOn") == 0) {
      const CString base = SanitizeDefinitionName(CString(std::string_view(line).substr(equals + 1)));
      if (currentBase == std::string::npos) {
        currentBase = bases.size();
        bases.emplace_back(current, base);
      } else {
        bases[currentBase].second = base;
      }
    }
  }
  made.MergeInto(set);
  for (auto& [list, baseName] : bases) {
    KVComPtr<CNameList> base;
    if (FindNameList(set, baseName, base) && base.Get() != list.Get() && !base->IsGenerated()) list->SetBasedOn(base);
  }
  return atSection && !failed;
}

bool ReadInstrumentSection(CInsLineReader& file, std::string& line, const CNameFilter* filter) {
  CInstrument* current = nullptr;
  KVArray<CInstrument*>* all = CInstrument::GetAll();
  while (file.ReadLine(line)) {
    if (IsSectionLine(line)) return true;
    CString name;
    if (ParseInsHeader(line, name)) {
      current = nullptr;
      if (all == nullptr || (filter != nullptr && !filter->Contains(name))) continue;
      CInstrument* existing = nullptr;
      if (FindInstrument(*all, name, existing)) {
        if (existing == CInstrument::GetDefault()) continue;
        delete existing;  // its ports and channels fall back to "<default>"
      }
      current = new (std::nothrow) CInstrument(name);
      if (current == nullptr) return false;
      AddInstrument(*all, current);
      continue;
    }
    if (current == nullptr || line.empty() || line[0] == ';') continue;
    InsInstrumentLine parsed;
    if (!ParseInstrumentLine(line, parsed)) continue;
    const CString listName = SanitizeDefinitionName(CString(std::string_view(parsed.value)));
    KVComPtr<CNameList> list;
    switch (parsed.keyword) {
      case InsInstrumentLine::Patch:
        if (FindNameList(CNameList::GetPatchLists(), listName, list)) current->SetPatchNames(parsed.bank, list);
        break;
      case InsInstrumentLine::Key:
        if (FindNameList(CNameList::GetNoteLists(), listName, list)) current->SetNoteNames(parsed.bank, parsed.patch, list);
        break;
      case InsInstrumentLine::Drum: {
        const char c = parsed.value.empty() ? 0 : parsed.value[0];
        current->SetDrum(parsed.bank, parsed.patch, std::strchr("1TYty", c) != nullptr && c != 0 ? 1 : 0);
        break;
      }
      case InsInstrumentLine::BankSelMethod: current->SetBankSelMethod(std::atoi(parsed.value.c_str())); break;
      case InsInstrumentLine::UsesNotesAsControllers:
        current->SetUsesNotesAsControllers(std::atoi(parsed.value.c_str()) != 0);
        break;
      case InsInstrumentLine::Control:
        if (FindNameList(CNameList::GetControllerLists(), listName, list)) current->SetControllerNames(list);
        break;
      case InsInstrumentLine::Rpn:
        if (FindNameList(CNameList::GetRpnLists(), listName, list)) current->SetRpnNames(list);
        break;
      case InsInstrumentLine::Nrpn:
        if (FindNameList(CNameList::GetNrpnLists(), listName, list)) current->SetNrpnNames(list);
        break;
    }
  }
  return false;
}

// ---- writing ------------------------------------------------------------------------------------

bool WriteNameList(CNameList* list, std::string& file) {
  if (list == nullptr || list->IsGenerated()) return true;
  file += "\n[";
  file += list->GetTitle().str();
  file += "]\n";
  KVComPtr<CNameList> base;
  base.Attach(list->GetBasedOn());
  if (base != nullptr) {
    file += "BasedOn=";
    file += base->GetTitle().str();
    file += '\n';
  }
  CString name;
  for (int n = 0; n < list->GetCount(); ++n) {
    if (!list->HasName(n, true)) continue;
    file += std::to_string(n);
    file += '=';
    file += list->GetName(name, n).str();
    file += '\n';
  }
  return true;
}

bool WriteInstrument(CInstrument* instrument, std::string& file) {
  if (instrument == nullptr || instrument == CInstrument::GetDefault()) return true;
  file += "\n[";
  file += instrument->GetName();
  file += "]\n";
  if (instrument->GetBankSelMethod() != IInstrument::Normal) {
    file += "BankSelMethod=" + std::to_string(static_cast<int>(instrument->GetBankSelMethod())) + "\n";
  }
  if (instrument->UsesNotesAsControllers()) file += "UsesNotesAsControllers=1\n";
  const struct {
    const char* word;
    CNameList* list;
    CNameList* fallback;
  } named[] = {{"Control", instrument->GetControllerList(), CNameList::GetDefaultControllerNames()},
               {"RPN", instrument->GetRpnList(), CNameList::GetDefaultRpnNames()},
               {"NRPN", instrument->GetNrpnList(), CNameList::GetDefaultNrpnNames()}};
  for (const auto& entry : named) {
    if (entry.list != nullptr && entry.list != entry.fallback) {
      file += entry.word;
      file += '=';
      file += entry.list->GetTitle().str();
      file += '\n';
    }
    if (entry.fallback != nullptr) entry.fallback->Release();
  }
  const CInstrumentListMap& patches = instrument->GetPatchNameMap();
  for (int i = 0; i < patches.GetCount(); ++i) {
    AppendKeyedLine(file, "Patch", static_cast<DWORD>(patches.GetKeyAt(i)), false, patches.GetAt(i)->GetTitle().str());
  }
  const CInstrumentListMap& notes = instrument->GetNoteNameMap();
  for (int i = 0; i < notes.GetCount(); ++i) {
    AppendKeyedLine(file, "Key", static_cast<DWORD>(notes.GetKeyAt(i)), true, notes.GetAt(i)->GetTitle().str());
  }
  const CDict<LONG, int>& drums = instrument->GetDrumMap();
  for (int i = 0; i < drums.GetCount(); ++i) {
    if (drums.GetItem(i) != 0) AppendKeyedLine(file, "Drum", static_cast<DWORD>(drums.GetKeyAt(i)), true, "1");
  }
  return true;
}

bool WriteInstrumentDefinitions(LPCSTR path) {
  std::string file;
  for (int kind = kPatchKind; kind <= kNrpnKind; ++kind) {
    AppendSectionHeader(file, kind);
    const CNameListSet& set = InsSectionSet(kind);
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
      CNameList* list = set[i];
      if (!list->IsTransient() && !list->IsGenerated()) WriteNameList(list, file);
    }
  }
  AppendSectionHeader(file, kInstrumentKind);
  if (KVArray<CInstrument*>* all = CInstrument::GetAll()) {
    for (int i = 0; i < all->GetCount(); ++i) {
      CInstrument* instrument = all->GetItem(i);
      if (!instrument->IsTransient()) WriteInstrument(instrument, file);
    }
  }
  return SaveFile(path, file);
}

bool ExportInstrument(LPCSTR path, LPCSTR instrumentName) {
  KVArray<CInstrument*>* all = CInstrument::GetAll();
  CInstrument* instrument = nullptr;
  if (all == nullptr || !FindInstrument(*all, instrumentName, instrument)) return false;
  std::string file;
  KVComPtr<CNameList> fallback;
  AppendSectionHeader(file, kPatchKind);
  fallback.Attach(CNameList::GetDefaultPatchNames());
  AppendMapLists(file, instrument->GetPatchNameMap(), fallback);
  AppendSectionHeader(file, kNoteKind);
  fallback.Attach(CNameList::GetDefaultNoteNames());
  AppendMapLists(file, instrument->GetNoteNameMap(), fallback);
  const struct {
    int kind;
    CNameList* list;
    CNameList* fallback;
  } named[] = {{kControllerKind, instrument->GetControllerList(), CNameList::GetDefaultControllerNames()},
               {kRpnKind, instrument->GetRpnList(), CNameList::GetDefaultRpnNames()},
               {kNrpnKind, instrument->GetNrpnList(), CNameList::GetDefaultNrpnNames()}};
  for (const auto& entry : named) {
    if (entry.list != nullptr && entry.list != entry.fallback) {
      AppendSectionHeader(file, entry.kind);
      WriteNameList(entry.list, file);
    }
    if (entry.fallback != nullptr) entry.fallback->Release();
  }
  AppendSectionHeader(file, kInstrumentKind);
  WriteInstrument(instrument, file);
  return SaveFile(path, file);
}
