#include "platform/win/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/config.h"
#include "platform/win/sync.h"

namespace {

namespace fs = std::filesystem;

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "kvini-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    kv::SetConfigRootForTesting(root_.string());
    file_ = (root_ / "test.ini").string();
  }
  void TearDown() override {
    kv::SetConfigRootForTesting("");
    fs::remove_all(root_);
  }

  void Write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string Read() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string Get(const char* section, const char* key, const char* def = "") const {
    char buf[256];
    GetPrivateProfileStringA(section, key, def, buf, sizeof buf, file_.c_str());
    return buf;
  }

  fs::path root_;
  std::string file_;
};

// "a\0b\0\0" as {"a", "b"}; stops at the double NUL.
std::vector<std::string> ListOf(const char* buf) {
  std::vector<std::string> out;
  for (const char* p = buf; *p; p += std::strlen(p) + 1) out.emplace_back(p);
  return out;
}

const char kHandWritten[] =
    "\xEF\xBB\xBF; KORVANTA.INI, edited by hand\r\n"
    "stray=before any section\r\n"
    "[WINKORV]\r\n"
    "MultipleInstance=1\r\n"
    "  CachePatches   =   0  \r\n"
    "; a comment = not a key\r\n"
    "Quoted=\"  spaced out  \"\r\n"
    "Single='x'\r\n"
    "HalfQuote=\"x\r\n"
    "Inline=5 ; not a comment\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "\r\n"
    "[ Options ]\r\n"
    "TranslateRPN=0\r\n"
    "[winkorv]\r\n"
    "MultipleInstance=second section is ignored\r\n";

TEST_F(ProfileTest, ValuesAreReadFromAHandWrittenFile) {
  Write(kHandWritten);
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"WINKORV", "MultipleInstance", "1"},
      {"winkorv", "multipleinstance", "1"},
      {"WINKORV", "CachePatches", "0"},
      {"WINKORV", "Quoted", "  spaced out  "},
      {"WINKORV", "Single", "x"},
      {"WINKORV", "HalfQuote", "\"x"},
      {"WINKORV", "Inline", "5 ; not a comment"},
      {"WINKORV", "Empty", ""},
      {"WINKORV", "; a comment", "<default>"},
      {"WINKORV", "stray", "<default>"},
      {"Options", "TranslateRPN", "0"},
      {"OPTIONS", "translaterpn", "0"},
      {"Missing", "Key", "<default>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Get(c.section, c.key, "<default>"), c.expected) << c.section << "/" << c.key;
  }
}

TEST_F(ProfileTest, StringResultsCountAndTruncateAsWin32Does) {
  Write("[S]\nKey=abcdef\n");
  char buf[16];
  std::memset(buf, 'X', sizeof buf);
  EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "", buf, 4, file_.c_str()), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "", buf, 7, file_.c_str()), 6u);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "", buf, 1, file_.c_str()), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "", buf, 0, file_.c_str()), 0u);

  // The default loses its trailing blanks; null means "".
  EXPECT_EQ(GetPrivateProfileStringA("S", "Nope", "dflt  ", buf, sizeof buf, file_.c_str()), 4u);
  EXPECT_STREQ(buf, "dflt");
  EXPECT_EQ(GetPrivateProfileStringA("S", "Nope", nullptr, buf, sizeof buf, file_.c_str()), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(GetPrivateProfileStringA("S", "Nope", "long default", buf, 5, file_.c_str()), 4u);
  EXPECT_STREQ(buf, "long");
}

TEST_F(ProfileTest, NullKeyListsKeysNullSectionListsSections) {
  Write(kHandWritten);
  char buf[256];
  DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof buf, file_.c_str());
  EXPECT_EQ(ListOf(buf), (std::vector<std::string>{"WINKORV", "Options"}));
  EXPECT_EQ(n, std::strlen("WINKORV") + 1 + std::strlen("Options") + 1);
  EXPECT_EQ(buf[n], '\0');
  EXPECT_EQ(GetPrivateProfileSectionNamesA(buf, sizeof buf, file_.c_str()), n);

  n = GetPrivateProfileStringA("winkorv", nullptr, "", buf, sizeof buf, file_.c_str());
  EXPECT_EQ(ListOf(buf), (std::vector<std::string>{"MultipleInstance", "CachePatches", "Quoted", "Single",
                                                   "HalfQuote", "Inline", "Empty", "NoEquals"}));

  // A list that does not fit is cut and ends in two NULs; the result is size - 2.
  std::memset(buf, 'X', sizeof buf);
  n = GetPrivateProfileStringA("Options", nullptr, "", buf, 6, file_.c_str());
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(buf, 6), std::string("Tran\0\0", 6));
  n = GetPrivateProfileSectionNamesA(buf, 10, file_.c_str());
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(std::string(buf, 10), std::string("WINKORV\0\0\0", 10));

  // An empty list is two NULs and 0.
  std::memset(buf, 'X', sizeof buf);
  EXPECT_EQ(GetPrivateProfileStringA("Missing", nullptr, "", buf, sizeof buf, file_.c_str()), 0u);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], '\0');
  EXPECT_EQ(GetPrivateProfileSectionNamesA(buf, sizeof buf, (root_ / "absent.ini").c_str()), 0u);
}

TEST_F(ProfileTest, IntegersAreReadLikeTheSystemReadsThem) {
  Write("[N]\nplain=42\nneg= -7\nhex=0x1F\ntail=12abc\ntext=abc\nempty=\nplus=+3\nbig=4294967295\n");
  const struct {
    const char* key;
    UINT expected;
  } cases[] = {
      {"plain", 42},          {"neg", static_cast<UINT>(-7)}, {"hex", 31},
      {"tail", 12},           {"text", 0},                    {"empty", 99},
      {"missing", 99},        {"plus", 3},                    {"big", 4294967295u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPrivateProfileIntA("N", c.key, 99, file_.c_str()), c.expected) << c.key;
  }
  EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("N", "missing", -1, file_.c_str())), -1);
}

TEST_F(ProfileTest, WritingKeepsEveryOtherLine) {
  Write(
      "; header comment\r\n"
      "[First]\r\n"
      "A=1\r\n"
      "; keep me\r\n"
      "B=2\r\n"
      "\r\n"
      "[Second]\r\n"
      "C=3\r\n");
  EXPECT_TRUE(WritePrivateProfileStringA("first", "b", "20", file_.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("First", "New", "x y", file_.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Third", "D", "4", file_.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Second", "C", nullptr, file_.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Second", "Absent", nullptr, file_.c_str()));
  EXPECT_EQ(Read(),
            "; header comment\r\n"
            "[First]\r\n"
            "A=1\r\n"
            "; keep me\r\n"
            "B=20\r\n"
            "New=x y\r\n"
            "\r\n"
            "[Second]\r\n"
            "[Third]\r\n"
            "D=4\r\n");
  EXPECT_EQ(Get("First", "B"), "20");

  EXPECT_TRUE(WritePrivateProfileStringA("First", nullptr, nullptr, file_.c_str()));
  EXPECT_EQ(Read(),
            "; header comment\r\n"
            "[Second]\r\n"
            "[Third]\r\n"
            "D=4\r\n");
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v", file_.c_str()));
}

TEST_F(ProfileTest, ANewFileIsMadeUnderTheConfigurationRoot) {
  EXPECT_TRUE(WritePrivateProfileStringA("Aud", "DataDir", "/data", "AUD.INI"));
  EXPECT_EQ(kv::ProfilePath("AUD.INI"), (root_ / "AUD.INI").string());
  std::ifstream in(root_ / "AUD.INI", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "[Aud]\nDataDir=/data\n");
  char buf[32];
  EXPECT_EQ(GetPrivateProfileStringA("aud", "datadir", "", buf, sizeof buf, "AUD.INI"), 5u);
  EXPECT_STREQ(buf, "/data");

  // An absolute path is used as given; its folder must exist.
  const std::string missing = (root_ / "no" / "such" / "x.ini").string();
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", missing.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(fs::exists(root_ / "no"));
}

TEST_F(ProfileTest, TextThatWouldBreakTheFileIsRefused) {
  Write("[S]\nk=v\n");
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"S", "k", "v\n[Evil]\nx=1"}, {"S", "k", "v\rw"},   {"S", "a=b", "v"}, {"S", "[T]", "v"},
      {"S", ";c", "v"},             {"S", "two\nlines", "v"}, {"S]x", "k", "v"}, {"S", "", "v"},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, file_.c_str())) << c.key << "=" << c.value;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  const char evil[] = "ok=1\0x=1\n[Evil]\0";
  EXPECT_FALSE(WritePrivateProfileSectionA("S", evil, file_.c_str()));
  EXPECT_EQ(Read(), "[S]\nk=v\n");
}

TEST_F(ProfileTest, WholeSectionsAreReadAndReplaced) {
  Write(
      "[Keep]\n"
      "x=1\n"
      "\n"
      "[Devices]\n"
      "; old comment\n"
      "In0 = \"Port A\"\n"
      "Bare\n"
      "\n"
      "[After]\n"
      "y=2\n");
  char buf[128];
  const DWORD n = GetPrivateProfileSectionA("devices", buf, sizeof buf, file_.c_str());
  EXPECT_EQ(ListOf(buf), (std::vector<std::string>{"In0=\"Port A\"", "Bare"}));
  EXPECT_EQ(n, std::strlen("In0=\"Port A\"") + 1 + std::strlen("Bare") + 1);
  EXPECT_EQ(GetPrivateProfileSectionA("devices", buf, 8, file_.c_str()), 6u);
  EXPECT_EQ(GetPrivateProfileSectionA("none", buf, sizeof buf, file_.c_str()), 0u);

  const char entries[] = "Out0=Synth\0Out1=Piano\0";
  EXPECT_TRUE(WritePrivateProfileSectionA("Devices", entries, file_.c_str()));
  EXPECT_TRUE(WritePrivateProfileSectionA("Extra", "k=v\0", file_.c_str()));
  EXPECT_EQ(Read(),
            "[Keep]\n"
            "x=1\n"
            "\n"
            "[Devices]\n"
            "Out0=Synth\n"
            "Out1=Piano\n"
            "\n"
            "[After]\n"
            "y=2\n"
            "[Extra]\n"
            "k=v\n");
  EXPECT_TRUE(WritePrivateProfileSectionA("Devices", nullptr, file_.c_str()));
  EXPECT_EQ(Get("Devices", "Out0", "gone"), "gone");
  EXPECT_EQ(Get("After", "y"), "2");
}

TEST_F(ProfileTest, AFileWithoutFinalLineEndGetsOneOnlyWhereNeeded) {
  Write("[S]\na=1");
  EXPECT_TRUE(WritePrivateProfileStringA("S", "a", "2", file_.c_str()));
  EXPECT_EQ(Read(), "[S]\na=2");
  EXPECT_TRUE(WritePrivateProfileStringA("T", "b", "3", file_.c_str()));
  EXPECT_EQ(Read(), "[S]\na=2\n[T]\nb=3\n");
}

}  // namespace
