// Files of the client read by other programs' standard readers.
#include <gtest/gtest.h>

#include <cstdio>

#include "mail/client/addressbook.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"

using namespace mail;
using kvtest::TempDir;

namespace {

std::string RunCommand(const std::string& command) {
  FILE* p = kvtest::Popen(command + " 2>&1");
  if (!p) return {};
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace

TEST(RealTools, PythonCsvReadsTheAddressBookExport) {
  if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  TempDir dir;
  TAddressDM dm(dir.Path() + "/");
  dm.cdsAdressBook.Append();
  dm.cdsAdressBook.FieldByName("First")->SetAsString("Ann");
  dm.cdsAdressBook.FieldByName("Last")->SetAsString("Cole");
  dm.cdsAdressBook.FieldByName("Display")->SetAsInteger(2);  // "Cole, Ann "
  dm.cdsAdressBook.FieldByName("Company")->SetAsString("Cole \"and\" Sons, Ltd.");
  dm.cdsAdressBook.FieldByName("HomeStreet")->SetAsString("Main St 1\r\nBack door");
  dm.cdsAdressBook.FieldByName("Email")->SetAsString("ann@x.test;");
  dm.cdsAdressBook.Post();
  std::string csvPath = dir.File("export.csv");
  dm.ExportCsv(csvPath);
  std::string script = dir.File("read.py");
  ASSERT_TRUE(vcl::WriteFileAtomic(script,
                                   "import csv, sys\n"
                                   "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                                   "h = rows[0]\n"
                                   "print(len(rows), len(h), len(rows[1]))\n"
                                   "r = dict(zip(h, rows[1]))\n"
                                   "print(r['Name'] + '|' + r['Company'] + '|' + r['E-mail Address'] + '|' + repr(r['Home Street']))\n"));
  EXPECT_EQ(RunCommand("python3 '" + script + "' '" + csvPath + "'"),
            "2 27 27\nCole, Ann |Cole \"and\" Sons, Ltd.|ann@x.test|'Main St 1\\r\\nBack door'\n");
}
