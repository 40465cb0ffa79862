#include "automation/connection_group.h"

#include <gtest/gtest.h>

#include <functional>

#include "group_fixture.h"

namespace grouptest {
namespace {

TEST_F(GroupTest, JoiningMemberLearnsTheGroupStateInOrder) {
  auto group = NewGroup();
  Member* first = Make(1);
  first->neutral = 0.25;
  ASSERT_EQ(group->Advise(first), S_OK);
  // The value is read before the newcomer is a member: an empty group has none yet.
  EXPECT_EQ(first->Log(), (Log{"SetConnectionGroup(group)", "OnAdvise", "OnEnableGroup(1)", "OnModeChange(0)",
                               "OnEnableRecord(0)", "OnPunchIn(1000,1)", "OnNotify(0)", "OnPunchOut(1000,1)"}));

  // A punch running: the newcomer joins it and gets only the value, the one held by the punch.
  ASSERT_EQ(group->PunchIn(nullptr, 0, PUNCH_NOW), S_OK);
  Member* second = Make(2, CONNTYPE_CONTROL);
  ASSERT_EQ(group->Advise(second), S_OK);
  EXPECT_EQ(second->Log(), (Log{"SetConnectionGroup(group)", "OnAdvise", "OnEnableGroup(1)", "OnModeChange(0)",
                                "OnEnableRecord(0)", "OnPunchIn(1000,1)", "OnNotify(0)"}));

  EXPECT_EQ(first->Log().back(), "OnAdvise");  // every member hears of the newcomer

  // Advised again: nothing happens.
  second->Clear();
  EXPECT_EQ(group->Advise(second), S_OK);
  EXPECT_TRUE(second->Log().empty());
}

TEST_F(GroupTest, AdviseRefusesBadConnectionsAndLeavesTheGroupAsItWas) {
  auto group = NewGroup();
  Member* envelope = Make(1, CONNTYPE_ENVELOPE);
  ASSERT_EQ(group->Advise(envelope), S_OK);

  struct Case {
    const char* what;
    std::function<void(Member*)> setup;
    GUID type;
    HRESULT expected;
  };
  const Case cases[] = {
      {"second envelope", [](Member*) {}, CONNTYPE_ENVELOPE, E_UNEXPECTED},
      {"any container without GUID",
       [](Member* m) {
         m->overrideNumber = true;
         m->numberOverride = kAnyContainer;
       },
       CONNTYPE_FILTER, E_INVALIDARG},
      {"unknown category without class id", [](Member* m) { m->category = CATEGORY_UNKNOWN; }, CONNTYPE_FILTER,
       E_INVALIDARG},
      {"no category", [](Member* m) { m->category = GUID_NULL; }, CONNTYPE_FILTER, E_INVALIDARG},
      {"no type", [](Member*) {}, GUID_NULL, E_INVALIDARG},
      {"refuses its group", [](Member* m) {
         m->failOn = E_ACCESSDENIED;
         m->failEvent = "SetConnectionGroup";
       },
       CONNTYPE_CONTROL, E_FAIL},
      {"refuses OnAdvise", [](Member* m) {
         m->failOn = E_ACCESSDENIED;
         m->failEvent = "OnAdvise";
       },
       CONNTYPE_CONTROL, E_ACCESSDENIED},
  };
  DWORD id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Member* m = Make(id++, c.type);
    c.setup(m);
    EXPECT_EQ(group->Advise(m), c.expected);
    ULONG count = 0;
    group->GetConnectionCount(&count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(m->group, nullptr);
    EXPECT_EQ(m->Refs(), 0);
  }
  EXPECT_EQ(group->Advise(nullptr), E_POINTER);
  EXPECT_EQ(group->HasEnvelope(), S_OK);  // the first envelope stays

  // The member refused by OnAdvise is not in the index either.
  GUID control = CONNTYPE_CONTROL, null = GUID_NULL;
  kv::ComPtr<IEnumParamConnections> found;
  EXPECT_EQ(doc.Groups()->FindConnectionsByAttribute(&control, &null, kAnyContainer, &null, &null, &null, &null,
                                                      kAnyParameter, nullptr, &found, nullptr),
            S_FALSE);
}

TEST_F(GroupTest, AdviseMovesAConnectionAndEnablesADisabledGroupForItsEnvelope) {
  auto from = NewGroup();
  auto to = NewGroup();
  Member* stays = Make(1);
  Member* moves = Make(2, CONNTYPE_ENVELOPE);
  ASSERT_EQ(from->Advise(stays), S_OK);
  ASSERT_EQ(from->Advise(moves), S_OK);
  ASSERT_EQ(to->EnableGroup(FALSE), S_OK);
  stays->Clear();

  EXPECT_EQ(to->Advise(moves), S_OK);
  EXPECT_EQ(stays->Log(), Log{"OnUnadvise"});
  EXPECT_EQ(from->HasEnvelope(), S_FALSE);
  EXPECT_EQ(to->HasEnvelope(), S_OK);
  EXPECT_EQ(to->IsGroupEnabled(), S_OK);
  EXPECT_EQ(to->Unadvise(stays), E_INVALIDARG);

  // Merging moves every member over.
  EXPECT_EQ(to->MergeFrom(to.Get()), E_INVALIDARG);
  EXPECT_EQ(to->MergeFrom(from.Get()), S_OK);
  ULONG left = 9, merged = 0;
  from->GetConnectionCount(&left);
  to->GetConnectionCount(&merged);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(merged, 2u);
}

TEST_F(GroupTest, DefaultNameAndMappedRange) {
  auto group = NewGroup();
  LPWSTR name = nullptr;
  ASSERT_EQ(group->GetName(&name), S_OK);
  EXPECT_EQ(std::u16string(name), u"");
  CoTaskMemFree(name);

  Member* filter = Make(1, CONNTYPE_FILTER, CONTAINER_TRACK, 2);
  filter->parameterName = u"Lautstärke";
  ASSERT_EQ(group->Advise(filter), S_OK);
  ASSERT_EQ(group->GetName(&name), S_OK);
  EXPECT_EQ(std::u16string(name), u"Lautstärke In Spur 3");
  CoTaskMemFree(name);

  std::u16string given = u"Vol";
  ASSERT_EQ(group->SetName(given.data()), S_OK);
  ASSERT_EQ(group->GetName(&name), S_OK);
  EXPECT_EQ(std::u16string(name), u"Vol");
  CoTaskMemFree(name);

  EXPECT_EQ(group->SetMappedMin(1.5), E_INVALIDARG);
  EXPECT_EQ(group->SetMappedMax(-0.1), E_INVALIDARG);
  double lo = -1, hi = -1;
  group->GetMappedMin(&lo);
  group->GetMappedMax(&hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 1.0);
}

TEST_F(GroupTest, FindAttributesGivesContainerNumbers) {
  auto group = NewGroup();
  ASSERT_EQ(group->Advise(Make(1, CONNTYPE_FILTER, CONTAINER_TRACK, 4)), S_OK);
  ASSERT_EQ(group->Advise(Make(2, CONNTYPE_CONTROL, CONTAINER_TRACK, 4)), S_OK);
  GUID filter = CONNTYPE_FILTER, null = GUID_NULL;
  CONNECTION_ATTRIBUTES* found = nullptr;
  ULONG count = 0;
  ASSERT_EQ(group->FindAttributes(&filter, &null, kAnyContainer, &null, &null, &null, &null, kAnyParameter, &found,
                                  &count),
            S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(found[0].guidTypeID, CONNTYPE_FILTER);
  EXPECT_EQ(found[0].nContainerNum, 4);
  CoTaskMemFree(found);
  GUID remote = CONNTYPE_REMOTE;
  EXPECT_EQ(group->FindAttributes(&remote, &null, kAnyContainer, &null, &null, &null, &null, kAnyParameter, nullptr,
                                  &count),
            S_FALSE);
  EXPECT_EQ(group->FindAttributes(&remote, &null, kAnyContainer, &null, &null, &null, &null, kAnyParameter, nullptr,
                                  nullptr),
            E_POINTER);
}

// ---- values ----------------------------------------------------------------------------------

TEST_F(GroupTest, NotifyPassesChangesOnceAndGuardsAgainstRecursion) {
  auto group = NewGroup();
  Member* control = Make(1, CONNTYPE_CONTROL);
  Member* filter = Make(2);
  ASSERT_EQ(group->Advise(control), S_OK);
  ASSERT_EQ(group->Advise(filter), S_OK);
  control->Clear();
  filter->Clear();

  EXPECT_EQ(group->Notify(control, 0.5), S_OK);
  EXPECT_EQ(filter->Log(), (Log{"OnPunchIn(1000,1)", "OnNotify(0.5)", "OnPunchOut(1000,1)"}));
  EXPECT_TRUE(control->Log().empty());  // never back to the caller
  filter->Clear();
  EXPECT_EQ(group->Notify(control, 0.5), S_OK);
  EXPECT_TRUE(filter->Log().empty());

  // Another member may notify from inside an event.
  HRESULT inner = E_UNEXPECTED;
  filter->onNotify = [&] { inner = group->Notify(filter, 0.9); };
  EXPECT_EQ(group->Notify(control, 0.3), S_OK);
  EXPECT_EQ(inner, S_OK);
  double v = 0;
  group->GetValueAt(0, &v);
  EXPECT_EQ(v, 0.3);  // the outer call stores its value last
}

TEST_F(GroupTest, ReenteredNotifyOfTheSameConnectionFails) {
  auto group = NewGroup();
  Member* a = Make(1, CONNTYPE_CONTROL);
  Member* b = Make(2);
  ASSERT_EQ(group->Advise(a), S_OK);
  ASSERT_EQ(group->Advise(b), S_OK);
  HRESULT inner = S_OK;
  // b, told of a's value, makes the group hear a again.
  b->onNotify = [&] { inner = group->Notify(a, 0.9); };
  EXPECT_EQ(group->Notify(a, 0.4), S_OK);
  EXPECT_EQ(inner, E_FAIL);
}

TEST_F(GroupTest, DisabledGroupHoldsNotifiedValue) {
  auto group = NewGroup();
  Member* control = Make(1, CONNTYPE_CONTROL);
  Member* filter = Make(2);
  ASSERT_EQ(group->Advise(control), S_OK);
  ASSERT_EQ(group->Advise(filter), S_OK);
  ASSERT_EQ(group->EnableGroup(FALSE), S_OK);
  filter->Clear();
  EXPECT_EQ(group->Notify(control, 0.8), S_FALSE);
  EXPECT_TRUE(filter->Log().empty());
  double v = 0;
  EXPECT_EQ(group->GetValueAt(123, &v), S_OK);
  EXPECT_EQ(v, 0.8);
}

TEST_F(FakeDocGroupTest, ArmedGroupDropsValuesOutsidePunchWhileRendering) {
  auto group = NewGroup();
  Member* control = Make(1, CONNTYPE_CONTROL);
  Member* envelope = Make(2, CONNTYPE_ENVELOPE);
  ASSERT_EQ(group->Advise(control), S_OK);
  ASSERT_EQ(group->Advise(envelope), S_OK);
  ASSERT_EQ(group->EnableRecord(TRUE), S_OK);
  doc.rendering = true;
  envelope->Clear();

  struct Case {
    AUTOMATION_RECORDMODE mode;
    bool punched;
    HRESULT expected;
  };
  const Case cases[] = {
      {AUTOMATION_RECORDMODE_TOUCH, false, S_FALSE},
      {AUTOMATION_RECORDMODE_OVERWRITE, false, S_FALSE},
      {AUTOMATION_RECORDMODE_DISABLED, false, S_OK},
      {AUTOMATION_RECORDMODE_TOUCH, true, S_OK},
  };
  double value = 0.1;
  for (const Case& c : cases) {
    doc.recordMode = c.mode;
    if (c.punched) group->PunchIn(nullptr, 0, PUNCH_NOW);
    value += 0.1;
    EXPECT_EQ(group->Notify(control, value), c.expected) << c.mode << " " << c.punched;
    if (c.punched) group->PunchOut(nullptr, 0, PUNCH_NOW);
  }
  // With the time-out punch the control's first value punches in, so it is recorded.
  doc.recordMode = AUTOMATION_RECORDMODE_TOUCH;
  ASSERT_EQ(group->SetTimeoutPunch(control, TRUE, 750), S_OK);
  envelope->Clear();
  EXPECT_EQ(group->Notify(control, 0.77), S_OK);
  EXPECT_EQ(envelope->Log(), (Log{"OnPunchIn(1000,1)", "OnNotify(0.77)"}));
  clock.Advance(800);
  EXPECT_EQ(doc.time.Fire(), 1);  // the control went quiet: punched out
  EXPECT_EQ(envelope->Log().back(), "OnPunchOut(1000,1)");
  group->SetTimeoutPunch(control, FALSE, 0);
  doc.rendering = false;
  EXPECT_EQ(group->Notify(control, 0.99), S_OK);  // not rendering: a momentary punch records it
}

TEST_F(GroupTest, NotifyExAndOffsetValues) {
  auto group = NewGroup();
  Member* control = Make(1, CONNTYPE_CONTROL);
  Member* filter = Make(2);
  ASSERT_EQ(group->Advise(control), S_OK);
  ASSERT_EQ(group->Advise(filter), S_OK);
  ASSERT_EQ(group->Notify(control, 0.5), S_OK);
  filter->Clear();
  // Absolute mode, only the offset changed: the absolute value is passed on, raised a little.
  EXPECT_EQ(group->NotifyEx(control, 0.5, 0.2), S_OK);
  EXPECT_EQ(filter->Log(), (Log{"OnPunchIn(1000,1)", "OnNotify(0.5)", "OnPunchOut(1000,1)"}));

  double offset = -1;
  EXPECT_EQ(group->GetOffsetValue(&offset), S_FALSE);  // no initial offset yet
  EXPECT_EQ(offset, -1);
  EXPECT_EQ(group->SetInitialOffset(1.5), E_INVALIDARG);
  EXPECT_EQ(group->SetInitialOffset(0.3), S_OK);
  EXPECT_EQ(group->SetInitialOffset(0.4), S_FALSE);
  EXPECT_EQ(group->GetOffsetValue(&offset), S_OK);
  EXPECT_EQ(offset, 0.3);

  ULONG count = 0;
  ASSERT_EQ(group->SetNotifyMode(TRUE), S_OK);
  doc.Groups()->GetOffsetModeCount(&count);
  EXPECT_EQ(count, 1u);
  filter->Clear();
  EXPECT_EQ(group->Notify(control, 0.7), S_OK);
  EXPECT_EQ(filter->Log(), Log{"OnNotify(0.7)"});  // offsets go without punches
  ASSERT_EQ(group->SetNotifyMode(FALSE), S_OK);
  doc.Groups()->GetOffsetModeCount(&count);
  EXPECT_EQ(count, 0u);
}

// Readers keep the offset while the stamp stays: every change of the offset or of the members
// moves it, and a change of the plain value alone does not.
TEST_F(GroupTest, ChangeStampMovesWithEveryOffsetAndMemberChange) {
  auto group = NewGroup();
  kv::ComPtr<IParamConnectionGroupStamp> stamp;
  ASSERT_EQ(group->QueryInterface(IID_IParamConnectionGroupStamp, reinterpret_cast<void**>(&stamp)), S_OK);
  Member* control = Make(1, CONNTYPE_CONTROL);
  Member* filter = Make(2);
  struct Step {
    const char* what;
    std::function<HRESULT()> run;
    bool moves;
  };
  const Step steps[] = {
      {"advise", [&] { return group->Advise(control); }, true},
      {"advise another", [&] { return group->Advise(filter); }, true},
      {"value", [&] { return group->Notify(control, 0.5); }, false},
      {"initial offset", [&] { return group->SetInitialOffset(0.3); }, true},
      {"offset and value", [&] { return group->NotifyEx(control, 0.5, 0.2); }, true},
      {"offset mode", [&] { return group->SetNotifyMode(TRUE); }, false},
      {"offset notified", [&] { return group->Notify(control, 0.7); }, true},
      {"unadvise", [&] { return group->Unadvise(filter); }, true},
  };
  for (const Step& step : steps) {
    const ULONG before = stamp->GetChangeStamp();
    ASSERT_TRUE(SUCCEEDED(step.run())) << step.what;
    EXPECT_EQ(stamp->GetChangeStamp() != before, step.moves) << step.what;
  }
  double offset = -1;
  EXPECT_EQ(group->GetOffsetValue(&offset), S_OK);
  EXPECT_EQ(offset, 0.7);
}

TEST_F(GroupTest, ValueAtFollowsEnvelopeUnlessHeldValueIsNewer) {
  auto group = NewGroup();
  Member* filter = Make(1);
  filter->neutral = 0.6;
  ASSERT_EQ(group->Advise(filter), S_OK);
  double v = -1;
  LONGLONG t = 77;
  EXPECT_EQ(group->GetAutomationValueAt(&t, &v), S_NO_ENVELOPE);
  EXPECT_EQ(t, 77);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(group->GetValueAt(0, &v), S_OK);
  EXPECT_EQ(v, 0.6);  // the filter's neutral value

  Member* envelope = Make(2, CONNTYPE_ENVELOPE);
  envelope->points = {{100, 0.1}, {300, 0.3}};
  ASSERT_EQ(group->Advise(envelope), S_OK);  // sends the value at now (1000) and holds nothing
  struct Case {
    LONGLONG at;
    double expected;
  };
  // Joining holds nothing: the envelope rules.
  for (const Case& c : {Case{50, 0.1}, Case{150, 0.1}, Case{350, 0.3}}) {
    EXPECT_EQ(group->GetValueAt(c.at, &v), S_OK);
    EXPECT_EQ(v, c.expected) << c.at;
  }
  doc.time.SetNow(2000);
  ASSERT_EQ(group->Notify(filter, 0.9), S_OK);  // held at 2000, newer than every point
  EXPECT_EQ(group->GetValueAt(2500, &v), S_OK);
  EXPECT_EQ(v, 0.9);
  envelope->points.push_back({2200, 0.2});  // a newer point wins again after it
  EXPECT_EQ(group->GetValueAt(2500, &v), S_OK);
  EXPECT_EQ(v, 0.2);
  doc.mode = AUTOMATION_MODE_LIVE;  // live: the held value, envelope or not
  EXPECT_EQ(group->GetValueAt(2500, &v), S_OK);
  EXPECT_EQ(v, 0.9);
}

TEST_F(GroupTest, SetNowSendsTheValueOfTheNewPosition) {
  auto group = NewGroup();
  Member* filter = Make(1);
  Member* envelope = Make(2, CONNTYPE_ENVELOPE);
  envelope->points = {{100, 0.1}, {300, 0.3}};
  ASSERT_EQ(group->Advise(filter), S_OK);
  ASSERT_EQ(group->Advise(envelope), S_OK);
  filter->Clear();
  EXPECT_EQ(group->SetNow(50, 350), S_OK);  // a point passed: its value
  EXPECT_EQ(filter->Log(), (Log{"OnPunchIn(1000,1)", "OnNotify(0.3)", "OnPunchOut(1000,1)"}));
  filter->Clear();
  EXPECT_EQ(group->SetNow(350, 150), S_OK);  // back over a point: the value there
  EXPECT_EQ(filter->Log(), (Log{"OnPunchIn(1000,1)", "OnNotify(0.1)", "OnPunchOut(1000,1)"}));
  ASSERT_EQ(group->SetNotifyMode(TRUE), S_OK);
  filter->Clear();
  EXPECT_EQ(group->SetNow(0, 400), S_OK);
  EXPECT_TRUE(filter->Log().empty());  // offset mode: nothing
}

TEST_F(GroupTest, ResetGoesToTheOthers) {
  auto group = NewGroup();
  Member* a = Make(1, CONNTYPE_CONTROL);
  Member* b = Make(2);
  ASSERT_EQ(group->Advise(a), S_OK);
  ASSERT_EQ(group->Advise(b), S_OK);
  a->Clear();
  b->Clear();
  EXPECT_EQ(group->Reset(a), S_OK);
  EXPECT_TRUE(a->Log().empty());
  EXPECT_EQ(b->Log(), Log{"OnReset"});
  group->EnableGroup(FALSE);
  EXPECT_EQ(group->Reset(a), S_FALSE);
}

}  // namespace
}  // namespace grouptest
