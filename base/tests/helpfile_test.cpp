#include "base/helpfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/path.h"

namespace {

class HelpFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::SetHelpService([this](const kv::HelpRequest& r) -> DWORD_PTR {
      requests_.push_back(r);
      return r.command == HH_INITIALIZE ? cookie_ : 1;
    });
  }
  void TearDown() override { kv::SetHelpService(nullptr); }

  std::vector<kv::HelpRequest> requests_;
  DWORD_PTR cookie_ = 0x1234;
  HWND owner_ = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x42));
};

TEST_F(HelpFileTest, InitTakesAFullPathOrTheModulesFolder) {
  CHelpFile help;
  EXPECT_TRUE(help.Init(nullptr, owner_, "C:\\Help\\zarvost.chm"));
  EXPECT_EQ(help.GetPath(), "C:\\Help\\zarvost.chm");
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].command, HH_INITIALIZE);

  CHelpFile local;
  EXPECT_TRUE(local.Init(GetModuleHandleA(nullptr), owner_, "zarvost.chm"));
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(local.GetPath().str(), (exe.parent_path() / "zarvost.chm").string());

  requests_.clear();
  CHelpFile none;
  EXPECT_FALSE(none.Init(nullptr, owner_, "zarvost.chm"));  // a bare name needs a module
  EXPECT_FALSE(none.Init(GetModuleHandleA(nullptr), owner_, ""));
  EXPECT_FALSE(none.Init(GetModuleHandleA(nullptr), owner_, nullptr));
  EXPECT_TRUE(requests_.empty());

  cookie_ = 0;  // the service refuses
  CHelpFile refused;
  EXPECT_FALSE(refused.Init(nullptr, owner_, "/usr/share/help/x.chm"));
  EXPECT_FALSE(refused.IsInitialized());
  EXPECT_EQ(refused.Show(HELP_CONTEXT, 5), 0u);
}

TEST_F(HelpFileTest, ShowMapsEveryCommandAndPassesOwnerFileAndData) {
  CHelpFile help;
  ASSERT_TRUE(help.Init(nullptr, owner_, "/opt/help/zarvost.chm"));
  struct Case {
    UINT command;
    UINT mapped;
  };
  const Case cases[] = {
      {HELP_CONTEXT, HH_HELP_CONTEXT},         {HELP_QUIT, HH_CLOSE_ALL},
      {HELP_INDEX, HH_DISPLAY_INDEX},          {HELP_CONTEXTPOPUP, HH_DISPLAY_TEXT_POPUP},
      {HELP_CONTEXTMENU, HH_TP_HELP_CONTEXTMENU}, {HELP_WM_HELP, HH_TP_HELP_WM_HELP},
      {HELP_FINDER, HH_DISPLAY_TOPIC},         {0x0105, HH_DISPLAY_TOPIC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    requests_.clear();
    EXPECT_EQ(help.Show(c.command, 0x20000 + 147), 1u);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].command, c.mapped);
    EXPECT_EQ(requests_[0].owner, owner_);
    EXPECT_EQ(requests_[0].file, "/opt/help/zarvost.chm");
    EXPECT_EQ(requests_[0].data, 0x20000u + 147);
  }
  requests_.clear();
  help.Show(HELP_CONTEXT, 1, "/other/file.chm");
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].file, "/other/file.chm");
}

TEST_F(HelpFileTest, UninitEndsTheSessionWithItsCookie) {
  CHelpFile help;
  EXPECT_EQ(help.Show(HELP_CONTEXT, 1), 0u);  // not initialised
  EXPECT_TRUE(requests_.empty());
  ASSERT_TRUE(help.Init(nullptr, owner_, "/opt/help/zarvost.chm"));
  help.Uninit();
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[1].command, HH_UNINITIALIZE);
  EXPECT_EQ(requests_[1].data, 0x1234u);
  EXPECT_FALSE(help.IsInitialized());
  EXPECT_EQ(help.Show(HELP_CONTEXT, 1), 0u);
  help.Uninit();
  EXPECT_EQ(requests_.size(), 2u);
}

TEST(HelpServiceTest, DefaultServiceGivesCookiesAndReportsAMissingHtmlFile) {
  kv::SetHelpService(nullptr);
  const DWORD_PTR a = kv::CallHelpService(nullptr, nullptr, HH_INITIALIZE, 0);
  const DWORD_PTR b = kv::CallHelpService(nullptr, nullptr, HH_INITIALIZE, 0);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  // No HTML form of the file exists, so nothing is started.
  EXPECT_EQ(kv::CallHelpService(nullptr, "/nonexistent/dir/zarvost.chm", HH_HELP_CONTEXT, 3), 0u);
  EXPECT_EQ(kv::CallHelpService(nullptr, "", HH_DISPLAY_TOPIC, 0), 0u);
}

}  // namespace
