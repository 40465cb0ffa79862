#include "platform/media/mci.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/msgqueue.h"

namespace {

// A mono 16-bit wave file of `frames` frames.
void WriteWave(const std::string& path, std::uint32_t rate, std::uint32_t frames) {
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = frames * 2;
  std::ofstream out(path, std::ios::binary);
  out << "RIFF" << u32(36 + bytes) << "WAVEfmt " << u32(16) << u16(1) << u16(1) << u32(rate) << u32(rate * 2) << u16(2)
      << u16(16) << "data" << u32(bytes) << std::string(bytes, '\0');
}

// The next MM_MCINOTIFY for the window within the time; 0 when none came.
WPARAM WaitNotify(HWND window, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == MM_MCINOTIFY && msg.hwnd == window) return msg.wParam;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
  }
}

class MciTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::EnsureThreadQueue();
    dir_ = std::filesystem::temp_directory_path() / ("kvmci_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    kv::media::SetMciPcmName("null");
  }
  void TearDown() override {
    kv::media::CloseAllMciDevicesForTesting();
    kv::media::SetMciPcmName("");
    std::filesystem::remove_all(dir_);
  }
  std::string File(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
  HWND window_ = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x4242));
};

TEST_F(MciTest, CommandsThatCannotWork) {
  WriteWave(File("a b.wav"), 8000, 800);
  std::ofstream(File("text.wav")) << "no wave";
  struct Case {
    std::string command;
    MCIERROR error;
  };
  const Case cases[] = {
      {"open waveaudio!" + File("missing.wav") + " alias wave", MCIERR_FILE_NOT_FOUND},
      {"open waveaudio!" + File("text.wav") + " alias wave", MCIERR_INVALID_FILE},
      {"open sequencer!" + File("a b.wav") + " alias wave", MCIERR_INVALID_DEVICE_NAME},
      {"open waveaudio!" + File("a b.wav"), MCIERR_MISSING_PARAMETER},
      {"play nothing notify", MCIERR_INVALID_DEVICE_NAME},
      {"close nothing", MCIERR_INVALID_DEVICE_NAME},
      {"record wave", MCIERR_UNRECOGNIZED_COMMAND},
  };
  for (const Case& c : cases) EXPECT_EQ(mciSendStringA(c.command.c_str(), nullptr, 0, window_), c.error) << c.command;
  // A path with a blank opens; the alias is taken once.
  const std::string open = "open waveaudio!" + File("a b.wav") + " alias wave";
  EXPECT_EQ(mciSendStringA(open.c_str(), nullptr, 0, window_), 0u);
  EXPECT_EQ(mciSendStringA(open.c_str(), nullptr, 0, window_), MCIERR_DUPLICATE_ALIAS);
  EXPECT_EQ(mciSendStringA("play wave sideways", nullptr, 0, window_), MCIERR_UNRECOGNIZED_COMMAND);
  EXPECT_EQ(mciSendStringA("close wave", nullptr, 0, nullptr), 0u);
  EXPECT_EQ(mciSendStringA("close wave", nullptr, 0, nullptr), MCIERR_INVALID_DEVICE_NAME);
}

TEST_F(MciTest, AFinishedPlayNotifiesSuccessAfterItsLength) {
  WriteWave(File("half.wav"), 8000, 4000);  // half a second
  ASSERT_EQ(mciSendStringA(("open waveaudio!" + File("half.wav") + " alias wave").c_str(), nullptr, 0, window_), 0u);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(mciSendStringA("play wave notify", nullptr, 0, window_), 0u);
  EXPECT_EQ(WaitNotify(window_, 10000), MCI_NOTIFY_SUCCESSFUL);
  // Played in real time even on a device that takes data at any speed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
  EXPECT_EQ(mciSendStringA("close wave", nullptr, 0, nullptr), 0u);
}

TEST_F(MciTest, StopEndsThePlayAndNotifiesBoth) {
  WriteWave(File("long.wav"), 8000, 8000 * 30);
  ASSERT_EQ(mciSendStringA(("open waveaudio!" + File("long.wav") + " alias wave").c_str(), nullptr, 0, window_), 0u);
  ASSERT_EQ(mciSendStringA("play wave notify", nullptr, 0, window_), 0u);
  ASSERT_EQ(mciSendStringA("stop wave notify", nullptr, 0, window_), 0u);
  std::vector<WPARAM> codes{WaitNotify(window_, 5000), WaitNotify(window_, 5000)};
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<WPARAM>{MCI_NOTIFY_SUCCESSFUL, MCI_NOTIFY_ABORTED}));
  // Closing a playing device ends it too.
  ASSERT_EQ(mciSendStringA("play wave", nullptr, 0, window_), 0u);
  EXPECT_EQ(mciSendStringA("close wave", nullptr, 0, nullptr), 0u);
  EXPECT_EQ(WaitNotify(window_, 200), 0u);  // that play asked for no notification
}

TEST_F(MciTest, APcmThatCannotOpenFailsThePlay) {
  WriteWave(File("a.wav"), 8000, 80);
  kv::media::SetMciPcmName("no_such_pcm_kv");
  ASSERT_EQ(mciSendStringA(("open waveaudio!" + File("a.wav") + " alias wave").c_str(), nullptr, 0, window_), 0u);
  EXPECT_EQ(mciSendStringA("play wave notify", nullptr, 0, window_), MCIERR_HARDWARE);
  EXPECT_EQ(WaitNotify(window_, 100), 0u);
}

}  // namespace
