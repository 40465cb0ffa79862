#include "base/regkey.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/win/config.h"

namespace {

namespace fs = std::filesystem;

class RegKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "kvregkey-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    kv::SetConfigRootForTesting(root_.string());
    kv::registry::ReloadForTesting();
  }
  void TearDown() override {
    kv::registry::ReloadForTesting();
    kv::SetConfigRootForTesting("");
    fs::remove_all(root_);
  }

  static bool KeyExists(HKEY root, const char* path) {
    HKEY k = nullptr;
    if (RegOpenKeyA(root, path, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  }

  fs::path root_;
};

TEST_F(RegKeyTest, RootCodesChooseTheRootAndOthersLeaveTheKeyClosed) {
  struct Case {
    int code;
    HKEY root;
  };
  const Case cases[] = {{-1, HKEY_LOCAL_MACHINE}, {-2, HKEY_CURRENT_USER}, {-3, HKEY_CLASSES_ROOT},
                        {-4, nullptr},           {0, nullptr},          {1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    CRegKeyBase key("Software\\Test", "Codes", TRUE, c.code);
    EXPECT_EQ(key.IsOpen(), c.root ? TRUE : FALSE);
    // Each root gets a value of its own; a key without a root must not write anywhere.
    key.SetDword("Value", c.root ? static_cast<DWORD>(-c.code) : 999u);
    EXPECT_EQ(key.GetDword("Value", 77u), c.root ? static_cast<DWORD>(-c.code) : 77u);
  }
  for (const Case& c : cases) {
    if (!c.root) continue;
    CRegKeyBase again("Software\\Test\\Codes", FALSE, c.root);
    EXPECT_EQ(again.GetDword("Value", 0u), static_cast<DWORD>(-c.code)) << c.code;
  }
}

TEST_F(RegKeyTest, CreateFlagDecidesWhetherAMissingKeyIsMade) {
  {
    CRegKeyBase key("Software\\Missing", nullptr, FALSE, -2);
    EXPECT_FALSE(key.IsOpen());
    key.SetString("Name", "x");
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Missing"));
  {
    CRegKeyBase key("Software\\Made", "Sub", TRUE, -2);
    EXPECT_TRUE(key.IsOpen());
  }
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Made\\Sub"));
  {
    // An empty sub-key names the path itself.
    CRegKeyBase key("Software\\Made", "", FALSE, -2);
    EXPECT_TRUE(key.IsOpen());
  }
}

TEST_F(RegKeyTest, StringIntoBufferGivesStoredLengthOrTheDefaultCutToFit) {
  CRegKeyBase key("Software\\Strings", nullptr, TRUE, -2);
  key.SetString("Short", "abc");
  key.SetString("Long", "0123456789");
  key.SetDword("Number", 5);

  struct Case {
    const char* name;
    const char* def;
    int size;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {"Short", "dflt", 16, 3, "abc"},
      {"Short", "dflt", 4, 3, "abc"},          // exactly fits with its terminator
      {"Short", "dflt", 3, 2, "df"},           // too long: the default, cut
      {"Long", "d", 8, 1, "d"},
      {"Missing", "default", 16, 7, "default"},
      {"Missing", nullptr, 16, 0, ""},
      {"Number", "n", 16, 1, "n"},             // another type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size));
    char buffer[16];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(key.GetString(c.name, c.def, buffer, c.size), c.result);
    EXPECT_STREQ(buffer, c.text);
  }

  CRegKeyBase closed("Software\\Strings", nullptr, FALSE, -4);
  char buffer[8];
  EXPECT_EQ(closed.GetString("Short", "zz", buffer, sizeof buffer), 2);
  EXPECT_STREQ(buffer, "zz");
}

TEST_F(RegKeyTest, StringIntoCStringReadsAnyLength) {
  CRegKeyBase key("Software\\Strings", nullptr, TRUE, -2);
  const std::string longText(5000, 'q');
  key.SetString("Long", longText.c_str());
  key.SetString("Empty", "");
  CString out("stale");
  EXPECT_TRUE(key.GetString("Long", "d", out));
  EXPECT_EQ(out.str(), longText);
  EXPECT_TRUE(key.GetString("Empty", "d", out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(key.GetString("Missing", "d", out));
  EXPECT_EQ(out, "d");
}

TEST_F(RegKeyTest, DwordOnlyFromADwordValue) {
  CRegKeyBase key("Software\\Numbers", nullptr, TRUE, -2);
  key.SetDword("A", 0xDEADBEEF);
  const BYTE four[4] = {1, 2, 3, 4};
  key.SetBinary("Bin", four, sizeof four);
  key.SetString("Str", "12");
  EXPECT_EQ(key.GetDword("A", 1u), 0xDEADBEEFu);
  EXPECT_EQ(key.GetDword("Bin", 1u), 1u);
  EXPECT_EQ(key.GetDword("Str", 1u), 1u);
  EXPECT_EQ(key.GetDword("None", 1u), 1u);
}

TEST_F(RegKeyTest, BinaryReadsOnlyTheExactSizeAndReportsTheStoredOne) {
  CRegKeyBase key("Software\\Bin", nullptr, TRUE, -2);
  BYTE twelve[12];
  for (int i = 0; i < 12; ++i) twelve[i] = static_cast<BYTE>(0xA0 + i);
  key.SetBinary("Twelve", twelve, sizeof twelve);
  key.SetString("Text", "abcdefg");  // 8 bytes with the terminator

  BYTE eight[8];
  std::memset(eight, 0x55, sizeof eight);
  EXPECT_EQ(key.GetBinary("Twelve", eight, sizeof eight), 12u);
  for (BYTE b : eight) EXPECT_EQ(b, 0x55);  // nothing read

  BYTE exact[12] = {};
  EXPECT_EQ(key.GetBinary("Twelve", exact, sizeof exact), 12u);
  EXPECT_EQ(std::memcmp(exact, twelve, sizeof exact), 0);

  std::memset(eight, 0x55, sizeof eight);
  EXPECT_EQ(key.GetBinary("Text", eight, sizeof eight), 8u);  // same size, other type: not read
  EXPECT_EQ(eight[0], 0x55);
  EXPECT_EQ(key.GetBinary("Missing", eight, sizeof eight), 0u);

  EXPECT_EQ(key.GetBinarySize("Twelve"), 12u);
  EXPECT_EQ(key.GetBinarySize("Text"), 0u);
  EXPECT_EQ(key.GetBinarySize("Missing"), 0u);

  CRegKeyBase closed("Software\\Bin", nullptr, FALSE, -4);
  EXPECT_EQ(closed.GetBinary("Twelve", exact, sizeof exact), 0u);
  EXPECT_EQ(closed.GetBinarySize("Twelve"), 0u);
}

// A three-level tree with values of every kind and a class on one key.
void FillTree(HKEY root, const char* path) {
  HKEY top = nullptr;
  ASSERT_EQ(RegCreateKeyA(root, path, &top), ERROR_SUCCESS);
  const DWORD n = 42;
  RegSetValueExA(top, "Num", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
  RegSetValueExA(top, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("default"), 8);
  HKEY mid = nullptr;
  DWORD disposition = 0;
  char cls[] = "MidClass";
  ASSERT_EQ(RegCreateKeyExA(top, "Mid", 0, cls, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &mid, &disposition),
            ERROR_SUCCESS);
  const BYTE bin[3] = {0, 1, 2};
  RegSetValueExA(mid, "Bin", 0, REG_BINARY, bin, sizeof bin);
  HKEY leaf = nullptr;
  ASSERT_EQ(RegCreateKeyA(mid, "Leaf", &leaf), ERROR_SUCCESS);
  RegSetValueExA(leaf, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>("a\0b\0\0"), 5);
  HKEY leaf2 = nullptr;
  ASSERT_EQ(RegCreateKeyA(mid, "Leaf2", &leaf2), ERROR_SUCCESS);
  RegCloseKey(leaf2);
  RegCloseKey(leaf);
  RegCloseKey(mid);
  RegCloseKey(top);
}

std::string Query(HKEY root, const char* path, const char* name, DWORD* type) {
  HKEY k = nullptr;
  if (RegOpenKeyA(root, path, &k) != ERROR_SUCCESS) return "<no key>";
  char data[64] = {};
  DWORD size = sizeof data;
  const LONG rc = RegQueryValueExA(k, name, nullptr, type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(k);
  return rc == ERROR_SUCCESS ? std::string(data, size) : "<no value>";
}

TEST_F(RegKeyTest, CopyKeyTreeCopiesValuesTypesClassesAndEveryLevel) {
  FillTree(HKEY_CURRENT_USER, "Software\\Old");
  HKEY src = nullptr, dst = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Old", &src), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\New", &dst), ERROR_SUCCESS);
  EXPECT_EQ(RegCopyKeyTree(src, dst), ERROR_SUCCESS);
  RegCloseKey(src);
  RegCloseKey(dst);

  DWORD type = 0;
  const DWORD n = 42;
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\New", "Num", &type), std::string(reinterpret_cast<const char*>(&n), 4));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\New", "", &type), std::string("default\0", 8));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\New\\Mid", "Bin", &type), std::string("\0\1\2", 3));
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\New\\Mid\\Leaf", "Multi", &type), std::string("a\0b\0\0", 5));
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\New\\Mid\\Leaf2"));

  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\New", &parent), ERROR_SUCCESS);
  char name[64], cls[64];
  DWORD nameSize = sizeof name, clsSize = sizeof cls;
  ASSERT_EQ(RegEnumKeyExA(parent, 0, name, &nameSize, nullptr, cls, &clsSize, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Mid");
  EXPECT_STREQ(cls, "MidClass");
  RegCloseKey(parent);

  // The source is left as it was.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Old\\Mid\\Leaf"));
}

TEST_F(RegKeyTest, DeleteKeyTreeRemovesEveryLevelAndNothingElse) {
  FillTree(HKEY_CURRENT_USER, "Software\\App\\Tree");
  FillTree(HKEY_CURRENT_USER, "Software\\App\\Sibling");
  EXPECT_EQ(RegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\App\\Tree"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\App\\Tree"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\App\\Tree\\Mid"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\App\\Tree\\Mid\\Leaf"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\App\\Sibling\\Mid\\Leaf"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\App"));

  // The tree stays gone for a fresh reader of the stored registry.
  kv::registry::ReloadForTesting();
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\App\\Tree"));
}

TEST_F(RegKeyTest, DeleteKeyTreeRefusesAnEmptyPathAndReportsAMissingKey) {
  FillTree(HKEY_CURRENT_USER, "Software\\Keep");
  HKEY keep = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Keep", &keep), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyTree(keep, ""), ERROR_BADKEY);
  EXPECT_EQ(RegDeleteKeyTree(keep, nullptr), ERROR_BADKEY);
  RegCloseKey(keep);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Keep\\Mid\\Leaf"));
  EXPECT_EQ(RegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\Nowhere"), ERROR_FILE_NOT_FOUND);
}

}  // namespace
