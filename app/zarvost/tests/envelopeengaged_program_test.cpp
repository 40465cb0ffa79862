// The envelope tool engaged in the whole program: a project whose first track holds a clip and a
// shown volume envelope after it. E, then a drag from empty room of the clips pane over the
// envelope's handles selects its nodes, which the pane draws white; E again gives the pane its
// own rubber band back, whose press leaves no node selected.
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/screencolor.h"
#include "app/zarvost/tests/noteclip.h"
#include "app/zarvost/tests/program_fixture.h"
#include "core/tests/stream_fixture.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// An interior pixel of each node handle in the band right of x0: the handles are the only
// blocks of 3 x 3 pixels of one coloured (not grey) colour there; the lines are one pixel.
std::vector<std::pair<int, int>> Handles(const Screen& s, int x0, int top, int bottom) {
  std::vector<std::pair<int, int>> found;
  for (int y = std::max(top, 0); y + 2 <= bottom && y + 2 < s.height; ++y) {
    for (int x = x0; x + 2 < s.width; ++x) {
      const COLORREF c = s.At(x, y);
      const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
      if (std::max({r, g, b}) - std::min({r, g, b}) < 40) continue;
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
};

TEST_F(EngagedEnvelopeProgramTest, EThenADragOnEmptyRoomLassoesTheEnvelopesNodes) {
  const fs::path song = dir_ / "engaged.kvp";
  MakeEmptyProject(song, "engagedmaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song,
      [](CSeq* seq) {
        const TIME beat = static_cast<TIME>(seq->m_nTimebase);
        CStream* clip = FourNoteClip(seq);
        ASSERT_NE(clip, nullptr);
        clip->SetLength(CXTime(seq->GetTimeConverter(), 8 * beat));
        // The track's volume rising from a quarter to three quarters over beats 12 to 20.
        CStream* envelope = CStream::Create(seq->GetTrack(0), 1, CStream::kClipStream);
        ASSERT_NE(envelope, nullptr);
        envelope->SetShown(1);
        GUID container = CONTAINER_TRACK, none = GUID_NULL, parameter = PARAMTYPE_GAIN, category = CATEGORY_MIXER;
        ASSERT_TRUE(SUCCEEDED(
            envelope->SetEnvelopeTarget(&container, 0, &none, &parameter, kAnyParameter, &category, &none, TRUE)));
        ITimeConvert* converter = seq->GetTimeConverter();
        CEvent shape = kvtest::ShapeEvent(converter, CXTime(converter, 12 * beat), CXTime(converter, 8 * beat), 0.25, 0.75,
                                          kCurveLinear);
        ASSERT_TRUE(envelope->InsertEventAt(0, &shape));
      },
      true);
  if (HasFatalFailure()) return;
  const pid_t pid = OpenProject(song, "engaged.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "engaged.log");
  const fs::path picture = dir_ / "engaged.ppm";
  const auto await = [&](const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), picture, done); };
  ResetScreenColorsToDefaults();
  ClipBox box;
  await([&](const Screen& s) { return (box = FindClipBox(s, GetCycleColor(0))).right >= 0; });
  ASSERT_GE(box.right, 0) << "no clip on the screen\n" << ReadFile(dir_ / "engaged.log");

  // The envelope's handles in the clip's row, right of the clip.
  const int x0 = box.right + 3;
  std::vector<std::pair<int, int>> handles;
  const Screen shown = await([&](const Screen& s) {
    handles = Handles(s, x0, box.top, box.bottom);
    return handles.size() >= 2;
  });
  ASSERT_GE(handles.size(), 2u) << "no envelope handles in the clip's row\n" << ReadFile(dir_ / "engaged.log");
  const COLORREF colour = shown.At(handles[0].first, handles[0].second);
  ASSERT_NE(colour, RGB(255, 255, 255));
  int left = handles[0].first, right = handles[0].first;
  for (const auto& [x, y] : handles) left = std::min(left, x), right = std::max(right, x);
  const auto all = [&](const Screen& s, COLORREF c) {
    for (const auto& [x, y] : handles)
      if (s.At(x, y) != c) return false;
    return true;
  };

  // A click on empty room gives the frame the keys; E engages the tool.
  const int emptyX = (x0 + left) / 2;
  ASSERT_GT(left - x0, 8) << "no empty room between the clip and the envelope's first node";
  Capture(Env() + " xdotool mousemove " + std::to_string(emptyX) + " " + std::to_string(box.top + 1) + " click 1");
  Capture(Env() + " xdotool key e");
  // From empty room over both nodes: the lasso selects them.
  Drag(emptyX, box.top + 1, right + 15, box.bottom - 1);
  const Screen lassoed = await([&](const Screen& s) { return all(s, RGB(255, 255, 255)); });
  EXPECT_TRUE(all(lassoed, RGB(255, 255, 255))) << "the lasso did not select the nodes";

  // E again: the pane's own rubber band, whose press clears the selection; no node is taken.
  Capture(Env() + " xdotool key e");
  Drag(emptyX, box.top + 1, right + 15, box.bottom - 1);
  const Screen banded = await([&](const Screen& s) { return all(s, colour); });
  EXPECT_TRUE(all(banded, colour)) << "the nodes stayed selected without the engaged tool";

  ExitFromFileMenu();
  for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
  if (::kill(pid, 0) == 0) Capture(Env() + " xdotool key n");
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "engaged.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "engaged.log"))) << ReadFile(dir_ / "engaged.log");
}

}  // namespace
}  // namespace kvprogram
