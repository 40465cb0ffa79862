// The confirmations of the apply-effect commands: the option is on at every opening, OK hands it
// to the command, which then runs, and Cancel runs nothing.
#include <gtest/gtest.h>

#include <string>

#include "edit/audio/applyfxdlg.h"
#include "edit/plugins/fxcmds.h"
#include "ui_test_util.h"

namespace {

// Counts the runs instead of processing.
template <class Command>
class Counting final : public Command {
 public:
  BOOL Execute(CSelection*) override {
    ++runs;
    return TRUE;
  }
  int runs = 0;
};

struct Seen {
  std::string caption;
  bool checked = false;
};

// Runs the command's confirmation: notes caption and box, optionally unticks it, then presses
// the button.
template <class Command>
BOOL RunOnce(Command& command, bool untick, int button, Seen* seen) {
  kvtest::ModalScript script({[&](HWND d) {
    char text[128] = {};
    ::GetWindowTextA(d, text, sizeof text);
    seen->caption = text;
    seen->checked = ::IsDlgButtonChecked(d, CApplyFxDlg::kRemoveId) == BST_CHECKED;
    if (untick) kvtest::ClickControl(d, CApplyFxDlg::kRemoveId);
    kvtest::ClickControl(d, button);
  }});
  const BOOL result = command.RunInteractive(nullptr);
  EXPECT_EQ(script.StepsRun(), 1);
  return result;
}

template <class Command>
void CheckConfirmation(const char* caption) {
  Counting<Command> command;
  Seen seen;
  EXPECT_TRUE(RunOnce(command, true, IDOK, &seen));
  EXPECT_EQ(seen.caption, caption);
  EXPECT_TRUE(seen.checked);
  EXPECT_EQ(command.runs, 1);
  EXPECT_FALSE(command.m_bRemoveFromInserts);

  // The last choice is not offered again.
  Seen again;
  EXPECT_TRUE(RunOnce(command, false, IDOK, &again));
  EXPECT_TRUE(again.checked);
  EXPECT_EQ(command.runs, 2);
  EXPECT_TRUE(command.m_bRemoveFromInserts);

  Counting<Command> cancelled;
  cancelled.m_bRemoveFromInserts = FALSE;
  Seen third;
  EXPECT_FALSE(RunOnce(cancelled, false, IDCANCEL, &third));
  EXPECT_TRUE(third.checked);
  EXPECT_EQ(cancelled.runs, 0);
  EXPECT_FALSE(cancelled.m_bRemoveFromInserts);
}

TEST(ApplyFxConfirmation, AudioEffects) { CheckConfirmation<CCmdApplyAudioFx>("Audio-Effekte anwenden"); }

TEST(ApplyFxConfirmation, MidiEffects) { CheckConfirmation<CCmdApplyMidiFx>("MIDI-Effekte anwenden"); }

}  // namespace
