// The reassign-envelope dialog: its texts, its list in the caller's order and the position it
// reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/filter/reassigndlg.h"
#include "ui_test_util.h"

namespace {

struct Seen {
  std::string from, to;
  std::vector<std::string> entries;
};

// Shows the dialog over the list; `pick` (-1: none) is selected as a click would, then OK.
int ShowOver(const std::vector<std::string>& names, int pick, Seen* seen, int button = IDOK) {
  kvtest::ModalScript script({[&](HWND d) {
    char text[256] = {};
    ::GetDlgItemTextA(d, CReassignPluginParamDlg::kFromId, text, sizeof text);
    seen->from = text;
    ::GetDlgItemTextA(d, CReassignPluginParamDlg::kToId, text, sizeof text);
    seen->to = text;
    const HWND list = ::GetDlgItem(d, CReassignPluginParamDlg::kListId);
    const int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      seen->entries.emplace_back(text);
    }
    EXPECT_EQ(::SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
    if (pick >= 0) {
      ::SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(pick), 0);
      ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CReassignPluginParamDlg::kListId, LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
    }
    kvtest::ClickControl(d, button);
  }});
  CReassignPluginParamDlg dialog("Neu zuordnen: Volume", "An: Delay Parameter...", &names, nullptr);
  EXPECT_EQ(dialog.GetSelectedIndex(), -1);
  EXPECT_EQ(dialog.DoModal(), button);
  EXPECT_EQ(script.StepsRun(), 1);
  return dialog.GetSelectedIndex();
}

TEST(ReassignPluginParamDlg, ReportsThePositionOfTheChosenEntryOrMinusOne) {
  // Unsorted: the box keeps the caller's order, so positions match.
  const std::vector<std::string> names{"Zeit", "Feedback *", "Anteil", "Breite"};
  Seen seen;
  EXPECT_EQ(ShowOver(names, 2, &seen), 2);
  EXPECT_EQ(seen.from, "Neu zuordnen: Volume");
  EXPECT_EQ(seen.to, "An: Delay Parameter...");
  EXPECT_EQ(seen.entries, names);

  Seen untouched;
  EXPECT_EQ(ShowOver(names, -1, &untouched), -1);

  Seen empty;
  EXPECT_EQ(ShowOver({}, -1, &empty), -1);
  EXPECT_TRUE(empty.entries.empty());
}

}  // namespace
