// The tool bar chooser: its boxes as the frame set them, the two boxes that are never offered,
// and clicks that act at once while the dialog stays open.
#include "bars_frame.h"

#include "app/bars/toolbardlg.h"

namespace {

using kvtest::ModalScript;

class ToolbarDlgTest : public kvtest::BarsTest {};

TEST_F(ToolbarDlgTest, BoxesActAtOnceAndSyncAndAutomationAreNeverOffered) {
  CToolbarDlg dlg(frame);
  for (int& check : dlg.m_checks) check = 1;
  dlg.m_checks[7] = 0;   // sync
  dlg.m_checks[13] = 0;  // automation
  std::vector<std::string> states;
  std::vector<UINT> postedWhileOpen;
  ModalScript script({[&](HWND dialog) {
                        for (UINT id : {CToolbarDlg::kIdSync, CToolbarDlg::kIdAutomation, 1790u}) {
                          HWND box = GetDlgItem(dialog, static_cast<int>(id));
                          states.push_back(std::to_string(IsWindowEnabled(box)) + ":" +
                                           std::to_string(SendMessageA(box, BM_GETCHECK, 0, 0)));
                        }
                        // "Transport (groß)" and the flat look.
                        kvtest::ClickControl(dialog, 1790);
                        kvtest::ClickControl(dialog, CToolbarDlg::kIdFlat);
                        kvtest::ClickControl(dialog, 1781);
                      },
                      [&](HWND dialog) {
                        // The commands were posted and handled while the dialog is open.
                        postedWhileOpen = frame->commands;
                        kvtest::ClickControl(dialog, IDOK);
                      }});
  dlg.DoModal();
  EXPECT_EQ(states, (std::vector<std::string>{"0:0", "0:0", "1:1"}));
  EXPECT_EQ(postedWhileOpen, (std::vector<UINT>{32968, 33023}));
  EXPECT_EQ(frame->flatToggles, 1);
  // The box reflects the state at opening; the dialog's own exchange took the clicks.
  EXPECT_EQ(dlg.m_checks[10], 0);
  EXPECT_EQ(dlg.m_checks[0], 0);
}

TEST_F(ToolbarDlgTest, EveryBoxPostsItsCommand) {
  std::vector<UINT> expected;
  for (const CToolbarDlg::Box& box : CToolbarDlg::kBoxTable) {
    if (box.command != 0 && box.control != CToolbarDlg::kIdSync && box.control != CToolbarDlg::kIdAutomation)
      expected.push_back(box.command);
  }
  CToolbarDlg dlg(frame);
  ModalScript script({[&](HWND dialog) {
                        for (const CToolbarDlg::Box& box : CToolbarDlg::kBoxTable) {
                          if (box.control == CToolbarDlg::kIdFlat) continue;
                          kvtest::ClickControl(dialog, static_cast<int>(box.control));
                        }
                      },
                      [&](HWND dialog) { kvtest::ClickControl(dialog, IDOK); }});
  dlg.DoModal();
  EXPECT_EQ(frame->commands, expected);
}

}  // namespace
