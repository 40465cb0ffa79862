#include "settings/u8/ezrtracks.h"

#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "u8_fixture.h"

namespace {

using u8test::Message;

class EzrTracksTest : public u8test::U8Test {
 protected:
  void SetUp() override {
    U8Test::SetUp();
    doc_ = std::make_unique<u8test::HintDoc>();
    seq_ = doc_->GetSeq();
    U8LinkState& link = GetU8Link();
    link.midiOut = &port_;
    link.audioInput = 2;
    link.masterPort = -1;
    link.effectsPort = -2;
  }
  void TearDown() override {
    CMidiInputMonitor::RemoveAll();
    doc_.reset();
    U8Test::TearDown();
  }
  CTrack* Track(int index) {
    CTrack* t = seq_->GetTrack(index);
    return t != nullptr ? t : CTrack::Create(seq_, index, 0);
  }
  // A clip on the track, with a note when `withEvent`.
  void Clip(int index, bool withEvent) {
    CStream* stream = CStream::Create(Track(index), 1, CStream::kClipStream);
    if (withEvent) {
      CEvent note(0x90, 60, 100);
      stream->AddEvent(&note);
    }
  }
  std::vector<int> Hints() const {
    std::vector<int> hints;
    for (const auto& h : doc_->hints) hints.push_back(h.first);
    return hints;
  }
  std::unique_ptr<u8test::HintDoc> doc_;
  CSeq* seq_ = nullptr;
};

TEST_F(EzrTracksTest, TheFreeTrackIsTheFirstOfEightWithoutEventsInAtMostOneClip) {
  EXPECT_EQ(FindFreeEzrTrack(seq_), 0);
  Clip(0, true);
  EXPECT_EQ(FindFreeEzrTrack(seq_), 1);
  Clip(1, false);
  EXPECT_EQ(FindFreeEzrTrack(seq_), 1);  // one empty clip: free
  Clip(1, false);
  EXPECT_EQ(FindFreeEzrTrack(seq_), 2);  // two empty clips: used
  for (int i = 2; i < 8; ++i) Clip(i, true);
  EXPECT_EQ(FindFreeEzrTrack(seq_), -1);
  EXPECT_EQ(FindFreeEzrTrack(nullptr), -1);
}

TEST_F(EzrTracksTest, ArmingTakesTheTrackToTheMasterBusOnTheU8InputPlusTheOffsetInsideTheGraphGuard) {
  struct Case {
    int index, offset, input;
  };
  for (const Case& c : {Case{0, 1, 3}, Case{4, 2, 4}, Case{0, 0, 2}}) {
    doc_->hints.clear();
    ASSERT_TRUE(ArmTrackForRecording(doc_.get(), c.index, c.offset));
    CTrack* track = seq_->GetTrack(c.index);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetPort(), -1);
    EXPECT_EQ(track->GetStrip().GetInput(), c.input);
    EXPECT_EQ(track->GetStrip().GetArm(), 1);
    EXPECT_EQ(seq_->GetClock(), 3);
    EXPECT_EQ(Hints().front(), 28);
    EXPECT_EQ(Hints().back(), 29);
    EXPECT_EQ(doc_->hints[doc_->hints.size() - 2], (std::pair<int, LONG>{7, c.index}));
  }
  // Track 4 was made for the arming: unmuted and announced.
  EXPECT_EQ(seq_->GetTrack(4)->GetStrip().GetMuteFlags() & CXStrip::kMuteUser, 0);
  EXPECT_FALSE(ArmTrackForRecording(nullptr, 0, 1));
}

TEST_F(EzrTracksTest, ATrackThatCannotBeMadeWarnsStopsAndStillReconnects) {
  EXPECT_FALSE(ArmTrackForRecording(doc_.get(), -5, 1));
  ASSERT_EQ(service_.texts.size(), 1u);
  EXPECT_EQ(service_.texts[0], "Neue Spur kann nicht zugeordnet werden");
  EXPECT_EQ(Hints(), (std::vector<int>{28, 29}));
}

TEST_F(EzrTracksTest, RoutingMakesTheMissingOfTheFirstEightTracksAndSendsAllToTheMaster) {
  Track(2)->SetPort(0);
  ASSERT_TRUE(RouteTracksToU8Master(doc_.get()));
  for (int i = 0; i < 8; ++i) {
    ASSERT_NE(seq_->GetTrack(i), nullptr) << i;
    EXPECT_EQ(seq_->GetTrack(i)->GetPort(), -1) << i;
  }
  EXPECT_EQ(seq_->GetTrack(8), nullptr);
}

TEST_F(EzrTracksTest, ClearingDisarmsEveryTrackAndASnapshotGivesBackTheArmsAWizardFound) {
  ASSERT_TRUE(ArmTrackForRecording(doc_.get(), 3, 2));  // armed before the wizard
  CTrack* other = Track(6);
  other->GetStrip().SetInput(5);
  other->SetPort(0);
  seq_->SetClock(0);
  const CEzrArmSnapshot before(seq_);

  ClearTrackArms(doc_.get());
  for (int i : {3, 6}) {
    EXPECT_EQ(seq_->GetTrack(i)->GetStrip().GetArm(), 0);
    EXPECT_EQ(seq_->GetTrack(i)->GetStrip().GetInput(), -1 % static_cast<int>(inputs_.names.size()));
  }
  ASSERT_TRUE(ArmTrackForRecording(doc_.get(), 0, 1));  // what the wizard did
  EXPECT_EQ(seq_->GetArmedCount(), 1);

  doc_->hints.clear();
  before.Restore(doc_.get());
  EXPECT_EQ(seq_->GetTrack(0)->GetStrip().GetArm(), 0);  // made by the wizard: disarmed
  EXPECT_EQ(seq_->GetTrack(3)->GetStrip().GetArm(), 1);
  EXPECT_EQ(seq_->GetTrack(3)->GetStrip().GetInput(), 4);
  EXPECT_EQ(seq_->GetTrack(6)->GetStrip().GetArm(), 0);
  EXPECT_EQ(seq_->GetTrack(6)->GetStrip().GetInput(), 5);
  EXPECT_EQ(seq_->GetArmedCount(), 1);
  EXPECT_EQ(seq_->GetClock(), 0);  // the arming took it to audio
  ASSERT_TRUE(ArmTrackForRecording(doc_.get(), 6, 1));
  before.Restore(doc_.get());
  EXPECT_EQ(seq_->GetTrack(6)->GetPort(), 0);
  doc_->hints.clear();
  before.Restore(doc_.get());
  EXPECT_EQ(Hints(), (std::vector<int>{28, 7, 29}));
}

TEST(U8RecordLevel, TheDevicesLevelMessageAndTheVolumeOnChannels1And9GiveTheLevel) {
  const std::vector<BYTE> level = {0xF0, 0x41, 0x10, 0x00, 0x21, 0x12, 0x30, 0x10, 0x20, 0x55, 0x00, 0xF7};
  std::vector<BYTE> otherPart = level;
  otherPart[8] = 0x21;
  std::vector<BYTE> otherModel = level;
  otherModel[4] = 0x22;
  const std::vector<BYTE> shortOne = {0xF0, 0x41, 0x10, 0x00, 0x21, 0x12, 0x30, 0x10, 0xF7};
  auto on = [](int channel, CEvent event) {
    event.SetChannel(channel);
    return event;
  };
  struct Case {
    CEvent event;
    int value;
  };
  const Case cases[] = {
      {on(8, CEvent(0xB0, 7, 100)), 100},
      {CEvent(0xB0, 7, 3), 3},
      {on(1, CEvent(0xB0, 7, 100)), -1},
      {CEvent(0xB0, 10, 100), -1},
      {CEvent(0x90, 7, 100), -1},
      {CEvent(CEvent::kSysxData, level.data(), static_cast<int>(level.size())), 0x55},
      {CEvent(CEvent::kSysxData, otherPart.data(), static_cast<int>(otherPart.size())), -1},
      {CEvent(CEvent::kSysxData, otherModel.data(), static_cast<int>(otherModel.size())), -1},
      {CEvent(CEvent::kSysxData, shortOne.data(), static_cast<int>(shortOne.size())), -1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(U8RecordLevelOf(&cases[i].event), cases[i].value) << i;
}

TEST_F(EzrTracksTest, TheObserverSendsTheRecordLevelFromTheInputThreadsMessages) {
  CGt5EventObserver observer;
  ASSERT_EQ(CMidiInputMonitor::AddObserver(&observer), 1);
  CMidiInputMonitor::NotifyMessage(CMidiOutDev::Pack(0xB8, 7, 100));
  CMidiInputMonitor::NotifyMessage(CMidiOutDev::Pack(0x90, 60, 100));
  const BYTE level[] = {0xF0, 0x41, 0x10, 0x00, 0x21, 0x12, 0x30, 0x10, 0x00, 0x2A, 0x00, 0xF7};
  CMidiInputMonitor::NotifySysx(level, sizeof level);
  CMidiInputMonitor::RemoveObserver(&observer);
  CMidiInputMonitor::NotifyMessage(CMidiOutDev::Pack(0xB8, 7, 1));
  EXPECT_EQ(port_.Take(), (std::vector<Message>{{0x200203, 100}, {0x200203, 0x2A}}));
}

}  // namespace
