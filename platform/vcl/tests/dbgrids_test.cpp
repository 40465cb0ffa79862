// The data-aware controls over an in-memory dataset, headless.
#include <gtest/gtest.h>

#include "headless.h"

#include <string>
#include <vector>

#include "platform/ui/capture.h"
#include "platform/ui/testing.h"
#include "platform/vcl/dbclient.h"
#include "platform/vcl/dbctrls.h"
#include "platform/vcl/dbgrids.h"
#include "platform/vcl/forms.h"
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
