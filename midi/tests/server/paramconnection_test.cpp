// The connection base against the automation server: defaults, attribute locking, container
// handles, the outer object and the binding rules.
#include <gtest/gtest.h>

#include <climits>

#include "midi/tests/server/server_fixture.h"

namespace {

using servertest::PlainConnection;
using servertest::ServerTest;

// An outer object that counts what reaches it.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    ++queries;
    if (iid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  int refs = 0;
  int queries = 0;
};

std::u16string Take(LPWSTR text) {
  std::u16string s = text != nullptr ? text : u"(null)";
  CoTaskMemFree(text);
  return s;
}

TEST_F(ServerTest, ANewConnectionIsDisabledNeutralAndInNoContainer) {
  PlainConnection* c = nullptr;
  ASSERT_EQ(PlainConnection::CreateInstance(&c, doc.Get(), nullptr, true), S_OK);
  made.push_back(c);
  GUID type = GUID_NULL;
  EXPECT_EQ(c->GetConnectionType(&type), S_OK);
  EXPECT_EQ(type, CONNTYPE_DISABLED);
  double neutral = 0.0;
  EXPECT_EQ(c->GetNeutralValue(&neutral), S_OK);
  EXPECT_EQ(neutral, 0.5);
  GUID container = CONTAINER_AUX, containerId = CONTAINER_AUX;
  INT number = 0;
  EXPECT_EQ(c->GetContainerAttributes(&container, &number, &containerId), S_FALSE);
  EXPECT_EQ(number, INT_MIN);
  EXPECT_EQ(container, GUID_NULL);
  GUID parameter = CONTAINER_AUX;
  ULONG parameterNumber = 0;
  EXPECT_EQ(c->GetParameterAttributes(&parameter, &parameterNumber), S_OK);
  EXPECT_EQ(parameterNumber, 0xFFFFFFFFu);
  LPWSTR name = nullptr;
  ASSERT_EQ(c->GetName(&name), S_OK);
  EXPECT_EQ(Take(name), u"");
  ASSERT_EQ(c->GetParameterName(&name), S_OK);
  EXPECT_EQ(Take(name), u"");
  double current = 0.0;
  EXPECT_EQ(c->GetCurrentValue(&current), S_OK) << "no group: the neutral value";
  EXPECT_EQ(current, 0.5);
  EXPECT_EQ(c->QueryInterface(IID_IParamConnection, nullptr), E_POINTER);
  EXPECT_EQ(c->BindToConnectionGroup(), E_UNEXPECTED) << "a disabled connection is never bound";
}

TEST_F(ServerTest, AttributesChangeOnlyInsideOneLock) {
  PlainConnection* c = nullptr;
  ASSERT_EQ(PlainConnection::CreateInstance(&c, doc.Get(), nullptr, true), S_OK);
  made.push_back(c);
  GUID parameter = GUID_ParamPan, type = CONNTYPE_CONTROL, none = GUID_NULL;
  EXPECT_EQ(c->SetParameterAttributes(&parameter, 3), E_FAIL);
  EXPECT_EQ(c->SetConnectionType(&type), E_FAIL);
  EXPECT_EQ(c->SetCategoryAttributes(&none, &none), E_FAIL);
  GUID track = CONTAINER_TRACK;
  EXPECT_EQ(c->SetContainerAttributes(&track, 1, &none), E_FAIL);
  EXPECT_EQ(c->SetParameterName(const_cast<LPWSTR>(u"x")), E_FAIL);
  EXPECT_EQ(c->SetName(const_cast<LPWSTR>(u"Name")), S_OK);
  EXPECT_EQ(c->SetNeutralValue(0.25), S_OK);
  EXPECT_EQ(c->Lock(FALSE), S_OK) << "unlocking an unlocked connection does nothing";
  ASSERT_EQ(c->Lock(TRUE), S_OK);
  EXPECT_EQ(c->Lock(TRUE), E_ACCESSDENIED);
  EXPECT_EQ(c->SetParameterAttributes(&parameter, 3), S_OK);
  EXPECT_EQ(c->Lock(FALSE), S_OK);
  ULONG number = 0;
  c->GetParameterAttributes(&parameter, &number);
  EXPECT_EQ(number, 3u);
  LPWSTR name = nullptr;
  c->GetName(&name);
  EXPECT_EQ(Take(name), u"Name");
}

TEST_F(ServerTest, ContainersAreKeptAsTheDocumentsHandles) {
  PlainConnection* c = Plain(CONNTYPE_CONTROL, GUID_ParamGain, 0, CATID_MIXER, GUID_NULL, 9);
  ASSERT_NE(c, nullptr);
  GUID container = GUID_NULL, id = GUID_NULL;
  INT number = 0, handle = 0;
  EXPECT_EQ(c->GetContainerAttributesWithHandle(&container, &number, &handle, &id), S_OK);
  EXPECT_EQ(number, 9);
  GUID track = CONTAINER_TRACK;
  INT known = 0;
  ASSERT_EQ(doc->GetContainerHandle(&track, 9, &known), S_OK) << "the connection made the track's handle";
  EXPECT_EQ(handle, known);

  // Tracks are inserted before it: the document's handle stays, the number follows.
  ASSERT_EQ(doc->InsertContainers(&track, 0, 2), S_OK);
  EXPECT_EQ(c->GetContainerAttributes(&container, &number, nullptr), S_OK);
  EXPECT_EQ(number, 11);

  // No container.
  GUID none = GUID_NULL;
  ASSERT_EQ(c->Lock(TRUE), S_OK);
  EXPECT_TRUE(SUCCEEDED(c->SetContainerAttributes(&track, INT_MIN, &none)));
  ASSERT_EQ(c->Lock(FALSE), S_OK);
  EXPECT_EQ(c->GetContainerAttributesWithHandle(&container, nullptr, &handle, nullptr), S_OK);
  EXPECT_EQ(handle, INT_MIN);
  EXPECT_EQ(c->GetContainerAttributes(&container, &number, nullptr), S_FALSE);
  EXPECT_EQ(number, INT_MIN);
}

TEST_F(ServerTest, AnOuterObjectDecidesTheLifetime) {
  Outer outer;
  PlainConnection* c = nullptr;
  ASSERT_EQ(PlainConnection::CreateInstance(&c, doc.Get(), &outer, true), S_OK);
  EXPECT_EQ(outer.refs, 1) << "the creation reference is the outer object's";
  const LONG own = c->GetRefCount();
  IParamConnection* same = nullptr;
  ASSERT_EQ(c->QueryInterface(IID_IParamConnection, reinterpret_cast<void**>(&same)), S_OK);
  EXPECT_EQ(same, static_cast<IParamConnection*>(c));
  EXPECT_EQ(outer.refs, 2);
  same->Release();
  const int queries = outer.queries;
  IUnknown* unknown = nullptr;
  ASSERT_EQ(c->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown, &outer) << "identity is the outer object's";
  unknown->Release();
  EXPECT_EQ(outer.queries, queries + 1);
  EXPECT_EQ(c->GetRefCount(), own);
  EXPECT_EQ(c->Release(), 0u);
  EXPECT_EQ(c->GetRefCount(), own) << "the own count never changes";
  delete c;  // the outer object's part: destroys what it aggregates
}

TEST_F(ServerTest, NewGroupsOfMidiControllersStartDisabledForTheMixerOnes) {
  const struct {
    ULONG controller;
    bool enabled;
  } cases[] = {{7, false}, {10, false}, {91, false}, {93, false}, {11, true}, {1, true}};
  INT track = 0;
  for (const auto& k : cases) {
    PlainConnection* c = Plain(CONNTYPE_EXTERNAL_MIDI, PARAMTYPE_EXTERNAL_MIDI_CC, k.controller, CATID_MIXER,
                               GUID_NULL, track++);
    ASSERT_NE(c, nullptr);
    c->SetNeutralValue(0.375);
    ASSERT_EQ(c->BindToConnectionGroup(), S_OK) << k.controller;
    kv::ComPtr<IParamConnectionGroup> group = GroupOf(c);
    ASSERT_TRUE(group) << "the server set the group while advising";
    EXPECT_EQ(group->IsGroupEnabled() == S_OK, k.enabled) << k.controller;
    double value = 0.0;
    EXPECT_EQ(group->GetValue(&value), S_OK);
    EXPECT_EQ(value, 0.375) << "a new group starts at the neutral value";
    EXPECT_EQ(c->BindToConnectionGroup(), E_UNEXPECTED) << "already bound";
  }
}

TEST_F(ServerTest, BindingRefusesWhatCannotBeFiled) {
  PlainConnection* control = Plain(CONNTYPE_CONTROL, GUID_ParamGain, 0, CATID_MIXER, GUID_NULL, 0, GUID_NULL);
  EXPECT_EQ(control->BindToConnectionGroup(), E_FAIL) << "a control needs a container";
  EXPECT_EQ(GroupOf(control).Get(), nullptr);

  PlainConnection* unregistered = new PlainConnection();
  unregistered->AddRef();
  EXPECT_EQ(unregistered->BindToConnectionGroup(), E_UNEXPECTED);
  unregistered->Release();
}

TEST_F(ServerTest, AGroupHoldsOneEffectFilterConnection) {
  const GUID plugin = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  PlainConnection* first = Plain(CONNTYPE_FILTER, GUID_ParamGain, 4, CATID_UNKNOWN, plugin, 2);
  ASSERT_EQ(first->BindToConnectionGroup(), S_OK);
  PlainConnection* second = Plain(CONNTYPE_FILTER, GUID_ParamGain, 4, CATID_UNKNOWN, plugin, 2);
  EXPECT_EQ(second->BindToConnectionGroup(), E_UNEXPECTED);
  EXPECT_EQ(GroupOf(second).Get(), nullptr) << "left unbound";
  // A control of the same parameter joins the filter's group.
  PlainConnection* control = Plain(CONNTYPE_CONTROL, GUID_ParamGain, 4, CATID_UNKNOWN, plugin, 2);
  ASSERT_EQ(control->BindToConnectionGroup(), S_OK);
  EXPECT_EQ(GroupOf(control).Get(), GroupOf(first).Get());
}

TEST_F(ServerTest, AReleasedConnectionLeavesTheDocument) {
  PlainConnection* c = nullptr;
  ASSERT_EQ(PlainConnection::CreateInstance(&c, doc.Get(), nullptr, true), S_OK);
  GUID id = GUID_NULL;
  c->GetID(&id);
  EXPECT_NE(id, GUID_NULL) << "registration gives a new id";
  kv::ComPtr<IParamConnection> found;
  EXPECT_EQ(connections->Find(&id, &found), S_OK);
  found.Reset();
  EXPECT_EQ(c->Release(), 0u);
  EXPECT_NE(connections->Find(&id, &found), S_OK);
}

}  // namespace
