#include "mail/collector/logging.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "platform/vcl/classes.h"
#include "testing/tempdir.h"
using kvtest::TempDir;

using namespace mail;

namespace {

struct Record {
  std::uint32_t offset, length;
};

std::vector<Record> Index(const std::string& path) {
  std::string data;
  EXPECT_TRUE(vcl::ReadFileBytes(path, data));
  EXPECT_EQ(data.size() % 8, 0u);
  std::vector<Record> out;
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    auto u32 = [&](size_t at) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) |
             static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 2])) << 16 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 3])) << 24;
    };
    out.push_back({u32(i), u32(i + 4)});
  }
  return out;
}

std::vector<std::string> Entries(const TLogger& log) {
  std::string text;
  EXPECT_TRUE(vcl::ReadFileBytes(log.LogPath(), text));
  std::vector<std::string> out;
  for (const Record& r : Index(log.IndexPath())) out.push_back(text.substr(r.offset, r.length));
  return out;
}

}  // namespace

TEST(LogTimeTest, InternetDateFormInLocalTime) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "UTC-1", 1);  // one hour east of UTC
  ::tzset();
  EXPECT_EQ(FormatLogTime(1797393600), "Wed, 16 Dec 2026 05:00:00 +0100");
  EXPECT_EQ(FormatLogTime(1767679200), "Tue, 6 Jan 2026 07:00:00 +0100");
  ::setenv("TZ", "UTC+5:30", 1);
  ::tzset();
  EXPECT_EQ(FormatLogTime(1797393600), "Tue, 15 Dec 2026 22:30:00 -0530");
  if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

TEST(LogFormatTest, ArgumentsFillPlaceholdersByKind) {
  const struct {
    const char* format;
    std::vector<TLogArg> args;
    const char* expected;
  } cases[] = {
      {"Accepted connection from %s:%d", {std::string("127.0.0.1"), 4711LL}, "Accepted connection from 127.0.0.1:4711"},
      {"%d messages, %s", {std::string("x"), 3LL}, "3 messages, x"},
      {"%S and %D", {std::string("upper"), -2LL}, "upper and -2"},
      {"%s %s", {std::string("only one")}, "only one %s"},
      {"no placeholder", {std::string("dropped"), 1LL}, "no placeholder"},
      {"pop3://%s@%s:%d", {std::string("%s%d"), std::string("host"), 110LL}, "pop3://%s%d@host:110"},
      {"RECV:%s", {std::string("USER a\r\nfake line")}, "RECV:USER a  fake line"},
      {"100%", {}, "100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(FillPlaceholders(c.format, c.args), c.expected) << c.format;
}

TEST(LoggerTest, LinesHaveTheirLayoutAndTheIndexPointsAtEachLine) {
  TempDir dir;
  TLogger log(dir / "Logs");
  log.LogText(lkInfo, lsPOP3, "POP3. Starting...");
  log.Log(lkError, lsMPOP, {std::string("bob")}, "first %s\r\nsecond %s");
  log.LogText(lkWarning, lsSMTP, "has %s gone");
  log.LogText(static_cast<TLogKind>(3), static_cast<TLogSource>(8), "untagged");
  log.LogText(lkNone, lsPOP3, "none");

  const auto entries = Entries(log);
  ASSERT_EQ(entries.size(), 6u);
  const std::string date = R"(\[(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d{1,2} [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d [+-]\d{4}\] )";
  const std::string tid = R"(\[\d+\] )";
  const std::string expected[] = {
      date + R"(\[Info\]   )" + tid + R"(\[POP3\]   POP3\. Starting\.\.\.)",
      date + R"(\[Error\]  )" + tid + R"(\[MPOP\]   first bob)",
      date + R"(\[Error\]  )" + tid + R"(\[MPOP\]   second bob)",
      date + R"(\[Warning\])" + tid + R"(\[SMTP\]   has  gone)",
      date + tid + "untagged",
      date + R"(\[None\]   )" + tid + R"(\[POP3\]   none)",
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    ASSERT_GE(entries[i].size(), 2u);
    EXPECT_EQ(entries[i].substr(entries[i].size() - 2), "\r\n");
    EXPECT_TRUE(std::regex_match(entries[i].substr(0, entries[i].size() - 2), std::regex(expected[i]))) << entries[i];
  }
}

TEST(LoggerTest, AppendsToExistingFilesAndRecordsWhereTheyEnded) {
  TempDir dir;
  std::int64_t logEnd = 0;
  {
    TLogger first(dir / "Logs");
    first.LogText(lkInfo, lsPOP3, "from an earlier run");
    logEnd = static_cast<std::int64_t>(*vcl::FileSizeOf(first.LogPath()));
  }
  TLogger log(dir / "Logs");
  EXPECT_EQ(LogStartPositions().LogEnd, logEnd);
  EXPECT_EQ(LogStartPositions().IndexEnd, 8);
  log.LogText(lkInfo, lsPOP3, "now");
  const auto index = Index(log.IndexPath());
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[1].offset, logEnd);
  EXPECT_EQ(index[0].length + index[1].length, *vcl::FileSizeOf(log.LogPath()));
}

TEST(LoggerTest, ConcurrentWritersKeepEveryLineWhole) {
  TempDir dir;
  TLogger log(dir / "Logs");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) log.Log(lkInfo, lsPOP3, {std::string(40, static_cast<char>('a' + t)), static_cast<long long>(i)}, "%s %d");
    });
  for (auto& th : threads) th.join();
  const auto entries = Entries(log);
  ASSERT_EQ(entries.size(), 200u);
  for (const std::string& e : entries) EXPECT_TRUE(std::regex_match(e, std::regex(R"(\[[^\]]+\] \[Info\]   \[\d+\] \[POP3\]   ([a-d])\1{39} \d+\r\n)"))) << e;
}

TEST(LoggerTest, AnUnusableFolderMakesLoggingDoNothing) {
  TempDir dir;
  ASSERT_TRUE(vcl::WriteFileAtomic(dir / "Logs", "a file where the folder should be"));
  TLogger log(dir / "Logs");
  log.LogText(lkInfo, lsPOP3, "lost");
  EXPECT_FALSE(vcl::FileExists(dir / "Logs/log.txt"));
}
