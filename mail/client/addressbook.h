// The address book: contacts in addressbook.dat (written whole after every post), their display
// names and default addresses, and the comma-separated text files it exports and imports
// (RFC 4180: values holding a comma, a quote or a line break are quoted). Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/dbclient.h"

namespace mail {

class TAddressDM {
 public:
  // folder: where addressbook.dat lies, with a final '/'.
  explicit TAddressDM(std::string folder);
  ~TAddressDM();

  vcl::TClientDataSet cdsAdressBook{nullptr};
  vcl::TDataSource dsAdressBook{nullptr};

  // Set by the in-box before Add; cleared after it.
  std::string PendingEmail;
  std::string PendingFirstName;

  // The 27 column names of the text files, in file order.
  static const std::vector<std::string>& ColumnNames();

  bool EditEnabled() const { return !cdsAdressBook.IsEmpty(); }
  bool DeleteEnabled() const { return !cdsAdressBook.IsEmpty(); }
  // Deletes the current contact (the window has asked).
  void Delete();

  // EFCreateError when the file cannot be written.
  void ExportCsv(const std::string& fileName);

  struct TImportColumn {
    std::string Caption;  // the file's column name
    std::string Field;    // one of ColumnNames(), or "" when not mapped
    bool Checked = false;
  };
  // The first line's columns, mapped where a name is one of ColumnNames(). EFOpenError.
  static std::vector<TImportColumn> ReadImportColumns(const std::string& fileName);
  // Appends a contact per further record, storing the checked columns; returns how many.
  int ImportCsv(const std::string& fileName, const std::vector<TImportColumn>& columns);

 private:
  std::string fFolder;
};

// Display forms 0..3: "First Middle Last", "Last First Middle", "Last, First Middle", Nickname;
// any other: "". Empty parts keep their blanks.
std::string ComposeDisplayName(int display, std::string_view first, std::string_view middle, std::string_view last,
                               std::string_view nickname);
// The entry with that 0-based index among the ";"-separated addresses ("" when none).
std::string PickEmailAddress(std::string_view email, int index);

// RFC 4180 records: a value is quoted when it holds a comma, a quote, CR or LF.
std::string CsvLine(const std::vector<std::string>& values);
// Splits a whole file into records (quoted values may span lines); LF or CR LF line ends.
std::vector<std::vector<std::string>> ParseCsv(std::string_view text);

// Opens a web page with the desktop's handler when it is an http or https address; anything else
// (a file, a command, another scheme) is refused. `run` starts a program with its arguments (by
// default without a shell); returns whether the page was handed on.
bool OpenWebPage(std::string_view address,
                 const std::function<bool(const std::vector<std::string>& argv)>& run = nullptr);

}  // namespace mail
