// A sequence played through an effect processor of the test's own, on the MIDI engine opened over
// the loopback core with two hardware output ports: tracks and clips are made by the test, windows
// run the pump's steps in order, and the packet's entries come back decoded. With it a transposing
// MIDI effect, a chain and insert that hold such effects, and a soft synth that counts what it hears.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "audio/mix/fxinsert.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "midi/midifxproc.h"
#include "midi/midiports.h"
#include "midi/mvx/filter.h"
#include "core/mvxqueue.h"
#include "midi/playpacket.h"
#include "midi/playstreams.h"
#include "core/seqhost.h"
#include "midi/tests/engine_fixture.h"
#include "midi/tests/transport_fake.h"
#include "core/transport_services.h"
#include "testing/softsynth_fake.h"
#include "testing/fxchain_fake.h"

namespace kvtest {

// Not reference counted: lives in the test.
template <class I>
class Uncounted : public I {
 public:
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  LONG refs = 1;
};

// Moves every note by `amount` keys; with an echo, adds a copy `echo` ticks later. Logs its calls.
class Transposer final : public Uncounted<IMvxEventFilter> {
 public:
  Transposer(int amount, int echo = 0, std::vector<std::string>* log = nullptr, std::string name = "fx")
      : m_amount(amount), m_echo(echo), m_log(log), m_name(std::move(name)) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IMvxEventFilter) {
      *ppv = static_cast<IMvxEventFilter*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  HRESULT ConnectHost(IUnknown*) override { return S_OK; }
  HRESULT DisconnectHost() override { return S_OK; }
  HRESULT BeginPlayback(LONG t, IMvxEventQueue*) override { return Log("begin " + std::to_string(t)); }
  HRESULT LoopPlayback(LONG a, LONG b, IMvxEventQueue*) override {
    return Log("loop " + std::to_string(a) + " " + std::to_string(b));
  }
  HRESULT EndPlayback(LONG t, IMvxEventQueue*) override { return Log("end " + std::to_string(t)); }
  HRESULT FilterEvents(LONG from, LONG to, IMvxEventQueue* in, IMvxEventQueue* out) override {
    Log("filter " + std::to_string(from) + " " + std::to_string(to));
    LONG n = 0;
    in->GetCount(&n);
    for (LONG i = 0; i < n; ++i) {
      MvxEventRec r{};
      in->GetAt(i, &r);
      if (r.type == kMvxSysx) ++sysxSeen;
      if (r.type == kMvxNote) r.data[0] = static_cast<BYTE>(r.data[0] + m_amount);
      out->Add(&r);
      if (m_echo > 0 && r.type == kMvxNote) {
        r.time += m_echo;
        out->Add(&r);
      }
    }
    return S_OK;
  }
  HRESULT FilterInput(IMvxDataQueue* in, IMvxDataQueue* out) override {
    LONG n = 0;
    in->GetCount(&n);
    for (LONG i = 0; i < n; ++i) {
      MvxDataItem item{};
      in->GetAt(i, &item);
      if ((item.status & 0xE0) == 0x80) item.data1 = static_cast<BYTE>(item.data1 + m_amount);
      out->Add(&item);
    }
    return S_OK;
  }
  int sysxSeen = 0;

 private:
  HRESULT Log(const std::string& line) {
    if (m_log != nullptr) m_log->push_back(m_name + " " + line);
    return S_OK;
  }
  int m_amount;
  int m_echo;
  std::vector<std::string>* m_log;
  std::string m_name;
};

class FakeChain final : public kvtest::ChainFake {
 public:
  int GetCount() override { return static_cast<int>(effects.size()); }
  BOOL GetEffect(int index, IUnknown** effect) override {
    if (index < 0 || index >= GetCount()) return 0;
    *effect = effects[static_cast<std::size_t>(index)];
    (*effect)->AddRef();
    return 1;
  }
  void SetDocument(CAudDocument*) override {}
  std::vector<IUnknown*> effects;
};

class FakeInsert final : public Uncounted<IFxInsert> {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  IFxChain* GetFxChain() override { return &chain; }
  void SetUserData(int) override {}
  int GetUserData() override { return 0; }
  FakeChain chain;
};

class CountingSynth final : public SoftSynthFake {
 public:
  HRESULT BeginPlayback(LONG) override {
    ++begins;
    return S_OK;
  }
  HRESULT LoopPlayback(LONG, LONG) override {
    ++loops;
    return S_OK;
  }
  HRESULT EndPlayback(LONG) override {
    ++ends;
    return S_OK;
  }
  HRESULT PlayEvents(LONG, LONG, LONG track, IMvxEventQueue* q) override {
    LONG n = 0;
    q->GetCount(&n);
    played.emplace_back(track, n);
    return S_OK;
  }
  int begins = 0;
  int loops = 0;
  int ends = 0;
  std::vector<std::pair<LONG, LONG>> played;  // (track, records)
};

// One decoded packet entry.
struct Entry {
  std::int32_t time;
  DWORD kind;
  DWORD bits;  // the message word without its kind
  DWORD device;
  DWORD extra;
  WORD track;
};

class PumpTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    OutPorts({"Out A", "Out B"});
    ASSERT_EQ(Open(), kMidiEngineOpened);
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    transport.seq = seq;
    kv::midi::SetTransportServices(&transport);
    proc = std::make_unique<CMidiFxProcessor>(&slow);
    proc->SetSeq(seq);
    loopback->TakeCoreCalls();
    loopback->TakeSent();  // what the engine sent while opening
  }
  void TearDown() override {
    proc.reset();
    kv::midi::SetTransportServices(nullptr);
    CSeq::Destroy(seq);
    EngineTest::TearDown();
  }

  CTrack* NewTrack(int id, int port, int channel = -1) {
    CTrack* track = CTrack::Create(seq, id, port);
    EXPECT_NE(track, nullptr);
    if (track != nullptr) track->GetStrip().SetChannel(channel);
    return track;
  }
  CXTime Ticks(TIME t) const { return CXTime(seq->GetTimeConverter(), t); }
  // An endless loop from `from` to `to`.
  void Loop(std::int32_t from, std::int32_t to) {
    CSeqShuttleProps props = seq->GetShuttleProps();
    props.m_bStopAtEnd = 1;
    props.m_bEndlessLoop = 1;
    props.m_llLoopStart = Ticks(from).GetUTicks();
    props.m_llLoopEnd = Ticks(to).GetUTicks();
    seq->SetShuttleProps(props);
  }
  // A clip at `start` whose visible part is [start + offset, start + offset + length).
  CStream* NewClip(CTrack* track, TIME start, TIME length, TIME offset = 0) {
    CStream* clip = CStream::Create(track, 8, CStream::kClipStream);
    EXPECT_NE(clip, nullptr);
    clip->SetStart(Ticks(start));
    clip->SetStartOffset(Ticks(offset));
    clip->SetLength(Ticks(length));
    return clip;
  }
  // Appends an event at a tick relative to the clip's start (events are added in time order).
  static void Put(CStream* clip, CEvent event, TIME relative) {
    event.SetXTime(relative);
    ASSERT_TRUE(clip->InsertEventAt(clip->GetEventCount(), &event));
  }
  static CEvent Note(int channel, int key, int velocity, int duration) {
    CEvent note(CEvent::kNote | channel);
    note.SetDataByte(0, static_cast<BYTE>(key));
    note.SetNoteVel(velocity);
    note.SetDuration(duration);
    return note;
  }
  static CEvent Controller(int channel, int number, int value) {
    CEvent c(CEvent::kController, number, value);
    c.SetChannel(channel);
    return c;
  }
  DWORD Handle(int port) { return GetMidiOutDevice(port)->GetCoreHandle(); }

  // The pump's steps for one window: feed, collect, mute switches, effects, fill.
  // The first window of a test is the prime window, as after a locate.
  std::vector<Entry> Window(std::int32_t from, std::int32_t to, bool prime = false, bool loopRestart = false) {
    if (!primed && !loopRestart) prime = true;
    primed = true;
    std::vector<BYTE> block(kv::midi::CPlayPacket::kBytes, 0xCD);
    kv::midi::CPlayPacket packet(block.data());
    packet.Begin(from, to, prime, loopRestart);
    streams.Feed(*proc, from, to);
    proc->CollectConnectionEvents(from, to);
    proc->RenderMuteSwitches(from, to);
    proc->ProcessEffects(from, to);
    proc->FillPacket(block.data());
    // Nothing is ever written past the entries the header counts.
    const std::size_t used = kv::midi::CPlayPacket::kHeaderBytes +
                             static_cast<std::size_t>(packet.GetCount()) * kv::midi::CPlayPacket::kEntryBytes;
    for (std::size_t i = used; i < block.size(); ++i) EXPECT_EQ(block[i], 0xCD) << "byte " << i;
    return Decode(packet);
  }
  static std::vector<Entry> Decode(const kv::midi::CPlayPacket& packet) {
    std::vector<Entry> out;
    for (int i = 0; i < packet.GetCount(); ++i) {
      const kv::midi::PlayEntry e = packet.GetEntry(i);
      out.push_back({e.time, e.message >> 28, e.message & 0x0FFFFFFF, e.device, e.extra, e.track});
    }
    return out;
  }
  // The kind-1 messages of the entries.
  static std::vector<DWORD> Messages(const std::vector<Entry>& entries) {
    std::vector<DWORD> out;
    for (const Entry& e : entries) {
      if (e.kind == 1) out.push_back(e.bits);
    }
    return out;
  }
  static DWORD Msg(int status, int d1, int d2) { return CMidiOutDev::Pack(status, d1, d2); }

  // Gives the track an effect chain; the insert lives as long as the fixture, the effects as long
  // as the test.
  void SetChain(int trackId, std::initializer_list<IUnknown*> effects) {
    FakeInsert& insert = inserts.emplace_back();
    insert.chain.effects = effects;
    ASSERT_TRUE(seq->m_midiFxInserts.Add(trackId, &insert));
  }
  // A soft synth of the sequence; its port.
  int AddSynth(CountingSynth** out = nullptr) {
    CountingSynth& synth = synths.emplace_back();
    seq->OnSoftSynthCreated("Synth", &synth, GUID_NULL);
    if (out != nullptr) *out = &synth;
    return GetMidiOutDeviceCount() + seq->GetSoftSynthOutputs().GetCount() - 1;
  }

  TransportSeq transport;
  CSeq* seq = nullptr;
  CSlowEvents slow;
  CPlayingStreams streams;
  std::unique_ptr<CMidiFxProcessor> proc;
  bool primed = false;
  std::deque<FakeInsert> inserts;
  std::deque<CountingSynth> synths;
};

}  // namespace kvtest
