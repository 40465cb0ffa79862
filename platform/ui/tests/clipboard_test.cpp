// The clipboard: global memory blocks, contents and owners in the process, delayed rendering, and
// the X11 CLIPBOARD selection shared with other programs (xclip, and a second process of ours).
#include <signal.h>

#include <cstring>
#include <filesystem>

#include "testing/peers.h"
#include "ui_test_util.h"

using namespace kvtest;

namespace {

std::vector<std::string>& Heard() {
  static std::vector<std::string> h;
  return h;
}

UINT PanelFormat() {
  static UINT f = RegisterClipboardFormatA("CF_KorvantaConsolux");
  return f;
}

// The owner of announced data renders it when asked.
LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_RENDERFORMAT) {
    Heard().push_back("render " + std::to_string(w));
    std::string payload = "spät";
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, payload.size() + 1);
    std::memcpy(GlobalLock(block), payload.c_str(), payload.size() + 1);
    GlobalUnlock(block);
    SetClipboardData(static_cast<UINT>(w), block);
    return 0;
  }
  if (m == WM_DESTROYCLIPBOARD) {
    Heard().push_back("destroyclipboard");
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

HWND MakeOwner(const char* name) {
  static bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "KvClipOwner";
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExA(0, "KvClipOwner", name, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

std::string Text(HANDLE h) {
  if (!h) return "<null>";
  const char* p = static_cast<const char*>(GlobalLock(h));
  std::string s(p, strnlen(p, GlobalSize(h)));
  GlobalUnlock(h);
  return s;
}

std::string PutText(HWND owner, const std::string& text) {
  if (!OpenClipboard(owner)) return "open failed";
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
  return "";
}

class ClipboardTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Heard().clear();
  }
};

}  // namespace

TEST(GlobalMemory, BlocksKeepTheirContentsThroughResizingAndAreFreedOnce) {
  HGLOBAL h = GlobalAlloc(GHND, 4);
  ASSERT_TRUE(h);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0);  // zeroed
  std::memcpy(p, "abcd", 4);
  EXPECT_FALSE(GlobalUnlock(h));  // no lock left
  ASSERT_EQ(GlobalReAlloc(h, 1000, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalSize(h), 1000u);
  EXPECT_EQ(std::memcmp(GlobalLock(h), "abcd", 4), 0);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalReAlloc(h, SIZE_T{1} << 40, GMEM_MOVEABLE), nullptr);  // refused, block unchanged
  EXPECT_EQ(GlobalSize(h), 1000u);
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalFree(h), h);  // a second free is refused
}

TEST_F(ClipboardTest, ContentsBelongToTheWindowThatEmptiedItAndDelayedDataIsRenderedOnce) {
  HWND a = MakeOwner("a"), b = MakeOwner("b");
  ASSERT_EQ(PutText(a, "Grüße"), "");
  EXPECT_EQ(GetClipboardOwner(), a);

  // A second window takes over: the first hears of it. It announces a format without data.
  ASSERT_TRUE(OpenClipboard(b));
  HGLOBAL early = GlobalAlloc(GMEM_MOVEABLE, 1);
  EXPECT_EQ(SetClipboardData(CF_TEXT, early), nullptr) << "not before EmptyClipboard";
  GlobalFree(early);
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(Heard(), (std::vector<std::string>{"destroyclipboard"}));
  SetClipboardData(PanelFormat(), nullptr);
  SetClipboardData(CF_TEXT, nullptr);
  CloseClipboard();
  EXPECT_TRUE(IsClipboardFormatAvailable(PanelFormat()));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_EQ(EnumClipboardFormats(0), PanelFormat());
  EXPECT_EQ(EnumClipboardFormats(PanelFormat()), CF_TEXT);
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), 0u);
  EXPECT_EQ(CountClipboardFormats(), 2);

  Heard().clear();
  ASSERT_TRUE(OpenClipboard(a));
  EXPECT_EQ(Text(GetClipboardData(PanelFormat())), "spät");
  EXPECT_EQ(Text(GetClipboardData(PanelFormat())), "spät");
  CloseClipboard();
  EXPECT_EQ(Heard(), (std::vector<std::string>{"render " + std::to_string(PanelFormat())}));
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "only while open";

  char name[8];
  EXPECT_EQ(GetClipboardFormatNameA(PanelFormat(), name, sizeof name), 7);
  EXPECT_STREQ(name, "CF_Korv");
  EXPECT_EQ(RegisterClipboardFormatA("CF_KorvantaConsolux"), PanelFormat());
  DestroyWindow(a);
  DestroyWindow(b);
}

#if defined(KV_UI_WITH_X11)

namespace {

// Each test has its own X server and the X11 back end.
class X11Clipboard : public UiTest {
 protected:
  void SetUp() override {
    if (XvfbServer::FindProgram("Xvfb").empty() || XvfbServer::FindProgram("xclip").empty())
      KV_MISSING_PEER("Xvfb or xclip is not installed");
    // A peer process uses the server of the test that started it.
    if (std::getenv("KV_TEST_PEER")) {
      display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    } else {
      ASSERT_TRUE(server.Start()) << "Xvfb did not start";
      display = server.Name();
      setenv("DISPLAY", display.c_str(), 1);
    }
    ASSERT_TRUE(kv::ui::SelectBackendForTesting("x11"));
    UiTest::SetUp();
    Heard().clear();
    owner = MakeOwner("clip owner");
  }
  void TearDown() override {
    if (!display.empty()) {
      UiTest::TearDown();
      kv::ui::SelectBackendForTesting("headless");
    }
  }
  XvfbServer server;
  std::string display;
  HWND owner = nullptr;
};

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}  // namespace

TEST_F(X11Clipboard, OurTextIsOtherProgramsUtf8AndTheirsIsOurText) {
  ASSERT_EQ(PutText(owner, "Grüße"), "");
  std::string out;
  EXPECT_EQ(RunTool({"xclip", "-o", "-selection", "clipboard"}, display, "", &out), 0);
  EXPECT_EQ(out, "Grüße");
  out.clear();
  EXPECT_EQ(RunTool({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}, display, "", &out), 0);
  EXPECT_NE(out.find("UTF8_STRING"), std::string::npos) << out;

  // xclip takes the clipboard: we lose ours and read its text.
  pid_t xclip = StartTool({"xclip", "-quiet", "-i", "-selection", "clipboard"}, display, "Straße");
  ASSERT_GT(xclip, 0);
  ASSERT_TRUE(PumpUntil([&] { return !Heard().empty(); })) << "the owner was not told it lost the clipboard";
  EXPECT_EQ(Heard(), (std::vector<std::string>{"destroyclipboard"}));
  ASSERT_TRUE(OpenClipboard(owner));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(Text(GetClipboardData(CF_TEXT)), "Straße");
  CloseClipboard();
  // Ours again: xclip ends when it loses the selection.
  ASSERT_EQ(PutText(owner, "wieder"), "");
  EXPECT_EQ(WaitTool(xclip), 0);
}

// The second process of the test below: it puts a registered format on the clipboard and keeps
// serving until another program takes the clipboard. It exists only in the process that test
// starts, so no other run lists it.
class PeerServingARegisteredFormat : public X11Clipboard {
 public:
  void TestBody() override {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    ASSERT_TRUE(kv::ui::SetClipboardBytes(PanelFormat(), bytes.data(), bytes.size()));
    CloseClipboard();
    std::printf("ready\n");
    std::fflush(stdout);
    EXPECT_TRUE(PumpUntil([&] { return !Heard().empty(); }, 4000));
  }
};
[[maybe_unused]] const bool kPeerRegistered =
    std::getenv("KV_TEST_PEER") != nullptr &&
    (::testing::RegisterTest("X11Clipboard", "PeerServesARegisteredFormat", nullptr, nullptr, __FILE__, __LINE__,
                             []() -> X11Clipboard* { return new PeerServingARegisteredFormat; }),
     true);

TEST_F(X11Clipboard, RegisteredFormatsTravelByteForByteBetweenProcesses) {
  setenv("KV_TEST_PEER", "1", 1);
  pid_t peer = StartTool({SelfPath(), "--gtest_filter=X11Clipboard.PeerServesARegisteredFormat"}, display);
  unsetenv("KV_TEST_PEER");
  ASSERT_GT(peer, 0);
  ASSERT_TRUE(PumpUntil([&] { return kv::ui::testing::PumpMessages() >= 0 && IsClipboardFormatAvailable(PanelFormat()); }, 4000));
  std::string targets;
  EXPECT_EQ(RunTool({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}, display, "", &targets), 0);
  EXPECT_NE(targets.find("CF_KorvantaConsolux"), std::string::npos) << targets;
  ASSERT_TRUE(OpenClipboard(owner));
  HANDLE h = GetClipboardData(PanelFormat());
  ASSERT_TRUE(h);
  ASSERT_EQ(GlobalSize(h), 256u);
  auto* p = static_cast<const unsigned char*>(GlobalLock(h));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(p[i], i);
  GlobalUnlock(h);
  CloseClipboard();
  // Taking the clipboard over lets the peer end.
  ASSERT_EQ(PutText(owner, "fertig"), "");
  EXPECT_EQ(WaitTool(peer), 0);
}

namespace {

// Numbered lines, so that a lost or doubled piece shows.
std::string LargeText(std::size_t size) {
  std::string s;
  s.reserve(size + 32);
  for (unsigned n = 0; s.size() < size; ++n) s += "Zeile " + std::to_string(n) + "\n";
  s.resize(size);
  return s;
}

std::string LargeBytes(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return s;
}

}  // namespace

// xclip sends what is larger than one request in pieces (INCR).
TEST_F(X11Clipboard, LargeDataFromAnotherProgramArrivesWhole) {
  struct Case {
    std::size_t size;
    bool binary;  // the registered format, else text
  };
  const Case cases[] = {{300u << 10, false}, {10u << 20, false}, {50u << 20, false}, {10u << 20, true}};
  for (const Case& c : cases) {
    const std::string data = c.binary ? LargeBytes(c.size) : LargeText(c.size);
    ASSERT_EQ(PutText(owner, "unseres"), "");
    Heard().clear();
    std::vector<std::string> args{"xclip", "-quiet", "-i", "-selection", "clipboard"};
    if (c.binary) args.insert(args.end(), {"-t", "CF_KorvantaConsolux"});
    pid_t xclip = StartTool(args, display, data);
    ASSERT_GT(xclip, 0);
    ASSERT_TRUE(PumpUntil([&] { return !Heard().empty(); })) << "xclip did not take the clipboard";
    ASSERT_TRUE(OpenClipboard(owner));
    HANDLE h = GetClipboardData(c.binary ? PanelFormat() : CF_TEXT);
    ASSERT_TRUE(h) << c.size;
    const std::string got(static_cast<const char*>(GlobalLock(h)), GlobalSize(h) - (c.binary ? 0 : 1));
    GlobalUnlock(h);
    CloseClipboard();
    EXPECT_EQ(got.size(), c.size);
    EXPECT_TRUE(got == data) << c.size << " bytes came changed";
    // Ours again: xclip ends when it loses the selection.
    ASSERT_EQ(PutText(owner, "wieder"), "");
    EXPECT_EQ(WaitTool(xclip), 0);
  }
}

TEST_F(X11Clipboard, TextOverTheBoundIsRefused) {
  const std::string text = LargeText(kv::ui::kMaxClipboardBytes + (6u << 20));
  ASSERT_EQ(PutText(owner, "unseres"), "");
  Heard().clear();
  pid_t xclip = StartTool({"xclip", "-quiet", "-i", "-selection", "clipboard"}, display, text);
  ASSERT_GT(xclip, 0);
  ASSERT_TRUE(PumpUntil([&] { return !Heard().empty(); })) << "xclip did not take the clipboard";
  ASSERT_TRUE(OpenClipboard(owner));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  HANDLE h = GetClipboardData(CF_TEXT);
  EXPECT_EQ(h, nullptr) << (h ? GlobalSize(h) : 0) << " bytes pasted";
  CloseClipboard();
  ::kill(xclip, SIGTERM);
  WaitTool(xclip);
}

// Larger than one request of the server: served in pieces, and the program goes on.
TEST_F(X11Clipboard, AnotherProgramReadsALargeCopyWhole) {
  const std::string text = LargeText(40u << 20);
  ASSERT_EQ(PutText(owner, text), "");
  std::string out;
  EXPECT_EQ(RunTool({"xclip", "-o", "-selection", "clipboard"}, display, "", &out), 0);
  EXPECT_EQ(out.size(), text.size());
  EXPECT_TRUE(out == text) << "the text came changed";

  const std::string bytes = LargeBytes(40u << 20);
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  ASSERT_TRUE(kv::ui::SetClipboardBytes(PanelFormat(), bytes.data(), bytes.size()));
  CloseClipboard();
  out.clear();
  EXPECT_EQ(RunTool({"xclip", "-o", "-selection", "clipboard", "-t", "CF_KorvantaConsolux"}, display, "", &out), 0);
  EXPECT_EQ(out.size(), bytes.size());
  EXPECT_TRUE(out == bytes) << "the bytes came changed";

  // Still here, and still serving.
  ASSERT_EQ(PutText(owner, "danach"), "");
  out.clear();
  EXPECT_EQ(RunTool({"xclip", "-o", "-selection", "clipboard"}, display, "", &out), 0);
  EXPECT_EQ(out, "danach");
}

#endif
