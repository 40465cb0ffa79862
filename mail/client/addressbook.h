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

// The contact window's list of addresses with its default mark, apart from the window.
class TContactAddresses {
 public:
  // Asked when an address does not look valid; true keeps it.
  using TConfirm = std::function<bool(std::string_view address)>;

  std::vector<std::string> Entries;
  int DefaultIndex = -1;  // -1: no mark

  // The stored form: the entries that end with ";" (a last one without it is not listed).
  void Load(std::string_view email, int defaultEmail);
  // Every entry followed by ";".
  std::string EmailField() const;
  // The marked entry's index, 0 when none is marked.
  int DefaultEmailField() const { return DefaultIndex < 0 ? 0 : DefaultIndex; }

  // The trimmed input; false when it is empty, or not valid and not confirmed. The only entry is
  // the default one.
  bool Add(std::string_view input, const TConfirm& confirm);
  // An empty text, or one not valid and not confirmed, keeps the old entry.
  bool Edit(int index, std::string_view text, const TConfirm& confirm);
  void Remove(int index);
  void SetDefault(int index);
  bool EntryActionsEnabled() const { return !Entries.empty(); }
};

// Whether the text holds an e-mail address.
bool IsValidEmailAddress(std::string_view text);
// The four display forms of a name, in the order of the Display values.
std::vector<std::string> DisplayForms(std::string_view first, std::string_view middle, std::string_view last,
                                      std::string_view nickname);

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

  // "New Contact": appends a row with First from the pending first name; returns the pending
  // address for the window's input field. EndAdd posts it (OK) or drops it, and clears the pending
  // values.
  std::string BeginAdd();
  void EndAdd(bool ok, int display, const TContactAddresses& addresses);
  // "Edit Contact": the current row's addresses; EndEdit stores and posts them on OK.
  TContactAddresses BeginEdit();
  void EndEdit(bool ok, int display, const TContactAddresses& addresses);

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
