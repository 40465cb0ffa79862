#include "platform/win/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/config.h"

namespace {

namespace fs = std::filesystem;

// A literal with every byte it holds, embedded and final NULs included.
#define BYTES(lit) std::string(lit, sizeof(lit) - 1)

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "kvreg-XXXXXX").string();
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

  fs::path HiveFile() const { return root_ / "registry" / "HKEY_CURRENT_USER.reg"; }

  HKEY Create(HKEY parent, const char* path) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyA(parent, path, &k), ERROR_SUCCESS) << path;
    return k;
  }

  static std::string QueryRaw(HKEY key, const char* name, DWORD* type) {
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return "<missing>";
    std::string data(size, '\0');
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size),
              ERROR_SUCCESS);
    data.resize(size);
    return data;
  }

  fs::path root_;
};

struct TypedValue {
  const char* name;
  DWORD type;
  std::string data;
};

std::vector<TypedValue> ValueTable() {
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<char>(i));
  const DWORD answer = 0xDEADBEEF;
  return {
      {"", REG_SZ, BYTES("default text\0")},
      {"Plain", REG_SZ, BYTES("C:\\Music\\song.wav\0")},
      {"Tricky", REG_SZ, BYTES("quote \" back \\ nl \n tab \t cr \r ctl \x01 umlaut \xC3\xBC\0")},
      {"Expand", REG_EXPAND_SZ, BYTES("%HOME%\\x\0")},
      {"Number", REG_DWORD, std::string(reinterpret_cast<const char*>(&answer), 4)},
      {"Blob", REG_BINARY, allBytes},
      {"EmptyBlob", REG_BINARY, std::string()},
      {"List", REG_MULTI_SZ, BYTES("one\0two words\0three\0\0")},
      {"OddList", REG_MULTI_SZ, BYTES("\0")},
      {"NoTerminator", REG_SZ, BYTES("abc")},
      {"InnerNul", REG_SZ, BYTES("a\0b\0")},
      {"ShortDword", REG_DWORD, BYTES("\x01\x02")},
      {"Nothing", REG_NONE, std::string()},
      {"Custom", 11, BYTES("\x01\x02\x03\x04\x05\x06\x07\x08")},
  };
}

TEST_F(RegistryTest, EveryValueKindSurvivesAReloadFromDisk) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Korvanta Music Software\\App\\1.0");
  for (const TypedValue& v : ValueTable()) {
    ASSERT_EQ(RegSetValueExA(key, v.name, 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                             static_cast<DWORD>(v.data.size())),
              ERROR_SUCCESS)
        << v.name;
  }
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  kv::registry::ReloadForTesting();

  // Names match without regard to case.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\korvanta music software\\APP\\1.0", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  for (const TypedValue& v : ValueTable()) {
    DWORD type = 0xFFFF;
    EXPECT_EQ(QueryRaw(key, v.name, &type), v.data) << v.name;
    EXPECT_EQ(type, v.type) << v.name;
  }
  DWORD type = 0;
  EXPECT_EQ(QueryRaw(key, "PLAIN", &type), BYTES("C:\\Music\\song.wav\0"));
  RegCloseKey(key);

  // The stored form is readable text.
  const std::string text = ReadFile(HiveFile());
  EXPECT_NE(text.find("value \"Plain\" sz \"C:\\\\Music\\\\song.wav\""), std::string::npos) << text;
  EXPECT_NE(text.find("value \"Number\" dword 3735928559"), std::string::npos) << text;
}

TEST_F(RegistryTest, KeysKeepTheirCaseAndEnumerateInNameOrderValuesInSetOrder) {
  HKEY key = Create(HKEY_CURRENT_USER, "Enum");
  for (const char* name : {"beta", "Alpha", "gamma"}) RegCloseKey(Create(key, name));
  HKEY again = Create(key, "ALPHA");  // opens the existing key, creates nothing
  RegCloseKey(again);

  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD size = sizeof name;
    const LONG r = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    EXPECT_EQ(size, std::strlen(name));
    names.emplace_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  char name[16];
  EXPECT_EQ(RegEnumKeyA(key, 1, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "beta");
  EXPECT_EQ(RegEnumKeyA(key, 3, name, sizeof name), ERROR_NO_MORE_ITEMS);

  const DWORD one = 1;
  for (const char* v : {"zeta", "Eta", "theta", "ETA"}) {
    ASSERT_EQ(RegSetValueExA(key, v, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  }
  std::vector<std::string> values;
  for (DWORD i = 0;; ++i) {
    char vname[32];
    DWORD size = sizeof vname;
    const LONG r = RegEnumValueA(key, i, vname, &size, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    values.emplace_back(vname);
  }
  EXPECT_EQ(values, (std::vector<std::string>{"zeta", "Eta", "theta"}));
  RegCloseKey(key);
}

TEST_F(RegistryTest, ShortBuffersGetMoreDataAndTheRealSize) {
  HKEY key = Create(HKEY_CURRENT_USER, "Sizes");
  RegCloseKey(Create(key, "SubKeyWithALongName"));
  const char text[] = "twelve chars";  // 13 bytes with the terminator
  ASSERT_EQ(RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);

  // RegQueryValueExA: null buffer, short buffer, exact buffer.
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 13u);
  EXPECT_EQ(type, REG_SZ);
  char buf[32];
  std::memset(buf, 'X', sizeof buf);
  size = 5;
  EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 13u);
  EXPECT_EQ(buf[0], 'X');  // nothing copied
  size = 13;
  EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, text);

  // Names: the size needed, terminator included.
  char name[8];
  DWORD nameSize = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(nameSize, 20u);
  EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof name), ERROR_MORE_DATA);

  nameSize = 3;
  size = sizeof buf;
  EXPECT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(nameSize, 5u);
  EXPECT_EQ(size, 13u);
  nameSize = sizeof name;
  size = 4;
  EXPECT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 13u);
  nameSize = sizeof name;
  size = sizeof buf;
  EXPECT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "Text");
  EXPECT_EQ(nameSize, 4u);
  EXPECT_EQ(size, 13u);

  // RegQueryValueA counts in a LONG and reads a missing default value as "".
  LONG lsize = 0;
  EXPECT_EQ(RegQueryValueA(key, "SubKeyWithALongName", nullptr, &lsize), ERROR_SUCCESS);
  EXPECT_EQ(lsize, 1);
  ASSERT_EQ(RegSetValueA(key, "SubKeyWithALongName", REG_SZ, "default", 0), ERROR_SUCCESS);
  lsize = 3;
  EXPECT_EQ(RegQueryValueA(key, "SubKeyWithALongName", buf, &lsize), ERROR_MORE_DATA);
  EXPECT_EQ(lsize, 8);
  lsize = sizeof buf;
  EXPECT_EQ(RegQueryValueA(key, "subkeywithalongname", buf, &lsize), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "default");

  DWORD subKeys = 0, maxSub = 0, values = 0, maxValueName = 0, maxValue = 0;
  EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxValueName,
                             &maxValue, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 1u);
  EXPECT_EQ(maxSub, 19u);
  EXPECT_EQ(values, 1u);
  EXPECT_EQ(maxValueName, 4u);
  EXPECT_EQ(maxValue, 13u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, MissingKeysAndValuesAreReportedAndNothingIsCreatedByReads) {
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Nowhere", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);

  key = Create(HKEY_LOCAL_MACHINE, "Software\\Here");
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "absent", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(key, "absent"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(key, "absent"), ERROR_FILE_NOT_FOUND);
  LONG lsize = 0;
  EXPECT_EQ(RegQueryValueA(key, "absent", nullptr, &lsize), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);

  // A key with sub-keys is not deleted by RegDeleteKeyA.
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Here\\Child"));
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Here\\Child", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Here\\Child"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Here\\Child", &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DeletingATreeRemovesEveryLevelAndInvalidatesOpenHandles) {
  HKEY deep = Create(HKEY_CLASSES_ROOT, "Top\\Middle\\Bottom");
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueExA(deep, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  HKEY middle = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Top\\Middle", &middle), ERROR_SUCCESS);
  RegCloseKey(Create(HKEY_CLASSES_ROOT, "Top\\Sibling"));
  RegCloseKey(Create(HKEY_CLASSES_ROOT, "Keep"));

  EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "Top"), ERROR_SUCCESS);

  HKEY k = nullptr;
  for (const char* path : {"Top", "Top\\Middle", "Top\\Middle\\Bottom", "Top\\Sibling"}) {
    EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, path, &k), ERROR_FILE_NOT_FOUND) << path;
  }
  DWORD size = 4;
  DWORD value = 0;
  EXPECT_EQ(RegQueryValueExA(deep, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExA(deep, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCreateKeyA(middle, "Again", &k), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(deep), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(middle), ERROR_SUCCESS);

  kv::registry::ReloadForTesting();
  EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Top", &k), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Keep", &k), ERROR_SUCCESS);
  RegCloseKey(k);

  // The tree form without a sub-key empties the key it is given.
  HKEY parent = Create(HKEY_CLASSES_ROOT, "Keep\\A\\B");
  RegCloseKey(parent);
  ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Keep", &parent), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(parent, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(parent, nullptr), ERROR_SUCCESS);
  DWORD subKeys = 9, values = 9;
  EXPECT_EQ(RegQueryInfoKeyA(parent, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, 0u);
  RegCloseKey(parent);
}

TEST_F(RegistryTest, HandlesAreRealAndCarryTheirAccessRights) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  char cls[] = "MyClass";
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Rights", 0, cls, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Rights", 0, nullptr, 0, KEY_READ, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  const DWORD one = 1;
  HKEY sub = nullptr;
  EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyA(key, "Sub", &sub), ERROR_ACCESS_DENIED);
  char clsOut[16];
  DWORD clsSize = sizeof clsOut;
  EXPECT_EQ(RegQueryInfoKeyA(key, clsOut, &clsSize, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_STREQ(clsOut, "MyClass");
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);  // the roots stay open

  // Two handles to one key see each other's changes.
  HKEY a = Create(HKEY_CURRENT_USER, "Shared");
  HKEY b = Create(HKEY_CURRENT_USER, "shared");
  EXPECT_NE(a, b);
  ASSERT_EQ(RegSetValueExA(a, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  DWORD got = 0, size = 4;
  EXPECT_EQ(RegQueryValueExA(b, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(got, 1u);
  RegCloseKey(a);
  RegCloseKey(b);
}

TEST_F(RegistryTest, AHandEditedFileIsRead) {
  WriteFile(HiveFile(),
            "KVREG 1\r\n"
            "# settings written by hand\r\n"
            "key \"Software\" \"Korvanta Music Software\"\r\n"
            "  value \"ProjectDir\" sz \"/home/user/Projekte\"\r\n"
            "\r\n"
            "  value \"Count\" dword 7\r\n"
            "key \"Software\" \"Other\"\r\n"
            "  value \"Names\" multi_sz \"a\" \"b\"\r\n");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Korvanta Music Software", &key), ERROR_SUCCESS);
  DWORD type = 0;
  EXPECT_EQ(QueryRaw(key, "ProjectDir", &type), BYTES("/home/user/Projekte\0"));
  EXPECT_EQ(QueryRaw(key, "Count", &type), BYTES("\x07\0\0\0"));
  EXPECT_EQ(type, REG_DWORD);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Other", &key), ERROR_SUCCESS);
  EXPECT_EQ(QueryRaw(key, "Names", &type), BYTES("a\0b\0\0"));
  RegCloseKey(key);
}

TEST_F(RegistryTest, ADamagedFileIsReportedAndKeptAsideNeverOverwritten) {
  const std::vector<std::string> damaged = {
      "",
      "not a registry\n",
      "KVREG 2\nkey\n",
      "KVREG 1\nvalue \"a\" dword 1\n",                       // value before any key
      "KVREG 1\nkey \"A\"\nvalue \"a\" dword 4294967296\n",   // out of range
      "KVREG 1\nkey \"A\"\nvalue \"a\" sz \"open\n",          // unterminated string
      "KVREG 1\nkey \"A\"\nvalue \"a\" sz \"bad \\q\"\n",     // unknown escape
      "KVREG 1\nkey \"A\"\nvalue \"a\" binary x:abc\n",       // odd hex
      "KVREG 1\nkey \"A\"\nvalue \"a\" dword 1\nvalue \"A\" dword 2\n",
      "KVREG 1\nkey \"A\"\nkey \"a\"\n",
      "KVREG 1\nkey \"A\\\\B\"\n",                             // separator inside a name
      "KVREG 1\nkey \"A\"\nfrobnicate\n",
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    kv::registry::ReloadForTesting();
    fs::remove_all(root_ / "registry");
    WriteFile(HiveFile(), text);

    testing::internal::CaptureStderr();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "A", &key), ERROR_FILE_NOT_FOUND);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("damaged"), std::string::npos) << err;

    // A later change writes a fresh file; the damaged one is still there, unchanged.
    key = Create(HKEY_CURRENT_USER, "Fresh");
    RegCloseKey(key);
    const fs::path aside = HiveFile().string() + ".damaged";
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_EQ(ReadFile(aside), text);
    kv::registry::ReloadForTesting();
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Fresh", &key), ERROR_SUCCESS);
    RegCloseKey(key);
  }
}

TEST_F(RegistryTest, AFailedWriteIsReportedAndUndone) {
  HKEY key = Create(HKEY_CURRENT_USER, "Stable");
  const DWORD one = 1, two = 2;
  ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);

  // The registry folder turns into a file: nothing can be written any more.
  fs::remove_all(root_ / "registry");
  WriteFile(root_ / "registry", "in the way");
  testing::internal::CaptureStderr();
  EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4), ERROR_CANTWRITE);
  EXPECT_EQ(RegSetValueExA(key, "new", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4), ERROR_CANTWRITE);
  EXPECT_EQ(RegDeleteValueA(key, "v"), ERROR_CANTWRITE);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyA(key, "Sub", &sub), ERROR_CANTWRITE);
  EXPECT_EQ(sub, nullptr);
  EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Stable"), ERROR_CANTWRITE);
  testing::internal::GetCapturedStderr();

  DWORD got = 0, size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(RegQueryValueExA(key, "new", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyA(key, "Sub", &sub), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNothing) {
  constexpr int kThreads = 4, kValues = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      HKEY key = nullptr;
      const std::string path = "Threads\\T" + std::to_string(t);
      if (RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), &key) != ERROR_SUCCESS) return;
      for (DWORD i = 0; i < kValues; ++i) {
        const std::string name = "v" + std::to_string(i);
        RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4);
      }
      RegCloseKey(key);
    });
  }
  for (auto& th : threads) th.join();

  kv::registry::ReloadForTesting();
  for (int t = 0; t < kThreads; ++t) {
    HKEY key = nullptr;
    const std::string path = "Threads\\T" + std::to_string(t);
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, path.c_str(), &key), ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    EXPECT_EQ(values, static_cast<DWORD>(kValues));
    RegCloseKey(key);
  }
}

TEST_F(RegistryTest, EachConfigurationRootHasItsOwnStore) {
  HKEY key = Create(HKEY_CURRENT_USER, "OnlyHere");
  RegCloseKey(key);
  const fs::path other = root_ / "other";
  kv::SetConfigRootForTesting(other.string());
  EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "OnlyHere", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(fs::is_directory(other));
  kv::SetConfigRootForTesting(root_.string());
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "OnlyHere", &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

// The configuration root itself: the test override, then KV_CONFIG_ROOT, then XDG_CONFIG_HOME,
// then the home folder; the folder is made on first use.
TEST(ConfigRootTest, ChoosesTheRootByPrecedenceAndCreatesIt) {
  std::string templ = (fs::temp_directory_path() / "kvcfg-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  const fs::path base = templ;
  struct SavedEnv {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<SavedEnv> saved;
  for (const char* name : {"KV_CONFIG_ROOT", "XDG_CONFIG_HOME", "HOME"}) {
    const char* v = std::getenv(name);
    saved.push_back({name, v ? v : "", v != nullptr});
  }

  kv::SetConfigRootForTesting("");
  setenv("HOME", (base / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base / "xdg").c_str(), 1);
  setenv("KV_CONFIG_ROOT", (base / "explicit").c_str(), 1);
  EXPECT_EQ(kv::ConfigRoot(), (base / "explicit").string());
  EXPECT_TRUE(fs::is_directory(base / "explicit"));

  unsetenv("KV_CONFIG_ROOT");
  EXPECT_EQ(kv::ConfigRoot(), (base / "xdg" / "korvanta").string());
  EXPECT_TRUE(fs::is_directory(base / "xdg" / "korvanta"));

  setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
  EXPECT_EQ(kv::ConfigRoot(), (base / "home" / ".config" / "korvanta").string());

  kv::SetConfigRootForTesting((base / "override").string());
  EXPECT_EQ(kv::ConfigRoot(), (base / "override").string());
  kv::SetConfigRootForTesting("");

  for (const SavedEnv& e : saved) {
    if (e.set) {
      setenv(e.name, e.value.c_str(), 1);
    } else {
      unsetenv(e.name);
    }
  }
  fs::remove_all(base);
}

}  // namespace
