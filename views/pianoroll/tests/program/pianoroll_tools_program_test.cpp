// The piano roll's tools in the whole program: a press, drag and release of the Draw tool on
// empty grid inserts a note (drawn on the screen, in the saved file), Ctrl+Z takes it back, and a
// drag of a note's middle three rows up moves its key, its previews reaching a JACK client; the
// controller pane opened by its button below the keyboard column and set to Control 7 in the tool
// bar's combos, a Shift-drag in it draws a line of controllers falling from 127 to 0.
#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

#include "app/zarvost/tests/screen_picture.h"
#include "platform/com/guid.h"
#include "testing/jackchild.h"
#include "testing/plugins/mvx/mvx_ids.h"
#include "note_program_fixture.h"

namespace {

using PianoRollProgramToolsTest = NoteViewProgramTest;

// A note's middle row as the grid paints it: the white bevel, a run of the fill (a track colour,
// no grey), the grey bevel and the black outline. x is the note's left edge (the outline's
// column, left of the white bevel), width its span to the right outline.
struct NoteRow {
  int x = 0;
  int y = 0;
  int width = 0;
  unsigned fill = 0;
};

std::vector<NoteRow> NoteRows(const kvtest::ScreenPicture& s) {
  std::vector<NoteRow> rows;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 1; x + 12 < s.width; ++x) {
      if (s.Rgb(x, y) != 0xFFFFFF) continue;
      const unsigned fill = s.Rgb(x + 1, y);
      if ((fill >> 16) == (fill & 0xFF) && ((fill >> 8) & 0xFF) == (fill & 0xFF)) continue;
      int end = x + 1;
      while (end < s.width && s.Rgb(end, y) == fill) ++end;
      if (end - (x + 1) < 8 || end + 1 >= s.width || s.Rgb(end, y) != 0x808080 || s.Rgb(end + 1, y) != 0x000000) continue;
      rows.push_back({x - 1, y, end + 1 - (x - 1) + 1, fill});
      x = end;
    }
  }
  return rows;
}

// What a JACK client on the first output (the tracks' port) hears while `act` runs: "ready", then
// the messages in hex, one a line, until an off of `key` (or ten seconds); empty when the client
// found no server or port.
std::string HeardWhile(const std::string& server, int key, const std::function<void()>& act) {
  const kvtest::JackChild listener =
      kvtest::ForkJackClient(server, "kvseq:midi_out_1", "in", [key](kvtest::JackMidiClient& client, int fd) {
        if (::write(fd, "ready\n", 6) != 6) return 3;
        std::string out;
        bool released = false;
        for (std::size_t seen = 0, i = 0; i < 500 && !released; ++i) {
          for (; seen < client.Count(); ++seen) {
            const kvtest::JackMidiClient::Arrival& a = client.At(seen);
            out += kvtest::HexLine(a);
            const bool off = a.size == 3 && ((a.bytes[0] & 0xF0) == 0x80 || ((a.bytes[0] & 0xF0) == 0x90 && a.bytes[2] == 0));
            released = released || (off && a.bytes[1] == key);
          }
          if (!released) std::this_thread::sleep_for(20ms);
        }
        return ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 4;
      });
  if (listener.pid == 0) return {};
  std::string heard;
  const bool ready = kvtest::AwaitReady(listener.fd, heard);
  if (ready) {
    act();
    kvtest::ReadRest(listener.fd, heard);
  }
  ::close(listener.fd);
  ::waitpid(listener.pid, nullptr, 0);
  return ready ? heard : std::string();
}

TEST_F(PianoRollProgramToolsTest, DrawingANoteInsertsItUndoTakesItBackAndADragMovesAKey) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  const fs::path song = dir_ / "song.mid";
  WriteTwoTrackSong(song);  // keys 60 and 64 at 0, 480 ticks of 480 a quarter, a track each
  StartWithPianoRoll(song, true);
  if (HasFatalFailure()) return;

  const fs::path shot = dir_ / "grid.ppm";
  auto screen = [&] {
    std::optional<kvtest::ScreenPicture> s;
    for (int i = 0; i < 100; ++i) {
      fs::remove(shot);
      Capture("import -window root -depth 8 " + Quote(shot.string()));
      s = kvtest::ReadPpm(shot);
      if (s) break;
      std::this_thread::sleep_for(50ms);
    }
    return s.value_or(kvtest::ScreenPicture{});
  };
  // The note on 60 (the piano roll opens on the track view's current track): its rows of fill
  // lie between the two bevel rows and the outline, so a row is their count plus 5 high.
  std::vector<NoteRow> rows;
  for (int i = 0; i < 100 && rows.empty(); ++i) {
    rows = NoteRows(screen());
    if (rows.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(rows.empty()) << "the note is not on the screen";
  const NoteRow note = rows.front();
  int fillRows = 0;
  for (const NoteRow& r : rows) fillRows += r.x == note.x && r.fill == note.fill && r.y - note.y < 40 ? 1 : 0;
  const int rowHeight = fillRows + 5;
  ASSERT_GT(rowHeight, 5);
  const int top60 = note.y;
  const int x0 = note.x;
  const double perQuarter = note.width;  // 480 ticks of the file: one quarter note
  auto yOfKey = [&](int key) { return top60 + (60 - key) * rowHeight + rowHeight / 2 - 3; };
  auto xOfTick = [&](int tick) { return x0 + static_cast<int>(tick * perQuarter / 960.0); };

  // Draw on empty space in the clip (it ends after the first quarter): press on key 62 at an
  // eighth and a half, release at half a quarter further on key 62.
  Capture("xdotool mousemove " + std::to_string(xOfTick(720)) + " " + std::to_string(yOfKey(62)) + " mousedown 1");
  Capture("xdotool mousemove " + std::to_string(xOfTick(600)) + " " + std::to_string(yOfKey(62)));
  Capture("xdotool mousemove " + std::to_string(xOfTick(490)) + " " + std::to_string(yOfKey(62)) + " mouseup 1");
  // The new note shows at an eighth on key 62, in the current track's colour.
  bool drawn = false;
  for (int i = 0; i < 100 && !drawn; ++i) {
    for (const NoteRow& r : NoteRows(screen())) {
      drawn = drawn || (std::abs(r.x - xOfTick(480)) <= 1 && std::abs(r.y - yOfKey(62)) <= rowHeight / 2);
    }
    if (!drawn) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(drawn) << "no new note at an eighth on key 62";
  EXPECT_EQ(SavedVelocities("drawn", "[(60, 100), (62, 100), (64, 100)]\n"), "[(60, 100), (62, 100), (64, 100)]\n");
  // At the release's snapped time: an eighth.
  const fs::path timed = dir_ / "timed.mid";
  ASSERT_EQ(Execute("(FileSaveAs \"" + timed.string() + "\")"), "ACK");
  EXPECT_EQ(Capture("/usr/bin/python3 -c 'import mido,sys\nf = mido.MidiFile(sys.argv[1]); t = 0\n"
                    "for m in mido.merge_tracks(f.tracks):\n  t += m.time\n"
                    "  print(t / f.ticks_per_beat, m.note) if m.type == \"note_on\" and m.note == 62 and m.velocity else None' " +
                    Quote(timed.string())),
            "0.5 62\n");

  // Ctrl+Z in the grid takes it back.
  Capture("xdotool key ctrl+z");
  EXPECT_EQ(SavedVelocities("undone", "[(60, 100), (64, 100)]\n"), "[(60, 100), (64, 100)]\n");

  // The middle of the note on 60 dragged three rows up: key 63, its previews on the track's output.
  const int middle = x0 + note.width / 2;
  const std::string heard = HeardWhile(jackName_, 63, [&] {
    Capture("xdotool mousemove " + std::to_string(middle) + " " + std::to_string(yOfKey(60)) + " mousedown 1");
    for (int key : {61, 62, 63}) Capture("xdotool mousemove " + std::to_string(middle) + " " + std::to_string(yOfKey(key)));
    Capture("xdotool mouseup 1");
  });
  // On at the press, one off and one on per key passed, the off at the release.
  EXPECT_EQ(heard, "ready\n903c64\n903c00\n903d64\n903d00\n903e64\n903e00\n903f64\n903f00\n");
  EXPECT_EQ(SavedVelocities("moved", "[(63, 100), (64, 100)]\n"), "[(63, 100), (64, 100)]\n");

  EXPECT_EQ(ExitAnsweringNo(), 0);
}

// The value lines of the controller pane on a column: at 96, 64, 32 and 0, 32 rows apart, the
// first 31 rows below the pane's top (the row of 127); that top, -1 when there is none.
int PaneTop(const kvtest::ScreenPicture& s, int x) {
  std::vector<int> lines;
  for (int y = 1; y + 1 < s.height; ++y) {
    const unsigned c = s.Rgb(x, y);
    if (c != 0xFFFFFF && s.Rgb(x, y - 1) == 0xFFFFFF && s.Rgb(x, y + 1) == 0xFFFFFF) lines.push_back(y);
  }
  for (size_t i = 0; i + 3 < lines.size(); ++i) {
    if (lines[i + 1] - lines[i] == 32 && lines[i + 2] - lines[i + 1] == 32 && lines[i + 3] - lines[i + 2] == 32) return lines[i] - 31;
  }
  return -1;
}

// The pane button below the keyboard column, left of the grid's left edge, on the scroll bars'
// row: below a black line either raised (a white and a light grey line over a grey face) or, when
// checked, sunken (a dark grey line over a white face); its centre, or (-1, -1).
std::pair<int, int> PaneButton(const kvtest::ScreenPicture& s, const NoteRow& note) {
  const int x = note.x - 13;
  auto run = [&](int y, unsigned c) {
    int end = y;
    while (end < s.height && s.Rgb(x, end) == c) ++end;
    return end - y;
  };
  for (int y = note.y + 1; x > 0 && y + 16 < s.height; ++y) {
    if (s.Rgb(x, y) != 0x000000) continue;
    const bool raised = s.Rgb(x, y + 1) == 0xFFFFFF && s.Rgb(x, y + 2) == 0xDFDFDF && run(y + 3, 0xC0C0C0) >= 10;
    const bool sunken = s.Rgb(x, y + 1) == 0x808080 && run(y + 2, 0xFFFFFF) >= 10;
    if (raised || sunken) return {x, y + 8};
  }
  return {-1, -1};
}

// The edit fields of the tool bar's combos above the grid, left to right: white runs of at least
// 50 pixels right of a black frame pixel, on the first row that has three; their left ends and
// that row, empty when there is no such row.
std::vector<std::pair<int, int>> ComboFields(const kvtest::ScreenPicture& s, const NoteRow& note) {
  for (int y = 0; y < note.y - 30; ++y) {
    std::vector<std::pair<int, int>> fields;
    for (int x = note.x; x + 50 < s.width; ++x) {
      if (s.Rgb(x - 1, y) != 0x000000 || s.Rgb(x, y) != 0xFFFFFF) continue;
      int end = x;
      while (end < s.width && s.Rgb(end, y) == 0xFFFFFF) ++end;
      if (end - x >= 50) fields.emplace_back(x, y);
      x = end;
    }
    if (fields.size() >= 3) return fields;
  }
  return {};
}

TEST_F(PianoRollProgramToolsTest, AShiftDragInTheControllerPaneDrawsAFallingLineOfController7) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  const fs::path song = dir_ / "song.mid";
  WriteTwoTrackSong(song);
  // The stored layout keeps the pane closed.
  StartWithPianoRoll(song, true);
  if (HasFatalFailure()) return;
  const fs::path shot = dir_ / "pane.ppm";
  std::vector<NoteRow> rows;
  kvtest::ScreenPicture picture;
  auto look = [&] {
    fs::remove(shot);
    Capture("import -window root -depth 8 " + Quote(shot.string()));
    picture = kvtest::ReadPpm(shot).value_or(kvtest::ScreenPicture{});
    rows = NoteRows(picture);
  };
  std::pair<int, int> button{-1, -1};
  for (int i = 0; i < 100 && button.first < 0; ++i) {
    look();
    if (!rows.empty()) button = PaneButton(picture, rows.front());
    if (button.first < 0) std::this_thread::sleep_for(100ms);
  }
  ASSERT_GE(button.first, 0) << "the pane button is not on the screen";
  // The first click may only give the program the focus; the button is clicked again until the
  // pane shows (its value lines below the note).
  int opened = -1;
  for (int attempt = 0; attempt < 3 && opened < 0; ++attempt) {
    Capture("xdotool mousemove " + std::to_string(button.first) + " " + std::to_string(button.second) + " click 1");
    for (int i = 0; i < 20 && opened < 0; ++i) {
      std::this_thread::sleep_for(100ms);
      look();
      if (!rows.empty()) opened = PaneTop(picture, rows.front().x + rows.front().width / 2);
    }
  }
  ASSERT_GE(opened, 0) << "the pane button did not open the pane";
  // The kind from the list (Velocity, Wheel, Aftertouch, Control), then 7 typed into the number's
  // field and Enter.
  std::vector<std::pair<int, int>> combos;
  for (int i = 0; i < 100 && combos.size() < 3; ++i) {
    look();
    if (!rows.empty()) combos = ComboFields(picture, rows.front());
    if (combos.size() < 3) std::this_thread::sleep_for(100ms);
  }
  ASSERT_GE(combos.size(), 3u) << "the combos are not on the screen";
  auto at = [](std::pair<int, int> p, int dx) { return std::to_string(p.first + dx) + " " + std::to_string(p.second); };
  Capture("xdotool mousemove " + at(combos[0], 10) + " click 1");
  std::this_thread::sleep_for(300ms);
  Capture("xdotool key Down Down Down Return");
  Capture("xdotool mousemove " + at(combos[1], 10) + " click 1");
  Capture("xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace 7 Return");
  int top = -1;
  for (int i = 0; i < 100 && (rows.empty() || top < 0); ++i) {
    look();
    // Halfway through the first beat, clear of the beat lines.
    if (!rows.empty()) top = PaneTop(picture, rows.front().x + rows.front().width / 2);
    if (rows.empty() || top < 0) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(rows.empty()) << "the note is not on the screen";
  ASSERT_GE(top, 0) << "the controller pane is not on the screen";
  // From the top row at tick 0 to the bottom row at the quarter's last pixel, Shift held.
  const int x0 = rows.front().x;
  const int x1 = x0 + rows.front().width - 1;
  Capture("xdotool mousemove " + std::to_string(x0) + " " + std::to_string(top) + " keydown shift mousedown 1");
  for (int k = 1; k <= 4; ++k) {
    Capture("xdotool mousemove " + std::to_string(x0 + (x1 - x0) * k / 4) + " " + std::to_string(top + 127 * k / 4));
  }
  Capture("xdotool mouseup 1 keyup shift");
  // One controller a column, the row changing at each: 127 down to 0.
  const fs::path saved = dir_ / "line.mid";
  std::string values;
  for (int i = 0; i < 50 && values.empty(); ++i) {
    ASSERT_EQ(Execute("(FileSaveAs \"" + saved.string() + "\")"), "ACK");
    values = Capture("/usr/bin/python3 -c 'import mido,sys\nv = [m.value for m in mido.merge_tracks(mido.MidiFile(sys.argv[1]).tracks)"
                     " if m.type == \"control_change\" and m.control == 7]\nprint(len(v), v[0], v[-1], v == sorted(v, reverse=True)) if v else None' " +
                     Quote(saved.string()));
    if (values.empty()) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(values, std::to_string(x1 - x0 + 1) + " 127 0 True\n");

  EXPECT_EQ(ExitAnsweringNo(), 0);
}

// Key 60 pressed in the keyboard column sounds on the track's output: on at the press, off at the
// release; a drag over keys 60 to 64 there selects the note on 60.
TEST_F(PianoRollProgramToolsTest, Key60PressedInTheKeyboardColumnReachesAJackClient) {
  const fs::path song = dir_ / "song.mid";
  WriteTwoTrackSong(song);
  StartWithPianoRoll(song, true);
  if (HasFatalFailure()) return;
  const fs::path shot = dir_ / "keys.ppm";
  std::vector<NoteRow> rows;
  for (int i = 0; i < 100 && rows.empty(); ++i) {
    fs::remove(shot);
    Capture("import -window root -depth 8 " + Quote(shot.string()));
    rows = NoteRows(kvtest::ReadPpm(shot).value_or(kvtest::ScreenPicture{}));
    if (rows.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(rows.empty()) << "the note on 60 is not on the screen";
  // Key 60's row is the note's; the column lies left of the grid.
  const std::string at = std::to_string(rows.front().x - 20) + " " + std::to_string(rows.front().y + 2);
  const std::string heard = HeardWhile(jackName_, 60, [&] { Capture("xdotool mousemove " + at + " mousedown 1 sleep 0.2 mouseup 1"); });
  ASSERT_EQ(heard.rfind("ready\n903c", 0), 0u) << heard;
  const std::string last = heard.substr(heard.rfind('\n', heard.size() - 2) + 1);
  EXPECT_TRUE(last == "903c00\n" || last.rfind("803c", 0) == 0) << heard;

  // A press on key 59 selects the notes of 59 alone: the note on 60 shows its plain fill. A drag
  // from 60 up to 64 selects it: its fill shows the selection's dots.
  const NoteRow note = rows.front();
  int fillRows = 0;
  for (const NoteRow& r : rows) fillRows += r.x == note.x && r.fill == note.fill && r.y - note.y < 40 ? 1 : 0;
  const int rowHeight = fillRows + 5;
  const int keysX = note.x - 20;
  auto dotted = [&] {
    fs::remove(shot);
    Capture("import -window root -depth 8 " + Quote(shot.string()));
    const kvtest::ScreenPicture picture = kvtest::ReadPpm(shot).value_or(kvtest::ScreenPicture{});
    int black = 0;
    for (int x = note.x + 2; x < note.x + note.width - 3 && picture.width > 0; ++x) black += picture.Rgb(x, note.y + 2) == 0 ? 1 : 0;
    return black;
  };
  Capture("xdotool mousemove " + std::to_string(keysX) + " " + std::to_string(note.y + rowHeight + 2) + " mousedown 1 sleep 0.2 mouseup 1");
  int black = -1;
  for (int i = 0; i < 50 && black != 0; ++i) {
    black = dotted();
    if (black != 0) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(black, 0) << "the note on 60 stays selected";
  Capture("xdotool mousemove " + std::to_string(keysX) + " " + std::to_string(note.y + 2) + " mousedown 1");
  for (int k = 1; k <= 4; ++k) Capture("xdotool mousemove " + std::to_string(keysX) + " " + std::to_string(note.y + 2 - k * rowHeight));
  Capture("xdotool mouseup 1");
  for (int i = 0; i < 50 && black < (note.width - 5) / 4; ++i) {
    black = dotted();
    if (black < (note.width - 5) / 4) std::this_thread::sleep_for(100ms);
  }
  EXPECT_GE(black, (note.width - 5) / 4) << "the note on 60 is not shown selected";

  EXPECT_EQ(ExitAnsweringNo(), 0);
}

// The MIDI test plug-ins and the transpose effect's page registered into the program's settings
// as their installer does, with the transpose effect (+12) left the only MIDI effect, so that it
// is the menu's one item.
void RegisterTransposeOnly(const fs::path& config) {
  kv::SetConfigRootForTesting(config.string());
  kv::registry::ReloadForTesting();
  for (const char* path : {KV_MVX_PLUGIN_PATH, KV_MVX_PAGES_PATH}) {
    void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto registerServer = reinterpret_cast<HRESULT (*)()>(::dlsym(library, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    EXPECT_EQ(registerServer(), S_OK);
    ::dlclose(library);
  }
  for (const GUID* other : {&CLSID_TestPassThrough, &CLSID_TestFailConnect, &CLSID_TestNoPersist, &CLSID_TestUnbuilt}) {
    ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, ("Software\\Korvanta Music Software\\MIDI Filters\\" + kv::GuidToString(*other)).c_str());
  }
  kv::SetConfigRootForTesting("");
  kv::registry::ReloadForTesting();
}

// The note lies where the grid's geometry puts it: a quarter note 40 pixels wide (the record's
// zoom) from the grid's left edge, in the track's colour. Selected from the keyboard column, the
// context menu's MIDI effects run the transpose effect on it: it moves 12 rows up on the screen and
// in the file, and Ctrl+Z brings it back.
TEST_F(PianoRollProgramToolsTest, TheMidiEffectsOfTheMenuTransposeTheSelectionAndCtrlZUndoesIt) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  RegisterTransposeOnly(dir_ / "config");
  if (HasFatalFailure()) return;
  const fs::path song = dir_ / "song.mid";
  WriteTwoTrackSong(song);
  StartWithPianoRoll(song, true);
  if (HasFatalFailure()) return;
  const fs::path shot = dir_ / "fx.ppm";
  auto rowsNow = [&] {
    fs::remove(shot);
    Capture("import -window root -depth 8 " + Quote(shot.string()));
    return NoteRows(kvtest::ReadPpm(shot).value_or(kvtest::ScreenPicture{}));
  };
  std::vector<NoteRow> rows;
  for (int i = 0; i < 100 && rows.empty(); ++i) {
    rows = rowsNow();
    if (rows.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(rows.empty()) << "the note on 60 is not on the screen";
  const NoteRow note = rows.front();
  EXPECT_EQ(note.width, 40) << "a quarter note at 40 pixels a quarter";
  int fillRows = 0;
  for (const NoteRow& r : rows) fillRows += r.x == note.x && r.fill == note.fill && r.y - note.y < 40 ? 1 : 0;
  const int rowHeight = fillRows + 5;

  // Keys 60 to 64 dragged in the keyboard column select the note.
  const int keysX = note.x - 20;
  Capture("xdotool mousemove " + std::to_string(keysX) + " " + std::to_string(note.y + 2) + " mousedown 1");
  for (int k = 1; k <= 4; ++k) Capture("xdotool mousemove " + std::to_string(keysX) + " " + std::to_string(note.y + 2 - k * rowHeight));
  Capture("xdotool mouseup 1");
  // A right click beside the note: the menu's only item opens the effects, whose only item runs
  // the transpose effect; its dialog's OK applies it.
  const std::string beside = std::to_string(note.x + 3 * note.width) + " " + std::to_string(note.y + 2 + 3 * rowHeight);
  const std::string before = Windows();
  Capture("xdotool mousemove " + beside + " click 3");
  for (int i = 0; i < 500 && Windows() == before; ++i) std::this_thread::sleep_for(20ms);
  Capture("xdotool key Down Right Return");
  const std::string box = Search("Test Transpose");
  ASSERT_FALSE(box.empty()) << "the effect's dialog did not open";
  Capture("xdotool key --window " + box + " Return");
  EXPECT_EQ(SavedVelocities("transposed", "[(64, 100), (72, 100)]\n"), "[(64, 100), (72, 100)]\n");
  bool moved = false;
  for (int i = 0; i < 100 && !moved; ++i) {
    for (const NoteRow& r : rowsNow()) moved = moved || (r.x == note.x && r.y == note.y - 12 * rowHeight && r.fill == note.fill);
    if (!moved) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(moved) << "the transposed note is not 12 rows up";

  Capture("xdotool mousemove " + beside + " key ctrl+z");
  EXPECT_EQ(SavedVelocities("untransposed", "[(60, 100), (64, 100)]\n"), "[(60, 100), (64, 100)]\n");

  EXPECT_EQ(ExitAnsweringNo(), 0);
}

}  // namespace

namespace {

// Beside the selected note, the context menu offers the edit commands by their own letters: each
// opens its dialog on the selection.
TEST_F(PianoRollProgramToolsTest, TheContextMenuOpensTheEditCommandsOnTheSelection) {
  const fs::path song = dir_ / "song.mid";
  WriteTwoTrackSong(song);
  StartWithPianoRoll(song, true);
  if (HasFatalFailure()) return;
  const fs::path shot = dir_ / "menu.ppm";
  std::vector<NoteRow> rows;
  for (int i = 0; i < 100 && rows.empty(); ++i) {
    fs::remove(shot);
    Capture("import -window root -depth 8 " + Quote(shot.string()));
    rows = NoteRows(kvtest::ReadPpm(shot).value_or(kvtest::ScreenPicture{}));
    if (rows.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(rows.empty()) << "the note on 60 is not on the screen";
  const NoteRow note = rows.front();
  int fillRows = 0;
  for (const NoteRow& r : rows) fillRows += r.x == note.x && r.fill == note.fill && r.y - note.y < 40 ? 1 : 0;
  const int rowHeight = fillRows + 5;
  const int keysX = note.x - 20;
  Capture("xdotool mousemove " + std::to_string(keysX) + " " + std::to_string(note.y + 2) + " mousedown 1");
  for (int k = 1; k <= 4; ++k) Capture("xdotool mousemove " + std::to_string(keysX) + " " + std::to_string(note.y + 2 - k * rowHeight));
  Capture("xdotool mouseup 1");

  const std::string beside = std::to_string(note.x + 3 * note.width) + " " + std::to_string(note.y + 2 + 3 * rowHeight);
  const std::pair<const char*, const char*> items[] = {
      {"v", "Verschieben"}, {"q", "Quantisieren"}, {"l", "L.+nge"}, {"t", "Transponieren"}};
  for (const auto& [key, title] : items) {
    const std::string before = Windows();
    Capture("xdotool mousemove " + beside + " click 3");
    for (int i = 0; i < 500 && Windows() == before; ++i) std::this_thread::sleep_for(20ms);
    Capture(std::string("xdotool key ") + key);
    const std::string box = Search(std::string("^") + title + "$");
    ASSERT_FALSE(box.empty()) << title << " did not open from the menu";
    Capture("xdotool key --window " + box + " Escape");
    for (int i = 0; i < 500 && !Capture("xdotool search --onlyvisible --name " + Quote(std::string("^") + title + "$")).empty(); ++i)
      std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(ExitAnsweringNo(), 0);
}

}  // namespace
