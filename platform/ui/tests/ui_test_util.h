// Shared helpers of the window-layer tests: a logging window class and a fixture that leaves no
// window, capture or focus behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstring>

#include "platform/ui/capture.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"

namespace kvtest {

// Messages seen by windows of the logging class, as "name:WM_X" strings.
std::vector<std::string>& Log();
// Only the entries whose message is in `names`.
std::vector<std::string> LogOf(const std::vector<std::string>& names);
std::string MsgName(UINT message);
// The class "KvTestLog": logs every message (named windows only), then DefWindowProc.
// Behaviour switches per window name: "failcreate" returns -1 from WM_CREATE, "failnc" FALSE
// from WM_NCCREATE.
LPCSTR LogClass();
HWND MakeTop(const char* name, int x = 10, int y = 10, int w = 200, int h = 150, DWORD style = WS_OVERLAPPED | WS_VISIBLE);
HWND MakeChild(HWND parent, const char* name, int x, int y, int w, int h, DWORD style = WS_CHILD | WS_VISIBLE, UINT id = 0);

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  static int Pump() { return kv::ui::testing::PumpMessages(); }
};

}  // namespace kvtest
