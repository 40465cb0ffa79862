// The track view's bus row in the whole program: the bus button shows a strip per bus the engine
// offers (the program opens it with one main bus and two aux buses); dragging "Aux-Bus 1" below
// the last row moves it and "Rückgängig" puts it back; a double click on its name, "Hall" and
// Return rename its loop, "Rückgängig" gives the old name back; in the data pane beside "Aux-Bus 2"
// "Hüllkurven" and its first parameter draw an envelope line in that row, which the saved project
// holds as an envelope of that bus; Shift+Right chooses the advanced layout, Ctrl+Right zooms in
// and the strips' column is widened; the project opens again with the bus row's height and
// order, that layout tab, the column's width and the ruler's zoom.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/zarvost/tests/busrow_screen.h"
#include "app/zarvost/tests/program_fixture.h"
#include "core/envconnection.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;
constexpr int kRow = kBusRow;

TEST_F(ProgramTest, TheBusRowShowsItsStripsMovesOneWithUndoAndDrawsANewEnvelope) {
  // The engine's settings ask for more buses than the program opens its engine with.
  std::ofstream(dir_ / "config" / "AUD.INI") << "[Wave]\nNumAuxBusses=4\nNumVirtualMains=2\n";
  const fs::path song = dir_ / "buses.kvp";
  MakeEmptyProject(song, "busesmaker.log");
  if (HasFatalFailure()) return;
  const pid_t pid = OpenProject(song, "buses.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "buses.log");
  const fs::path picture = dir_ / "buses.ppm";
  const auto await = [&](const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), picture, done); };
  std::optional<std::pair<int, int>> button;
  await([&](const Screen& s) { return (button = FindBusButton(s)).has_value(); });
  ASSERT_TRUE(button.has_value()) << "no bus button on the screen\n" << ReadFile(dir_ / "buses.log");
  const int bx = button->first, by = button->second;
  Capture(Env() + " xdotool mousemove " + std::to_string(bx + 4) + " " + std::to_string(by + 4) + " click 1");

  // The bus strips: three of 18 pixels under the strips pane's top line.
  const auto stripsTop = [bx = bx](const Screen& s) { return BusStripsTop(s, bx, 3); };
  int first = -1;
  await([&](const Screen& s) { return (first = stripsTop(s)) >= 0; });
  ASSERT_GE(first, 0) << "no bus strips shown\n" << ReadFile(dir_ / "buses.log");
  // The bus row made taller by its splitter bar, so that there is room below the last strip.
  Capture(Env() + " xdotool mousemove 400 " + std::to_string(first - 3) + " mousedown 1 mousemove 400 " +
          std::to_string(first - 40) + " sleep 0.1 mousemove 400 300 sleep 0.2 mouseup 1");
  await([&](const Screen& s) { return (first = stripsTop(s)) >= 0 && first < 340; });
  ASSERT_LT(first, 340) << "the bus row did not grow";
  const auto top = [&first](int row) { return first + row * kRow; };
  // The names' letters, inside the name fields (a field the press gave the focus is framed).
  const auto names = [&, bx = bx](const Screen& s, int row) {
    std::vector<unsigned> band;
    for (int y = top(row) + 5; y < top(row) + kRow - 3; ++y)
      for (int x = bx - 217; x < bx - 170; ++x) band.push_back(s.Rgb(x, y) < 0x404040 ? 1u : 0u);
    return band;
  };
  const Screen shown = await([&](const Screen& s) { return names(s, 1) != names(s, 2) && names(s, 0) != names(s, 1); });
  std::vector<unsigned> aux1 = names(shown, 1);
  const std::vector<unsigned> aux2 = names(shown, 2);
  ASSERT_NE(aux1, aux2) << "no aux strips in the bus row\n" << ReadFile(dir_ / "buses.log");
  // Below the third strip (and its closing line) lies the pane's background alone.
  const std::vector<unsigned> below = names(shown, 4);
  EXPECT_EQ(std::count(below.begin(), below.end(), below.front()), static_cast<long>(below.size()));

  // "Aux-Bus 1" dragged below the last row goes last; undo puts it back.
  // The header's drag area lies between the bus icon and the name field.
  const std::string grab = std::to_string(bx - 240) + " ";
  Capture(Env() + " xdotool mousemove " + grab + std::to_string(top(1) + 9) + " mousedown 1 mousemove " + grab +
          std::to_string(top(1) + 14) + " sleep 0.1 mousemove " + grab + std::to_string(top(2) + 9) +
          " sleep 0.1 mousemove " + grab + std::to_string(top(3) + 12) + " sleep 0.2 mouseup 1");
  const Screen moved = await([&](const Screen& s) { return names(s, 1) == aux2 && names(s, 2) == aux1; });
  EXPECT_TRUE(names(moved, 1) == aux2 && names(moved, 2) == aux1) << "the strip did not move";
  MenuPath("b", {"r"});
  const Screen back = await([&](const Screen& s) { return names(s, 1) == aux1 && names(s, 2) == aux2; });
  EXPECT_TRUE(names(back, 1) == aux1 && names(back, 2) == aux2) << "undo did not restore the order";

  // A double click on the first aux bus's name opens its editor: "Hall" and Return rename the
  // bus's loop, "Rückgängig" gives the old name back, and the name is given once more.
  const auto field = [&, bx = bx](const Screen& s, int row) {
    std::vector<unsigned> band;
    for (int y = top(row) + 3; y < top(row) + kRow - 1; ++y)
      for (int x = bx - 222; x < bx - 120; ++x) band.push_back(s.Rgb(x, y));
    return band;
  };
  const auto rename = [&](const std::string& text) {
    const std::vector<unsigned> closed = field(await([](const Screen&) { return true; }), 1);
    Capture(Env() + " xdotool mousemove " + std::to_string(bx - 200) + " " + std::to_string(top(1) + 9) +
            " click --repeat 2 --delay 80 1");
    const Screen editing = await([&](const Screen& s) { return field(s, 1) != closed; });
    EXPECT_NE(field(editing, 1), closed) << "no editor on the name";
    Capture(Env() + " xdotool key ctrl+a type --delay 30 " + text);
    Capture(Env() + " xdotool key Return");
  };
  rename("Hall");
  const Screen renamed = await([&](const Screen& s) { return names(s, 1) != aux1 && names(s, 1) != aux2; });
  ASSERT_NE(names(renamed, 1), aux1) << "the name did not change";
  const std::vector<unsigned> hall = names(renamed, 1);
  MenuPath("b", {"r"});
  const Screen unnamed = await([&](const Screen& s) { return names(s, 1) == aux1; });
  EXPECT_EQ(names(unnamed, 1), aux1) << "undo did not give the old name back";
  rename("Hall");
  const Screen renamedAgain = await([&](const Screen& s) { return names(s, 1) == hall; });
  ASSERT_EQ(names(renamedAgain, 1), hall);
  aux1 = hall;

  // The data pane beside "Aux-Bus 2": its menu's envelope submenu, first item.
  const auto drawn = [&, bx = bx](const Screen& s, int row) {
    const unsigned background = s.Rgb(bx + 60, top(row) + 3);
    int count = 0;
    for (int y = top(row) + 1; y < top(row) + kRow - 1; ++y)
      for (int x = bx + 40; x < bx + 300; ++x) count += s.Rgb(x, y) != background ? 1 : 0;
    return count;
  };
  const Screen before = await([](const Screen&) { return true; });
  const int others = drawn(before, 1);
  auto menus = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  std::string open = menus();
  Capture(Env() + " xdotool mousemove " + std::to_string(bx + 200) + " " + std::to_string(top(2) + 9) + " click 3");
  for (int i = 0; i < 1500 && menus() == open; ++i) std::this_thread::sleep_for(20ms);
  open = menus();
  Capture(Env() + " xdotool key h");
  for (int i = 0; i < 1500 && menus() == open; ++i) std::this_thread::sleep_for(20ms);
  Capture(Env() + " xdotool key Return");
  // The line crosses the row; the other rows keep what they showed (the now line alone).
  const Screen line = await([&](const Screen& s) { return drawn(s, 2) > drawn(s, 1) + 100; });
  EXPECT_GT(drawn(line, 2), drawn(line, 1) + 100) << "no envelope line in the row of Aux-Bus 2";
  EXPECT_LE(drawn(line, 1), others + kRow);

  // The layout tabs left of the bus button: with "Advanced" chosen, "Basic" is framed, its left
  // edge a light line down the tab.
  const auto advanced = [bx = bx, by = by](const Screen& s) {
    int light = 0;
    for (int y = by; y < by + 12; ++y) light += s.Rgb(bx - 267, y) == 0xDFDFDF ? 1 : 0;
    return light >= 8;
  };
  EXPECT_FALSE(advanced(await([](const Screen&) { return true; })));
  Capture(Env() + " xdotool mousemove 600 700 key shift+Right");
  EXPECT_TRUE(advanced(await(advanced))) << "Shift+Right did not choose the advanced layout";

  // Moved once more and saved: the project opens again with the bus row as it was left.
  Capture(Env() + " xdotool mousemove " + grab + std::to_string(top(1) + 9) + " mousedown 1 mousemove " + grab +
          std::to_string(top(1) + 14) + " sleep 0.1 mousemove " + grab + std::to_string(top(2) + 9) +
          " sleep 0.1 mousemove " + grab + std::to_string(top(3) + 12) + " sleep 0.2 mouseup 1");
  const Screen left = await([&](const Screen& s) { return names(s, 1) == aux2 && names(s, 2) == aux1; });
  ASSERT_TRUE(names(left, 1) == aux2 && names(left, 2) == aux1) << "the strip did not move";
  const int leftTop = first;
  // The time ruler zoomed in by Ctrl+Right and the strips' column widened by its splitter bar
  // (the bus button moves right with it). The ruler's measure ticks are grey across its white top
  // row, which the bars above may move: the pixels between the first two, or -1.
  const auto measure = [](const Screen& s, int from) {
    for (int y = 60; y < 130 && y < s.height; ++y) {
      std::vector<int> ticks;
      bool white = true;
      for (int x = from; x < s.width && ticks.size() < 2 && white; ++x) {
        if (s.Rgb(x, y) == 0x808080)
          ticks.push_back(x);
        else if (!ticks.empty())
          white = s.Rgb(x, y) == 0xFFFFFF;
      }
      if (white && ticks.size() == 2 && ticks[1] - ticks[0] >= 4) return ticks[1] - ticks[0];
    }
    return -1;
  };
  const int unzoomed = measure(await([](const Screen&) { return true; }), bx + 40);
  ASSERT_GT(unzoomed, 0) << "no measure ticks on the ruler";
  Capture(Env() + " xdotool key ctrl+Right");
  const Screen zoomed = await([&](const Screen& s) { return measure(s, bx + 40) > unzoomed; });
  const int zoomedMeasure = measure(zoomed, bx + 40);
  ASSERT_GT(zoomedMeasure, unzoomed) << "Ctrl+Right did not zoom the ruler in";
  Capture(Env() + " xdotool mousemove " + std::to_string(bx + 16) + " 200 mousedown 1 mousemove " +
          std::to_string(bx + 26) + " 200 sleep 0.1 mousemove " + std::to_string(bx + 56) + " 200 sleep 0.2 mouseup 1");
  std::optional<std::pair<int, int>> wider;
  await([&](const Screen& s) { return (wider = FindBusButton(s)).has_value() && wider->first > bx + 20; });
  ASSERT_TRUE(wider.has_value() && wider->first > bx + 20) << "the strips' column did not widen";
  SaveProject(song);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "buses.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "buses.log"))) << ReadFile(dir_ / "buses.log");

  const pid_t again = OpenProject(song, "again.log");
  ASSERT_NE(again, 0) << ReadFile(dir_ / "again.log");
  const Screen reopened = await([&](const Screen& s) {
    return (first = stripsTop(s)) == leftTop && names(s, 1) == aux2 && names(s, 2) == aux1 &&
           drawn(s, 1) > drawn(s, 2) + 100 && advanced(s);
  });
  EXPECT_TRUE(advanced(reopened)) << "the layout tab was not restored";
  // The record keeps the zoom's whole pixels per quarter note: 4/4 measures of 4 x that.
  const int kept = 4 * (zoomedMeasure / 4);
  std::optional<std::pair<int, int>> reopenedButton;
  const Screen same = await([&](const Screen& s) {
    return (reopenedButton = FindBusButton(s)).has_value() && reopenedButton->first == wider->first &&
           measure(s, reopenedButton->first + 40) == kept;
  });
  EXPECT_TRUE(reopenedButton.has_value() && reopenedButton->first == wider->first) << "the column's width was not restored";
  EXPECT_EQ(measure(same, wider->first + 40), kept) << "the ruler's zoom was not restored";
  EXPECT_EQ(first, leftTop) << "the bus row's height was not restored";
  EXPECT_TRUE(names(reopened, 1) == aux2 && names(reopened, 2) == aux1) << "the bus order was not restored";
  EXPECT_GT(drawn(reopened, 1), drawn(reopened, 2) + 100) << "the envelope is not drawn beside its strip";
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(again, 30s), 0) << ReadFile(dir_ / "again.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "again.log"))) << ReadFile(dir_ / "again.log");
  // The loop's name is stored with the project.
  const std::string bytes = ReadFile(song);
  EXPECT_NE(bytes.find("Hall"), std::string::npos) << "the saved project does not hold the new aux name";
  ReadProject(song, [](CSeq* seq) {
    CTrack* buses = seq->GetTrack(2047);
    ASSERT_NE(buses, nullptr);
    std::vector<std::pair<GUID, INT>> containers;
    for (int i = 0; i < buses->GetStreams()->GetCount(); ++i) {
      CParamConnectionEnvelope* connection = buses->GetStreams()->GetItem(i)->GetEnvelopeConnection();
      GUID kind{}, id{};
      INT number = -1;
      if (connection != nullptr && SUCCEEDED(connection->GetContainerAttributes(&kind, &number, &id)))
        containers.emplace_back(kind, number);
    }
    ASSERT_EQ(containers.size(), 1u);
    EXPECT_EQ(containers[0].first, CONTAINER_AUX);
    EXPECT_EQ(containers[0].second, 1);
  });
}

}  // namespace
}  // namespace kvprogram
