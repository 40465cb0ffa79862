#include "mail/client/addressbook.h"

#include "mail/common/clienttables.h"
#include "mail/common/filtercore.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

extern char** environ;

namespace mail {

using vcl::TClientDataSet;
using vcl::TDataSet;
using vcl::TFieldType;

namespace {

// The stored field of each text-file column ("" for the two computed ones).
const std::vector<std::pair<std::string, std::string>>& ColumnFields() {
  static const std::vector<std::pair<std::string, std::string>> kMap = {
      {"First Name", "First"},           {"Last Name", "Last"},
      {"Middle Name", "Middle"},         {"Name", ""},
      {"Nickname", "Nickname"},          {"E-mail Address", ""},
      {"Home Street", "HomeStreet"},     {"Home City", "HomeCity"},
      {"Home Postal Code", "HomeZip"},   {"Home State", "HomeState"},
      {"Home Country/Region", "HomeCountry"}, {"Home Phone", "HomePhone"},
      {"Home Fax", "HomeFax"},           {"Mobile Phone", "HomeMobile"},
      {"Personal Web Page", "HomeWepPage"}, {"Business Street", "BusinessStreet"},
      {"Business City", "BusinessCity"}, {"Business Postal Code", "BusinessZip"},
      {"Business State", "BusinessState"}, {"Business Country/Region", "BusinessCountry"},
      {"Business Web Page", "BusinessWebPage"}, {"Business Phone", "BusinessPhone"},
      {"Business Fax", "BusinessFax"},   {"Company", "Company"},
      {"Job Title", "BusinessJob"},      {"Department", "BusinessDepartament"},
      {"Office Location", "BusinessOffice"}};
  return kMap;
}

std::string Fit(const std::string& s, int size) { return size <= 0 ? s : vcl::LeftChars(s, static_cast<size_t>(size)); }

}  // namespace

const std::vector<std::string>& TAddressDM::ColumnNames() {
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> v;
    for (const auto& [column, field] : ColumnFields()) v.push_back(column);
    return v;
  }();
  return kNames;
}

std::string ComposeDisplayName(int display, std::string_view first, std::string_view middle, std::string_view last,
                               std::string_view nickname) {
  auto s = [](std::string_view v) { return std::string(v); };
  switch (display) {
    case 0: return s(first) + " " + s(middle) + " " + s(last);
    case 1: return s(last) + " " + s(first) + " " + s(middle);
    case 2: return s(last) + ", " + s(first) + " " + s(middle);
    case 3: return s(nickname);
  }
  return {};
}

std::string PickEmailAddress(std::string_view email, int index) {
  int n = 0;
  std::size_t start = 0;
  while (start < email.size()) {
    std::size_t end = email.find(';', start);
    if (end == std::string_view::npos) end = email.size();
    if (n++ == index) return std::string(email.substr(start, end - start));
    start = end + 1;
  }
  return {};
}

bool IsValidEmailAddress(std::string_view text) { return !ExtractEmailAddress(text).empty(); }

std::vector<std::string> DisplayForms(std::string_view first, std::string_view middle, std::string_view last,
                                      std::string_view nickname) {
  std::vector<std::string> forms;
  for (int d = 0; d < 4; ++d) forms.push_back(ComposeDisplayName(d, first, middle, last, nickname));
  return forms;
}

void TContactAddresses::Load(std::string_view email, int defaultEmail) {
  Entries.clear();
  std::size_t start = 0;
  for (std::size_t end; (end = email.find(';', start)) != std::string_view::npos; start = end + 1)
    Entries.emplace_back(email.substr(start, end - start));
  DefaultIndex = defaultEmail >= 0 && defaultEmail < static_cast<int>(Entries.size()) ? defaultEmail : -1;
}

std::string TContactAddresses::EmailField() const {
  std::string out;
  for (const auto& e : Entries) out += e + ";";
  return out;
}

bool TContactAddresses::Add(std::string_view input, const TConfirm& confirm) {
  std::string address = vcl::Trim(input);
  if (address.empty()) return false;
  if (!IsValidEmailAddress(address) && !(confirm && confirm(address))) return false;
  Entries.push_back(address);
  if (Entries.size() == 1) DefaultIndex = 0;
  return true;
}

bool TContactAddresses::Edit(int index, std::string_view text, const TConfirm& confirm) {
  if (index < 0 || index >= static_cast<int>(Entries.size())) return false;
  std::string address = vcl::Trim(text);
  if (address.empty()) return false;
  if (!IsValidEmailAddress(address) && !(confirm && confirm(address))) return false;
  Entries[static_cast<size_t>(index)] = address;
  return true;
}

void TContactAddresses::Remove(int index) {
  if (index < 0 || index >= static_cast<int>(Entries.size())) return;
  Entries.erase(Entries.begin() + index);
  if (DefaultIndex == index) DefaultIndex = -1;
  else if (DefaultIndex > index) --DefaultIndex;
}

void TContactAddresses::SetDefault(int index) {
  if (index >= 0 && index < static_cast<int>(Entries.size())) DefaultIndex = index;
}

std::string CsvLine(const std::vector<std::string>& values) {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) line += ',';
    const std::string& v = values[i];
    if (v.find_first_of(",\"\r\n") == std::string::npos) {
      line += v;
      continue;
    }
    line += '"';
    for (char c : v) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  return line;
}

std::vector<std::vector<std::string>> ParseCsv(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string value;
  bool quoted = false, any = false;
  std::size_t i = 0;
  auto endValue = [&] {
    record.push_back(std::move(value));
    value.clear();
  };
  auto endRecord = [&] {
    endValue();
    records.push_back(std::move(record));
    record.clear();
    any = false;
  };
  while (i < text.size()) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          value += '"';
          i += 2;
          continue;
        }
        quoted = false;
      } else {
        value += c;
      }
      ++i;
      continue;
    }
    if (c == '"' && value.empty()) {
      quoted = true;
      any = true;
    } else if (c == ',') {
      endValue();
      any = true;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (any || !value.empty() || !record.empty()) endRecord();
    } else {
      value += c;
      any = true;
    }
    ++i;
  }
  if (any || !value.empty() || !record.empty()) endRecord();
  return records;
}

TAddressDM::TAddressDM(std::string folder) : fFolder(std::move(folder)) {
  auto S = [](const char* name, int size) { return vcl::TFieldDef{name, TFieldType::ftString, size, false, ""}; };
  auto M = [](const char* name) { return vcl::TFieldDef{name, TFieldType::ftMemo, 0, false, ""}; };
  cdsAdressBook.FieldDefs = {
      {"id", TFieldType::ftAutoInc, 0, false, ""}, S("Nickname", 100), {"Display", TFieldType::ftInteger, 0, false, ""},
      S("Email", 400), {"DefaultEmail", TFieldType::ftInteger, 0, false, "0"}, S("First", 100), S("Middle", 100),
      S("Last", 100), S("Title", 50), M("HomeStreet"), S("HomeCity", 100), S("HomeState", 100), S("HomeZip", 100),
      S("HomeCountry", 100), S("HomeWepPage", 400), S("Company", 100), M("BusinessStreet"), S("BusinessCity", 100),
      S("BusinessState", 100), S("BusinessZip", 100), S("BusinessCountry", 100), S("BusinessJob", 100),
      S("BusinessDepartament", 100), S("BusinessOffice", 100), S("BusinessPhone", 100), S("BusinessFax", 100),
      S("BusinessWebPage", 400), S("HomePhone", 100), S("HomeFax", 100), S("HomeMobile", 100)};
  cdsAdressBook.AddField("Name", TFieldType::ftString, 400, vcl::TFieldKind::fkCalculated);
  cdsAdressBook.AddField("DisplayEmail", TFieldType::ftString, 300, vcl::TFieldKind::fkCalculated)->DisplayLabel =
      "E-Mail Address";
  cdsAdressBook.OnCalcFields = [](TDataSet* t) {
    auto v = [&](const char* f) { return t->FieldByName(f)->AsString(); };
    t->FieldByName("Name")->SetAsString(
        Fit(ComposeDisplayName(static_cast<int>(t->FieldByName("Display")->AsInteger()), v("First"), v("Middle"), v("Last"), v("Nickname")), 400));
    t->FieldByName("DisplayEmail")->SetAsString(
        Fit(PickEmailAddress(v("Email"), static_cast<int>(t->FieldByName("DefaultEmail")->AsInteger())), 300));
  };
  cdsAdressBook.FileName = fFolder + "addressbook.dat";
  LoadTableFile(cdsAdressBook, false, TDataFileRepair::SetAside);
  auto write = [this](TDataSet*) {
    cdsAdressBook.MergeChangeLog();
    cdsAdressBook.SaveToFile(cdsAdressBook.FileName);
  };
  cdsAdressBook.AfterPost = write;
  cdsAdressBook.AfterDelete = write;
  dsAdressBook.SetDataSet(&cdsAdressBook);
}

TAddressDM::~TAddressDM() {
  try {
    if (cdsAdressBook.State() != vcl::TDataSetState::dsBrowse) cdsAdressBook.Cancel();
    cdsAdressBook.Close();
  } catch (const vcl::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
}

void TAddressDM::Delete() {
  if (DeleteEnabled()) cdsAdressBook.Delete();
}

std::string TAddressDM::BeginAdd() {
  cdsAdressBook.Append();
  if (!PendingFirstName.empty()) cdsAdressBook.FieldByName("First")->SetAsString(Fit(PendingFirstName, 100));
  return PendingEmail;
}

void TAddressDM::EndAdd(bool ok, int display, const TContactAddresses& addresses) {
  PendingEmail.clear();
  PendingFirstName.clear();
  if (!ok) {
    cdsAdressBook.Cancel();
    return;
  }
  EndEdit(true, display, addresses);
}

TContactAddresses TAddressDM::BeginEdit() {
  TContactAddresses a;
  a.Load(cdsAdressBook.FieldByName("Email")->AsString(), static_cast<int>(cdsAdressBook.FieldByName("DefaultEmail")->AsInteger()));
  return a;
}

void TAddressDM::EndEdit(bool ok, int display, const TContactAddresses& addresses) {
  if (!ok) {
    cdsAdressBook.Cancel();
    return;
  }
  cdsAdressBook.Edit();
  if (!addresses.Entries.empty()) {
    cdsAdressBook.FieldByName("Display")->SetAsInteger(display);
    cdsAdressBook.FieldByName("Email")->SetAsString(addresses.EmailField());
    cdsAdressBook.FieldByName("DefaultEmail")->SetAsInteger(addresses.DefaultEmailField());
  }
  cdsAdressBook.Post();
}

void TAddressDM::ExportCsv(const std::string& fileName) {
  std::string text = CsvLine(ColumnNames()) + "\r\n";
  auto mark = cdsAdressBook.GetBookmark();
  for (cdsAdressBook.First(); !cdsAdressBook.Eof(); cdsAdressBook.Next()) {
    std::vector<std::string> values;
    for (const auto& [column, field] : ColumnFields()) {
      if (column == "Name") values.push_back(cdsAdressBook.FieldByName("Name")->AsString());
      else if (column == "E-mail Address") values.push_back(cdsAdressBook.FieldByName("DisplayEmail")->AsString());
      else values.push_back(cdsAdressBook.FieldByName(field)->AsString());
    }
    text += CsvLine(values) + "\r\n";
  }
  if (cdsAdressBook.BookmarkValid(mark)) cdsAdressBook.GotoBookmark(mark);
  if (!vcl::WriteFileAtomic(fileName, text)) throw vcl::EFCreateError("Cannot create file \"" + fileName + "\": " + vcl::LastErrorText());
}

std::vector<TAddressDM::TImportColumn> TAddressDM::ReadImportColumns(const std::string& fileName) {
  std::string text;
  if (!vcl::ReadFileBytes(fileName, text)) throw vcl::EFOpenError("Cannot open file \"" + fileName + "\": " + vcl::LastErrorText());
  if (!vcl::IsValidUTF8(text)) text = vcl::CP1252ToUTF8(text);
  auto records = ParseCsv(text);
  std::vector<TImportColumn> columns;
  if (records.empty()) return columns;
  for (const auto& caption : records[0]) {
    TImportColumn c;
    c.Caption = caption;
    for (const auto& name : ColumnNames())
      if (name == caption) {
        c.Field = name;
        c.Checked = true;
      }
    columns.push_back(std::move(c));
  }
  return columns;
}

int TAddressDM::ImportCsv(const std::string& fileName, const std::vector<TImportColumn>& columns) {
  std::string text;
  if (!vcl::ReadFileBytes(fileName, text)) throw vcl::EFOpenError("Cannot open file \"" + fileName + "\": " + vcl::LastErrorText());
  if (!vcl::IsValidUTF8(text)) text = vcl::CP1252ToUTF8(text);
  auto records = ParseCsv(text);
  int added = 0;
  for (std::size_t r = 1; r < records.size(); ++r) {
    cdsAdressBook.Append();
    bool any = false;
    for (std::size_t n = 0; n < records[r].size() && n < columns.size(); ++n) {
      const TImportColumn& c = columns[n];
      if (!c.Checked || c.Field.empty()) continue;
      const std::string& value = records[r][n];
      if (value.empty()) continue;  // an empty value sets nothing
      if (c.Field == "Name") {
        cdsAdressBook.FieldByName("Display")->SetAsInteger(2);
      } else if (c.Field == "E-mail Address") {
        cdsAdressBook.FieldByName("Email")->SetAsString(Fit(value, 400));
        cdsAdressBook.FieldByName("DefaultEmail")->SetAsInteger(0);
      } else {
        for (const auto& [column, field] : ColumnFields())
          if (column == c.Field) {
            vcl::TField* f = cdsAdressBook.FieldByName(field);
            f->SetAsString(Fit(value, f->DataType() == TFieldType::ftMemo ? 300 : f->Size()));
          }
      }
      any = true;
    }
    if (any) {
      cdsAdressBook.Post();
      ++added;
    } else {
      cdsAdressBook.Cancel();
    }
  }
  return added;
}

bool OpenWebPage(std::string_view address, const std::function<bool(const std::vector<std::string>&)>& run) {
  std::string url = vcl::Trim(address);
  std::string lower = vcl::LowerCase(url);
  bool web = (lower.rfind("http://", 0) == 0 && url.size() > 7) || (lower.rfind("https://", 0) == 0 && url.size() > 8);
  if (!web || url.find_first_of("\r\n") != std::string::npos) return false;
  std::vector<std::string> argv = {"xdg-open", url};
  if (run) return run(argv);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace mail
