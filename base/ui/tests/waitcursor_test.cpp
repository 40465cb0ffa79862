// The user-interface layer's wait cursor, as the libraries without a window layer reach it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/ui/uiservices.h"
#include "base/waitcursor.h"
#include "platform/ui/wndapi.h"

namespace {

const bool g_headless = [] {
  setenv("KV_UI_BACKEND", "headless", 0);
  return true;
}();

TEST(WaitCursor, TheInstalledCursorShowsTheHourglassOverNestedScopesAndPutsBackTheOneBefore) {
  const HCURSOR arrow = ::LoadCursorA(nullptr, IDC_ARROW);
  const HCURSOR wait = ::LoadCursorA(nullptr, IDC_WAIT);
  ::SetCursor(arrow);
  kv::SetWaitCursorService(nullptr);
  {
    kv::CWaitCursorScope none;  // nothing installed
    EXPECT_EQ(::GetCursor(), arrow);
  }
  kv::app::InstallUiServices();
  {
    kv::CWaitCursorScope outer;
    EXPECT_EQ(::GetCursor(), wait);
    {
      kv::CWaitCursorScope inner;
      EXPECT_EQ(::GetCursor(), wait);
    }
    EXPECT_EQ(::GetCursor(), wait) << "the outer scope still runs";
  }
  EXPECT_EQ(::GetCursor(), arrow);
  kv::SetWaitCursorService(nullptr);
}

}  // namespace
