// Menu 880: which items a group's settings check and grey, and what a chosen item changes and
// hands back to the strips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ui/uiservices.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "views/console/metermenus.h"

namespace {

using kv::console::MeterValues;

struct Menu {
  Menu() {
    kv::console::RegisterMeterMenu();
    menu = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kv::console::kMeterMenu));
  }
  ~Menu() { ::DestroyMenu(menu); }
  HMENU Popup(int group) const { return ::GetSubMenu(menu, group); }
  HMENU menu;
};

bool Checked(HMENU popup, UINT id) { return (::GetMenuState(popup, id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
bool Grayed(HMENU popup, UINT id) { return (::GetMenuState(popup, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }

TEST(MeterMenu, FlagsSevenCheckPeakAndRmsOnlyAndRmsThenGivesSix) {
  kv::app::InstallUiServices();
  Menu menu;
  ASSERT_NE(menu.menu, nullptr);
  HMENU play = menu.Popup(kv::console::kPlaybackMeters);
  ASSERT_NE(play, nullptr);
  MeterValues v{3, 7, 60, 2};
  kv::console::CheckMeterItems(play, v);
  EXPECT_FALSE(Checked(play, 33493));
  EXPECT_FALSE(Checked(play, 33494));
  EXPECT_TRUE(Checked(play, 33512));
  EXPECT_FALSE(Checked(play, 33511));  // bit 2 set: held peaks fall back
  EXPECT_TRUE(Checked(play, 33499));   // -60 dB
  EXPECT_TRUE(Checked(play, 33506));   // post fader
  ASSERT_TRUE(kv::console::ApplyMeterCommand(33494, v));
  EXPECT_EQ(v.flags, 6u);
  // The record pop-up has no taps; the main one has its three.
  EXPECT_EQ(::GetMenuState(menu.Popup(kv::console::kRecordMeters), 33505, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_NE(::GetMenuState(menu.Popup(kv::console::kMainMeters), 33522, MF_BYCOMMAND), static_cast<UINT>(-1));
}

TEST(MeterMenu, KeepingPeaksIsGreyedWhilePeaksAreNotHeldAndFlipsItsBitOtherwise) {
  kv::app::InstallUiServices();
  Menu menu;
  HMENU record = menu.Popup(kv::console::kRecordMeters);
  MeterValues v{1, 1, 24, 3};
  kv::console::CheckMeterItems(record, v);
  EXPECT_TRUE(Grayed(record, 33511));
  EXPECT_TRUE(Checked(record, 33502));
  v.options = 3;
  kv::console::CheckMeterItems(record, v);
  EXPECT_FALSE(Grayed(record, 33511));
  EXPECT_TRUE(Checked(record, 33511));
  ASSERT_TRUE(kv::console::ApplyMeterCommand(33511, v));
  EXPECT_EQ(v.flags, 5u);
  // A range none of the six checks no range item.
  v.range = 50;
  kv::console::CheckMeterItems(record, v);
  for (UINT id = 33496; id <= 33501; ++id) EXPECT_FALSE(Checked(record, id)) << id;
  EXPECT_FALSE(kv::console::ApplyMeterCommand(40000, v));
}

struct Table {
  UINT id;
  MeterValues after;
};

TEST(MeterMenu, EveryItemChangesItsOwnPart) {
  const MeterValues start{1, 5, 60, 2};
  for (const Table& t : {Table{33493, {1, 5, 60, 2}}, Table{33512, {1, 7, 60, 2}}, Table{33496, {1, 5, 12, 2}},
                         Table{33501, {1, 5, 90, 2}}, Table{33502, {0, 5, 60, 2}}, Table{33503, {3, 5, 60, 2}},
                         Table{33505, {1, 5, 60, 0}}, Table{33507, {1, 5, 60, 4}}, Table{33522, {1, 5, 60, 5}},
                         Table{33508, {1, 5, 60, 6}}}) {
    MeterValues v = start;
    ASSERT_TRUE(kv::console::ApplyMeterCommand(t.id, v)) << t.id;
    EXPECT_EQ(v.options, t.after.options) << t.id;
    EXPECT_EQ(v.flags, t.after.flags) << t.id;
    EXPECT_EQ(v.range, t.after.range) << t.id;
    EXPECT_EQ(v.tap, t.after.tap) << t.id;
  }
}

}  // namespace
