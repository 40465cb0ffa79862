// The plug-in dialog over fake plug-in pages: page set-up and tabs, OK and Cancel, the audition
// button against a fake transport, and presets that a later opening restores.
#include "ui_test_util.h"

#include <memory>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/loopremix.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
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

  // Picks a tab as a click would.
  static void Choose(HWND d, int index) {
    HWND tab = ::GetDlgItem(d, kIdPageTabs);
    ::SendMessageA(tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    NMHDR header{tab, static_cast<UINT_PTR>(kIdPageTabs), TCN_SELCHANGE};
    ::SendMessageA(d, WM_NOTIFY, static_cast<WPARAM>(kIdPageTabs), reinterpret_cast<LPARAM>(&header));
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
                        Choose(d, 1);
                        EXPECT_EQ(dialog.GetCurrentPage(), 0);
                        EXPECT_EQ(::SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
                        log.deactivateResult = S_OK;
                        Choose(d, 1);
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

namespace {

// The mixing switch appends the "Mischen" tab after the plug-in's one page: it starts on the mode
// given, offers the project's audio tracks and a new one, enables the return choices only for a
// submix and hands mode, return track and keep flag back after OK; a selected groove clip rules
// the submix out.
class MixingPageTest : public PlugInDlgTest {
 protected:
  void SetUp() override {
    PlugInDlgTest::SetUp();
    CTrack* vocals = CTrack::Create(seq, 0, -1);
    vocals->SetPort(-1);
    vocals->SetName("Gesang");
    CTrack* notes = CTrack::Create(seq, 1, 0);
    clips[0] = CStream::Create(vocals, 1, CStream::kClipStream);
    clips[1] = CStream::Create(notes, 1, CStream::kClipStream);
    CEvent note(CEvent::kNote);
    ASSERT_TRUE(clips[1]->InsertEventAt(0, &note));
    doc->RebuildTrackMap();
  }
  static std::vector<std::string> Entries(HWND page) {
    std::vector<std::string> out;
    HWND combo = ::GetDlgItem(page, CMixingPropPage::kReturnTrackId);
    const int count = static_cast<int>(::SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[64] = {};
      ::SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  }
  static void Click(HWND page, int id) { ::SendMessageA(::GetDlgItem(page, id), BM_CLICK, 0, 0); }
  static bool Enabled(HWND page, int id) { return ::IsWindowEnabled(::GetDlgItem(page, id)) != FALSE; }

  CStream* clips[2] = {nullptr, nullptr};
};

TEST_F(MixingPageTest, TheMixingTabComesLastAndItsChoicesReachTheCaller) {
  FakePlugIn plugIn;
  plugIn.pages = {kPageA};
  CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Gain", nullptr, nullptr);
  dialog.m_bMixing = TRUE;
  dialog.m_mixing.mode.Set(kADEdavidStereo);
  int tabs = 0;
  std::vector<std::string> entries;
  bool returnEnabledFirst = true, submixEnabled = false;
  ModalScript script({[&](HWND d) {
    tabs = static_cast<int>(::SendMessageA(::GetDlgItem(d, kIdPageTabs), TCM_GETITEMCOUNT, 0, 0));
    Choose(d, 1);
    ASSERT_EQ(dialog.GetCurrentPage(), 1);
    HWND page = dialog.GetMixingPage()->m_hWnd;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(::IsDlgButtonChecked(page, CMixingPropPage::kStereoId), static_cast<UINT>(BST_CHECKED));
    entries = Entries(page);
    returnEnabledFirst = Enabled(page, CMixingPropPage::kReturnTrackId) || Enabled(page, CMixingPropPage::kKeepId);
    submixEnabled = Enabled(page, CMixingPropPage::kSubmixId);
    Click(page, CMixingPropPage::kSubmixId);
    EXPECT_TRUE(Enabled(page, CMixingPropPage::kReturnTrackId));
    EXPECT_TRUE(Enabled(page, CMixingPropPage::kKeepId));
    ::SendDlgItemMessageA(page, CMixingPropPage::kReturnTrackId, CB_SETCURSEL, 0, 0);
    Click(page, CMixingPropPage::kKeepId);
    Press(d, IDOK);
  }});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(tabs, 2);
  // Track 0 holds no clip, so it is the return track the page starts on.
  EXPECT_EQ(entries, (std::vector<std::string>{"1: Gesang", "3: <neu>"}));
  EXPECT_EQ(dialog.GetMixingPage()->GetComboTracks(), (std::vector<int>{0, 2}));
  EXPECT_FALSE(returnEnabledFirst) << "only a submix has a return track";
  EXPECT_TRUE(submixEnabled);
  EXPECT_EQ(dialog.m_mixing.mode.Get(), kADEdavidStereoMix);
  EXPECT_EQ(dialog.m_mixing.returnTrack.m_value, 0);
  EXPECT_EQ(dialog.m_mixing.keepOriginal.m_value, 1);
}

TEST_F(MixingPageTest, ASelectedGrooveClipRulesTheSubmixOutAndLeavingAnInPlaceModeDropsTheKeepFlag) {
  clips[0]->CreateLoopRemix();
  ASSERT_NE(clips[0]->GetLoopRemix(), nullptr);
  clips[0]->GetLoopRemix()->SetLoopEnabled(1);
  CEvent note(CEvent::kNote);
  ASSERT_TRUE(clips[0]->InsertEventAt(0, &note));
  ASSERT_TRUE(doc->GetDocSelection()->GetSelection()->SelectEvent(clips[0], 0));
  FakePlugIn plugIn;
  plugIn.pages = {kPageA};
  CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Gain", nullptr, nullptr);
  dialog.m_bMixing = TRUE;
  dialog.m_mixing.mode.Set(kADEdavidStereoMix);
  dialog.m_mixing.keepOriginal.m_value = 1;
  bool submixEnabled = true;
  ModalScript script({[&](HWND d) {
    Choose(d, 1);
    HWND page = dialog.GetMixingPage()->m_hWnd;
    ASSERT_NE(page, nullptr);
    submixEnabled = Enabled(page, CMixingPropPage::kSubmixId);
    Click(page, CMixingPropPage::kMonoId);
    EXPECT_EQ(::IsDlgButtonChecked(page, CMixingPropPage::kKeepId), static_cast<UINT>(BST_UNCHECKED));
    // Leaving the tab takes the choices.
    Choose(d, 0);
    Press(d, IDOK);
  }});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(submixEnabled);
  EXPECT_EQ(dialog.m_mixing.mode.Get(), kADEdavidMono);
  EXPECT_EQ(dialog.m_mixing.keepOriginal.m_value, 0);
}

}  // namespace
