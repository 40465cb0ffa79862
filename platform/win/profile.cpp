#include "platform/win/profile.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/win/config.h"
#include "platform/win/files.h"
#include "platform/win/path.h"
#include "platform/win/sync.h"

namespace kv {

std::string ProfilePath(LPCSTR file) {
  const std::string posix = path::ToPosix(file ? file : "win.ini");
  if (!posix.empty() && posix[0] == '/') return posix;
  return path::Join(ConfigRoot(), posix);
}

}  // namespace kv

namespace {

std::mutex g_mutex;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

using kv::path::EqualNoCase;

enum class Kind { Blank, Comment, Section, Entry };

struct Line {
  std::string text;  // as in the file, without the line end
  Kind kind = Kind::Blank;
  std::string name;   // section name or key, trimmed
  std::string value;  // trimmed, quotes kept
  bool hasEquals = false;
};

Line Classify(std::string text) {
  Line line;
  line.text = std::move(text);
  const std::string_view t = Trim(line.text);
  if (t.empty()) return line;
  if (t[0] == ';') {
    line.kind = Kind::Comment;
  } else if (t[0] == '[') {
    line.kind = Kind::Section;
    const size_t close = t.rfind(']');
    line.name = std::string(Trim(t.substr(1, close == std::string_view::npos || close == 0 ? std::string_view::npos : close - 1)));
  } else {
    line.kind = Kind::Entry;
    const size_t eq = t.find('=');
    line.hasEquals = eq != std::string_view::npos;
    line.name = std::string(Trim(t.substr(0, eq)));
    if (line.hasEquals) line.value = std::string(Trim(t.substr(eq + 1)));
  }
  return line;
}

// A profile file as lines, able to write itself back unchanged except where edited.
struct Profile {
  std::string bom;  // a UTF-8 byte order mark at the start, kept
  std::vector<Line> lines;
  std::string eol = "\n";
  bool endsWithEol = true;

  void Parse(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
      bom = std::string(text.substr(0, 3));
      text.remove_prefix(3);
    }
    const size_t firstNl = text.find('\n');
    if (firstNl != std::string_view::npos && firstNl > 0 && text[firstNl - 1] == '\r') eol = "\r\n";
    endsWithEol = text.empty() || text.back() == '\n';
    while (!text.empty()) {
      const size_t nl = text.find('\n');
      std::string_view raw = text.substr(0, nl);
      text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      lines.push_back(Classify(std::string(raw)));
    }
  }

  std::string Serialize() const {
    std::string out = bom;
    for (size_t i = 0; i < lines.size(); ++i) {
      out += lines[i].text;
      if (i + 1 < lines.size() || endsWithEol) out += eol;
    }
    return out;
  }

  // The header line of the first section of that name, or npos.
  size_t FindSection(std::string_view name) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind == Kind::Section && EqualNoCase(lines[i].name, name)) return i;
    }
    return std::string_view::npos;
  }
  // One past the last line of the section whose header is at `header`.
  size_t SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Kind::Section) ++i;
    return i;
  }
  size_t FindKey(size_t header, std::string_view key) const {
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
      if (lines[i].kind == Kind::Entry && EqualNoCase(lines[i].name, key)) return i;
    }
    return std::string_view::npos;
  }
  // Where a new line of the section goes: after its last line that is not blank.
  size_t InsertPoint(size_t header) const {
    size_t at = SectionEnd(header);
    while (at > header + 1 && lines[at - 1].kind == Kind::Blank) --at;
    return at;
  }
  void AppendSection(std::string_view name) {
    if (!lines.empty()) endsWithEol = true;
    std::string header;
    header.reserve(name.size() + 2);
    header.append("[").append(name).append("]");
    lines.push_back(Classify(header));
  }
};

// Reads a profile; a missing file is empty. False (last error set) when it cannot be read.
bool Load(const std::string& path, Profile& profile) {
  std::string text;
  const int err = kv::ReadWholeFile(path, text);
  if (err != 0 && err != ENOENT) {
    SetLastError(static_cast<DWORD>(kv::Win32ErrorFromErrno(err)));
    return false;
  }
  profile.Parse(text);
  return true;
}

BOOL Store(const std::string& path, const Profile& profile) {
  if (const int err = kv::WriteFileAtomically(path, profile.Serialize(), 0666)) {
    SetLastError(static_cast<DWORD>(err == ENOENT ? ERROR_PATH_NOT_FOUND : kv::Win32ErrorFromErrno(err)));
    return FALSE;
  }
  return TRUE;
}

BOOL Refuse() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool SafeSection(std::string_view s) { return !HasLineBreak(s) && s.find(']') == std::string_view::npos; }

bool SafeKey(std::string_view key) {
  const std::string_view t = Trim(key);
  return !t.empty() && !HasLineBreak(t) && t.find('=') == std::string_view::npos && t[0] != '[' && t[0] != ';';
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

DWORD PutString(std::string_view text, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  if (text.size() < size) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<DWORD>(text.size());
  }
  std::memcpy(buffer, text.data(), size - 1);
  buffer[size - 1] = '\0';
  return size - 1;
}

DWORD PutList(const std::vector<std::string>& items, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::string blob;
  for (const std::string& item : items) {
    blob += item;
    blob.push_back('\0');
  }
  if (blob.size() + 1 <= size) {
    std::memcpy(buffer, blob.data(), blob.size());
    buffer[blob.size()] = '\0';
    if (blob.empty() && size >= 2) buffer[1] = '\0';
    return static_cast<DWORD>(blob.size());
  }
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, blob.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

// The trimmed, unquoted value of a key, or false when the section or key is missing.
bool FindValue(const Profile& p, LPCSTR section, LPCSTR key, std::string& value) {
  const size_t header = p.FindSection(section);
  if (header == std::string_view::npos) return false;
  const size_t at = p.FindKey(header, Trim(key));
  if (at == std::string_view::npos) return false;
  value = std::string(Unquote(p.lines[at].value));
  return true;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR file) {
  if (!buffer || size == 0) return 0;
  const std::string path = kv::ProfilePath(file);
  std::lock_guard lock(g_mutex);
  Profile p;
  if (!Load(path, p)) p = Profile{};
  if (!section) {
    std::vector<std::string> names;
    for (const Line& line : p.lines) {
      if (line.kind != Kind::Section) continue;
      bool seen = false;
      for (const std::string& n : names) seen = seen || EqualNoCase(n, line.name);
      if (!seen) names.push_back(line.name);
    }
    return PutList(names, buffer, size);
  }
  if (!key) {
    std::vector<std::string> keys;
    const size_t header = p.FindSection(section);
    if (header != std::string_view::npos) {
      for (size_t i = header + 1; i < p.SectionEnd(header); ++i) {
        if (p.lines[i].kind == Kind::Entry) keys.push_back(p.lines[i].name);
      }
    }
    return PutList(keys, buffer, size);
  }
  std::string value;
  if (FindValue(p, section, key, value)) return PutString(value, buffer, size);
  std::string_view def = defaultValue ? defaultValue : "";
  while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.remove_suffix(1);
  return PutString(def, buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file) {
  if (!section || !key) return static_cast<UINT>(defaultValue);
  const std::string path = kv::ProfilePath(file);
  std::string value;
  {
    std::lock_guard lock(g_mutex);
    Profile p;
    if (!Load(path, p) || !FindValue(p, section, key, value) || value.empty()) {
      return static_cast<UINT>(defaultValue);
    }
  }
  std::string_view s = Trim(value);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  UINT base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  UINT result = 0;  // wraps like 32-bit arithmetic
  for (char c : s) {
    UINT digit;
    if (c >= '0' && c <= '9') digit = static_cast<UINT>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<UINT>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<UINT>(c - 'A' + 10);
    else break;
    result = result * base + digit;
  }
  return negative ? 0u - result : result;
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (!section) return Refuse();
  if (!SafeSection(section) || (key && !SafeKey(key)) || (value && HasLineBreak(value))) return Refuse();
  const std::string path = kv::ProfilePath(file);
  std::lock_guard lock(g_mutex);
  Profile p;
  if (!Load(path, p)) return FALSE;
  const size_t header = p.FindSection(section);
  if (!key) {
    if (header == std::string_view::npos) return TRUE;
    p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(header),
                  p.lines.begin() + static_cast<std::ptrdiff_t>(p.SectionEnd(header)));
    return Store(path, p);
  }
  const std::string_view k = Trim(key);
  const size_t at = header == std::string_view::npos ? std::string_view::npos : p.FindKey(header, k);
  if (!value) {
    if (at == std::string_view::npos) return TRUE;
    p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(at));
    return Store(path, p);
  }
  if (at != std::string_view::npos) {
    if (p.lines[at].hasEquals && p.lines[at].value == Trim(value)) return TRUE;  // nothing changes
    p.lines[at] = Classify(p.lines[at].name + "=" + value);
  } else if (header != std::string_view::npos) {
    p.lines.insert(p.lines.begin() + static_cast<std::ptrdiff_t>(p.InsertPoint(header)),
                   Classify(std::string(k) + "=" + value));
  } else {
    p.AppendSection(section);
    p.lines.push_back(Classify(std::string(k) + "=" + value));
  }
  return Store(path, p);
}

DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR file) {
  if (!buffer || size == 0) return 0;
  const std::string path = kv::ProfilePath(file);
  std::lock_guard lock(g_mutex);
  Profile p;
  std::vector<std::string> entries;
  if (section && Load(path, p)) {
    const size_t header = p.FindSection(section);
    if (header != std::string_view::npos) {
      for (size_t i = header + 1; i < p.SectionEnd(header); ++i) {
        const Line& line = p.lines[i];
        if (line.kind != Kind::Entry) continue;
        entries.push_back(line.hasEquals ? line.name + "=" + line.value : line.name);
      }
    }
  }
  return PutList(entries, buffer, size);
}

DWORD GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR file) {
  return GetPrivateProfileStringA(nullptr, nullptr, nullptr, buffer, size, file);
}

BOOL WritePrivateProfileSectionA(LPCSTR section, LPCSTR data, LPCSTR file) {
  if (!section || !SafeSection(section)) return Refuse();
  if (!data) return WritePrivateProfileStringA(section, nullptr, nullptr, file);
  std::vector<Line> entries;
  for (const char* s = data; *s; s += std::strlen(s) + 1) {
    const std::string_view entry = Trim(s);
    const size_t eq = entry.find('=');
    const std::string_view key = entry.substr(0, eq);
    if (HasLineBreak(entry) || !SafeKey(key)) return Refuse();
    entries.push_back(Classify(std::string(entry)));
  }
  const std::string path = kv::ProfilePath(file);
  std::lock_guard lock(g_mutex);
  Profile p;
  if (!Load(path, p)) return FALSE;
  size_t header = p.FindSection(section);
  if (header == std::string_view::npos) {
    p.AppendSection(section);
    header = p.lines.size() - 1;
  }
  // The old lines go; blank lines that separate it from the next section stay.
  const size_t end = p.InsertPoint(header);
  p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(header + 1),
                p.lines.begin() + static_cast<std::ptrdiff_t>(end));
  p.lines.insert(p.lines.begin() + static_cast<std::ptrdiff_t>(header + 1), entries.begin(), entries.end());
  return Store(path, p);
}
