// Menu pruning: hidden commands, empty pop-ups and stray separators leave, the rest keeps its order.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/shell/prunemenu.h"
#include "platform/ui/docview.h"

namespace {

// Menus written as text: a number is a command, "-" a separator, "[ ... ]" a pop-up.
void Fill(HMENU menu, std::istringstream& in) {
  std::string token;
  while (in >> token) {
    if (token == "]") return;
    if (token == "-") {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    } else if (token == "[") {
      HMENU sub = CreatePopupMenu();
      Fill(sub, in);
      AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "sub");
    } else {
      AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(std::stoul(token)), "item");
    }
  }
}

HMENU Build(const std::string& text) {
  HMENU menu = CreatePopupMenu();
  std::istringstream in(text);
  Fill(menu, in);
  return menu;
}

std::string Dump(HMENU menu) {
  std::string out;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (!out.empty()) out += ' ';
    if (HMENU sub = GetSubMenu(menu, i)) {
      const std::string inner = Dump(sub);
      out += inner.empty() ? "[ ]" : "[ " + inner + " ]";
    } else if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) {
      out += '-';
    } else {
      out += std::to_string(GetMenuItemID(menu, i));
    }
  }
  return out;
}

TEST(HiddenCommandTest, FixedListAndRanges) {
  for (UINT id : {448u, 464u, 32774u, 32776u, 32966u, 33416u, 33423u, 33547u, 40082u, 55808u, 56063u})
    EXPECT_TRUE(IsHiddenCommand(id)) << id;
  for (UINT id : {0u, 480u, 32773u, 32777u, 32831u, 32875u, 32877u, 32895u, 33155u, 33415u, 33424u, 40079u, 55807u, 56064u})
    EXPECT_FALSE(IsHiddenCommand(id)) << id;
}

TEST(PruneMenuTest, TableOfMenus) {
  struct Case {
    const char* in;
    const char* out;
    bool changed;
  } cases[] = {
      {"1 - 2", "1 - 2", false},
      {"1 448 2", "1 2", true},
      {"- 1 - - 2 -", "1 - 2", true},
      {"1 - 448 - 2", "1 - 2", true},              // the hidden item leaves two separators together
      {"1 - 33547 32901 - 2", "1 - 32901 - 2", true},
      {"- - -", "", true},
      {"1 [ 448 464 ] 2", "1 2", true},            // a pop-up emptied by pruning goes
      {"1 [ ] 2", "1 2", true},
      {"1 [ - 448 - ] - 2", "1 - 2", true},        // separators alone do not keep a pop-up
      {"1 [ 2 [ 55900 ] - 3 ] 4", "1 [ 2 - 3 ] 4", true},
      {"1 - [ 55900 ] - 2", "1 - 2", true},
      {"[ 1 2 3 4 5 6 7 8 ]", "[ 1 2 3 4 5 6 7 8 ]", false},  // eight items: not taken for a separator
      {"", "", false},
  };
  for (const Case& c : cases) {
    HMENU menu = Build(c.in);
    EXPECT_EQ(PruneMenu(menu), c.changed) << c.in;
    EXPECT_EQ(Dump(menu), c.out) << c.in;
    DestroyMenu(menu);
  }
}

TEST(PruneMenuTest, NullMenuIsLeftAlone) { EXPECT_FALSE(PruneMenu(nullptr)); }

TEST(PruneMenuTest, ControlSurfaceItemsStayOnlyWhileItIsConfigured) {
  bool configured = true;
  SetControlSurfaceProbe([&] { return configured; });
  HMENU menu = Build("1 - 33416 33421 33423 - 2");
  EXPECT_FALSE(PruneMenu(menu));
  EXPECT_EQ(Dump(menu), "1 - 33416 33421 33423 - 2");
  configured = false;
  EXPECT_TRUE(PruneMenu(menu));
  EXPECT_EQ(Dump(menu), "1 - 2");
  DestroyMenu(menu);
  SetControlSurfaceProbe(nullptr);  // absent
  EXPECT_TRUE(IsHiddenCommand(33419));
  EXPECT_FALSE(IsHiddenCommand(33424));
}

// Tool bars written as text like the menus (no pop-ups).
std::string DumpBar(CToolBar& bar) {
  std::string out;
  for (int i = 0; i < bar.GetCount(); ++i) {
    if (!out.empty()) out += ' ';
    out += (bar.GetButtonStyle(i) & TBBS_SEPARATOR) ? std::string("-") : std::to_string(bar.GetItemID(i));
  }
  return out;
}

TEST(PruneToolBarTest, TableOfBars) {
  CFrameWnd* frame = new CFrameWnd;
  ASSERT_TRUE(frame->Create(nullptr, "bars"));
  struct Case {
    std::vector<UINT> ids;  // 0: a separator
    const char* out;
    bool changed;
  } cases[] = {
      {{57600, 0, 57601}, "57600 - 57601", false},
      {{57600, 32774, 0, 32866, 0, 57601}, "57600 - 57601", true},
      {{0, 33547, 57600, 0, 0, 57601, 0}, "57600 - 57601", true},
      {{32966, 0, 448}, "", true},
      {{}, "", false},
  };
  for (const Case& c : cases) {
    CToolBar bar;
    ASSERT_TRUE(bar.Create(frame));
    ASSERT_TRUE(bar.SetButtons(c.ids.empty() ? nullptr : c.ids.data(), static_cast<int>(c.ids.size())));
    EXPECT_EQ(PruneToolBar(bar), c.changed) << c.out;
    EXPECT_EQ(DumpBar(bar), c.out);
    bar.DestroyWindow();
  }
  frame->DestroyWindow();
}

}  // namespace
