#include "platform/vcl/inifiles.h"

#include <mutex>

namespace vcl {

namespace {

std::mutex& WriteMutex() {
  static std::mutex m;
  return m;
}

TIniFile::TLine ParseLine(std::string raw) {
  TIniFile::TLine line;
  const std::string text = Trim(IsValidUTF8(raw) ? raw : CP1252ToUTF8(raw));
  line.raw = std::move(raw);
  if (text.empty() || text[0] == ';') return line;
  if (text[0] == '[') {
    const size_t close = text.find(']');
    line.kind = TIniFile::TLine::Section;
    line.section = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return line;
  }
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return line;
  line.kind = TIniFile::TLine::Key;
  line.key = Trim(text.substr(0, eq));
  std::string value = Trim(text.substr(eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  line.value = std::move(value);
  return line;
}

std::vector<TIniFile::TLine> ParseFile(const std::string& data) {
  std::vector<TIniFile::TLine> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    size_t stop = end;
    if (stop > start && data[stop - 1] == '\r') --stop;
    lines.push_back(ParseLine(data.substr(start, stop - start)));
    start = end + 1;
  }
  return lines;
}

// The first header of the section; lines.size() when missing.
size_t FindSection(const std::vector<TIniFile::TLine>& lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == TIniFile::TLine::Section && SameText(lines[i].section, section)) return i;
  return lines.size();
}

// One past the last line of the section that starts at `header`.
size_t SectionEnd(const std::vector<TIniFile::TLine>& lines, size_t header) {
  size_t i = header + 1;
  while (i < lines.size() && lines[i].kind != TIniFile::TLine::Section) ++i;
  return i;
}

const TIniFile::TLine* FindKey(const std::vector<TIniFile::TLine>& lines, std::string_view section,
                               std::string_view ident) {
  const size_t header = FindSection(lines, section);
  if (header == lines.size()) return nullptr;
  const size_t end = SectionEnd(lines, header);
  for (size_t i = header + 1; i < end; ++i)
    if (lines[i].kind == TIniFile::TLine::Key && SameText(lines[i].key, ident)) return &lines[i];
  return nullptr;
}

}  // namespace

TIniFile::TIniFile(std::string fileName, TFileAccess access) : fFileName(std::move(fileName)), fAccess(access) {}

std::vector<TIniFile::TLine> TIniFile::Lines() const {
  std::string data;
  if (!ReadFileBytes(fFileName, data)) return {};
  return ParseFile(data);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) const {
  const auto lines = Lines();
  const TLine* line = FindKey(lines, section, ident);
  return line ? line->value : std::string(def);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view ident, int def) const {
  return StrToIntDef(ReadString(section, ident, ""), def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  return StrToIntDef(ReadString(section, ident, ""), def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(std::string_view section) const {
  const auto lines = Lines();
  return FindSection(lines, section) != lines.size();
}

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) const {
  return FindKey(Lines(), section, ident) != nullptr;
}

void TIniFile::ReadSection(std::string_view section, TStrings& keys) const {
  keys.Clear();
  const auto lines = Lines();
  const size_t header = FindSection(lines, section);
  if (header == lines.size()) return;
  const size_t end = SectionEnd(lines, header);
  for (size_t i = header + 1; i < end; ++i)
    if (lines[i].kind == TLine::Key) keys.Add(lines[i].key);
}

void TIniFile::ReadSections(TStrings& sections) const {
  sections.Clear();
  for (const TLine& line : Lines())
    if (line.kind == TLine::Section) sections.Add(line.section);
}

template <class Edit>
void TIniFile::Modify(Edit edit) {
  std::lock_guard<std::mutex> lock(WriteMutex());
  std::string data;
  if (!ReadFileBytes(fFileName, data) && FileExists(fFileName))
    throw EIniFileException("Unable to read " + fFileName + ": " + LastErrorText());
  std::vector<TLine> lines = ParseFile(data);
  if (!edit(lines)) return;
  std::string out;
  for (const TLine& line : lines) {
    out += line.raw;
    out += "\r\n";
  }
  if (!WriteFileAtomic(fFileName, out, fAccess)) throw EIniFileException("Unable to write to " + fFileName + ": " + LastErrorText());
}

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  // A line break would split the entry and plant text of the caller's choosing as lines of its own.
  for (std::string_view part : {section, ident, value})
    if (part.find_first_of("\r\n") != std::string_view::npos)
      throw EIniFileException("Line break in an entry of " + fFileName);
  Modify([&](std::vector<TLine>& lines) {
    const std::string raw = std::string(ident) + "=" + std::string(value);
    size_t header = FindSection(lines, section);
    if (header == lines.size()) {
      std::string header = "[";
      header += section;
      header += ']';
      lines.push_back(ParseLine(std::move(header)));
      lines.push_back(ParseLine(raw));
      return true;
    }
    const size_t end = SectionEnd(lines, header);
    size_t insertAt = header + 1;
    for (size_t i = header + 1; i < end; ++i) {
      if (lines[i].kind == TLine::Key && SameText(lines[i].key, ident)) {
        lines[i] = ParseLine(raw);
        return true;
      }
      if (!Trim(lines[i].raw).empty()) insertAt = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), ParseLine(raw));
    return true;
  });
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
  WriteString(section, ident, IntToStr(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

void TIniFile::EraseSection(std::string_view section) {
  Modify([&](std::vector<TLine>& lines) {
    const size_t header = FindSection(lines, section);
    if (header == lines.size()) return false;
    const size_t end = SectionEnd(lines, header);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header), lines.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
  });
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  Modify([&](std::vector<TLine>& lines) {
    const size_t header = FindSection(lines, section);
    if (header == lines.size()) return false;
    const size_t end = SectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i) {
      if (lines[i].kind == TLine::Key && SameText(lines[i].key, ident)) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    }
    return false;
  });
}

}  // namespace vcl
