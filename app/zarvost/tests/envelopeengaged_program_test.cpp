// The envelope tool engaged in the whole program. In the clips pane (a track's volume envelope
// after a clip): E, then a drag from empty room over the envelope's handles selects its nodes,
// which the pane draws white; E again gives the pane its own rubber band back, whose press leaves
// no node selected. In the bus data pane (the first main bus's balance): E, then the same lasso,
// and a drag of one node moves the other with it. Ctrl+Shift+E hides every envelope.
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/screencolor.h"
#include "app/zarvost/tests/busenvelope.h"
#include "app/zarvost/tests/busrow_screen.h"
#include "app/zarvost/tests/noteclip.h"
#include "app/zarvost/tests/program_fixture.h"
#include "core/tests/stream_fixture.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// A colour, not a grey.
bool Coloured(COLORREF c) {
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  return std::max({r, g, b}) - std::min({r, g, b}) >= 40;
}

// An interior pixel of each node handle in the band right of x0: the handles are the only
// blocks of 3 x 3 pixels of one colour that `takes` there; the lines are one pixel.
std::vector<std::pair<int, int>> Handles(const Screen& s, int x0, int top, int bottom,
                                         bool (*takes)(COLORREF) = Coloured) {
  std::vector<std::pair<int, int>> found;
  for (int y = std::max(top, 0); y + 2 <= bottom && y + 2 < s.height; ++y) {
    for (int x = x0; x + 2 < s.width; ++x) {
      const COLORREF c = s.At(x, y);
      if (!takes(c)) continue;
      bool block = true;
      for (int dy = 0; dy < 3 && block; ++dy)
        for (int dx = 0; dx < 3 && block; ++dx) block = s.At(x + dx, y + dy) == c;
      if (!block) continue;
      bool known = false;
      for (const auto& [hx, hy] : found) known = known || (std::abs(hx - x) < 8 && std::abs(hy - y) < 8);
      if (!known) found.emplace_back(x + 1, y + 1);
    }
  }
  return found;
}

class EngagedEnvelopeProgramTest : public ClipMenuProgramTest {
 protected:
  void Drag(int x0, int y0, int x1, int y1) {
    const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
    Capture(Env() + " xdotool mousemove " + at(x0, y0) + " mousedown 1 mousemove " + at((x0 + x1) / 2, (y0 + y1) / 2) +
            " sleep 0.1 mousemove " + at(x1, y1) + " sleep 0.1 mouseup 1");
  }
  // The journey in a pane's row [top, bottom] whose envelope handles lie right of empty room
  // from x0 on: a click there gives the frame the keys; E, then a drag from the empty room over
  // the handles selects their nodes (drawn white); E again, and the same drag is the pane's own,
  // whose press leaves them unselected.
  void LassoWithE(const fs::path& picture, int x0, int top, int bottom, const std::string& log) {
    const auto await = [&](const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), picture, done); };
    std::vector<std::pair<int, int>> handles;
    const Screen shown = await([&](const Screen& s) { return (handles = Handles(s, x0, top, bottom)).size() >= 2; });
    ASSERT_GE(handles.size(), 2u) << "no envelope handles in the row\n" << ReadFile(dir_ / log);
    const COLORREF colour = shown.At(handles[0].first, handles[0].second);
    ASSERT_NE(colour, RGB(255, 255, 255));
    int left = handles[0].first, right = handles[0].first;
    for (const auto& [x, y] : handles) left = std::min(left, x), right = std::max(right, x);
    const auto all = [&](const Screen& s, COLORREF c) {
      for (const auto& [x, y] : handles)
        if (s.At(x, y) != c) return false;
      return true;
    };
    const int emptyX = (x0 + left) / 2;
    ASSERT_GT(left - x0, 8) << "no empty room before the envelope's first node";
    Capture(Env() + " xdotool mousemove " + std::to_string(emptyX) + " " + std::to_string(top + 1) + " click 1");
    Capture(Env() + " xdotool key e");
    Drag(emptyX, top + 1, right + 15, bottom - 1);
    const Screen lassoed = await([&](const Screen& s) { return all(s, RGB(255, 255, 255)); });
    EXPECT_TRUE(all(lassoed, RGB(255, 255, 255))) << "the lasso did not select the nodes";

    Capture(Env() + " xdotool key e");
    Drag(emptyX, top + 1, right + 15, bottom - 1);
    const Screen banded = await([&](const Screen& s) { return all(s, colour); });
    EXPECT_TRUE(all(banded, colour)) << "the nodes stayed selected without the engaged tool";
  }
  // A project made by the program whose first track holds a clip of four notes over eight beats
  // and a shown volume envelope after it, rising from a quarter to three quarters over beats 12
  // to 20; opened as `name`.kvp with its log `name`.log.
  void OpenClipAndEnvelope(const std::string& name) {
    song_ = dir_ / (name + ".kvp");
    MakeEmptyProject(song_, name + "maker.log");
    if (HasFatalFailure()) return;
    ReadProject(
        song_,
        [](CSeq* seq) {
          const TIME beat = static_cast<TIME>(seq->m_nTimebase);
          CStream* clip = FourNoteClip(seq);
          ASSERT_NE(clip, nullptr);
          clip->SetLength(CXTime(seq->GetTimeConverter(), 8 * beat));
          CStream* envelope = CStream::Create(seq->GetTrack(0), 1, CStream::kClipStream);
          ASSERT_NE(envelope, nullptr);
          envelope->SetShown(1);
          GUID container = CONTAINER_TRACK, none = GUID_NULL, parameter = PARAMTYPE_GAIN, category = CATEGORY_MIXER;
          ASSERT_TRUE(SUCCEEDED(
              envelope->SetEnvelopeTarget(&container, 0, &none, &parameter, kAnyParameter, &category, &none, TRUE)));
          ITimeConvert* converter = seq->GetTimeConverter();
          CEvent shape = kvtest::ShapeEvent(converter, CXTime(converter, 12 * beat), CXTime(converter, 8 * beat), 0.25,
                                            0.75, kCurveLinear);
          ASSERT_TRUE(envelope->InsertEventAt(0, &shape));
        },
        true);
    if (HasFatalFailure()) return;
    pid_ = OpenProject(song_, name + ".log");
    ASSERT_NE(pid_, 0) << ReadFile(dir_ / (name + ".log"));
    ResetScreenColorsToDefaults();
  }
  void Exit(pid_t pid, const std::string& log) {
    ExitFromFileMenu();
    for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
    if (::kill(pid, 0) == 0) Capture(Env() + " xdotool key n");
    EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / log);
    EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / log))) << ReadFile(dir_ / log);
  }

  fs::path song_;
  pid_t pid_ = 0;
};

TEST_F(EngagedEnvelopeProgramTest, EThenADragOnEmptyRoomLassoesTheEnvelopesNodes) {
  ASSERT_NO_FATAL_FAILURE(OpenClipAndEnvelope("engaged"));
  const fs::path picture = dir_ / "engaged.ppm";
  ClipBox box;
  AwaitScreen(Env(), picture, [&](const Screen& s) { return (box = FindClipBox(s, GetCycleColor(0))).right >= 0; });
  ASSERT_GE(box.right, 0) << "no clip on the screen\n" << ReadFile(dir_ / "engaged.log");

  // The envelope's handles in the clip's row, right of the clip.
  LassoWithE(picture, box.right + 3, box.top, box.bottom, "engaged.log");
  Exit(pid_, "engaged.log");
}

// Ctrl+Shift+E after a click on empty room of the clips pane hides every envelope: the handles
// go from the screen and the saved project keeps the envelope hidden.
TEST_F(EngagedEnvelopeProgramTest, CtrlShiftEHidesEveryEnvelope) {
  ASSERT_NO_FATAL_FAILURE(OpenClipAndEnvelope("hideall"));
  const fs::path picture = dir_ / "hideall.ppm";
  const std::string log = "hideall.log";
  ClipBox box;
  AwaitScreen(Env(), picture, [&](const Screen& s) { return (box = FindClipBox(s, GetCycleColor(0))).right >= 0; });
  ASSERT_GE(box.right, 0) << "no clip on the screen\n" << ReadFile(dir_ / log);
  const int x0 = box.right + 3;
  const auto handles = [&](const Screen& s) { return Handles(s, x0, box.top, box.bottom).size(); };
  const Screen shown = AwaitScreen(Env(), picture, [&](const Screen& s) { return handles(s) >= 2; });
  ASSERT_GE(handles(shown), 2u) << "no envelope handles in the clip's row\n" << ReadFile(dir_ / log);
  const std::string emptyRoom = std::to_string(x0 + 4) + " " + std::to_string(box.top + 1);
  Capture(Env() + " xdotool mousemove " + emptyRoom + " click 1");
  Capture(Env() + " xdotool key ctrl+shift+e");
  const Screen hidden = AwaitScreen(Env(), picture, [&](const Screen& s) { return handles(s) == 0; });
  EXPECT_EQ(handles(hidden), 0u) << "the envelope still shows";
  SaveProject(song_);
  std::vector<int> shownFlags;
  ReadProject(song_, [&](CSeq* seq) {
    KVArray<CStream*>* streams = seq->GetTrack(0)->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i)
      if (streams->GetItem(i)->GetContentType() == CStream::kContentEnvelope)
        shownFlags.push_back(streams->GetItem(i)->GetShown());
  });
  EXPECT_EQ(shownFlags, std::vector<int>{0});
  Exit(pid_, log);
}

TEST_F(EngagedEnvelopeProgramTest, EEngagesTheToolOfTheBusDataPaneToo) {
  const fs::path song = dir_ / "busengaged.kvp";
  MakeEmptyProject(song, "busmaker.log");
  if (HasFatalFailure()) return;
  // The first main bus's balance rising from a quarter to three quarters from 2 s to 5 s.
  ReadProject(
      song,
      [](CSeq* seq) { AddMainBusEnvelope(seq, PARAMTYPE_PAN, 2.0, 3.0, 0.25, 0.75); },
      true);
  if (HasFatalFailure()) return;
  const pid_t pid = OpenProject(song, "busengaged.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "busengaged.log");
  const fs::path picture = dir_ / "busengaged.ppm";
  std::optional<std::pair<int, int>> button;
  AwaitScreen(Env(), picture, [&](const Screen& s) { return (button = FindBusButton(s)).has_value(); });
  ASSERT_TRUE(button.has_value()) << "no bus button on the screen\n" << ReadFile(dir_ / "busengaged.log");
  const int bx = button->first, by = button->second;
  Capture(Env() + " xdotool mousemove " + std::to_string(bx + 4) + " " + std::to_string(by + 4) + " click 1");
  int top = -1;
  AwaitScreen(Env(), picture, [&](const Screen& s) { return (top = BusStripsTop(s, bx, 1)) >= 0; });
  ASSERT_GE(top, 0) << "no bus strips shown\n" << ReadFile(dir_ / "busengaged.log");
  // The first main bus's row in the data pane, right of the strips pane. Its handles are white
  // whether selected or not: the lasso shows in what a drag of one node moves.
  const int x0 = bx + 20, rowTop = top + 1, rowBottom = top + kBusRow - 1;
  std::vector<std::pair<int, int>> handles;
  AwaitScreen(Env(), picture, [&](const Screen& s) {
    return (handles = Handles(s, x0, rowTop, rowBottom, [](COLORREF c) { return c == RGB(255, 255, 255); })).size() == 2;
  });
  ASSERT_EQ(handles.size(), 2u) << "no envelope handles in the bus row\n" << ReadFile(dir_ / "busengaged.log");
  const auto [hx, hy] = handles[0].first < handles[1].first ? handles[0] : handles[1];
  const int right = std::max(handles[0].first, handles[1].first);
  const int emptyX = (x0 + hx) / 2;
  ASSERT_GT(hx - x0, 8) << "no empty room before the envelope's first node";
  Capture(Env() + " xdotool mousemove " + std::to_string(emptyX) + " " + std::to_string(rowTop + 1) + " click 1");
  Capture(Env() + " xdotool key e");
  Drag(emptyX, rowTop + 1, right + 15, rowBottom - 1);
  // The first node dragged up: the lassoed second one goes up with it.
  const std::string at = std::to_string(hx) + " ";
  Capture(Env() + " xdotool mousemove " + at + std::to_string(hy) + " mousedown 1 mousemove " + at +
          std::to_string(hy - 2) + " sleep 0.1 mousemove " + at + std::to_string(hy - 3) + " sleep 0.1 mouseup 1");
  const auto values = [&] {
    std::vector<double> out;
    ReadProject(song, [&](CSeq* seq) {
      CTrack* buses = seq->GetTrack(2047);
      ASSERT_NE(buses, nullptr);
      for (int i = 0; i < buses->GetStreams()->GetCount(); ++i) {
        CStream* stream = buses->GetStreams()->GetItem(i);
        for (int e = 0; e < stream->GetEventCount(); ++e)
          if (const CShapeEvent* shape = stream->GetChildAt(e)->GetShape())
            out.insert(out.end(), {shape->GetStartValue(), shape->GetEndValue()});
      }
    });
    return out;
  };
  SaveProject(song);
  const std::vector<double> dragged = values();
  ASSERT_EQ(dragged.size(), 2u);
  EXPECT_GT(dragged[0], 0.25 + 1e-6) << "the pressed node did not move";
  EXPECT_GT(dragged[1], 0.75 + 1e-6) << "the lassoed node did not move with it";
  Exit(pid, "busengaged.log");
}

}  // namespace
}  // namespace kvprogram
