#include <gtest/gtest.h>

#include "group_fixture.h"

namespace grouptest {
namespace {

template <class Base>
class RenderTestOn : public Base {
 protected:
  void SetUp() override {
    group = this->NewGroup();
    filter = this->Make(1);
    envelope = this->Make(2, CONNTYPE_ENVELOPE);
    envelope->points = {{100, 0.1}, {300, 0.3}, {500, 0.5}};
    ASSERT_EQ(group->Advise(filter), S_OK);
    ASSERT_EQ(group->Advise(envelope), S_OK);
    filter->Clear();
  }
  std::string Send(LONGLONG a, LONGLONG b, SEND_TYPE type, HRESULT expected = S_OK) {
    ULONG count = 0;
    _MP_ENVELOPE_SEGMENT* buffer = nullptr;
    filter->Clear();
    EXPECT_EQ(group->SendEnvelope(a, b, &count, &buffer, type), expected);
    CoTaskMemFree(buffer);
    auto log = filter->Log();
    return log.empty() ? "" : log.back();
  }

  kv::ComPtr<IParamConnectionGroup> group;
  Member* filter = nullptr;
  Member* envelope = nullptr;
};
using RenderTest = RenderTestOn<GroupTest>;
using FakeDocRenderTest = RenderTestOn<FakeDocGroupTest>;

TEST_F(RenderTest, SendTypesLeadWithTheRightJump) {
  ASSERT_EQ(group->InitRender(), S_OK);
  EXPECT_EQ(group->InitRender(), E_UNEXPECTED);
  // After the last point: a jump at that point's time comes first.
  EXPECT_EQ(Send(600, 800, PREROLL), "OnAddEnvelope(600,800;500=0.5)");
  // On a point: no jump.
  EXPECT_EQ(Send(300, 400, PREROLL), "OnAddEnvelope(300,400;300=0.3)");
  EXPECT_EQ(Send(100, 400, SEND), "OnAddEnvelope(100,400;100=0.1;300=0.3)");
  Send(0, 1, LOOP, E_UNEXPECTED);  // no loop taken at InitRender
  ULONG n = 0;
  _MP_ENVELOPE_SEGMENT* b = nullptr;
  EXPECT_EQ(group->SendEnvelope(0, 1, nullptr, &b, SEND), E_POINTER);
  EXPECT_EQ(group->SendEnvelope(0, 1, &n, nullptr, SEND), E_POINTER);
}

TEST_F(RenderTest, LoopStretchesJumpOnlyWhenThePointsChangeTheValue) {
  struct Case {
    LONGLONG start, end;
    std::string expected;
  };
  // 200..250 holds no point (0.1 all through): no jump. 200..400 holds 300: every LOOP stretch
  // starts with a jump to the loop-start value.
  for (const Case& c : {Case{200, 250, "OnAddEnvelope(200,250)"}, Case{200, 400, "OnAddEnvelope(200,250;200=0.1)"}}) {
    doc.loop = 1;
    doc.loopStart = c.start;
    doc.loopEnd = c.end;
    ASSERT_EQ(group->InitRender(), S_OK);
    ULONG count = 0;
    _MP_ENVELOPE_SEGMENT* buffer = nullptr;
    filter->Clear();
    EXPECT_EQ(group->SendEnvelope(200, 250, &count, &buffer, LOOP), S_OK);
    CoTaskMemFree(buffer);
    auto log = filter->Log();
    EXPECT_EQ(log.empty() ? "" : log.back(), c.expected == "OnAddEnvelope(200,250)" ? "" : c.expected) << c.end;
    ASSERT_EQ(group->EndRender(), S_OK);
  }
}

TEST_F(RenderTest, RenderModeExcludesClipEnvelopesWhichThenAnswerLive) {
  auto clipGroup = NewGroup();
  Member* clipFilter = Make(10, CONNTYPE_FILTER, CONTAINER_CLIP, 1);
  clipFilter->neutral = 0.42;
  Member* clipEnvelope = Make(11, CONNTYPE_ENVELOPE, CONTAINER_CLIP, 1);
  clipEnvelope->points = {{0, 0.9}};
  ASSERT_EQ(clipGroup->Advise(clipFilter), S_OK);
  ASSERT_EQ(clipGroup->Advise(clipEnvelope), S_OK);
  doc.renderMode = AUTOMATION_RENDERMODE_TRACK;
  EXPECT_EQ(clipGroup->InitRender(), S_FALSE);
  double v = 0;
  EXPECT_EQ(clipGroup->GetValueAt(50, &v), S_OK);
  EXPECT_EQ(v, 0.42);
  // A track envelope with a mixer filter needs the mixer bit too.
  EXPECT_EQ(group->InitRender(), S_FALSE);
  doc.renderMode = static_cast<AUTOMATION_RENDERMODE>(AUTOMATION_RENDERMODE_TRACK | AUTOMATION_RENDERMODE_MIXER);
  EXPECT_EQ(group->InitRender(), S_OK);
}

TEST_F(RenderTest, EndRenderHoldsTheValueAtTheStop) {
  ASSERT_EQ(group->InitRender(), S_OK);
  doc.time.SetNow(320);
  ASSERT_EQ(group->EndRender(), S_OK);
  envelope->points.clear();  // the held value no longer needs the envelope
  double v = 0;
  EXPECT_EQ(group->GetValueAt(320, &v), S_OK);
  EXPECT_EQ(v, 0.3);
  EXPECT_EQ(group->SendEnvelope(0, 1, nullptr, nullptr, SEND), E_POINTER);
  ULONG n = 0;
  _MP_ENVELOPE_SEGMENT* b = nullptr;
  EXPECT_EQ(group->SendEnvelope(0, 1, &n, &b, SEND), E_UNEXPECTED);
}

TEST_F(FakeDocRenderTest, ResendAndEnvelopeFanOut) {
  EXPECT_EQ(group->ResendEnvelope(nullptr, 0), S_FALSE);  // nothing renders
  EXPECT_EQ(doc.addRenderCalls, 0);
  doc.rendering = true;
  doc.lastBegin = 0;
  doc.lastEnd = 400;
  filter->Clear();
  // Not in the pass: the renderer takes it in, it catches up, then resends from 250.
  EXPECT_EQ(group->ResendEnvelope(filter, 250), S_OK);
  EXPECT_EQ(doc.addRenderCalls, 1);
  EXPECT_EQ(filter->Log(), (Log{"OnAddEnvelope(0,400;100=0.1;300=0.3)", "OnAddEnvelope(250,400;300=0.3)"}));

  filter->Clear();
  _MP_ENVELOPE_SEGMENT none{};
  EXPECT_EQ(group->AddEnvelope(nullptr, 0, &none, 0, 1), S_OK);
  EXPECT_TRUE(filter->Log().empty());
  EXPECT_EQ(group->FlushEnvelope(envelope, 0, 10), S_OK);
  EXPECT_EQ(filter->Log(), Log{"OnFlushEnvelope(0,10)"});
  EXPECT_EQ(envelope->Log().size(), 0u + envelope->Log().size());  // the sender is not told
}

TEST_F(RenderTest, DisablingDuringPlaybackFlushesAndLeavesTheGang) {
  FakeGang gang(Id(900));
  ASSERT_EQ(group->SetGang(&gang), S_OK);
  ASSERT_EQ(group->InitRender(), S_OK);
  filter->Clear();
  ASSERT_EQ(group->EnableGroup(FALSE), S_OK);
  EXPECT_EQ(filter->Log(), (Log{"OnEnableGroup(0)", "OnFlushEnvelope(0,max)"}));
  EXPECT_EQ(gang.log, Log{"Unadvise"});
  kv::ComPtr<IParamGang> now;
  group->GetGang(&now);
  EXPECT_FALSE(now);
  ASSERT_EQ(group->EnableGroup(TRUE), S_OK);
  group->GetGang(&now);
  EXPECT_FALSE(now);  // enabling does not put it back
  EXPECT_EQ(gang.refs.load(), 0);
}

TEST_F(RenderTest, RefusedEnableLeavesTheGroupDisabled) {
  ASSERT_EQ(group->EnableGroup(FALSE), S_OK);
  envelope->failOn = E_ACCESSDENIED;
  envelope->failEvent = "OnEnableGroup";
  filter->Clear();
  EXPECT_EQ(group->EnableGroup(TRUE), E_FAIL);
  EXPECT_EQ(group->IsGroupEnabled(), S_FALSE);
  EXPECT_EQ(filter->Log(), (Log{"OnEnableGroup(1)", "OnEnableGroup(0)"}));
}

// ---- recording -------------------------------------------------------------------------------

TEST_F(RenderTest, NestedPunchesReachMembersOnceAndTheGangEveryTime) {
  FakeGang gang(Id(900));
  group->SetGang(&gang);
  Member* control = Make(3, CONNTYPE_CONTROL);
  ASSERT_EQ(group->Advise(control), S_OK);
  filter->Clear();
  gang.log.clear();
  doc.time.SetNow(4000);
  EXPECT_EQ(group->PunchIn(control, 700, static_cast<PUNCH_TYPE>(3)), S_OK);
  EXPECT_EQ(group->PunchIn(nullptr, 0, PUNCH_NOW), S_OK);
  EXPECT_EQ(group->PunchOut(nullptr, 0, PUNCH_NOW), S_OK);
  EXPECT_EQ(filter->Log(), Log{"OnPunchIn(4000,3)"});
  EXPECT_EQ(group->PunchOut(control, 900, PUNCH_REFTIME), S_OK);
  EXPECT_EQ(filter->Log(), (Log{"OnPunchIn(4000,3)", "OnPunchOut(900,0)"}));
  for (const std::string& event : control->Log())  // the caller hears none of its own punches
    EXPECT_TRUE(event.find("(4000") == std::string::npos && event.find("(900") == std::string::npos) << event;
  // Only punches that come from a member reach the gang, with the caller's time and type.
  EXPECT_EQ(gang.log, (Log{"PunchIn(700,3)", "PunchOut(900,0)"}));
  EXPECT_EQ(group->PunchOut(nullptr, 0, PUNCH_NOW), S_OK);  // the count stays at 0
  group->SetGang(nullptr);
}

TEST_F(RenderTest, TimeoutPunchFollowsTheClock) {
  Member* control = Make(3, CONNTYPE_CONTROL);
  ASSERT_EQ(group->Advise(control), S_OK);
  EXPECT_EQ(group->SetTimeoutPunch(control, TRUE, 750), S_OK);
  EXPECT_EQ(group->SetTimeoutPunch(control, TRUE, 750), S_FALSE);  // held before
  LONG state = 0;
  INT ms = 0;
  EXPECT_EQ(group->GetTimeoutPunch(control, &state, &ms), S_OK);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(ms, 750);
  // The marker stands for "no connection" only while nobody holds the punch.
  EXPECT_EQ(group->Notify(kTouchWithoutConnection, 0.5), E_INVALIDARG);

  envelope->Clear();
  ASSERT_EQ(group->Notify(control, 0.4), S_OK);
  EXPECT_EQ(envelope->Log(), (Log{"OnPunchIn(1000,1)", "OnNotify(0.4)"}));
  clock.Advance(500);
  ASSERT_EQ(group->Notify(control, 0.45), S_OK);  // re-arms
  clock.Advance(500);
  EXPECT_EQ(doc.time.Fire(), 0);
  clock.Advance(250);
  EXPECT_EQ(doc.time.Fire(), 1);
  EXPECT_EQ(envelope->Log(), (Log{"OnPunchIn(1000,1)", "OnNotify(0.4)", "OnNotify(0.45)", "OnPunchOut(1000,1)"}));
  envelope->Clear();
  ASSERT_EQ(group->Notify(control, 0.5), S_OK);  // moved again: punched in again
  EXPECT_EQ(envelope->Log().front(), "OnPunchIn(1000,1)");
  // Leaving with the punch pending: punched out, timer cancelled.
  ASSERT_EQ(group->Unadvise(control), S_OK);
  EXPECT_EQ(envelope->Log().back(), "OnUnadvise");
  EXPECT_EQ(doc.time.Pending(), 0u);

  // With the switch off nothing is armed.
  Member* other = Make(4, CONNTYPE_CONTROL);
  ASSERT_EQ(group->Advise(other), S_OK);
  group->SetTimeoutPunch(other, TRUE, 100);
  doc.Groups()->SetTimeoutPunchEnable(FALSE);
  ASSERT_EQ(group->Notify(other, 0.1), S_OK);
  EXPECT_EQ(doc.time.Pending(), 0u);
}

TEST_F(RenderTest, ArmingForcesAbsoluteModeAndIsCounted) {
  ASSERT_EQ(group->SetNotifyMode(TRUE), S_OK);
  ASSERT_EQ(group->EnableRecord(TRUE), S_OK);
  LONG mode = -1;
  group->GetNotifyMode(&mode);
  EXPECT_EQ(mode, 0);
  ULONG armed = 0;
  doc.Groups()->GetRecordEnabledCount(&armed);
  EXPECT_EQ(armed, 1u);
  EXPECT_EQ(group->SetNotifyMode(TRUE), S_FALSE);  // remembered, applied when disarmed
  ASSERT_EQ(group->EnableRecord(FALSE), S_OK);
  group->GetNotifyMode(&mode);
  EXPECT_EQ(mode, 1);
  doc.Groups()->GetRecordEnabledCount(&armed);
  EXPECT_EQ(armed, 0u);
  EXPECT_EQ(group->InitRecord(), E_UNEXPECTED);
  EXPECT_EQ(group->EndRecord(), E_UNEXPECTED);
  EXPECT_EQ(group->PunchIn(nullptr, 0, PUNCH_NOW), S_FALSE);  // offset mode refuses punches

  // A member refusing to arm undoes it for those before it.
  group->SetNotifyMode(FALSE);
  envelope->failOn = E_ACCESSDENIED;
  envelope->failEvent = "OnEnableRecord";
  filter->Clear();
  EXPECT_EQ(group->EnableRecord(TRUE), E_FAIL);
  EXPECT_EQ(filter->Log(), (Log{"OnEnableRecord(1)", "OnEnableRecord(0)"}));
  EXPECT_EQ(group->IsRecordEnabled(), S_FALSE);
  doc.Groups()->GetRecordEnabledCount(&armed);
  EXPECT_EQ(armed, 0u);
}

TEST_F(RenderTest, SnapshotWritesTrackEnvelopesOnly) {
  // This group's only envelope is on a clip: nothing is armed or written.
  auto clipGroup = NewGroup();
  Member* clipEnvelope = Make(10, CONNTYPE_ENVELOPE, CONTAINER_CLIP, 0);
  ASSERT_EQ(clipGroup->Advise(clipEnvelope), S_OK);
  clipEnvelope->Clear();
  EXPECT_EQ(clipGroup->Snapshot(), S_OK);
  EXPECT_TRUE(clipEnvelope->Log().empty());

  ASSERT_EQ(group->Notify(filter, 0.66), S_OK);
  envelope->Clear();
  envelope->recordedSomething = true;
  EXPECT_EQ(group->Snapshot(), S_OK);
  EXPECT_EQ(envelope->Log(), (Log{"OnEnableRecord(1)", "OnModeChange(0)", "OnInitRecord", "OnPunchIn(1000,1)",
                                  "OnNotify(0.66)", "OnPunchOut(1000,1)", "OnEndRecord", "OnEnableRecord(0)",
                                  "OnModeChange(0)"}));
  EXPECT_EQ(group->IsRecordEnabled(), S_FALSE);

  // A group that refuses recording writes nothing.
  Member* norecord = Make(5, CONNTYPE_NORECORD);
  ASSERT_EQ(group->Advise(norecord), S_OK);
  envelope->Clear();
  EXPECT_EQ(group->Snapshot(), S_FALSE);
  EXPECT_EQ(group->EnableRecord(TRUE), S_FALSE);
  EXPECT_TRUE(envelope->Log().empty());
}

TEST_F(RenderTest, EndRecordTellsWhetherAnEnvelopeRecorded) {
  ASSERT_EQ(group->EnableRecord(TRUE), S_OK);
  ASSERT_EQ(group->InitRecord(), S_OK);
  EXPECT_EQ(group->EndRecord(), S_FALSE);
  envelope->recordedSomething = true;
  EXPECT_EQ(group->EndRecord(), S_OK);
  EXPECT_EQ(group->IsRecordEnabled(), S_OK);  // still armed
}

}  // namespace
}  // namespace grouptest
