// The strip controls' base against the installed automation server: values and their ranges, the
// touch bracket of a user's change, gangs held apart by Ctrl, connecting, envelopes, the ghost
// control, the control order of a site, the drop target and values from other threads.
#include "control_fixture.h"

#include <cmath>

#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/xtime.h"

namespace controltest {
namespace {

TEST_F(ControlTest, ValuesAreClampedAndMarkTheControlDirty) {
  TestControl control(site.get());
  control.SetDirty(FALSE);
  EXPECT_EQ(control.SetValue(0.3, 0), 0.3);
  EXPECT_TRUE(control.IsDirty()) << "the first value always differs from the initial -1";
  control.SetDirty(FALSE);
  control.SetValue(0.3, 0);
  EXPECT_FALSE(control.IsDirty());
  EXPECT_EQ(control.SetValue(1.5, 0), 1.0);
  EXPECT_EQ(control.SetValue(-0.2, 0), 0.0);
  float f = 0.0f;
  EXPECT_EQ(control.GetValue(nullptr), E_POINTER);
  ASSERT_EQ(control.GetValue(&f), S_OK);
  EXPECT_EQ(f, 0.0f);

  // A range without width is refused and leaves the range as it was.
  EXPECT_EQ(control.SetRange(1.0, 1.0), E_INVALIDARG);
  EXPECT_EQ(control.SetRange(2.0, 1.0), E_INVALIDARG);
  float low = 0, high = 0;
  control.GetRange(&low, &high);
  EXPECT_EQ(low, 0.0f);
  EXPECT_EQ(high, 1.0f);
  EXPECT_NEAR(control.GetStep(), 1.0 / 127.0, 1e-12);
  EXPECT_NEAR(control.GetLargeStep(), 1.0 / 32.0, 1e-12);

  EXPECT_DOUBLE_EQ(control.DisplayToNormal(63.5), 0.5);
  control.OnModeChange(1);
  EXPECT_DOUBLE_EQ(control.NormalToDisplay(0.75), 63.5);
  control.SetDefaultValue(0.25);
  control.OnModeChange(0);
  EXPECT_EQ(control.GetDefaultValue(), 0.0);
  CString status;
  control.SetLabel("Vol");
  control.GetStatusText(status);
  EXPECT_STREQ(status, "Vol@1");
}

TEST_F(ControlTest, AUsersChangeReachesTheGroupInsideOnePunch) {
  TestControl* control = Connected();
  ASSERT_TRUE(control->IsConnected());
  Observer& other = *Observe();
  ASSERT_EQ(control->SetRange(-1.0, 1.0), S_OK);
  control->SetValue(0.0, 0);
  EXPECT_FLOAT_EQ(other.value.load(), 0.5f) << "0 of -1..1 is the middle";
  EXPECT_EQ(other.punchIns.load(), 1);
  EXPECT_EQ(other.punchOuts.load(), 1);

  // Press, three moves, release: one punch around three notifications.
  other.Reset();
  const POINT p{3, 4};
  control->OnLButtonDown(0, &p);
  EXPECT_TRUE(control->IsTracking());
  for (double v : {0.1, 0.2, 0.3}) control->SetValue(v, 0);
  control->OnLButtonUp(0, &p);
  EXPECT_FALSE(control->IsTracking());
  EXPECT_EQ(other.punchIns.load(), 1);
  EXPECT_EQ(other.notifies.load(), 3);
  EXPECT_EQ(other.punchOuts.load(), 1);
  EXPECT_FALSE(control->IsPunchedIn());

  // A key step is a bracket of its own.
  other.Reset();
  EXPECT_EQ(control->OnKeyDown(VK_ADD, 1, 0), 1);
  EXPECT_EQ(other.punchIns.load(), 1);
  EXPECT_EQ(other.notifies.load(), 1);
  EXPECT_EQ(other.punchOuts.load(), 1);

  // From the connection: never written back, a disabled group stays disabled; the user's next
  // change enables it again.
  kv::ComPtr<IParamConnectionGroup> group = GroupOf(control);
  ASSERT_TRUE(group);
  ASSERT_EQ(control->DisableGroup(TRUE), S_OK);
  ASSERT_NE(group->IsGroupEnabled(), S_OK);
  EXPECT_TRUE(control->IsDisabled());
  other.Reset();
  control->SetValue(0.4, 2);
  EXPECT_EQ(other.notifies.load(), 0);
  EXPECT_EQ(other.punchIns.load(), 0);
  EXPECT_NE(group->IsGroupEnabled(), S_OK);
  control->SetValue(0.6, 0);
  EXPECT_EQ(group->IsGroupEnabled(), S_OK);
  EXPECT_FALSE(control->IsDisabled());
  EXPECT_FLOAT_EQ(other.value.load(), 0.8f);
}

TEST_F(ControlTest, CtrlHoldsOneGroupOfAGangApart) {
  TestControl* a = Connected(GUID_ParamGain, 0);
  TestControl* b = Connected(GUID_ParamGain, 1);
  kv::ComPtr<IParamGang> gang;
  GUID id = GUID_NULL;
  ASSERT_EQ(gangs->Create(&id, nullptr, &gang), S_OK);
  DWORD colour = RGB(10, 200, 30);
  ASSERT_EQ(gang->SetData(&colour, sizeof(colour)), S_OK);
  ASSERT_EQ(a->JoinGang(0), S_OK);
  ASSERT_EQ(b->JoinGang(0), S_OK);
  ASSERT_TRUE(a->IsGanged());
  EXPECT_EQ(a->GetGangColor(), colour);
  b->SetValue(0.5, 0);
  a->SetValue(0.5, 0);
  ASSERT_NEAR(b->GetValue(), 0.5, 1e-6);

  const POINT p{1, 1};
  a->OnLButtonDown(MK_CONTROL, &p);
  EXPECT_FALSE(a->IsGanged()) << "SetGangColor(null) while held apart";
  a->SetValue(0.9, 0);
  EXPECT_NEAR(b->GetValue(), 0.5, 1e-6) << "the other group stays still";
  a->OnLButtonUp(MK_CONTROL, &p);
  EXPECT_TRUE(a->IsGanged());
  EXPECT_EQ(a->GetGangColor(), colour);

  // Without Ctrl the gang moves together.
  a->OnLButtonDown(0, &p);
  a->SetValue(0.7, 0);
  a->OnLButtonUp(0, &p);
  EXPECT_NE(b->GetValue(), 0.5);
  EXPECT_TRUE(b->IsGanged());

  for (TestControl* c : {a, b}) c->LeaveGang();
  gangs->Delete(gang.Get());
}

TEST_F(ControlTest, WithoutConnectionNoGangIsTouchedAndTheStepKeysAreHandled) {
  TestControl control(site.get());
  const POINT p{0, 0};
  EXPECT_EQ(control.OnLButtonDown(MK_CONTROL, &p), 1);
  EXPECT_EQ(control.OnLButtonUp(MK_CONTROL, &p), 1);
  for (UINT key : {VK_ADD, VK_SUBTRACT, VK_OEM_PLUS, VK_OEM_MINUS, VK_OEM_4, VK_OEM_6}) {
    EXPECT_EQ(control.OnKeyDown(key, 1, 0), 1) << key;
    EXPECT_EQ(control.OnKeyUp(key, 1, 0), 1) << key;
  }
  EXPECT_EQ(control.OnKeyDown('A', 1, 0), 0);
  EXPECT_EQ(control.OnKeyUp(VK_RETURN, 1, 0), 0);
  EXPECT_EQ(control.JoinGang(0), E_NOINTERFACE);
  EXPECT_EQ(control.LeaveGang(), E_NOINTERFACE);
  EXPECT_EQ(control.NotifyConnection(0.5), E_NOINTERFACE);
  IParamConnection* out = nullptr;
  EXPECT_EQ(control.QueryConnection(&out), E_NOINTERFACE);
  EXPECT_EQ(control.QueryConnection(nullptr), E_POINTER);
  EXPECT_EQ(control.UpdateFromConnection(), 0);
  EXPECT_EQ(control.SetRecordEnabled(TRUE, 0, TRUE), 1);
}

TEST_F(ControlTest, ConnectMakesOneBindingAsTheTypeAsks) {
  // No audio document: nothing made.
  CKorvantaDoc bare;
  TestSite bareSite(&bare);
  TestControl lone(&bareSite);
  EXPECT_EQ(lone.Connect("Vol", 0.5, 0.5, &CONNTYPE_CONTROL, &CONTAINER_TRACK, 0, &GUID_ParamGain, "Vol", 0),
            E_ACCESSDENIED);
  EXPECT_EQ(lone.GetConnection(), nullptr);

  TestControl* control = Connected();
  CWidgetParamConnection* first = control->GetConnection();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(control->IsParameterType(&GUID_ParamGain));
  EXPECT_FALSE(control->IsParameterType(&GUID_ParamPan));
  EXPECT_EQ(control->Connect("Other", 0.1, 0.1, &CONNTYPE_CONTROL, &CONTAINER_TRACK, 3, &GUID_ParamPan, "Pan", 0),
            S_OK);
  EXPECT_EQ(control->GetConnection(), first) << "connected already: nothing made";

  // The direct widget type is not bound into a group.
  TestControl* direct = Connected(GUID_ParamPan, 2, CONNTYPE_DISABLED);
  kv::ComPtr<IParamConnectionGroup> none;
  EXPECT_EQ(direct->GetConnection()->GetConnectionGroup(&none), S_FALSE);
  EXPECT_FALSE(none);

  // The placeholder type is a connection but not a connected control.
  TestControl* placeholder = Connected(GUID_ParamPan, 4, CONNTYPE_NORECORD);
  EXPECT_NE(placeholder->GetConnection(), nullptr);
  EXPECT_FALSE(placeholder->IsConnected());
  IParamConnection* asked = nullptr;
  ASSERT_EQ(placeholder->QueryConnection(&asked), S_OK);
  asked->Release();
}

TEST_F(ControlTest, TheVolumeKindFollowsTheProjectsOffsetMode) {
  // A group of the project in offset mode.
  TestControl* elsewhere = Connected(GUID_ParamPan, 5);
  kv::ComPtr<IParamConnectionGroup> offset = GroupOf(elsewhere);
  ASSERT_TRUE(offset);
  ASSERT_EQ(offset->SetNotifyMode(1), S_OK);
  ULONG count = 0;
  ASSERT_EQ(groups->GetOffsetModeCount(&count), S_OK);
  ASSERT_GT(count, 0u);

  TestControl* volume = Connected(GUID_ParamGain, 6);
  kv::ComPtr<IParamConnectionGroup> group = GroupOf(volume);
  LONG mode = 0;
  ASSERT_EQ(group->GetNotifyMode(&mode), S_OK);
  EXPECT_EQ(mode, 1);
  // A second control of that group finds it in offset mode and takes its value.
  double current = -1.0;
  ASSERT_EQ(group->GetCurrentValue(&current), S_OK);
  TestControl* second = Connected(GUID_ParamGain, 6);
  EXPECT_DOUBLE_EQ(second->GetValue(), current);
  // A kind outside the four keeps its group's mode.
  TestControl* other = Connected(GUID_ParamAuxSendGain, 7);
  ASSERT_EQ(GroupOf(other)->GetNotifyMode(&mode), S_OK);
  EXPECT_EQ(mode, 0);
}

// An envelope stream of the project's track, flat at `value` from tick 10 on, bound to the group
// of track `number`'s parameter. The sequence's clock, which the server reads, and its now time
// move to tick 480, inside it.
CStream* FlatEnvelope(CSeq* seq, int track, int number, const GUID& parameter, double value) {
  CTrack* owner = CTrack::Create(seq, track, 0);
  CStream* stream = CStream::Create(owner, 1, CStream::kClipStream);
  ITimeConvert* converter = seq->GetTimeConverter();
  stream->SetLength(CXTime(converter, TIME{7680}));
  CShapeEvent* shape = CShapeEvent::Create(converter);
  shape->SetStart(CXTime(converter, TIME{10}));
  shape->SetDuration(CXTime(converter, TIME{7000}));
  shape->SetStartValue(value);
  shape->SetEndValue(value);
  shape->SetCurve(kCurveLinear);
  CEvent event(*shape);
  CShapeEvent::Destroy(shape);
  EXPECT_TRUE(stream->InsertEventAt(0, &event));
  GUID type = parameter;
  EXPECT_EQ(stream->SetEnvelopeTarget(&CONTAINER_TRACK, number, &GUID_NULL, &type, 0, &CATEGORY_MIXER, &GUID_NULL,
                                      FALSE),
            S_OK);
  seq->SetNow(480);
  seq->GetTimeServer()->SetNow(0.5);  // 480 ticks at 120 beats a minute
  EXPECT_EQ(stream->GetEnvelopeConnection()->BindToConnectionGroup(), S_OK);
  return stream;
}

TEST_F(ControlTest, AnEnvelopeMovesTheControlOnlyWhenItIsShownAndEnabled) {
  TestControl* control = Connected(GUID_ParamGain, 0);
  EXPECT_EQ(control->UpdateFromConnection(), 1) << "no envelope";
  FlatEnvelope(seq, 0, 0, GUID_ParamGain, 0.25);
  // The group reads its envelope while it is rendered, as the engine has it during playback.
  ASSERT_EQ(GroupOf(control)->InitRender(), S_OK);
  control->SetValue(0.9, 2);
  control->OnModeChange(1);
  control->UpdateFromConnection();
  EXPECT_DOUBLE_EQ(control->GetValue(), 0.9) << "offset mode";
  control->OnModeChange(0);
  control->SetVisible(FALSE, FALSE);
  control->UpdateFromConnection();
  EXPECT_DOUBLE_EQ(control->GetValue(), 0.9) << "hidden";
  control->SetVisible(TRUE, FALSE);
  control->OnEnableGroup(FALSE);
  control->UpdateFromConnection();
  EXPECT_DOUBLE_EQ(control->GetValue(), 0.9) << "disabled";
  control->OnEnableGroup(TRUE);
  EXPECT_EQ(control->UpdateFromConnection(), 0);
  EXPECT_NEAR(control->GetValue(), 0.25, 1e-6);
  GroupOf(control)->EndRender();
}

TEST_F(ControlTest, TheGhostShowsTheEnvelopeOnItsLinkedControl) {
  TestControl* shown = Connected(GUID_ParamPan, 9);
  auto ghost = std::make_unique<CTVLinkedGhostControl>(site.get(), shown);
  ASSERT_EQ(ghost->Connect("Mute", 0.0, 0.0, &CONNTYPE_CONTROL, &CONTAINER_TRACK, 1, &GUID_ParamGain, "Mute", 0),
            S_OK);
  shown->SetDirty(FALSE);
  CStream* envelope = FlatEnvelope(seq, 1, 1, GUID_ParamGain, 0.8);
  EXPECT_NEAR(ghost->GetValue(), 0.8, 1e-6);
  EXPECT_TRUE(shown->IsDirty());
  EXPECT_GT(site->RepaintsOf(shown), 0);
  kv::ComPtr<IParamConnectionGroup> group;
  ASSERT_EQ(envelope->GetEnvelopeConnection()->GetConnectionGroup(&group), S_OK);
  ASSERT_EQ(group->Unadvise(envelope->GetEnvelopeConnection()->AsConnection()), S_OK);
  EXPECT_DOUBLE_EQ(ghost->GetValue(), 0.0) << "back to the neutral value";
}

TEST_F(ControlTest, TheSiteCyclesThroughItsControls) {
  EXPECT_EQ(site->GetNextControl(nullptr), nullptr);
  auto* a = new TestControl(site.get());
  site->AddControl(a);
  EXPECT_EQ(site->GetNextControl(a), a);
  EXPECT_EQ(site->GetPrevControl(a), a);
  auto* b = new TestControl(site.get());
  auto* c = new TestControl(site.get());
  site->AddControl(b);
  site->AddControl(c);
  EXPECT_EQ(b->GetId(), a->GetId() + 1);
  EXPECT_EQ(a->GetId(), 10);
  EXPECT_EQ(site->GetNextControl(c), a);
  EXPECT_EQ(site->GetPrevControl(a), c);
  EXPECT_EQ(site->GetNextControl(a), b);
  TestControl stranger(site.get());
  EXPECT_EQ(site->GetNextControl(&stranger), nullptr);
  EXPECT_EQ(site->GetPrevControl(&stranger), nullptr);

  const SIZE size{20, 10};
  const POINT at{5, 5}, far{100, 2};
  a->SetSize(&size, FALSE);
  a->SetPosition(&at, FALSE);
  c->SetSize(&size, FALSE);
  c->SetPosition(&far, FALSE);
  RECT bounds;
  site->GetControlsBounds(&bounds);
  EXPECT_EQ(bounds.left, 0);  // b sits empty at the origin
  EXPECT_EQ(bounds.top, 0);
  EXPECT_EQ(bounds.right, 120);
  EXPECT_EQ(bounds.bottom, 15);
  const POINT inside{6, 6};
  EXPECT_TRUE(a->HitTest(&inside));
  a->SetVisible(FALSE, FALSE);
  EXPECT_FALSE(a->HitTest(&inside));
  site->RemoveControl(b);
  EXPECT_EQ(site->GetNextControl(a), c);
  delete b;
}

// A data object of no format: the control decides.
class DropControl : public TestControl {
 public:
  using TestControl::TestControl;
  BOOL CanAcceptData(const POINT*, COleDataObject*) override { return accept; }
  BOOL CanDropAt(const POINT*, COleDataObject*) override { return dropHere; }
  BOOL OnDropData(const POINT*, COleDataObject*, DROPEFFECT effect) override {
    dropped = effect;
    return TRUE;
  }
  BOOL accept = TRUE, dropHere = TRUE;
  DROPEFFECT dropped = DROPEFFECT_NONE;
};

TEST_F(ControlTest, TheDropTargetAsksItsControl) {
  CTVDropTarget target;
  COleDataObject data;
  const CPoint p(1, 1);
  EXPECT_EQ(target.OnDragEnter(nullptr, &data, MK_CONTROL, p), DROPEFFECT_NONE) << "no target";
  EXPECT_FALSE(target.OnDrop(nullptr, &data, DROPEFFECT_COPY, p));
  DropControl control(site.get());
  target.SetTarget(&control);
  EXPECT_EQ(target.OnDragEnter(nullptr, &data, MK_CONTROL, p), DROPEFFECT_COPY);
  EXPECT_EQ(target.OnDragOver(nullptr, &data, 0, p), DROPEFFECT_MOVE);
  control.dropHere = FALSE;
  EXPECT_EQ(target.OnDragOver(nullptr, &data, MK_CONTROL, p), DROPEFFECT_NONE);
  control.dropHere = TRUE;
  control.accept = FALSE;
  EXPECT_EQ(target.OnDragEnter(nullptr, &data, 0, p), DROPEFFECT_NONE);
  EXPECT_EQ(target.OnDragOver(nullptr, &data, 0, p), DROPEFFECT_NONE) << "refused on entering";
  EXPECT_TRUE(target.OnDrop(nullptr, &data, DROPEFFECT_MOVE, p));
  EXPECT_EQ(control.dropped, DROPEFFECT_MOVE);
}

TEST_F(ControlTest, AValueFromAWorkerIsRepaintedOnTheUserInterfaceThread) {
  TestControl* control = Connected(GUID_ParamGain, 3);
  Observer& other = *Observe(GUID_ParamGain, 3);
  PumpPending();
  site->repaints.clear();
  control->SetDirty(FALSE);
  std::thread([&] { control->SetValue(0.75f); }).join();
  EXPECT_EQ(site->RepaintsOf(control), 0) << "not on the worker";
  EXPECT_NEAR(control->GetValue(), 0.75, 1e-6) << "stored at once";
  EXPECT_TRUE(control->IsDirty());
  ASSERT_TRUE(PumpUntil([&] { return site->RepaintsOf(control) > 0; }));
  EXPECT_FALSE(site->offThread.load());
  EXPECT_EQ(other.notifies.load(), 0) << "never written back";

  // Through the real server from another thread as well.
  std::thread([&] { observed.front()->NotifyValue(0.2, FALSE); }).join();
  ASSERT_TRUE(PumpUntil([&] { return std::fabs(control->GetValue() - 0.2) < 1e-6 && site->RepaintsOf(control) > 1; }));
  EXPECT_FALSE(site->offThread.load());

  // Destroyed before the delivery: never called.
  auto* gone = new TestControl(site.get());
  std::thread([&] { gone->SetValue(0.5f); }).join();
  delete gone;
  const std::size_t before = site->repaints.size();
  PumpPending();
  EXPECT_EQ(site->repaints.size(), before);
  for (CTVControl* c : site->repaints) EXPECT_NE(c, gone);
}

TEST_F(ControlTest, NamedParametersHaveTheirNames) {
  // Named parameters come from the server's table; an unknown one has no name.
  GUID unknown = GUID_NULL;
  unknown.Data1 = 0x12345678;
  EXPECT_STREQ(GetNamedGuidName(&unknown), "");
  EXPECT_STREQ(GetNamedGuidName(nullptr), "");
  const CString gain = GetNamedGuidName(&GUID_ParamGain);
  EXPECT_STRNE(gain, "");
  EXPECT_STREQ(GetNamedGuidName(&GUID_ParamGain), gain) << "the same object asked again";
  ReleaseNamedGuids();
}

}  // namespace
}  // namespace controltest
