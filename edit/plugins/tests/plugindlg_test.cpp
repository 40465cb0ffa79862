// The plug-in dialog over fake plug-in pages: page set-up and tabs, OK and Cancel, the audition
// button against a fake transport, and presets that a later opening restores.
#include "ui_test_util.h"

#include <memory>
#include <string>
#include <vector>

#include "core/seq.h"
#include "edit/plugins/plugindlg.h"
#include "edit/plugins/presetaudition.h"
#include "edit/plugins/tests/plugin_fakes.h"
#include "edit/plugins/tests/plugin_pages.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "testing/tempdir.h"

namespace {

using kvtest::ModalScript;
using namespace kvtest;

class PlugInDlgTest : public kvtest::AuditionUiTest {
 protected:
  void SetUp() override {
    kvtest::AuditionUiTest::SetUp();
    CoInitialize(nullptr);
    ASSERT_EQ(CoRegisterClassObject(kPageA, &factoryA, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookieA), S_OK);
    ASSERT_EQ(CoRegisterClassObject(kPageB, &factoryB, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookieB), S_OK);
  }
  void TearDown() override {
    CoRevokeClassObject(cookieA);
    CoRevokeClassObject(cookieB);
    CoUninitialize();
    EXPECT_TRUE(log.live.empty());  // the dialog let go of every page
    kvtest::AuditionUiTest::TearDown();
  }

  PageLog log;
  PageFactory factoryA{"Allgemein", &log};
  PageFactory factoryB{"Hall", &log};
  DWORD cookieA = 0;
  DWORD cookieB = 0;
};

// Without pages, or with a page that cannot be made, nothing is shown and the answer is Cancel.
TEST_F(PlugInDlgTest, WithoutPagesNothingIsShown) {
  const std::vector<std::vector<CLSID>> lists = {{}, {kPageA, kMissingPage}};
  for (const auto& pages : lists) {
    FakePlugIn plugIn;
    plugIn.pages = pages;
    CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", nullptr, nullptr);
    ModalScript script({[&](HWND) { ADD_FAILURE() << "shown"; }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(script.StepsRun(), 0);
    EXPECT_TRUE(log.live.empty());
  }
}

// Pages sit on titled tabs; a tab change activates the other page unless the current one refuses
// to leave; OK needs the page's Apply and writes its value into the plug-in.
TEST_F(PlugInDlgTest, TabsApplyAndOk) {
  FakePlugIn plugIn;
  plugIn.value = 3;
  plugIn.pages = {kPageA, kPageB};
  CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Reverb", nullptr, nullptr);
  std::vector<std::string> tabs;
  std::string caption;
  bool presetsShown = false;
  auto choose = [](HWND d, int index) {
    HWND tab = ::GetDlgItem(d, kIdPageTabs);
    ::SendMessageA(tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    NMHDR header{tab, static_cast<UINT_PTR>(kIdPageTabs), TCN_SELCHANGE};
    ::SendMessageA(d, WM_NOTIFY, static_cast<WPARAM>(kIdPageTabs), reinterpret_cast<LPARAM>(&header));
  };
  ModalScript script({[&](HWND d) {
                        caption = Text(d);
                        presetsShown = ::IsWindowVisible(::GetDlgItem(d, kIdPresetCombo)) != FALSE;
                        HWND tab = ::GetDlgItem(d, kIdPageTabs);
                        const int count = static_cast<int>(::SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0));
                        for (int i = 0; i < count; ++i) {
                          char text[64] = {};
                          TCITEMA item{};
                          item.mask = TCIF_TEXT;
                          item.pszText = text;
                          item.cchTextMax = sizeof text;
                          ::SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
                          tabs.push_back(text);
                        }
                        log.deactivateResult = E_FAIL;
                        choose(d, 1);
                        EXPECT_EQ(dialog.GetCurrentPage(), 0);
                        EXPECT_EQ(::SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
                        log.deactivateResult = S_OK;
                        choose(d, 1);
                        EXPECT_EQ(dialog.GetCurrentPage(), 1);
                        auto* page = log.live.size() == 2 ? log.live[1] : nullptr;
                        ASSERT_NE(page, nullptr);
                        ::SetWindowTextA(page->Field(), "17");
                        log.applyResult = E_FAIL;
                        Press(d, IDOK);
                      },
                      [&](HWND d) {
                        EXPECT_TRUE(::IsWindowVisible(d));  // refused: still open
                        log.applyResult = S_OK;
                        Press(d, 57670);
                        Press(d, IDOK);
                      }});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(caption, "Reverb");
  EXPECT_TRUE(presetsShown);
  EXPECT_EQ(tabs, (std::vector<std::string>{"Allgemein", "Hall"}));
  EXPECT_EQ(plugIn.value, 17);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"activate Allgemein", "deactivate Allgemein", "deactivate Allgemein",
                                                 "activate Hall", "apply Hall", "help .\\", "apply Hall",
                                                 "deactivate Hall"}));
}

// SetAuditioning switches every direct child of the dialog and the button's caption; the kept
// caption comes back. EnableAuditionButton gives the button back with the focus.
TEST_F(PlugInDlgTest, SetAuditioningSwitchesEveryDirectChild) {
  FakePlugIn plugIn;
  plugIn.persists = false;  // hidden preset row: its controls are switched as well
  kvtest::CountingCommand command;
  CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", &command, nullptr);
  std::vector<bool> on;
  std::vector<bool> off;
  std::string stopCaption;
  std::string idleCaption;
  bool buttonAlone = false;
  bool rowHidden = false;
  ModalScript script({[&](HWND d) {
    rowHidden = !::IsWindowVisible(::GetDlgItem(d, kIdPresetCombo)) && !::IsWindowEnabled(::GetDlgItem(d, kIdPresetSave));
    dialog.SetAuditioning(TRUE);
    EXPECT_TRUE(dialog.IsAuditioning());
    for (HWND c = ::GetWindow(d, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) on.push_back(::IsWindowEnabled(c));
    stopCaption = Text(::GetDlgItem(d, kIdAudition));
    dialog.EnableAuditionButton();
    buttonAlone = ::IsWindowEnabled(::GetDlgItem(d, kIdAudition)) && ::GetFocus() == ::GetDlgItem(d, kIdAudition) &&
                  !::IsWindowEnabled(::GetDlgItem(d, IDOK));
    dialog.SetAuditioning(FALSE);
    for (HWND c = ::GetWindow(d, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) off.push_back(::IsWindowEnabled(c));
    idleCaption = Text(::GetDlgItem(d, kIdAudition));
    Press(d, IDCANCEL);
  }});
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_GE(on.size(), 10u);  // nine controls and the page
  EXPECT_EQ(on, std::vector<bool>(on.size(), false));
  EXPECT_EQ(off, std::vector<bool>(off.size(), true));
  EXPECT_EQ(stopCaption, "Stop");
  EXPECT_EQ(idleCaption, "H\u00f6ren");
  EXPECT_TRUE(buttonAlone);
  EXPECT_TRUE(rowHidden);
}

// The audition applies the page, plays with "Stop" on the focused button and the rest disabled,
// and gives everything back afterwards; a press while playing stops the transport.
TEST_F(PlugInDlgTest, AuditionAndItsStop) {
  for (const bool pressWhilePlaying : {false, true}) {
    SCOPED_TRACE(pressWhilePlaying);
    FakePlugIn plugIn;
    kvtest::CountingCommand command;
    CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", &command, nullptr);
    transport.startsPlaying = TRUE;
    transport.stopAfter = pressWhilePlaying ? 0 : 3;
    transport.idleRounds = 0;
    transport.stops = 0;
    log.calls.clear();
    HWND window = nullptr;
    std::vector<std::string> seen;
    transport.onIdle = [&] {
      HWND button = ::GetDlgItem(window, kIdAudition);
      seen.push_back(Text(button) + (::IsWindowEnabled(button) ? "+" : "-") + (::GetFocus() == button ? "f" : "") +
                     (::IsWindowEnabled(::GetDlgItem(window, IDOK)) ? " ok" : ""));
      if (pressWhilePlaying && transport.idleRounds == 1) Press(window, kIdAudition);
    };
    std::string after;
    ModalScript script({[&](HWND d) {
                          window = d;
                          ::SetWindowTextA(log.live[0]->Field(), "9");
                          Press(d, kIdAudition);
                        },
                        [&](HWND d) {
                          after = Text(::GetDlgItem(d, kIdAudition)) + (::IsWindowEnabled(::GetDlgItem(d, IDOK)) ? " ok" : "");
                          Press(d, IDCANCEL);
                        }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    transport.onIdle = nullptr;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], "Stop+f");
    EXPECT_EQ(after, "H\u00f6ren ok");
    EXPECT_EQ(plugIn.value, 9);  // the page was applied before the audition
    EXPECT_EQ(command.doIts, 1);
    EXPECT_EQ(transport.stops, pressWhilePlaying ? 1 : 0);
    EXPECT_FALSE(transport.playing);
  }
}

// The button is hidden without a command, for a command that cannot audition and while the
// transport plays.
TEST_F(PlugInDlgTest, TheButtonIsOfferedOnlyWhenAnAuditionCanStart) {
  kvtest::CountingCommand able;
  kvtest::CountingCommand unable;
  unable.canAudition = FALSE;
  const struct {
    CCommand* command;
    BOOL playing;
    bool offered;
  } cases[] = {{&able, FALSE, true}, {nullptr, FALSE, false}, {&unable, FALSE, false}, {&able, TRUE, false}};
  for (const auto& c : cases) {
    FakePlugIn plugIn;
    CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", c.command, nullptr);
    transport.playing = c.playing;
    bool offered = false;
    ModalScript script({[&](HWND d) {
      HWND button = ::GetDlgItem(d, kIdAudition);
      offered = ::IsWindowVisible(button) && ::IsWindowEnabled(button);
      Press(d, IDCANCEL);
    }});
    dialog.DoModal();
    transport.playing = FALSE;
    EXPECT_EQ(offered, c.offered);
  }
}

// A preset saved in the dialog is chosen and applied when the dialog opens again for the same
// plug-in, on the page shown last; after a change by hand the next opening chooses none.
TEST_F(PlugInDlgTest, ReopeningRestoresTheLastPresetAndPage) {
  FakePlugIn plugIn;
  plugIn.pages = {kPageA, kPageB};
  plugIn.value = 5;
  {
    CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", nullptr, nullptr);
    ModalScript script({[&](HWND d) {
      ::SetWindowTextA(log.live[0]->Field(), "64");
      ::SetWindowTextA(::GetDlgItem(d, kIdPresetCombo), "Kathedrale");
      Press(d, kIdPresetSave);
    },
    [&](HWND d) {
      HWND tab = ::GetDlgItem(d, kIdPageTabs);
      ::SendMessageA(tab, TCM_SETCURSEL, 1, 0);
      NMHDR header{tab, static_cast<UINT_PTR>(kIdPageTabs), TCN_SELCHANGE};
      ::SendMessageA(d, WM_NOTIFY, static_cast<WPARAM>(kIdPageTabs), reinterpret_cast<LPARAM>(&header));
      Press(d, IDCANCEL);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  }
  plugIn.value = 1;
  std::string chosen;
  std::string field;
  int page = -1;
  {
    CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", nullptr, nullptr);
    ModalScript script({[&](HWND d) {
      chosen = Text(::GetDlgItem(d, kIdPresetCombo));
      page = dialog.GetCurrentPage();
      field = Text(log.live[1]->Field());
      log.live[1]->Site()->OnStatusChange(PROPPAGESTATUS_DIRTY);
      Press(d, IDCANCEL);
    }});
    dialog.DoModal();
  }
  EXPECT_EQ(chosen, "Kathedrale");
  EXPECT_EQ(plugIn.value, 64);  // applied at once
  EXPECT_EQ(page, 1);
  EXPECT_EQ(field, "64");  // the page read the loaded state again
  {
    CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", nullptr, nullptr);
    ModalScript script({[&](HWND d) {
      chosen = Text(::GetDlgItem(d, kIdPresetCombo));
      Press(d, IDCANCEL);
    }});
    dialog.DoModal();
  }
  EXPECT_EQ(chosen, "");
}

// The site answers as a page site and nothing more.
TEST_F(PlugInDlgTest, TheSiteAnswersAsAPageSite) {
  FakePlugIn plugIn;
  CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", nullptr, nullptr);
  IPropertyPageSite* site = &dialog;
  void* out = nullptr;
  EXPECT_EQ(site->QueryInterface(IID_IPropertyPageSite, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(site));
  EXPECT_EQ(site->QueryInterface(IID_IPersistStream, &out), E_NOINTERFACE);
  EXPECT_EQ(site->Release(), 0u);
  DWORD locale = 0;
  EXPECT_EQ(site->GetLocaleID(&locale), S_OK);
  EXPECT_EQ(site->GetLocaleID(nullptr), E_INVALIDARG);
  IUnknown* container = nullptr;
  EXPECT_EQ(site->GetPageContainer(&container), E_NOTIMPL);
  EXPECT_EQ(site->TranslateAccelerator(nullptr), S_FALSE);
  EXPECT_EQ(site->OnStatusChange(PROPPAGESTATUS_DIRTY), S_OK);
}

}  // namespace
