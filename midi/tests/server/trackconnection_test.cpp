// A track's own parameter connection in the automation server: passive to every callback, and
// the way the track reads its group's value.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/midiecho.h"
#include "midi/tests/server/server_fixture.h"
#include "core/trackparamconnection.h"

namespace {

using servertest::ServerTest;

struct Snapshot {
  std::u16string name;
  CONNECTION_ATTRIBUTES attributes{};
  IParamConnectionGroup* group = nullptr;
  bool operator==(const Snapshot& o) const {
    return name == o.name && memcmp(&attributes, &o.attributes, sizeof attributes) == 0 && group == o.group;
  }
};

Snapshot Take(CTrackParamConnection* c) {
  Snapshot s;
  LPWSTR name = nullptr;
  c->GetName(&name);
  s.name = name;
  CoTaskMemFree(name);
  CONNECTION_ATTRIBUTES& a = s.attributes;
  c->GetConnectionType(&a.guidTypeID);
  c->GetContainerAttributes(&a.guidContainerID, &a.nContainerNum, &a.guidContainerGUID);
  c->GetCategoryAttributes(&a.guidCategoryID, &a.guidCategoryClsid);
  c->GetParameterAttributes(&a.guidParameterType, &a.dwParameterNum);
  kv::ComPtr<IParamConnectionGroup> group;
  c->GetConnectionGroup(&group);
  s.group = group.Get();
  return s;
}

TEST_F(ServerTest, ATrackConnectionIgnoresEveryCallback) {
  CTrackParamConnection* c = nullptr;
  ASSERT_EQ(CreateTrackParamConnection("Volume", 101.0 / 127.0, 3, &GUID_ParamGain, "Vol", 0, doc.Get(), &c), S_OK);
  made.push_back(c);
  ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
  const Snapshot before = Take(c);
  ASSERT_NE(before.group, nullptr);
  EXPECT_EQ(before.attributes.nContainerNum, 3);
  EXPECT_EQ(before.attributes.guidTypeID, CONNTYPE_CONTROL);

  _MP_ENVELOPE_SEGMENT segment{};
  const std::function<HRESULT()> callbacks[] = {
      [&] { return c->OnAdvise(c); },
      [&] { return c->OnUnadvise(c); },
      [&] { return c->OnNotify(0.25); },
      [&] { return c->OnModeChange(TRUE); },
      [&] { return c->OnReset(); },
      [&] { return c->OnAddEnvelope(1, &segment, 0, 10); },
      [&] { return c->OnFlushEnvelope(0, 10); },
      [&] { return c->OnEnableGroup(FALSE); },
      [&] { return c->OnEnableRecord(TRUE); },
      [&] { return c->OnInitRecord(); },
      [&] { return c->OnEndRecord(); },
      [&] { return c->OnPunchIn(0, PUNCH_NOW); },
      [&] { return c->OnPunchOut(0, PUNCH_NOW); },
      [&] { return c->OnGangAdvise(before.group, nullptr); },
      [&] { return c->OnGangUnadvise(before.group, nullptr); },
  };
  int i = 0;
  for (const auto& call : callbacks) {
    EXPECT_EQ(call(), S_OK) << i;
    EXPECT_TRUE(Take(c) == before) << i;
    ++i;
  }
  _MP_PARAMINFO info{};
  EXPECT_EQ(c->GetParamInfo(&info), E_NOTIMPL);
  EXPECT_EQ(c->GetParamInfo(nullptr), E_POINTER);
}

TEST_F(ServerTest, ATrackConnectionReadsItsGroupsValue) {
  CTrackParamConnection* c = nullptr;
  ASSERT_EQ(CreateTrackParamConnection("Pan", 0.5, 1, &GUID_ParamPan, "Pan", 0, doc.Get(), &c), S_OK);
  made.push_back(c);
  double value = 0.0;
  EXPECT_EQ(c->GetCurrentValue(&value), S_OK);
  EXPECT_EQ(value, 0.5) << "no group: the neutral value";
  ASSERT_EQ(c->BindToConnectionGroup(), S_OK);

  servertest::FakeControl control;
  CWidgetParamConnection* knob = Widget(&control, GUID_ParamPan, 0, 0.5, 1);
  ASSERT_EQ(knob->BindToConnectionGroup(), S_OK);
  ASSERT_EQ(knob->NotifyValue(0.125, FALSE), S_OK);
  EXPECT_EQ(c->GetCurrentValue(&value), S_OK);
  EXPECT_EQ(value, 0.125) << "the value another member set";
}

}  // namespace
