// A MIDI envelope added to a track's connection set through the undo history: the engine's set,
// the real automation server.
#include <gtest/gtest.h>

#include <memory>

#include "app/undo/trackconnundo.h"
#include "core/tests/audio_fakes.h"
#include "core/track.h"
#include "midi/tests/midiconnection_fixture.h"
#include "core/trackconnections.h"

namespace {

class InsertTrackMidiConnectionTest : public kvtest::MidiConnectionTest {
 protected:
  void SetUp() override {
    MidiConnectionTest::SetUp();
    seq->m_pAudDoc = new kvtest::AutomationAudDocument(doc.Get());
    track = CTrack::Create(seq, 3, -1);
    ASSERT_NE(track, nullptr);
    set = track->GetConnections();
    ASSERT_NE(set, nullptr);
  }
  // A controller output described for the track, not yet in its set; the test's reference.
  CTrackMidiOutConnection* Output(WORD controller) {
    CTrackMidiOutConnection* c = nullptr;
    EXPECT_EQ(CTrackMidiOutConnection::Create(&c, doc.Get(), 0), S_OK);
    if (c == nullptr) return nullptr;
    made.push_back(c);
    c->SetMsgType(MSG_CONTROLLER);
    c->SetControllerNumber(controller);
    Describe(c, controller, CONNTYPE_EXTERNAL_MIDI, track->GetId(), PARAMTYPE_EXTERNAL_MIDI_CC);
    c->SetInactive(TRUE);
    return c;
  }
  // An input connection for a controller of the track, described but not in a group.
  CMidiInConnection* Input(WORD controller) {
    CMidiInConnection* c = Fresh();
    if (c == nullptr) return nullptr;
    c->SetMsgType(MSG_CONTROLLER);
    c->SetControllerNumber(controller);
    Describe(c, controller, CONNTYPE_REMOTE_CONTROL, track->GetId());
    c->SetInactive(TRUE);
    return c;
  }
  static bool InGroup(IParamConnection* c) {
    kv::ComPtr<IParamConnectionGroup> group;
    return c->GetConnectionGroup(&group) == S_OK && group;
  }
  CTrack* track = nullptr;
  CTrackConnections* set = nullptr;
};

TEST_F(InsertTrackMidiConnectionTest, DoUndoRedoPutTheConnectionsInAndOutOfTheSetAndTheirGroups) {
  const int outputs = set->GetOutputCount();
  const int inputs = set->GetInputCount();
  CTrackMidiOutConnection* output = Output(11);
  CMidiInConnection* input = Input(11);
  ASSERT_NE(output, nullptr);
  ASSERT_NE(input, nullptr);

  std::unique_ptr<CInsertTrackMidiConnection> action(CInsertTrackMidiConnection::Create(track, output, input, nullptr));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->GetName(), "MIDI-Hüllkurve einfügen");
  auto expectIn = [&](bool in) {
    EXPECT_EQ(set->GetOutputCount(), outputs + (in ? 1 : 0));
    EXPECT_EQ(set->GetInputCount(), inputs + (in ? 1 : 0));
    CTrackMidiOutConnection* found = nullptr;
    set->FindConnection(&PARAMTYPE_EXTERNAL_MIDI_CC, 11, &found, nullptr);
    EXPECT_EQ(found, in ? output : nullptr);
    EXPECT_EQ(output->IsInactive(), in ? FALSE : TRUE);
    EXPECT_EQ(input->IsInactive(), in ? FALSE : TRUE);
    EXPECT_EQ(InGroup(output), in);
    EXPECT_EQ(InGroup(input), in);
  };
  EXPECT_EQ(action->GetState(), CUndoAction::kDone);
  expectIn(true);

  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(action->CanUndo());
    EXPECT_FALSE(action->CanRedo());
    EXPECT_TRUE(action->Undo());
    EXPECT_EQ(action->GetState(), CUndoAction::kUndone);
    expectIn(false);
    EXPECT_FALSE(action->Undo());

    ASSERT_TRUE(action->CanRedo());
    EXPECT_TRUE(action->Redo());
    EXPECT_EQ(action->GetState(), CUndoAction::kDone);
    expectIn(true);
    EXPECT_FALSE(action->Redo());
  }

  // An undone action that goes from the history lets go of its connections: they are out of
  // their groups and only the test's references remain.
  EXPECT_TRUE(action->Undo());
  action.reset();
  EXPECT_FALSE(InGroup(output));
  EXPECT_FALSE(InGroup(input));
  output->AddRef();
  EXPECT_EQ(output->Release(), 1u);
}

TEST_F(InsertTrackMidiConnectionTest, EitherConnectionMayBeMissingButNotBoth) {
  const int outputs = set->GetOutputCount();
  const int inputs = set->GetInputCount();
  EXPECT_EQ(CInsertTrackMidiConnection::Create(track, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(CInsertTrackMidiConnection::Create(nullptr, Output(12), nullptr, nullptr), nullptr);
  EXPECT_EQ(set->GetOutputCount(), outputs);

  std::unique_ptr<CInsertTrackMidiConnection> only(
      CInsertTrackMidiConnection::Create(track, Output(12), nullptr, nullptr));
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(set->GetOutputCount(), outputs + 1);
  EXPECT_EQ(set->GetInputCount(), inputs);
  EXPECT_TRUE(only->Undo());
  EXPECT_EQ(set->GetOutputCount(), outputs);

  std::unique_ptr<CInsertTrackMidiConnection> in(CInsertTrackMidiConnection::Create(track, nullptr, Input(12), nullptr));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(set->GetInputCount(), inputs + 1);
  EXPECT_EQ(set->GetOutputCount(), outputs);
}

}  // namespace
