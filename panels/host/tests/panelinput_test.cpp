// MIDI input reaching panels: system-exclusive chunks joined into one message, partial messages
// dropped, note-offs and note-ons of velocity 0 as notes of velocity 0, the observer attached only
// while panels listen, and the update mode deciding whether widgets move.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "panels/actions/tests/actions_fixture.h"
#include "panels/host/panelinput.h"
#include "platform/com/runtime.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "settings/u8/u8control.h"
#include "testing/tempdir.h"

namespace {

std::vector<BYTE> Bytes(std::initializer_list<int> list) {
  std::vector<BYTE> bytes;
  for (int b : list) bytes.push_back(static_cast<BYTE>(b));
  return bytes;
}

constexpr const char* kRolandText = "$F0 $41 $10 $42 $12 $40 $00 $7F vol Checksum_5 $F7";

class PanelInputTest : public kvtest::ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    SetUserInterfaceThread(TRUE);
    Drain();
    ASSERT_TRUE(observer().AddPanel(panel.get()));
  }
  void TearDown() override {
    observer().RemovePanel(panel.get());
    Drain();
    ActionsTest::TearDown();
  }
  static CPanelEventObserver& observer() { return CPanelEventObserver::Get(); }
  // The kinds of the posted panel messages, each dispatched as the main loop does.
  static std::vector<int> Dispatch() {
    std::vector<int> kinds;
    MSG msg{};
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message != observer().GetMsgId()) continue;
      kinds.push_back(static_cast<int>(msg.wParam));
      EXPECT_TRUE(CPanelEventObserver::DispatchInput(&msg));
    }
    return kinds;
  }
  static void Drain() {
    MSG msg{};
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) CPanelEventObserver::DispatchInput(&msg);
  }
  void Chunk(std::initializer_list<int> bytes) {
    const std::vector<BYTE> b = Bytes(bytes);
    observer().OnSysx(b.data(), static_cast<int>(b.size()));
  }
};

TEST_F(PanelInputTest, ASystemExclusiveMessageInChunksArrivesOnceWhole) {
  Widget("vol", 8, nullptr, kRolandText, nullptr, 0, 0);
  Chunk({0xF0, 0x41, 0x10, 0x42});
  Chunk({0x12, 0x40, 0x00});
  EXPECT_TRUE(Dispatch().empty());
  Chunk({0x7F, 0x55, 0x00, 0xF7});
  EXPECT_EQ(Dispatch(), std::vector<int>{CPanelEventObserver::kSysx});
  EXPECT_EQ(Var("vol")->GetValue(), 0x55);
}

TEST_F(PanelInputTest, PartialMessagesAreDroppedAndTheirRestIgnored) {
  Widget("vol", 8, nullptr, kRolandText, nullptr, 0, 0);
  // A continuation without its start.
  Chunk({0x12, 0x40, 0x00, 0x7F, 0x11, 0x00, 0xF7});
  EXPECT_TRUE(Dispatch().empty());
  // A controller between two chunks.
  Chunk({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40});
  observer().OnMessage(static_cast<DWORD>(0xB0 | (7 << 8) | (100 << 16)));
  Chunk({0x00, 0x7F, 0x22, 0x00, 0xF7});
  EXPECT_EQ(Dispatch(), std::vector<int>{CPanelEventObserver::kEvent});
  EXPECT_EQ(Var("vol")->GetValue(), 0);
  // A message that never ends grows no further than its bound.
  Chunk({0xF0, 0x41});
  const std::vector<BYTE> filler(64 * 1024, 0x01);
  for (std::size_t sent = 0; sent <= CPanelEventObserver::kMaxSysx; sent += filler.size()) {
    observer().OnSysx(filler.data(), static_cast<int>(filler.size()));
  }
  Chunk({0x00, 0xF7});
  EXPECT_TRUE(Dispatch().empty());
}

TEST_F(PanelInputTest, NoteOffsAndSilentNoteOnsArriveOnceAsNotesOfVelocityZero) {
  struct Case {
    DWORD message;
    std::vector<int> kinds;
  } cases[] = {
      {0x90 | (60 << 8) | (0 << 16), {CPanelEventObserver::kNoteOff}},
      {0x83 | (61 << 8) | (40 << 16), {CPanelEventObserver::kNoteOff}},
      {0x90 | (62 << 8) | (90 << 16), {CPanelEventObserver::kEvent}},
  };
  for (const Case& c : cases) {
    observer().OnMessage(c.message);
    EXPECT_EQ(Dispatch(), c.kinds) << std::hex << c.message;
  }
}

TEST_F(PanelInputTest, ControllersMoveWidgetsOnlyInUpdateMode) {
  Widget("vol", 0xB0, nullptr, "7", "vol", 0);
  observer().OnMessage(static_cast<DWORD>(0xB0 | (7 << 8) | (100 << 16)));
  Dispatch();
  EXPECT_EQ(Var("vol")->GetValue(), 100);
  panel->SetUpdateFromInput(0);
  observer().OnMessage(static_cast<DWORD>(0xB0 | (7 << 8) | (20 << 16)));
  Dispatch();
  EXPECT_EQ(Var("vol")->GetValue(), 100);
}

TEST_F(PanelInputTest, TheObserverListensOnlyWhilePanelsAreRegistered) {
  EXPECT_TRUE(observer().IsAttached());
  EXPECT_FALSE(observer().AddPanel(panel.get()));  // once
  CPanel other(seq, &host);
  EXPECT_TRUE(observer().AddPanel(&other));
  EXPECT_EQ(observer().GetPanelCount(), 2);
  EXPECT_TRUE(observer().RemovePanel(&other));
  EXPECT_FALSE(observer().RemovePanel(&other));
  EXPECT_TRUE(observer().IsAttached());
  EXPECT_TRUE(observer().RemovePanel(panel.get()));
  EXPECT_FALSE(observer().IsAttached());
  // Detached, the monitor's input reaches no panel.
  CMidiInputMonitor::NotifyMessage(0xB0 | (7 << 8) | (100 << 16));
  EXPECT_TRUE(Dispatch().empty());
  ASSERT_TRUE(observer().AddPanel(panel.get()));
  CMidiInputMonitor::NotifyMessage(0xB0 | (7 << 8) | (100 << 16));
  EXPECT_EQ(Dispatch(), std::vector<int>{CPanelEventObserver::kEvent});
}

// A program that ends with a panel still registered ends: the observer leaves the input monitor
// while the monitor's own state still stands.
TEST_F(PanelInputTest, TheProgramEndsWithAPanelStillRegistered) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    observer().AddPanel(panel.get());
    std::exit(0);
  }
  int status = -1;
  pid_t ended = 0;
  for (int i = 0; i < 500 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i) ::usleep(20000);
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ASSERT_EQ(ended, child) << "the program hung at its end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The U-8's control object (the tree's double) hears the input the panels get, while one of its
// windows or a wizard is open.
TEST_F(PanelInputTest, TheInputReachesTheU8ControlObjectAsShortMessagesAndWholeSysx) {
  kvtest::TempDir config;
  kv::SetConfigRootForTesting(config.Path());
  kv::registry::ReloadForTesting();
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  void* dll = ::dlopen(KV_U8_DOUBLE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(dll, nullptr);
  auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(dll, "DllRegisterServer"));
  auto log = reinterpret_cast<const char* (*)()>(::dlsym(dll, "KvU8DoubleLog"));
  auto reset = reinterpret_cast<void (*)(int, int)>(::dlsym(dll, "KvU8DoubleReset"));
  ASSERT_TRUE(reg != nullptr && log != nullptr && reset != nullptr);
  ASSERT_EQ(reg(), S_OK);
  ASSERT_EQ(CreateU8Control(), S_OK);
  reset(0, 0);
  auto calls = [&] {
    std::vector<std::string> lines;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    reset(0, 0);
    return lines;
  };

  observer().OnMessage(static_cast<DWORD>(0xB0 | (7 << 8) | (100 << 16)));
  Dispatch();
  EXPECT_TRUE(calls().empty());  // nothing of the device is open
  SetU8SurfaceMode(kU8ModeGuitar);
  observer().OnMessage(static_cast<DWORD>(0xB8 | (7 << 8) | (100 << 16)));
  Chunk({0xF0, 0x41, 0x10});
  Chunk({0x00, 0x21, 0xF7});
  Dispatch();
  EXPECT_EQ(calls(), (std::vector<std::string>{"Notify 666 963 " + std::to_string(0xB8 | (7 << 8) | (100 << 16)),
                                               "Notify 666 964 240 65 16 0 33 247"}));

  ShutdownU8Control(0);
  GetU8Link() = U8LinkState{};
  CoUninitialize();
  ::dlclose(dll);
  kv::SetConfigRootForTesting("");
  kv::registry::ReloadForTesting();
}

}  // namespace
