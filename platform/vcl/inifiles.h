// INI files as the programs used them: every read sees the file as it is on disk now (another
// object or thread may have written it), every write goes to disk at once.
//
// Section and key names ignore ASCII case; the first of duplicate sections or keys counts.
// Values are trimmed and lose one pair of enclosing quotes. Lines that are not UTF-8 are read as
// Windows-1252 (older files). A write rewrites the whole file through a
// temporary file and a rename, keeping every other line as it was; writes of all objects in the
// process are serialised, so concurrent writers to one file lose no update.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/classes.h"

namespace vcl {

class TIniFile : public TObject {
 public:
  // access: who may read the file when a write creates or replaces it.
  explicit TIniFile(std::string fileName, TFileAccess access = TFileAccess::Shared);
  const std::string& FileName() const { return fFileName; }

  std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) const;
  // Decimal; a missing or malformed value gives the default.
  int ReadInteger(std::string_view section, std::string_view ident, int def) const;
  // A number other than 0 is true; a missing or malformed value gives the default.
  bool ReadBool(std::string_view section, std::string_view ident, bool def) const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view ident) const;
  // The keys of a section, in file order.
  void ReadSection(std::string_view section, TStrings& keys) const;
  void ReadSections(TStrings& sections) const;

  // EIniFileException when the file cannot be written.
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view ident, int value);
  void WriteBool(std::string_view section, std::string_view ident, bool value);  // "1" or "0"
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view ident);
  // Writes are not buffered, so there is nothing left to flush.
  void UpdateFile() {}

  struct TLine {
    std::string raw;      // the bytes of the line as stored, without its line break
    std::string section;  // section header: its name
    std::string key;      // key line: key and value
    std::string value;
    enum Kind { Other, Section, Key } kind = Other;
  };

 private:
  // Current lines of the file (empty when it is missing).
  std::vector<TLine> Lines() const;
  template <class Edit>
  void Modify(Edit edit);

  std::string fFileName;
  TFileAccess fAccess;
};

}  // namespace vcl
