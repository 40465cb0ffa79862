// The remote-control dialog's learning on the whole input path: a JACK server of the test's own
// (dummy driver), the test's JACK MIDI client and the MIDI engine on JACK, in a project that has
// no assignment yet.
#include <gtest/gtest.h>

#include "app/dialogs/consoledlgs.h"
#include "midi/midiconnection.h"
#include "midi/midiinconnection.h"
#include "midi/tests/jack_fixture.h"

namespace {

using ConsoleJackTest = kvtest::jackpath::JackRemoteTest;

// The dialog of a project without assignments: its dispatcher listens from the dialog's start.
TEST_F(ConsoleJackTest, LearningTakesTheControllerAndANoteOffBecomesANoteOn) {
  ASSERT_FALSE(dispatcher->IsObserving()) << "nothing listens before the dialog";
  RemoteControlRecord record;
  CConsoleRemoteControlDlg dialog(&record, dispatcher);
  Send({{0xB0, 0x07, 0x40}});
  ASSERT_TRUE(dialog.Learn());
  EXPECT_EQ(record.messageKind, static_cast<DWORD>(MSG_CONTROLLER));
  EXPECT_EQ(record.number, 7);
  EXPECT_EQ(record.channel, 0) << "channel 1";
  Send({{0x80, 0x3C, 0x00}});
  ASSERT_TRUE(dialog.Learn());
  EXPECT_EQ(record.messageKind, static_cast<DWORD>(MSG_NOTE_ON));
  EXPECT_EQ(record.noteNumber, 0x3C);
}

}  // namespace
