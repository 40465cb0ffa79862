// The program's application object for in-process tests (one per test program), a private
// configuration root per test, and a main frame on the headless display.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/zarvost/korvantaapp.h"
#include "app/zarvost/mainframe.h"
#include "base/ui/uiservices.h"
#include "platform/ui/testing.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"

CKorvantaApp& TestApp();

class ZarvostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("kvzarvost_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "config");
    kv::SetConfigRootForTesting((root_ / "config").string());
    kv::registry::ReloadForTesting();
    kv::zarvost::RegisterProgramResources();
    kv::app::InstallUiServices();
    CKorvantaApp& app = TestApp();
    app.m_pszRegistryKey = "Korvanta Music Software\\Korvanta ZARVO Start";
    app.m_pszProfileName = "1.0";
    app.SetWarningSink([this](const CString& text) { warnings.push_back(text.GetString()); });
  }
  void TearDown() override {
    CloseFrame();
    TestApp().SetWarningSink(nullptr);
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    std::filesystem::remove_all(root_);
  }
  CMainFrame* OpenFrame() {
    frame = new CMainFrame;
    // A failed creation has deleted the frame.
    if (!frame->LoadFrame(CMainFrame::kResourceId, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) return frame = nullptr;
    TestApp().m_pMainWnd = frame;
    frame->ShowWindow(SW_SHOW);
    kv::ui::testing::PumpMessages();
    return frame;
  }
  void CloseFrame() {
    if (frame != nullptr && frame->GetSafeHwnd() != nullptr) frame->DestroyWindow();
    frame = nullptr;
    TestApp().m_pMainWnd = nullptr;
    kv::ui::testing::PumpMessages();
  }
  std::filesystem::path root_;
  CMainFrame* frame = nullptr;
  std::vector<std::string> warnings;
};
