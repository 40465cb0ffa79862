#include "platform/vcl/sysutils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/vcl/inifiles.h"
#include "testing/tempdir.h"
using kvtest::TempDir;

using namespace vcl;

TEST(SysUtilsTest, StrToIntDefAcceptsOnlyWholeDecimalNumbers) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"0", 0},          {"42", 42},          {"-7", -7},   {"+7", 7},  {"  12", 12}, {"", -1},
      {"12abc", -1},     {"abc", -1},         {"12 ", -1},  {"-", -1},  {"0x10", -1}, {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN}, {"2147483648", -1}, {"99999999999999999999", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.text, -1), c.expected) << c.text;
}

TEST(SysUtilsTest, TrimAndCaseHelpersWorkOnAsciiOnly) {
  EXPECT_EQ(Trim(" \t\x03 a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  EXPECT_FALSE(SameText("Hello", "Hell"));
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_EQ(UpperCase("stat ü"), "STAT ü");
}

TEST(SysUtilsTest, Cp1252BecomesUtf8) {
  EXPECT_EQ(CP1252ToUTF8("Volap\xFCk"), "Volap\xC3\xBCk");
  EXPECT_EQ(CP1252ToUTF8("\x80 \x81"), "\xE2\x82\xAC \xEF\xBF\xBD");
  EXPECT_TRUE(IsValidUTF8("Volap\xC3\xBCk"));
  EXPECT_FALSE(IsValidUTF8("Volap\xFCk"));
  EXPECT_FALSE(IsValidUTF8("\xC0\x80")) << "overlong form";
  EXPECT_FALSE(IsValidUTF8("\xE2\x82")) << "cut short";
}

TEST(SysUtilsTest, PathHelpersAcceptBothSeparators) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("a/b"), "a/b/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a\\b\\"), "a\\b\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
  EXPECT_EQ(ExtractFilePath("C:\\x\\y.ini"), "C:\\x\\");
  EXPECT_EQ(ExtractFileName("/x/y.ini"), "y.ini");
  EXPECT_EQ(ChangeFileExt("/x.d/Chinese (Simplified).lng", ""), "/x.d/Chinese (Simplified)");
  EXPECT_EQ(ChangeFileExt("/x.d/noext", ".ini"), "/x.d/noext.ini");
}

TEST(SysUtilsTest, FindFilesMatchesIgnoringCaseAndSorts) {
  TempDir dir;
  for (const char* name : {"b.msg", "a.MSG", "c.msg.tmp1", "d.txt"}) ASSERT_TRUE(WriteFileAtomic(dir / name, "x"));
  std::filesystem::create_directory(dir / "e.msg");
  EXPECT_EQ(FindFiles(dir.path(), "*.msg"), (std::vector<std::string>{"a.MSG", "b.msg"}));
  EXPECT_TRUE(FindFiles(dir / "missing", "*").empty());
  EXPECT_EQ(ResolveFileCase(dir / "A.msg"), dir / "a.MSG");
  EXPECT_EQ(ResolveFileCase(dir / "none.msg"), dir / "none.msg");
}

TEST(SysUtilsTest, AtomicWriteReplacesWholeFilesKeepsModeAndFailsCleanly) {
  TempDir dir;
  const std::string path = dir / "data.bin";
  ASSERT_TRUE(WriteFileAtomic(path, "old contents"));
  ::chmod(path.c_str(), 0600);
  ASSERT_TRUE(WriteFileAtomic(path, "new"));
  std::string back;
  ASSERT_TRUE(ReadFileBytes(path, back));
  EXPECT_EQ(back, "new");
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FindFiles(dir.path(), "*").size(), 1u) << "no temporary file is left";

  EXPECT_FALSE(WriteFileAtomic(dir / "missing/data.bin", "x"));
  EXPECT_TRUE(ForceDirectories(dir / "a/b/c"));
  EXPECT_TRUE(DirectoryExists(dir / "a/b/c"));
  EXPECT_FALSE(ForceDirectories(path + "/sub")) << "a file stands in the way";
}

TEST(SysUtilsTest, PrivateFilesAndFoldersAreTheOwnersAloneWhateverTheUmask) {
  for (const mode_t mask : {0000, 0022, 0277}) {
    TempDir dir;
    const std::string folder = dir / "a/b";
    const std::string file = folder + "/data.bin";
    const std::string ini = folder + "/counter.ini";
    const mode_t saved = ::umask(mask);
    const bool made = ForceDirectories(folder, TFileAccess::Private);
    const bool written = made && WriteFileAtomic(file, "x", TFileAccess::Private);
    bool iniWritten = made;
    try {
      TIniFile(ini, TFileAccess::Private).WriteInteger("Highest", "Count", 1);
    } catch (const EIniFileException&) {
      iniWritten = false;
    }
    ::umask(saved);
    ASSERT_TRUE(made && written && iniWritten) << "umask " << std::oct << mask;
    ::chmod(file.c_str(), 0644);  // as an earlier version left it
    ASSERT_TRUE(WriteFileAtomic(file, "y", TFileAccess::Private));
    const struct {
      std::string path;
      mode_t mode;
    } expected[] = {{dir / "a", 0700}, {folder, 0700}, {file, 0600}, {ini, 0600}};
    for (const auto& e : expected) {
      struct stat st {};
      ASSERT_EQ(::stat(e.path.c_str(), &st), 0) << e.path;
      EXPECT_EQ(st.st_mode & 07777, e.mode) << e.path << " with umask " << std::oct << mask;
    }
  }
}

TEST(SysUtilsTest, DosDateTimePacksLocalTime) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2026-12-16 05:00:08 UTC.
  const std::time_t t = 1797397208;
  const std::uint32_t expected = ((2026 - 1980) << 25) | (12 << 21) | (16 << 16) | (5 << 11) | (0 << 5) | 4;
  EXPECT_EQ(static_cast<std::uint32_t>(DateTimeToFileDate(t)), expected);
  if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

TEST(SysUtilsTest, SysLocaleTakesTheLanguageOfTheFirstLocaleVariableSet) {
  const struct {
    const char* lcAll;
    const char* lang;
    int expected;
  } cases[] = {
      {nullptr, "de_DE.UTF-8", 0x07}, {"fr_FR", "de_DE", 0x0c}, {nullptr, "C", 0},      {nullptr, "hr_HR", 0x1a},
      {"", "pt_BR.UTF-8", 0x16},      {nullptr, "zh_CN", 0x04}, {nullptr, "xx_YY", 0}, {nullptr, "en@quot", 0x09},
  };
  ::unsetenv("LC_MESSAGES");
  for (const auto& c : cases) {
    if (c.lcAll) ::setenv("LC_ALL", c.lcAll, 1); else ::unsetenv("LC_ALL");
    ::setenv("LANG", c.lang, 1);
    EXPECT_EQ(SysLocale().PriLangID, c.expected) << c.lang;
  }
  ::unsetenv("LC_ALL");
  ::unsetenv("LANG");
  EXPECT_EQ(SysLocale().PriLangID, 0);
}
