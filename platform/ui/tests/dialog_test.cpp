// Dialogs from templates, modal loops driven by injected input, data exchange, keyboard
// navigation and property sheets.
#include "ui_test_util.h"

#include <chrono>
#include <thread>

#include "platform/ui/afxctl.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/win/thread.h"

namespace {

using kvtest::ModalScript;
using kvtest::TypeText;
using kv::ui::DialogItemTemplate;
using kv::ui::DialogTemplate;
using kv::ui::testing::TypeKey;

constexpr UINT kName = 100, kFlag = 101, kChoice = 102, kCount = 103, kRadio = 110;

constexpr auto Ctl = kv::ui::MakeDialogItem;

DialogTemplate SettingsTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.caption = "Einstellungen";
  t.cx = 200, t.cy = 120;
  t.items = {Ctl(0xFFFF, "STATIC", "&Name:", SS_LEFT, 5, 7, 40, 9),
             Ctl(kName, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 50, 5, 100, 13),
             Ctl(kFlag, "BUTTON", "&Aktiv", BS_AUTOCHECKBOX | WS_TABSTOP, 50, 22, 100, 10),
             Ctl(kChoice, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 50, 36, 100, 60),
             Ctl(kCount, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 50, 54, 40, 13),
             Ctl(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 90, 100, 50, 14),
             Ctl(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 145, 100, 50, 14)};
  return t;
}

class SettingsDlg : public CDialog {
 public:
  explicit SettingsDlg(const DialogTemplate* t) {
    if (t) InitModalIndirect(t);
  }
  CString name = "Alt";
  int flag = 0;
  int choice = 0;
  int count = 3;
  int inits = 0;

  BOOL OnInitDialog() override {
    ++inits;
    for (const char* s : {"Klavier", "Orgel", "Gitarre"}) SendDlgItemMessage(kChoice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    return CDialog::OnInitDialog();
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, kName, name);
    DDX_Check(dx, kFlag, flag);
    DDX_CBIndex(dx, kChoice, choice);
    DDX_Text(dx, kCount, count);
    DDV_MinMaxInt(dx, count, 1, 16);
  }
};

class DialogTest : public kvtest::UiTest {};

TEST_F(DialogTest, ModalDialogIsFilledChangedByInputAndHandsBackItsValues) {
  DialogTemplate t = SettingsTemplate();
  SettingsDlg dlg(&t);
  bool sawFilled = false;
  ModalScript script({[&](HWND d) {
                        // Filled from the members before the user acts.
                        char text[64];
                        GetDlgItemTextA(d, kName, text, sizeof text);
                        sawFilled = std::string(text) == "Alt" && SendDlgItemMessageA(d, kChoice, CB_GETCURSEL, 0, 0) == 0 &&
                                    GetFocus() == GetDlgItem(d, kName);
                        TypeText("Neu");  // the field's text was selected: typing replaces it
                      },
                      [](HWND) { TypeKey(VK_TAB); },
                      [](HWND) { TypeKey(VK_SPACE); },  // check box on
                      [](HWND) { TypeKey(VK_TAB); },
                      [](HWND) { TypeKey(VK_DOWN), TypeKey(VK_DOWN); },  // combo: Gitarre
                      [](HWND) { TypeKey(VK_RETURN); }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(sawFilled);
  EXPECT_EQ(dlg.inits, 1);
  EXPECT_STREQ(dlg.name, "Neu");
  EXPECT_EQ(dlg.flag, 1);
  EXPECT_EQ(dlg.choice, 2);
  EXPECT_EQ(dlg.count, 3);
  EXPECT_EQ(dlg.m_hWnd, nullptr);  // the window is gone, the object stays
}

TEST_F(DialogTest, RefusedValueKeepsDialogOpenWithFocusOnTheFieldAndStoresNothingAfterIt) {
  DialogTemplate t = SettingsTemplate();
  SettingsDlg dlg(&t);
  kvtest::RecordingService service;
  HWND focusAfterRefusal = nullptr;
  ModalScript script({[&](HWND d) {
                        SetFocus(GetDlgItem(d, kCount));
                        SendDlgItemMessageA(d, kCount, EM_SETSEL, 0, -1);
                        TypeText("20");
                        TypeKey(VK_RETURN);
                      },
                      [&](HWND d) {
                        focusAfterRefusal = GetFocus();
                        EXPECT_TRUE(IsWindowVisible(d));
                        TypeText("5");  // the refused text is selected: typing replaces it
                        TypeKey(VK_RETURN);
                      }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  ASSERT_EQ(service.texts.size(), 1u);
  EXPECT_EQ(service.texts[0], "Bitte geben Sie einen Wert zwischen 1 und 16 ein.");
  EXPECT_NE(focusAfterRefusal, nullptr);
  EXPECT_EQ(dlg.count, 5);
}

TEST_F(DialogTest, CancelLeavesMembersAsTheyWere) {
  DialogTemplate t = SettingsTemplate();
  SettingsDlg dlg(&t);
  ModalScript script({[](HWND) { TypeText("Weg"); }, [](HWND) { TypeKey(VK_ESCAPE); }});
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_STREQ(dlg.name, "Alt");
}

INT_PTR CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITDIALOG) {
    SetWindowLongPtrA(h, DWLP_USER, l);
    return TRUE;
  }
  if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL || LOWORD(w) == 50)) {
    EndDialog(h, LOWORD(w) == 50 ? 50 + GetWindowLongPtrA(h, DWLP_USER) : LOWORD(w));
    return TRUE;
  }
  return FALSE;
}

TEST_F(DialogTest, FlatModalDialogEndsByKeysClicksOrWhenTheDriverGivesUp) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION;
  t.cx = 120, t.cy = 60;
  t.items = {Ctl(50, "BUTTON", "&Weiter", BS_PUSHBUTTON | WS_TABSTOP, 5, 5, 50, 14),
             Ctl(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 5, 40, 50, 14),
             Ctl(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 60, 40, 50, 14)};
  HWND owner = kvtest::MakeTop("owner");
  struct Case {
    const char* what;
    std::function<void(HWND)> step;
    INT_PTR expected;
  };
  const Case cases[] = {
      {"escape", [](HWND) { TypeKey(VK_ESCAPE); }, IDCANCEL},
      {"enter on a plain button presses it", [](HWND) { TypeKey(VK_RETURN); }, 57},
      {"click on OK", [](HWND d) { kvtest::ClickControl(d, IDOK); }, IDOK},
      {"mnemonic", [](HWND) { kv::ui::testing::PressKey(VK_MENU), TypeKey('W', "w"), kv::ui::testing::ReleaseKey(VK_MENU); }, 57},
      {"driver gives up", nullptr, IDCANCEL},
  };
  for (const auto& c : cases) {
    std::vector<std::function<void(HWND)>> steps;
    if (c.step) steps.push_back(c.step);
    ModalScript script(steps);
    INT_PTR r = DialogBoxIndirectParamA(nullptr, &t, owner, PlainProc, 7);
    EXPECT_EQ(r, c.expected) << c.what;
    EXPECT_TRUE(IsWindowEnabled(owner)) << c.what;
  }
}

TEST_F(DialogTest, OwnerIsDisabledWhileTheModalLoopRuns) {
  DialogTemplate t = SettingsTemplate();
  HWND owner = kvtest::MakeTop("owner");
  CWnd ownerWnd;
  ownerWnd.Attach(owner);
  SettingsDlg dlg(&t);
  dlg.m_pParentWnd = &ownerWnd;
  bool disabled = false;
  HWND dialogOwner = nullptr;
  ModalScript script({[&](HWND d) {
    disabled = !IsWindowEnabled(owner);
    dialogOwner = GetWindow(d, GW_OWNER);
    TypeKey(VK_ESCAPE);
  }});
  dlg.DoModal();
  EXPECT_TRUE(disabled);
  EXPECT_EQ(dialogOwner, owner);
  EXPECT_TRUE(IsWindowEnabled(owner));
  ownerWnd.Detach();
}

// Asked from another thread, the running modal dialog (a framework one here) ends as by Cancel
// and keeps its values; each later dialog and box ends the same way as it starts, a box without a
// Cancel button with the answer that changes nothing.
TEST_F(DialogTest, EndingModalLoopsCancelsTheRunningDialogAndEachLaterOne) {
  struct Reset {
    ~Reset() {
      kv::ui::testing::ResetModalLoopsEnd();
      kv::ui::testing::SetModalDriver(nullptr);
    }
  } reset;
  DialogTemplate t = SettingsTemplate();
  SettingsDlg dlg(&t);
  const DWORD ui = GetCurrentThreadId();
  std::thread asker;
  int waits = 0;
  // The driver only waits: no input ever comes, as from a user who is away.
  kv::ui::testing::SetModalDriver([&](HWND d) {
    if (waits++ == 0) {
      SetDlgItemTextA(d, kName, "Neu");
      asker = std::thread([ui] { kv::ui::EndModalLoops(ui); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  asker.join();
  EXPECT_EQ(dlg.name, CString("Alt")) << "nothing was taken over";
  EXPECT_TRUE(kv::ui::ModalLoopsEnd());
  waits = 0;
  SettingsDlg later(&t);
  EXPECT_EQ(later.DoModal(), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "Weiter?", "Frage", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Speichern?", "Frage", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(waits, 0) << "a later loop waited for input";
}

TEST_F(DialogTest, TabSkipsDisabledAndNonStopControlsArrowsWalkARadioGroup) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_VISIBLE;
  t.cx = 150, t.cy = 100;
  t.items = {Ctl(1, "EDIT", "", WS_BORDER | WS_TABSTOP, 5, 5, 60, 13),
             Ctl(2, "EDIT", "", WS_BORDER | WS_TABSTOP | WS_DISABLED, 5, 20, 60, 13),
             Ctl(3, "STATIC", "Art:", SS_LEFT, 5, 35, 40, 9),
             Ctl(kRadio, "BUTTON", "Eins", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 5, 45, 60, 10),
             Ctl(kRadio + 1, "BUTTON", "Zwei", BS_AUTORADIOBUTTON, 5, 56, 60, 10),
             Ctl(kRadio + 2, "BUTTON", "Drei", BS_AUTORADIOBUTTON, 5, 67, 60, 10),
             Ctl(4, "BUTTON", "OK", BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP, 80, 80, 50, 14)};
  HWND d = CreateDialogIndirectParamA(nullptr, &t, nullptr, nullptr, 0);
  ASSERT_TRUE(d);
  Pump();
  ASSERT_EQ(GetFocus(), GetDlgItem(d, 1));
  auto key = [&](UINT vk) {
    MSG m{GetFocus(), WM_KEYDOWN, vk, 1, 0, {0, 0}};
    EXPECT_TRUE(IsDialogMessageA(d, &m));
    Pump();
  };
  key(VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, kRadio));
  key(VK_DOWN);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, kRadio + 1));
  EXPECT_EQ(IsDlgButtonChecked(d, kRadio + 1), BST_CHECKED);
  key(VK_DOWN);
  key(VK_DOWN);  // wraps inside the group
  EXPECT_EQ(GetFocus(), GetDlgItem(d, kRadio));
  EXPECT_EQ(IsDlgButtonChecked(d, kRadio), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, kRadio + 2), BST_UNCHECKED);
  key(VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 4));
  key(VK_TAB);  // round to the start
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 1));

  CWnd wrap;
  wrap.Attach(d);
  CDataExchange save(&wrap, TRUE);
  int radio = 9;
  DDX_Radio(&save, kRadio, radio);
  EXPECT_EQ(radio, 0);
  CDataExchange load(&wrap, FALSE);
  radio = 2;
  DDX_Radio(&load, kRadio, radio);
  EXPECT_EQ(IsDlgButtonChecked(d, kRadio + 2), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, kRadio), BST_UNCHECKED);
  CheckRadioButton(d, kRadio, kRadio + 2, 0);
  CDataExchange none(&wrap, TRUE);
  DDX_Radio(&none, kRadio, radio);
  EXPECT_EQ(radio, -1);
  wrap.Detach();
  DestroyWindow(d);
}

TEST_F(DialogTest, DialogItemNumbersReadOnlyWholeNumbers) {
  DialogTemplate t;
  t.style = WS_POPUP;
  t.cx = 50, t.cy = 20;
  t.items = {Ctl(1, "EDIT", "", WS_BORDER, 0, 0, 40, 12)};
  HWND d = CreateDialogIndirectParamA(nullptr, &t, nullptr, nullptr, 0);
  struct Row {
    const char* text;
    BOOL isSigned;
    BOOL ok;
    UINT value;
  };
  const Row rows[] = {{"42", TRUE, TRUE, 42},          {"  -7 ", TRUE, TRUE, static_cast<UINT>(-7)}, {"-7", FALSE, FALSE, 0},
                      {"12x", TRUE, FALSE, 0},         {"", TRUE, FALSE, 0},                        {"4294967295", FALSE, TRUE, 4294967295u},
                      {"4294967296", FALSE, FALSE, 0}, {"2147483648", TRUE, FALSE, 0}};
  for (const auto& r : rows) {
    SetDlgItemTextA(d, 1, r.text);
    BOOL ok = 7;
    UINT v = GetDlgItemInt(d, 1, &ok, r.isSigned);
    EXPECT_EQ(ok, r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(v, r.value) << r.text;
    }
  }
  DestroyWindow(d);
}

TEST_F(DialogTest, ModelessDialogNavigatesInsideTheApplicationsLoop) {
  CWinThread thread;
  DialogTemplate t = SettingsTemplate();
  t.style |= WS_VISIBLE;
  SettingsDlg dlg(nullptr);
  ASSERT_TRUE(dlg.CreateIndirect(&t));
  auto run = [&] {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) thread.PumpMessage();
  };
  run();
  EXPECT_EQ(GetFocus(), ::GetDlgItem(dlg.m_hWnd, kName));
  TypeKey(VK_TAB);
  run();
  EXPECT_EQ(GetFocus(), ::GetDlgItem(dlg.m_hWnd, kFlag));
  TypeKey(VK_SPACE);
  run();
  EXPECT_EQ(IsDlgButtonChecked(dlg.m_hWnd, kFlag), BST_CHECKED);
  TypeKey(VK_ESCAPE);  // a modeless dialog's Cancel hides it
  run();
  EXPECT_TRUE(IsWindow(dlg.m_hWnd));
  EXPECT_FALSE(IsWindowVisible(dlg.m_hWnd));
  dlg.DestroyWindow();
}

// ---- property sheets ---------------------------------------------------------------------------

DialogTemplate PageTemplate(const char* caption, const char* field) {
  DialogTemplate t;
  t.style = WS_CHILD | DS_SETFONT;
  t.caption = caption;
  t.cx = 150, t.cy = 60;
  t.items = {Ctl(0xFFFF, "STATIC", field, SS_LEFT, 5, 7, 50, 9), Ctl(kCount, "EDIT", "", WS_BORDER | WS_TABSTOP, 60, 5, 40, 13)};
  return t;
}

class CountPage : public CPropertyPage {
 public:
  CountPage(const DialogTemplate* t, int start) : value(start) { m_lpDialogTemplate = t; }
  int value;
  int applied = 0, resets = 0;
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, kCount, value);
    DDV_MinMaxInt(dx, value, 0, 99);
  }
  BOOL OnApply() override {
    ++applied;
    return CPropertyPage::OnApply();
  }
  void OnReset() override { ++resets; }
};

TEST_F(DialogTest, SheetAppliesEveryVisitedPageAndARefusedPageKeepsItOpen) {
  DialogTemplate t1 = PageTemplate("Allgemein", "Spuren:"), t2 = PageTemplate("Erweitert", "Puffer:");
  CountPage p1(&t1, 4), p2(&t2, 8);
  CPropertySheet sheet("Optionen");
  sheet.AddPage(&p1);
  sheet.AddPage(&p2);
  kvtest::RecordingService service;
  HWND tab = nullptr;
  ModalScript script({[&](HWND d) {
                        tab = GetDlgItem(d, AFX_IDC_TAB_CONTROL);
                        EXPECT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 2);
                        EXPECT_TRUE(IsWindowVisible(p1.m_hWnd));
                        EXPECT_EQ(p2.m_hWnd, nullptr);  // pages are made when first shown
                        RECT r;
                        SendMessageA(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
                        kv::ui::testing::Click(tab, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
                      },
                      [&](HWND) {
                        EXPECT_TRUE(p2.m_hWnd && IsWindowVisible(p2.m_hWnd));
                        EXPECT_FALSE(IsWindowVisible(p1.m_hWnd));
                        SetFocus(p2.GetDlgItem(kCount)->m_hWnd);
                        SendMessageA(p2.GetDlgItem(kCount)->m_hWnd, EM_SETSEL, 0, -1);
                        TypeText("500");
                        TypeKey(VK_RETURN);  // refused: stays open on this page
                      },
                      [&](HWND d) {
                        EXPECT_TRUE(IsWindowVisible(d));
                        SendMessageA(p2.GetDlgItem(kCount)->m_hWnd, EM_SETSEL, 0, -1);
                        TypeText("50");
                        TypeKey(VK_RETURN);
                      }});
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(service.texts.size(), 1u);
  EXPECT_EQ(p1.applied, 1);
  EXPECT_EQ(p2.applied, 1);
  EXPECT_EQ(p1.value, 4);
  EXPECT_EQ(p2.value, 50);
  EXPECT_EQ(p1.resets + p2.resets, 0);
}

TEST_F(DialogTest, SheetCancelResetsEveryMadePageOnly) {
  DialogTemplate t1 = PageTemplate("Allgemein", "Spuren:"), t2 = PageTemplate("Erweitert", "Puffer:");
  CountPage p1(&t1, 4), p2(&t2, 8);
  CPropertySheet sheet("Optionen", nullptr, 1);
  sheet.AddPage(&p1);
  sheet.AddPage(&p2);
  ModalScript script({[&](HWND) {
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    TypeKey(VK_ESCAPE);
  }});
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(p2.resets, 1);
  EXPECT_EQ(p1.resets, 0);  // never shown, never made
  EXPECT_EQ(p1.applied + p2.applied, 0);
}

// A wizard page that asks for its buttons, sends Back and Next where it is told and logs what
// the sheet tells it.
class StepPage : public CPropertyPage {
 public:
  StepPage(const DialogTemplate* t, UINT id, DWORD buttons, std::vector<std::string>* log)
      : buttons(buttons), log(log) {
    m_lpDialogTemplate = t;
    m_psp.pszTemplate = MAKEINTRESOURCEA(id);
  }
  BOOL OnSetActive() override {
    log->push_back("set " + std::string(GetTitle().GetString()));
    GetSheet()->SetWizardButtons(buttons);
    return CPropertyPage::OnSetActive();
  }
  BOOL OnKillActive() override {
    log->push_back("kill " + std::string(GetTitle().GetString()));
    return CPropertyPage::OnKillActive();
  }
  LRESULT OnWizardNext() override { return next; }
  LRESULT OnWizardBack() override { return back; }
  BOOL OnWizardFinish() override { return finish; }
  DWORD buttons;
  LRESULT next = 0, back = 0;
  BOOL finish = TRUE;
  std::vector<std::string>* log;
};

struct WizardButtons {
  bool back, next, finish;  // enabled (Next and Finish: and shown)
};

WizardButtons ButtonsOf(HWND sheet) {
  auto on = [&](int id) { return IsWindowVisible(GetDlgItem(sheet, id)) && IsWindowEnabled(GetDlgItem(sheet, id)); };
  return {IsWindowEnabled(GetDlgItem(sheet, ID_WIZBACK)) != FALSE, on(ID_WIZNEXT), on(ID_WIZFINISH)};
}

TEST_F(DialogTest, WizardStepsWithItsButtonsJumpsToTheTemplatesItsPagesNameAndFinishesWhenTheLastPageAgrees) {
  DialogTemplate ta = PageTemplate("Eins", "A:"), tb = PageTemplate("Zwei", "B:"), tc = PageTemplate("Drei", "C:"),
                 td = PageTemplate("Vier", "D:");
  std::vector<std::string> log;
  StepPage a(&ta, 501, PSWIZB_NEXT, &log), b(&tb, 502, PSWIZB_BACK | PSWIZB_NEXT, &log),
      c(&tc, 503, PSWIZB_BACK | PSWIZB_NEXT, &log), d(&td, 504, PSWIZB_BACK | PSWIZB_FINISH, &log);
  b.next = 504;  // skips C
  d.back = 502;
  d.finish = FALSE;
  CPropertySheet sheet("Assistent");
  sheet.SetWizardMode();
  for (StepPage* p : {&a, &b, &c, &d}) sheet.AddPage(p);
  auto expect = [](HWND sheet, const char* title, WizardButtons want) {
    char text[64] = {};
    GetWindowTextA(sheet, text, sizeof text);
    EXPECT_STREQ(text, title);
    const WizardButtons got = ButtonsOf(sheet);
    EXPECT_EQ(got.back, want.back) << title;
    EXPECT_EQ(got.next, want.next) << title;
    EXPECT_EQ(got.finish, want.finish) << title;
  };
  ModalScript script({[&](HWND s) {
                        EXPECT_EQ(GetDlgItem(s, AFX_IDC_TAB_CONTROL), nullptr);
                        EXPECT_EQ(GetDlgItem(s, IDOK), nullptr);
                        expect(s, "Eins", {false, true, false});
                        EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(s, PSM_GETCURRENTPAGEHWND, 0, 0)), a.m_hWnd);
                        // A posted Back of a button that is off does nothing; Next by a click.
                        PostMessageA(s, WM_COMMAND, ID_WIZBACK, reinterpret_cast<LPARAM>(GetDlgItem(s, ID_WIZBACK)));
                        kvtest::ClickControl(s, ID_WIZNEXT);
                      },
                      [&](HWND s) {
                        expect(s, "Zwei", {true, true, false});
                        // Next as a surface posts it, with the button's handle.
                        PostMessageA(s, WM_COMMAND, ID_WIZNEXT, reinterpret_cast<LPARAM>(GetDlgItem(s, ID_WIZNEXT)));
                      },
                      [&](HWND s) {
                        expect(s, "Vier", {true, false, true});
                        EXPECT_EQ(c.m_hWnd, nullptr);
                        kvtest::ClickControl(s, ID_WIZBACK);
                      },
                      [&](HWND s) {
                        expect(s, "Zwei", {true, true, false});
                        SetFocus(b.GetDlgItem(kCount)->m_hWnd);
                        TypeKey(VK_RETURN);  // Enter in a field presses Next
                      },
                      [&](HWND s) {
                        expect(s, "Vier", {true, false, true});
                        kvtest::ClickControl(s, ID_WIZFINISH);  // refused: stays
                      },
                      [&](HWND s) {
                        EXPECT_TRUE(IsWindowVisible(s));
                        d.finish = TRUE;
                        TypeKey(VK_RETURN);  // Enter presses the shown Finish
                      }});
  EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
  EXPECT_EQ(script.StepsRun(), 6);
  EXPECT_EQ(log, (std::vector<std::string>{"set Eins", "kill Eins", "set Zwei", "kill Zwei", "set Vier", "kill Vier",
                                           "set Zwei", "kill Zwei", "set Vier"}));
}

TEST_F(DialogTest, WizardPageThatStaysOrRefusesToLeaveKeepsTheWizardWhereItIsAndCancelEndsIt) {
  DialogTemplate ta = PageTemplate("Eins", "A:"), tb = PageTemplate("Zwei", "B:");
  std::vector<std::string> log;
  StepPage a(&ta, 501, PSWIZB_NEXT, &log), b(&tb, 502, PSWIZB_BACK | PSWIZB_DISABLEDFINISH, &log);
  a.next = -1;
  CPropertySheet sheet("Assistent");
  sheet.SetWizardMode();
  sheet.AddPage(&a);
  sheet.AddPage(&b);
  ModalScript script({[&](HWND s) { kvtest::ClickControl(s, ID_WIZNEXT); },
                      [&](HWND s) {
                        EXPECT_EQ(sheet.GetActiveIndex(), 0);
                        a.next = 0;
                        kvtest::ClickControl(s, ID_WIZNEXT);
                      },
                      [&](HWND s) {
                        // A Finish that is shown but off takes Next's place and does nothing.
                        EXPECT_EQ(sheet.GetActiveIndex(), 1);
                        EXPECT_FALSE(IsWindowVisible(GetDlgItem(s, ID_WIZNEXT)));
                        EXPECT_TRUE(IsWindowVisible(GetDlgItem(s, ID_WIZFINISH)));
                        PostMessageA(s, WM_COMMAND, ID_WIZFINISH, reinterpret_cast<LPARAM>(GetDlgItem(s, ID_WIZFINISH)));
                      },
                      [&](HWND s) {
                        EXPECT_TRUE(IsWindowVisible(s));
                        TypeKey(VK_ESCAPE);
                      }});
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(script.StepsRun(), 4);
}

}  // namespace

TEST_F(DialogTest, MultiLineEditLetsTabMoveOnAndTypesTabsOnlyWithCtrl) {
  constexpr UINT kNotes = 20, kMore = 21;
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION;
  t.cx = 160, t.cy = 100;
  t.items = {Ctl(kNotes, "EDIT", "", ES_MULTILINE | ES_WANTRETURN | WS_BORDER | WS_TABSTOP, 5, 5, 100, 30),
             Ctl(kMore, "EDIT", "", ES_MULTILINE | WS_BORDER | WS_TABSTOP, 5, 40, 100, 30),
             Ctl(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 5, 80, 50, 14),
             Ctl(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 60, 80, 50, 14)};
  HWND owner = kvtest::MakeTop("owner");
  auto withKey = [](UINT modifier, UINT vk) {
    kv::ui::testing::PressKey(modifier);
    TypeKey(vk);
    kv::ui::testing::ReleaseKey(modifier);
  };
  auto text = [](HWND d, UINT id) {
    char buf[64] = {0};
    GetDlgItemTextA(d, static_cast<int>(id), buf, sizeof buf);
    return std::string(buf);
  };
  std::vector<UINT> focus;
  std::vector<std::string> notes;
  auto note = [&](HWND d) {
    focus.push_back(static_cast<UINT>(GetDlgCtrlID(GetFocus())));
    notes.push_back(text(d, kNotes));
  };
  ModalScript script({
      [&](HWND d) { note(d), TypeText("ab"), TypeKey(VK_TAB); },      // Tab leaves the edit
      [&](HWND d) { note(d), withKey(VK_SHIFT, VK_TAB); },             // Shift+Tab comes back
      [&](HWND d) { note(d), TypeKey(VK_END), withKey(VK_CONTROL, VK_TAB); },  // Ctrl+Tab types a tab
      [&](HWND d) { note(d), TypeKey(VK_RETURN); },                     // ES_WANTRETURN: a line break
      [&](HWND d) { note(d), TypeKey(VK_TAB); },
      [&](HWND d) { note(d), TypeKey(VK_RETURN); },    // without it: the default button
  });
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &t, owner, PlainProc, 0), IDOK);
  EXPECT_EQ(script.StepsRun(), 6);
  EXPECT_EQ(focus, (std::vector<UINT>{kNotes, kMore, kNotes, kNotes, kNotes, kMore}));
  EXPECT_EQ(notes, (std::vector<std::string>{"", "ab", "ab", "ab\t", "ab\t\r\n", "ab\t\r\n"}));

  // Esc in an edit that wants Return still cancels.
  ModalScript cancel({[](HWND) { TypeKey(VK_ESCAPE); }});
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &t, owner, PlainProc, 0), IDCANCEL);
  EXPECT_EQ(cancel.StepsRun(), 1);
}

namespace {

// What the dialog's own initialisation does to its place: the lParam of the creation.
enum class OwnPlace { kNone, kMoves, kGrows };

INT_PTR CALLBACK PlacingProc(HWND d, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;
  if (lParam == static_cast<LPARAM>(OwnPlace::kMoves)) SetWindowPos(d, nullptr, 5, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  if (lParam == static_cast<LPARAM>(OwnPlace::kGrows)) SetWindowPos(d, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
  return TRUE;
}

}  // namespace

// A top-level dialog stands centred over its owner's window, or over the work area while that is
// hidden or missing, unless its initialisation moves it or its template gives it a place.
TEST_F(DialogTest, ATopLevelDialogStandsOverItsOwnerUnlessPlacedOtherwise) {
  HWND shown = kvtest::MakeTop("shown owner", 100, 50, 600, 400);
  HWND hidden = kvtest::MakeTop("hidden owner", 100, 50, 600, 400, WS_OVERLAPPED);
  HWND inner = kvtest::MakeChild(shown, "owner's child", 20, 20, 50, 50);
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  const POINT ownerMiddle{400, 250};
  const POINT workMiddle{(work.left + work.right) / 2, (work.top + work.bottom) / 2};
  struct Case {
    const char* what;
    HWND owner;
    OwnPlace place;
    bool middle;  // else the top-left corner is `at`
    POINT at;
    bool centreStyle = false;  // DS_CENTER over a place in the template
  };
  const Case cases[] = {
      {"over a shown owner", shown, OwnPlace::kNone, true, ownerMiddle},
      {"over the top window of a child owner", inner, OwnPlace::kNone, true, ownerMiddle},
      {"a hidden owner: over the work area", hidden, OwnPlace::kNone, true, workMiddle},
      {"no owner: over the work area", nullptr, OwnPlace::kNone, true, workMiddle},
      {"grown in its initialisation: centred at its new size", shown, OwnPlace::kGrows, true, ownerMiddle},
      {"moved in its initialisation: stays", shown, OwnPlace::kMoves, false, {5, 6}},
      {"centred by its style despite a place", shown, OwnPlace::kNone, true, ownerMiddle, true},
      {"centred by its style, then moved: stays", shown, OwnPlace::kMoves, false, {5, 6}, true},
  };
  for (const Case& c : cases) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | (c.centreStyle ? DS_CENTER : 0);
    if (c.centreStyle) t.x = 8, t.y = 16;
    t.cx = 100, t.cy = 60;
    HWND d = CreateDialogIndirectParamA(nullptr, &t, c.owner, PlacingProc, static_cast<LPARAM>(c.place));
    ASSERT_TRUE(d) << c.what;
    RECT r{};
    GetWindowRect(d, &r);
    if (c.middle) {
      EXPECT_LE(std::abs((r.left + r.right) / 2 - c.at.x), 1) << c.what;
      EXPECT_LE(std::abs((r.top + r.bottom) / 2 - c.at.y), 1) << c.what;
    } else {
      EXPECT_EQ(r.left, c.at.x) << c.what;
      EXPECT_EQ(r.top, c.at.y) << c.what;
    }
    if (c.place == OwnPlace::kGrows) EXPECT_EQ(r.right - r.left, 300) << c.what;
    DestroyWindow(d);
  }
  // A place in the template is taken from the owner's client area, as it is.
  DialogTemplate placed;
  placed.style = WS_POPUP;
  placed.x = 8, placed.y = 16, placed.cx = 100, placed.cy = 60;
  HWND d = CreateDialogIndirectParamA(nullptr, &placed, shown, PlacingProc, 0);
  ASSERT_TRUE(d);
  POINT origin{0, 0};
  ClientToScreen(shown, &origin);
  RECT r{};
  GetWindowRect(d, &r);
  EXPECT_GT(r.left, origin.x);
  EXPECT_GT(r.top, origin.y);
  EXPECT_LT(r.left, origin.x + 40);
  DestroyWindow(d);
}
