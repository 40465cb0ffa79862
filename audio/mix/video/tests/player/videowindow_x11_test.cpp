// The document's playback graph on a real X server: its renderer's window, taken through the
// player as the video view takes it, sits in a black window of the test's own; what the screen
// shows there is compared, every pixel, with ffmpeg's picture at the same time.
#if defined(KV_UI_WITH_X11)

// gtest before Xlib: Xlib's macros would break gtest's templates.
#include "player_fixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "audio/engine/videoplayer.h"
#include "platform/media/videowindow.h"
#include "platform/media/window/tests/owner_window.h"
#include "platform/media/window/videowindow.h"
#include "platform/ui/capture.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "testing/xvfb.h"

namespace playertest {
namespace {

CVideoPlayer& Player() { return TheVideoPlayer(); }

// The owner gives the window up when told to, as the video view does.
int g_released = 0;
IVideoWindow* g_held = nullptr;

LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == CVideoPlayer::kMsgReleaseVideoWindow) {
    ++g_released;
    if (g_held != nullptr) {
      g_held->put_Visible(OAFALSE);
      g_held->put_Owner(0);
    }
    return TRUE;
  }
  if (kvtest::EraseBlack(hwnd, message, wParam)) return 1;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

using kvtest::kOwnerX;
using kvtest::kOwnerY;
constexpr int kLeft = 20, kTop = 10;

// A clip of `rate` pictures a second, so that the times the tests use start pictures exactly.
struct Case {
  const char* what;
  int rate;
  double seconds;
};

class WindowFixture : public PlayerTest {
 protected:
  void SetUp() override {
    if (kvtest::XvfbServer::FindProgram("Xvfb").empty()) KV_MISSING_PEER("Xvfb is not installed");
    ASSERT_TRUE(server.Start()) << "Xvfb did not start";
    setenv("DISPLAY", server.Name().c_str(), 1);
    ASSERT_TRUE(kv::ui::SelectBackendForTesting("x11"));
    kv::media::InstallVideoWindows();
    PlayerTest::SetUp();
    if (IsSkipped()) return;
    probe = XOpenDisplay(server.Name().c_str());
    ASSERT_TRUE(probe);
    owner = kvtest::MakeOwnerWindow("KvGraphOwner", &OwnerProc);
    ASSERT_NE(owner, nullptr);
    kv::ui::testing::PumpMessages();
  }
  void TearDown() override {
    if (server.Name().empty()) return;
    g_held = nullptr;
    g_released = 0;
    window.Reset();
    PlayerTest::TearDown();
    if (owner != nullptr) DestroyWindow(owner);
    kv::ui::testing::PumpMessages();
    kv::media::SetWindowServices(nullptr);
    if (probe) XCloseDisplay(probe);
    kv::ui::SelectBackendForTesting("headless");
  }

  // The clip, ffmpeg's picture at `seconds` (top-down BGRA), and the graph connected with its
  // window shown in the owner at (kLeft, kTop) in the picture's own size.
  void Open(int rate, double seconds, LONGLONG trimEnd = -1) {
    const std::string clip = dir.File("clip.avi");
    ASSERT_EQ(kvtest::Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=1:size=64x48:rate=" +
                          std::to_string(rate) + " -c:v ffv1 '" + clip + "'"),
              0);
    want.clear();
    ASSERT_EQ(kvtest::Run("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i '" + clip +
                              "' -frames:v 1 -pix_fmt bgra -f rawvideo -",
                          &want),
              0);
    ASSERT_EQ(want.size(), kPicture);
    CVideoClip* added = AddClip(clip);
    ASSERT_NE(added, nullptr);
    if (trimEnd >= 0) ASSERT_EQ(added->SetTrim(0, trimEnd), S_OK);
    IVideoWindow* shown = nullptr;
    ASSERT_EQ(Player().GetVideoWindowInterface(nullptr, &shown, nullptr, nullptr), S_OK);
    window.Attach(shown);
    ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
    ASSERT_EQ(window->put_WindowStyle(static_cast<long>(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)), S_OK);
    ASSERT_EQ(window->SetWindowPosition(kLeft, kTop, kWidth, kHeight), S_OK);
    ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
  }

  // How many pixels of the window differ from ffmpeg's picture (-1: the screen cannot be read).
  int Differing() {
    XImage* image = XGetImage(probe, DefaultRootWindow(probe), kOwnerX + kLeft, kOwnerY + kTop, kWidth, kHeight,
                              AllPlanes, ZPixmap);
    if (image == nullptr) return -1;
    int differing = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const unsigned long px = XGetPixel(image, x, y);
        const auto* p = reinterpret_cast<const unsigned char*>(want.data()) + (static_cast<std::size_t>(y) * kWidth + x) * 4;
        if (((px >> 16) & 0xFF) != p[2] || ((px >> 8) & 0xFF) != p[1] || (px & 0xFF) != p[0]) ++differing;
      }
    }
    XDestroyImage(image);
    return differing;
  }
  // The window's pixels once they settle on ffmpeg's picture, or what still differs after a while.
  int SettledDifference() {
    int differing = -1;
    for (int i = 0; i < 1500; ++i) {
      kv::ui::testing::PumpMessages();
      if ((differing = Differing()) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return differing;
  }
  LONGLONG At(double seconds) const { return static_cast<LONGLONG>(seconds * 10000000.0 + 0.5); }

  kvtest::XvfbServer server;
  Display* probe = nullptr;
  HWND owner = nullptr;
  kv::ComPtr<IVideoWindow> window;
  std::string want;
};

class VideoWindowX11 : public WindowFixture, public ::testing::WithParamInterface<Case> {};
using GraphWindowX11 = WindowFixture;

TEST_P(VideoWindowX11, PausedTheWindowShowsFfmpegsPictureAtThePosition) {
  ASSERT_NO_FATAL_FAILURE(Open(GetParam().rate, GetParam().seconds));
  ASSERT_EQ(Graph()->SetPosition(At(GetParam().seconds), &TIME_FORMAT_MEDIA_TIME), S_OK);
  ASSERT_EQ(Graph()->Pause(), S_OK);
  FILTER_STATE state;
  Graph()->GetState(10000, &state);
  EXPECT_EQ(SettledDifference(), 0);
}

// A stopped graph shows the picture at its position through a pass over the pause and stays
// stopped; the picture stays after the stop.
TEST_P(VideoWindowX11, ARefreshOfTheStoppedGraphLeavesThePictureAtThePosition) {
  ASSERT_NO_FATAL_FAILURE(Open(GetParam().rate, GetParam().seconds));
  ASSERT_EQ(Graph()->SetPosition(At(GetParam().seconds), &TIME_FORMAT_MEDIA_TIME), S_OK);
  ASSERT_EQ(Player().RefreshWindow(nullptr), S_OK);
  EXPECT_EQ(Graph()->GetState(), State_Stopped);
  EXPECT_FALSE(Graph()->IsPaused());
  EXPECT_EQ(SettledDifference(), 0);
  // Painted again (hidden and shown) it is still that picture.
  ASSERT_EQ(window->put_Visible(OAFALSE), S_OK);
  kv::ui::testing::PumpMessages();
  ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
  EXPECT_EQ(SettledDifference(), 0);
}

// However the graph is taken apart, its window's owner is told once, on its own thread before
// the filters go, and no picture window of the old renderer stays in it.
TEST_F(GraphWindowX11, TheOwnerIsToldAndKeepsNoPictureWindow) {
  struct Way {
    const char* what;
    LONGLONG trimEnd;
    std::function<HRESULT(CVideoGraph*)> takeApart;
  };
  const std::vector<Way> ways{
      {"disconnect", -1, [](CVideoGraph* graph) { return graph->Disconnect(); }},
      {"rebuild after a clip edit", -1, [](CVideoGraph*) { return Player().OnModifyTrack(nullptr); }},
      {"scrubbing off with a cut list", 9000000,
       [](CVideoGraph*) {
         const HRESULT hr = Player().EnableScrubbing(TRUE, 0);
         return FAILED(hr) ? hr : Player().EnableScrubbing(FALSE, 0);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    if (CVideoClipTrack* clips = Track()) clips->RemoveAllClips();
    if (Graph() != nullptr) Graph()->Disconnect();
    ASSERT_NO_FATAL_FAILURE(Open(20, 0.5, way.trimEnd));
    ASSERT_EQ(Graph()->SetPosition(At(0.5), &TIME_FORMAT_MEDIA_TIME), S_OK);
    ASSERT_EQ(Graph()->Pause(), S_OK);
    ASSERT_EQ(SettledDifference(), 0);
    ASSERT_EQ(Graph()->Stop(), S_OK);
    g_held = window.Get();
    g_released = 0;
    ASSERT_EQ(way.takeApart(Graph()), S_OK);
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(::GetWindow(owner, GW_CHILD), nullptr);
    OAHWND now = 1;
    ASSERT_EQ(window->get_Owner(&now), S_OK);
    EXPECT_EQ(now, 0);
    // The owner's black where the picture was.
    std::fill(want.begin(), want.end(), '\0');
    EXPECT_EQ(SettledDifference(), 0);
    g_held = nullptr;
    window.Reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Times, VideoWindowX11,
                         ::testing::Values(Case{"HalfASecondAt20", 20, 0.5}, Case{"HalfASecondAt10", 10, 0.5},
                                           Case{"FirstPicture", 25, 0.0}, Case{"LastPicture", 20, 0.95}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.what; });

}  // namespace
}  // namespace playertest

#endif  // KV_UI_WITH_X11
