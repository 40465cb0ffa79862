// The renderer's window on a real X server: a graph over a testsrc file renders into a child of a
// black window of the test's own; the screen's pixels are compared with ffmpeg's decode of the
// same file. Clicks on the picture reach the drain, graph events arrive as the owner's messages.
#if defined(KV_UI_WITH_X11)

// gtest before Xlib: Xlib's macros would break gtest's templates.
#include "ui_test_util.h"
#include "testing/mediaserver_env.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/media/enumerators.h"
#include "platform/media/filtergraph.h"
#include "platform/media/videowindow.h"
#include "platform/media/window/tests/owner_window.h"
#include "platform/media/window/videowindow.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/messages.h"
#include "testing/peers.h"
#include "x11_util.h"
#include "testing/tempdir.h"

using namespace kvtest;

namespace {

// A shell command's status, with what it wrote.
int Shell(const std::string& command, std::string* out = nullptr) {
  return RunTool({"sh", "-c", command}, "", "", out);
}

constexpr int kW = 64, kH = 48;
constexpr UINT kMsgEvents = WM_APP + 0x74;

struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool ctrl = false;  // Ctrl held as the message was handled
};
std::vector<Seen>& Messages() {
  static std::vector<Seen> seen;
  return seen;
}

LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMsgEvents || message == WM_LBUTTONDOWN || message == WM_KEYDOWN || message == WM_CHAR)
    Messages().push_back({message, wParam, lParam, ::GetKeyState(VK_CONTROL) < 0});
  if (EraseBlack(hwnd, message, wParam)) return 1;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

class VideoWindowX11 : public UiTest {
 protected:
  void SetUp() override {
    if (XvfbServer::FindProgram("Xvfb").empty() || XvfbServer::FindProgram("xdotool").empty())
      KV_MISSING_PEER("Xvfb or xdotool is not installed");
    if (Shell("ffmpeg -version >/dev/null 2>&1") != 0) KV_MISSING_PEER("ffmpeg is not installed");
    ASSERT_TRUE(server.Start()) << "Xvfb did not start";
    setenv("DISPLAY", server.Name().c_str(), 1);
    ASSERT_TRUE(kv::ui::SelectBackendForTesting("x11"));
    UiTest::SetUp();
    Messages().clear();
    kv::media::InstallVideoWindows();
    probe = XOpenDisplay(server.Name().c_str());
    ASSERT_TRUE(probe);

    clip = dir.File("testsrc.avi");
    ASSERT_EQ(Shell("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=1:size=64x48:rate=25 -c:v ffv1 '" +
                  clip + "'"),
              0);
    ASSERT_EQ(Shell("ffmpeg -nostdin -v error -i '" + clip + "' -frames:v 1 -f rawvideo -pix_fmt bgra -", &first), 0);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(kW) * kH * 4);

    ASSERT_EQ(CreateFilterGraphManager(&graph), S_OK);
    const std::u16string name(clip.begin(), clip.end());
    ASSERT_TRUE(SUCCEEDED(graph->RenderFile(reinterpret_cast<LPCWSTR>(name.c_str()), nullptr)));
    ASSERT_EQ(graph->FindFilterByName(u"Video Renderer", &renderer), S_OK);
    ASSERT_EQ(renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)), S_OK);
    owner = MakeOwnerWindow("KvVideoOwner", &OwnerProc);
    ASSERT_NE(owner, nullptr);
  }
  void TearDown() override {
    if (server.Name().empty()) return;
    if (graph) {
      kv::ComPtr<IMediaControl> control;
      if (SUCCEEDED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)))) control->Stop();
    }
    window.Reset();
    renderer.Reset();
    graph.Reset();
    UiTest::TearDown();
    if (probe) XCloseDisplay(probe);
    kv::ui::SelectBackendForTesting("headless");
  }

  COLORREF Screen(int x, int y) { return static_cast<COLORREF>(ScreenPixel(probe, x, y)); }
  // Picture 0's pixel as ffmpeg decodes it.
  COLORREF Picture(int x, int y) const {
    const auto* p = reinterpret_cast<const unsigned char*>(first.data()) + (static_cast<std::size_t>(y) * kW + x) * 4;
    return RGB(p[2], p[1], p[0]);
  }
  void Pause() {
    kv::ComPtr<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
  }
  // Whether the screen shows picture 0 scaled by `scale` with its top left at (x, y).
  bool ShowsPicture(int x, int y, int scale) {
    const std::vector<std::pair<int, int>> points{{1, 1}, {10, 5}, {32, 24}, {50, 40}, {62, 46}, {20, 30}};
    return PumpUntil(
        [&] {
          for (auto [px, py] : points)
            if (Screen(x + px * scale, y + py * scale) != Picture(px, py)) return false;
          return true;
        },
        1500);
  }

  XvfbServer server;
  Display* probe = nullptr;
  TempDir dir;
  std::string clip, first;
  kv::ComPtr<IGraphBuilder> graph;
  kv::ComPtr<IBaseFilter> renderer;
  kv::ComPtr<IVideoWindow> window;
  HWND owner = nullptr;
};

TEST_F(VideoWindowX11, TheChildShowsThePausedPictureAtItsPlaceAndSize) {
  kv::ComPtr<IBasicVideo> basic;
  ASSERT_EQ(window->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&basic)), S_OK);
  long w = 0, h = 0;
  ASSERT_EQ(basic->GetVideoSize(&w, &h), S_OK);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(long{kW}, long{kH}));

  ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
  ASSERT_EQ(window->put_WindowStyle(static_cast<long>(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)), S_OK);
  // The size starts as the picture's.
  ASSERT_EQ(window->get_Width(&w), S_OK);
  ASSERT_EQ(window->get_Height(&h), S_OK);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(long{kW}, long{kH}));
  ASSERT_EQ(window->SetWindowPosition(20, 10, kW, kH), S_OK);
  ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
  Pause();
  EXPECT_TRUE(ShowsPicture(40 + 20, 30 + 10, 1));
  // Beside the picture the owner's black stays.
  EXPECT_EQ(Screen(40 + 20 + kW + 5, 30 + 10 + 5), RGB(0, 0, 0));

  // Twice the size: each picture pixel becomes two by two.
  ASSERT_EQ(window->put_Width(2 * kW), S_OK);
  ASSERT_EQ(window->put_Height(2 * kH), S_OK);
  long left = 0, top = 0;
  ASSERT_EQ(window->GetWindowPosition(&left, &top, &w, &h), S_OK);
  EXPECT_EQ(std::vector<long>({left, top, w, h}), std::vector<long>({20, 10, 2 * kW, 2 * kH}));
  EXPECT_TRUE(ShowsPicture(40 + 20, 30 + 10, 2));

  // Hidden, and then given up: the owner's black comes back.
  ASSERT_EQ(window->put_Visible(OAFALSE), S_OK);
  EXPECT_TRUE(PumpUntil([&] { return Screen(40 + 20 + 64, 30 + 10 + 48) == RGB(0, 0, 0); }, 1500));
  ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
  EXPECT_TRUE(ShowsPicture(40 + 20, 30 + 10, 2));
  ASSERT_EQ(window->put_Owner(0), S_OK);
  OAHWND now = 1;
  ASSERT_EQ(window->get_Owner(&now), S_OK);
  EXPECT_EQ(now, 0);
  EXPECT_TRUE(PumpUntil([&] { return Screen(40 + 20 + 64, 30 + 10 + 48) == RGB(0, 0, 0); }, 1500));
}

TEST_F(VideoWindowX11, FullScreenCoversTheScreenAndComesBack) {
  ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
  ASSERT_EQ(window->SetWindowPosition(0, 0, kW, kH), S_OK);
  ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
  Pause();
  ASSERT_TRUE(ShowsPicture(40, 30, 1));
  kv::ComPtr<IFullScreenVideo> full;
  ASSERT_EQ(window->QueryInterface(IID_IFullScreenVideo, reinterpret_cast<void**>(&full)), S_OK);
  EXPECT_EQ(full->SetMonitor(1), E_INVALIDARG);  // one monitor
  EXPECT_EQ(full->SetMonitor(0), S_OK);
  ASSERT_EQ(full->SetCaption("Vollbild"), S_OK);
  ASSERT_EQ(window->put_FullScreenMode(OATRUE), S_OK);
  long on = 0;
  ASSERT_EQ(window->get_FullScreenMode(&on), S_OK);
  EXPECT_EQ(on, OATRUE);
  // 640 x 480 holds the 4:3 picture exactly ten times.
  EXPECT_TRUE(ShowsPicture(0, 0, 10));
  ASSERT_EQ(window->put_FullScreenMode(OAFALSE), S_OK);
  EXPECT_TRUE(ShowsPicture(40, 30, 1));
  EXPECT_TRUE(PumpUntil([&] { return Screen(40 + 200, 30 + 150) == RGB(0, 0, 0); }, 1500));
}

TEST_F(VideoWindowX11, KeysInFullScreenReachTheDrainWithTheModifiersHeldAsTyped) {
  ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
  ASSERT_EQ(window->SetWindowPosition(0, 0, kW, kH), S_OK);
  ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
  Pause();
  kv::ComPtr<IFullScreenVideo> full;
  ASSERT_EQ(window->QueryInterface(IID_IFullScreenVideo, reinterpret_cast<void**>(&full)), S_OK);
  ASSERT_EQ(full->SetMessageDrain(owner), S_OK);
  ASSERT_EQ(window->put_FullScreenMode(OATRUE), S_OK);
  ASSERT_TRUE(ShowsPicture(0, 0, 10));
  Pump();
  Messages().clear();
  // Ctrl+Right and then Ctrl+S, each key typed with the release of Ctrl before the program takes
  // it: the release is queued right behind the key.
  for (BYTE vk : {static_cast<BYTE>(VK_RIGHT), static_cast<BYTE>('S')}) {
    ::keybd_event(VK_CONTROL, 0, 0, 0);
    Pump();
    ::keybd_event(vk, 0, 0, 0);
    ::keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
    ::keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
    Pump();
  }
  ::keybd_event(VK_RIGHT, 0, 0, 0);
  ::keybd_event(VK_RIGHT, 0, KEYEVENTF_KEYUP, 0);
  auto presses = [] {
    std::vector<std::pair<WPARAM, bool>> out;
    for (const Seen& s : Messages())
      if (s.message == WM_KEYDOWN && s.wParam != VK_CONTROL) out.emplace_back(s.wParam, s.ctrl);
    return out;
  };
  ASSERT_TRUE(PumpUntil([&] { return presses().size() >= 3; }, 1500));
  const std::vector<std::pair<WPARAM, bool>> expected{{VK_RIGHT, true}, {'S', true}, {VK_RIGHT, false}};
  EXPECT_EQ(presses(), expected);
  ASSERT_EQ(window->put_FullScreenMode(OAFALSE), S_OK);
}

TEST_F(VideoWindowX11, ClicksOnThePictureReachTheDrainAndEventsTheNotifyWindow) {
  ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
  ASSERT_EQ(window->put_MessageDrain(reinterpret_cast<OAHWND>(owner)), S_OK);
  ASSERT_EQ(window->SetWindowPosition(20, 10, kW, kH), S_OK);
  ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
  Pause();
  ASSERT_TRUE(ShowsPicture(60, 40, 1));
  ASSERT_EQ(RunTool({"xdotool", "mousemove", "70", "45", "click", "1"}, server.Name(), "", nullptr), 0);
  ASSERT_TRUE(PumpUntil([] { return !Messages().empty(); }, 1500));
  // The drain sees the point in its own client coordinates: (70 - 40, 45 - 30).
  EXPECT_EQ(Messages()[0].message, WM_LBUTTONDOWN);
  EXPECT_EQ(Messages()[0].lParam & 0xFFFF, 30);
  EXPECT_EQ((Messages()[0].lParam >> 16) & 0xFFFF, 15);

  // Keys go on as presses; their characters the drain's own loop makes, so none are forwarded.
  Messages().clear();
  HWND picture = ::GetWindow(owner, GW_CHILD);
  ASSERT_NE(picture, nullptr);
  ::SendMessageA(picture, WM_CHAR, ']', 0);
  ::SendMessageA(picture, WM_KEYDOWN, VK_ESCAPE, 1);
  ASSERT_TRUE(PumpUntil([] { return !Messages().empty(); }, 1500));
  EXPECT_EQ(Messages()[0].message, WM_KEYDOWN);
  EXPECT_EQ(Messages()[0].wParam, static_cast<WPARAM>(VK_ESCAPE));

  Messages().clear();
  kv::ComPtr<IMediaEventEx> events;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)), S_OK);
  ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(owner), static_cast<long>(kMsgEvents), 7), S_OK);
  kv::ComPtr<IMediaEventSink> sink;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)), S_OK);
  ASSERT_EQ(sink->Notify(EC_REPAINT, 0, 0), S_OK);
  ASSERT_TRUE(PumpUntil([] { return !Messages().empty(); }, 1500));
  EXPECT_EQ(Messages()[0].message, kMsgEvents);
  EXPECT_EQ(Messages()[0].lParam, 7);
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_REPAINT);
  // With messages switched off the event is queued but nobody is told.
  Messages().clear();
  ASSERT_EQ(events->SetNotifyFlags(1), S_OK);
  ASSERT_EQ(sink->Notify(EC_REPAINT, 0, 0), S_OK);
  Pump();
  EXPECT_TRUE(Messages().empty());
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
}

}  // namespace

#endif
