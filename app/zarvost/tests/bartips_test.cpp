// The main frame's tool bars in process: every button of the eleven bars has a status-line prompt
// and a tip that names the key its menu item shows, and the bars' tips follow the tool-tip switch.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/document/doctemplate.h"
#include "app/framework/colormenu.h"
#include "app/zarvost/tests/zarvost_fixture.h"
#include "platform/ui/bars.h"
#include "platform/ui/resource.h"

namespace {

using BarTipsTest = ZarvostTest;

// The key text after the tab of every menu item of the frame's and the project's menus.
std::map<UINT, std::string> MenuKeys() {
  std::map<UINT, std::string> keys;
  std::function<void(const std::vector<kv::ui::MenuTemplateItem>&)> walk = [&](const std::vector<kv::ui::MenuTemplateItem>& items) {
    for (const kv::ui::MenuTemplateItem& item : items) {
      if (const std::size_t tab = item.text.find('\t'); item.id != 0 && tab != std::string::npos) keys[item.id] = item.text.substr(tab + 1);
      walk(item.popup);
    }
  };
  for (const UINT menu : {CMainFrame::kResourceId, CKorvantaDocTemplate::kResourceId}) {
    const auto* items = kv::ui::FindMenuTemplate(nullptr, MAKEINTRESOURCEA(menu));
    if (items != nullptr) walk(*items);
  }
  return keys;
}

TEST_F(BarTipsTest, EveryButtonHasAPromptAndATipWithItsMenuKey) {
  ASSERT_NE(OpenFrame(), nullptr);
  const std::map<UINT, std::string> keys = MenuKeys();
  ASSERT_EQ(keys.at(57600), "Strg+N") << "the menus are not those of the program";
  int buttons = 0;
  for (int row = 0; row < CMainFrame::kBarCount; ++row) {
    auto* bar = dynamic_cast<CToolBar*>(frame->GetBar(row));
    ASSERT_NE(bar, nullptr) << row;
    for (int i = 0; i < bar->GetCount(); ++i) {
      UINT id = 0, style = 0;
      int image = 0;
      bar->GetButtonInfo(i, id, style, image);
      if ((style & TBBS_SEPARATOR) != 0) continue;
      ++buttons;
      SCOPED_TRACE("bar " + std::to_string(row) + " command " + std::to_string(id));
      const std::string text = kv::ui::LoadResString(id).GetString();
      const std::size_t newline = text.find('\n');
      if (newline == std::string::npos) {
        ADD_FAILURE() << "no prompt and tip: \"" << text << "\"";
        continue;
      }
      const std::string prompt = text.substr(0, newline), tip = text.substr(newline + 1);
      EXPECT_FALSE(prompt.empty());
      EXPECT_FALSE(tip.empty());
      CString shown;
      frame->GetMessageString(id, shown);
      EXPECT_EQ(std::string(shown.GetString()), prompt);
      if (const auto key = keys.find(id); key != keys.end()) {
        const std::string tail = " [" + key->second + "]";
        EXPECT_TRUE(tip.size() > tail.size() && tip.compare(tip.size() - tail.size(), tail.size(), tail) == 0) << tip;
      }
    }
  }
  EXPECT_GT(buttons, 40);
}

TEST_F(BarTipsTest, TheBarsTipsFollowTheSwitchAtCreationAndWhenItChanges) {
  struct Restore {
    ~Restore() { COurToolTipCtrl::SetToolTipsEnabled(TRUE); }
  } restore;
  const auto tipsOn = [&](bool expected) {
    for (int row = 0; row < CMainFrame::kBarCount; ++row)
      EXPECT_EQ((frame->GetBar(row)->GetBarStyle() & CBRS_TOOLTIPS) != 0, expected) << row;
  };
  COurToolTipCtrl::SetToolTipsEnabled(FALSE);
  ASSERT_NE(OpenFrame(), nullptr);
  tipsOn(false);
  // A floating bar is no window of the frame's.
  frame->FloatControlBar(frame->GetBar(0), CPoint(300, 300));
  COurToolTipCtrl::SetToolTipsEnabled(TRUE);
  frame->ApplyToolTipStyle();
  tipsOn(true);
  for (int row = 0; row < CMainFrame::kBarCount; ++row) EXPECT_NE(frame->GetBar(row)->GetBarStyle() & CBRS_FLYBY, 0u) << row;
}

}  // namespace
