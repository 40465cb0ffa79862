// The chase at playback start: the latest state before the start, fed into the tracks' queues at
// the start in key order, and the item pool.
#include <gtest/gtest.h>

#include "midi/InstrMgr/instrument.h"
#include "midi/chase.h"
#include "midi/tests/pump_fixture.h"
#include "core/trackconnections.h"
#include "midi/transportcontrol.h"
#include "testing/automation_stubs.h"

namespace {

using kvtest::PumpTest;

// Channel 10 (index 9) of every port has a drum map that uses notes as controllers.
class DrumControl final : public kv::midi::CMidiTransportControl {
 public:
  void SetActiveSeq(CSeq*, int) override {}
  IInstrument* GetPortChannelInstrument(int, int channel) override { return channel == 9 ? &drums : &normal; }
  CInstrument drums{CString("Drums")};
  CInstrument normal{CString("Piano")};
};

// A mute group whose value is 1.0 (muted) from a reference time on.
class MuteGroup final : public kvtest::ConnectionGroupStub {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetValueAt(LONGLONG time, double* value) override {
    *value = time >= mutedFrom ? 1.0 : 0.0;
    return S_OK;
  }
  LONGLONG mutedFrom = 0;
  LONG refs = 1;
};

class MuteConnection final : public kvtest::ParamConnectionStub {
 public:
  explicit MuteConnection(MuteGroup* group) : m_group(group) {}
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetConnectionGroup(IParamConnectionGroup** group) override {
    *group = m_group;
    m_group->AddRef();
    return S_OK;
  }
  LONG refs = 1;

 private:
  MuteGroup* m_group;
};

class ChaseTest : public PumpTest {
 protected:
  void SetUp() override {
    PumpTest::SetUp();
    drums.drums.SetUsesNotesAsControllers(TRUE);
    engine = &kv::midi::TransportControl();
    kv::midi::SetTransportControl(&drums);
  }
  void TearDown() override {
    // The engine's control lets the transport go of the sequence when it is destroyed.
    kv::midi::SetTransportControl(engine);
    PumpTest::TearDown();
  }
  kv::midi::ITransportControl* engine = nullptr;
  // The track's input queue as (time, event kind byte, first value, second value).
  std::vector<std::vector<int>> Queued(int trackId) {
    CMidiEventQueue* input = nullptr;
    EXPECT_TRUE(proc->GetTrackQueues(trackId, &input, nullptr));
    std::vector<std::vector<int>> out;
    LONG n = 0;
    input->GetCount(&n);
    for (int i = 0; i < n; ++i) {
      CEvent e;
      input->GetEventAt(&e, i);
      int a = 0;
      int b = 0;
      switch (e.GetKind()) {
        case CEvent::kController:
        case CEvent::kRpn:
        case CEvent::kNrpn:
          a = e.GetCtrlNum();
          b = e.GetCtrlVal();
          break;
        case CEvent::kPatch:
          a = PatchBank(e);
          b = e.GetDataByte(0);
          break;
        case CEvent::kWheel:
          a = e.GetWheel();
          break;
        default:
          a = e.GetDataByte(0);
          b = e.GetNoteVel();
          break;
      }
      out.push_back({e.GetTime(), e.GetKindByte(), a, b});
    }
    return out;
  }

  DrumControl drums;
};

TEST_F(ChaseTest, TheLatestStateBeforeTheStartInKeyOrder) {
  CTrack* track = NewTrack(1, 0);
  track->GetStrip().SetPatch(5);
  CStream* clip = NewClip(track, 0, 7680);
  Put(clip, Controller(0, 7, 50), 100);
  CEvent patch(CEvent::kPatch, 3, 12);
  Put(clip, patch, 150);
  Put(clip, Controller(0, 7, 90), 200);
  Put(clip, Controller(0, 10, 64), 210);
  CEvent wheel(CEvent::kWheel, 9000);
  Put(clip, wheel, 220);
  Put(clip, Controller(0, 121, 0), 250);  // channel mode messages are never chased
  Put(clip, Controller(0, 123, 0), 260);
  Put(clip, Note(0, 60, 100, 10), 270);  // a normal note is not chased
  CEvent rpn(CEvent::kRpn, 0, 2 * 128);
  Put(clip, rpn, 280);
  Put(clip, Controller(0, 7, 20), 1000);  // at the start: the window plays it
  Put(clip, Controller(0, 7, 10), 1100);

  CTrack* drumTrack = NewTrack(2, 1, 9);
  CStream* drumClip = NewClip(drumTrack, 0, 7680);
  Put(drumClip, Note(0, 36, 90, 10), 100);
  Put(drumClip, Note(0, 36, 70, 10), 400);
  Put(drumClip, Note(0, 38, 90, 10), 500);

  CTrack* late = NewTrack(3, 0);
  CStream* lateClip = NewClip(late, 2000, 960);
  Put(lateClip, Controller(0, 1, 1), 0);

  streams.Add(clip);
  streams.Add(drumClip);
  streams.Add(lateClip);
  ChaseStartState(1000, streams, *proc);

  EXPECT_EQ(Queued(1), (std::vector<std::vector<int>>{
                           {1000, 0xC0, 3, 12},   // the event's patch beats the track's 5
                           {1000, 0xB0, 7, 90},   // the later of two volumes
                           {1000, 0xB0, 10, 64},
                           {1000, 0x60, 0, 256},
                           {1000, 0xE0, 9000, 0},
                       }));
  EXPECT_EQ(Queued(2), (std::vector<std::vector<int>>{{1000, 0x99, 36, 70}, {1000, 0x99, 38, 90}}));
  EXPECT_TRUE(Queued(3).empty());  // its clip starts after the start
}

TEST_F(ChaseTest, TheTracksOwnPatchWhenNoEventPrecedesTheStart) {
  CTrack* track = NewTrack(1, 0, 4);
  track->GetStrip().SetPatch(5);
  track->GetStrip().SetBank(300);
  track->GetStrip().SetBankSelMethod(1);
  CStream* clip = NewClip(track, 0, 7680);
  CEvent patch(CEvent::kPatch, 0, 12);
  Put(clip, patch, 2000);  // after the start
  streams.Add(clip);
  ChaseStartState(960, streams, *proc);
  CMidiEventQueue* input = nullptr;
  ASSERT_TRUE(proc->GetTrackQueues(1, &input, nullptr));
  LONG n = 0;
  input->GetCount(&n);
  ASSERT_EQ(n, 1);
  CEvent e;
  input->GetEventAt(&e, 0);
  EXPECT_EQ(e.GetKindByte(), 0xC4);
  EXPECT_EQ(e.GetDataByte(0), 5);
  EXPECT_EQ(PatchBank(e), 300);
  EXPECT_EQ(PatchMethod(e), 1);
}

TEST_F(ChaseTest, EventsWhereMuteAutomationMutesAreSkipped) {
  CTrack* track = NewTrack(1, 0);
  MuteGroup group;
  group.mutedFrom = Ticks(500).GetRefTime();
  MuteConnection connection(&group);
  track->GetConnections()->SetMuteConnection(&connection);
  CStream* clip = NewClip(track, 0, 7680);
  Put(clip, Controller(0, 7, 50), 100);
  Put(clip, Controller(0, 7, 90), 600);
  streams.Add(clip);
  ChaseStartState(1000, streams, *proc);
  EXPECT_EQ(Queued(1), (std::vector<std::vector<int>>{{1000, 0xB0, 7, 50}}));
  track->GetConnections()->SetMuteConnection(nullptr);
}

TEST_F(ChaseTest, ThePoolKeepsItsBlocksOf64) {
  GetChasePool().ResetForTesting();
  CTrack* track = NewTrack(1, 0);
  CStream* clip = NewClip(track, 0, 7680);
  for (int number = 0; number < 100; ++number) Put(clip, Controller(0, number, 1), number);
  streams.Add(clip);
  for (int round = 0; round < 2; ++round) {
    ChaseStartState(1000, streams, *proc);
    EXPECT_EQ(GetChasePool().GetBlockCount(), 2);
    EXPECT_EQ(GetChasePool().GetFreeCount(), 128);
  }
  CMidiEventQueue* input = nullptr;
  ASSERT_TRUE(proc->GetTrackQueues(1, &input, nullptr));
  LONG n = 0;
  input->GetCount(&n);
  EXPECT_EQ(n, 200);
  // Other sizes come from the heap.
  void* other = GetChasePool().Alloc(7);
  ASSERT_NE(other, nullptr);
  GetChasePool().Free(other, 7);
  EXPECT_EQ(GetChasePool().GetFreeCount(), 128);
}

TEST_F(ChaseTest, ChasedStateReachesThePacketBeforeTheWindowsOwnEvents) {
  CTrack* track = NewTrack(1, 0);
  CStream* clip = NewClip(track, 0, 7680);
  Put(clip, Controller(0, 7, 50), 100);
  Put(clip, Note(0, 60, 100, 10), 1000);
  streams.Add(clip);
  streams.FindFirst(1000);
  ChaseStartState(1000, streams, *proc);
  const std::vector<kvtest::Entry> got = Window(1000, 1960, true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bits, Msg(0xB0, 7, 50));
  EXPECT_EQ(got[1].bits, Msg(0x90, 60, 100));
  EXPECT_EQ(got[0].time, 1000);
  EXPECT_EQ(got[1].time, 1000);
}

}  // namespace
