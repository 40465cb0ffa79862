// The audio open dialog with its panel: headless with injected input, and on a real X server
// driven by real X input (xdotool).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "edit/tools/toolstrings.h"
#include "edit/tools/waveopen.h"
#include "app/framework/userpath.h"
#include "base/threadmsg.h"
#include "core/event.h"
#include "platform/media/mci.h"
#include "platform/ui/commdlg.h"
#include "testing/outsideprogram.h"
#include "testing/x11session.h"
#include "tools_fixture.h"

namespace {

namespace ut = kv::ui::testing;
using kvtest::ClipOf;

std::string ItemText(HWND dialog, int id) {
  char text[256] = {};
  ::GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// What the driver saw of the panel.
struct Seen {
  std::string formatName;
  std::string formatLine;
  std::string lengthLine;
  bool stop = false;      // the play button read "&Stop"
  bool playAgain = false;  // and "&Wiedergeben" once the play had ended
  bool stoppedByClick = false;
  bool closedByOk = false;
};

// Steps through the dialog: pick the file, read the panel, switch split stereo on, play to the
// end, play and stop, play and press OK. `click` clicks a point of a window (client coordinates).
class DialogDriver {
 public:
  DialogDriver(std::string file, std::function<bool(HWND, POINT)> click, std::function<bool(HWND)> shown)
      : m_file(std::move(file)), m_click(std::move(click)), m_shown(std::move(shown)) {}

  bool Step(HWND dialog) {
    if (++m_calls > 6000) return false;  // about 30 s
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string play = ItemText(dialog, kv::tools::kPlayId);
    switch (m_state) {
      case 0: {
        if (!m_shown(dialog)) return true;
        HWND list = ::GetDlgItem(dialog, KV_FD_FILELIST);
        const LRESULT index = ::SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>(m_file.c_str()));
        if (index < 0) return false;
        RECT r{};
        ::SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        if (m_click(list, {(r.left + r.right) / 2, (r.top + r.bottom) / 2})) m_state = 1;
        return true;
      }
      case 1:
        if (ItemText(dialog, kv::tools::kFormatLineId).empty()) return true;
        seen.formatName = ItemText(dialog, kv::tools::kFormatNameId);
        seen.formatLine = ItemText(dialog, kv::tools::kFormatLineId);
        seen.lengthLine = ItemText(dialog, kv::tools::kLengthLineId);
        if (ClickItem(dialog, kv::tools::kSplitStereoId)) m_state = 2;
        return true;
      case 2:
        if (::IsDlgButtonChecked(dialog, kv::tools::kSplitStereoId) != BST_CHECKED) return true;
        if (ClickItem(dialog, kv::tools::kPlayId)) m_state = 3;
        return true;
      case 3:
        if (play == "&Stop") {
          seen.stop = true;
          m_state = 4;
        }
        return true;
      case 4:
        // The play ends by itself; the notification turns the button back.
        if (play == "&Wiedergeben" && !g_bWavePreviewPlaying) {
          seen.playAgain = true;
          if (ClickItem(dialog, kv::tools::kPlayId)) m_state = 5;
        }
        return true;
      case 5:
        if (play == "&Stop" && ClickItem(dialog, kv::tools::kPlayId)) m_state = 6;  // stop it
        return true;
      case 6:
        if (play == "&Wiedergeben" && !g_bWavePreviewPlaying) {
          seen.stoppedByClick = true;
          if (ClickItem(dialog, kv::tools::kPlayId)) m_state = 7;
        }
        return true;
      case 7:
        if (play == "&Stop" && ClickItem(dialog, IDOK)) m_state = 8;
        return true;
      default:
        return true;
    }
  }

  Seen seen;
  int GetState() const { return m_state; }

 private:
  bool ClickItem(HWND dialog, int id) {
    HWND item = ::GetDlgItem(dialog, id);
    RECT r{};
    ::GetClientRect(item, &r);
    return m_click(item, {r.right / 2, r.bottom / 2});
  }

  std::string m_file;
  std::function<bool(HWND, POINT)> m_click;
  std::function<bool(HWND)> m_shown;
  int m_state = 0;
  int m_calls = 0;
};

class WaveOpenDialogTest : public kvtest::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    SetUserInterfaceThread(TRUE);
    kv::media::SetMciPcmName("null");
    g_bSplitStereo = FALSE;
    g_bWavePreviewPlaying = FALSE;
    // Half a second of stereo; the dialog starts in the files folder.
    std::vector<std::int16_t> samples(22050 * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i % 2 == 0 ? i : -1);
    ASSERT_TRUE(kvtest::WriteWave16(File("tone.wav"), 2, 44100, samples));
    kv::tools::WavFileFolder().SetWorkingPath(File("").c_str());
  }
  void TearDown() override {
    ut::SetModalDriver(nullptr);
    kv::media::CloseAllMciDevicesForTesting();
    kv::media::SetMciPcmName("");
    g_bSplitStereo = FALSE;
    ToolsTest::TearDown();
  }
  // Runs the import through the dialog with the driver; checks what the panel showed and what came in.
  void RunAndCheck(DialogDriver& driver) {
    ut::SetModalDriver([&](HWND modal) { return driver.Step(modal); });
    CEvent first(CEvent::kAudio);
    CEvent second(CEvent::kAudio);
    CString path;
    ASSERT_TRUE(ImportAudioFile(nullptr, &first, &second, &path, FALSE)) << "stopped at step " << driver.GetState();
    ut::SetModalDriver(nullptr);
    EXPECT_EQ(std::string(path.GetString()), File("tone.wav"));
    EXPECT_EQ(driver.seen.formatName, "PCM");
    EXPECT_EQ(driver.seen.formatLine, "44100 Hz, 16 Bits, Stereo");
    EXPECT_EQ(driver.seen.lengthLine, "22050 Samples (0.50 Sekunden)");
    EXPECT_TRUE(driver.seen.stop);
    EXPECT_TRUE(driver.seen.playAgain);
    EXPECT_TRUE(driver.seen.stoppedByClick);
    // OK while playing closed the device first.
    EXPECT_FALSE(g_bWavePreviewPlaying);
    EXPECT_EQ(mciSendStringA("close wave", nullptr, 0, nullptr), MCIERR_INVALID_DEVICE_NAME);
    // The switch set in the panel split the pair.
    EXPECT_TRUE(g_bSplitStereo);
    EXPECT_STREQ(ClipOf(first)->GetName(), "tone1");
    EXPECT_STREQ(ClipOf(second)->GetName(), "tone2");
    EXPECT_EQ(ClipOf(second)->samples[0], -1);
  }
};

TEST_F(WaveOpenDialogTest, ThePanelShowsTheSelectedFileAndPlaysIt) {
  DialogDriver driver(
      "tone.wav",
      [](HWND window, POINT p) {
        ut::Click(window, p.x, p.y);
        return true;
      },
      [](HWND) { return true; });
  RunAndCheck(driver);
}

TEST_F(WaveOpenDialogTest, APreviewThatCannotPlayWarnsAndReturnsToIdle) {
  kvtest::RecordingService service;
  service.files.clear();
  std::ofstream(File("broken.wav")) << "RIFF";
  bool done = false;
  int calls = 0;
  ut::SetModalDriver([&](HWND dialog) {
    if (++calls > 2000) return false;
    if (done) return false;
    ::SetDlgItemTextA(dialog, KV_FD_FILENAME, "broken.wav");
    kvtest::ClickControl(dialog, kv::tools::kPlayId);
    kv::ui::testing::PumpMessages();
    done = true;
    return true;
  });
  CEvent first(CEvent::kAudio);
  EXPECT_FALSE(ImportAudioFile(nullptr, &first, nullptr, nullptr, FALSE));  // given up: cancelled
  ASSERT_EQ(service.texts.size(), 1u);
  EXPECT_EQ(service.texts[0], "Wave-Datei kann nicht abgespielt werden.");
  EXPECT_FALSE(g_bWavePreviewPlaying);
}

class WaveOpenDialogX11Test : public WaveOpenDialogTest {
 protected:
  void SetUp() override {
    const std::string reason = x11_.Start();
    ASSERT_FALSE(x11_.Failed()) << reason;
    if (!reason.empty()) GTEST_SKIP() << reason;
    WaveOpenDialogTest::SetUp();
  }
  void TearDown() override {
    if (!x11_.Running()) return;
    WaveOpenDialogTest::TearDown();
    x11_.Stop();
  }
  bool Xdo(std::vector<std::string> args) { return kvtest::XvfbServer::RunClient(x11_.Xdotool(), std::move(args)); }

  kvtest::X11Session x11_;
};

TEST_F(WaveOpenDialogX11Test, ARealClickOnAFileFillsThePanelAndPlayTurnsIntoStopAndBack) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  // The file the user clicks is made by sox.
  ASSERT_EQ(kvtest::System("sox -n -b 16 -c 2 -r 44100 '" + File("tone.wav") + "' synth 0.5 sine 440 2>&1"), 0);
  DialogDriver driver(
      "tone.wav",
      [this, last = POINT{-1, -1}](HWND window, POINT p) mutable {
        ::ClientToScreen(window, &p);
        // A synchronous move waits for the pointer to move: not to the point it is at.
        const bool there = p.x == last.x && p.y == last.y;
        last = p;
        return (there || Xdo({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)})) && Xdo({"click", "1"});
      },
      [this](HWND) { return Xdo({"search", "--onlyvisible", "--name", "ffnen$"}); });
  ut::SetModalDriver([&](HWND modal) { return driver.Step(modal); });
  CEvent first(CEvent::kAudio);
  CEvent second(CEvent::kAudio);
  CString path;
  ASSERT_TRUE(ImportAudioFile(nullptr, &first, &second, &path, FALSE)) << "stopped at step " << driver.GetState();
  ut::SetModalDriver(nullptr);
  EXPECT_EQ(driver.seen.formatName, "PCM");
  EXPECT_EQ(driver.seen.formatLine, "44100 Hz, 16 Bits, Stereo");
  EXPECT_EQ(driver.seen.lengthLine, "22050 Samples (0.50 Sekunden)");
  EXPECT_TRUE(driver.seen.stop);
  EXPECT_TRUE(driver.seen.playAgain);
  EXPECT_TRUE(driver.seen.stoppedByClick);
  EXPECT_FALSE(g_bWavePreviewPlaying);
  EXPECT_STREQ(ClipOf(first)->GetName(), "tone1");
}

}  // namespace
