// The console's track port command: the tracks it changes, the track it makes, its hints and its
// script form.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/selection/tests/selection_fixture.h"
#include "core/track.h"
#include "edit/script/kal.h"
#include "core/audiobus.h"
#include "midi/midiports.h"
#include "core/seqhost.h"
#include "views/console/consolecmds.h"

namespace {

using kv::script::KalContext;
using kv::script::Number;
using kv::script::Text;

class ConsoleCommandTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    track->SetPort(1);
    CTrack::Create(seq, 1, 0)->SetPort(3);
    doc->RebuildTrackMap();
  }
  void TearDown() override {
    doc->holder = nullptr;
    holder.reset();
    SelectionTest::TearDown();
  }
  CTrkEvtSelection& Sel() { return *holder->GetSelection(); }
  int PortOf(int index) {
    CTrack* t = seq->GetTrack(index);
    return t != nullptr ? t->GetPort() : -999;
  }
  // How many hints of the code went out with -1.
  int Sent(int code) {
    return static_cast<int>(std::count_if(doc->sent.begin(), doc->sent.end(), [code](const kvtest::SentHint& h) {
      return h.hint == code && std::holds_alternative<LONG>(h.payload) && std::get<LONG>(h.payload) == -1;
    }));
  }

  std::unique_ptr<CDocSelection> holder;
};

TEST_F(ConsoleCommandTest, TheSelectedTracksTakeThePortWithOneHintOfEachKind) {
  Sel().SelectTrack(0, TRUE);
  Sel().SelectTrack(1, TRUE);
  CConsoleCmdTrackPort command;
  command.m_nPort = 5;
  ASSERT_TRUE(command.Execute(&Sel()));
  EXPECT_EQ(PortOf(0), 5);
  EXPECT_EQ(PortOf(1), 5);
  EXPECT_EQ(Sent(6), 1);
  EXPECT_EQ(Sent(7), 1);
  EXPECT_EQ(command.GetName(), kv::undo::MainMenuText(32918));
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(PortOf(0), 1);
  EXPECT_EQ(PortOf(1), 3);
}

TEST_F(ConsoleCommandTest, WithoutSelectionTheCurrentTrackChangesAndAMissingTrackIsMadeAndTakenBack) {
  doc->SetCurrentTrack(1, FALSE);
  CConsoleCmdTrackPort current;
  current.m_nPort = -2;
  ASSERT_TRUE(current.Execute(&Sel()));
  EXPECT_EQ(PortOf(1), -2);
  EXPECT_EQ(PortOf(0), 1);

  CConsoleCmdTrackPort made;
  made.m_nTrack = 4;
  made.m_nPort = -1;
  ASSERT_TRUE(made.Execute(&Sel()));
  EXPECT_EQ(PortOf(4), -1);
  ASSERT_TRUE(made.Undo());
  EXPECT_EQ(seq->GetTrack(4), nullptr);
  ASSERT_TRUE(made.Redo());
  EXPECT_EQ(PortOf(4), -1);
}

TEST_F(ConsoleCommandTest, AScriptFoldsThePortIntoThePortsOrBusesAndAWrongCountChangesNothing) {
  const int savedBuses = kv::midi::g_virtualMainCount.load();
  kv::midi::g_virtualMainCount = 4;
  // Sixteen output ports in all.
  const GUID none{};
  for (int i = CSeqPorts(seq).GetCount(); i < 16; ++i)
    seq->GetSoftSynthOutputs().InsertAt(seq->GetSoftSynthOutputs().GetCount(), new CMidiOutSoftware("S", nullptr, none));
  ASSERT_EQ(CSeqPorts(seq).GetCount(), 16);
  struct Case {
    std::int64_t port;
    int expected;
  } const cases[] = {{18, 2}, {15, 15}, {-6, -2}, {-5, -1}, {-1, -1}, {-4, -4}};
  for (const Case& c : cases) {
    CConsoleCmdTrackPort command;
    KalContext context;
    command.ExecuteScript(&Sel(), 3, std::vector{Text("TrackPort"), Number(c.port), Number(1)}.data(), &context);
    EXPECT_EQ(context.error, 0) << c.port;
    EXPECT_EQ(PortOf(1), c.expected) << c.port;
  }
  kv::midi::g_virtualMainCount = 0;
  {
    CConsoleCmdTrackPort command;
    KalContext context;
    command.ExecuteScript(&Sel(), 3, std::vector{Text("TrackPort"), Number(-3), Number(0)}.data(), &context);
    EXPECT_EQ(PortOf(0), 0) << "no buses: 0";
  }
  kv::midi::g_virtualMainCount = savedBuses;

  const int before = PortOf(1);
  doc->sent.clear();
  CConsoleCmdTrackPort wrong;
  KalContext context;
  wrong.ExecuteScript(&Sel(), 4, std::vector{Text("TrackPort"), Number(2), Number(1), Number(9)}.data(), &context);
  EXPECT_EQ(context.error, kv::script::kErrorWrongArgCount);
  EXPECT_EQ(PortOf(1), before);
  EXPECT_TRUE(doc->sent.empty());
}

}  // namespace
