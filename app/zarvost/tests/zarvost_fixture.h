// The program's application object for in-process tests (one per test program), a private
// configuration root per test, and a main frame on the headless display.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>
#include <string>

#include "app/shell/ddeserver.h"
#include "app/zarvost/korvantaapp.h"
#include "app/zarvost/mainframe.h"
#include "base/ui/uiservices.h"
#include "platform/ui/testing.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"

CKorvantaApp& TestApp();

// A format 1 MIDI file of `tracks` tracks with one note each.
inline std::string WriteTrackFile(const std::filesystem::path& path, int tracks) {
  std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, static_cast<unsigned char>(tracks), 0, 120};
  for (int t = 0; t < tracks; ++t) {
    const unsigned char channel = static_cast<unsigned char>(t % 16);
    const std::vector<unsigned char> body = {0x00, static_cast<unsigned char>(0x90 | channel), 60, 100, 0x78,
                                             static_cast<unsigned char>(0x80 | channel), 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    bytes.insert(bytes.end(), {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<unsigned char>(body.size())});
    bytes.insert(bytes.end(), body.begin(), body.end());
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// A format 0 MIDI file with one note; with a copyright text when asked.
inline std::string WriteMidiFile(const std::filesystem::path& path, bool copyright) {
  std::vector<unsigned char> track;
  if (copyright) {
    const std::string text = "(c) Kv";
    track.insert(track.end(), {0x00, 0xFF, 0x02, static_cast<unsigned char>(text.size())});
    track.insert(track.end(), text.begin(), text.end());
  }
  track.insert(track.end(), {0x00, 0x90, 60, 100, 0x78, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 120, 'M', 'T', 'r', 'k', 0, 0, 0,
                                      static_cast<unsigned char>(track.size())};
  bytes.insert(bytes.end(), track.begin(), track.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// The answer of the running program's socket in `runtime` to a request, without its terminating
// zero; empty when it does not answer.
inline std::string AskProgram(const std::filesystem::path& runtime, const std::string& item) {
  const int fd = kv::dde::Connect((runtime / "ZARVO Start 1.0").string());
  if (fd < 0) return {};
  std::string answer;
  if (kv::dde::WriteFrame(fd, "REQUEST " + item)) {
    if (std::optional<std::string> frame = kv::dde::ReadFrame(fd)) answer = frame->c_str();
  }
  ::close(fd);
  return answer;
}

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
