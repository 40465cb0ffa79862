// The data-aware controls over an in-memory dataset, headless.
#include <gtest/gtest.h>

#include "headless.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/capture.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/testing.h"
#include "platform/vcl/dbclient.h"
#include "platform/vcl/dbctrls.h"
#include "platform/vcl/dbgrids.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/clock.h"

namespace {

using namespace vcl;
namespace ut = kv::ui::testing;

class DbControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new TForm(Application());
    form->SetBounds(0, 0, 500, 300);
    form->Show();
    data = new TClientDataSet(form);
    data->FieldDefs = {{"Betreff", TFieldType::ftString, 40, false, ""},
                       {"Von", TFieldType::ftString, 40, false, ""},
                       {"Gelesen", TFieldType::ftBoolean, 0, false, ""}};
    data->CreateDataSet();
    for (const char* s : {"eins", "zwei", "drei", "vier"}) {
      data->Append();
      data->FieldByName("Betreff")->SetAsString(s);
      data->FieldByName("Von")->SetAsString(std::string("von ") + s);
      data->FieldByName("Gelesen")->SetAsBoolean(false);
      data->Post();
    }
    data->First();
    source = new TDataSource(form);
    source->SetDataSet(data);
  }
  void TearDown() override {
    ut::PumpMessages();
    delete form;
    ut::PumpMessages();
  }
  TRxDBGrid* MakeGrid() {
    auto* grid = new TRxDBGrid(form);
    grid->SetName("Grid");
    grid->AddColumn("Betreff", "Betreff", 120);
    grid->AddColumn("Von", "Von", 120);
    grid->SetBounds(0, 0, 300, 200);
    grid->SetParent(form);
    grid->SetDataSource(source);
    ut::PumpMessages();
    return grid;
  }
  static POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  TForm* form = nullptr;
  TClientDataSet* data = nullptr;
  TDataSource* source = nullptr;
};

TEST_F(DbControlsTest, TitleButtonClickNamesTheColumnsField) {
  TRxDBGrid* grid = MakeGrid();
  grid->TitleButtons = true;
  std::vector<std::string> clicked;
  grid->OnTitleBtnClick = [&](TObject*, int column, TField* field) {
    clicked.push_back(std::to_string(column) + ":" + (field ? field->FieldName() : "-"));
  };
  kv::ManualClock clock(1000);
  kv::ScopedClockForTesting scoped(clock);
  for (int c : {1, 0}) {
    POINT p = Centre(grid->CellRect(0, c));
    ut::Click(grid->Handle(), p.x, p.y);
    clock.Advance(2000);
    ut::PumpMessages();
  }
  EXPECT_EQ(clicked, (std::vector<std::string>{"1:Von", "0:Betreff"}));
  EXPECT_EQ(data->RecNo(), 1);  // a title click moves no record
}

TEST_F(DbControlsTest, CellPropsPaintTheRowAndSortMarkersShow) {
  TRxDBGrid* grid = MakeGrid();
  grid->TitleButtons = true;
  grid->GetBtnParams = [](TObject*, TField* field, COLORREF&, TSortMarker& marker, bool) {
    if (field && field->FieldName() == "Von") marker = TSortMarker::smDown;
  };
  grid->OnGetCellProps = [&](TObject*, TField*, TCellProps& props, unsigned) {
    if (data->FieldByName("Betreff")->AsString() == "drei") {
      props.Background = RGB(128, 128, 128);
      props.FontColor = RGB(255, 255, 255);
    }
  };
  InvalidateRect(grid->Handle(), nullptr, TRUE);
  ut::PumpMessages();
  RECT cell = grid->CellRect(3, 1);
  EXPECT_EQ(kv::ui::GetWindowPixel(grid->Handle(), cell.right - 3, cell.top + 2), RGB(128, 128, 128));
  // Somewhere in the text of the row the white font shows.
  bool white = false;
  for (int x = cell.left + 2; x < cell.left + 40 && !white; ++x)
    for (int y = cell.top + 2; y < cell.bottom - 2 && !white; ++y)
      white = kv::ui::GetWindowPixel(grid->Handle(), x, y) == RGB(255, 255, 255);
  EXPECT_TRUE(white);
  RECT other = grid->CellRect(2, 1);
  EXPECT_EQ(kv::ui::GetWindowPixel(grid->Handle(), other.right - 3, other.top + 2), RGB(255, 255, 255));
  // The marker is drawn in the button text colour near the title's right edge; the plain title is not.
  auto darkNearRight = [&](int column) {
    RECT t = grid->CellRect(0, column);
    for (int x = t.right - 14; x < t.right - 4; ++x)
      for (int y = t.top + 4; y < t.bottom - 4; ++y)
        if (kv::ui::GetWindowPixel(grid->Handle(), x, y) == GetSysColor(COLOR_BTNTEXT)) return true;
    return false;
  };
  EXPECT_TRUE(darkNearRight(1));
  EXPECT_FALSE(darkNearRight(0));
  // Painting other rows left the cursor where it was and fired no scroll.
  EXPECT_EQ(data->RecNo(), 1);
}

TEST_F(DbControlsTest, ClicksMoveTheRecordAndSelectWithCtrlAndShift) {
  TRxDBGrid* grid = MakeGrid();
  grid->Options |= dgMultiSelect | dgRowSelect;
  std::vector<TShiftState> shifts;
  grid->OnMouseDown = [&](TObject*, TMouseButton, TShiftState s, int, int) { shifts.push_back(s & (ssCtrl | ssShift)); };
  kv::ManualClock clock(1000);
  kv::ScopedClockForTesting scoped(clock);
  auto click = [&](int rec, UINT key) {
    POINT p = Centre(grid->CellRect(rec, 0));
    if (key) ut::PressKey(key);
    ut::Click(grid->Handle(), p.x, p.y);
    ut::PumpMessages();
    if (key) ut::ReleaseKey(key);
    clock.Advance(2000);
    ut::PumpMessages();
  };
  click(2, 0);
  EXPECT_EQ(data->RecNo(), 2);
  EXPECT_EQ(grid->SelectedRows.size(), 1u);
  click(4, VK_CONTROL);
  EXPECT_EQ(grid->SelectedRows.size(), 2u);
  click(3, VK_SHIFT);  // from the last Ctrl click: 3..4
  EXPECT_EQ(grid->SelectedRows.size(), 2u);
  EXPECT_EQ(data->RecNo(), 3);
  click(4, VK_CONTROL);  // toggles off
  EXPECT_EQ(grid->SelectedRows.size(), 1u);
  EXPECT_EQ(shifts, (std::vector<TShiftState>{0, ssCtrl, ssShift, ssCtrl}));
  // The keyboard moves the record.
  grid->SetFocus();
  ut::TypeKey(VK_UP);
  ut::PumpMessages();
  EXPECT_EQ(data->RecNo(), 3);
}

// Message boxes answered at once, their texts kept.
struct Boxes : kv::ui::DialogService {
  Boxes() { kv::ui::SetDialogService(this); }
  ~Boxes() override { kv::ui::SetDialogService(nullptr); }
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string&, UINT) override {
    texts.push_back(text);
    return IDOK;
  }
  std::vector<std::string> texts;
};

class GridEditingTest : public DbControlsTest {
 protected:
  void SetUp() override {
    DbControlsTest::SetUp();
    grid = MakeGrid();
    // A default button: Enter in the editor is the grid's, not the form's.
    auto* ok = new TButton(form);
    ok->SetBounds(310, 250, 75, 25);
    ok->Default = true;
    ok->OnClick = [this](TObject*) { ++defaultClicks; };
    ok->SetParent(form);
  }
  // Through the application's loop, as the program runs: the form sees Enter and Escape first.
  void ClickCell(int rec, int column) {
    POINT p = Centre(grid->CellRect(rec, column));
    ut::Click(grid->Handle(), p.x, p.y);
    clock.Advance(2000);  // never a double click
    Application()->ProcessMessages();
  }
  void Type(const char* text) {
    for (const char* c = text; *c; ++c) ut::TypeKey(static_cast<UINT>(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c), std::string(1, *c).c_str());
    Application()->ProcessMessages();
  }
  void Key(UINT vk) {
    ut::TypeKey(vk);
    Application()->ProcessMessages();
  }
  std::string Von(int rec) {
    std::string value;
    data->ReadRecord(rec, [&] { value = data->FieldByName("Von")->AsString(); });
    return value;
  }
  kv::ManualClock clock{1000};
  kv::ScopedClockForTesting scoped{clock};
  TRxDBGrid* grid = nullptr;
  int defaultClicks = 0;
};

TEST_F(GridEditingTest, EditorOverTheCellPostsWithEnterAndEscapeGivesUp) {
  ClickCell(2, 1);
  EXPECT_EQ(data->RecNo(), 2);
  EXPECT_EQ(grid->SelectedIndex(), 1);
  EXPECT_FALSE(grid->EditorMode()) << "the first click only moves to the cell";
  ClickCell(2, 1);
  ASSERT_TRUE(grid->EditorMode());
  TInplaceEdit* editor = grid->InplaceEditor();
  RECT cell = grid->CellRect(2, 1);
  EXPECT_EQ(editor->Left(), cell.left);
  EXPECT_EQ(editor->Top(), cell.top);
  EXPECT_EQ(editor->Width(), cell.right - cell.left);
  EXPECT_EQ(editor->Text(), "von zwei");
  EXPECT_TRUE(editor->Focused());
  Type("neu");  // the whole text was selected: replaced
  Key(VK_RETURN);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(Von(2), "neu");
  EXPECT_EQ(data->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(defaultClicks, 0);
  EXPECT_TRUE(grid->Focused());

  Key(VK_F2);
  ASSERT_TRUE(grid->EditorMode());
  Type("weg");
  Key(VK_ESCAPE);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(Von(2), "neu");
  EXPECT_EQ(data->State(), TDataSetState::dsBrowse);
  EXPECT_FALSE(IsWindowVisible(editor->Handle()));

  // A key typed on the grid opens the editor with it; the down arrow posts and moves on.
  Type("q");
  ASSERT_TRUE(grid->EditorMode());
  EXPECT_EQ(grid->InplaceEditor()->Text(), "q");
  Key(VK_DOWN);
  EXPECT_EQ(Von(2), "q");
  EXPECT_EQ(data->RecNo(), 3);
  // A click on another row posts what the editor holds.
  Key(VK_F2);
  Type("xy");
  ClickCell(1, 0);
  EXPECT_EQ(Von(3), "xy");
  EXPECT_EQ(data->RecNo(), 1);
  EXPECT_FALSE(grid->EditorMode());
  // Enter with no editor is the form's again.
  Key(VK_RETURN);
  EXPECT_EQ(defaultClicks, 1);
}

TEST_F(GridEditingTest, NoEditorWhereEditingIsNotAllowed) {
  struct Case {
    const char* what;
    std::function<void()> set;
  };
  Case cases[] = {
      {"read-only grid", [this] { grid->ReadOnly = true; }},
      {"without dgEditing", [this] { grid->Options &= ~dgEditing; }},
      {"whole rows selected", [this] { grid->Options |= dgRowSelect; }},
      {"read-only field", [this] { data->FieldByName("Von")->ReadOnly = true; }},
  };
  for (const Case& c : cases) {
    grid->ReadOnly = false;
    grid->Options = dgTitles | dgEditing | dgColumnResize;
    data->FieldByName("Von")->ReadOnly = false;
    c.set();
    grid->SetSelectedIndex(1);
    grid->SetFocus();
    Key(VK_F2);
    Type("z");
    EXPECT_FALSE(grid->EditorMode()) << c.what;
    EXPECT_EQ(Von(data->RecNo()), "von eins") << c.what;
  }
}

TEST_F(GridEditingTest, RefusedTextKeepsTheEditorAndTheRecord) {
  Boxes boxes;
  data->FieldByName("Betreff")->Required = true;
  grid->SetSelectedIndex(0);
  grid->SetFocus();
  Key(VK_F2);
  ASSERT_TRUE(grid->EditorMode());
  SendMessageA(grid->InplaceEditor()->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  Key(VK_RETURN);
  EXPECT_TRUE(grid->EditorMode()) << "the editor stays to mend the text";
  EXPECT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(data->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(data->FieldByName("Betreff")->AsString(), "eins");
  Type("neu");
  Key(VK_RETURN);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(data->FieldByName("Betreff")->AsString(), "neu");
}

TEST_F(GridEditingTest, DraggingATitleSeparatorResizesTheColumn) {
  int titleClicks = 0, resized = 0;
  grid->OnTitleClick = [&](TColumn*) { ++titleClicks; };
  grid->OnColumnResized = [&](TObject*) { ++resized; };
  HWND h = grid->Handle();
  EXPECT_EQ(grid->SeparatorAt(120, 5), 0);
  EXPECT_EQ(grid->SeparatorAt(240, 5), 1);
  EXPECT_EQ(grid->SeparatorAt(60, 5), -1);
  EXPECT_EQ(grid->SeparatorAt(120, 30), -1) << "only in the title row";
  ut::MoveMouse(h, 121, 5);
  ut::PumpMessages();
  EXPECT_EQ(kv::ui::CursorId(GetCursor()), 32644) << "the sizing cursor over a separator";
  ut::MoveMouse(h, 60, 5);
  ut::PumpMessages();
  EXPECT_EQ(kv::ui::CursorId(GetCursor()), 32512);

  struct Case {
    int to, width;
  };
  for (Case c : {Case{170, 170}, Case{90, 90}, Case{-50, 8}}) {
    int from = grid->Columns[0].Width;
    ut::PressMouse(h, from, 5);
    ut::MoveMouse(h, c.to, 5);
    ut::ReleaseMouse(h, c.to, 5);
    clock.Advance(2000);
    ut::PumpMessages();
    EXPECT_EQ(grid->Columns[0].Width, c.width);
    EXPECT_EQ(grid->CellRect(1, 1).left, c.width) << "the next column follows";
  }
  EXPECT_EQ(grid->Columns[1].Width, 120);
  EXPECT_EQ(titleClicks, 0);
  EXPECT_EQ(resized, 3);
  grid->Options &= ~dgColumnResize;
  EXPECT_EQ(grid->SeparatorAt(8, 5), -1);
}

TEST_F(DbControlsTest, FieldControlsFollowTheRecordAndEditIt) {
  auto* edit = new TDBEdit(form);
  edit->SetBounds(310, 10, 150, 22);
  edit->SetParent(form);
  edit->SetDataSource(source);
  edit->SetDataField("Betreff");
  auto* text = new TDBText(form);
  text->SetBounds(310, 40, 150, 18);
  text->SetParent(form);
  text->SetDataSource(source);
  text->SetDataField("Von");
  auto* check = new TDBCheckBox(form);
  check->SetBounds(310, 70, 150, 20);
  check->SetParent(form);
  check->SetDataSource(source);
  check->SetDataField("Gelesen");
  EXPECT_EQ(edit->Text(), "eins");
  EXPECT_EQ(text->Caption(), "von eins");
  data->Next();
  EXPECT_EQ(edit->Text(), "zwei");
  EXPECT_EQ(text->Caption(), "von zwei");
  EXPECT_FALSE(check->Checked());

  // Typing edits the record; Post keeps it.
  edit->SetFocus();
  SendMessageA(edit->Handle(), EM_SETSEL, 0, -1);
  ut::TypeKey('X', "x");
  ut::PumpMessages();
  EXPECT_EQ(data->State(), TDataSetState::dsEdit);
  data->Post();
  EXPECT_EQ(data->FieldByName("Betreff")->AsString(), "x");
  ut::Click(check->Handle(), 5, 10);
  ut::PumpMessages();
  EXPECT_TRUE(data->FieldByName("Gelesen")->AsBoolean());
  data->Cancel();
  EXPECT_FALSE(check->Checked());

  // Without AutoEdit the typed text does not stay.
  source->AutoEdit = false;
  ut::TypeKey('Y', "y");
  ut::PumpMessages();
  EXPECT_EQ(data->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(edit->Text(), "x");
  data->Close();
  EXPECT_EQ(edit->Text(), "");
  EXPECT_FALSE(edit->Enabled());
}

}  // namespace
