#include "base/strres.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/modversion.h"
#include "platform/win/path.h"

namespace {

class StringTableTest : public ::testing::Test {
 protected:
  void SetUp() override { kv::ResetStringTablesForTesting(); }
  void TearDown() override { kv::ResetStringTablesForTesting(); }
};

// Any address inside a loaded object serves as another module's handle.
HMODULE OtherModule() { return kv::path::ModuleFromAddress(reinterpret_cast<const void*>(&std::strlen)); }

TEST_F(StringTableTest, LoadsByModuleAndIdAndGivesEmptyForMissing) {
  const StringTableEntry program[] = {{18090, "%s existiert nicht.\nMöchten Sie es erzeugen?"},
                                      {27057, "Wave-Datenverzeichnis suchen"}};
  const StringTableEntry other[] = {{27057, "other module"}};
  kv::RegisterStringTable(nullptr, program);
  ASSERT_NE(OtherModule(), nullptr);
  kv::RegisterStringTable(OtherModule(), other);

  EXPECT_EQ(LoadStringRing(nullptr, 27057), "Wave-Datenverzeichnis suchen");
  // The program's own handle names the same table as null.
  EXPECT_EQ(LoadStringRing(GetModuleHandleA(nullptr), 18090), "%s existiert nicht.\nMöchten Sie es erzeugen?");
  EXPECT_EQ(LoadStringRing(OtherModule(), 27057), "other module");
  EXPECT_EQ(LoadStringRing(OtherModule(), 18090), "");
  EXPECT_EQ(LoadStringRing(nullptr, 1), "");
  EXPECT_FALSE(kv::FindStringResource(nullptr, 1).has_value());

  // A later registration of the same id wins.
  const StringTableEntry again[] = {{27057, "neu"}};
  kv::RegisterStringTable(nullptr, again);
  EXPECT_EQ(LoadStringRing(nullptr, 27057), "neu");
}

TEST_F(StringTableTest, LoadedStringsStayValidAfterManyLaterLoads) {
  std::vector<StringTableEntry> table;
  std::vector<std::string> texts;
  for (UINT id = 0; id < 40; ++id) texts.push_back("text " + std::to_string(id));
  for (UINT id = 0; id < 40; ++id) table.push_back({id, texts[id].c_str()});
  kv::RegisterStringTable(nullptr, table.data(), table.size());

  std::vector<CString> loaded;
  for (UINT id = 0; id < 40; ++id) loaded.push_back(LoadStringRing(nullptr, id));
  for (UINT id = 0; id < 40; ++id) EXPECT_EQ(loaded[id].str(), texts[id]);

  // Long texts are not cut.
  const std::string longText(600, 'x');
  const StringTableEntry longEntry[] = {{100, longText.c_str()}};
  kv::RegisterStringTable(nullptr, longEntry);
  EXPECT_EQ(LoadStringRing(nullptr, 100).str(), longText);
}

TEST_F(StringTableTest, FilterStringBecomesADoubleNulList) {
  struct Case {
    const char* text;
    int size;
    BOOL result;
    std::vector<std::string> items;  // expected list when the result is 1
  };
  const Case cases[] = {
      {"Text^*.txt^", 64, TRUE, {"Text", "*.txt", ""}},
      {"Text^*.txt", 64, TRUE, {"Text", "*.txt", ""}},  // second NUL added
      {"A^b^c^", 64, FALSE, {}},
      {"A^b^c", 64, FALSE, {}},
      {"Text^*.txt^", 12, TRUE, {"Text", "*.txt", ""}},  // just fits
      {"Text^*.txt^", 11, FALSE, {}},                      // no room for the terminator
      {"Text^*.txt", 11, FALSE, {}},                       // no room for the second NUL
      {"Text^*.txt", 12, TRUE, {"Text", "*.txt", ""}},
      {"Midi^*.mid;*.rmi^Alle^*.*^", 64, TRUE, {"Midi", "*.mid;*.rmi", "Alle", "*.*", ""}},
  };
  UINT id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " size " + std::to_string(c.size));
    const StringTableEntry entry[] = {{id, c.text}};
    kv::RegisterStringTable(nullptr, entry);
    std::vector<char> buffer(c.size + 8, 'Z');
    EXPECT_EQ(LoadFilterString(nullptr, id, buffer.data(), c.size), c.result);
    for (size_t i = c.size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 'Z') << "written past the size at " << i;
    if (c.result) {
      std::vector<std::string> items;
      const char* p = buffer.data();
      for (;;) {
        items.emplace_back(p);
        if (*p == '\0') break;
        p += std::strlen(p) + 1;
      }
      EXPECT_EQ(items, c.items);
    }
    ++id;
  }
  char buffer[16];
  EXPECT_FALSE(LoadFilterString(nullptr, 9999, buffer, sizeof buffer));
}

class VersionTest : public ::testing::Test {
 protected:
  void TearDown() override { kv::ResetVersionStringsForTesting(); }
};

TEST_F(VersionTest, ProgramVersionIsAReleaseBuild) {
  CString out("stale");
  ASSERT_TRUE(GetModuleVersionString(nullptr, "FileVersion", out));
  // Builds 10.5.0.0 to 10.5.0.268 were pre-releases whose projects are refused on load.
  int a = 0, b = 0, c = 0, d = 0;
  ASSERT_EQ(std::sscanf(out, "%d.%d.%d.%d", &a, &b, &c, &d), 4) << out.GetString();
  EXPECT_FALSE(a == 10 && b == 5 && c == 0 && d < 269) << out.GetString();

  EXPECT_TRUE(GetModuleVersionString(GetModuleHandleA(nullptr), "productname", out));
  EXPECT_EQ(out, "ZARVOST");
  out = "stale";
  EXPECT_FALSE(GetModuleVersionString(nullptr, "NoSuchKey", out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(GetModuleVersionString(nullptr, nullptr, out));
}

TEST_F(VersionTest, ModulesAnswerFromTheirRegisteredStrings) {
  const VersionStringEntry automation[] = {{"FileVersion", "10.0.1.58"}, {"Comments", "Beta One"}};
  kv::RegisterVersionStrings(OtherModule(), automation);
  CString out;
  EXPECT_TRUE(GetModuleVersionString(OtherModule(), "FileVersion", out));
  EXPECT_EQ(out, "10.0.1.58");
  EXPECT_FALSE(GetModuleVersionString(OtherModule(), "ProductName", out));  // no fallback to the program
  EXPECT_EQ(out, "");
  HMODULE unknown = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x1000));
  EXPECT_FALSE(GetModuleVersionString(unknown, "FileVersion", out));
  // The program's own table is untouched by the registration.
  EXPECT_TRUE(GetModuleVersionString(nullptr, "Comments", out));
  EXPECT_EQ(out, "");
}

}  // namespace
