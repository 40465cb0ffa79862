// Buses that the running configuration no longer has: the automation groups of aux buses, main
// buses and track sends beyond it leave their gangs; the rest stay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/base/audchannels.h"
#include "audio/mix/trackparams.h"
#include "core/tests/mixer_fakes.h"
#include "platform/com/taskmem.h"
#include "projfile/sections.h"
#include "projfile/tests/projfile_fakes.h"

namespace {

const GUID kSendEnable = {0xE86E49D7, 0x898C, 0x462F, {0x98, 0x80, 0x66, 0xDB, 0xD3, 0x95, 0xA0, 0xAD}};

class LoggingGang final : public kvtest::ParamGangStub {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Unadvise(IParamConnectionGroup* group) override;
  std::vector<std::string> left;
};

class Group final : public kvtest::ConnectionGroupStub {
 public:
  Group(std::string n, GUID container, int number, GUID parameter, ULONG parameterNumber, LoggingGang* g)
      : name(std::move(n)), gang(g) {
    attributes.guidContainerID = container;
    attributes.nContainerNum = number;
    attributes.guidParameterType = parameter;
    attributes.dwParameterNum = parameterNumber;
  }
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT FindAttributes(GUID*, GUID* container, INT, GUID*, GUID*, GUID*, GUID*, ULONG,
                         CONNECTION_ATTRIBUTES** out, ULONG* count) override {
    *out = static_cast<CONNECTION_ATTRIBUTES*>(CoTaskMemAlloc(sizeof(CONNECTION_ATTRIBUTES)));
    **out = attributes;
    *count = attributes.guidContainerID == *container ? 1 : 0;
    return S_OK;
  }
  HRESULT GetGang(IParamGang** out) override {
    *out = gang;
    return gang != nullptr ? S_OK : S_FALSE;
  }
  std::string name;
  CONNECTION_ATTRIBUTES attributes{};
  LoggingGang* gang;
};

HRESULT LoggingGang::Unadvise(IParamConnectionGroup* group) {
  left.push_back(static_cast<Group*>(group)->name);
  return S_OK;
}

class Groups final : public kvtest::ConnectionGroupsStub {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT FindByAttribute(GUID*, GUID* container, INT, GUID*, GUID*, GUID*, GUID* parameter, ULONG, LPWSTR,
                          IEnumParamConnectionGroups** out, ULONG* count) override {
    std::vector<Group*> found;
    for (Group* g : all) {
      if (g->attributes.guidContainerID != *container) continue;
      if (*parameter != GUID_NULL && g->attributes.guidParameterType != *parameter) continue;
      found.push_back(g);
    }
    *count = static_cast<ULONG>(found.size());
    if (found.empty()) {
      *out = nullptr;
      return S_FALSE;
    }
    *out = new kvtest::VectorEnum<IEnumParamConnectionGroups, IParamConnectionGroup>(
        std::vector<IParamConnectionGroup*>(found.begin(), found.end()));
    return S_OK;
  }
  std::vector<Group*> all;
};

class ThreeAuxBuses final : public kv::audio::IAudChannelServices {
 public:
  int GetInputCount() override { return 0; }
  int GetAuxBusCount() override { return 3; }
};

TEST(UngangTest, GroupsOfBusesBeyondTheConfigurationLeaveTheirGangs) {
  kvtest::FakeProjectEngine engine;
  ThreeAuxBuses channels;
  kv::audio::SetAudChannelServices(&channels);
  LoggingGang gang;
  const ULONG any = 0xFFFFFFFFu;
  const int anyNumber = static_cast<int>(0x80000000u);
  Group groups[] = {
      {"aux 3", CONTAINER_AUX, 3, GUID_NULL, any, &gang},
      {"aux 2", CONTAINER_AUX, 2, GUID_NULL, any, &gang},
      {"aux any", CONTAINER_AUX, anyNumber, GUID_NULL, any, &gang},
      {"main 2", CONTAINER_MAIN, 2, GUID_NULL, any, &gang},
      {"main 1", CONTAINER_MAIN, 1, GUID_NULL, any, &gang},
      {"send 3", CONTAINER_TRACK, 0, kSendEnable, 3, &gang},
      {"send gain 1", CONTAINER_TRACK, 7, GUID_ParamAuxSendGain, 1, &gang},
      {"send pan 4", CONTAINER_TRACK, 7, GUID_ParamAuxSendPan, 4, nullptr},
      {"track gain 9", CONTAINER_TRACK, 9, GUID_ParamGain, 9, &gang},
  };
  Groups all;
  for (Group& g : groups) all.all.push_back(&g);
  CSeq* seq = engine.NewSeq();
  kvtest::FakeDocument* doc = kvtest::FakeProjectEngine::Doc(seq);
  doc->At(1);  // two virtual main buses
  doc->automation.groups = &all;

  UngangMissingBuses(seq);
  EXPECT_EQ(gang.left, (std::vector<std::string>{"aux 3", "main 2", "send 3"}));

  doc->automation.groups = nullptr;
  EXPECT_EQ(UngangMissingBuses(seq), E_FAIL);
  kv::audio::SetAudChannelServices(nullptr);
}

}  // namespace
