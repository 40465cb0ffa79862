// The engine on a JACK server of the test's own (dummy driver, its own server name) with a small
// client of the test connected to the engine's ports; the transport playing a sequence through it;
// and the sequence's host with the automation server's document.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/guids.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "midi/automationhost.h"
#include "midi/midiports.h"
#include "midi/tests/engine_fixture.h"
#include "midi/tests/midiconnection_fixture.h"
#include "midi/tests/playseq_fixture.h"
#include "midi/transport.h"
#include "platform/com/runtime.h"
#include "testing/jackd.h"
#include "testing/jackmidiclient.h"

namespace kvtest::jackpath {

// A loaded machine runs many servers with the dummy driver at once: generous waits.
constexpr std::chrono::seconds kJackWait{10};

constexpr jack_nframes_t kRate = 48000;
constexpr jack_nframes_t kPeriod = 256;

using StartLock = JackStartLock;
using TestClient = JackMidiClient;

// A machine so busy that the server dropped cycles in every run leaves nothing to judge.
#define KV_REQUIRE_WHOLE_RUN() \
  if (!m_clean) GTEST_SKIP() << "the JACK server dropped cycles in every run"

class JackEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    if (!HaveJackd()) GTEST_SKIP() << "jackd is not installed (scripts/deps.sh installs jackd2)";
    EngineTest::SetUp();
    m_startLock = std::make_unique<StartLock>();
    static std::atomic<int> serial{0};
    m_server = "kvtest-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    m_jackd = kvtest::SpawnJackd(m_server, kRate, kPeriod);
    ASSERT_NE(m_jackd, 0);
    ASSERT_TRUE(WaitFor([&] { return m_client.Open(m_server); }, kJackWait)) << "the JACK server did not come up";
    // The server runs its graph: from now on it takes further clients.
    ASSERT_TRUE(WaitFor([&] { return m_client.Cycles() > 4; }, kJackWait));
    setenv("JACK_DEFAULT_SERVER", m_server.c_str(), 1);
    WritePrivateProfileStringA("Options", "SeqCoreDriver", "jack", kSeqIniName);
    WritePrivateProfileStringA("Options", "JackMidiPorts", "1", kSeqIniName);
    WritePrivateProfileStringA("Options", "SendLocalOff", "0", kSeqIniName);
  }
  void TearDown() override {
    if (m_jackd == 0) return;
    EngineTest::TearDown();
    m_client.~TestClient();
    new (&m_client) TestClient();
    unsetenv("JACK_DEFAULT_SERVER");
    kvtest::EndJackd(m_jackd);
  }

  std::unique_ptr<StartLock> m_startLock;
  std::string m_server;
  pid_t m_jackd = 0;
  TestClient m_client;
};

// The transport playing a sequence through JACK: the engine's output port to the test's client.
// A run during which the server dropped cycles proves nothing about timing and is played again.
class JackPlaybackTest : public JackEngineTest {
 protected:
  void SetUp() override {
    JackEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OutPorts({"JACK MIDI Out 1"});
    InPorts({"JACK MIDI In 1"});
    const int opened = Open();
    m_startLock.reset();
    ASSERT_EQ(opened, 0);
    ASSERT_TRUE(m_client.Connect("kvseq:midi_out_1", m_client.InName()));
    seq = kvtest::MakePlaySeq();
    ASSERT_NE(seq, nullptr);
  }
  void TearDown() override {
    if (seq != nullptr) {
      CTransport::Stop(FALSE);
      CTransport::SetActiveSeq(nullptr, FALSE);
      CSeq::Destroy(seq);
    }
    JackEngineTest::TearDown();
  }
  // A track on port 0 with one clip of notes (tick, key) on its channel.
  CTrack* AddTrack(int id, int channel, const std::vector<std::pair<int, int>>& notes, int duration = 120) {
    std::vector<kvtest::PlayNote> played;
    for (const auto& [tick, key] : notes) played.push_back({tick, key, duration});
    return kvtest::AddNoteTrack(seq, id, channel, played);
  }

  struct Arrived {
    jack_nframes_t frame;
    std::vector<BYTE> bytes;
  };
  // Plays from 0 until `done` holds for what arrived (or `stopAt` for a stop in between), stops,
  // and waits for `after` more messages; what arrived in this run. Played again (up to ten times)
  // when the server dropped a cycle on the way: a dropped cycle loses what was due in it, so a run
  // with one proves nothing, and m_clean says whether the last one was whole.
  std::vector<Arrived> Run(const std::function<bool(const std::vector<Arrived>&)>& done, std::size_t after = 0,
                           const std::function<void()>& whilePlaying = nullptr, std::int32_t from = 0) {
    std::vector<Arrived> got;
    m_clean = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const int dropped = m_client.DroppedCycles();
      const std::size_t before = m_client.Count();
      seq->SetNow(from);
      EXPECT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
      EXPECT_TRUE(CTransport::Start(nullptr, nullptr));
      if (whilePlaying) whilePlaying();
      const bool reached = WaitFor([&] { return done(Since(before)); }, kJackWait);
      const std::size_t stopped = m_client.Count();
      CTransport::Stop(FALSE);
      WaitFor([&] { return m_client.Count() >= stopped + after; }, kJackWait);
      Settle();
      got = Since(before);
      m_stopIndex = stopped - before;
      CTransport::SetActiveSeq(nullptr, FALSE);
      m_clean = m_client.DroppedCycles() == dropped;
      if (m_clean && reached) break;
    }
    return got;
  }
  // Whatever was sent before has arrived once the client has run a few more cycles: a busy
  // machine delays the cycles, not what they carry.
  void Settle() {
    const int cycles = m_client.Cycles();
    ASSERT_TRUE(WaitFor([&] { return m_client.Cycles() > cycles + 8; }, kJackWait));
  }
  std::vector<Arrived> Since(std::size_t from) const {
    std::vector<Arrived> out;
    for (std::size_t i = from; i < m_client.Count(); ++i) {
      const auto& a = m_client.At(i);
      out.push_back({a.frame, std::vector<BYTE>(a.bytes.begin(), a.bytes.begin() + a.size)});
    }
    return out;
  }
  static std::vector<jack_nframes_t> Frames(const std::vector<Arrived>& got, std::vector<BYTE> bytes) {
    std::vector<jack_nframes_t> frames;
    for (const Arrived& a : got) {
      if (a.bytes == bytes) frames.push_back(a.frame);
    }
    return frames;
  }
  static std::function<bool(const std::vector<Arrived>&)> Until(std::vector<BYTE> bytes, std::size_t count) {
    return [bytes, count](const std::vector<Arrived>& got) { return Frames(got, bytes).size() >= count; };
  }

  static constexpr int kAttempts = 10;
  CSeq* seq = nullptr;
  std::size_t m_stopIndex = 0;  // of the last run: the first message after the stop
  bool m_clean = false;         // the server dropped no cycle in the last run
};


// The sequence's host with the automation server's document: remote control, remote sync and
// learning from the test's client, and a control-surface strip rendering an envelope into playback.
class JackRemoteTest : public JackPlaybackTest {
 protected:
  void SetUp() override {
    JackPlaybackTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    m_com = true;
    ASSERT_EQ(automationtest::RunEntryPoint("DllRegisterServer"), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc, doc.AsOut()),
              S_OK);
    doc->SetTimeServer(seq->GetTimeServer());
    host = seq->GetMidiAutomationHost();
    host->SetAutomationDocument(doc.Get());
    dispatcher = host->GetDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    ASSERT_TRUE(m_client.Connect(m_client.OutName(), "kvseq:midi_in_1"));
    CMidiInputMonitor::AddObserver(&arrivals);
    ResumeInputThread();
  }
  void TearDown() override {
    CMidiInputMonitor::RemoveObserver(&arrivals);
    for (IParamConnection* c : made) {
      kv::ComPtr<IParamConnectionGroup> group;
      if (c->GetConnectionGroup(&group) == S_OK && group) group->Unadvise(c);
    }
    if (seq != nullptr) {
      CTransport::Stop(FALSE);
      CTransport::SetActiveSeq(nullptr, FALSE);
      CSeq::Destroy(seq);
      seq = nullptr;
    }
    for (IParamConnection* c : made) c->Release();
    made.clear();
    doc = nullptr;
    JackPlaybackTest::TearDown();
    if (m_com) CoUninitialize();
  }

  // Describes and binds a connection to a mixer parameter of a track (by default its gain).
  void Bind(IParamConnection* c, INT track, const GUID& type, const GUID& parameter = PARAMTYPE_GAIN,
            ULONG number = 0) {
    GUID t = type, container = CONTAINER_TRACK, none = GUID_NULL, category = CATID_MIXER, param = parameter;
    ASSERT_EQ(c->Lock(TRUE), S_OK);
    ASSERT_EQ(c->SetConnectionType(&t), S_OK);
    ASSERT_TRUE(SUCCEEDED(c->SetContainerAttributes(&container, track, &none)));
    ASSERT_EQ(c->SetCategoryAttributes(&category, &none), S_OK);
    ASSERT_EQ(c->SetParameterAttributes(&param, number), S_OK);
    ASSERT_EQ(c->Lock(FALSE), S_OK);
    ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
  }
  kvtest::Listener* Listen(INT track, const GUID& parameter = PARAMTYPE_GAIN, ULONG number = 0) {
    auto* l = new kvtest::Listener();
    l->AddRef();
    EXPECT_EQ(l->Register(GUID_NULL, doc.Get()), S_OK);
    made.push_back(l);
    Bind(l, track, CONNTYPE_CONTROL, parameter, number);
    return l;
  }
  // Sends the messages and waits until every observer of the engine's input has had them all.
  void Send(std::initializer_list<std::vector<BYTE>> messages) {
    const std::size_t before = Received();
    for (const auto& m : messages) m_client.Send(m);
    ASSERT_TRUE(WaitFor([&] { return Received() >= before + messages.size(); }, kJackWait));
    // The monitor notifies under its lock: once it is free again, the dispatcher has them too.
    CMidiInputMonitor::RemoveObserver(nullptr);
  }
  std::size_t Received() {
    std::lock_guard lock(arrivals.m);
    return arrivals.messages.size() + arrivals.sysx.size();
  }
  static double GroupValue(IParamConnection* c) {
    kv::ComPtr<IParamConnectionGroup> group;
    double v = -1.0;
    if (c->GetConnectionGroup(&group) == S_OK && group) group->GetValue(&v);
    return v;
  }

  bool m_com = false;
  kv::ComPtr<IAutomationDoc> doc;
  CMidiAutomationHost* host = nullptr;
  CMidiInConnectionMgr* dispatcher = nullptr;
  MessageLog arrivals;
  std::vector<IParamConnection*> made;
};

}  // namespace kvtest::jackpath
