// The whole program on a display of its own: Ansicht > Partitur opens the staff view on the
// project's track, whose notes stand on a five-line staff (pixels of the screen); Ctrl+click on
// the ruler's flag band adds a marker through the dialog, which the saved file holds (read by
// mido) until Ctrl+Z takes it back; a right click on a note head edits the note in its dialog,
// again with undo; the ruler's menu runs the snap dialog. The draw tool writes a quarter note on
// the middle line, drags it a step up and the erase tool takes it away, each undone again; lyrics
// typed from note to note below the staff are saved, one undo step each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/button_pictures.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "views/staff/staffframe.h"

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

// The pointer's place on the screen.
std::pair<int, int> Pointer(const std::string& env) {
  const std::string shell = Capture(env + " xdotool getmouselocation --shell");
  const auto value = [&](const char* key) {
    const size_t at = shell.find(key);
    return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + std::strlen(key));
  };
  return {value("X="), value("Y=")};
}

// How often a string stands in another.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Whether an entry box stands centred near x between two rows: the dark run of its border edge,
// at least three line gaps long.
bool BoxAt(const kvtest::ScreenPicture& s, const StaffOnScreen& staff, int x, int fromY, int toY) {
  for (int y = std::max(0, fromY); y < std::min(s.height, toY); ++y) {
    int run = 0;
    for (int xx = 0; xx <= s.width; ++xx) {
      if (xx < s.width && Dark(s, xx, y)) {
        ++run;
        continue;
      }
      if (run >= 3 * staff.gap && std::abs(xx - run / 2 - x) <= staff.gap) return true;
      run = 0;
    }
  }
  return false;
}

// The file's lyrics as "text@tick".
std::string Lyrics(const fs::path& file) { return MidoEvents(file, "\"%s@%d\" % (m.text, t) if m.type == \"lyrics\" else None"); }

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
  // S: the select tool, so that the clicks that focus the main window before a menu edit nothing.
  Capture(Env() + " xdotool key s");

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

  // A right click on the flag band off the markers: the ruler's menu, whose
  // "&Rastereigenschaften..." runs the view's snap dialog; OK takes its value and closes it.
  {
    const auto menus = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
    const std::string before = menus();
    Capture(Env() + " xdotool mousemove " + at + " click 3");
    for (int i = 0; i < 1500 && menus() == before; ++i) std::this_thread::sleep_for(20ms);
    Capture(Env() + " xdotool key r");
  }
  ASSERT_FALSE(AwaitDialog("Am Raster anordnen").empty()) << ReadFile(dir_ / "staff.log");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Am Raster anordnen"));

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

  // D: the draw tool; a click on the middle line (B4) over the last note writes a quarter note
  // there, and the pointer rests on its head. While a tool that edits on a click is chosen the
  // project is saved by Ctrl+S (the menu's focusing click would edit).
  const auto save = [&] {
    std::error_code ec;
    const auto written = fs::last_write_time(song, ec);
    Capture(Env() + " xdotool key ctrl+s");
    AwaitWrite(song, written);
  };
  const std::string base = Velocities(song);
  // Above the last note, the D4 in the space below the staff: a B4 joins it.
  const int lastHead = RightmostHead(*kvtest::ReadPpm(picture), staff, staff.top + 4 * staff.gap + staff.gap / 2);
  ASSERT_GT(lastHead, 0);
  const std::string middle = std::to_string(lastHead) + " " + std::to_string(staff.top + 2 * staff.gap);
  // A click with the select tool below the staff only gives the view the keys.
  Capture(Env() + " xdotool mousemove " + std::to_string(staff.left + 4 * staff.gap) + " " + std::to_string(staff.top + 9 * staff.gap) +
          " click 1 key d");
  Capture(Env() + " xdotool mousemove " + middle + " click 1");
  save();
  const std::string drawn = Velocities(song);
  EXPECT_EQ(Count(drawn, "71:100"), Count(base, "71:100") + 1) << drawn << ReadFile(dir_ / "staff.log");
  Capture(Env() + " xdotool key ctrl+z");
  save();
  EXPECT_EQ(Velocities(song), base);
  // Three pixels on, so that the click is no double click; the snap takes it to the same place.
  Capture(Env() + " xdotool mousemove " + std::to_string(lastHead + 3) + " " + std::to_string(staff.top + 2 * staff.gap) + " click 1");
  save();
  ASSERT_EQ(Velocities(song), drawn);
  // Dragged up by half a line gap: a step up, C5 (pressed off the last click's pixel, no double click).
  const auto [anchorX, hy] = Pointer(Env());
  const int hx = anchorX - 3;
  Capture(Env() + " xdotool mousemove " + std::to_string(hx) + " " + std::to_string(hy) + " mousedown 1");
  for (int dy : {2, staff.gap / 2 + 1})
    Capture(Env() + " xdotool mousemove " + std::to_string(anchorX) + " " + std::to_string(hy - dy));
  Capture(Env() + " xdotool mouseup 1");
  save();
  const std::string raised = Velocities(song);
  EXPECT_EQ(Count(raised, "71:100"), Count(base, "71:100")) << raised;
  EXPECT_EQ(Count(raised, "72:100"), Count(base, "72:100") + 1) << raised;
  // E: the erase tool; a click on the raised head, where the pointer rests, takes the note.
  const auto [cx, cy] = Pointer(Env());
  Capture(Env() + " xdotool key e");
  Capture(Env() + " xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1");
  save();
  EXPECT_EQ(Velocities(song), base) << ReadFile(dir_ / "staff.log");
  Capture(Env() + " xdotool key ctrl+z");
  save();
  EXPECT_EQ(Velocities(song), raised);
  Capture(Env() + " xdotool key ctrl+z");
  save();
  EXPECT_EQ(Velocities(song), drawn);

  // Lyrics: the draw tool (D), the note bar's lyrics button and a click below the C4 before the
  // last note (in its lyric band) open the entry box there; "la" and Space write the lyric and
  // move the box on to the last note, "ta" and Enter end the entry. Each lyric is one undo step.
  ASSERT_EQ(Lyrics(song), "\n");
  const int c4 = RightmostHead(*kvtest::ReadPpm(picture), staff, staff.top + 5 * staff.gap);
  ASSERT_GT(c4, 0);
  kv::staffview::RegisterStaffViewResources();
  kvtest::ButtonPicture lyricPicture;
  for (const kvtest::ButtonPicture& b : kvtest::RegisteredButtonPictures(kv::staffview::kNoteToolBar, kv::staffview::kNoteBitmap))
    if (b.command == 33003) lyricPicture = b;
  ASSERT_FALSE(lyricPicture.pixels.empty());
  auto lyricButton = kvtest::FindOnScreen(AwaitScreen(Env(), picture, [](const kvtest::ScreenPicture&) { return true; }), lyricPicture);
  ASSERT_GE(lyricButton.first, 0) << "the lyrics button is not on the screen";
  lyricButton.first += kv::bars::kGlyphWidth / 2, lyricButton.second += kv::bars::kGlyphHeight / 2;
  Capture(Env() + " xdotool key d mousemove " + std::to_string(lyricButton.first) + " " + std::to_string(lyricButton.second) + " click 1");
  const int boxTop = staff.top + 6 * staff.gap, boxBottom = staff.top + 12 * staff.gap;
  const auto boxAt = [&](int x) {
    return [&, x](const kvtest::ScreenPicture& s) { return BoxAt(s, staff, x, boxTop, boxBottom); };
  };
  Capture(Env() + " xdotool mousemove " + std::to_string(c4) + " " + std::to_string(staff.top + 6 * staff.gap + staff.gap / 2) + " click 1");
  ASSERT_TRUE(BoxAt(AwaitScreen(Env(), picture, boxAt(c4)), staff, c4, boxTop, boxBottom)) << ReadFile(dir_ / "staff.log");
  Capture(Env() + " xdotool type la");
  Capture(Env() + " xdotool key space");
  ASSERT_TRUE(BoxAt(AwaitScreen(Env(), picture, boxAt(lastHead)), staff, lastHead, boxTop, boxBottom)) << ReadFile(dir_ / "staff.log");
  Capture(Env() + " xdotool type ta");
  Capture(Env() + " xdotool key Return");
  ASSERT_FALSE(BoxAt(AwaitScreen(Env(), picture, [&](const kvtest::ScreenPicture& s) { return !boxAt(lastHead)(s); }), staff,
                     lastHead, boxTop, boxBottom));
  // The keys are back with the frame: Ctrl+S saves. The file ends each word with a space.
  save();
  EXPECT_EQ(Lyrics(song), "la @5760 ta @6720\n") << ReadFile(dir_ / "staff.log");
  Capture(Env() + " xdotool key ctrl+z");
  save();
  EXPECT_EQ(Lyrics(song), "la @5760\n");
  Capture(Env() + " xdotool key ctrl+z");
  save();
  EXPECT_EQ(Lyrics(song), "\n");
  EXPECT_EQ(Velocities(song), drawn);

  // S again, so that the clicks of the menus that follow edit nothing.
  Capture(Env() + " xdotool key s");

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

// A right click on a lyric below the staff opens its properties; OK writes the typed text into
// the lyric, one undo step (the file ends each word typed with a space).
TEST_F(ProgramTest, ARightClickOnALyricEditsItsTextInItsDialog) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  const fs::path song = dir_ / "lyric.mid";
  // A format 1 file at 960 ticks a quarter: the tempo track, then a track with a lyric on the
  // first of two C5 quarter notes.
  const std::vector<unsigned char> tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00};
  const std::vector<unsigned char> notes = {0x00, 0xFF, 0x05, 0x02, 'l', 'a', 0x00, 0x90, 72, 100, 0x87, 0x40, 0x80, 72, 0,
                                            0x00, 0x90, 72, 100, 0x87, 0x40, 0x80, 72, 0, 0x00, 0xFF, 0x2F, 0x00};
  std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x03, 0xC0};
  for (const auto* chunk : {&tempo, &notes}) {
    bytes.insert(bytes.end(), {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<unsigned char>(chunk->size())});
    bytes.insert(bytes.end(), chunk->begin(), chunk->end());
  }
  std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const pid_t pid = OpenProject(song, "lyric.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "lyric.log");
  const fs::path picture = dir_ / "lyric.ppm";
  MenuPath("a", {"r"});
  // The lyric: the first ink in the band below the staff, right of the clef, leaving out lines
  // across the whole band (the now time); its middle column, two rows below its top (the band
  // the view takes for lyrics starts above the letters).
  const auto lyricAt = [&](const kvtest::ScreenPicture& s) -> std::pair<int, int> {
    const StaffOnScreen staff = FindStaff(s);
    if (staff.top < 0) return {-1, -1};
    int clef = staff.left;
    while (clef > 0 && (Dark(s, clef - 1, staff.top) || (clef > staff.gap && Dark(s, clef - staff.gap, staff.top)))) --clef;
    const int top = staff.top + 6 * staff.gap, bottom = std::min(s.height, staff.top + 12 * staff.gap);
    const auto ink = [&](int x) {
      int n = 0;
      for (int y = top; y < bottom; ++y) n += Dark(s, x, y) ? 1 : 0;
      return n < (bottom - top) / 2 ? n : 0;
    };
    int first = clef + 4 * staff.gap;
    while (first < staff.right && ink(first) == 0) ++first;
    long sx = 0, n = 0;
    int high = bottom;
    for (int x = first; x < std::min(staff.right, first + 2 * staff.gap); ++x)
      for (int y = top; y < bottom && ink(x) > 0; ++y)
        if (Dark(s, x, y)) sx += x, ++n, high = std::min(high, y);
    if (n == 0) return {-1, -1};
    return {static_cast<int>(sx / n), high + 2};
  };
  const auto [lx, ly] = lyricAt(AwaitScreen(Env(), picture, [&](const kvtest::ScreenPicture& s) { return lyricAt(s).first >= 0; }));
  ASSERT_GE(lx, 0) << "no lyric below the first head";
  Capture(Env() + " xdotool key s");
  Capture(Env() + " xdotool mousemove " + std::to_string(lx) + " " + std::to_string(ly) + " click 3");
  ASSERT_FALSE(AwaitDialog("Gesangstexteigenschaften").empty()) << ReadFile(dir_ / "lyric.log");
  Capture(Env() + " xdotool key alt+t End shift+Home");
  Capture(Env() + " xdotool type lu");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Gesangstexteigenschaften"));
  SaveProject(song);
  EXPECT_EQ(Lyrics(song), "lu @0\n") << ReadFile(dir_ / "lyric.log");
  MenuPath("b", {});
  CloseMenus();
  Capture(Env() + " xdotool key ctrl+z");
  SaveProject(song);
  EXPECT_EQ(Lyrics(song), "la@0\n");

  ExitFromFileMenu();
  for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
  if (::kill(pid, 0) == 0) Capture(Env() + " xdotool key n");
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "lyric.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "lyric.log"))) << ReadFile(dir_ / "lyric.log");
}

}  // namespace
}  // namespace kvprogram
