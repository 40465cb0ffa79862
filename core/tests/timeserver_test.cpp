#include "core/timeserver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "core/transport_services.h"
#include "platform/win/clock.h"

namespace {

constexpr LONGLONG kQuarter = kUTicksPerQuarter;

struct Server {
  Server() : p(CreateTimeServer()) {}
  ~Server() {
    if (p != nullptr) p->Release();
  }
  CTimeServer* operator->() const { return p; }
  operator CTimeServer*() const { return p; }
  CTimeServer* p;
};

class FakeTransport final : public kv::midi::ITransportServices {
 public:
  FakeTransport() { kv::midi::SetTransportServices(this); }
  ~FakeTransport() override { kv::midi::SetTransportServices(nullptr); }
  bool IsRunning() const override { return running; }
  bool IsRecording() const override { return false; }
  CSeq* GetActiveSeq() const override { return active; }
  std::int32_t GetMidiPlayTick() const override { return playTick; }
  void SetCoreTempo(std::int32_t) override {}
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}

  bool running = false;
  CSeq* active = nullptr;
  std::int32_t playTick = 0;
};

class FakeSeqServices final : public ISeqTimeServices {
 public:
  FakeSeqServices() { SetSeqTimeServices(this); }
  ~FakeSeqServices() override { SetSeqTimeServices(nullptr); }
  CTimeServer* GetSeqTimeServer(CSeq* seq) override {
    for (const auto& [s, server] : servers) {
      if (s == seq) return server;
    }
    return nullptr;
  }
  int GetSeqClock(CSeq*) override { return 0; }
  void OnSeqTempoMapChanged(CSeq*) override {}
  std::vector<std::pair<CSeq*, CTimeServer*>> servers;
};

char g_seqTags[2];
CSeq* const kSeqA = reinterpret_cast<CSeq*>(&g_seqTags[0]);
CSeq* const kSeqB = reinterpret_cast<CSeq*>(&g_seqTags[1]);

TEST(TimeServerTest, AnswersItsThreeInterfacesOnly) {
  Server server;
  void* p = nullptr;
  ASSERT_EQ(server->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<ITimeServer*>(server.p));
  ASSERT_EQ(server->QueryInterface(IID_ITimeServer, &p), S_OK);
  EXPECT_EQ(p, static_cast<ITimeServer*>(server.p));
  ASSERT_EQ(server->QueryInterface(IID_IMvxTempoMap, &p), S_OK);
  auto* mvx = static_cast<IMvxTempoMap*>(p);
  EXPECT_EQ(mvx, server->GetMvxTempoMap());
  // The sub-object's IUnknown is the server's.
  void* back = nullptr;
  ASSERT_EQ(mvx->QueryInterface(IID_ITimeServer, &back), S_OK);
  EXPECT_EQ(back, static_cast<ITimeServer*>(server.p));
  // The converter's own identifier is not answered.
  EXPECT_EQ(server->QueryInterface(kv::IidOf<ITimeConvert>(), &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(server->QueryInterface(IID_IPersistStreamInit, &p), E_NOINTERFACE);
  EXPECT_EQ(server->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // Four successful queries: four references to give back, then the creator's.
  EXPECT_EQ(server->Release(), 4u);
  EXPECT_EQ(server->Release(), 3u);
  EXPECT_EQ(mvx->Release(), 2u);
  EXPECT_EQ(server->Release(), 1u);
}

TEST(TimeServerTest, TimebaseIsAMultipleOf24From48To960) {
  Server server;
  EXPECT_EQ(server->GetTimebase(), 960);
  const std::pair<int, HRESULT> cases[] = {{120, S_OK},          {48, S_OK},           {960, S_OK},
                                           {100, E_INVALIDARG},  {24, E_INVALIDARG},   {984, E_INVALIDARG},
                                           {0, E_INVALIDARG},    {-48, E_INVALIDARG}};
  for (const auto& [n, hr] : cases) {
    const int before = server->GetTimebase();
    EXPECT_EQ(server->SetTimebase(n), hr) << n;
    EXPECT_EQ(server->GetTimebase(), hr == S_OK ? n : before) << n;
  }
}

TEST(TimeServerTest, SampleRateMustBeAUsableWholeRate) {
  Server server;
  EXPECT_EQ(server->GetSampleRate(), 44100.0);
  for (double bad : {0.0, -44100.0, 0.5, std::nan(""), std::numeric_limits<double>::infinity(), 3e9}) {
    EXPECT_EQ(server->SetSampleRate(bad), E_INVALIDARG) << bad;
    EXPECT_EQ(server->GetSampleRate(), 44100.0);
  }
  ASSERT_EQ(server->SetSampleRate(48000.0), S_OK);
  EXPECT_EQ(server->RefTime2Sample(10000000), 48000);
  EXPECT_EQ(server->RefTime2Sample(864000000000LL), std::numeric_limits<LONG>::max());
  EXPECT_EQ(server->GetTempoMap()->TicksToSamples(960, 0), 28800);  // the maps use the new rate
}

TEST(TimeServerTest, ConversionsWalkTheTempoMap) {
  Server server;
  EXPECT_EQ(server->ToUTicks(0.6, 0.0), kQuarter);
  EXPECT_DOUBLE_EQ(server->ToSeconds(kQuarter, 0), 0.6);
  EXPECT_EQ(server->ToUTicks(-0.6, 0.0), -kQuarter);
  EXPECT_DOUBLE_EQ(server->ToSeconds(-kQuarter, 0), -0.6);
  // Rounding half away from zero: a UTick is 0.6 s / 62,914,560.
  EXPECT_EQ(server->ToUTicks(0.6 / kQuarter * 2.6, 0.0), 3);
  EXPECT_EQ(server->ToUTicks(0.6 / kQuarter * 2.4, 0.0), 2);
  EXPECT_EQ(server->ToUTicks(-0.6 / kQuarter * 2.6, 0.0), -3);

  // 50 BPM from 0.6 s on: the 0.6 s after 0.6 s are half a quarter.
  TempoEntry slow;
  slow.tempo = 5000;
  slow.tick = 960;
  ASSERT_TRUE(server->GetTempoMap()->AddTempo(nullptr, slow, nullptr));
  EXPECT_EQ(server->ToUTicks(0.6, 0.0), kQuarter);
  EXPECT_EQ(server->ToUTicks(0.6, 0.6), kQuarter / 2);
  EXPECT_EQ(server->ToUTicks(1.8, 0.0), 2 * kQuarter);
  EXPECT_DOUBLE_EQ(server->ToSeconds(kQuarter, kQuarter), 1.2);
  EXPECT_DOUBLE_EQ(server->ToSeconds(kQuarter, kQuarter / 2), 0.3 + 0.6);
}

// A cursor walking ticks forward, backward and across tempo changes gives ToSeconds' bits.
TEST(TimeServerTest, TickCursorGivesTheServersSecondsBitForBit) {
  Server server;
  {
    CTickSecondsCursor cursor(server);
    EXPECT_EQ(cursor.Seconds(960), server->ToSeconds(960 * kUTicksPerTick, 0));  // the map's lone entry
  }
  const std::int32_t tempos[] = {12000, 7311, 23999, 9000, 14150};
  for (int i = 1; i < 5; ++i) {
    TempoEntry entry;
    entry.tempo = tempos[i];
    entry.tick = 1777 * i;
    ASSERT_TRUE(server->GetTempoMap()->AddTempo(nullptr, entry, nullptr));
  }
  CTickSecondsCursor cursor(server);
  std::vector<TIME> ticks;
  for (TIME tick = -100; tick < 10000; tick += 7) ticks.push_back(tick);
  for (TIME tick = 10000; tick > -100; tick -= 131) ticks.push_back(tick);
  for (TIME tick : {1776, 1777, 1778, 3553, 3554, 7108, 7107, 0, INT32_MAX, INT32_MIN, 5}) ticks.push_back(tick);
  for (TIME tick : ticks) {
    const double expected = server->ToSeconds(static_cast<LONGLONG>(tick) * kUTicksPerTick, 0);
    const double seconds = cursor.Seconds(tick);
    EXPECT_EQ(std::memcmp(&seconds, &expected, sizeof seconds), 0) << tick;
  }
}

TEST(TimeServerTest, NowFollowsThePlayPositionOnlyWhileItsSequencePlays) {
  Server server;
  Server other;
  FakeTransport transport;
  FakeSeqServices seqs;
  seqs.servers = {{kSeqA, server.p}, {kSeqB, other.p}};

  ASSERT_EQ(server->SetNow(1.2), S_OK);
  LONGLONG now = 0;
  ASSERT_EQ(server->GetMidiUTicks(&now), S_OK);
  EXPECT_EQ(now, 2 * kQuarter);
  REFERENCE_TIME rt = 0;
  ASSERT_EQ(server->GetMidiRefTime(&rt), S_OK);
  EXPECT_EQ(rt, 12000000);

  transport.running = true;
  transport.active = kSeqB;  // another sequence plays
  transport.playTick = 480;
  server->GetMidiUTicks(&now);
  EXPECT_EQ(now, 2 * kQuarter);

  transport.active = kSeqA;
  server->GetMidiUTicks(&now);
  EXPECT_EQ(now, 480 * 65536);
  server->GetMidiRefTime(&rt);
  EXPECT_EQ(rt, 3000000);

  transport.running = false;  // stopped: the last position stays
  transport.playTick = 960;
  server->GetMidiUTicks(&now);
  EXPECT_EQ(now, 480 * 65536);

  EXPECT_EQ(server->GetMidiUTicks(nullptr), E_POINTER);
  EXPECT_EQ(server->GetMidiRefTime(nullptr), E_POINTER);
}

TEST(TimeServerTest, MidiEffectsReadTheTempoMap) {
  Server server;
  server->SetTimebase(120);
  TempoEntry fast;
  fast.tempo = 15000;
  fast.tick = 1920;
  server->GetTempoMap()->AddTempo(nullptr, fast, nullptr);
  IMvxTempoMap* mvx = server->GetMvxTempoMap();
  EXPECT_EQ(mvx->GetTimebase(), 960);
  EXPECT_EQ(mvx->TicksToMillis(960), 600);
  EXPECT_EQ(mvx->TicksToMillis(2880), 1600);  // 1.2 s, then a quarter at 150 BPM
  EXPECT_EQ(mvx->MillisToTicks(1600), 2880);
  EXPECT_EQ(mvx->FindTempoIndex(1919), 0);
  EXPECT_EQ(mvx->FindTempoIndex(1920), 1);
  EXPECT_EQ(mvx->GetTempoCount(), 2);

  LONG ticks = -1;
  LONG tempo = -1;
  ASSERT_EQ(mvx->GetTempoEntry(1, &ticks, &tempo), S_OK);
  EXPECT_EQ(ticks, 1920);
  EXPECT_EQ(tempo, 15000);
  EXPECT_EQ(mvx->GetTempoEntry(2, &ticks, &tempo), E_INVALIDARG);
  EXPECT_EQ(mvx->GetTempoEntry(-1, &ticks, &tempo), E_INVALIDARG);
  EXPECT_EQ(mvx->GetTempoEntry(2, nullptr, &tempo), E_INVALIDARG);
  EXPECT_EQ(mvx->GetTempoEntry(0, nullptr, &tempo), E_POINTER);
  EXPECT_EQ(mvx->GetTempoEntry(0, &ticks, nullptr), E_POINTER);
}

TEST(TimeServerTest, CopyForADuplicatedSequence) {
  FakeSeqServices seqs;
  Server source;
  source->SetTimebase(192);
  source->SetSampleRate(96000.0);
  source->SetNow(0.6);
  TempoEntry change;
  change.tempo = 12000;
  change.tick = 960;
  source->GetTempoMap()->AddTempo(nullptr, change, nullptr);
  MeterKeyEntry waltz;
  waltz.measure = 2;
  waltz.beatsPerMeasure = 3;
  source->GetMeterMap()->AddMeter(waltz);
  seqs.servers = {{kSeqA, source.p}};

  EXPECT_EQ(CTimeServer::CreateCopy(kSeqB), nullptr);  // a sequence without a time server
  Server copy;
  copy.p->Release();
  copy.p = CTimeServer::CreateCopy(kSeqA);
  ASSERT_NE(copy.p, nullptr);
  LONGLONG now = 0;
  copy->GetMidiUTicks(&now);
  EXPECT_EQ(now, kQuarter);
  EXPECT_EQ(copy->GetTimebase(), 192);
  EXPECT_EQ(copy->GetSampleRate(), 96000.0);
  ASSERT_NE(copy->GetTempoMap(), source->GetTempoMap());
  EXPECT_EQ(copy->GetTempoMap()->GetOwner(), copy.p);
  EXPECT_EQ(copy->GetMeterMap()->GetOwner(), copy.p);
  EXPECT_EQ(copy->GetTempoMap()->GetCount(), 2);
  EXPECT_EQ(copy->GetMeterMap()->GetEntry(1).tick, 3840);
  EXPECT_EQ(copy->GetTempoMap()->TicksToSamples(960, 0), 57600);
}

// ---- callback timers -------------------------------------------------------------------------

class LogCallback final : public ITimerCallback {
 public:
  explicit LogCallback(std::vector<std::pair<LogCallback*, void*>>* log) : m_log(log) {}
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT TimeExpired(void* cookie) override {
    m_log->emplace_back(this, cookie);
    if (onFire) onFire(cookie);
    return S_OK;
  }
  int refs = 0;
  std::function<void(void*)> onFire;

 private:
  std::vector<std::pair<LogCallback*, void*>>* m_log;
};

void* Cookie(std::intptr_t n) { return reinterpret_cast<void*>(n); }

class CallbackTimersTest : public ::testing::Test {
 protected:
  kv::ManualClock clock{1000};
  kv::ScopedClockForTesting useClock{clock};
  std::vector<std::pair<LogCallback*, void*>> log;
  using Log = std::vector<std::pair<LogCallback*, void*>>;
};

TEST_F(CallbackTimersTest, TimersFireInDueOrderFromIdleProcessing) {
  LogCallback a(&log);
  {
    CCallbackTimers timers;
    timers.SetTimer(&a, Cookie(100), 100);
    timers.SetTimer(&a, Cookie(300), 300);
    timers.SetTimer(&a, Cookie(200), 200);
    EXPECT_EQ(a.refs, 3);
    timers.OnIdle();
    clock.Advance(99);
    timers.OnIdle();
    EXPECT_TRUE(log.empty());
    clock.Advance(1);
    timers.OnIdle();
    EXPECT_EQ(log, (Log{{&a, Cookie(100)}}));
    clock.Advance(500);
    timers.OnIdle();
    EXPECT_EQ(log, (Log{{&a, Cookie(100)}, {&a, Cookie(200)}, {&a, Cookie(300)}}));
    EXPECT_EQ(a.refs, 0);
  }
}

TEST_F(CallbackTimersTest, SameCallbackAndCookieReplacesANegativeTimeoutCancels) {
  LogCallback a(&log);
  LogCallback b(&log);
  CCallbackTimers timers;
  timers.SetTimer(&a, Cookie(1), 100);
  timers.SetTimer(&b, Cookie(1), 150);
  timers.SetTimer(&a, Cookie(2), 150);
  timers.SetTimer(&a, Cookie(1), 400);  // replaces the first
  timers.SetTimer(&b, Cookie(1), -1);   // cancels b's
  timers.SetTimer(&b, Cookie(7), -1);   // nothing to cancel
  EXPECT_EQ(a.refs, 2);
  EXPECT_EQ(b.refs, 0);
  clock.Advance(200);
  timers.OnIdle();
  EXPECT_EQ(log, (Log{{&a, Cookie(2)}}));
  clock.Advance(200);
  timers.FireDue(GetTickCount());
  EXPECT_EQ(log, (Log{{&a, Cookie(2)}, {&a, Cookie(1)}}));
  EXPECT_EQ(a.refs, 0);
}

TEST_F(CallbackTimersTest, EqualDueTimesFireInTheOrderTheyWereSet) {
  LogCallback a(&log);
  CCallbackTimers timers;
  for (std::intptr_t i = 1; i <= 4; ++i) timers.SetTimer(&a, Cookie(i), 50);
  clock.Advance(50);
  timers.OnIdle();
  EXPECT_EQ(log, (Log{{&a, Cookie(1)}, {&a, Cookie(2)}, {&a, Cookie(3)}, {&a, Cookie(4)}}));
}

TEST_F(CallbackTimersTest, DueTimesWrapWithTheTickCount) {
  clock.Set(0xFFFFFFFFull - 50);
  LogCallback a(&log);
  CCallbackTimers timers;
  timers.SetTimer(&a, Cookie(1), 100);  // due after the wrap, at 49
  timers.SetTimer(&a, Cookie(2), 10);
  clock.Advance(20);
  timers.OnIdle();
  EXPECT_EQ(log, (Log{{&a, Cookie(2)}}));
  clock.Advance(80);
  EXPECT_LT(GetTickCount(), 100u);
  timers.OnIdle();
  EXPECT_EQ(log, (Log{{&a, Cookie(2)}, {&a, Cookie(1)}}));
}

TEST_F(CallbackTimersTest, ACallbackMaySetTimersWhileFiring) {
  LogCallback a(&log);
  CCallbackTimers timers;
  a.onFire = [&](void* cookie) {
    if (cookie == Cookie(1)) timers.SetTimer(&a, Cookie(2), 10);
  };
  timers.SetTimer(&a, Cookie(1), 0);
  timers.OnIdle();
  EXPECT_EQ(log, (Log{{&a, Cookie(1)}}));
  clock.Advance(10);
  timers.OnIdle();
  EXPECT_EQ(log, (Log{{&a, Cookie(1)}, {&a, Cookie(2)}}));
}

TEST_F(CallbackTimersTest, RemainingTimersFireEarliestFirstWhenTheListGoes) {
  LogCallback a(&log);
  {
    CCallbackTimers timers;
    timers.SetTimer(&a, Cookie(3), 3000);
    timers.SetTimer(&a, Cookie(1), 1000);
    timers.SetTimer(&a, Cookie(2), 2000);
  }
  EXPECT_EQ(log, (Log{{&a, Cookie(1)}, {&a, Cookie(2)}, {&a, Cookie(3)}}));
  EXPECT_EQ(a.refs, 0);
}

TEST_F(CallbackTimersTest, TheConverterSetsTimersOnTheProcessWideList) {
  Server server;
  LogCallback a(&log);
  EXPECT_EQ(server->SetTimer(nullptr, Cookie(1), 5), E_POINTER);
  ASSERT_EQ(server->SetTimer(&a, Cookie(9), 25), S_OK);
  GetCallbackTimers().OnIdle();
  EXPECT_TRUE(log.empty());
  clock.Advance(25);
  GetCallbackTimers().OnIdle();
  EXPECT_EQ(log, (Log{{&a, Cookie(9)}}));
  EXPECT_EQ(a.refs, 0);
}

}  // namespace
