// A control's connection against the automation server: the control follows its group, its
// gestures reach the other members, gangs, mapped ranges and the parameter's description.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/deferrednotify.h"
#include "midi/tests/server/server_fixture.h"
#include "platform/win/msgqueue.h"

namespace {

using servertest::FakeControl;
using servertest::PlainConnection;
using servertest::ServerTest;

// A control that records what reaches its other callbacks.
class RecordingControl final : public FakeControl {
 public:
  HRESULT OnModeChange(BOOL offset) override {
    modes.push_back(offset);
    return S_OK;
  }
  std::vector<BOOL> modes;
};

// A menu that keeps its items.
class FakeMenu final : public IGangMenu {
 public:
  struct Item {
    UINT id;
    DWORD data;
    std::u16string text;
    BOOL checked;
  };
  BOOL AppendItem(UINT id, DWORD data, LPCWSTR text, BOOL checked, int) override {
    items.push_back({id, data, text, checked});
    return TRUE;
  }
  BOOL CheckItemByPosition(UINT position) override {
    if (position >= items.size()) return FALSE;
    items[position].checked = TRUE;
    return TRUE;
  }
  UINT GetItemCount() override { return static_cast<UINT>(items.size()); }
  std::vector<Item> items;
};

kv::ComPtr<IParamGang> NewGang(IParamGangs* gangs, const char16_t* name, DWORD colour) {
  kv::ComPtr<IParamGang> gang;
  GUID none = GUID_NULL;
  EXPECT_EQ(gangs->Create(&none, const_cast<LPWSTR>(name), &gang), S_OK);
  if (gang) EXPECT_EQ(gang->SetData(&colour, sizeof colour), S_OK);
  return gang;
}

TEST_F(ServerTest, AControlShowsTheNeutralValueBeforeAnyBinding) {
  FakeControl control;
  CWidgetParamConnection* c = Widget(&control, GUID_ParamGain, 0, 0.25);
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(control.Value(), -5.0f);
  EXPECT_EQ(c->NotifyValue(0.5, FALSE), S_FALSE) << "no group yet";
  EXPECT_EQ(c->SuspendGang(), S_FALSE);
  EXPECT_EQ(c->UnadviseGroup(FALSE), S_FALSE);

  CWidgetParamConnection* none = nullptr;
  EXPECT_EQ(CreateWidgetParamConnection("x", 0.5, &CONNTYPE_CONTROL, &CONTAINER_TRACK, 0, &GUID_NULL, &CATID_MIXER,
                                        &GUID_NULL, &GUID_ParamGain, "p", 0, nullptr, doc.Get(), &none),
            E_INVALIDARG);
  EXPECT_EQ(CreateWidgetParamConnection("x", 0.5, &CONNTYPE_CONTROL, &CONTAINER_TRACK, 0, &GUID_NULL, &CATID_MIXER,
                                        &GUID_NULL, &GUID_ParamGain, "p", 0, &control, nullptr, &none),
            E_POINTER);
  EXPECT_EQ(none, nullptr);
}

TEST_F(ServerTest, ValuesOutsideTheRangeNeverReachTheGroup) {
  FakeControl control;
  CWidgetParamConnection* c = Widget(&control, GUID_ParamGain);
  ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
  kv::ComPtr<IParamConnectionGroup> group = GroupOf(c);
  ASSERT_EQ(c->NotifyValue(0.625, FALSE), S_OK);
  for (double bad : {1.0000001, -0.0000001}) {
    EXPECT_EQ(c->NotifyValue(bad, FALSE), E_INVALIDARG) << bad;
    EXPECT_EQ(c->OnNotify(bad), E_INVALIDARG) << bad;
  }
  EXPECT_EQ(ValueOf(group.Get()), 0.625);
}

TEST_F(ServerTest, BindingMovesTheControlToTheGroupsValueEnabledOrNot) {
  // A MIDI volume controller makes a disabled group holding its neutral value.
  PlainConnection* midi = Plain(CONNTYPE_EXTERNAL_MIDI, PARAMTYPE_EXTERNAL_MIDI_CC, 7);
  midi->SetNeutralValue(0.75);
  ASSERT_EQ(midi->BindToConnectionGroup(), S_OK);
  ASSERT_EQ(GroupOf(midi)->IsGroupEnabled(), S_FALSE);
  FakeControl disabled;
  CWidgetParamConnection* c = Widget(&disabled, PARAMTYPE_EXTERNAL_MIDI_CC, 7);
  ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
  EXPECT_EQ(GroupOf(c).Get(), GroupOf(midi).Get());
  EXPECT_FLOAT_EQ(disabled.Value(), 5.0f) << "moved by the connection itself";

  // An enabled group sends its value while advising.
  PlainConnection* modulation = Plain(CONNTYPE_EXTERNAL_MIDI, PARAMTYPE_EXTERNAL_MIDI_CC, 1);
  modulation->SetNeutralValue(0.25);
  ASSERT_EQ(modulation->BindToConnectionGroup(), S_OK);
  ASSERT_EQ(GroupOf(modulation)->IsGroupEnabled(), S_OK);
  FakeControl enabled;
  CWidgetParamConnection* d = Widget(&enabled, PARAMTYPE_EXTERNAL_MIDI_CC, 1);
  ASSERT_EQ(d->BindToConnectionGroup(), S_OK);
  EXPECT_FLOAT_EQ(enabled.Value(), -5.0f);
}

TEST_F(ServerTest, ADragReachesTheOtherControlsNotItsOwn) {
  FakeControl first, second;
  CWidgetParamConnection* a = Widget(&first, GUID_ParamGain, 0, 101.0 / 127.0, 4);
  CWidgetParamConnection* b = Widget(&second, GUID_ParamGain, 0, 101.0 / 127.0, 4);
  ASSERT_EQ(a->BindToConnectionGroup(), S_OK);
  ASSERT_EQ(b->BindToConnectionGroup(), S_OK);
  ASSERT_EQ(GroupOf(a).Get(), GroupOf(b).Get());
  const int ownBefore = first.Sets();
  ASSERT_EQ(a->NotifyValue(0.75, FALSE), S_OK);
  EXPECT_FLOAT_EQ(second.Value(), 5.0f);
  EXPECT_EQ(first.Sets(), ownBefore) << "the dragged control is not moved back";
  ASSERT_EQ(a->NotifyValue(0.25, TRUE), S_OK);
  EXPECT_FLOAT_EQ(first.Value(), -5.0f) << "an anonymous value reaches the sender too";

  double widgetValue = 0.0;
  EXPECT_EQ(b->GetWidgetValue(&widgetValue), S_OK);
  EXPECT_DOUBLE_EQ(widgetValue, -5.0);
}

TEST_F(ServerTest, UnadvisingKeepsADetachedControlsBindingOnlyWhenBothAsk) {
  const struct {
    BOOL detachKeeping;
    BOOL keep;
    bool stays;
  } cases[] = {{TRUE, TRUE, true}, {TRUE, FALSE, false}, {FALSE, TRUE, false}, {FALSE, FALSE, false}};
  INT track = 0;
  for (const auto& k : cases) {
    FakeControl control;
    CWidgetParamConnection* c = Widget(&control, GUID_ParamPan, 0, 0.5, track++);
    ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
    EXPECT_EQ(c->DetachWidget(k.detachKeeping), S_OK);
    EXPECT_EQ(c->GetWidget(), nullptr);
    EXPECT_EQ(c->UnadviseGroup(k.keep), S_OK);
    EXPECT_EQ(GroupOf(c).Get() != nullptr, k.stays) << k.detachKeeping << k.keep;
    EXPECT_EQ(c->OnNotify(0.5), S_OK) << "without a control the callbacks do nothing";
    EXPECT_EQ(c->UpdateWidget(), E_POINTER);
  }
}

TEST_F(ServerTest, TheParameterDescribesItselfByItsType) {
  const struct {
    GUID parameter;
    BOOL continuous;
    const char16_t* unit;
    _MP_Type type;
  } cases[] = {{GUID_ParamGain, TRUE, u"dB", MPT_FLOAT},        {GUID_ParamAuxSendGain, TRUE, u"dB", MPT_FLOAT},
               {GUID_ParamInputGain, TRUE, u"dB", MPT_FLOAT},   {GUID_ParamPan, TRUE, u"%", MPT_FLOAT},
               {GUID_ParamAutoMute, FALSE, u"%", MPT_BOOL}};
  for (const auto& k : cases) {
    FakeControl control;
    control.continuous = k.continuous;
    CWidgetParamConnection* c = Widget(&control, k.parameter, 0, 0.25);
    _MP_PARAMINFO info{};
    EXPECT_EQ(c->GetParamInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.szUnitText), k.unit);
    EXPECT_EQ(info.mpType, k.type);
    EXPECT_EQ(info.mpdNeutralValue, 0.25f);
    EXPECT_EQ(info.mpdMaxValue, 1.0f);
    EXPECT_EQ(std::u16string(info.szLabel), u"Vol");
  }
  FakeControl control;
  const std::string longName(300, 'n');
  CWidgetParamConnection* c = Widget(&control, GUID_ParamGain, 0, 0.5, 0, longName.c_str());
  LPWSTR name = nullptr;
  ASSERT_EQ(c->GetName(&name), S_OK);
  EXPECT_EQ(std::u16string(name).size(), 300u) << "a long name is kept whole";
  CoTaskMemFree(name);
  _MP_PARAMINFO info{};
  ASSERT_EQ(c->GetParamInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.szLabel), std::u16string(31, u'n')) << "cut and terminated";
  EXPECT_EQ(c->GetParamInfo(nullptr), E_INVALIDARG);
  c->DetachWidget(FALSE);
  EXPECT_EQ(c->GetParamInfo(&info), E_POINTER);
}

TEST_F(ServerTest, AGangMovesItsGroupsTogetherExceptWhileSuspended) {
  FakeControl first, second;
  CWidgetParamConnection* a = Widget(&first, GUID_ParamGain, 0, 0.5, 0);
  CWidgetParamConnection* b = Widget(&second, GUID_ParamGain, 0, 0.5, 1);
  ASSERT_EQ(a->BindToConnectionGroup(), S_OK);
  ASSERT_EQ(b->BindToConnectionGroup(), S_OK);
  kv::ComPtr<IParamGang> gang = NewGang(gangs.Get(), u"Drums", 0x00FF8000);
  ASSERT_EQ(a->JoinGang(gang.Get()), S_OK);
  ASSERT_EQ(b->JoinGang(gang.Get()), S_OK);
  EXPECT_EQ(first.gangColour, 0x00FF8000u) << "the gang's colour reaches the control";

  ASSERT_EQ(a->NotifyValue(0.75, FALSE), S_OK);
  EXPECT_FLOAT_EQ(second.Value(), 5.0f);

  ASSERT_EQ(a->SuspendGang(), S_OK);
  EXPECT_EQ(a->SuspendGang(), S_FALSE) << "suspended already";
  EXPECT_EQ(first.gangColour, 0u) << "the control shows it left";
  ASSERT_EQ(a->NotifyValue(0.25, FALSE), S_OK);
  EXPECT_FLOAT_EQ(second.Value(), 5.0f) << "a suspended gang does not follow";

  ASSERT_EQ(a->RejoinGang(), S_OK);
  EXPECT_EQ(a->RejoinGang(), S_FALSE) << "nothing suspended";
  ASSERT_EQ(a->NotifyValue(0.5, FALSE), S_OK);
  EXPECT_NE(second.Value(), 5.0f) << "the gang follows again";

  ASSERT_EQ(b->ExitGang(), S_OK);
  kv::ComPtr<IParamGang> left;
  EXPECT_EQ(b->GetGang(&left), S_FALSE);
}

TEST_F(ServerTest, SettingAMappedRangeInAGangSwitchesItToCustomMapping) {
  FakeControl control;
  CWidgetParamConnection* c = Widget(&control, GUID_ParamGain);
  ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
  ASSERT_EQ(c->SetMappedRange(2.0, 10.0), S_OK);
  double low = 0.0, high = 0.0;
  ASSERT_EQ(c->GetMappedRange(&low, &high), S_OK);
  EXPECT_DOUBLE_EQ(low, 2.0);
  EXPECT_DOUBLE_EQ(high, 10.0);
  double mapped = 0.0;
  GroupOf(c)->GetMappedMax(&mapped);
  EXPECT_DOUBLE_EQ(mapped, 0.5) << "the group keeps the share of the control's span";

  kv::ComPtr<IParamGang> gang = NewGang(gangs.Get(), u"G", 1);
  ASSERT_EQ(c->JoinGang(gang.Get()), S_OK);
  GANG_MAPPINGMODE mode = GANG_MAPPINGMODE_ABSOLUTE;
  ASSERT_EQ(gang->GetMappingMode(&mode), S_OK);
  ASSERT_NE(mode, GANG_MAPPINGMODE_CUSTOM);
  ASSERT_EQ(c->SetMappedRange(0.0, 20.0), S_OK);
  gang->GetMappingMode(&mode);
  EXPECT_EQ(mode, GANG_MAPPINGMODE_CUSTOM);
}

TEST_F(ServerTest, TheGangMenuListsEveryGangAndChecksTheGroupsOwn) {
  FakeControl control;
  CWidgetParamConnection* c = Widget(&control, GUID_ParamGain);
  ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
  kv::ComPtr<IParamGang> red = NewGang(gangs.Get(), u"Rot", 0xFF);
  kv::ComPtr<IParamGang> green = NewGang(gangs.Get(), u"Gr\u00fcn", 0xFF00);
  kv::ComPtr<IParamGang> blue = NewGang(gangs.Get(), u"Blau", 0xFF0000);
  // The document's order of its gangs.
  std::vector<kv::ComPtr<IParamGang>> order;
  {
    kv::ComPtr<IEnumParamGangs> all;
    ASSERT_EQ(gangs->Enum(&all), S_OK);
    kv::ComPtr<IParamGang> g;
    while (all->Next(1, &g, nullptr) == S_OK && g) order.push_back(g);
  }
  ASSERT_EQ(order.size(), 3u);
  ASSERT_EQ(c->JoinGangAt(gangs.Get(), 1), S_OK);
  kv::ComPtr<IParamGang> joined;
  ASSERT_EQ(c->GetGang(&joined), S_OK);
  EXPECT_EQ(joined.Get(), order[1].Get());
  EXPECT_EQ(c->JoinGangAt(gangs.Get(), 7), S_OK) << "past the end: nothing joined";

  for (UINT before : {0u, 2u}) {
    FakeMenu menu;
    for (UINT i = 0; i < before; ++i) menu.AppendItem(1, 0, u"other", FALSE, 0);
    ASSERT_EQ(c->AppendGangMenu(&menu, 500, gangs.Get()), S_OK);
    ASSERT_EQ(menu.items.size(), before + 3);
    for (UINT i = 0; i < 3; ++i) {
      const FakeMenu::Item& item = menu.items[before + i];
      EXPECT_EQ(item.id, 500 + i);
      const DWORD colour = order[i].Get() == red.Get() ? 0xFF : order[i].Get() == green.Get() ? 0xFF00 : 0xFF0000;
      EXPECT_EQ(item.data, colour);
      const std::u16string name = order[i].Get() == red.Get()     ? u"Rot"
                                  : order[i].Get() == green.Get() ? u"Gr\u00fcn"
                                                                  : u"Blau";
      EXPECT_EQ(item.text, name);
      EXPECT_EQ(item.checked, i == 1) << i;
    }
    for (UINT i = 0; i < before; ++i) EXPECT_FALSE(menu.items[i].checked) << "items above keep their state";
  }
  EXPECT_EQ(c->AppendGangMenu(nullptr, 1, gangs.Get()), E_INVALIDARG);
  FakeMenu menu;
  EXPECT_EQ(c->AppendGangMenu(&menu, 1, nullptr), E_INVALIDARG);
}

TEST_F(ServerTest, ModeChangesShowTheGroupsValueFirst) {
  RecordingControl control;
  CWidgetParamConnection* c = Widget(&control, GUID_ParamGain);
  ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
  kv::ComPtr<IParamConnectionGroup> group = GroupOf(c);
  ASSERT_EQ(group->Notify(nullptr, 0.75), S_OK);
  control.SetValue(0.0f);
  ASSERT_EQ(group->SetNotifyMode(TRUE), S_OK);
  ASSERT_FALSE(control.modes.empty());
  EXPECT_EQ(control.modes.back(), TRUE);
  double shown = 0.0;
  ASSERT_EQ(c->GetWidgetValue(&shown), S_OK);
  EXPECT_FLOAT_EQ(control.Value(), static_cast<float>(shown)) << "the group's value in this mode";
  ASSERT_EQ(group->SetNotifyMode(FALSE), S_OK);
  EXPECT_FLOAT_EQ(control.Value(), 5.0f);
  EXPECT_EQ(c->OnReset(), S_OK);
  EXPECT_FLOAT_EQ(control.Value(), 0.0f) << "reset shows the neutral value";
}

// ---- values from other threads -------------------------------------------------------------------

// A control that applies values on the user-interface thread only.
class DeferringControl final : public FakeControl {
 public:
  explicit DeferringControl(CDeferredNotify* notify) : m_notify(notify) { notify->Add(this); }
  ~DeferringControl() { m_notify->Remove(this); }
  HRESULT SetValue(float v) override {
    pending.store(v);
    return m_notify->Notify(this);
  }
  HRESULT OnDeferredNotify() override {
    if (!IsUserInterfaceThread()) offThread = true;
    ++applied;
    return FakeControl::SetValue(pending.load());
  }
  std::atomic<float> pending{0.0f};
  std::atomic<int> applied{0};
  std::atomic<bool> offThread{false};

 private:
  CDeferredNotify* m_notify;
};

// Runs the thread's message loop until `done` or a bound in real time.
template <class Done>
bool PumpUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  MSG msg{};
  while (!done() && std::chrono::steady_clock::now() < end) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      CThreadMsg::Dispatch(&msg);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return done();
}

// Dispatches what the thread's queue holds.
void PumpPending() {
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) CThreadMsg::Dispatch(&msg);
}

class DeferredTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    SetUserInterfaceThread(TRUE);
    MSG msg{};
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    notify = std::make_unique<CDeferredNotify>();
  }
  void TearDown() override {
    ServerTest::TearDown();
    notify.reset();
    SetUserInterfaceThread(FALSE);
  }
  std::unique_ptr<CDeferredNotify> notify;
};

TEST_F(DeferredTest, AValueFromAnotherThreadIsAppliedOnTheUserInterfaceThread) {
  ASSERT_EQ(CDeferredNotify::GetInstance(), notify.get());
  DeferringControl deferring(notify.get());
  FakeControl dragged;
  CWidgetParamConnection* a = Widget(&deferring, GUID_ParamGain, 0, 0.5, 2);
  CWidgetParamConnection* b = Widget(&dragged, GUID_ParamGain, 0, 0.5, 2);
  ASSERT_TRUE(PumpUntil([&] { return deferring.applied.load() > 0; })) << "the neutral value, at once";
  ASSERT_EQ(a->BindToConnectionGroup(), S_OK);
  ASSERT_EQ(b->BindToConnectionGroup(), S_OK);
  const int before = deferring.applied.load();

  HRESULT sent = E_FAIL;
  std::thread([&] { sent = b->NotifyValue(0.75, FALSE); }).join();
  ASSERT_EQ(sent, S_OK);
  EXPECT_EQ(deferring.applied.load(), before) << "not applied on the sending thread";
  ASSERT_TRUE(PumpUntil([&] { return deferring.applied.load() > before; }));
  EXPECT_FLOAT_EQ(deferring.Value(), 5.0f);
  EXPECT_FALSE(deferring.offThread.load());
}

TEST_F(DeferredTest, OnlyRegisteredControlsAreCalledEvenAfterThePost) {
  DeferringControl control(notify.get());
  EXPECT_EQ(notify->Notify(nullptr), S_FALSE);
  FakeControl stranger;
  HRESULT result = E_FAIL;
  std::thread([&] { result = notify->Notify(&stranger); }).join();
  EXPECT_EQ(result, S_FALSE);
  MSG msg{};
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "nothing posted for it";

  // On the user-interface thread: at once.
  EXPECT_EQ(notify->Notify(&control), S_OK);
  EXPECT_EQ(control.applied.load(), 1);

  // Posted, then removed before delivery: never called.
  std::thread([&] { result = notify->Notify(&control); }).join();
  EXPECT_EQ(result, S_OK);
  notify->Remove(&control);
  PumpPending();
  EXPECT_EQ(control.applied.load(), 1);
  notify->Add(&control);
}

// Registrations are a set: one made twice goes with one removal, and removing controls in
// another order than they came leaves exactly the others registered.
TEST_F(DeferredTest, RegistrationIsASetWhateverTheOrder) {
  std::vector<std::unique_ptr<FakeControl>> controls;
  for (int i = 0; i < 200; ++i) {
    controls.push_back(std::make_unique<FakeControl>());
    notify->Add(controls.back().get());
  }
  notify->Add(controls[5].get());
  for (int i = 199; i >= 0; i -= 3) notify->Remove(controls[static_cast<std::size_t>(i)].get());
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(notify->IsAdded(controls[static_cast<std::size_t>(i)].get()), (199 - i) % 3 != 0 ? TRUE : FALSE) << i;
  }
  notify->Remove(controls[5].get());
  EXPECT_FALSE(notify->IsAdded(controls[5].get()));
  EXPECT_EQ(notify->Notify(controls[5].get()), S_FALSE);
  EXPECT_FALSE(notify->IsAdded(nullptr));
}

// A stream of values from another thread: one message carries them (one more per repost time a
// slow stream takes), each control is called once (the thread's queue holds at most ten thousand
// messages, and a full queue refuses every other post of the program too). A message dropped
// undelivered (a modal loop) is posted again.
TEST_F(DeferredTest, AStreamOfNoticesPostsOneMessageAndALostOneIsPostedAgain) {
  DeferringControl a(notify.get());
  DeferringControl b(notify.get());
  int refused = 0;
  const auto began = std::chrono::steady_clock::now();
  std::thread([&] {
    for (int i = 0; i < 12000; ++i) refused += notify->Notify(i % 2 == 0 ? &a : &b) == S_OK ? 0 : 1;
  }).join();
  // An undelivered message counts as lost after its repost time: a slow stream posts again.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  const int allowed = 1 + static_cast<int>(took.count() / CDeferredNotify::kRepostMs);
  EXPECT_EQ(refused, 0);
  int messages = 0;
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    messages += msg.message == notify->GetMsgId() ? 1 : 0;
    CThreadMsg::Dispatch(&msg);
  }
  EXPECT_GE(messages, 1);
  EXPECT_LE(messages, allowed) << "in " << took.count() << " ms";
  EXPECT_EQ(a.applied.load(), 1);
  EXPECT_EQ(b.applied.load(), 1);

  // Taken out of the queue and dropped, as a modal loop does with thread messages.
  std::thread([&] { notify->Notify(&a); }).join();
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * CDeferredNotify::kRepostMs));
  std::thread([&] { notify->Notify(&b); }).join();
  PumpPending();
  EXPECT_EQ(a.applied.load(), 2) << "the lost notice comes with the next message";
  EXPECT_EQ(b.applied.load(), 2);
}

}  // namespace
