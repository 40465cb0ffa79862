// The whole program on a display of its own: Ansicht > Partitur opens the staff view on the
// project's track, whose notes stand on a five-line staff (pixels of the screen); Ctrl+click on
// the ruler's flag band adds a marker through the dialog, which the saved file holds (read by
// mido) until Ctrl+Z takes it back; a right click on a note head edits the note in its dialog,
// again with undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"

namespace kvprogram {
namespace {

// A staff on the screen: five long dark rows at one spacing, and how much ink lies between and
// around them beyond the lines themselves.
struct StaffOnScreen {
  int top = -1;
  int gap = 0;
  int left = 0, right = 0;
  int ink = 0;
};

bool Dark(const kvtest::ScreenPicture& s, int x, int y) {
  const unsigned char* p = s.Pixel(x, y);
  return p[0] < 0x50 && p[1] < 0x50 && p[2] < 0x50;
}

StaffOnScreen FindStaff(const kvtest::ScreenPicture& s) {
  // The longest dark run of every row, with where it starts.
  std::vector<std::pair<int, int>> runs(static_cast<size_t>(s.height), {0, 0});
  for (int y = 0; y < s.height; ++y) {
    int run = 0;
    for (int x = 0; x < s.width; ++x) {
      run = Dark(s, x, y) ? run + 1 : 0;
      if (run > runs[static_cast<size_t>(y)].first) runs[static_cast<size_t>(y)] = {run, x - run + 1};
    }
  }
  const auto isLine = [&](int y) { return y >= 0 && y < s.height && runs[static_cast<size_t>(y)].first >= 300; };
  for (int y = 0; y < s.height; ++y) {
    if (!isLine(y) || isLine(y - 1)) continue;
    for (int gap = 5; gap <= 40; ++gap) {
      bool five = true;
      for (int k = 1; k < 5 && five; ++k) five = isLine(y + k * gap);
      if (!five || isLine(y + 5 * gap)) continue;
      StaffOnScreen staff{y, gap, runs[static_cast<size_t>(y)].second, 0, 0};
      staff.right = staff.left + runs[static_cast<size_t>(y)].first;
      // Ink off the line rows, from a clef's width in to the end of the lines.
      for (int yy = std::max(0, y - 3 * gap); yy < std::min(s.height, y + 7 * gap); ++yy) {
        if (isLine(yy)) continue;
        for (int x = staff.left + 4 * gap; x < staff.right; ++x) staff.ink += Dark(s, x, yy) ? 1 : 0;
      }
      return staff;
    }
  }
  return {};
}

// The top row of the ruler's flag band above the staff: its sunken edge runs dark across the
// whole width, where the measures' brackets break between measures.
int FlagBandTop(const kvtest::ScreenPicture& s, const StaffOnScreen& staff) {
  for (int y = staff.top - 3 * staff.gap; y > std::max(0, staff.top - 200); --y) {
    bool edge = true;
    for (int x = staff.left; x < staff.right && edge; x += 7) {
      const unsigned char* p = s.Pixel(x, y);
      edge = p[0] < 0x90 && p[1] < 0x90 && p[2] < 0x90;
    }
    if (edge) return y;
  }
  return -1;
}

// The x of the rightmost note head on a row: a dark run at least two thirds of a line gap long.
int RightmostHead(const kvtest::ScreenPicture& s, const StaffOnScreen& staff, int y) {
  int found = -1, run = 0;
  for (int x = staff.left; x < staff.right; ++x) {
    run = Dark(s, x, y) ? run + 1 : 0;
    if (run >= staff.gap * 2 / 3) found = x - run / 2;
  }
  return found;
}

// The file's note-on velocities as "key:velocity".
std::string Velocities(const fs::path& file) {
  return MidoEvents(file, "\"%d:%d\" % (m.note, m.velocity) if m.type == \"note_on\" and m.velocity > 0 else None");
}

// The file's markers as "name@tick".
std::string Markers(const fs::path& file) { return MidoEvents(file, "\"%s@%d\" % (m.text, t) if m.type == \"marker\" else None"); }

TEST_F(ProgramTest, ThePartiturCommandShowsTheTracksNotesOnAStaffAndItsRulerAddsMarkers) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  const fs::path song = dir_ / "staff.mid";
  // Eight quarter notes of the treble range, then the end.
  std::vector<unsigned char> track;
  for (int key : {60, 64, 67, 72, 67, 64, 60, 62}) {
    const auto k = static_cast<unsigned char>(key);
    track.insert(track.end(), {0x00, 0x90, k, 100, 0x87, 0x40, 0x80, k, 0});
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  WriteFormat0Song(song, track);
  const pid_t pid = OpenProject(song, "staff.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "staff.log");
  const fs::path picture = dir_ / "staff.ppm";
  // Nothing on the screen looks like a staff before the view opens.
  ASSERT_LT(FindStaff(AwaitScreen(Env(), picture, [](const kvtest::ScreenPicture&) { return true; })).top, 0);

  MenuPath("a", {"r"});
  const auto shown = [](const kvtest::ScreenPicture& s) {
    const StaffOnScreen staff = FindStaff(s);
    return staff.top >= 0 && staff.ink > 300;
  };
  const StaffOnScreen staff = FindStaff(AwaitScreen(Env(), picture, shown));
  ASSERT_GE(staff.top, 0) << ReadFile(dir_ / "staff.log");
  // The heads, stems, clef and bar lines: far more ink than the lines' own rows hold.
  EXPECT_GT(staff.ink, 300) << "gap " << staff.gap;

  // Ctrl+click halfway along the flag band: the marker dialog, a name, Enter.
  SaveProject(song);
  ASSERT_EQ(Markers(song), "\n");
  const int band = FlagBandTop(*kvtest::ReadPpm(picture), staff);
  ASSERT_GT(band, 0);
  const std::string at = std::to_string((staff.left + staff.right) / 2) + " " + std::to_string(band + 6);
  Capture(Env() + " xdotool mousemove " + at + " keydown ctrl click 1 keyup ctrl");
  ASSERT_FALSE(AwaitDialog("Markierung").empty()) << ReadFile(dir_ / "staff.log");
  Capture(Env() + " xdotool type Vers");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Markierung"));
  SaveProject(song);
  const std::string added = Markers(song);
  EXPECT_EQ(added.rfind("Vers@", 0), 0u) << added << ReadFile(dir_ / "staff.log");
  EXPECT_NE(added, "Vers@0\n");

  MenuPath("b", {});
  CloseMenus();
  Capture(Env() + " xdotool key ctrl+z");
  SaveProject(song);
  EXPECT_EQ(Markers(song), "\n") << ReadFile(dir_ / "staff.log");

  // A right click on the head of the C5 (the space below the second line) edits the note.
  const std::string loud = Velocities(song);
  ASSERT_NE(loud.find("72:100"), std::string::npos) << loud;
  const int row = staff.top + staff.gap * 3 / 2 + 1;
  const int head = RightmostHead(*kvtest::ReadPpm(picture), staff, row);
  ASSERT_GT(head, 0);
  Capture(Env() + " xdotool mousemove " + std::to_string(head) + " " + std::to_string(row) + " click 3");
  ASSERT_FALSE(AwaitDialog("Noteneigenschften").empty()) << ReadFile(dir_ / "staff.log");
  Capture(Env() + " xdotool key alt+s End shift+Home");
  Capture(Env() + " xdotool type 50");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Noteneigenschften"));
  SaveProject(song);
  const std::string soft = Velocities(song);
  EXPECT_NE(soft.find("72:50"), std::string::npos) << soft << ReadFile(dir_ / "staff.log");
  EXPECT_EQ(soft.find("72:100"), std::string::npos) << soft;
  MenuPath("b", {});
  CloseMenus();
  Capture(Env() + " xdotool key ctrl+z");
  SaveProject(song);
  EXPECT_EQ(Velocities(song), loud) << ReadFile(dir_ / "staff.log");

  // The size fader in the tool bar, its thumb a short run of the highlight colour on the bar's
  // grey between the frame's title and the staff, dragged to the right: the staff is drawn larger.
  const kvtest::ScreenPicture bar = AwaitScreen(Env(), picture, [](const kvtest::ScreenPicture&) { return true; });
  int thumbX = -1, thumbY = -1;
  for (int y = std::max(0, staff.top - 160); y < staff.top - 3 * staff.gap && thumbX < 0; ++y) {
    for (int x = 0; x < bar.width; ++x) {
      if (bar.Rgb(x, y) != 0x000080) continue;
      int end = x;
      while (end < bar.width && bar.Rgb(end, y) == 0x000080) ++end;
      // Its white bevel left of it and the bar's grey right of it, the same run six rows lower:
      // not the letters of a title bar.
      const bool framed = x > 0 && end < bar.width && bar.Rgb(x - 1, y) == 0xFFFFFF && bar.Rgb(end, y) == 0xC0C0C0;
      if (framed && end - x >= 6 && end - x <= 24 && y + 6 < bar.height && bar.Rgb(x, y + 6) == 0x000080 &&
          bar.Rgb(end - 1, y + 6) == 0x000080) {
        thumbX = (x + end) / 2;
        thumbY = y + 6;
        break;
      }
      x = end;
    }
  }
  ASSERT_GE(thumbX, 0) << "the size fader is not on the screen";
  Capture(Env() + " xdotool mousemove " + std::to_string(thumbX) + " " + std::to_string(thumbY) + " mousedown 1");
  for (int dx : {10, 20, 30, 40}) Capture(Env() + " xdotool mousemove " + std::to_string(thumbX + dx) + " " + std::to_string(thumbY));
  Capture(Env() + " xdotool mouseup 1");
  const StaffOnScreen larger = FindStaff(AwaitScreen(Env(), picture, [&](const kvtest::ScreenPicture& s) {
    const StaffOnScreen now = FindStaff(s);
    return now.top >= 0 && now.gap > staff.gap;
  }));
  EXPECT_GT(larger.gap, staff.gap) << ReadFile(dir_ / "staff.log");

  ExitFromFileMenu();
  for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
  if (::kill(pid, 0) == 0) Capture(Env() + " xdotool key n");
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "staff.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "staff.log"))) << ReadFile(dir_ / "staff.log");
}

}  // namespace
}  // namespace kvprogram
