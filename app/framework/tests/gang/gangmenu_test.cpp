// The gang menu of a control's connection, filled into the application's colour menu.
#include <gtest/gtest.h>

#include <string>

#include "app/framework/colormenu.h"
#include "midi/tests/server/server_fixture.h"

namespace {

using servertest::FakeControl;
using servertest::ServerTest;

// A gang of the document with its colour as data.
kv::ComPtr<IParamGang> NewGang(IParamGangs* gangs, const char16_t* name, DWORD colour) {
  GUID id = GUID_NULL;
  kv::ComPtr<IParamGang> made;
  const bool created = gangs->Create(&id, const_cast<LPWSTR>(name), &made) == S_OK && made;
  EXPECT_TRUE(created && made->SetData(&colour, sizeof colour) == S_OK) << "gang made and coloured";
  return made;
}

const MenuItemData* DataAt(CColorMenu& menu, UINT position) {
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA | MIIM_ID | MIIM_STATE | MIIM_FTYPE;
  if (!::GetMenuItemInfoA(menu.GetSafeHmenu(), position, TRUE, &info)) return nullptr;
  EXPECT_NE(info.fType & MFT_OWNERDRAW, 0u);
  return reinterpret_cast<const MenuItemData*>(info.dwItemData);
}

TEST_F(ServerTest, GangMenuFillsTheColourMenu) {
  FakeControl control;
  CWidgetParamConnection* c = Widget(&control, GUID_ParamGain);
  ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
  kv::ComPtr<IParamGang> red = NewGang(gangs.Get(), u"Rot", 0xFF);  // the document keeps no unused gang alive
  kv::ComPtr<IParamGang> green = NewGang(gangs.Get(), u"Gr\u00fcn", 0xFF00);
  ASSERT_EQ(c->JoinGang(green.Get()), S_OK);
  const std::string joinedText = "Grün";

  CColorMenu menu;
  ASSERT_TRUE(menu.AppendColorItem(1, RGB(1, 2, 3), "Keine", FALSE, 0));
  ASSERT_EQ(c->AppendGangMenu(&menu, 500, gangs.Get()), S_OK);
  ASSERT_EQ(menu.GetItemCount(), 3u);
  int checkedAt = -1;
  for (UINT position = 1; position < 3; ++position) {
    const MenuItemData* data = DataAt(menu, position);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(menu.GetMenuItemID(static_cast<int>(position)), 500 + position - 1);
    const bool red = data->text == "Rot";
    EXPECT_TRUE(red || data->text == "Grün") << data->text.GetString();
    EXPECT_EQ(data->colour, red ? 0xFFu : 0xFF00u);
    if (menu.GetMenuState(position, MF_BYPOSITION) & MF_CHECKED) {
      EXPECT_EQ(checkedAt, -1);
      checkedAt = static_cast<int>(position);
      EXPECT_EQ(data->text.GetString(), joinedText);
    }
  }
  EXPECT_NE(checkedAt, -1);
  EXPECT_FALSE(menu.GetMenuState(0, MF_BYPOSITION) & MF_CHECKED);
}

}  // namespace
