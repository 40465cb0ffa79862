// Each control's picture against its golden (ImageMagick: no pixel may differ), the resource
// pictures' sizes as ImageMagick reads them, and the label face as fontconfig resolves it.
// KV_UPDATE_GOLDENS=1 writes the goldens anew.
#include "controls_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/controls/chkbit.h"
#include "app/controls/consoleres.h"
#include "app/controls/consolebitmaps.h"
#include "app/controls/faders.h"
#include "app/controls/knob.h"
#include "app/controls/panfaders.h"
#include "app/controls/spinctrl.h"
#include "app/controls/zoomedfader.h"
#include "app/controls/zoomfader.h"
#include "platform/ui/capture.h"
#include "testing/outsideprogram.h"
#include "testing/peers.h"

namespace {

namespace fs = std::filesystem;
using kvctltest::ControlsTest;

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = kvtest::Popen(command + " 2>&1")) {
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

class GoldenTest : public ControlsTest {
 protected:
  void SetUp() override {
    if (kvtest::XvfbServer::FindProgram("compare").empty() || kvtest::XvfbServer::FindProgram("identify").empty())
      KV_MISSING_PEER("ImageMagick is not installed");
    ControlsTest::SetUp();
    dir = fs::temp_directory_path() / ("kvcontrols-goldens-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
    ControlsTest::TearDown();
  }
  // The window's picture against the golden `name`.png.
  void Check(CWnd& wnd, const std::string& name) {
    Pump();  // the parent's own first paint, which would cover its children
    wnd.RedrawWindow();
    const fs::path out = dir / (name + ".png");
    ASSERT_TRUE(kv::ui::WriteWindowPng(wnd.m_hWnd, out.c_str()));
    const fs::path golden = fs::path(KV_CONTROLS_DATA) / "goldens" / (name + ".png");
    if (const char* update = std::getenv("KV_UPDATE_GOLDENS"); update != nullptr && std::string(update) == "1") {
      fs::create_directories(golden.parent_path());
      fs::copy_file(out, golden, fs::copy_options::overwrite_existing);
      return;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden;
    const std::string differing = Shell("compare -metric AE '" + golden.string() + "' '" + out.string() + "' null:");
    EXPECT_EQ(differing, "0") << name;
  }
  fs::path dir;
};

TEST_F(GoldenTest, EveryControlDrawsItsGolden) {
  CBitmap backing;
  backing.Attach(kv::ctl::LoadConsoleBitmap("IDB_FADER_BACKING_24BIT"));
  CMFC_Fader2 fader;
  ASSERT_TRUE(fader.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 33, 191}, &parent, 1));
  fader.m_pBackground = &backing;
  fader.SetRange(0.0f, 127.0f, 0.0f, 0.0f, 127.0f);
  fader.SetValue(101.0f, FALSE);
  Check(fader, "fader_101");
  fader.m_bFramed = TRUE;
  fader.SetColor(0x969696);
  Check(fader, "fader_framed");

  CMFC_PanFader2 pan;
  ASSERT_TRUE(pan.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{40, 0, 96, 12}, &parent, 2));
  pan.SetRange(0.0f, 1.0f, 0.25f, 0.0f, 1.0f, 0, RGB(220, 40, 40), "Pan");
  Check(pan, "pan_red_quarter");

  CMFC_Knob2 knob;
  ASSERT_TRUE(knob.Create(RECT{100, 0, 130, 30}, &parent, 3));
  knob.Setup(0.0f, 127.0f, 96.0f, 0, 0.0f, 127.0f, 15, 0, 0, 0, 1, 0, 0xFFFFFF);
  Check(knob, "knob_96");

  for (const char* caption : {"Chorus", "Reverb", ""}) {
    CMFC_HorzFader horz;
    ASSERT_TRUE(horz.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{140, 0, 195, 23}, &parent, 4));
    horz.SetRange(0.0f, 1.0f, 0.6f, 0.0f, 1.0f, 0, RGB(40, 160, 220), caption);
    Check(horz, std::string("horz_") + (*caption ? caption : "plain"));
  }

  CMFC_LEDIndicator led;
  ASSERT_TRUE(led.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{200, 0, 212, 16}, &parent, 5));
  led.Setup(TRUE, 255, 60, FALSE, ::GetSysColor(COLOR_BTNFACE));
  Check(led, "led_lit");

  CZoomFader zoom(1.0f, 100.0f, 1.0f, 100.0f, 10.0f, 1.0f, TRUE, 1, "", "", TRUE, 128, 0x000040, FALSE, FALSE, TRUE, FALSE, 0.0f, 7,
                  FALSE, 0, 0);
  ASSERT_TRUE(zoom.Create(RECT{0, 200, 120, 216}, &parent, 6));
  Check(zoom, "zoom_log_buttons");

  CSpinCtrl spin(&parent);
  ASSERT_TRUE(spin.Create(RECT{220, 0, 232, 25}, &parent, 7));
  Check(spin, "spin");

  // The zoomed popup of a fader without caption or markings.
  kv::ui::testing::PressMouse(zoom.m_hWnd, 60, 8);
  Pump();
  CWnd* popup = zoom.GetPopup();
  ASSERT_NE(popup, nullptr);
  Check(*popup, "zoomed_popup");
  kv::ui::testing::ReleaseMouse(popup->m_hWnd, 100, 20);
  Pump();
  EXPECT_EQ(zoom.GetPopup(), nullptr);
}

TEST_F(GoldenTest, ResourcePicturesHaveTheirSizes) {
  struct Case {
    const char* name;
    int w, h;
  };
  const Case cases[] = {{"IDB_FADER_BACKING", 33, 191},          {"IDB_VERT_FADER_THUMB_GREY", 16, 30},
                        {"IDB_VERT_FADER_THUMB_GREY_24BIT", 16, 30}, {"IDB_HORZ_FADER_THUMB_ALPHA", 10, 11},
                        {"IDB_PAN_THUMB_ALPHA_MASK", 18, 9},     {"IDB_CONSOLE_BACKGROUND", 893, 715},
                        {"IDB_HORZ_FADER_BACKGROUND", 55, 23},   {"IDB_HORZ_FADER_REVERB_24BIT", 55, 25},
                        {"IDB_HORZ_FADER_CHORUS", 55, 25},       {"IDB_HORZ_FADER_LIT_8BIT", 51, 9},
                        {"IDB_HORZ_FADER_LIT_24BIT", 51, 9},     {"IDB_PAN", 56, 12},
                        {"IDB_PAN_24BIT", 56, 12},               {"IDB_AUX_PRE_BTN", 19, 11},
                        {"IDB_AUX_POST_BTN_24BIT", 19, 11},      {"IDB_MENU_GLINT_SMALL", 14, 7},
                        {"IDB_MENUBUTTON_BACKGROUND_24BIT", 230, 24}, {"IDB_HORZ_FADER_THUMB_BASE", 10, 11},
                        {"IDB_PAN_THUMBS_PLAIN", 18, 9},         {"IDB_KNOB_BASE", 30, 30},
                        {"IDB_KNOB_BASE_ALPHA", 30, 30}};
  for (const Case& c : cases) {
    HBITMAP bitmap = kv::ctl::LoadConsoleBitmap(c.name);
    ASSERT_NE(bitmap, nullptr) << c.name;
    const fs::path out = dir / (std::string(c.name) + ".png");
    ASSERT_TRUE(kv::ui::WriteBitmapPng(bitmap, out.c_str()));
    ::DeleteObject(bitmap);
    EXPECT_EQ(Shell("identify -format '%w x %h' '" + out.string() + "'"), std::to_string(c.w) + " x " + std::to_string(c.h)) << c.name;
  }
  EXPECT_NE(::LoadCursorA(AfxGetResourceHandle(), "DRAG_VERTICAL"), ::LoadCursorA(nullptr, IDC_ARROW));
}

TEST_F(GoldenTest, TheLabelFaceResolvesThroughFontconfig) {
  if (kvtest::XvfbServer::FindProgram("fc-match").empty()) KV_MISSING_PEER("fontconfig is not installed");
  kv::ctl::RegisterConsoleResources();
  const CString face = kv::ui::LoadResString(kv::ctl::kIdsLabelFace);
  EXPECT_STREQ(face.GetString(), "Arial");
  EXPECT_NE(Shell("fc-match " + std::string(face.GetString())).find("Liberation Sans"), std::string::npos);
}

}  // namespace
