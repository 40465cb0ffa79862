// The MIDI engine opened over the loopback core with the automation server registered in the
// test's configuration folder: a sequence whose host has the engine's dispatcher and the
// server's document, the sequence installed as the one the transport plays, a hold-off clock the
// test moves, and helpers that make, describe and bind MIDI connections.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/guids.h"
#include "automation/tests/registered_server.h"
#include "core/seq.h"
#include "midi/midiinconnection.h"
#include "midi/midioutconnection.h"
#include "midi/remotesync.h"
#include "midi/seqengine.h"
#include "core/seqhost.h"
#include "midi/tests/engine_fixture.h"
#include "midi/tests/transport_fake.h"
#include "platform/com/comobject.h"
#include "midi/tests/still_clock.h"

namespace kvtest {

// Not counted: records the values its group hands it.
class Listener final : public CParamConnection<Listener> {
 public:
  HRESULT OnNotify(double v) override {
    values.push_back(v);
    if (log != nullptr) log->push_back(tag);
    return S_OK;
  }
  std::vector<double> values;
  std::vector<int>* log = nullptr;
  int tag = 0;
};

inline LONGLONG g_connectionTestNow = 0;
inline LONGLONG ConnectionTestNow() { return g_connectionTestNow; }

class MidiConnectionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // The server stays loaded for the process: unloading a library with thread-local data
    // leaves the leak checker a stale record of it at exit.
    static void* const server = dlopen(AUTOMATION_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(automationtest::RunEntryPoint("DllRegisterServer"), S_OK);
    SetSeqOptionInt("SendLocalOff", 0);
    OutPorts({"Out A", "Out B"});
    ASSERT_EQ(Open(), 0);
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    host = seq->GetMidiAutomationHost();
    ASSERT_EQ(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc,
                               doc.AsOut()),
              S_OK);
    doc->SetTimeServer(&clock);
    host->SetAutomationDocument(doc.Get());
    dispatcher = host->GetDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    transport.seq = seq;
    kv::midi::SetTransportServices(&transport);
    g_connectionTestNow = 100000;
    kv::midi::SetRemoteSyncClock(&ConnectionTestNow);
  }
  void TearDown() override {
    for (IParamConnection* c : made) Leave(c);
    for (IParamConnection* c : made) c->Release();
    made.clear();
    for (Listener* l : listeners) Leave(l);
    kv::midi::SetRemoteSyncClock(nullptr);
    kv::midi::SetTransportServices(nullptr);
    if (seq != nullptr) CSeq::Destroy(seq);
    for (Listener* l : listeners) l->Release();
    listeners.clear();
    doc = nullptr;
    EngineTest::TearDown();
    CoUninitialize();
  }

  static void Leave(IParamConnection* c) {
    kv::ComPtr<IParamConnectionGroup> group;
    if (c->GetConnectionGroup(&group) == S_OK && group) group->Unadvise(c);
  }

  // Describes the connection as a mixer parameter of a track, without binding it.
  static void Describe(IParamConnection* c, ULONG parameter, const GUID& type, INT track,
                       const GUID& parameterType = PARAMTYPE_GAIN) {
    GUID t = type, container = CONTAINER_TRACK, none = GUID_NULL, category = CATID_MIXER;
    GUID param = parameterType;
    ASSERT_EQ(c->Lock(TRUE), S_OK);
    ASSERT_EQ(c->SetConnectionType(&t), S_OK);
    ASSERT_TRUE(SUCCEEDED(c->SetContainerAttributes(&container, track, &none)));
    ASSERT_EQ(c->SetCategoryAttributes(&category, &none), S_OK);
    ASSERT_EQ(c->SetParameterAttributes(&param, parameter), S_OK);
    ASSERT_EQ(c->Lock(FALSE), S_OK);
  }

  // Describes the connection as a remote control of a track parameter and binds it.
  void Bind(IParamConnection* c, ULONG parameter, const GUID& type = CONNTYPE_REMOTE_CONTROL, INT track = 1) {
    Describe(c, parameter, type, track);
    ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
  }

  // An active input connection for controller `number` on channel 0, bound to parameter `p`.
  CMidiInConnection* Input(DWORD type = MSG_CONTROLLER, WORD number = 7, ULONG p = 1, bool attach = true) {
    CMidiInConnection* c = nullptr;
    EXPECT_EQ(CMidiInConnection::Create(&c, doc.Get(), dispatcher, 0), S_OK);
    if (c == nullptr) return nullptr;
    made.push_back(c);
    c->SetMsgType(type);
    c->SetControllerNumber(number);
    c->SetNoteNumber(number);
    c->SetRpnNumber(number);
    c->SetNrpnNumber(number);
    Bind(c, p);
    c->SetInactive(FALSE);
    if (attach) EXPECT_EQ(c->Attach(), S_OK);
    return c;
  }

  // A connection as created: unbound, inactive, detached.
  CMidiInConnection* Fresh() {
    CMidiInConnection* c = nullptr;
    EXPECT_EQ(CMidiInConnection::Create(&c, doc.Get(), dispatcher, 0), S_OK);
    if (c != nullptr) made.push_back(c);
    return c;
  }

  // A listening member of the parameter's group.
  Listener* Listen(ULONG p = 1) {
    auto* l = new Listener();
    l->AddRef();
    EXPECT_EQ(l->Register(GUID_NULL, doc.Get()), S_OK);
    listeners.push_back(l);
    Bind(l, p, CONNTYPE_CONTROL);
    return l;
  }

  double GroupValue(IParamConnection* c) {
    kv::ComPtr<IParamConnectionGroup> group;
    double v = -1.0;
    if (c->GetConnectionGroup(&group) == S_OK && group) group->GetValue(&v);
    return v;
  }

  StillClock clock;
  CSeq* seq = nullptr;
  CMidiAutomationHost* host = nullptr;
  CMidiInConnectionMgr* dispatcher = nullptr;
  kv::ComPtr<IAutomationDoc> doc;
  TransportSeq transport;
  std::vector<IParamConnection*> made;
  std::vector<Listener*> listeners;
};

}  // namespace kvtest
