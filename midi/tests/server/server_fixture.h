// The automation document of the installed server, created by class id, and a fake control for
// the connections bound in it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "automation/tests/registered_server.h"
#include "midi/widgetconnection.h"
#include "platform/com/comobject.h"
#include "midi/tests/still_clock.h"
#include "testing/automation_stubs.h"

namespace servertest {

// One registration for the whole test program.
[[maybe_unused]] inline ::testing::Environment* const kServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new automationtest::RegisteredServer);

// The sequence's clock as the server reads it: standing still.
using StillTime = kvtest::StillClock;

// A control of range -10..10 that records what its connection does to it.
class FakeControl : public CWidgetAdvise {
 public:
  HRESULT GetRange(float* low, float* high) override {
    *low = min;
    *high = max;
    return S_OK;
  }
  HRESULT SetValue(float v) override {
    std::lock_guard<std::mutex> lock(m);
    value = v;
    ++sets;
    return S_OK;
  }
  HRESULT GetValue(float* v) override {
    if (v == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m);
    *v = value;
    return S_OK;
  }
  HRESULT OnEnableRecord(BOOL) override { return S_OK; }
  HRESULT SetGangColor(void* data) override {
    gangColour = data != nullptr ? *static_cast<DWORD*>(data) : 0;
    ++colourCalls;
    return S_OK;
  }
  BOOL IsContinuous() override { return continuous; }
  HRESULT OnEnableGroup(BOOL) override { return S_OK; }
  HRESULT OnDeferredNotify() override { return S_OK; }
  HRESULT OnUnadvise(IParamConnection*) override { return S_OK; }
  HRESULT OnAdvise(IParamConnection*) override {
    ++advises;
    return S_OK;
  }
  HRESULT OnPunch(BOOL) override { return S_OK; }
  HRESULT OnModeChange(BOOL) override { return S_OK; }

  float Value() {
    std::lock_guard<std::mutex> lock(m);
    return value;
  }
  int Sets() {
    std::lock_guard<std::mutex> lock(m);
    return sets;
  }

  float min = -10.0f, max = 10.0f;
  BOOL continuous = TRUE;
  DWORD gangColour = 0;
  int colourCalls = 0;
  int advises = 0;

 private:
  std::mutex m;
  float value = 1234.0f;
  int sets = 0;
};

// A connection with nothing of its own.
class PlainConnection final : public CParamConnection<PlainConnection> {};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc, doc.AsOut()),
              S_OK);
    doc->SetTimeServer(&time);
    ASSERT_EQ(doc->QueryInterface(IID_IParamConnectionGroups, groups.AsOut()), S_OK);
    ASSERT_EQ(doc->QueryInterface(IID_IParamConnections, connections.AsOut()), S_OK);
    ASSERT_EQ(doc->QueryInterface(IID_IParamGangs, gangs.AsOut()), S_OK);
  }
  void TearDown() override {
    // The tests' controls are gone by now.
    for (CWidgetParamConnection* w : widgets) w->DetachWidget(FALSE);
    widgets.clear();
    for (IParamConnection* c : made) {
      kv::ComPtr<IParamConnectionGroup> group;
      if (c->GetConnectionGroup(&group) != S_OK) continue;
      // A gang and its groups hold each other until the group leaves.
      kv::ComPtr<IParamGang> gang;
      if (group->GetGang(&gang) == S_OK && gang) gang->Unadvise(group.Get());
    }
    for (IParamConnection* c : made) {
      kv::ComPtr<IParamConnectionGroup> group;
      if (c->GetConnectionGroup(&group) == S_OK) group->Unadvise(c);
      c->Release();
    }
    made.clear();
  }

  // A registered connection of the base, described; the fixture releases it.
  PlainConnection* Plain(const GUID& type, const GUID& parameter, ULONG number, const GUID& category = CATID_MIXER,
                         const GUID& clsid = GUID_NULL, INT track = 0, const GUID& container = CONTAINER_TRACK) {
    PlainConnection* c = nullptr;
    EXPECT_EQ(PlainConnection::CreateInstance(&c, doc.Get(), nullptr, true), S_OK);
    if (c == nullptr) return nullptr;
    Describe(c, type, container, track, category, clsid, parameter, number);
    made.push_back(c);
    return c;
  }
  static void Describe(IParamConnection* c, GUID type, GUID container, INT track, GUID category, GUID clsid,
                       GUID parameter, ULONG number) {
    GUID none = GUID_NULL;
    ASSERT_EQ(c->Lock(TRUE), S_OK);
    EXPECT_EQ(c->SetConnectionType(&type), S_OK);
    EXPECT_TRUE(SUCCEEDED(c->SetContainerAttributes(&container, track, &none)));
    EXPECT_EQ(c->SetCategoryAttributes(&category, &clsid), S_OK);
    EXPECT_EQ(c->SetParameterAttributes(&parameter, number), S_OK);
    ASSERT_EQ(c->Lock(FALSE), S_OK);
  }

  // A control's connection on a track parameter, not yet bound; the fixture releases it.
  CWidgetParamConnection* Widget(FakeControl* control, const GUID& parameter, ULONG number = 0, double neutral = 0.5,
                                 INT track = 0, const char* name = "Vol") {
    CWidgetParamConnection* c = nullptr;
    EXPECT_EQ(CreateWidgetParamConnection(name, neutral, &CONNTYPE_CONTROL, &CONTAINER_TRACK, track, &GUID_NULL,
                                          &CATID_MIXER, &GUID_NULL, &parameter, "p", number, control, doc.Get(), &c),
              S_OK);
    if (c != nullptr) {
      made.push_back(c);
      widgets.push_back(c);
    }
    return c;
  }

  static kv::ComPtr<IParamConnectionGroup> GroupOf(IParamConnection* c) {
    kv::ComPtr<IParamConnectionGroup> group;
    c->GetConnectionGroup(&group);
    return group;
  }
  static double ValueOf(IParamConnectionGroup* group) {
    double v = -1.0;
    group->GetCurrentValue(&v);
    return v;
  }

  StillTime time;
  kv::ComPtr<IAutomationDoc> doc;
  kv::ComPtr<IParamConnectionGroups> groups;
  kv::ComPtr<IParamConnections> connections;
  kv::ComPtr<IParamGangs> gangs;
  std::vector<IParamConnection*> made;
  std::vector<CWidgetParamConnection*> widgets;
};

}  // namespace servertest
