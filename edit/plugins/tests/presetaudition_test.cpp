// The preset audition sheet: its audition button against a fake transport, the controls it offers,
// and named presets of its page kept in the registry and in preset files.
#include "ui_test_util.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/userpath.h"
#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/command.h"
#include "app/undo/duperswapper.h"
#include "core/seq.h"
#include "edit/plugins/presetaudition.h"
#include "edit/plugins/tests/plugin_fakes.h"
#include "midi/transportedit.h"
#include "platform/com/guid.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/resource.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "testing/tempdir.h"

namespace {

using kvtest::ModalScript;

constexpr UINT kPageId = 9301;
constexpr int kValue = 100;
constexpr GUID kPresetClass = {0x93CDCBC0, 0xFBF9, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};

std::string Text(HWND window) {
  char text[128] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

void Press(HWND dialog, int id, UINT code = BN_CLICKED) {
  ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

class ValuePage : public CGenPropertyPage {
 public:
  explicit ValuePage(CProperty* property) : CGenPropertyPage(kPageId) { AddProperty(kValue, property); }
};

class SheetTest : public kvtest::AuditionUiTest {
 protected:
  void SetUp() override {
    kvtest::AuditionUiTest::SetUp();
    kv::ui::DialogTemplate page;
    page.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    page.caption = "Werte";
    page.cx = 160, page.cy = 60;
    page.items = {MakeDialogItem(kValue, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 50, 5, 60, 13)};
    kv::ui::RegisterDialogTemplate(nullptr, kPageId, page);
  }
};

// What the sheet looked like at one moment of an audition.
struct Seen {
  std::string caption;
  bool buttonEnabled = false;
  bool okEnabled = false;
  bool pageEnabled = false;
};

Seen Look(HWND sheet, CPropertyPage& page) {
  HWND button = ::GetDlgItem(sheet, kIdAudition);
  return Seen{Text(button), ::IsWindowEnabled(button) != FALSE, ::IsWindowEnabled(::GetDlgItem(sheet, IDOK)) != FALSE,
              ::IsWindowEnabled(page.GetSafeHwnd()) != FALSE};
}

// The button plays the edit: while it plays the button reads "Stop" and stays the one enabled
// control; when playback ends everything is back with "Hören", and the edit was taken back.
TEST_F(SheetTest, AuditionShowsStopWhilePlayingAndHoerenAfterwards) {
  CPropInt value(4, 0, 100);
  ValuePage page(&value);
  kvtest::CountingCommand command;
  CPresetAuditionPropertySheet sheet(doc.get(), &kPresetClass, &command, "EQ", nullptr, 0);
  sheet.AddPage(&page);
  transport.startsPlaying = TRUE;
  std::vector<Seen> playing;
  Seen before;
  Seen after;
  HWND window = nullptr;
  transport.onIdle = [&] { playing.push_back(Look(window, page)); };
  ModalScript script({[&](HWND d) {
                        window = d;
                        before = Look(d, page);
                        Press(d, kIdAudition);
                      },
                      [&](HWND d) {
                        after = Look(d, page);
                        EXPECT_FALSE(sheet.IsAuditioning());
                        Press(d, IDCANCEL);
                      }});
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(before.caption, "H\u00f6ren");
  EXPECT_TRUE(before.buttonEnabled);
  ASSERT_EQ(playing.size(), 3u);
  for (const Seen& s : playing) {
    EXPECT_EQ(s.caption, "Stop");
    EXPECT_TRUE(s.buttonEnabled);
    EXPECT_FALSE(s.okEnabled);
    EXPECT_FALSE(s.pageEnabled);
  }
  EXPECT_EQ(after.caption, "H\u00f6ren");
  EXPECT_TRUE(after.buttonEnabled && after.okEnabled && after.pageEnabled);
  EXPECT_EQ(command.doIts, 1);
  EXPECT_EQ(command.GetState(), CUndoAction::kUndone);
}

// Pressing the button while the audition plays stops the transport; the audition then ends.
TEST_F(SheetTest, ThePressWhilePlayingStopsTheTransport) {
  CPropInt value(4, 0, 100);
  ValuePage page(&value);
  kvtest::CountingCommand command;
  CPresetAuditionPropertySheet sheet(doc.get(), nullptr, &command, "EQ", nullptr, 0);
  sheet.AddPage(&page);
  transport.startsPlaying = TRUE;
  transport.stopAfter = 0;  // plays until stopped
  HWND window = nullptr;
  transport.onIdle = [&] {
    if (transport.idleRounds == 1) Press(window, kIdAudition);
  };
  std::string afterwards;
  ModalScript script({[&](HWND d) {
                        window = d;
                        Press(d, kIdAudition);
                      },
                      [&](HWND d) {
                        afterwards = Text(::GetDlgItem(d, kIdAudition));
                        Press(d, IDOK);
                      }});
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(transport.stops, 1);
  EXPECT_FALSE(transport.playing);
  EXPECT_EQ(afterwards, "H\u00f6ren");
  EXPECT_EQ(command.GetState(), CUndoAction::kUndone);
}

// When the transport does not start, the sheet gives its controls back at once.
TEST_F(SheetTest, AnAuditionThatDoesNotPlayGivesTheControlsBack) {
  CPropInt value(4, 0, 100);
  ValuePage page(&value);
  kvtest::CountingCommand command;
  CPresetAuditionPropertySheet sheet(doc.get(), nullptr, &command, "EQ", nullptr, 0);
  sheet.AddPage(&page);
  transport.startsPlaying = FALSE;
  Seen after;
  ModalScript script({[&](HWND d) { Press(d, kIdAudition); },
                      [&](HWND d) {
                        after = Look(d, page);
                        Press(d, IDCANCEL);
                      }});
  sheet.DoModal();
  EXPECT_EQ(after.caption, "H\u00f6ren");
  EXPECT_TRUE(after.okEnabled && after.pageEnabled);
  EXPECT_EQ(command.doIts, 1);
}

// The button is offered only for a command that can audition; the preset row only with a class.
TEST_F(SheetTest, ControlsOfferedFollowTheCommandAndThePresetClass) {
  kvtest::CountingCommand able;
  kvtest::CountingCommand unable;
  unable.canAudition = FALSE;
  const struct {
    CCommand* command;
    const GUID* presets;
    bool button;
    bool row;
  } cases[] = {{&able, &kPresetClass, true, true},
               {&unable, &kPresetClass, false, true},
               {nullptr, nullptr, false, false},
               {&able, nullptr, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.button << c.row);
    CPropInt value(4, 0, 100);
    ValuePage page(&value);
    CPresetAuditionPropertySheet sheet(doc.get(), c.presets, c.command, nullptr, nullptr, 0);
    sheet.AddPage(&page);
    bool button = false;
    bool row = false;
    bool columnBesidePage = false;
    bool pageBelowRow = true;
    std::string caption;
    ModalScript script({[&](HWND d) {
      button = ::GetDlgItem(d, kIdAudition) != nullptr;
      row = ::GetDlgItem(d, kIdPresetCombo) != nullptr && ::GetDlgItem(d, kIdPresetSave) != nullptr &&
            ::GetDlgItem(d, kIdPresetDelete) != nullptr;
      caption = Text(d);
      RECT pageRect, ok, client;
      ::GetWindowRect(page.GetSafeHwnd(), &pageRect);
      ::GetWindowRect(::GetDlgItem(d, IDOK), &ok);
      ::GetClientRect(d, &client);
      RECT frame;
      ::GetWindowRect(d, &frame);
      columnBesidePage = ok.left > pageRect.right && ok.right < frame.right && pageRect.bottom < frame.bottom;
      if (row) {
        RECT combo;
        ::GetWindowRect(::GetDlgItem(d, kIdPresetCombo), &combo);
        RECT edit{};
        ::GetWindowRect(::GetDlgItem(d, kIdPresetSave), &edit);
        pageBelowRow = pageRect.top >= edit.bottom && combo.left <= pageRect.left + 8;
      }
      if (button) {
        RECT audition;
        ::GetWindowRect(::GetDlgItem(d, kIdAudition), &audition);
        RECT cancel;
        ::GetWindowRect(::GetDlgItem(d, IDCANCEL), &cancel);
        columnBesidePage = columnBesidePage && audition.left == ok.left && audition.top > cancel.bottom;
      }
      Press(d, IDCANCEL);
    }});
    sheet.DoModal();
    EXPECT_EQ(button, c.button);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(caption, "Werte");  // one page: the sheet takes its caption
    EXPECT_TRUE(columnBesidePage);
    EXPECT_TRUE(pageBelowRow);
  }
}

// With two pages the tabs sit below the preset row, and a page chosen later takes the first
// page's place.
TEST_F(SheetTest, ALaterPageTakesTheFirstPagesPlace) {
  CPropInt a(4, 0, 100);
  CPropInt b(5, 0, 100);
  ValuePage first(&a);
  ValuePage second(&b);
  CPresetAuditionPropertySheet sheet(doc.get(), &kPresetClass, nullptr, "Zwei", nullptr, 0);
  sheet.AddPage(&first);
  sheet.AddPage(&second);
  RECT one{}, two{}, tabs{}, save{};
  ModalScript script({[&](HWND d) {
                        ::GetWindowRect(first.GetSafeHwnd(), &one);
                        ::GetWindowRect(::GetDlgItem(d, AFX_IDC_TAB_CONTROL), &tabs);
                        ::GetWindowRect(::GetDlgItem(d, kIdPresetSave), &save);
                        sheet.SetActivePage(1);
                      },
                      [&](HWND d) {
                        ::GetWindowRect(second.GetSafeHwnd(), &two);
                        Press(d, IDCANCEL);
                      }});
  sheet.DoModal();
  EXPECT_GT(tabs.top, save.bottom);
  EXPECT_GT(one.top, tabs.top);
  EXPECT_EQ(two.top, one.top);
  EXPECT_EQ(two.left, one.left);
}

void SetField(CPropertyPage& page, const char* text) { ::SetWindowTextA(page.GetDlgItem(kValue)->GetSafeHwnd(), text); }

void ChooseInCombo(HWND sheet, const char* name) {
  HWND combo = ::GetDlgItem(sheet, kIdPresetCombo);
  const LRESULT index = ::SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
  ::SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  Press(sheet, kIdPresetCombo, CBN_SELCHANGE);
}

// A preset saved from the page is listed when the sheet opens again (with none chosen), loads its
// values back into page and control when chosen, and is gone after Delete.
TEST_F(SheetTest, PresetsSaveReloadAndDelete) {
  CPropInt value(4, 0, 100);
  {
    ValuePage page(&value);
    CPresetAuditionPropertySheet sheet(doc.get(), &kPresetClass, nullptr, nullptr, nullptr, 0);
    sheet.AddPage(&page);
    ModalScript script({[&](HWND d) {
                          SetField(page, "42");
                          ::SetWindowTextA(::GetDlgItem(d, kIdPresetCombo), "Warm");
                          Press(d, kIdPresetSave);
                        },
                        [&](HWND d) {
                          EXPECT_EQ(value.m_value, 42);
                          Press(d, IDCANCEL);
                        }});
    sheet.DoModal();
  }
  EXPECT_EQ(value.m_value, 4);  // cancelling the sheet put the value back; the preset stays
  const std::string key = AppRegistryKeyPath() + "\\Presets\\" + kv::GuidToString(kPresetClass);
  HKEY hkey = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &hkey), ERROR_SUCCESS);
  DWORD type = 0;
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(hkey, "Warm", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  RegCloseKey(hkey);

  ValuePage page(&value);
  CPresetAuditionPropertySheet sheet(doc.get(), &kPresetClass, nullptr, nullptr, nullptr, 0);
  sheet.AddPage(&page);
  int listed = -1;
  int chosen = 0;
  std::string field;
  int afterDelete = -1;
  ModalScript script({[&](HWND d) {
                        HWND combo = ::GetDlgItem(d, kIdPresetCombo);
                        listed = static_cast<int>(::SendMessageA(combo, CB_GETCOUNT, 0, 0));
                        chosen = static_cast<int>(::SendMessageA(combo, CB_GETCURSEL, 0, 0));
                        SetField(page, "7");
                        ChooseInCombo(d, "Warm");
                      },
                      [&](HWND d) {
                        field = Text(page.GetDlgItem(kValue)->GetSafeHwnd());
                        ::SetWindowTextA(::GetDlgItem(d, kIdPresetCombo), "warm");  // case does not matter
                        Press(d, kIdPresetDelete);
                      },
                      [&](HWND d) {
                        afterDelete = static_cast<int>(::SendMessageA(::GetDlgItem(d, kIdPresetCombo), CB_GETCOUNT, 0, 0));
                        Press(d, IDOK);
                      }});
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(chosen, -1);
  EXPECT_EQ(field, "42");
  EXPECT_EQ(value.m_value, 42);
  EXPECT_EQ(afterDelete, 0);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &hkey), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(hkey, "Warm", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(hkey);
}

// A field the page refuses keeps the preset from being saved and the audition from starting.
TEST_F(SheetTest, ARefusedFieldStopsSaveAndAudition) {
  CPropInt value(4, 0, 100);
  ValuePage page(&value);
  kvtest::CountingCommand command;
  CPresetAuditionPropertySheet sheet(doc.get(), &kPresetClass, &command, nullptr, nullptr, 0);
  sheet.AddPage(&page);
  kvtest::RecordingService service;
  transport.startsPlaying = TRUE;
  int listed = -1;
  ModalScript script({[&](HWND d) {
                        SetField(page, "500");
                        ::SetWindowTextA(::GetDlgItem(d, kIdPresetCombo), "Zu laut");
                        Press(d, kIdPresetSave);
                        Press(d, kIdAudition);
                      },
                      [&](HWND d) {
                        listed = static_cast<int>(::SendMessageA(::GetDlgItem(d, kIdPresetCombo), CB_GETCOUNT, 0, 0));
                        Press(d, IDCANCEL);
                      }});
  sheet.DoModal();
  EXPECT_EQ(listed, 0);
  EXPECT_EQ(command.doIts, 0);
  EXPECT_EQ(service.texts.size(), 2u);  // the range warning, once for each press
}

}  // namespace
