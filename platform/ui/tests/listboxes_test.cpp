// Check list boxes, drag list boxes, the edit view and carets.
#include "platform/ui/afxlist.h"
#include "platform/ui/capture.h"
#include "platform/win/clock.h"
#include "ui_test_util.h"

using namespace kvtest;
using Strings = std::vector<std::string>;
namespace t = kv::ui::testing;

namespace {

class Host : public CFrameWnd {
 public:
  Strings heard;

 protected:
  afx_msg void OnCheckChange() { heard.push_back("chkchange"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Host, CFrameWnd)
ON_CONTROL(CLBN_CHKCHANGE, 5, OnCheckChange)
END_MESSAGE_MAP()

class ListBoxesTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    host = new Host;
    ASSERT_TRUE(host->Create(nullptr, "Listen", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 300)));
  }
  Host* host = nullptr;
};

}  // namespace

TEST_F(ListBoxesTest, CheckBoxesChangeByClickOnTheBoxAndBySpaceAndFollowTheItems) {
  CCheckListBox list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(10, 10, 210, 150), host, 5));
  list.AddString("Audio");
  list.AddString("MIDI");
  list.InsertString(0, "Alle");
  EXPECT_EQ(list.GetCheck(1), 0);
  list.SetCheck(2, 1);
  CRect item;
  list.GetItemRect(1, &item);
  t::Click(list, 6, item.CenterPoint().y);  // on the box
  Pump();
  EXPECT_EQ(list.GetCheck(1), 1);
  EXPECT_EQ(host->heard, (Strings{"chkchange"}));
  t::Click(list, 100, item.CenterPoint().y);  // on the text: selects only
  Pump();
  EXPECT_EQ(list.GetCheck(1), 1);
  t::TypeKey(VK_SPACE);
  Pump();
  EXPECT_EQ(list.GetCheck(1), 0);
  EXPECT_EQ(host->heard.size(), 2u);
  // Deleting an item takes its check with it; a disabled item keeps its box.
  list.DeleteString(0);
  EXPECT_EQ(list.GetCheck(1), 1);  // "MIDI" moved up
  list.Enable(1, FALSE);
  list.GetItemRect(1, &item);
  t::Click(list, 6, item.CenterPoint().y);
  Pump();
  EXPECT_EQ(list.GetCheck(1), 1);
}

TEST_F(ListBoxesTest, DraggedItemMovesToTheInsertionPointAndEscLeavesTheOrder) {
  CDragListBox list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LBS_NOTIFY, CRect(10, 10, 210, 200), host, 6));
  for (const char* s : {"eins", "zwei", "drei", "vier"}) list.AddString(s);
  list.SetItemData(0, 11);
  CRect first, third;
  list.GetItemRect(0, &first);
  list.GetItemRect(3, &third);
  t::PressMouse(list, 20, first.CenterPoint().y);
  Pump();
  t::MoveMouse(list, 20, third.top + 2);
  Pump();
  t::ReleaseMouse(list, 20, third.top + 2);
  Pump();
  CString s;
  Strings order;
  for (int i = 0; i < list.GetCount(); ++i) list.GetText(i, s), order.push_back(s.GetString());
  EXPECT_EQ(order, (Strings{"zwei", "drei", "eins", "vier"}));
  EXPECT_EQ(list.GetItemData(2), 11u);
  // Esc during a drag.
  list.GetItemRect(0, &first);
  t::PressMouse(list, 20, first.CenterPoint().y);
  Pump();
  t::MoveMouse(list, 20, third.bottom - 1);
  Pump();
  t::TypeKey(VK_ESCAPE);
  t::ReleaseMouse(list, 20, third.bottom - 1);
  Pump();
  list.GetText(0, s);
  EXPECT_EQ(s, "zwei");
}

TEST_F(ListBoxesTest, CaretBlinksOnTheClockWhileShownAndEditViewIsAnEditControl) {
  kv::ManualClock clock(1000);
  kv::ScopedClockForTesting use(clock);
  CWnd area;
  ASSERT_TRUE(area.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 50), host, 7));
  area.UpdateWindow();
  COLORREF before = kv::ui::GetWindowPixel(area, 11, 11);
  ASSERT_TRUE(CreateCaret(area, nullptr, 2, 14));
  SetCaretPos(10, 10);
  EXPECT_EQ(kv::ui::GetWindowPixel(area, 11, 11), before);  // hidden until shown
  ASSERT_TRUE(ShowCaret(area));
  EXPECT_NE(kv::ui::GetWindowPixel(area, 11, 11), before);
  clock.Advance(GetCaretBlinkTime() + 5);
  Pump();
  EXPECT_EQ(kv::ui::GetWindowPixel(area, 11, 11), before);  // blinked off
  clock.Advance(GetCaretBlinkTime() + 5);
  Pump();
  EXPECT_NE(kv::ui::GetWindowPixel(area, 11, 11), before);
  HideCaret(area);
  EXPECT_EQ(kv::ui::GetWindowPixel(area, 11, 11), before);
  POINT p;
  GetCaretPos(&p);
  EXPECT_EQ(p.x, 10);
  EXPECT_TRUE(DestroyCaret());
  EXPECT_FALSE(DestroyCaret());

  auto* view = new CEditView;
  ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 60, 300, 200), host, AFX_IDW_PANE_FIRST + 1));
  view->GetEditCtrl().ReplaceSel("Zeile 1\r\nZeile 2");
  EXPECT_EQ(view->GetEditCtrl().GetLineCount(), 2);
  EXPECT_EQ(view->GetBufferLength(), 16u);
  char cls[16] = {};
  GetClassNameA(*view, cls, sizeof cls);
  EXPECT_STREQ(cls, "EDIT");
}
