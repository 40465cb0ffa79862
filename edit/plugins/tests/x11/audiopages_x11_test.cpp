// The fade curve editor, the graphic EQ page, the audio export and the plug-in menu on a real X
// server, driven by real X input (xdotool): a dragged node shows in the picture of the screen, the
// arrow keys move a slider and its text follows, Enter on a name in the export dialog brings up its
// question, and a plug-in chosen from its group's sub-menu opens its dialog.
#include "ui_test_util.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/screencolor.h"
#include "audio/base/auddocument.h"
#include "base/ui/uiservices.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "edit/audio/audcmdclasses.h"
#include "edit/plugins/exportaudio.h"
#include "edit/plugins/fadeenvelope.h"
#include "edit/plugins/graphiceq.h"
#include "edit/plugins/plugindlg.h"
#include "edit/plugins/pluginmanager.h"
#include "edit/plugins/presetaudition.h"
#include "edit/plugins/tests/plugin_fakes.h"
#include "core/audiobus.h"
#include "platform/ui/commctrl.h"
#include "testing/outsideprogram.h"
#include "testing/peers.h"
#include "testing/programrun.h"
#include "testing/x11session.h"
#include "audio/engine/tests/fx/testplugins.h"
#include "platform/com/runtime.h"
#include "platform/ui/menu.h"
#include "testing/plugins/gain/gain_ids.h"

namespace {

using kvtest::ModalScript;

class AudioPagesX11Test : public kvtest::AuditionUiTest {
 protected:
  void SetUp() override {
    const std::string reason = session.Start();
    if (session.Failed()) FAIL() << reason;
    if (!reason.empty()) KV_MISSING_PEER(reason);
    AuditionUiTest::SetUp();
    kv::app::InstallUiServices();
    InitScreenColors();
  }
  void TearDown() override {
    if (!session.Running()) return;
    ::ClipCursor(nullptr);
    AuditionUiTest::TearDown();
    session.Stop();
  }
  void Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> all{session.Xdotool()};
    all.insert(all.end(), args.begin(), args.end());
    kvtest::RunTool(all, session.Server().Name(), "", nullptr);
  }
  std::string X(const std::string& command) { return kvtest::RunX(session.Server().Name(), command); }
  // Waits until the server shows a window of the whole title, which then has the keyboard.
  bool Shown(const std::string& title) {
    std::string id;
    if (!kvtest::PumpUntil([&] { return !(id = X("xdotool search --onlyvisible --name '^" + title + "$'")).empty(); }, 400)) {
      return false;
    }
    Xdo({"windowfocus", "--sync", id.substr(0, id.find('\n'))});
    // The window takes the focus in as it comes; only then may the test move it to a control.
    kvtest::PumpUntil([] { return false; }, 50);
    return true;
  }

  kvtest::X11Session session;
};

TEST_F(AudioPagesX11Test, ADraggedFadeNodeShowsWhereItWasDropped) {
  if (kvtest::XvfbServer::FindProgram("import").empty()) KV_MISSING_PEER("ImageMagick is not installed");
  CEnvelopeCtl fade(0, 10000, FALSE);
  fade.LoadStockFade(3);
  CFadeEnvelopeDlg dialog(&fade, 3, FALSE);
  CPoint drop;
  int points = 0;
  std::string pixel;
  const std::filesystem::path picture = std::filesystem::temp_directory_path() / ("kvfade-" + std::to_string(::getpid()) + ".png");
  ModalScript script({[&](HWND d) {
    // Halfway along the falling line, dragged 12 pixels up.
    CPoint middle = fade.ToClient(POINT{5000, 5000});
    fade.ClientToScreen(&middle);
    drop = CPoint(middle.x, middle.y - 12);
    Xdo({"mousemove", "--sync", std::to_string(middle.x), std::to_string(middle.y)});
    Xdo({"mousedown", "1"});
    Xdo({"mousemove", std::to_string(drop.x), std::to_string(drop.y)});
    Xdo({"mouseup", "1"});
    kvtest::PumpUntil([&] { return !fade.IsDragging() && fade.GetPointCount() == 3; });
    points = fade.GetPointCount();
    ::UpdateWindow(fade.m_hWnd);
    kvtest::PumpUntil([] { return false; }, 20);
    X("import -window root '" + picture.string() + "'");
    pixel = X("convert '" + picture.string() + "' -format '%[pixel:p{" + std::to_string(drop.x) + "," + std::to_string(drop.y) +
              "}]' info:");
    ::PostMessageA(d, WM_COMMAND, IDOK, 0);
  }});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  std::filesystem::remove(picture);
  ASSERT_EQ(points, 3);
  // The node sits where it was let go, and the curve is drawn through it.
  CPoint node = fade.ToClient(fade.GetPoint(1));
  EXPECT_NEAR(fade.GetPoint(1).x, 5000, 200);
  EXPECT_GT(fade.GetPoint(1).y, 5000);
  const COLORREF draw = GetScreenColor(5);
  char expected[40];
  std::snprintf(expected, sizeof expected, "(%d,%d,%d)", GetRValue(draw), GetGValue(draw), GetBValue(draw));
  EXPECT_NE(pixel.find(expected), std::string::npos) << pixel << " at " << drop.x << "," << drop.y << " node " << node.x << ","
                                                     << node.y;
}

TEST_F(AudioPagesX11Test, TheArrowKeysMoveAnEqSliderAndItsTextFollows) {
  GraphicEqBands bands;
  CGraphicEQPropPage page(&bands);
  CPresetAuditionPropertySheet sheet(doc.get(), &kv::edit::kPresetsGraphEq, nullptr, "Graphischer EQ", nullptr, 0);
  sheet.AddPage(&page);
  std::string text;
  ModalScript script({[&](HWND d) {
    ASSERT_TRUE(Shown("Graphischer EQ"));
    HWND slider = ::GetDlgItem(page.GetSafeHwnd(), CGraphicEQPropPage::kFirstSliderId);
    RECT r{};
    ::GetWindowRect(slider, &r);
    Xdo({"mousemove", "--sync", std::to_string((r.left + r.right) / 2), std::to_string(r.top + 2)});
    ::SetFocus(slider);
    Xdo({"key", "Up", "Up", "Up"});
    kvtest::PumpUntil([&] { return bands.gains[0].m_value == 3; });
    char gain[32] = {};
    ::GetDlgItemTextA(page.GetSafeHwnd(), CGraphicEQPropPage::kFirstTextId, gain, sizeof gain);
    text = gain;
    ::PostMessageA(d, WM_COMMAND, IDOK, 0);
  }});
  sheet.DoModal();
  EXPECT_EQ(bands.gains[0].m_value, 3);
  EXPECT_EQ(text, "+1dB");
}

class OneBus final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
  int GetVirtualBusCount() override { return 1; }
  CString GetVirtualBusDescription(int) override { return "Main"; }
};

TEST_F(AudioPagesX11Test, EnterOnANameInTheExportDialogAsksAboutTheLeftAndRightFiles) {
  const int savedBuses = kv::midi::g_virtualMainCount.load();
  kv::midi::g_virtualMainCount = 1;
  OneBus audio;
  CAudDocument* savedAudio = seq->m_pAudDoc;
  seq->m_pAudDoc = &audio;
  CTrack* track = CTrack::Create(seq, 0, 0);
  track->GetStrip().SetPort(-1);
  doc->RebuildTrackMap();
  CMixdownParams options;
  options.eachSourceOwnMix = 0;
  const std::filesystem::path folder = std::filesystem::path(config.Path()) / "out";
  std::filesystem::create_directories(folder);
  const std::string folderText = folder.string();
  CFileExportAudioDlg dialog(doc.get(), &options);
  dialog.m_ofn.lpstrInitialDir = folderText.c_str();
  std::string box, question;
  int phase = 0;  // 0 before the name is typed, 1 waiting for the question, 2 answered
  int waited = 0;
  pid_t enter = 0;
  // A driver of its own: until the Return has come the dialog waits for input. The question's
  // window is then looked for on the server by its title, without pumping, and answered OK.
  kv::ui::testing::SetModalDriver([&](HWND modal) {
    char title[64] = {};
    ::GetWindowTextA(modal, title, sizeof title);
    const bool theDialog = std::string(title) == "Audio exportieren";
    if (theDialog && phase == 0) {
      phase = 1;
      if (!Shown("Audio exportieren")) return false;
      ::SendDlgItemMessageA(modal, CFileExportAudioDlg::kFormatId, CB_SETCURSEL, 1, 0);
      ::SetFocus(::GetDlgItem(modal, KV_FD_FILENAME));
      Xdo({"type", "--delay", "10", "mix.wav"});
      // Started, not waited for: a pump meanwhile would hand the key to the field and not to the
      // dialog's own loop, which makes Enter its OK.
      enter = kvtest::StartTool({session.Xdotool(), "key", "Return"}, session.Server().Name());
      return true;
    }
    if (theDialog) {
      if (phase == 2 || ++waited > 300) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return true;
    }
    question = title;
    const std::string search = "DISPLAY='" + session.Server().Name() + "' xdotool search --onlyvisible --name '^" + question +
                               "$' 2>/dev/null";
    for (int tries = 0; tries < 200 && box.empty(); ++tries) {
      if (FILE* pipe = kvtest::Popen(search)) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, pipe) != nullptr) box = line;
        ::pclose(pipe);
      }
      if (box.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    phase = 2;
    ::PostMessageA(modal, WM_COMMAND, IDOK, 0);
    return true;
  });
  const INT_PTR result = dialog.DoModal();
  kv::ui::testing::SetModalDriver(nullptr);
  if (enter > 0) ::waitpid(enter, nullptr, 0);
  seq->m_pAudDoc = savedAudio;
  kv::midi::g_virtualMainCount = savedBuses;
  EXPECT_FALSE(box.empty()) << "the question box '" << question << "' was not on the screen";
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(std::string(options.filePath.GetString()), (folder / "mix*.wav").string());
  EXPECT_EQ(options.channelFormat, 1);
}

}  // namespace

namespace {

// The built plug-in menu, walked with the keyboard into the group "Alpha" and its "Chorus...":
// the gain's dialog comes up with its pages and the preset row on the screen, and Escape leaves
// no undo entry.
TEST_F(AudioPagesX11Test, AGroupedPlugInChosenFromTheMenuOpensItsDialog) {
  if (kvtest::XvfbServer::FindProgram("import").empty()) KV_MISSING_PEER("ImageMagick is not installed");
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  ASSERT_EQ(plugtest::CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer"), S_OK);
  ASSERT_EQ(plugtest::CallExport(KV_GAIN_PLUGIN_PATH, "DllRegisterServer"), S_OK);
  ASSERT_EQ(plugtest::CallExport(KV_GAIN_PAGES_PATH, "DllRegisterServer"), S_OK);
  CAudioPlugInManager* audio = CAudioPlugInManager::GetInstance();
  const std::pair<const char*, CLSID> kPlugIns[] = {
      {"Alpha Chorus", CLSID_TestGainPaged}, {"Alpha Compressor", CLSID_TestGain}, {"Zeta Chorus", CLSID_TestGainMono}};
  for (const auto& [name, clsid] : kPlugIns) {
    auto* plugIn = new CAudioPlugIn(clsid, IID_IBaseFilter, name, "", "", -1);
    plugIn->m_bOffline = TRUE;
    audio->InsertSorted(plugIn);
  }
  audio->GroupByNamePrefix();
  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_STRING, 100, "AUDIO PLUGIN ROOT");
  audio->InsertPlugInMenu(&menu, FALSE);
  HMENU effects = ::GetSubMenu(menu, 0);
  ASSERT_NE(effects, nullptr);

  HWND owner = kvtest::MakeTop("Plugin Menu", 40, 40, 300, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_TRUE(Shown("Plugin Menu"));
  Xdo({"mousemove", "--sync", "1", "1"});  // the pointer stays off the menu
  int rounds = 0;
  // The keys come from tools of their own: a tool run here would pump the menu's input past it.
  std::vector<pid_t> tools;
  auto keys = [&](std::vector<std::string> names) {
    std::vector<std::string> args{session.Xdotool(), "key", "--delay", "40"};
    args.insert(args.end(), names.begin(), names.end());
    tools.push_back(kvtest::StartTool(args, session.Server().Name()));
  };
  bool keysSent = false;
  kv::ui::testing::SetModalDriver([&](HWND) {
    if (!keysSent) {
      keysSent = true;
      keys({"Down", "Down", "Right", "Return"});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ++rounds < 2000;
  });
  const UINT chosen = static_cast<UINT>(::TrackPopupMenu(effects, TPM_RETURNCMD, 60, 60, 0, owner, nullptr));
  kv::ui::testing::SetModalDriver(nullptr);
  ASSERT_EQ(chosen, 56832u);
  ASSERT_EQ(audio->GetPlugInFromCommand(chosen)->GetFullName(), "Alpha Chorus");

  const std::filesystem::path picture =
      std::filesystem::temp_directory_path() / ("kvplugin-" + std::to_string(::getpid()) + ".png");
  int tabs = -1;
  bool comboShown = false;
  std::string comboPixel;
  std::string facePixel;
  bool escaped = false;
  rounds = 0;
  kv::ui::testing::SetModalDriver([&](HWND dialog) {
    if (!escaped) {
      escaped = true;
      // The dialog is titled with the item text of the plug-in's menu entry.
      if (!Shown("Chorus")) return false;
      tabs = static_cast<int>(::SendMessageA(::GetDlgItem(dialog, kIdPageTabs), TCM_GETITEMCOUNT, 0, 0));
      HWND combo = ::GetDlgItem(dialog, kIdPresetCombo);
      comboShown = combo != nullptr && ::IsWindowVisible(combo);
      RECT c{};
      ::GetWindowRect(combo, &c);
      RECT d{};
      ::GetWindowRect(dialog, &d);
      ::UpdateWindow(dialog);
      kvtest::PumpUntil([] { return false; }, 20);
      X("import -window root '" + picture.string() + "'");
      // "r,g,b" of a point of the picture.
      auto pixel = [&](int x, int y) {
        const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
        return X("convert '" + picture.string() + "' -format '%[fx:int(255*" + at + ".r+0.5)],%[fx:int(255*" + at +
                 ".g+0.5)],%[fx:int(255*" + at + ".b+0.5)]' info:");
      };
      comboPixel = pixel(c.left + 6, (c.top + c.bottom) / 2);
      facePixel = pixel(c.left + 6, d.bottom - 4);
      keys({"Escape"});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ++rounds < 2000;
  });
  audio->InsertPlugInFromCommand(chosen, doc.get());
  kv::ui::testing::SetModalDriver(nullptr);
  for (pid_t tool : tools) {
    if (tool > 0) ::waitpid(tool, nullptr, 0);
  }
  std::filesystem::remove(picture);
  EXPECT_EQ(tabs, 4);  // "Gain", "Kanäle", "Info" and the mixing tab
  EXPECT_TRUE(comboShown);
  // The preset row's edit field is drawn in the window colour on the dialog's face.
  const COLORREF window = ::GetSysColor(COLOR_WINDOW);
  char expected[40];
  std::snprintf(expected, sizeof expected, "%d,%d,%d", GetRValue(window), GetGValue(window), GetBValue(window));
  EXPECT_EQ(comboPixel.substr(0, comboPixel.find_first_of("\r\n")), expected);
  EXPECT_NE(comboPixel, facePixel);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  ::DestroyWindow(owner);
  audio->Terminate();
  CoFreeUnusedLibraries();
  CoUninitialize();
}

}  // namespace
