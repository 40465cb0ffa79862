// The envelope tool in the whole program: a project with a volume envelope on the first main bus;
// in the bus data pane a node pressed and dragged up moves its handle up while the value tip, a
// popup named with the parameter and its value, stands in the window tree; "Rückgängig" puts the
// handle back; a right click on the line opens the segment menu, whose "Knoten hinzufügen" adds
// one handle.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/zarvost/tests/busenvelope.h"
#include "app/zarvost/tests/busrow_screen.h"
#include "app/zarvost/tests/program_fixture.h"
#include "audio/mix/paramconnection.h"
#include "core/envconnection.h"
#include "core/tests/stream_fixture.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// The longest run of pixels that differ from the background in the column of the row.
int Run(const Screen& s, int top, int x, unsigned background, int* first = nullptr) {
  int best = 0, run = 0;
  for (int y = top + 1; y < top + kBusRow - 1; ++y) {
    run = s.Rgb(x, y) != background ? run + 1 : 0;
    if (run > best) {
      best = run;
      if (first != nullptr) *first = y - run + 1;
    }
  }
  return best;
}

// The handles of the row's envelope between x0 and x1: the centres of the runs of columns, 4 to 8
// wide, whose longest run is 4 to 8 pixels (the line is one pixel, the now line the whole row).
std::vector<int> Handles(const Screen& s, int top, int x0, int x1, unsigned background) {
  std::vector<int> centres;
  for (int x = x0; x < x1; ++x) {
    const auto thick = [&](int c) {
      const int r = Run(s, top, c, background);
      return r >= 4 && r <= 8;
    };
    if (!thick(x)) continue;
    int end = x;
    while (end < x1 && thick(end)) ++end;
    if (end - x >= 4 && end - x <= 8) centres.push_back((x + end) / 2);
    x = end;
  }
  return centres;
}

// The top of the handle at x, or -1.
int HandleTop(const Screen& s, int top, int x, unsigned background) {
  int first = -1;
  return Run(s, top, x, background, &first) >= 4 ? first : -1;
}

TEST_F(ProgramTest, TheEnvelopeToolDragsANodeWithItsTipUndoesItAndAddsANode) {
  const fs::path song = dir_ / "envelope.kvp";
  MakeEmptyProject(song, "envelopemaker.log");
  if (HasFatalFailure()) return;
  // A volume envelope of the first main bus: one flat shape from 1 s to 3 s at half.
  ReadProject(
      song,
      [](CSeq* seq) { AddMainBusEnvelope(seq, PARAMTYPE_GAIN, 1.0, 2.0, 0.5, 0.5); },
      true);
  if (HasFatalFailure()) return;
  const pid_t pid = OpenProject(song, "envelope.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "envelope.log");
  const fs::path picture = dir_ / "envelope.ppm";
  const auto await = [&](const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), picture, done); };
  std::optional<std::pair<int, int>> button;
  await([&](const Screen& s) { return (button = FindBusButton(s)).has_value(); });
  ASSERT_TRUE(button.has_value()) << "no bus button on the screen\n" << ReadFile(dir_ / "envelope.log");
  const int bx = button->first, by = button->second;
  Capture(Env() + " xdotool mousemove " + std::to_string(bx + 4) + " " + std::to_string(by + 4) + " click 1");
  int top = -1;
  await([&](const Screen& s) { return (top = BusStripsTop(s, bx, 1)) >= 0; });
  ASSERT_GE(top, 0) << "no bus strips shown\n" << ReadFile(dir_ / "envelope.log");

  // The first main bus's row in the data pane: its envelope's handles right of the strips pane.
  const int x0 = bx + 20;
  unsigned background = 0;
  std::vector<int> handles;
  const Screen shown = await([&](const Screen& s) {
    background = s.Rgb(x0 + 2, top + 1);
    handles = Handles(s, top, x0, s.width - 20, background);
    return handles.size() >= 2;
  });
  ASSERT_GE(handles.size(), 2u) << "no envelope handles in the first bus row\n" << ReadFile(dir_ / "envelope.log");
  const int hx = handles[handles.size() - 2];
  const int before = HandleTop(shown, top, hx, background);
  ASSERT_GE(before, top);
  const int hy = before + 3;

  // Pressed and dragged 20 pixels up: while the button is held the tip stands in the window tree.
  const std::string tips = "--onlyvisible --name ': '";
  const std::string at = std::to_string(hx) + " ";
  Capture(Env() + " xdotool mousemove " + at + std::to_string(hy) + " mousedown 1 mousemove " + at +
          std::to_string(hy - 5) + " sleep 0.1 mousemove " + at + std::to_string(hy - 12) + " sleep 0.1 mousemove " + at +
          std::to_string(hy - 20));
  std::string tip;
  for (int i = 0; i < 250 && (tip = CountWindows(tips)).empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(tip.empty()) << "no value tip while dragging";
  const std::string named = Capture(Env() + " xdotool search " + tips + " getwindowname %@");
  EXPECT_NE(named.find("Gesamtlautstärke: "), std::string::npos) << named;
  Capture(Env() + " xdotool mouseup 1");
  const Screen moved = await([&](const Screen& s) { return HandleTop(s, top, hx, background) < before; });
  EXPECT_LT(HandleTop(moved, top, hx, background), before) << "the handle did not move up";

  // Undo puts the handle back.
  MenuPath("b", {"r"});
  const Screen back = await([&](const Screen& s) { return HandleTop(s, top, hx, background) == before; });
  EXPECT_EQ(HandleTop(back, top, hx, background), before) << "undo did not put the handle back";

  // A right click on the line between the handles opens the segment menu; "Knoten hinzufügen" adds
  // a handle there.
  const int between = (handles[handles.size() - 2] + handles.back()) / 2;
  const size_t count = Handles(back, top, x0, back.width - 20, background).size();
  auto menus = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  const std::string open = menus();
  Capture(Env() + " xdotool mousemove " + std::to_string(between) + " " + std::to_string(hy) + " click 3");
  for (int i = 0; i < 1500 && menus() == open; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_NE(menus(), open) << "no segment menu";
  Capture(Env() + " xdotool key k");
  const Screen added = await([&](const Screen& s) { return Handles(s, top, x0, s.width - 20, background).size() == count + 1; });
  EXPECT_EQ(Handles(added, top, x0, added.width - 20, background).size(), count + 1) << "no handle added";

  // "Hüllkurve zuordnen" lists the bus's parameters; its first, "Gesamt-Balance", takes the
  // envelope over, as the saved project shows. The open menus are counted without the value tip,
  // which the pointer over the line shows.
  auto opened = [&] { return std::atoi(menus().c_str()) - std::atoi(CountWindows(tips).c_str()) - std::atoi(open.c_str()); };
  for (int i = 0; i < 1500 && opened() > 0; ++i) std::this_thread::sleep_for(20ms);
  const int segmentX = (handles[handles.size() - 2] + between) / 2;
  Capture(Env() + " xdotool mousemove " + std::to_string(segmentX) + " " + std::to_string(hy) + " click 3");
  for (int i = 0; i < 1500 && opened() < 1; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(opened(), 1) << "no segment menu";
  Capture(Env() + " xdotool key z");
  for (int i = 0; i < 1500 && opened() < 2; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(opened(), 2) << "no reassign submenu";
  Capture(Env() + " xdotool key Return");
  for (int i = 0; i < 1500 && opened() > 0; ++i) std::this_thread::sleep_for(20ms);
  SaveProject(song);
  std::vector<std::pair<GUID, int>> parameters;
  ReadProject(song, [&](CSeq* seq) {
    CTrack* buses = seq->GetTrack(2047);
    ASSERT_NE(buses, nullptr);
    for (int i = 0; i < buses->GetStreams()->GetCount(); ++i) {
      CStream* stream = buses->GetStreams()->GetItem(i);
      CParamConnectionEnvelope* connection = stream->GetEnvelopeConnection();
      if (connection == nullptr || stream->GetEventCount() == 0) continue;
      GUID type{};
      ULONG number = 0;
      connection->GetParameterAttributes(&type, &number);
      parameters.emplace_back(type, stream->GetEventCount());
    }
  });
  ASSERT_EQ(parameters.size(), 1u) << "the bus track's envelopes";
  EXPECT_EQ(parameters[0].first, PARAMTYPE_PAN);
  // The moved shapes follow the new stream's first shape at 0.
  EXPECT_EQ(parameters[0].second, 3) << "the shapes did not come along";

  ExitFromFileMenu();
  // A question about the project would be answered with No.
  for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
  if (::kill(pid, 0) == 0) Capture(Env() + " xdotool key n");
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "envelope.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "envelope.log"))) << ReadFile(dir_ / "envelope.log");
}

}  // namespace
}  // namespace kvprogram
