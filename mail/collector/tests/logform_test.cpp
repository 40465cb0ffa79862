#include "mail/collector/logform.h"

#include <gtest/gtest.h>

#include "mail/collector/logging.h"
#include "testing/tempdir.h"
using kvtest::TempDir;

using namespace mail;

namespace {

// The text after the line's tags.
std::string Text(const std::string& entry) { return vcl::Trim(entry.substr(entry.rfind("] ") + 2)); }

class LogFollowerTest : public ::testing::Test {
 protected:
  void SetUp() override { TLogFollower::ResetFirstShowForTesting(); }
  TempDir dir;
};

}  // namespace

TEST_F(LogFollowerTest, TheFirstWindowShowsEverythingSinceStartLaterOnesOnlyWhatFollows) {
  { TLogger(dir / "Logs").LogText(lkInfo, lsPOP3, "previous run"); }
  TLogger log(dir / "Logs");
  log.LogText(lkInfo, lsPOP3, "since start");

  TLogFollower first(dir / "Logs");
  first.Show();
  log.LogText(lkInfo, lsPOP3, "after opening");
  first.Timer();
  ASSERT_EQ(first.Lines().Count(), 2);
  EXPECT_EQ(Text(first.Lines()[0]), "since start");
  EXPECT_EQ(Text(first.Lines()[1]), "after opening");
  EXPECT_EQ(first.Selected(), 1);

  TLogFollower second(dir / "Logs");
  second.Show();
  log.LogText(lkInfo, lsPOP3, "later");
  second.Timer();
  ASSERT_EQ(second.Lines().Count(), 1);
  EXPECT_EQ(Text(second.Lines()[0]), "later");
  first.Timer();
  EXPECT_EQ(first.Lines().Count(), 3);
}

TEST_F(LogFollowerTest, AnEmptyIndexAtStartMeansTheFirstWindowStartsAtTheEnd) {
  TLogger log(dir / "Logs");
  log.LogText(lkInfo, lsPOP3, "before opening");
  TLogFollower window(dir / "Logs");
  window.Show();
  window.Timer();
  EXPECT_EQ(window.Lines().Count(), 0);
}

TEST_F(LogFollowerTest, HoldsAtMostFiveHundredAndOneLinesAndSkipsWhilePaused) {
  TLogger log(dir / "Logs");
  TLogFollower window(dir / "Logs");
  window.Show();
  for (int i = 1; i <= 502; ++i) log.Log(lkInfo, lsPOP3, {static_cast<long long>(i)}, "line %d");
  window.Timer();
  // The first line goes only when more than 500 are held before adding.
  ASSERT_EQ(window.Lines().Count(), 501);
  EXPECT_EQ(Text(window.Lines()[0]), "line 2");
  EXPECT_EQ(Text(window.Lines()[500]), "line 502");

  window.Clear();
  window.ToggleAutoUpdate();
  log.LogText(lkInfo, lsPOP3, "passed over");
  window.Timer();
  window.ToggleAutoUpdate();
  log.LogText(lkInfo, lsPOP3, "shown");
  window.Timer();
  ASSERT_EQ(window.Lines().Count(), 1);
  EXPECT_EQ(Text(window.Lines()[0]), "shown");
}

TEST_F(LogFollowerTest, ARecordBeyondTheEndOfTheLogIsNotRead) {
  TLogger log(dir / "Logs");
  TLogFollower window(dir / "Logs");
  window.Show();
  ASSERT_TRUE(vcl::WriteFileAtomic(log.IndexPath(), std::string("\0\0\0\0\xFF\xFF\xFF\x7F", 8)));
  window.Timer();
  EXPECT_EQ(window.Lines().Count(), 0);
}
