#include "platform/win/registry.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/win/config.h"
#include "platform/win/files.h"

// Stored form, one file per root ("HKEY_CURRENT_USER.reg" ...), UTF-8 text:
//
//   KVREG 1
//   key "Software" "Korvanta Music Software"
//   class "text"                       (only when the key has a class)
//   written 133440000000000000         (last write time, FILETIME units)
//   value "Name" sz "text with \"escapes\"\n"
//   value "" dword 42
//   value "Data" binary x:00ff10
//   value "List" multi_sz "a" "b"
//   value "Odd" type 11 x:0102         (any other type, or data the forms above cannot show)
//
// Keys follow in tree order, each line naming the key's path from the root (the first line with
// no names is the root itself). Strings escape \\ \" \n \r \t and other control bytes as \xHH.
// Lines starting with '#' and blank lines are ignored, so the file can be edited by hand.

namespace {

constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
constexpr REGSAM kAllRights = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS;
constexpr REGSAM kMaximumAllowed = 0x02000000;
constexpr REGSAM kGenericRead = 0x80000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr int kHiveCount = 3;
const char* const kHiveFiles[kHiveCount] = {"HKEY_CLASSES_ROOT.reg", "HKEY_CURRENT_USER.reg",
                                            "HKEY_LOCAL_MACHINE.reg"};

int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

struct LessNoCase {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
};

struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};

// Sub-keys are kept in name order (case ignored), which is the order they enumerate in; values
// enumerate in the order they were first set.
struct Key {
  std::string name;
  std::string cls;
  FILETIME written{};
  bool deleted = false;
  std::map<std::string, std::shared_ptr<Key>, LessNoCase> children;
  std::vector<Value> values;

  Value* FindValue(std::string_view valueName) {
    for (Value& v : values) {
      if (CompareNoCase(v.name, valueName) == 0) return &v;
    }
    return nullptr;
  }
  Key* Child(std::string_view childName) {
    auto it = children.find(childName);
    return it == children.end() ? nullptr : it->second.get();
  }
};

void MarkDeleted(Key& key) {
  key.deleted = true;
  for (auto& [name, child] : key.children) MarkDeleted(*child);
}

// ---- stored form ---------------------------------------------------------------------------

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

void AppendHex(std::string& out, std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  out += "x:";
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
}

// The strings of a well-formed REG_MULTI_SZ ("a\0b\0\0", no empty member), or false.
bool SplitMultiString(std::string_view data, std::vector<std::string_view>& parts) {
  if (data.size() < 3 || data[data.size() - 1] != '\0' || data[data.size() - 2] != '\0') return false;
  std::string_view rest = data.substr(0, data.size() - 1);
  while (!rest.empty()) {
    const size_t nul = rest.find('\0');
    if (nul == 0 || nul == std::string_view::npos) return false;
    parts.push_back(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  }
  return true;
}

void AppendValue(std::string& out, const Value& v) {
  out += "value ";
  AppendQuoted(out, v.name);
  const std::string_view data = v.data;
  const bool plainString = !data.empty() && data.back() == '\0' && data.find('\0') == data.size() - 1;
  std::vector<std::string_view> parts;
  if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && plainString) {
    out += v.type == REG_SZ ? " sz " : " expand_sz ";
    AppendQuoted(out, data.substr(0, data.size() - 1));
  } else if (v.type == REG_DWORD && data.size() == 4) {
    DWORD d = 0;
    std::memcpy(&d, data.data(), 4);  // stored little-endian, as on Windows
    out += " dword " + std::to_string(d);
  } else if (v.type == REG_BINARY) {
    out += " binary ";
    AppendHex(out, data);
  } else if (v.type == REG_MULTI_SZ && SplitMultiString(data, parts)) {
    out += " multi_sz";
    for (std::string_view p : parts) {
      out.push_back(' ');
      AppendQuoted(out, p);
    }
  } else {
    out += " type " + std::to_string(v.type) + " ";
    AppendHex(out, data);
  }
  out.push_back('\n');
}

void AppendKey(std::string& out, const Key& key, std::vector<const std::string*>& path) {
  out += "key";
  for (const std::string* name : path) {
    out.push_back(' ');
    AppendQuoted(out, *name);
  }
  out.push_back('\n');
  if (!key.cls.empty()) {
    out += "class ";
    AppendQuoted(out, key.cls);
    out.push_back('\n');
  }
  const std::uint64_t written = (static_cast<std::uint64_t>(key.written.dwHighDateTime) << 32) | key.written.dwLowDateTime;
  out += "written " + std::to_string(written) + "\n";
  for (const Value& v : key.values) AppendValue(out, v);
  for (const auto& [name, child] : key.children) {
    path.push_back(&child->name);
    AppendKey(out, *child, path);
    path.pop_back();
  }
}

std::string Serialize(const Key& root) {
  std::string out = "KVREG 1\n";
  std::vector<const std::string*> path;
  AppendKey(out, root, path);
  return out;
}

// One token of a line: a quoted string (unescaped) or a bare word.
struct Token {
  bool quoted = false;
  std::string text;
};

bool HexDigit(char c, int& v) {
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else return false;
  return true;
}

bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    Token t;
    if (line[i] == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c != '\\') {
          t.text.push_back(c);
          continue;
        }
        if (i >= line.size()) break;
        const char e = line[i++];
        switch (e) {
          case '\\': t.text.push_back('\\'); break;
          case '"': t.text.push_back('"'); break;
          case 'n': t.text.push_back('\n'); break;
          case 'r': t.text.push_back('\r'); break;
          case 't': t.text.push_back('\t'); break;
          case 'x': {
            int hi = 0, lo = 0;
            if (i + 2 > line.size() || !HexDigit(line[i], hi) || !HexDigit(line[i + 1], lo)) {
              error = "bad \\x escape";
              return false;
            }
            t.text.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
            break;
          }
          default: error = "unknown escape"; return false;
        }
      }
      if (!closed) {
        error = "unterminated string";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') t.text.push_back(line[i++]);
    }
    tokens.push_back(std::move(t));
  }
  return true;
}

bool ParseUnsigned(const Token& t, std::uint64_t max, std::uint64_t& out) {
  if (t.quoted || t.text.empty() || t.text.size() > 20) return false;
  std::uint64_t v = 0;
  for (char c : t.text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  out = v;
  return true;
}

bool ParseHex(const Token& t, std::string& out) {
  if (t.quoted || t.text.size() < 2 || t.text.compare(0, 2, "x:") != 0 || t.text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 2; i < t.text.size(); i += 2) {
    int hi = 0, lo = 0;
    if (!HexDigit(t.text[i], hi) || !HexDigit(t.text[i + 1], lo)) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

bool ParseValue(const std::vector<Token>& tok, Value& v, std::string& error) {
  auto bad = [&](const char* why) {
    error = why;
    return false;
  };
  if (tok.size() < 3 || !tok[1].quoted || tok[2].quoted) return bad("malformed value line");
  v.name = tok[1].text;
  if (v.name.size() > kMaxValueNameLength) return bad("value name too long");
  const std::string& kind = tok[2].text;
  if (kind == "sz" || kind == "expand_sz") {
    if (tok.size() != 4 || !tok[3].quoted) return bad("malformed string value");
    v.type = kind == "sz" ? REG_SZ : REG_EXPAND_SZ;
    v.data = tok[3].text;
    v.data.push_back('\0');
  } else if (kind == "dword") {
    std::uint64_t d = 0;
    if (tok.size() != 4 || !ParseUnsigned(tok[3], 0xFFFFFFFFu, d)) return bad("malformed dword value");
    const auto dw = static_cast<DWORD>(d);
    v.type = REG_DWORD;
    v.data.assign(reinterpret_cast<const char*>(&dw), 4);
  } else if (kind == "binary") {
    if (tok.size() != 4 || !ParseHex(tok[3], v.data)) return bad("malformed binary value");
    v.type = REG_BINARY;
  } else if (kind == "multi_sz") {
    if (tok.size() < 4) return bad("empty multi_sz value");
    v.type = REG_MULTI_SZ;
    for (size_t i = 3; i < tok.size(); ++i) {
      if (!tok[i].quoted || tok[i].text.empty() || tok[i].text.find('\0') != std::string::npos) {
        return bad("bad multi_sz member");
      }
      v.data += tok[i].text;
      v.data.push_back('\0');
    }
    v.data.push_back('\0');
  } else if (kind == "type") {
    std::uint64_t type = 0;
    if (tok.size() != 5 || !ParseUnsigned(tok[3], 0xFFFFFFFFu, type) || !ParseHex(tok[4], v.data)) {
      return bad("malformed typed value");
    }
    v.type = static_cast<DWORD>(type);
  } else {
    return bad("unknown value kind");
  }
  return true;
}

bool ValidKeyName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxKeyNameLength && name.find('\\') == std::string_view::npos;
}

// Parses a stored hive into `root`; false with a message naming the line on damage.
bool Parse(std::string_view text, Key& root, std::string& error) {
  size_t lineNo = 0;
  bool sawHeader = false;
  Key* current = nullptr;
  std::set<const Key*> listed;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(lineNo) + ": " + what;
      return false;
    };
    if (!sawHeader) {
      if (line != "KVREG 1") return fail("not a registry file of version 1");
      sawHeader = true;
      continue;
    }
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;

    std::vector<Token> tok;
    std::string why;
    if (!Tokenize(line, tok, why)) return fail(why);
    const std::string& word = tok[0].text;
    if (tok[0].quoted) return fail("line starts with a string");
    if (word == "key") {
      Key* key = &root;
      for (size_t i = 1; i < tok.size(); ++i) {
        if (!tok[i].quoted || !ValidKeyName(tok[i].text)) return fail("bad key name");
        Key* child = key->Child(tok[i].text);
        if (!child) {
          auto made = std::make_shared<Key>();
          made->name = tok[i].text;
          child = made.get();
          key->children.emplace(made->name, std::move(made));
        }
        key = child;
      }
      if (!listed.insert(key).second) return fail("key listed twice");
      current = key;
    } else if (!current) {
      return fail("entry before the first key");
    } else if (word == "class") {
      if (tok.size() != 2 || !tok[1].quoted) return fail("malformed class");
      current->cls = tok[1].text;
    } else if (word == "written") {
      std::uint64_t t = 0;
      if (tok.size() != 2 || !ParseUnsigned(tok[1], UINT64_MAX, t)) return fail("malformed time");
      current->written = FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
    } else if (word == "value") {
      Value v;
      if (!ParseValue(tok, v, why)) return fail(why);
      if (current->FindValue(v.name)) return fail("value listed twice");
      current->values.push_back(std::move(v));
    } else {
      return fail("unknown entry \"" + word + "\"");
    }
  }
  if (!sawHeader) {
    error = "empty file";
    return false;
  }
  return true;
}

// ---- the store -----------------------------------------------------------------------------

struct Hive {
  std::shared_ptr<Key> root;
  std::string folder;     // the registry folder it was loaded from
  bool writable = true;   // false when the file could not be read: it is never overwritten
};

struct OpenKey {
  std::shared_ptr<Key> key;
  int hive = 0;
  REGSAM rights = 0;
};

struct Store {
  std::mutex mutex;
  Hive hives[kHiveCount];
  std::unordered_map<std::uintptr_t, OpenKey> handles;
  std::uintptr_t nextHandle = 0x1000;
};

Store& TheStore() {
  static Store store;
  return store;
}

std::string RegistryFolder() { return kv::ConfigRoot() + "/registry"; }

void Report(const std::string& message) { std::fprintf(stderr, "korvanta registry: %s\n", message.c_str()); }

void DropHive(Hive& hive) {
  if (hive.root) MarkDeleted(*hive.root);
  hive = Hive{};
}

// Keeps a damaged file aside under a name no later save uses.
bool KeepAside(const std::string& file) {
  for (int n = 0; n < 1000; ++n) {
    const std::string aside = file + ".damaged" + (n ? "." + std::to_string(n) : std::string());
    std::error_code ec;
    if (std::filesystem::exists(aside, ec)) continue;
    if (std::rename(file.c_str(), aside.c_str()) == 0) {
      Report("the damaged file was kept as " + aside);
      return true;
    }
    break;
  }
  return false;
}

// The hive, loaded from its file when needed (again when the configuration root moved).
Hive& LoadedHive(Store& store, int index) {
  Hive& hive = store.hives[index];
  const std::string folder = RegistryFolder();
  if (hive.root && hive.folder == folder) return hive;
  DropHive(hive);
  hive.root = std::make_shared<Key>();
  hive.folder = folder;

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string file = folder + "/" + kHiveFiles[index];
  std::string text;
  const int err = kv::ReadWholeFile(file, text);
  if (err == ENOENT) return hive;
  if (err != 0) {
    Report("cannot read " + file + ": " + std::strerror(err) + "; its changes will not be saved");
    hive.writable = false;
    return hive;
  }
  auto parsed = std::make_shared<Key>();
  std::string error;
  if (Parse(text, *parsed, error)) {
    hive.root = std::move(parsed);
    return hive;
  }
  Report(file + " is damaged (" + error + "); starting with an empty tree");
  if (!KeepAside(file)) {
    Report("cannot keep " + file + " aside; its changes will not be saved");
    hive.writable = false;
  }
  return hive;
}

// Writes the hive after a change. On failure the caller undoes the change, so memory and file
// always agree.
LONG Save(Store& store, int index) {
  Hive& hive = store.hives[index];
  if (!hive.writable) return ERROR_CANTWRITE;
  const std::string file = hive.folder + "/" + kHiveFiles[index];
  if (const int err = kv::WriteFileAtomically(file, Serialize(*hive.root), 0600)) {
    Report("cannot write " + file + ": " + std::strerror(err));
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

REGSAM RightsFrom(REGSAM sam) {
  if (sam & (kMaximumAllowed | kGenericAll)) return kAllRights;
  REGSAM rights = sam & kAllRights;
  if (sam & kGenericRead) rights |= KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;
  if (sam & kGenericWrite) rights |= KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
  return rights;
}

// The key a handle names; `error` tells why there is none.
struct Resolved {
  LONG error = ERROR_SUCCESS;
  Key* key = nullptr;
  std::shared_ptr<Key> owner;
  int hive = 0;
  REGSAM rights = 0;
};

Resolved Resolve(Store& store, HKEY handle, REGSAM needed) {
  Resolved r;
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value >= 0x80000000u && value < 0x80000000u + kHiveCount) {
    r.hive = static_cast<int>(value - 0x80000000u);
    r.owner = LoadedHive(store, r.hive).root;
    r.rights = kAllRights;
  } else {
    auto it = store.handles.find(value);
    if (it == store.handles.end()) {
      r.error = ERROR_INVALID_HANDLE;
      return r;
    }
    r.owner = it->second.key;
    r.hive = it->second.hive;
    r.rights = it->second.rights;
  }
  r.key = r.owner.get();
  if (r.key->deleted) {
    r.error = ERROR_KEY_DELETED;
  } else if ((r.rights & needed) != needed) {
    r.error = ERROR_ACCESS_DENIED;
  }
  return r;
}

std::vector<std::string_view> SplitPath(LPCSTR subKey) {
  std::vector<std::string_view> parts;
  std::string_view rest = subKey ? subKey : "";
  while (!rest.empty()) {
    const size_t sep = rest.find('\\');
    std::string_view part = rest.substr(0, sep);
    if (!part.empty()) parts.push_back(part);
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return parts;
}

std::shared_ptr<Key> Walk(const std::shared_ptr<Key>& from, const std::vector<std::string_view>& parts) {
  std::shared_ptr<Key> key = from;
  for (std::string_view part : parts) {
    auto it = key->children.find(part);
    if (it == key->children.end()) return nullptr;
    key = it->second;
  }
  return key;
}

HKEY NewHandle(Store& store, std::shared_ptr<Key> key, int hive, REGSAM rights) {
  const std::uintptr_t id = store.nextHandle;
  store.nextHandle += 4;
  store.handles.emplace(id, OpenKey{std::move(key), hive, rights});
  return reinterpret_cast<HKEY>(id);
}

// Copies a name into a caller's buffer of `*size` characters (terminator included). On success
// *size is the length; when it does not fit, ERROR_MORE_DATA and *size is the size needed.
LONG PutName(const std::string& name, LPSTR buffer, DWORD* size) {
  if (!size) return ERROR_INVALID_PARAMETER;
  if (!buffer || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Copies value data: with a null buffer only the size is told; a short buffer gives
// ERROR_MORE_DATA. *size is the stored size in every case.
LONG PutData(const std::string& data, BYTE* buffer, DWORD* size) {
  if (!size) return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const DWORD capacity = *size;
  *size = static_cast<DWORD>(data.size());
  if (!buffer) return ERROR_SUCCESS;
  if (capacity < data.size()) return ERROR_MORE_DATA;
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return ERROR_SUCCESS;
}

LONG OpenOrCreate(HKEY key, LPCSTR subKey, LPCSTR cls, REGSAM sam, HKEY* result, DWORD* disposition,
                  bool create) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Resolved r = Resolve(store, key, 0);
  if (r.error != ERROR_SUCCESS) return r.error;
  const std::vector<std::string_view> parts = SplitPath(subKey);
  std::shared_ptr<Key> at = r.owner;
  Key* firstParent = nullptr;  // where the first new key went, to undo a failed save
  std::string firstName;
  for (std::string_view part : parts) {
    auto it = at->children.find(part);
    if (it != at->children.end()) {
      at = it->second;
      continue;
    }
    if (!create) return ERROR_FILE_NOT_FOUND;
    if ((r.rights & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    if (part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    auto made = std::make_shared<Key>();
    made->name = std::string(part);
    made->written = kv::FileTimeNow();
    at->children.emplace(made->name, made);
    at->written = made->written;
    if (!firstParent) {
      firstParent = at.get();
      firstName = made->name;
    }
    at = std::move(made);
  }
  const bool created = firstParent != nullptr;
  if (created) {
    if (cls) at->cls = cls;
    if (const LONG status = Save(store, r.hive); status != ERROR_SUCCESS) {
      firstParent->children.erase(firstName);
      return status;
    }
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(store, at, r.hive, RightsFrom(sam));
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR cls, DWORD, REGSAM sam, void*, HKEY* result,
                     DWORD* disposition) {
  return OpenOrCreate(key, subKey, cls, sam, result, disposition, true);
}

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, HKEY* result) {
  return OpenOrCreate(key, subKey, nullptr, kMaximumAllowed, result, nullptr, true);
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM sam, HKEY* result) {
  return OpenOrCreate(key, subKey, nullptr, sam, result, nullptr, false);
}

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result) {
  return OpenOrCreate(key, subKey, nullptr, kMaximumAllowed, result, nullptr, false);
}

LONG RegCloseKey(HKEY key) {
  const auto value = reinterpret_cast<std::uintptr_t>(key);
  if (value >= 0x80000000u && value < 0x80000000u + kHiveCount) return ERROR_SUCCESS;
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  return store.handles.erase(value) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Resolved r = Resolve(store, key, KEY_QUERY_VALUE);
  if (r.error != ERROR_SUCCESS) return r.error;
  const Value* v = r.key->FindValue(name ? name : "");
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  return PutData(v->data, data, size);
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size != 0) return ERROR_INVALID_PARAMETER;
  const std::string valueName = name ? name : "";
  if (valueName.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Resolved r = Resolve(store, key, KEY_SET_VALUE);
  if (r.error != ERROR_SUCCESS) return r.error;
  Value* v = r.key->FindValue(valueName);
  const bool added = v == nullptr;
  if (added) {
    r.key->values.push_back(Value{valueName, REG_NONE, {}});
    v = &r.key->values.back();
  }
  const Value old = *v;
  v->type = type;
  v->data.assign(data ? reinterpret_cast<const char*>(data) : "", data ? size : 0);
  r.key->written = kv::FileTimeNow();
  const LONG status = Save(store, r.hive);
  if (status != ERROR_SUCCESS) {
    if (added) {
      r.key->values.pop_back();
    } else {
      *v = old;
    }
  }
  return status;
}

LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD) {
  if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
  HKEY target = nullptr;
  LONG status = RegCreateKeyA(key, subKey, &target);
  if (status != ERROR_SUCCESS && !target) return status;
  status = RegSetValueExA(target, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                          static_cast<DWORD>(std::strlen(data) + 1));
  RegCloseKey(target);
  return status;
}

LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, LONG* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Resolved r = Resolve(store, key, 0);
  if (r.error != ERROR_SUCCESS) return r.error;
  std::shared_ptr<Key> target = Walk(r.owner, SplitPath(subKey));
  if (!target) return ERROR_FILE_NOT_FOUND;
  // A key without a default value reads as the empty string.
  const Value* v = target->FindValue("");
  if (v && v->type != REG_SZ && v->type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  std::string text = v ? v->data : std::string();
  if (text.empty() || text.back() != '\0') text.push_back('\0');
  if (!size) return ERROR_SUCCESS;
  DWORD capacity = *size < 0 ? 0 : static_cast<DWORD>(*size);
  const LONG status = PutData(text, reinterpret_cast<BYTE*>(data), &capacity);
  *size = static_cast<LONG>(capacity);
  return status;
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Resolved r = Resolve(store, key, KEY_SET_VALUE);
  if (r.error != ERROR_SUCCESS) return r.error;
  const std::string valueName = name ? name : "";
  for (size_t i = 0; i < r.key->values.size(); ++i) {
    if (CompareNoCase(r.key->values[i].name, valueName) != 0) continue;
    Value old = std::move(r.key->values[i]);
    r.key->values.erase(r.key->values.begin() + static_cast<std::ptrdiff_t>(i));
    r.key->written = kv::FileTimeNow();
    const LONG status = Save(store, r.hive);
    if (status != ERROR_SUCCESS) r.key->values.insert(r.key->values.begin() + static_cast<std::ptrdiff_t>(i), std::move(old));
    return status;
  }
  return ERROR_FILE_NOT_FOUND;
}

namespace {

// Deletes the key at `subKey` under the handle's key; `tree` also deletes what lies below it.
LONG DeleteKey(HKEY key, LPCSTR subKey, bool tree) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Resolved r = Resolve(store, key, 0);
  if (r.error != ERROR_SUCCESS) return r.error;
  std::vector<std::string_view> parts = SplitPath(subKey);
  if (parts.empty()) {
    if (!tree) return ERROR_BADKEY;
    // The tree form without a sub-key empties the key itself.
    auto children = std::move(r.key->children);
    auto values = std::move(r.key->values);
    r.key->children.clear();
    r.key->values.clear();
    const LONG status = Save(store, r.hive);
    if (status != ERROR_SUCCESS) {
      r.key->children = std::move(children);
      r.key->values = std::move(values);
      return status;
    }
    for (auto& [name, child] : children) MarkDeleted(*child);
    r.key->written = kv::FileTimeNow();
    return ERROR_SUCCESS;
  }
  const std::string_view last = parts.back();
  parts.pop_back();
  std::shared_ptr<Key> parent = Walk(r.owner, parts);
  if (!parent) return ERROR_FILE_NOT_FOUND;
  auto it = parent->children.find(last);
  if (it == parent->children.end()) return ERROR_FILE_NOT_FOUND;
  if (!tree && !it->second->children.empty()) return ERROR_ACCESS_DENIED;
  std::shared_ptr<Key> victim = it->second;
  parent->children.erase(it);
  const LONG status = Save(store, r.hive);
  if (status != ERROR_SUCCESS) {
    parent->children.emplace(victim->name, victim);
    return status;
  }
  // Every handle to the key or below it now reports ERROR_KEY_DELETED.
  MarkDeleted(*victim);
  parent->written = kv::FileTimeNow();
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) { return DeleteKey(key, subKey, false); }

LONG RegDeleteTreeA(HKEY key, LPCSTR subKey) { return DeleteKey(key, subKey, true); }

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, LPSTR cls,
                   DWORD* clsSize, FILETIME* lastWrite) {
  if (reserved || !nameSize) return ERROR_INVALID_PARAMETER;
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Resolved r = Resolve(store, key, KEY_ENUMERATE_SUB_KEYS);
  if (r.error != ERROR_SUCCESS) return r.error;
  if (index >= r.key->children.size()) return ERROR_NO_MORE_ITEMS;
  const Key& child = *std::next(r.key->children.begin(), index)->second;
  if (cls && !clsSize) return ERROR_INVALID_PARAMETER;
  const DWORD nameCapacity = *nameSize;
  LONG status = PutName(child.name, name, nameSize);
  if (cls) {
    const LONG clsStatus = PutName(child.cls, cls, clsSize);
    if (status == ERROR_SUCCESS && clsStatus != ERROR_SUCCESS) {
      *nameSize = nameCapacity;  // nothing counts as returned
      status = clsStatus;
    }
  } else if (clsSize) {
    *clsSize = static_cast<DWORD>(child.cls.size());
  }
  if (lastWrite) *lastWrite = child.written;
  return status;
}

LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize) {
  return RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize) {
  if (reserved || !nameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Resolved r = Resolve(store, key, KEY_QUERY_VALUE);
  if (r.error != ERROR_SUCCESS) return r.error;
  if (index >= r.key->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = r.key->values[index];
  if (type) *type = v.type;
  const DWORD nameCapacity = *nameSize;
  LONG status = PutName(v.name, name, nameSize);
  const LONG dataStatus = PutData(v.data, data, dataSize);
  if (status == ERROR_SUCCESS && dataStatus != ERROR_SUCCESS) {
    *nameSize = nameCapacity;
    status = dataStatus;
  }
  return status;
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR cls, DWORD* clsSize, DWORD* reserved, DWORD* subKeys,
                      DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen,
                      DWORD* maxValueLen, DWORD* securityDescriptor, FILETIME* lastWrite) {
  if (reserved || (cls && !clsSize)) return ERROR_INVALID_PARAMETER;
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Resolved r = Resolve(store, key, KEY_QUERY_VALUE);
  if (r.error != ERROR_SUCCESS) return r.error;
  const Key& k = *r.key;
  size_t longestName = 0, longestClass = 0, longestValueName = 0, longestData = 0;
  for (const auto& [name, child] : k.children) {
    longestName = std::max(longestName, child->name.size());
    longestClass = std::max(longestClass, child->cls.size());
  }
  for (const Value& v : k.values) {
    longestValueName = std::max(longestValueName, v.name.size());
    longestData = std::max(longestData, v.data.size());
  }
  if (subKeys) *subKeys = static_cast<DWORD>(k.children.size());
  if (maxSubKeyLen) *maxSubKeyLen = static_cast<DWORD>(longestName);
  if (maxClassLen) *maxClassLen = static_cast<DWORD>(longestClass);
  if (values) *values = static_cast<DWORD>(k.values.size());
  if (maxValueNameLen) *maxValueNameLen = static_cast<DWORD>(longestValueName);
  if (maxValueLen) *maxValueLen = static_cast<DWORD>(longestData);
  if (securityDescriptor) *securityDescriptor = 0;
  if (lastWrite) *lastWrite = k.written;
  if (cls) return PutName(k.cls, cls, clsSize);
  if (clsSize) *clsSize = static_cast<DWORD>(k.cls.size());
  return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY key) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  // Every change is saved as it is made; there is nothing left to write.
  return Resolve(store, key, 0).error;
}

namespace kv::registry {

void ReloadForTesting() {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  for (Hive& hive : store.hives) DropHive(hive);
}

}  // namespace kv::registry
