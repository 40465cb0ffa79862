#include "app/framework/baseapp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/framework/tests/framework_fixture.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"
#include "testing/outsideprogram.h"

namespace {

using IniTest = ConfigRootTest;

std::string RunPython(const std::string& script) {
  std::string out;
  FILE* pipe = kvtest::Popen("python3 -c '" + script + "'");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

TEST_F(IniTest, ValuesWrittenWithTheDefaultSectionAreReadByOtherTools) {
  CBaseApp app;
  app.SetIniFile("Korvanta.ini", "Settings");
  EXPECT_EQ(std::filesystem::path(app.GetIniPath().GetString()).parent_path(), root_ / "config");

  ASSERT_TRUE(app.WriteIniString("NoCaptionDraw", "0"));
  ASSERT_TRUE(app.WriteIniString("ToolTempFileDir", "/tmp/x y"));
  ASSERT_TRUE(app.WriteIniString("Next", "4", "Tip"));

  EXPECT_EQ(app.GetIniInt("NoCaptionDraw", 1), 0);
  EXPECT_EQ(app.GetIniInt("Missing", 7), 7);
  EXPECT_EQ(app.GetIniInt("Next", 0, "Tip"), 4);
  CString text;
  app.GetIniString(text, "ToolTempFileDir");
  EXPECT_STREQ(text, "/tmp/x y");
  app.GetIniString(text, "Missing");
  EXPECT_STREQ(text, "");
  app.GetIniString(text, "Missing", "dflt", "Tip");
  EXPECT_STREQ(text, "dflt");

  char keys[64] = {};
  const int n = app.GetIniKeys(nullptr, keys, sizeof keys);
  EXPECT_EQ(std::string(keys, n), std::string("NoCaptionDraw\0ToolTempFileDir\0", 30));

  const std::string out = RunPython(
      "import configparser; c = configparser.ConfigParser(); c.optionxform = str; c.read(\"" +
      std::string(app.GetIniPath().GetString()) +
      "\"); print(c[\"Settings\"][\"NoCaptionDraw\"], c[\"Settings\"][\"ToolTempFileDir\"], c[\"Tip\"][\"Next\"], sep=\"|\")");
  EXPECT_EQ(out, "0|/tmp/x y|4\n");
}

TEST(AppFontsTest, LineHeightAndSmallFontFollowThePointSize) {
  CDC dc;
  ASSERT_TRUE(dc.CreateDC("DISPLAY", nullptr, nullptr, nullptr));
  const int dpi = dc.GetDeviceCaps(LOGPIXELSY);

  CreateAppFonts(8, 0, 600);
  const int line8 = g_nLineHeight;
  CFont* old = dc.SelectObject(&g_fontBold);
  TEXTMETRICA bold{};
  dc.GetTextMetrics(&bold);
  dc.SelectObject(old);
  EXPECT_EQ(line8, std::max<int>(8, bold.tmHeight + bold.tmExternalLeading));
  EXPECT_GE(line8, 8);
  EXPECT_GT(g_nAvgCharWidth, 0);

  LOGFONTA small{};
  ASSERT_GT(g_fontSmall.GetLogFont(&small), 0);
  EXPECT_EQ(small.lfHeight, -::MulDiv(::MulDiv(8, 9, 10), dpi, 72));
  EXPECT_STREQ(small.lfFaceName, "Arial");
  LOGFONTA boldLog{};
  ASSERT_GT(g_fontBold.GetLogFont(&boldLog), 0);
  EXPECT_EQ(boldLog.lfWeight, 600);
  EXPECT_EQ(boldLog.lfHeight, -::MulDiv(8, dpi, 72));
  LOGFONTA italic{};
  ASSERT_GT(g_fontItalic.GetLogFont(&italic), 0);
  EXPECT_TRUE(italic.lfItalic);
  EXPECT_EQ(italic.lfWeight, 400);

  CreateAppFonts(9, 0, 600);
  EXPECT_GT(g_nLineHeight, line8);
}

TEST(AppFontsTest, NamedWindowClassIsRegisteredOnce) {
  LPCSTR name = RegisterNamedWndClass("KvNamedClass", 0, nullptr, nullptr, nullptr);
  EXPECT_STREQ(name, "KvNamedClass");
  WNDCLASSA wc{};
  ASSERT_TRUE(::GetClassInfoA(AfxGetInstanceHandle(), "KvNamedClass", &wc));
  EXPECT_EQ(wc.lpfnWndProc, &::DefWindowProcA);
  EXPECT_STREQ(RegisterNamedWndClass("KvNamedClass", 0, nullptr, nullptr, nullptr), "KvNamedClass");
}

}  // namespace
