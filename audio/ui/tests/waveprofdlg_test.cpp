#include <gtest/gtest.h>

#include <string>

#include "audio/ui/waveprofdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"

namespace {

std::string Text(HWND hwnd) {
  char text[256] = {};
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

// The progress dialog shows the device under test and its Cancel button stops the run at the
// next pump.
TEST(WaveProfilerDialogTest, ShowsTheDeviceAndCancelStopsTheRun) {
  IWaveProfilerUi* ui = kv::audio::WaveProfilerWindows();
  ASSERT_TRUE(ui->Create(nullptr, "Wave Profiler (WDM Kernel Streaming)"));
  HWND dialog = CAudConfigDialog::GetActiveDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(IsWindowVisible(dialog));
  EXPECT_EQ(Text(dialog), "Wave Profiler (WDM Kernel Streaming)");
  EXPECT_EQ(Text(GetDlgItem(dialog, CWaveProfilerDialog::kDeviceId)), "Generische Windows-Multimedia-Hardware");
  ui->ShowDevice("Card (2 in, 2 out)");
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_EQ(Text(GetDlgItem(dialog, CWaveProfilerDialog::kDeviceId)), "Card (2 in, 2 out)");
  const std::string first = Text(GetDlgItem(dialog, CWaveProfilerDialog::kIconId));
  ui->ShowIcon(1);
  EXPECT_NE(Text(GetDlgItem(dialog, CWaveProfilerDialog::kIconId)), first);
  EXPECT_TRUE(ui->Pump());
  EXPECT_EQ(Text(GetDlgItem(dialog, 2)), "Abbrechen");
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, 2)));
  EXPECT_FALSE(ui->Pump());
  ui->Destroy();
  EXPECT_FALSE(IsWindow(dialog));
}

}  // namespace
