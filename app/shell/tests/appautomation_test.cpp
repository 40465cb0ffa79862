// The application's automation object: Play starts and stops only when that changes something;
// the window commands reach the main window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/appautomation.h"

namespace {

TEST(AppAutomationTest, PlayChangesTheTransportOnlyWhenNeeded) {
  bool playing = false;
  std::vector<std::string> log;
  CKorvantaAppAutomation::Hooks hooks;
  hooks.isPlaying = [&] { return playing; };
  hooks.play = [&] { log.push_back("play"); };
  hooks.stop = [&] { log.push_back("stop"); };
  CKorvantaAppAutomation app(hooks);
  struct Case {
    bool playing;
    BOOL write;
    const char* action;
  } cases[] = {{false, FALSE, nullptr}, {false, TRUE, "play"}, {true, TRUE, nullptr}, {true, FALSE, "stop"}};
  for (const Case& c : cases) {
    playing = c.playing;
    log.clear();
    EXPECT_EQ(app.GetPlay(), c.playing ? TRUE : FALSE);
    app.SetPlay(c.write);
    EXPECT_EQ(log, c.action ? std::vector<std::string>{c.action} : std::vector<std::string>{}) << c.playing << c.write;
  }
}

TEST(AppAutomationTest, WindowCommandsAndTheActiveDocument) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "KvAutomationMain";
  RegisterClassA(&wc);
  HWND main = CreateWindowExA(0, "KvAutomationMain", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(main);
  CDocument doc;
  CDocument* active = nullptr;
  CKorvantaAppAutomation::Hooks hooks;
  hooks.mainWindow = [main] { return main; };
  hooks.activeProjectDocument = [&] { return active; };
  CKorvantaAppAutomation app(hooks);
  app.Minimize();
  EXPECT_TRUE(IsIconic(main));
  app.Maximize();
  EXPECT_TRUE(IsZoomed(main));
  EXPECT_EQ(app.GetActiveDocument(), nullptr);
  active = &doc;
  EXPECT_EQ(app.GetActiveDocument(), &doc);
  DestroyWindow(main);
}

}  // namespace
