// Forms, controls, actions and timers driven headless through injected input.
#include <gtest/gtest.h>

#include "headless.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "platform/ui/testing.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/actnman.h"
#include "platform/vcl/kwizard.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/imglist.h"
#include "platform/ui/capture.h"
#include "platform/ui/commctrl.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/clock.h"

namespace {

using namespace vcl;
namespace ut = kv::ui::testing;


class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new TForm(Application());
    form->SetName("Form1");
    form->SetBounds(10, 10, 400, 300);
  }
  void TearDown() override {
    ut::SetModalDriver(nullptr);
    delete form;
    ut::PumpMessages();
  }
  template <class T>
  T* Make(TWinControl* parent, const char* name, int x, int y, int w, int h) {
    auto* c = new T(form);
    c->SetName(name);
    c->SetBounds(x, y, w, h);
    c->SetParent(parent);
    return c;
  }
  static void ClickCentre(TWinControl* c, int button = 0) { ut::Click(c->Handle(), c->Width() / 2, c->Height() / 2, button); }
  TForm* form = nullptr;
};

TEST_F(FormsTest, LifeEventsComeInOrder) {
  std::vector<std::string> log;
  auto* f = new TForm(Application());
  f->OnCreate = [&](TObject*) { log.push_back("create"); };
  f->OnShow = [&](TObject*) { log.push_back("show"); };
  f->OnActivate = [&](TObject*) { log.push_back("activate"); };
  f->OnCloseQuery = [&](TObject*, bool& can) { log.push_back("closequery"); can = true; };
  f->OnClose = [&](TObject*, TCloseAction& a) { log.push_back("close"); a = TCloseAction::caHide; };
  f->OnDestroy = [&](TObject*) { log.push_back("destroy"); };
  f->Show();
  ut::PumpMessages();
  SendMessageA(f->Handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(f->Visible());
  delete f;
  EXPECT_EQ(log, (std::vector<std::string>{"create", "show", "activate", "closequery", "close", "destroy"}));
}

TEST_F(FormsTest, RunShowsTheMainFormAndEndsWhenItCloses) {
  kv::ManualClock clock(1000);
  kv::ScopedClockForTesting scoped(clock);
  TForm* main = nullptr;
  TCustomForm* before = Application()->MainForm();
  Application()->SetMainForm(nullptr);
  Application()->CreateForm(main);
  EXPECT_EQ(Application()->MainForm(), main);
  int ticks = 0;
  bool shownWhileRunning = false;
  TTimer timer(nullptr);
  timer.SetInterval(100);
  timer.SetOnTimer([&](TObject*) {
    shownWhileRunning = IsWindowVisible(main->Handle()) != FALSE;
    if (++ticks == 2) main->Close();
  });
  // The clock moves from a worker, as time would.
  std::atomic<bool> done{false};
  std::thread mover([&] {
    while (!done) {
      clock.Advance(50);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  Application()->Run();
  done = true;
  mover.join();
  EXPECT_EQ(ticks, 2);
  EXPECT_TRUE(shownWhileRunning);
  EXPECT_FALSE(main->Visible());
  delete main;
  EXPECT_EQ(Application()->MainForm(), nullptr);
  Application()->SetMainForm(before);
  // Nothing of the ended loop is left to end the next one.
  EXPECT_FALSE(Application()->Terminated());
  MSG quit;
  EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST_F(FormsTest, RefusedCloseQueryKeepsTheFormAndCaFreeFreesIt) {
  bool allow = false;
  auto* f = new TForm(Application());
  bool destroyed = false;
  f->OnDestroy = [&](TObject*) { destroyed = true; };
  f->OnCloseQuery = [&](TObject*, bool& can) { can = allow; };
  f->OnClose = [](TObject*, TCloseAction& a) { a = TCloseAction::caFree; };
  f->Show();
  f->Close();
  EXPECT_TRUE(f->Visible());
  allow = true;
  f->Close();
  EXPECT_FALSE(destroyed);  // freed after the closing message, not inside it
  Application()->ProcessMessages();
  EXPECT_TRUE(destroyed);
}

TEST_F(FormsTest, ShowModalAnswersEnterAndEscapeWithTheButtonsResults) {
  auto* edit = Make<TEdit>(form, "Edit1", 10, 10, 100, 22);
  auto* ok = Make<TButton>(form, "OK", 10, 50, 75, 25);
  ok->Default = true;
  ok->ModalResult = mrOk;
  auto* cancel = Make<TButton>(form, "Cancel", 100, 50, 75, 25);
  cancel->Cancel = true;
  cancel->ModalResult = mrCancel;
  struct Case {
    UINT key;
    TModalResult expected;
  };
  for (Case c : {Case{VK_RETURN, mrOk}, Case{VK_ESCAPE, mrCancel}}) {
    bool sent = false;
    ut::SetModalDriver([&](HWND) {
      if (sent) return false;
      sent = true;
      edit->SetFocus();
      ut::TypeKey(c.key);
      return true;
    });
    EXPECT_EQ(form->ShowModal(), c.expected) << c.key;
    EXPECT_FALSE(form->Visible());
  }
  // Clicking a button with a modal result ends the loop too; a refusing OnCloseQuery keeps it.
  int asked = 0;
  form->OnCloseQuery = [&](TObject*, bool& can) { can = ++asked > 1; };
  int steps = 0;
  ut::SetModalDriver([&](HWND) {
    if (++steps > 3) return false;
    ClickCentre(ok);
    return true;
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(asked, 2);
}

TEST_F(FormsTest, ShowModalWithoutInputIsCancelled) {
  ut::SetModalDriver([](HWND) { return false; });
  EXPECT_EQ(form->ShowModal(), mrCancel);
}

TEST_F(FormsTest, TypingAndClickingReachTheControls) {
  form->Show();
  auto* edit = Make<TEdit>(form, "Edit1", 10, 10, 100, 22);
  auto* check = Make<TCheckBox>(form, "Check1", 10, 40, 100, 20);
  check->SetCaption("Aktiv");
  std::vector<std::string> changes;
  edit->OnChange = [&](TObject*) { changes.push_back(edit->Text()); };
  int clicks = 0;
  check->OnClick = [&](TObject*) { ++clicks; };
  edit->SetFocus();
  for (const char* ch : {"a", "b", "c"}) ut::TypeKey(static_cast<UINT>(ch[0] - 'a' + 'A'), ch);
  ut::PumpMessages();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), "abc");
  ClickCentre(check);
  ut::PumpMessages();
  EXPECT_TRUE(check->Checked());
  EXPECT_EQ(clicks, 1);
  check->SetChecked(false);
  EXPECT_FALSE(check->Checked());
}

// A form re-giving every control its caption (a language applied) must not look like an edit:
// the same text changes nothing and tells nothing; only a new text does.
TEST_F(FormsTest, TheTextAControlHasAlreadySendsNoChange) {
  form->Show();
  auto* edit = Make<TEdit>(form, "Edit1", 10, 10, 100, 22);
  std::vector<std::string> changes;
  edit->OnChange = [&](TObject*) { changes.push_back(edit->Text()); };
  edit->SetText("Anna");
  edit->SetText("Anna");
  EXPECT_EQ(changes, std::vector<std::string>{"Anna"});
  edit->SetFocus();
  ut::TypeKey('S', "s");
  ut::PumpMessages();
  ASSERT_NE(edit->Text(), "Anna");
  changes.clear();
  edit->SetCaption(edit->Caption());
  EXPECT_TRUE(changes.empty()) << "the typed text given again";
  edit->SetText("");
  EXPECT_EQ(changes, std::vector<std::string>{""});
}

// Forms place a control (its window is made) and then set it up: each setting must reach the
// window made already.
TEST_F(FormsTest, EditSettingsGivenAfterTheWindowExistsTakeEffect) {
  form->Show();
  auto* edit = Make<TEdit>(form, "Edit1", 10, 10, 100, 22);
  edit->SetText("carol");
  edit->ReadOnly = true;
  edit->PasswordChar = '*';
  EXPECT_NE(GetWindowLongA(edit->Handle(), GWL_STYLE) & ES_READONLY, 0);
  EXPECT_EQ(SendMessageA(edit->Handle(), EM_GETPASSWORDCHAR, 0, 0), '*');
  edit->SetFocus();
  ut::TypeKey('X', "x");
  ut::PumpMessages();
  EXPECT_EQ(edit->Text(), "carol") << "typing into a read-only field";
  edit->ReadOnly = false;
  edit->SetFocus();
  ut::TypeKey('X', "x");
  ut::PumpMessages();
  EXPECT_NE(edit->Text(), "carol");
}

TEST_F(FormsTest, MouseDownCarriesTheShiftState) {
  form->Show();
  auto* panel = Make<TPanel>(form, "Panel1", 0, 0, 200, 100);
  std::vector<TShiftState> seen;
  std::vector<TMouseButton> buttons;
  panel->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState s, int, int) {
    seen.push_back(s & (ssShift | ssCtrl));
    buttons.push_back(b);
  };
  struct Case {
    UINT key;
    TShiftState shift;
    int button;
  };
  for (Case c : {Case{0, 0, 0}, Case{VK_CONTROL, ssCtrl, 0}, Case{VK_SHIFT, ssShift, 0}, Case{0, 0, 1}}) {
    if (c.key) ut::PressKey(c.key);
    ut::Click(panel->Handle(), 20 + static_cast<int>(seen.size()) * 30, 20, c.button);
    ut::PumpMessages();
    if (c.key) ut::ReleaseKey(c.key);
    ut::PumpMessages();
  }
  EXPECT_EQ(seen, (std::vector<TShiftState>{0, ssCtrl, ssShift, 0}));
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_EQ(buttons[3], TMouseButton::mbRight);
}

TEST_F(FormsTest, ScreenCursorHoldsOverEveryWindowUntilReset) {
  form->Show();
  auto* edit = Make<TEdit>(form, "Edit1", 10, 10, 100, 22);
  auto* panel = Make<TPanel>(form, "Panel1", 10, 50, 100, 50);
  auto* modes = Make<TPanel>(form, "Modes", 150, 50, 100, 50);
  modes->Cursor = crHandPoint;
  auto* other = new TForm(Application());
  other->SetBounds(300, 300, 100, 100);
  other->Show();
  auto shownOver = [](HWND h) {
    ut::MoveMouse(h, 5, 5);
    ut::PumpMessages();
    return kv::ui::CursorId(GetCursor());
  };
  constexpr int arrow = 32512, ibeam = 32513, wait = 32514, hand = 32649;
  EXPECT_EQ(shownOver(edit->Handle()), ibeam);
  EXPECT_EQ(shownOver(modes->Handle()), hand);
  Screen()->SetCursor(crHourGlass);
  EXPECT_EQ(kv::ui::CursorId(GetCursor()), wait);
  for (HWND h : {edit->Handle(), panel->Handle(), modes->Handle(), form->Handle(), other->Handle()})
    EXPECT_EQ(shownOver(h), wait) << "the hourglass stays while the pointer moves";
  Screen()->SetCursor(crDefault);
  EXPECT_EQ(shownOver(edit->Handle()), ibeam);
  EXPECT_EQ(shownOver(panel->Handle()), arrow);
  EXPECT_EQ(shownOver(modes->Handle()), hand);
  delete other;
}

TEST_F(FormsTest, DisabledActionDoesNothingAndItsButtonShowsDisabled) {
  form->Show();
  auto* list = new TActionList(form);
  auto* action = new TAction(form);
  action->SetActionList(list);
  action->SetCaption("&Senden");
  int runs = 0;
  bool enable = true;
  action->OnExecute = [&](TObject*) { ++runs; };
  action->OnUpdate = [&](TObject*) { action->SetEnabled(enable); };
  auto* button = Make<TButton>(form, "Send", 10, 10, 80, 25);
  button->SetAction(action);
  EXPECT_EQ(button->Caption(), "&Senden");
  ClickCentre(button);
  ut::PumpMessages();
  EXPECT_EQ(runs, 1);
  enable = false;
  EXPECT_TRUE(IsWindowEnabled(button->Handle()));  // not before the next update
  Application()->ProcessMessages();
  EXPECT_FALSE(IsWindowEnabled(button->Handle()));
  EXPECT_FALSE(action->Execute());
  ClickCentre(button);
  ut::PumpMessages();
  EXPECT_EQ(runs, 1);
  delete action;  // the button lets go of it
  EXPECT_EQ(button->Action(), nullptr);
}

TEST_F(FormsTest, TimerFiresOnTheInjectedClockOnlyWhileEnabled) {
  kv::ManualClock clock(1000);
  kv::ScopedClockForTesting scoped(clock);
  struct Case {
    bool enabled;
    int fires;
  };
  for (Case c : {Case{true, 3}, Case{false, 0}}) {
    TTimer timer(nullptr);
    timer.SetInterval(400);
    timer.SetEnabled(c.enabled);
    int fired = 0;
    timer.SetOnTimer([&](TObject*) { ++fired; });
    for (int t = 0; t < 12; ++t) {
      clock.Advance(100);
      ut::PumpMessages();
    }
    EXPECT_EQ(fired, c.fires);
    // Disabling stops it at once.
    timer.SetEnabled(false);
    clock.Advance(1000);
    ut::PumpMessages();
    EXPECT_EQ(fired, c.fires);
  }
}

TEST_F(FormsTest, RefusingOnChangingKeepsThePage) {
  form->Show();
  auto* pages = Make<TPageControl>(form, "Pages", 0, 0, 300, 200);
  auto* first = new TTabSheet(form);
  first->SetCaption("Allgemein");
  first->SetPageControl(pages);
  auto* second = new TTabSheet(form);
  second->SetCaption("Konten");
  second->SetPageControl(pages);
  EXPECT_EQ(pages->ActivePage(), first);
  bool allow = false;
  int changes = 0;
  pages->OnChanging = [&](TObject*, bool& a) { a = allow; };
  pages->OnChange = [&](TObject*) { ++changes; };
  kv::ManualClock clock(1000);
  kv::ScopedClockForTesting scoped(clock);
  for (bool a : {false, true}) {
    allow = a;
    clock.Advance(2000);  // two clicks, not a double click
    RECT r = pages->TabRect(1);
    ut::Click(pages->Handle(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ut::PumpMessages();
    EXPECT_EQ(pages->ActivePageIndex(), a ? 1 : 0);
    EXPECT_EQ(IsWindowVisible(second->Handle()) != FALSE, a);
    EXPECT_EQ(IsWindowVisible(first->Handle()) != FALSE, !a);
  }
  EXPECT_EQ(changes, 1);
  delete second;
  EXPECT_EQ(pages->PageCount(), 1);
  EXPECT_EQ(pages->ActivePage(), first);
}

TEST_F(FormsTest, UpDownStopsAtItsBoundsOrWraps) {
  form->Show();
  struct Case {
    bool wrap;
    int clicks;
    int expected;
  };
  for (Case c : {Case{false, 60, 55}, Case{true, 55, 1}}) {
    auto* ud = Make<TUpDown>(form, "", 10, 10, 17, 40);
    ud->Min = 1;
    ud->Max = 55;
    ud->Wrap = c.wrap;
    ud->SetPosition(1);
    for (int i = 0; i < c.clicks; ++i) {
      ut::Click(ud->Handle(), 8, 5);
      ut::PumpMessages();
    }
    EXPECT_EQ(ud->Position(), c.expected) << c.wrap;
    delete ud;
  }
}

TEST_F(FormsTest, ListsKeepTheirItemsAndSelection) {
  form->Show();
  auto* list = Make<TListBox>(form, "List1", 10, 10, 120, 100);
  list->Items().Add("eins");
  list->Items().Add("zwei");
  list->Items().Insert(0, "null");
  EXPECT_EQ(SendMessageA(list->Handle(), LB_GETCOUNT, 0, 0), 3);
  list->SetItemIndex(2);
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_THROW(list->Items().Delete(3), Exception);

  auto* combo = new TComboBox(form);
  combo->Style_ = TComboBoxStyle::csDropDownList;
  combo->Items().Add("POP3");  // before the window exists
  combo->Items().Add("IMAP");
  combo->SetBounds(150, 10, 120, 21);
  combo->SetParent(form);
  EXPECT_EQ(SendMessageA(combo->Handle(), CB_GETCOUNT, 0, 0), 2);
  int changes = 0;
  combo->OnChange = [&](TObject*) { ++changes; };
  combo->SetFocus();
  ut::TypeKey(VK_DOWN);
  ut::TypeKey(VK_DOWN);
  ut::PumpMessages();
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_GE(changes, 1);

  auto* memo = Make<TMemo>(form, "Memo1", 10, 120, 200, 80);
  memo->Lines().Add("Zeile 1");
  memo->Lines().Add("Zeile 2");
  EXPECT_EQ(memo->Text(), "Zeile 1\r\nZeile 2");
  memo->Lines().Delete(0);
  EXPECT_EQ(memo->Lines().Count(), 1);
  EXPECT_EQ(memo->Lines()[0], "Zeile 2");
}

TEST_F(FormsTest, AlignedPanelsShareTheClientArea) {
  form->Show();
  auto* top = new TPanel(form);
  top->Align = TAlign::alTop;
  top->SetHeight(30);
  top->SetParent(form);
  auto* client = new TPanel(form);
  client->Align = TAlign::alClient;
  client->SetParent(form);
  RECT r{};
  GetClientRect(form->Handle(), &r);
  EXPECT_EQ(top->Width(), r.right);
  EXPECT_EQ(client->Top(), 30);
  EXPECT_EQ(client->Height(), r.bottom - 30);
  // The translator reaches controls through their owner.
  EXPECT_EQ(form->FindComponent("Form1"), nullptr);
  top->SetName("Top");
  std::string caption;
  top->SetTextProp("Caption", "Kopf");
  ASSERT_TRUE(form->FindComponent("Top")->GetTextProp("Caption", caption));
  EXPECT_EQ(caption, "Kopf");
}


class MenusTest : public FormsTest {};

TEST_F(MenusTest, RightClickOpensThePopupWhoseItemRunsItsAction) {
  form->Show();
  auto* panel = Make<TPanel>(form, "Panel1", 0, 0, 200, 100);
  auto* popup = new TPopupMenu(form);
  auto* list = new TActionList(form);
  auto* del = new TAction(form);
  del->SetActionList(list);
  del->SetCaption("&Löschen");
  int deleted = 0;
  del->OnExecute = [&](TObject*) { ++deleted; };
  auto* open = new TMenuItem(form);
  open->SetCaption("Ö&ffnen");
  open->SetDefault(true);
  int opened = 0;
  open->OnClick = [&](TObject*) { ++opened; };
  auto* line = new TMenuItem(form);
  line->SetCaption("-");
  auto* delItem = new TMenuItem(form);
  delItem->SetAction(del);
  for (TMenuItem* i : {open, line, delItem}) popup->Items()->Add(i);
  EXPECT_EQ(delItem->Caption(), "&Löschen");
  panel->PopupMenu = popup;

  HMENU h = popup->Handle();
  ASSERT_EQ(GetMenuItemCount(h), 3);
  EXPECT_TRUE(GetMenuState(h, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(GetMenuDefaultItem(h, FALSE, 0), open->Command());

  // The accelerator letter picks the item.
  int shown = 0;
  ut::SetModalDriver([&](HWND) {
    if (shown++) return false;
    ut::TypeKey('L', "l");
    return true;
  });
  ut::Click(panel->Handle(), 50, 50, 1);
  ut::PumpMessages();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(popup->PopupComponent, panel);

  // A disabled action greys its item after the next update and cannot run.
  del->OnUpdate = [&](TObject*) { del->SetEnabled(false); };
  Application()->ProcessMessages();
  EXPECT_TRUE(GetMenuState(popup->Handle(), delItem->Command(), MF_BYCOMMAND) & MF_GRAYED);
  delItem->Click();
  EXPECT_EQ(deleted, 1);
}

TEST_F(MenusTest, MainMenuCommandsReachTheirItems) {
  auto* menu = new TMainMenu(form);
  auto* file = new TMenuItem(form);
  file->SetCaption("&Datei");
  auto* quit = new TMenuItem(form);
  quit->SetCaption("&Beenden");
  int quits = 0;
  quit->OnClick = [&](TObject*) { ++quits; };
  file->Add(quit);
  menu->Items()->Add(file);
  form->SetMenu(menu);
  form->Show();
  ASSERT_EQ(GetMenu(form->Handle()), menu->Handle());
  HMENU sub = GetSubMenu(GetMenu(form->Handle()), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(GetMenuItemID(sub, 0), quit->Command());
  SendMessageA(form->Handle(), WM_COMMAND, quit->Command(), 0);
  EXPECT_EQ(quits, 1);
  // A renamed item shows in the bar at once.
  file->SetCaption("&File");
  char text[32] = {};
  GetMenuStringA(GetMenu(form->Handle()), 0, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&File");
  delete menu;
  EXPECT_EQ(GetMenu(form->Handle()), nullptr);
}


class ListViewTest : public FormsTest {
 protected:
  TListView* MakeReport() {
    form->Show();
    auto* list = new TListView(form);
    list->SetName("ListView1");
    list->ViewStyle = TViewStyle::vsReport;
    list->RowSelect = true;
    list->AddColumn("Betreff").Width = 120;
    list->AddColumn("Date").Width = 80;
    for (const char* subject : {"Erste", "Zweite", "Dritte"}) {
      TListItem& item = list->AddItem(subject);
      item.SubItems.Add(std::string("Tag ") + subject);
    }
    list->SetBounds(0, 0, 300, 200);
    list->SetParent(form);
    return list;
  }
  static std::string ColumnText(TListView* list, int index) {
    char text[64] = {};
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT;
    col.pszText = text;
    col.cchTextMax = sizeof text;
    SendMessageA(list->Handle(), LVM_GETCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&col));
    return text;
  }
};

TEST_F(ListViewTest, ClickOnARowSelectsItWithItsTexts) {
  TListView* list = MakeReport();
  ASSERT_EQ(SendMessageA(list->Handle(), LVM_GETITEMCOUNT, 0, 0), 3);
  std::vector<std::string> selected;
  list->OnSelectItem = [&](TObject*, TListItem* item, bool on) {
    if (on) selected.push_back(item->Caption + "|" + item->SubItems[0]);
  };
  RECT r{};
  r.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessageA(list->Handle(), LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)));
  ut::Click(list->Handle(), r.left + 150, (r.top + r.bottom) / 2);  // in a sub-item: whole rows select
  ut::PumpMessages();
  EXPECT_EQ(selected, (std::vector<std::string>{"Zweite|Tag Zweite"}));
  ASSERT_NE(list->Selected(), nullptr);
  EXPECT_EQ(list->Selected()->Index, 1);
  // Deleting renumbers and keeps the window in step.
  list->DeleteItem(0);
  EXPECT_EQ(list->Items[0]->Index, 0);
  EXPECT_EQ(SendMessageA(list->Handle(), LVM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_THROW(list->DeleteItem(5), Exception);
}

// As the forms build a list: placed first, then style, whole-row selection and the columns with
// their widths (a zero width hides a column).
TEST_F(ListViewTest, SettingsGivenAfterTheWindowExistsTakeEffect) {
  form->Show();
  auto* list = Make<TListView>(form, "ListView1", 0, 0, 300, 200);
  ASSERT_TRUE(list->HandleAllocated());
  list->ViewStyle = TViewStyle::vsReport;
  list->RowSelect = true;
  for (const auto& [caption, width] : std::vector<std::pair<std::string, int>>{{"Server", 120}, {"Login", 90}, {"Size", 0}})
    list->AddColumn(caption).Width = width;
  TListItem& item = list->AddItem("pop.example.test");
  for (const char* s : {"carol", "0"}) item.SubItems.Add(s);
  list->Refresh();
  EXPECT_EQ(GetWindowLongA(list->Handle(), GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_NE(SendMessageA(list->Handle(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT, 0);
  std::vector<LRESULT> widths;
  for (int c = 0; c < 3; ++c) widths.push_back(SendMessageA(list->Handle(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
  EXPECT_EQ(widths, (std::vector<LRESULT>{120, 90, 0}));
  // A click on the row's Login cell selects the row.
  RECT r{};
  r.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessageA(list->Handle(), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r)));
  ut::Click(list->Handle(), 150, (r.top + r.bottom) / 2);
  ut::PumpMessages();
  EXPECT_EQ(list->Selected(), &item);
  list->ViewStyle = TViewStyle::vsIcon;
  EXPECT_EQ(GetWindowLongA(list->Handle(), GWL_STYLE) & LVS_TYPEMASK, LVS_ICON);
}

TEST_F(ListViewTest, TextsChangedInPlaceShowAfterThePaint) {
  TListView* list = MakeReport();
  // What the translator does after a language change.
  std::string value;
  list->Columns[1].Caption = "Datum";
  list->Items[2]->SubItems.Put(0, "gestern");
  InvalidateRect(list->Handle(), nullptr, TRUE);
  ut::PumpMessages();
  EXPECT_EQ(ColumnText(list, 1), "Datum");
  char text[64] = {};
  LVITEMA lv{};
  lv.iSubItem = 1;
  lv.pszText = text;
  lv.cchTextMax = sizeof text;
  SendMessageA(list->Handle(), LVM_GETITEMTEXTA, 2, reinterpret_cast<LPARAM>(&lv));
  EXPECT_STREQ(text, "gestern");
  // A list made without a window (the dialogs fill them first) gets one later with all of it.
  auto* later = new TListView(form);
  later->AddColumn("A");
  later->AddItem("x");
  later->SetParent(form);
  EXPECT_EQ(SendMessageA(later->Handle(), LVM_GETITEMCOUNT, 0, 0), 1);
}

TEST_F(ListViewTest, ColumnClickNamesTheColumn) {
  TListView* list = MakeReport();
  std::string clicked;
  list->OnColumnClick = [&](TObject*, TListColumn* c) { clicked = c->Caption; };
  ut::Click(list->Handle(), 120 + 20, 8);
  ut::PumpMessages();
  EXPECT_EQ(clicked, "Date");
}


// Whether a check box's square shows the mark: dark pixels in its middle.
bool ShowsMark(HWND h, const RECT& box) {
  int dark = 0;
  for (int y = box.top + 3; y < box.bottom - 3; ++y)
    for (int x = box.left + 3; x < box.right - 3; ++x) {
      COLORREF c = kv::ui::GetWindowPixel(h, x, y);
      if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 200) ++dark;
    }
  return dark >= 4;
}

TEST_F(ListViewTest, CheckBoxesTurnOverByClickAndSpaceAndFollowTheirItems) {
  // The address import's list: one row per column of the file, checked where it maps.
  auto* list = new TListView(form);
  list->ViewStyle = TViewStyle::vsReport;
  list->Checkboxes = true;
  list->AddColumn("Text Field").Width = 120;
  list->AddColumn("Address Book Field").Width = 120;
  for (const char* name : {"First Name", "Phone", "E-mail Address"}) list->AddItem(name);
  list->Items[0]->Checked = true;
  list->Items[2]->Checked = true;
  list->SetBounds(0, 0, 300, 200);
  list->SetParent(form);
  form->Show();
  HWND h = list->Handle();
  EXPECT_TRUE(ListView_GetCheckState(h, 0));
  EXPECT_FALSE(ListView_GetCheckState(h, 1));
  std::vector<std::string> changes;
  int selections = 0;
  list->OnChange = [&](TObject*, TListItem* item, TItemChange change) {
    if (change == TItemChange::ctState) changes.push_back(item->Caption + (item->Checked ? " on" : " off"));
  };
  list->OnSelectItem = [&](TObject*, TListItem*, bool) { ++selections; };

  RECT row{};
  row.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessageA(h, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)));
  RECT box{row.left + 3, (row.top + row.bottom) / 2 - 6, row.left + 16, (row.top + row.bottom) / 2 + 7};
  UpdateWindow(h);
  EXPECT_FALSE(ShowsMark(h, box));
  ut::Click(h, box.left + 6, box.top + 6);
  ut::PumpMessages();
  EXPECT_TRUE(list->Items[1]->Checked);
  EXPECT_EQ(selections, 0) << "the box turns over; the selection stays";
  UpdateWindow(h);
  EXPECT_TRUE(ShowsMark(h, box));
  // A click on the text selects; space turns the focused item's box over.
  ut::Click(h, 60, (row.top + row.bottom) / 2);
  ut::PumpMessages();
  EXPECT_EQ(selections, 1);
  ut::TypeKey(VK_SPACE, " ");
  ut::PumpMessages();
  EXPECT_FALSE(list->Items[1]->Checked);
  EXPECT_EQ(changes, (std::vector<std::string>{"Phone on", "Phone off"}));
  // Checks set by the program show with the next paint and are no user's change.
  list->Items[0]->Checked = false;
  list->Refresh();
  EXPECT_FALSE(ListView_GetCheckState(h, 0));
  EXPECT_EQ(changes.size(), 2u);
}

// A 32 x 32 image list of `colours.size()` plain images.
TImageList* PlainImages(TComponent* owner, const std::vector<COLORREF>& colours) {
  auto* images = new TImageList(owner, 32, 32);
  HDC screen = GetDC(nullptr);
  HBITMAP strip = CreateCompatibleBitmap(screen, 32 * static_cast<int>(colours.size()), 32);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, strip);
  for (size_t i = 0; i < colours.size(); ++i) {
    RECT r{static_cast<LONG>(i * 32), 0, static_cast<LONG>(i * 32 + 32), 32};
    HBRUSH b = CreateSolidBrush(colours[i]);
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(images->AddMasked(strip, RGB(255, 0, 255)), 0);
  DeleteObject(strip);
  return images;
}

TEST_F(ListViewTest, LargeIconsStandInRowsWithTheirCaptionsAndTakeClicks) {
  // The main window's mode list: large icons in a narrow column.
  const COLORREF red = RGB(200, 0, 0), blue = RGB(0, 0, 200);
  auto* list = new TListView(form);
  list->ViewStyle = TViewStyle::vsIcon;
  list->LargeImages = PlainImages(form, {red, blue});
  const char* modes[] = {"Incoming mail", "Deleted mail", "Filters", "Friends", "BlackList"};
  for (int i = 0; i < 5; ++i) list->AddItem(modes[i]).ImageIndex = i % 2;
  list->SetBounds(0, 0, 95, 280);
  list->SetParent(form);
  form->Show();
  HWND h = list->Handle();
  auto rectOf = [&](int item, int code) {
    RECT r{};
    r.left = code;
    SendMessageA(h, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r));
    return r;
  };
  RECT icon0 = rectOf(0, LVIR_ICON), icon1 = rectOf(1, LVIR_ICON), label0 = rectOf(0, LVIR_LABEL);
  EXPECT_EQ(icon0.right - icon0.left, 32);
  EXPECT_EQ(icon1.left, icon0.left) << "one column in a narrow list";
  EXPECT_GT(icon1.top, label0.bottom - 1);
  EXPECT_GE(label0.top, icon0.bottom) << "the caption stands below its icon";
  UpdateWindow(h);
  EXPECT_EQ(kv::ui::GetWindowPixel(h, icon0.left + 16, icon0.top + 16), red);
  EXPECT_EQ(kv::ui::GetWindowPixel(h, icon1.left + 16, icon1.top + 16), blue);
  // A caption shows as text under the icon: some of its pixels are dark.
  int dark = 0;
  for (int y = label0.top; y < label0.bottom; y += 2)
    for (int x = label0.left; x < label0.right; x += 2)
      if (GetRValue(kv::ui::GetWindowPixel(h, x, y)) < 100) ++dark;
  EXPECT_GT(dark, 5);

  std::vector<std::string> selected;
  list->OnSelectItem = [&](TObject*, TListItem* item, bool on) {
    if (on) selected.push_back(item->Caption);
  };
  std::vector<POINT> moves;
  list->OnMouseMove = [&](TObject*, TShiftState, int x, int y) { moves.push_back(POINT{x, y}); };
  RECT icon2 = rectOf(2, LVIR_ICON);
  ut::MoveMouse(h, icon2.left + 5, icon2.top + 5);
  ut::Click(h, icon2.left + 5, icon2.top + 5);
  ut::PumpMessages();
  EXPECT_EQ(selected, std::vector<std::string>{"Filters"});
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().x, icon2.left + 5);
  // Down goes a row of icons: here the next item.
  ut::TypeKey(VK_DOWN);
  ut::PumpMessages();
  EXPECT_EQ(list->ItemIndex(), 3);
  // Wider, the icons stand side by side.
  list->SetBounds(0, 0, 320, 280);
  ut::PumpMessages();
  RECT wide0 = rectOf(0, LVIR_ICON), wide1 = rectOf(1, LVIR_ICON);
  EXPECT_EQ(wide1.top, wide0.top);
  EXPECT_GT(wide1.left, wide0.right);
  LVHITTESTINFO hit{};
  hit.pt = POINT{wide1.left + 3, wide1.top + 3};
  EXPECT_EQ(SendMessageA(h, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
  EXPECT_EQ(hit.flags, LVHT_ONITEMICON);
  hit.pt = POINT{5, 270};
  EXPECT_EQ(SendMessageA(h, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
}

class WizardTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    form->SetName("frmPWizard");
    wizard = new TKWizard(form);
    wizard->SetName("KWizard");
    wizard->SetParent(form);
    for (const char* name : {"WelcomePage", "AccountNamePage", "EmailPage", "FinishPage"}) {
      auto* p = new TKWizardPage(form);
      p->SetName(name);
      p->Header.Title = std::string("Titel ") + name;
      p->Header.Subtitle = std::string("Untertitel ") + name;
      p->SetWizard(wizard);
      pages.push_back(p);
    }
    pages[1]->SetPageEnabled(false);  // until Add enables it
    pages[3]->SetVisibleButtons(bkBack | bkFinish | bkCancel);
  }
  static bool Shows(TButton* b) { return IsWindowVisible(b->Handle()) && IsWindowEnabled(b->Handle()); }
  TKWizard* wizard = nullptr;
  std::vector<TKWizardPage*> pages;
};

TEST_F(WizardTest, NextAndBackPassOverDisabledPagesAndShowThePagesButtons) {
  form->Show();
  EXPECT_EQ(wizard->ActivePage(), pages[0]);
  EXPECT_EQ(wizard->HeaderTitle->Caption(), "Titel WelcomePage");
  EXPECT_FALSE(IsWindowEnabled(wizard->ButtonBack->Handle()));  // nothing before the first
  std::vector<std::string> entered;
  for (auto* p : pages) p->OnEnterPage = [&, p](TObject*, TKWizardPage*) { entered.push_back(p->Name()); };
  ut::Click(wizard->ButtonNext->Handle(), 10, 10);
  ut::PumpMessages();
  EXPECT_EQ(wizard->ActivePage(), pages[2]);
  EXPECT_EQ(wizard->HeaderSubtitle->Caption(), "Untertitel EmailPage");
  EXPECT_FALSE(IsWindowVisible(pages[0]->Handle()));
  EXPECT_TRUE(IsWindowVisible(pages[2]->Handle()));
  wizard->SelectPriorPage();
  EXPECT_EQ(wizard->ActivePage(), pages[0]);
  pages[1]->SetPageEnabled(true);
  wizard->SelectNextPage();
  EXPECT_EQ(wizard->ActivePage(), pages[1]);
  // A page's handler may keep it.
  pages[1]->OnNextButtonClick = [](TObject*, bool& stop) { stop = true; };
  ut::Click(wizard->ButtonNext->Handle(), 10, 10);
  ut::PumpMessages();
  EXPECT_EQ(wizard->ActivePage(), pages[1]);
  wizard->SelectLastPage();
  EXPECT_FALSE(IsWindowVisible(wizard->ButtonNext->Handle()));
  EXPECT_TRUE(Shows(wizard->ButtonFinish));
  EXPECT_TRUE(Shows(wizard->ButtonBack));
  EXPECT_EQ(entered, (std::vector<std::string>{"EmailPage", "WelcomePage", "AccountNamePage", "FinishPage"}));
}

TEST_F(WizardTest, FinishAndCancelEndTheModalWizard) {
  struct Case {
    const char* button;
    bool refuseCancelOnce;
    TModalResult expected;
  };
  for (const Case& c : {Case{"finish", false, mrOk}, Case{"escape", true, mrCancel}}) {
    wizard->SelectLastPage();
    int asked = 0;
    pages[3]->OnCancelButtonClick = [&](TObject*, bool& stop) { stop = c.refuseCancelOnce && asked++ == 0; };
    int steps = 0;
    ut::SetModalDriver([&](HWND) {
      if (++steps > 3) return false;
      if (std::string(c.button) == "finish") ut::Click(wizard->ButtonFinish->Handle(), 10, 10);
      else ut::TypeKey(VK_ESCAPE);
      return true;
    });
    EXPECT_EQ(form->ShowModal(), c.expected) << c.button;
    if (c.refuseCancelOnce) {
      EXPECT_EQ(asked, 2);
    }
    ut::SetModalDriver(nullptr);
  }
}

TEST_F(WizardTest, ButtonsAreReachedByTheirComponentPath) {
  auto* w = form->FindComponent("KWizard");
  ASSERT_NE(w, nullptr);
  for (const char* name : {"ButtonBack", "ButtonNext", "ButtonCancel", "ButtonFinish"}) {
    TComponent* b = w->FindComponent(name);
    ASSERT_NE(b, nullptr) << name;
    ASSERT_TRUE(b->SetTextProp("Caption", std::string("T") + name));
  }
  EXPECT_EQ(wizard->ButtonBack->Caption(), "TButtonBack");
  char text[40] = {};
  GetWindowTextA(wizard->ButtonFinish->Handle(), text, sizeof text);
  EXPECT_STREQ(text, "TButtonFinish");
}


TEST_F(MenusTest, ActionBarsShowTheManagersActionsAndTheirState) {
  auto* manager = new TActionManager(form);
  auto* receive = new TAction(form);
  receive->SetCaption("&Abholen");
  receive->SetActionList(manager);
  auto* quit = new TAction(form);
  quit->SetCaption("&Beenden");
  quit->SetActionList(manager);
  int received = 0;
  bool canReceive = true;
  receive->OnExecute = [&](TObject*) { ++received; };
  receive->OnUpdate = [&](TObject*) { receive->SetEnabled(canReceive); };
  auto* menuBar = new TActionMainMenuBar(form);
  auto* toolBar = new TActionToolBar(form);
  manager->ActionBars.resize(2);
  manager->ActionBars[0].ActionBar = menuBar;
  manager->ActionBars[0].Items = {{"&Datei", nullptr, {{"", receive}, {"-"}, {"", quit}}}};
  manager->ActionBars[1].ActionBar = toolBar;
  manager->ActionBars[1].Items = {{"", receive}, {"-"}, {"", quit}};
  menuBar->ActionManager = manager;
  toolBar->ActionManager = manager;
  toolBar->SetParent(form);
  form->Show();
  Application()->ProcessMessages();

  HMENU bar = GetMenu(form->Handle());
  ASSERT_NE(bar, nullptr);
  HMENU file = GetSubMenu(bar, 0);
  ASSERT_EQ(GetMenuItemCount(file), 3);
  char text[32] = {};
  GetMenuStringA(file, 0, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&Abholen");
  ASSERT_EQ(toolBar->ButtonCount(), 2);
  EXPECT_EQ(toolBar->Buttons(0)->Caption(), "&Abholen");

  // The menu's command and the button both run the action.
  SendMessageA(form->Handle(), WM_COMMAND, GetMenuItemID(file, 0), 0);
  ut::Click(toolBar->Buttons(0)->Handle(), 10, 10);
  ut::PumpMessages();
  EXPECT_EQ(received, 2);

  // Disabled by its update: both show it after the next idle time and neither runs it.
  canReceive = false;
  Application()->ProcessMessages();
  file = GetSubMenu(GetMenu(form->Handle()), 0);
  EXPECT_TRUE(GetMenuState(file, 0, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_FALSE(IsWindowEnabled(toolBar->Buttons(0)->Handle()));
  SendMessageA(form->Handle(), WM_COMMAND, GetMenuItemID(file, 0), 0);
  EXPECT_EQ(received, 2);

  // A caption changed in place (a new language) shows after the next idle time.
  manager->ActionBars[0].Items[0].Caption = "&File";
  Application()->ProcessMessages();
  GetMenuStringA(GetMenu(form->Handle()), 0, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&File");
}


TEST_F(FormsTest, TabControlTabsFollowTheListAndChangingMayBeRefused) {
  form->Show();
  auto* tabs = new TTabControl(form);
  tabs->Tabs().Add("Posteingang");
  tabs->SetBounds(0, 0, 300, 100);
  tabs->SetParent(form);
  tabs->Tabs().Add("Gelöscht");
  tabs->Tabs().Insert(0, "Alle");
  EXPECT_EQ(SendMessageA(tabs->Handle(), TCM_GETITEMCOUNT, 0, 0), 3);
  tabs->SetTabIndex(0);
  bool allow = false;
  int changes = 0;
  tabs->OnChanging = [&](TObject*, bool& a) { a = allow; };
  tabs->OnChange = [&](TObject*) { ++changes; };
  kv::ManualClock clock(1000);
  kv::ScopedClockForTesting scoped(clock);
  for (bool a : {false, true}) {
    allow = a;
    RECT r{};
    SendMessageA(tabs->Handle(), TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
    ut::Click(tabs->Handle(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    clock.Advance(2000);
    ut::PumpMessages();
    EXPECT_EQ(tabs->TabIndex(), a ? 2 : 0);
  }
  EXPECT_EQ(changes, 1);
  tabs->Tabs().Delete(0);
  EXPECT_EQ(SendMessageA(tabs->Handle(), TCM_GETITEMCOUNT, 0, 0), 2);
}

TEST_F(FormsTest, PopupHidesWhenAnotherWindowIsActivatedAndImagesShowTheirBitmap) {
  form->Show();
  auto* popup = new TForm(Application());
  popup->BorderStyle = TFormBorderStyle::bsNone;
  popup->HideOnDeactivate = true;
  popup->SetBounds(50, 50, 120, 80);
  auto* image = new TImage(popup);
  image->SetBounds(0, 0, 40, 40);
  image->SetParent(popup);
  HDC screen = GetDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 10, 10);
  ReleaseDC(nullptr, screen);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT all{0, 0, 10, 10};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(mem, &all, red);
  DeleteObject(red);
  SelectObject(mem, old);
  DeleteDC(mem);
  image->SetBitmap(bmp);
  popup->Show();
  ut::PumpMessages();
  EXPECT_EQ(kv::ui::GetWindowPixel(image->Handle(), 5, 5), RGB(255, 0, 0));
  EXPECT_NE(kv::ui::GetWindowPixel(image->Handle(), 20, 20), RGB(255, 0, 0));
  EXPECT_TRUE(popup->Visible());
  SetForegroundWindow(form->Handle());
  ut::PumpMessages();
  EXPECT_FALSE(popup->Visible());
  delete popup;
}


TEST_F(FormsTest, CheckListBoxTogglesByBoxAndSpaceAndChecksFollowTheirItems) {
  form->Show();
  auto* list = new TCheckListBox(form);
  list->SetBounds(10, 10, 200, 120);
  list->SetParent(form);
  for (const char* s : {"Spam", "Werbung", "Freunde"}) list->Items().Add(s);
  int clicks = 0;
  list->OnClickCheck = [&](TObject*) { ++clicks; };
  RECT r{};
  SendMessageA(list->Handle(), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
  kv::ManualClock clock(1000);
  kv::ScopedClockForTesting scoped(clock);
  ut::Click(list->Handle(), r.left + 6, (r.top + r.bottom) / 2);  // on the box
  clock.Advance(2000);
  ut::Click(list->Handle(), r.left + 100, (r.top + r.bottom) / 2);  // on the text: selects only
  ut::PumpMessages();
  EXPECT_TRUE(list->Checked(1));
  EXPECT_FALSE(list->Checked(0));
  EXPECT_EQ(clicks, 1);
  list->SetFocus();
  list->SetItemIndex(2);
  ut::TypeKey(VK_SPACE, " ");
  ut::PumpMessages();
  EXPECT_TRUE(list->Checked(2));
  // Checks move with their items.
  list->Items().Insert(0, "Neu");
  EXPECT_FALSE(list->Checked(0));
  EXPECT_TRUE(list->Checked(2));
  EXPECT_TRUE(list->Checked(3));
  list->Items().Delete(2);
  EXPECT_TRUE(list->Checked(2));
  EXPECT_FALSE(list->Checked(1));
  EXPECT_THROW(list->Checked(9), Exception);
  // The box is drawn with its mark.
  ut::PumpMessages();
  SendMessageA(list->Handle(), LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
  bool dark = false;
  for (int x = r.left + 3; x < r.left + 14; ++x)
    for (int y = r.top + 3; y < r.bottom - 3; ++y) dark |= kv::ui::GetWindowPixel(list->Handle(), x, y) == RGB(0, 0, 0);
  EXPECT_TRUE(dark);
}


TEST_F(FormsTest, SplitterDragResizesTheControlBeforeItAndKeepsTheMinimum) {
  form->Show();
  auto* left = new TPanel(form);
  left->Align = TAlign::alLeft;
  left->SetWidth(100);
  left->SetParent(form);
  auto* splitter = new TSplitter(form);
  splitter->SetParent(form);
  auto* rest = new TPanel(form);
  rest->Align = TAlign::alClient;
  rest->SetParent(form);
  EXPECT_EQ(splitter->Target(), left);
  EXPECT_EQ(splitter->Left(), 100);
  int moved = 0;
  splitter->OnMoved = [&](TObject*) { ++moved; };
  struct Case {
    int dx;
    int width;
  };
  for (Case c : {Case{40, 140}, Case{-500, 30}}) {
    int from = left->Width();
    ut::PressMouse(splitter->Handle(), 1, 50);
    ut::MoveMouse(splitter->Handle(), 1 + c.dx, 50);
    ut::ReleaseMouse(splitter->Handle(), 1 + c.dx, 50);
    ut::PumpMessages();
    EXPECT_EQ(left->Width(), c.width) << "from " << from;
    EXPECT_EQ(splitter->Left(), c.width);
    EXPECT_EQ(rest->Left(), c.width + 3);
  }
  EXPECT_EQ(moved, 2);
}

}  // namespace
