// Forms on a real X server (a virtual one of the test's own) driven by real X input from xdotool:
// typing, clicking, the keyboard in a combo box, a pop-up menu, a message box, and the screen read
// back from the server. Skipped where Xvfb or xdotool is missing.
#if defined(KV_VCL_WITH_X11)
// gtest before Xlib: Xlib's macros would break gtest's templates.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/capture.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/testing.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/dbclient.h"
#include "platform/vcl/dbgrids.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "testing/xvfb.h"
#include "testing/localetime.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>

namespace {

using namespace vcl;
namespace ut = kv::ui::testing;

class X11Forms : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string program = kvtest::XvfbServer::FindProgram("Xvfb");
    if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
    xdotool = kvtest::XvfbServer::FindProgram("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(server.Start(program)) << "Xvfb did not start";
    setenv("DISPLAY", server.Name().c_str(), 1);
    ASSERT_TRUE(kv::ui::SelectBackendForTesting("x11"));
    form = new TForm(Application());
    form->SetCaption("vcl x11");
    form->SetBounds(20, 20, 400, 300);
  }
  void TearDown() override {
    ut::SetModalDriver(nullptr);
    delete form;
    ut::PumpMessages();
    if (!xdotool.empty()) kv::ui::SelectBackendForTesting("headless");
  }
  // Runs xdotool with `args` against our server and waits for it; true when it succeeded.
  bool Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid, xdotool.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // Pumps our messages until `done` holds (a few seconds at most).
  template <class F>
  bool PumpUntil(F done) {
    for (int i = 0; i < 1000; ++i) {
      ut::PumpMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Moves the real pointer to the centre of a window and clicks there.
  bool ClickAt(HWND hwnd, int button = 1, int x = -1, int y = -1) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    int px = x < 0 ? (r.left + r.right) / 2 : r.left + x;
    int py = y < 0 ? (r.top + r.bottom) / 2 : r.top + y;
    return Xdo({"mousemove", std::to_string(px), std::to_string(py)}) && Xdo({"click", std::to_string(button)});
  }
  // The form is on the screen and its picture has reached the server.
  void ShowForm() {
    form->Show();
    ASSERT_TRUE(PumpUntil([&] { return Xdo({"search", "--onlyvisible", "--name", "^vcl x11$"}); }));
    ut::PumpMessages();
  }
  // The client area of a control (or a part of it) as the server shows it, pixel by pixel.
  std::vector<unsigned long> ServerPicture(HWND hwnd, RECT part = RECT{-1, -1, -1, -1}) {
    if (part.left < 0) GetClientRect(hwnd, &part);
    POINT at{part.left, part.top};
    ClientToScreen(hwnd, &at);
    std::vector<unsigned long> px;
    Display* probe = XOpenDisplay(server.Name().c_str());
    if (!probe) return px;
    XImage* img = XGetImage(probe, DefaultRootWindow(probe), at.x, at.y, static_cast<unsigned>(part.right - part.left),
                            static_cast<unsigned>(part.bottom - part.top), AllPlanes, ZPixmap);
    if (img) {
      for (int y = 0; y < part.bottom - part.top; ++y)
        for (int x = 0; x < part.right - part.left; ++x) px.push_back(XGetPixel(img, x, y) & 0xFFFFFF);
      XDestroyImage(img);
    }
    XCloseDisplay(probe);
    return px;
  }
  // Waits until the server shows the two pictures alike.
  bool ShownAlike(HWND a, RECT pa, HWND b, RECT pb) {
    return PumpUntil([&] { return ServerPicture(a, pa) == ServerPicture(b, pb); });
  }
  kvtest::XvfbServer server;
  std::string xdotool;
  TForm* form = nullptr;
};

TEST_F(X11Forms, TypingClickingAndTheKeyboardReachTheControls) {
  auto* edit = new TEdit(form);
  edit->SetBounds(10, 10, 150, 24);
  edit->SetParent(form);
  auto* check = new TCheckBox(form);
  check->SetCaption("Aktiv");
  check->SetBounds(10, 50, 120, 22);
  check->SetParent(form);
  auto* combo = new TComboBox(form);
  combo->Style_ = TComboBoxStyle::csDropDownList;
  for (const char* s : {"POP3", "IMAP", "HOTMAIL"}) combo->Items().Add(s);
  combo->SetBounds(10, 90, 150, 24);
  combo->SetParent(form);
  combo->SetItemIndex(0);
  std::string changed;
  edit->OnChange = [&](TObject*) { changed = edit->Text(); };
  ShowForm();

  ASSERT_TRUE(ClickAt(edit->Handle()));
  ASSERT_TRUE(PumpUntil([&] { return edit->Focused(); }));
  ASSERT_TRUE(Xdo({"type", "--delay", "30", "abc"}));
  EXPECT_TRUE(PumpUntil([&] { return changed == "abc"; })) << changed;

  // The box's mark: its square's pixels change when a click checks it.
  auto markPixels = [&] {
    std::vector<COLORREF> px;
    for (int x = 2; x < 14; ++x)
      for (int y = 5; y < 17; ++y) px.push_back(kv::ui::GetWindowPixel(check->Handle(), x, y));
    return px;
  };
  auto before = markPixels();
  ASSERT_TRUE(ClickAt(check->Handle(), 1, 8, 11));
  ASSERT_TRUE(PumpUntil([&] { return check->Checked(); }));
  ut::PumpMessages();
  EXPECT_NE(markPixels(), before);

  ASSERT_TRUE(ClickAt(combo->Handle()));
  ASSERT_TRUE(PumpUntil([&] { return combo->Focused() || IsChild(combo->Handle(), GetFocus()); }));
  ASSERT_TRUE(Xdo({"key", "Escape"}));  // the list the click opened closes
  ut::PumpMessages();
  ASSERT_TRUE(Xdo({"key", "Down"}));
  EXPECT_TRUE(PumpUntil([&] { return combo->ItemIndex() == 1; })) << combo->ItemIndex();
}

TEST_F(X11Forms, RightClickOpensThePopupWhoseItemRunsItsAction) {
  auto* panel = new TPanel(form);
  panel->SetBounds(0, 0, 400, 300);
  panel->SetParent(form);
  auto* popup = new TPopupMenu(form);
  auto* list = new TActionList(form);
  auto* action = new TAction(form);
  action->SetActionList(list);
  action->SetCaption("&Löschen");
  int runs = 0;
  action->OnExecute = [&](TObject*) { ++runs; };
  auto* other = new TMenuItem(form);
  other->SetCaption("&Öffnen");
  auto* item = new TMenuItem(form);
  item->SetAction(action);
  popup->Items()->Add(other);
  popup->Items()->Add(item);
  panel->PopupMenu = popup;
  ShowForm();
  // While the menu waits, the second item is chosen with the real keyboard.
  int asked = 0;
  ut::SetModalDriver([&](HWND) {
    if (asked++) return false;
    return Xdo({"key", "Down", "Down", "Return"});
  });
  ASSERT_TRUE(ClickAt(panel->Handle(), 3));
  EXPECT_TRUE(PumpUntil([&] { return runs == 1; }));
}

TEST_F(X11Forms, TheServersPictureEqualsTheBackingStoreAndARealMessageBoxAnswersYes) {
  auto* list = new TListBox(form);
  list->SetBounds(10, 10, 200, 120);
  list->SetParent(form);
  for (const char* s : {"eins", "zwei", "drei"}) list->Items().Add(s);
  list->SetItemIndex(1);
  auto* status = new TPanel(form);
  status->Align = TAlign::alBottom;
  status->SetHeight(22);
  status->SetCaption("3 Nachrichten");
  status->SetParent(form);
  ShowForm();
  // The selected row and the status bar as the server shows them equal our picture.
  Display* probe = XOpenDisplay(server.Name().c_str());
  ASSERT_TRUE(probe);
  auto serverPixel = [&](POINT screen) {
    XImage* img = XGetImage(probe, DefaultRootWindow(probe), screen.x, screen.y, 1, 1, AllPlanes, ZPixmap);
    unsigned long px = img ? XGetPixel(img, 0, 0) : 0;
    if (img) XDestroyImage(img);
    return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
  };
  RECT row{};
  SendMessageA(list->Handle(), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
  struct Spot {
    HWND hwnd;
    int x, y;
  };
  for (Spot s : {Spot{list->Handle(), row.left + 3, (row.top + row.bottom) / 2}, Spot{list->Handle(), row.right - 3, row.top + 2},
                 Spot{list->Handle(), row.left + 3, row.bottom + 4}, Spot{status->Handle(), 1, 1},
                 Spot{status->Handle(), status->Width() / 2, 11}}) {
    COLORREF ours = kv::ui::GetWindowPixel(s.hwnd, s.x, s.y);
    ASSERT_NE(ours, CLR_INVALID);
    POINT p{s.x, s.y};
    ClientToScreen(s.hwnd, &p);
    EXPECT_TRUE(PumpUntil([&] { return serverPixel(p) == ours; })) << std::hex << serverPixel(p) << " vs " << ours;
  }
  XCloseDisplay(probe);

  // A real message box: the Yes button is clicked with the real pointer.
  ut::SetModalDriver([&](HWND box) {
    HWND yes = nullptr;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      char text[32] = {};
      GetWindowTextA(c, text, sizeof text);
      if (std::string(text) == "&Ja") yes = c;
    }
    if (!yes) return false;
    return ClickAt(yes);
  });
  EXPECT_EQ(MessageDlg("Wirklich löschen?", TMsgDlgType::mtConfirmation, mbYesNo), mrYes);
}

TEST_F(X11Forms, ListCheckBoxesAndTheGridsEditorAndSeparatorTakeRealInput) {
  auto* list = new TListView(form);
  list->ViewStyle = TViewStyle::vsReport;
  list->Checkboxes = true;
  list->AddColumn("Text Field").Width = 150;
  list->AddItem("First Name");
  list->AddItem("Phone");
  list->SetBounds(10, 10, 180, 120);
  list->SetParent(form);
  auto* data = new TClientDataSet(form);
  data->FieldDefs = {{"Betreff", TFieldType::ftString, 40, false, ""}};
  data->CreateDataSet();
  for (const char* subject : {"eins", "zwei"}) {
    data->Append();
    data->FieldByName("Betreff")->SetAsString(subject);
    data->Post();
  }
  data->First();
  auto* source = new TDataSource(form);
  source->SetDataSet(data);
  auto* grid = new TDBGrid(form);
  grid->AddColumn("Betreff", "Betreff", 100);
  grid->SetBounds(200, 10, 180, 120);
  grid->SetParent(form);
  grid->SetDataSource(source);
  ShowForm();

  RECT row{};
  row.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessageA(list->Handle(), LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)));
  RECT outer{};
  GetWindowRect(list->Handle(), &outer);
  POINT box{row.left + 9, (row.top + row.bottom) / 2};
  ClientToScreen(list->Handle(), &box);
  ASSERT_TRUE(ClickAt(list->Handle(), 1, box.x - outer.left, box.y - outer.top));
  EXPECT_TRUE(PumpUntil([&] { return list->Items[1]->Checked; }));
  EXPECT_FALSE(list->Items[0]->Checked);

  // The second record's cell, then F2: the editor opens over it and takes the typed text.
  RECT cell = grid->CellRect(2, 0);
  GetWindowRect(grid->Handle(), &outer);
  POINT at{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
  ClientToScreen(grid->Handle(), &at);
  ASSERT_TRUE(ClickAt(grid->Handle(), 1, at.x - outer.left, at.y - outer.top));
  ASSERT_TRUE(PumpUntil([&] { return data->RecNo() == 2; }));
  ASSERT_TRUE(Xdo({"key", "F2"}));
  ASSERT_TRUE(PumpUntil([&] { return grid->EditorMode(); }));
  ASSERT_TRUE(Xdo({"type", "--delay", "30", "neu"}));
  ASSERT_TRUE(Xdo({"key", "Return"}));
  EXPECT_TRUE(PumpUntil([&] { return !grid->EditorMode() && data->FieldByName("Betreff")->AsString() == "neu"; }));

  // The title separator dragged by the real pointer.
  POINT sep{100, 8};
  ClientToScreen(grid->Handle(), &sep);
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(sep.x), std::to_string(sep.y)}));
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(sep.x + 40), std::to_string(sep.y)}));
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  EXPECT_TRUE(PumpUntil([&] { return grid->Columns[0].Width == 140; })) << grid->Columns[0].Width;
}


TEST_F(X11Forms, AMaskSetAtAnyTimeHidesTheTypedLetters) {
  // The mask set once the field is on its form (as the forms do), and set after the text was typed.
  auto* early = new TEdit(form);
  early->SetBounds(10, 10, 150, 24);
  early->SetParent(form);
  early->PasswordChar = '*';
  auto* late = new TEdit(form);
  late->SetBounds(10, 40, 150, 24);
  late->SetParent(form);
  // What a masked "abc" must look like, and what it must not.
  auto* stars = new TEdit(form);
  stars->SetBounds(10, 70, 150, 24);
  stars->SetParent(form);
  stars->SetText("***");
  auto* letters = new TEdit(form);
  letters->SetBounds(10, 100, 150, 24);
  letters->SetParent(form);
  letters->SetText("abc");
  auto* button = new TButton(form);
  button->SetBounds(10, 140, 80, 25);
  button->SetCaption("OK");
  button->SetParent(form);
  ShowForm();
  for (TEdit* edit : {early, late}) {
    ASSERT_TRUE(ClickAt(edit->Handle()));
    ASSERT_TRUE(PumpUntil([&] { return edit->Focused(); }));
    ASSERT_TRUE(Xdo({"type", "--delay", "30", "abc"}));
    ASSERT_TRUE(PumpUntil([&] { return edit->Text() == "abc"; })) << edit->Text();
  }
  late->PasswordChar = '*';
  // The focus (and its caret) goes elsewhere, so only the texts differ.
  ASSERT_TRUE(ClickAt(button->Handle()));
  ASSERT_TRUE(PumpUntil([&] { return button->Focused(); }));
  RECT client{};
  GetClientRect(stars->Handle(), &client);
  for (TEdit* edit : {early, late}) {
    EXPECT_TRUE(ShownAlike(edit->Handle(), client, stars->Handle(), client)) << edit->Top();
    EXPECT_NE(ServerPicture(edit->Handle()), ServerPicture(letters->Handle())) << edit->Top();
    char text[16] = {};
    GetWindowTextA(edit->Handle(), text, sizeof text);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(edit->Text(), "abc");
  }
}

TEST_F(X11Forms, ATabShowsTheCaptionItsSheetWasGivenAfterJoining) {
  // The same two tabs, their captions given before and after the sheets join their controls.
  TPageControl* controls[2] = {};
  for (int k = 0; k < 2; ++k) {
    auto* pages = new TPageControl(form);
    pages->SetBounds(10, 10 + 130 * k, 300, 120);
    pages->SetParent(form);
    for (const char* caption : {"Allgemein", "Fehlermeldungen senden"}) {
      auto* sheet = new TTabSheet(form);
      if (k == 0) sheet->SetCaption(caption);
      sheet->SetPageControl(pages);
      if (k == 1) sheet->SetCaption(caption);
    }
    controls[k] = pages;
  }
  ShowForm();
  char text[64] = {};
  TCITEMA item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  ASSERT_TRUE(SendMessageA(controls[1]->Handle(), TCM_GETITEMA, 1, reinterpret_cast<LPARAM>(&item)));
  EXPECT_STREQ(text, "Fehlermeldungen senden");
  RECT tabs{0, 0, 300, controls[0]->DisplayRect().top};
  ASSERT_GT(tabs.bottom, 4);
  EXPECT_TRUE(ShownAlike(controls[1]->Handle(), tabs, controls[0]->Handle(), tabs));
}

TEST_F(X11Forms, TheGridShowsDatesInTheLocalesFormAndBooleansAsChecks) {
  auto* data = new TClientDataSet(form);
  data->FieldDefs = {{"name", TFieldType::ftString, 20, false, ""},
                     {"date", TFieldType::ftDateTime, 0, false, ""},
                     {"shown", TFieldType::ftString, 40, false, ""},
                     {"attachment", TFieldType::ftBoolean, 0, false, ""}};
  data->CreateDataSet();
  const std::string local = kvtest::LocaleDateTime(2026, 12, 19, 10, 1);
  for (bool attached : {false, true}) {
    data->Append();
    data->FieldByName("name")->SetAsString(attached ? "zwei" : "eins");
    data->FieldByName("date")->SetAsDateTime(46375.0 + (10 * 60 + 1) / 1440.0);
    data->FieldByName("shown")->SetAsString(local);
    data->FieldByName("attachment")->SetAsBoolean(attached);
    data->Post();
  }
  data->First();
  auto* source = new TDataSource(form);
  source->SetDataSet(data);
  auto* grid = new TDBGrid(form);
  grid->AddColumn("name", "Name", 50);
  grid->AddColumn("date", "Date", 140);
  grid->AddColumn("shown", "Date", 140);
  grid->AddColumn("attachment", "", 24);
  grid->SetBounds(10, 10, 380, 120);
  grid->SetParent(form);
  grid->SetDataSource(source);
  ShowForm();
  HWND h = grid->Handle();
  // Rows 1 and 2 are not the current record's focused cell: both are drawn plainly.
  for (int row : {1, 2}) EXPECT_TRUE(ShownAlike(h, grid->CellRect(row, 1), h, grid->CellRect(row, 2))) << row;
  // The check boxes as the grid draws them, on the cell's white.
  for (int row : {1, 2}) {
    RECT cell = grid->CellRect(row, 3);
    const int w = cell.right - cell.left, hgt = cell.bottom - cell.top;
    HDC screen = GetDC(h);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, hgt);
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT all{0, 0, w, hgt};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(mem, &all, white);
    DeleteObject(white);
    RECT box{w / 2 - 6, hgt / 2 - 6, w / 2 + 7, hgt / 2 + 7};
    DrawFrameControl(mem, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (row == 2 ? DFCS_CHECKED : 0u));
    std::vector<unsigned long> expected;
    for (int y = 0; y < hgt; ++y)
      for (int x = 0; x < w; ++x) {
        COLORREF c = GetPixel(mem, x, y);
        expected.push_back((static_cast<unsigned long>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c));
      }
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(h, screen);
    EXPECT_TRUE(PumpUntil([&] { return ServerPicture(h, cell) == expected; })) << row;
  }
}

TEST_F(X11Forms, AButtonOfADataModulesActionShowsItsStateAfterTheIdleUpdate) {
  TDataModule module(nullptr);
  auto* list = new TActionList(&module);
  auto* action = new TAction(&module);
  action->SetActionList(list);
  action->SetCaption("Process Mail");
  bool enable = true;
  action->OnUpdate = [&](TObject*) { action->SetEnabled(enable); };
  auto* button = new TButton(form);
  button->SetBounds(10, 10, 100, 25);
  button->SetParent(form);
  button->SetAction(action);
  // The same button as it looks disabled.
  auto* greyed = new TButton(form);
  greyed->SetBounds(10, 50, 100, 25);
  greyed->SetCaption("Process Mail");
  greyed->SetParent(form);
  greyed->SetEnabled(false);
  ShowForm();
  enable = false;
  Application()->ProcessMessages();
  RECT client{};
  GetClientRect(greyed->Handle(), &client);
  EXPECT_TRUE(ShownAlike(button->Handle(), client, greyed->Handle(), client));
  button->SetAction(nullptr);
}

}  // namespace

#endif  // KV_VCL_WITH_X11
