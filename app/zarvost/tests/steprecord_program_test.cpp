// The whole program on a display and a JACK server of its own: Projekt > "Schrittweise Aufnahme..."
// opens the step-record dialog on MIDI track 1; the test's JACK client plays C, D and E into the
// program's MIDI input one after the other, a click on "Speichern" keeps them, and the saved file
// (read by mido) holds three quarter notes one quarter apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "edit/dialogs/steprecorddlg.h"

namespace kvprogram {
namespace {

// The server runs short cycles: each note reaches the program within one of them.
class StepRecordProgramTest : public ProgramTest {
 protected:
  unsigned Period() const override { return 256; }

  struct Box {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Box Geometry(const std::string& window) {
    const std::string shell = Capture(Env() + " xdotool getwindowgeometry --shell " + window);
    Box box;
    const auto value = [&](const char* key) {
      const std::size_t at = shell.find(key);
      return at == std::string::npos ? 0 : std::atoi(shell.c_str() + at + std::strlen(key));
    };
    box.x = value("X="), box.y = value("Y="), box.width = value("WIDTH="), box.height = value("HEIGHT=");
    return box;
  }
  // A hash of the screen's pixels inside the box.
  static std::size_t Pixels(const kvtest::ScreenPicture& s, const Box& box) {
    std::size_t hash = 1469598103934665603ull;
    for (int y = std::max(0, box.y); y < std::min(s.height, box.y + box.height); ++y) {
      for (int x = std::max(0, box.x); x < std::min(s.width, box.x + box.width); ++x) hash = (hash ^ s.Rgb(x, y)) * 1099511628211ull;
    }
    return hash;
  }
};

// Where "Speichern" lies in the dialog, as fractions of its window: the template laid out by this
// process's own window layer.
std::pair<double, double> SaveButtonSpot() {
  CStepRecordDlg registers(nullptr);
  CDialog probe;
  if (!probe.Create(CStepRecordDlg::kTemplateId)) return {-1, -1};
  RECT window{}, button{};
  ::GetWindowRect(probe.m_hWnd, &window);
  ::GetWindowRect(::GetDlgItem(probe.m_hWnd, IDOK), &button);
  probe.DestroyWindow();
  const double w = window.right - window.left, h = window.bottom - window.top;
  return {((button.left + button.right) / 2.0 - window.left) / w, ((button.top + button.bottom) / 2.0 - window.top) / h};
}

TEST_F(StepRecordProgramTest, ThreeKeysPlayedInTurnBecomeThreeQuartersThatTheSavedFileHolds) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  // The first JACK MIDI input is the program's port 0.
  std::ofstream(dir_ / "config" / "QVSSEQ.INI") << "[MIDI Input Devices]\n0=JACK MIDI In 1\nMaxInPort=0\n";
  const fs::path song = dir_ / "steps.mid";
  // One MIDI track with a patch change and nothing else.
  WriteFormat0Song(song, {0x00, 0xC0, 0x00, 0x00, 0xFF, 0x2F, 0x00});
  const pid_t pid = OpenProject(song, "steps.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "steps.log");
  kvtest::JackMidiClient client;
  bool open = false;
  for (int i = 0; i < 600 && !(open = client.Open(jackName_)); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(open) << "the test's client found no JACK server";
  ASSERT_TRUE(client.Connect(client.OutName(), "kvseq:midi_in_1")) << JackPorts();

  // The project menu's last item.
  MenuPath("p", {"Up Return"});
  const std::string dialog = AwaitDialog("Schrittweise Aufnahme");
  ASSERT_FALSE(dialog.empty()) << ReadFile(dir_ / "steps.log");
  const Box box = Geometry(dialog);
  ASSERT_GT(box.width, 0);
  const fs::path picture = dir_ / "steps.ppm";
  // Each key once the dialog has shown the step before (its position field changes).
  for (std::uint8_t key : {60, 62, 64}) {
    const std::size_t before = Pixels(AwaitScreen(Env(), picture, [](const kvtest::ScreenPicture&) { return true; }), box);
    const jack_nframes_t at = client.LastCycleStart() + 512;
    client.SendAt(at, {0x90, key, 100});
    client.SendAt(at + 2400, {0x80, key, 0});
    const kvtest::ScreenPicture after =
        AwaitScreen(Env(), picture, [&](const kvtest::ScreenPicture& s) { return Pixels(s, box) != before; });
    ASSERT_NE(Pixels(after, box), before) << "the dialog did not take key " << int{key} << "\n" << ReadFile(dir_ / "steps.log");
  }
  const auto [fx, fy] = SaveButtonSpot();
  ASSERT_GT(fx, 0.0);
  const int x = box.x + static_cast<int>(fx * box.width), y = box.y + static_cast<int>(fy * box.height);
  Capture(Env() + " xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  ASSERT_TRUE(AwaitGone("Schrittweise Aufnahme")) << ReadFile(dir_ / "steps.log");

  SaveProject(song);
  const std::string notes = MidoEvents(
      song, "\"%d@%d\" % (m.note, t) if m.type == \"note_on\" and m.velocity > 0 else "
            "(\"%d-%d\" % (m.note, t) if m.type in (\"note_off\", \"note_on\") else None)");
  // Ends and starts at one tick may come in either order.
  std::vector<std::string> got;
  std::istringstream words(notes);
  for (std::string w; words >> w;) got.push_back(w);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"60-960", "60@0", "62-1920", "62@960", "64-2880", "64@1920"}))
      << notes << ReadFile(dir_ / "steps.log");

  // Undo takes the whole recording back.
  MenuPath("b", {});
  CloseMenus();
  Capture(Env() + " xdotool key ctrl+z");
  SaveProject(song);
  EXPECT_EQ(MidoEvents(song, "\"%d\" % m.note if m.type == \"note_on\" else None"), "\n");

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "steps.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "steps.log"))) << ReadFile(dir_ / "steps.log");
}

}  // namespace
}  // namespace kvprogram
