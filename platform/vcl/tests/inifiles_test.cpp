#include "platform/vcl/inifiles.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "testing/tempdir.h"
using kvtest::TempDir;

using namespace vcl;

namespace {
std::string Contents(const std::string& path) {
  std::string s;
  EXPECT_TRUE(ReadFileBytes(path, s));
  return s;
}
}  // namespace

TEST(IniFileTest, ReadsLikeTheProfileFunctions) {
  TempDir dir;
  ASSERT_TRUE(WriteFileAtomic(dir / "a.ini",
                              "; comment\r\n[Config]\r\n Language = German \r\nQuoted=\"  spaced  \"\r\n"
                              "Language=ignored duplicate\r\nnoequals\r\n[config]\r\nOther=second section ignored\r\n"
                              "[Numbers]\r\nN=12\r\nBad=12x\r\nOn=1\r\nOff=0\r\nText=True\r\n"));
  const TIniFile ini(dir / "a.ini");
  EXPECT_EQ(ini.ReadString("CONFIG", "language", "x"), "German");
  EXPECT_EQ(ini.ReadString("Config", "Quoted", "x"), "  spaced  ");
  EXPECT_EQ(ini.ReadString("Config", "Other", "default"), "default") << "the first of two equal sections counts";
  EXPECT_EQ(ini.ReadString("Config", "noequals", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("Numbers", "N", 0), 12);
  EXPECT_EQ(ini.ReadInteger("Numbers", "Bad", 7), 7);
  EXPECT_EQ(ini.ReadInteger("Numbers", "Missing", 110), 110);
  EXPECT_TRUE(ini.ReadBool("Numbers", "On", false));
  EXPECT_FALSE(ini.ReadBool("Numbers", "Off", true));
  EXPECT_TRUE(ini.ReadBool("Numbers", "Text", true)) << "a value that is no number gives the default";
  EXPECT_TRUE(ini.SectionExists("numbers"));
  EXPECT_FALSE(ini.ValueExists("Numbers", "Nope"));
  TStringList keys;
  ini.ReadSection("Numbers", keys);
  EXPECT_EQ(keys.Text(), "N\r\nBad\r\nOn\r\nOff\r\nText\r\n");
  EXPECT_EQ(TIniFile(dir / "missing.ini").ReadString("A", "B", "def"), "def");
}

TEST(IniFileTest, WritesInPlaceAndKeepsEveryOtherLine) {
  TempDir dir;
  ASSERT_TRUE(WriteFileAtomic(dir / "a.ini", "; keep me\r\n[POP3]\r\nPort=110\r\n\r\n[Other]\r\nX=1\r\n"));
  TIniFile ini(dir / "a.ini");
  ini.WriteInteger("pop3", "PORT", 2110);
  ini.WriteString("POP3", "Interface", "127.0.0.1");
  ini.WriteBool("Startup", "Run at startup", true);
  EXPECT_EQ(Contents(dir / "a.ini"),
            "; keep me\r\n[POP3]\r\nPORT=2110\r\nInterface=127.0.0.1\r\n\r\n[Other]\r\nX=1\r\n"
            "[Startup]\r\nRun at startup=1\r\n");
  ini.DeleteKey("POP3", "port");
  ini.EraseSection("Other");
  EXPECT_EQ(Contents(dir / "a.ini"), "; keep me\r\n[POP3]\r\nInterface=127.0.0.1\r\n\r\n[Startup]\r\nRun at startup=1\r\n");
  EXPECT_THROW(ini.WriteString("POP3", "Interface", "1\r\n[Injected]"), EIniFileException);
  EXPECT_THROW(TIniFile(dir / "no/folder.ini").WriteString("A", "B", "C"), EIniFileException);
}

TEST(IniFileTest, EveryReadSeesWritesOfOtherObjects) {
  TempDir dir;
  TIniFile reader(dir / "counter.mf");
  EXPECT_EQ(reader.ReadInteger("Highest", "Count", 0), 0);
  TIniFile(dir / "counter.mf").WriteInteger("Highest", "Count", 5);
  EXPECT_EQ(reader.ReadInteger("Highest", "Count", 0), 5);
}

TEST(IniFileTest, OldFilesInWindows1252ReadAsUtf8) {
  TempDir dir;
  ASSERT_TRUE(WriteFileAtomic(dir / "language.ini", "[Config]\r\nLanguage=Volap\xFCk\r\n"));
  EXPECT_EQ(TIniFile(dir / "language.ini").ReadString("Config", "Language", ""), "Volap\xC3\xBCk");
}

TEST(IniFileTest, ConcurrentWritersLoseNoUpdate) {
  TempDir dir;
  auto name = [](char c, int n) {
    std::string s(1, c);
    s += std::to_string(n);
    return s;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, name, t] {
      TIniFile ini(dir / "shared.ini");
      for (int i = 0; i < 10; ++i) ini.WriteInteger(name('S', t), name('K', i), i);
    });
  for (auto& th : threads) th.join();
  const TIniFile ini(dir / "shared.ini");
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(ini.ReadInteger(name('S', t), name('K', i), -1), i);
}
