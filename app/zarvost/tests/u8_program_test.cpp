// The whole program on a display of its own with the U-8's control object (the tree's double)
// registered and its script file where the profile points: the start opens the object with the
// script, advises the program's sink, tells it 961 and activates it; the exit tells it 962 and
// deactivates, terminates and releases it, in this order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/zarvost/tests/program_fixture.h"
#include "testing/plugins/graphends.h"

namespace kvprogram {
namespace {

class ProgramU8Test : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path script = dir_ / "U8Effect.ctl";
    std::ofstream(script) << "";
    std::ofstream(dir_ / "config" / "KORVANTA.INI") << "[WINKORV]\nU8ScriptPath=" << script.string() << "\n";
    kv::SetConfigRootForTesting((dir_ / "config").string());
    kv::registry::ReloadForTesting();
    ASSERT_EQ(plugtest::CallExport(KV_U8_DOUBLE_PATH, "DllRegisterServer"), S_OK);
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    ::setenv("KV_U8_DOUBLE_LOG", (dir_ / "u8calls.log").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KV_U8_DOUBLE_LOG");
    ProgramTest::TearDown();
  }
  std::string Calls() { return ReadFile(dir_ / "u8calls.log"); }
};

TEST_F(ProgramU8Test, TheStartConnectsTheObjectAndTheExitShutsItDown) {
  const pid_t pid = Start({}, "u8.log");
  ASSERT_NE(pid, 0);
  ASSERT_FALSE(FindWindow().empty()) << ReadFile(dir_ / "u8.log");
  for (int i = 0; i < 500 && Calls().find("Activate") == std::string::npos; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Calls(), "Open ZARVO Start " + (dir_ / "U8Effect.ctl").string() +
                         "\nQueryContainer\nFindConnectionPoint\nAdvise\nNotify 666 961\nActivate\n");
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "u8.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "u8.log"))) << ReadFile(dir_ / "u8.log");
  const std::string calls = Calls();
  EXPECT_NE(calls.find("Activate\nNotify 666 962\nDeactivate\nTerminate\nUnadvise 77\nReleased\n"), std::string::npos) << calls;
}

}  // namespace
}  // namespace kvprogram
