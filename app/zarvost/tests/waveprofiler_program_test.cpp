// The program's first start on kernel-streaming cards: the notice that it uses kernel streaming,
// then the wave profiler's question; its dialog names each card under test, the results go into
// AUD.INI, the next start asks nothing, and a cancel keeps the cards already measured.
#include "app/zarvost/tests/program_fixture.h"

namespace kvprogram {
namespace {

constexpr const char* kProfiler = "Wave Profiler \\(WDM Kernel Streaming\\)";
constexpr const char* kFirstCard = "Erste Testkarte mit langem Namen";
constexpr const char* kSecondCard = "Zweite Testkarte";
// How a card's section names its stereo sides.
constexpr const char* kSides = " (1 in, 1 out)";

class WaveProfilerProgramTest : public ProgramTest {
 protected:
  // Fresh engine settings on two table cards, each with a record side, whose pins open slowly
  // enough for the dialog to be seen and cancelled.
  void WriteCardSettings() {
    std::ofstream(dir_ / "config" / "AUD.INI") << "[Wave]\nDevices=fakeks\nFakeKsCards=" << kFirstCard << ":2:2;" << kSecondCard << ":2:2"
                                               << "\nFakeKsOpenMsec=20\n";
  }
  fs::path Report() const { return dir_ / "config" / "WaveProf.Txt"; }
  // Waits until the report holds `text`.
  bool AwaitReport(const std::string& text) {
    for (int i = 0; i < 1500; ++i) {
      if (ReadFile(Report()).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // The sections of AUD.INI that hold kernel-streaming results, as configparser reads them.
  std::string MeasuredSections() {
    return Capture("/usr/bin/python3 -c 'import configparser,sys\n"
                   "c = configparser.ConfigParser(interpolation=None, strict=False); c.optionxform = str\n"
                   "c.read(sys.argv[1], encoding=\"latin-1\")\n"
                   "print(\"|\".join(s for s in c.sections() if c.has_option(s, \"WDM.0\")))' " +
                   Quote((dir_ / "config" / "AUD.INI").string()));
  }
  // The right half of the window's picture (away from the animated icon) as its bytes.
  std::string RightHalf(const std::string& window) {
    const fs::path file = dir_ / "dialog.ppm";
    fs::remove(file);
    Capture(Env() + " import -window " + window + " -depth 8 " + Quote(file.string()));
    const std::optional<kvtest::ScreenPicture> picture = kvtest::ReadPpm(file);
    if (!picture) return {};
    std::string half;
    for (int y = 0; y < picture->height; ++y) {
      const unsigned char* row = picture->Pixel(picture->width / 2, y);
      half.append(reinterpret_cast<const char*>(row), static_cast<size_t>(picture->width - picture->width / 2) * 3);
    }
    return half;
  }
  // The names of the visible windows, for failure messages.
  std::string Shown() {
    return Capture(Env() + " sh -c 'for w in $(xdotool search --onlyvisible --name \"\" 2>/dev/null); do xdotool getwindowname $w; done'");
  }
  static bool HasDark(const std::string& rgb) {
    return std::any_of(rgb.begin(), rgb.end(), [](char c) { return static_cast<unsigned char>(c) < 64; });
  }
  // The visible windows of the profiler's caption (its boxes and its dialog), one id a line.
  std::string ProfilerWindows() {
    return Capture(Env() + " xdotool search --onlyvisible --name " + Quote(std::string("^") + kProfiler + "$") + " 2>/dev/null");
  }
  // Answers the profiler's question with "Ja" and returns its dialog's window.
  std::string AnswerYes() {
    const std::string question = AwaitDialog(kProfiler);
    if (question.empty()) return {};
    Capture(Env() + " xdotool key Return");
    for (int i = 0; i < 1500; ++i) {
      const std::string shown = ProfilerWindows();
      if (!shown.empty() && shown.substr(0, shown.find('\n')) != question) return shown.substr(0, shown.find('\n'));
      std::this_thread::sleep_for(20ms);
    }
    return {};
  }
  // Answers the final box (once the dialog is gone) with OK.
  void AnswerFinal(const std::string& dialog) {
    for (int i = 0; i < 1500 && ProfilerWindows().find(dialog) != std::string::npos; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(AwaitDialog(kProfiler).empty());
    Capture(Env() + " xdotool key Return");
    ASSERT_TRUE(AwaitGone(kProfiler));
  }
};

TEST_F(WaveProfilerProgramTest, FirstStartMeasuresEachCardOnceAndACancelKeepsTheCardsMeasured) {
  WriteCardSettings();
  const pid_t first = Start({}, "first.log");
  ASSERT_GT(first, 0);
  // The kernel-streaming notice comes first, before the main window and the question.
  ASSERT_FALSE(AwaitDialog("ZARVOST").empty()) << Shown() << ReadFile(dir_ / "first.log") << ReadFile(dir_ / "config" / "QVSSEQ.INI");
  EXPECT_TRUE(ProfilerWindows().empty());
  Capture(Env() + " xdotool key Return");

  const std::string dialog = AnswerYes();
  ASSERT_FALSE(dialog.empty()) << Shown() << ReadFile(dir_ / "first.log");
  EXPECT_NE(ReadFile(dir_ / "config" / "QVSSEQ.INI").find("AskedCore=1"), std::string::npos);
  // The dialog names the card under test: its text changes from the first card to the second.
  ASSERT_TRUE(AwaitReport(std::string("[") + kFirstCard)) << ReadFile(Report());
  std::this_thread::sleep_for(300ms);
  const std::string firstCard = RightHalf(dialog);
  ASSERT_TRUE(AwaitReport(std::string("[") + kSecondCard)) << ReadFile(Report());
  std::this_thread::sleep_for(300ms);
  const std::string secondCard = RightHalf(dialog);
  EXPECT_TRUE(HasDark(firstCard));
  EXPECT_NE(firstCard, secondCard);
  ASSERT_NO_FATAL_FAILURE(AnswerFinal(dialog));
  EXPECT_NE(ReadFile(Report()).find("erfolgreich getestet"), std::string::npos) << ReadFile(Report());
  ASSERT_FALSE(FindWindow().empty());
  EXPECT_EQ(MeasuredSections(), std::string(kFirstCard) + kSides + "|" + kSecondCard + kSides + "\n") << ReadFile(dir_ / "config" / "AUD.INI");
  ExitFromFileMenu();
  ASSERT_EQ(WaitExit(first, 30s), 0) << ReadFile(dir_ / "first.log");

  // The next start asks nothing: the main window comes with no box before it.
  const pid_t second = Start({}, "second.log");
  ASSERT_GT(second, 0);
  ASSERT_FALSE(SearchWindow("ZARVO Start", true).empty()) << ReadFile(dir_ / "second.log");
  EXPECT_TRUE(ProfilerWindows().empty());
  ExitFromFileMenu();
  ASSERT_EQ(WaitExit(second, 30s), 0) << ReadFile(dir_ / "second.log");

  // Fresh engine settings again (the notice was shown once and stays answered): "Abbrechen"
  // while the second card is measured keeps the first card's section alone.
  WriteCardSettings();
  const pid_t third = Start({}, "third.log");
  ASSERT_GT(third, 0);
  const std::string again = AnswerYes();
  ASSERT_FALSE(again.empty()) << ReadFile(dir_ / "third.log");
  ASSERT_TRUE(AwaitReport(std::string("[") + kSecondCard)) << ReadFile(Report());
  Capture(Env() + " xdotool mousemove --window " + again + " 10 10 key Return");
  ASSERT_NO_FATAL_FAILURE(AnswerFinal(again));
  const std::string report = ReadFile(Report());
  EXPECT_NE(report.find("Aborted by user"), std::string::npos) << report;
  EXPECT_NE(report.find("Erkennung wurde abgebrochen"), std::string::npos) << report;
  ASSERT_FALSE(FindWindow().empty());
  EXPECT_EQ(MeasuredSections(), std::string(kFirstCard) + kSides + "\n") << ReadFile(dir_ / "config" / "AUD.INI");
  ExitFromFileMenu();
  ASSERT_EQ(WaitExit(third, 30s), 0) << ReadFile(dir_ / "third.log");
}

}  // namespace
}  // namespace kvprogram
