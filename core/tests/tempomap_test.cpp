#include "core/tempomap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "core/timeserver.h"
#include "core/transport_services.h"
#include "platform/com/stream.h"

namespace {

struct Server {
  Server() : p(CreateTimeServer()) {}
  ~Server() { p->Release(); }
  CTimeServer* operator->() const { return p; }
  operator CTimeServer*() const { return p; }
  CTimeServer* p;
};

TempoEntry Tempo(std::int32_t tempo, std::int32_t tick) {
  TempoEntry e;
  e.tempo = tempo;
  e.tick = tick;
  return e;
}

// (tick, tempo) of every entry, for comparing a whole map at once.
std::vector<std::pair<int, int>> Entries(const CTempoMap& map) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < map.GetCount(); ++i) out.emplace_back(map.GetEntry(i).tick, map.GetEntry(i).tempo);
  return out;
}
using EntryList = std::vector<std::pair<int, int>>;

CTempoMap* MapWith(CTimeServer* owner, std::initializer_list<std::pair<int, int>> ticksAndTempos) {
  CTempoMap* map = CTempoMap::Create(owner);
  for (const auto& [tick, tempo] : ticksAndTempos) map->AddTempo(nullptr, Tempo(tempo, tick), nullptr);
  return map;
}

struct MapDeleter {
  void operator()(CTempoMap* map) const { CTempoMap::Destroy(map); }
};
using MapPtr = std::unique_ptr<CTempoMap, MapDeleter>;

class FakeTransport final : public kv::midi::ITransportServices {
 public:
  FakeTransport() { kv::midi::SetTransportServices(this); }
  ~FakeTransport() override { kv::midi::SetTransportServices(nullptr); }
  bool IsRunning() const override { return running; }
  bool IsRecording() const override { return false; }
  CSeq* GetActiveSeq() const override { return active; }
  std::int32_t GetMidiPlayTick() const override { return playTick; }
  void SetCoreTempo(std::int32_t tempo100) override { coreTempos.push_back(tempo100); }
  void SetTimingSourceTempoFactor(CTimeServer* server, std::int32_t factor) override {
    factors.emplace_back(server, factor);
  }

  bool running = false;
  CSeq* active = nullptr;
  std::int32_t playTick = 0;
  std::vector<std::int32_t> coreTempos;
  std::vector<std::pair<CTimeServer*, std::int32_t>> factors;
};

class FakeSeqServices final : public ISeqTimeServices {
 public:
  FakeSeqServices() { SetSeqTimeServices(this); }
  ~FakeSeqServices() override { SetSeqTimeServices(nullptr); }
  CTimeServer* GetSeqTimeServer(CSeq* seq) override { return seq == sequence ? server : nullptr; }
  int GetSeqClock(CSeq*) override { return clock; }
  void OnSeqTempoMapChanged(CSeq* seq) override { changed.push_back(seq); }

  CSeq* sequence = nullptr;
  CTimeServer* server = nullptr;
  int clock = 0;
  std::vector<CSeq*> changed;
};

char g_seqTag;
CSeq* const kSeq = reinterpret_cast<CSeq*>(&g_seqTag);

TEST(TempoArithmeticTest, MicrosecondsPerQuarterRoundToNearest) {
  const std::pair<std::int32_t, LONGLONG> cases[] = {
      {10000, 600000}, {12000, 500000}, {7, 857142857}, {1, 6000000000LL}, {25000, 240000}, {0, 0}, {-100, 0}};
  for (const auto& [tempo, us] : cases) EXPECT_EQ(UsPerQuarterFromTempo(tempo), us) << tempo;
}

TEST(TempoArithmeticTest, TempoFromMicrosecondsRoundsHalvesUp) {
  const std::pair<std::uint32_t, std::int32_t> cases[] = {
      {500000, 12000}, {600000, 10000}, {857142857, 7},
      {4000000000u, 2},  // 1.5 exactly: up
      {3999999999u, 2}, {4000000001u, 1}, {0, 0}};
  for (const auto& [us, tempo] : cases) EXPECT_EQ(TempoFromUsPerQuarter(us), tempo) << us;
}

TEST(TempoArithmeticTest, RefTimeToSampleCount) {
  constexpr LONG kMax = std::numeric_limits<LONG>::max();
  struct Case {
    REFERENCE_TIME ref;
    int rate;
    bool round;
    LONG samples;
  };
  const Case cases[] = {
      {10000000, 44100, true, 44100},        {10000000, 44100, false, 44100},
      {1000, 44100, true, 4},                {1000, 44100, false, 4},  // 4.41
      {1200, 44100, true, 5},                {1200, 44100, false, 5},  // 5.292
      {1100, 44100, true, 5},                {1100, 44100, false, 4},  // 4.851
      {864000000000LL, 44100, true, kMax},   {864000000000LL - 1, 1000, false, 86399999},
      {800000000000LL, 44100, true, kMax},   {800000000000LL, 44100, false, kMax},
  };
  for (const Case& c : cases) EXPECT_EQ(RefTimeToSampleCount(c.ref, c.rate, c.round), c.samples) << c.ref;
}

TEST(TempoMapTest, NewMapIsOneHundredBpmFromTickZero) {
  Server server;
  const CTempoMap& map = *server->GetTempoMap();
  ASSERT_EQ(map.GetCount(), 1);
  EXPECT_EQ(map.GetEntry(0).tempo, 10000);
  EXPECT_EQ(map.TickToTime(960), 576000000);
  EXPECT_EQ(map.TicksToSamples(960, 44100), 26460);
  EXPECT_EQ(map.TicksToSamples(960, 0), 26460);  // the owner's rate
  TIME tick = -1;
  map.SamplesToTicks(&tick, 26460, 44100);
  EXPECT_EQ(tick, 960);
  EXPECT_EQ(map.TicksToRefTime(960), 6000000);
  map.RefTimeToTicks(&tick, 6000000);
  EXPECT_EQ(tick, 960);
  EXPECT_EQ(map.SamplesToRefTime(44100), 10000000);
  EXPECT_EQ(map.RefTimeToSamples(10000000), 44100);
  EXPECT_EQ(map.GetMinTempo(), 100.0);
}

TEST(TempoMapTest, ConversionsAcrossATempoChange) {
  Server server;
  CTempoMap& map = *server->GetTempoMap();
  ASSERT_TRUE(map.AddTempo(nullptr, Tempo(5000, 960), nullptr));  // 50 BPM after one quarter
  EXPECT_EQ(map.GetEntry(1).time, 576000000);
  EXPECT_DOUBLE_EQ(map.GetEntry(1).seconds, 0.6);
  EXPECT_DOUBLE_EQ(map.GetEntry(1).microseconds, 600000.0);
  // Tick 1920 is 0.6 s + 1.2 s.
  EXPECT_EQ(map.TickToTime(1920), 1728000000);
  EXPECT_EQ(map.TicksToSamples(1920, 1000), 1800);
  TIME tick = 0;
  map.SamplesToTicks(&tick, 1800, 1000);
  EXPECT_EQ(tick, 1920);
  map.SamplesToTicks(&tick, 1200, 1000);  // 0.6 s into the slow part: half a quarter
  EXPECT_EQ(tick, 1440);
  EXPECT_EQ(map.GetMinTempo(), 50.0);
}

TEST(TempoMapTest, SampleRoundTripHoldsOnEveryTick) {
  Server server;
  CTempoMap& map = *server->GetTempoMap();
  map.AddTempo(nullptr, Tempo(13337, 700), nullptr);
  map.AddTempo(nullptr, Tempo(4000, 5000), nullptr);
  for (TIME t = 0; t < 8000; t += 7) {
    TIME back = -1;
    map.SamplesToTicks(&back, map.TicksToSamples(t, 0), 0);
    EXPECT_EQ(back, t);
  }
}

TEST(TempoMapTest, FindIndexIsTheLastChangeAtOrBefore) {
  Server server;
  MapPtr map(MapWith(server, {{960, 12000}, {1920, 9000}}));
  const std::pair<TIME, int> cases[] = {{-5, 0}, {0, 0}, {959, 0}, {960, 1}, {1919, 1}, {1920, 2}, {1 << 30, 2}};
  for (const auto& [tick, index] : cases) EXPECT_EQ(map->FindIndexAtTick(tick), index) << tick;
  EXPECT_EQ(map->FindIndexAtTime(576000000 - 1), 0);
  EXPECT_EQ(map->FindIndexAtTime(576000000), 1);
  EXPECT_EQ(map->FindIndexAtSeconds(0.6), 1);
  EXPECT_EQ(map->FindIndexAtSeconds(-1.0), 0);
}

TEST(TempoMapTest, AddingAtAnExistingTickReplaces) {
  Server server;
  MapPtr map(MapWith(server, {{1920, 9000}, {960, 12000}}));
  EXPECT_EQ(Entries(*map), (EntryList{{0, 10000}, {960, 12000}, {1920, 9000}}));
  int index = -1;
  ASSERT_TRUE(map->AddTempo(nullptr, Tempo(15000, 960), &index));
  EXPECT_EQ(index, 1);
  ASSERT_TRUE(map->AddTempo(nullptr, Tempo(8000, 0), &index));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(Entries(*map), (EntryList{{0, 8000}, {960, 15000}, {1920, 9000}}));
  EXPECT_EQ(map->GetEntry(2).time, 750000LL * 960 + 400000LL * 960);
}

TEST(TempoMapTest, AddingManyAtOnceEqualsAddingThemOneByOneAndTellsTheSequenceOnce) {
  FakeSeqServices services;
  CSeq* seq = reinterpret_cast<CSeq*>(&g_seqTag);
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    Server server;
    MapPtr single(MapWith(server, {{480, 9000}, {1920, 12000}, {7680, 6000}}));
    MapPtr batch(single->Clone(server));
    std::vector<TempoEntry> added;
    // Ticks drawn from a small range so that some repeat each other and the old changes.
    for (int i = 0; i < 40; ++i) added.push_back(Tempo(800 + static_cast<int>(random() % 24000), static_cast<int>(random() % 20) * 480));
    for (const TempoEntry& e : added) ASSERT_TRUE(single->AddTempo(nullptr, e, nullptr));
    services.changed.clear();
    ASSERT_TRUE(batch->AddTempos(seq, added.data(), static_cast<int>(added.size())));
    EXPECT_EQ(services.changed, std::vector<CSeq*>{seq});
    ASSERT_EQ(Entries(*batch), Entries(*single));
    for (int i = 0; i < batch->GetCount(); ++i) {
      EXPECT_EQ(batch->GetEntry(i).time, single->GetEntry(i).time);
      EXPECT_EQ(batch->GetEntry(i).seconds, single->GetEntry(i).seconds);
    }
  }
  Server server;
  MapPtr map(MapWith(server, {{960, 12000}}));
  const TempoEntry refused[] = {Tempo(9000, 480), Tempo(0, 1440)};
  EXPECT_FALSE(map->AddTempos(nullptr, refused, 2));
  EXPECT_EQ(Entries(*map), (EntryList{{0, 10000}, {960, 12000}}));
}

TEST(TempoMapTest, RefusesTemposOfZeroOrBelow) {
  Server server;
  CTempoMap& map = *server->GetTempoMap();
  EXPECT_FALSE(map.AddTempo(nullptr, Tempo(0, 960), nullptr));
  EXPECT_FALSE(map.AddTempo(nullptr, Tempo(-1, 0), nullptr));
  EXPECT_FALSE(map.SetEntry(0, Tempo(0, 0), nullptr));
  EXPECT_FALSE(map.ResetToTempo(nullptr, Tempo(0, 0)));
  EXPECT_EQ(Entries(map), (EntryList{{0, 10000}}));
}

TEST(TempoMapTest, RemovingTheFirstChangeMovesTheNextToTickZero) {
  Server server;
  MapPtr map(MapWith(server, {{1920, 12000}}));
  ASSERT_TRUE(map->RemoveAt(nullptr, 0));
  EXPECT_EQ(Entries(*map), (EntryList{{0, 12000}}));
  EXPECT_EQ(map->GetEntry(0).time, 0);
  EXPECT_FALSE(map->RemoveAt(nullptr, 0));  // the last change stays
  EXPECT_FALSE(map->RemoveAt(nullptr, 5));
  EXPECT_EQ(map->GetCount(), 1);
}

TEST(TempoMapTest, ResetLeavesOneTempoAtTickZero) {
  Server server;
  MapPtr map(MapWith(server, {{960, 12000}, {1920, 9000}}));
  ASSERT_TRUE(map->ResetToTempo(nullptr, Tempo(14000, 3840)));
  EXPECT_EQ(Entries(*map), (EntryList{{0, 14000}}));
}

TEST(TempoMapTest, CopyRangeCases) {
  Server server;
  struct Case {
    const char* name;
    std::initializer_list<std::pair<int, int>> map;
    TIME start, end;
    int shift;
    EntryList remaining;
    EntryList copied;
    int notEmpty;
  };
  const Case cases[] = {
      // The search starts at the change at the start tick itself.
      {"at start", {{960, 12000}, {1920, 9000}}, 960, 1920, 0, {{0, 10000}, {1920, 9000}}, {{0, 12000}}, 1},
      {"at start, shifted", {{960, 12000}, {1920, 9000}}, 960, 1920, 1, {{0, 10000}, {960, 9000}}, {{0, 12000}}, 1},
      // The change in effect before the start is copied to tick 0 and stays.
      {"inside", {{960, 12000}}, 480, 1440, 0, {{0, 10000}}, {{0, 10000}, {480, 12000}}, 1},
      {"nothing inside", {{960, 12000}}, 100, 200, 0, {{0, 10000}, {960, 12000}}, {{0, 10000}}, 0},
      // Cutting from 0 with the shift lands the next change on tick 0: it is the one in effect.
      {"from zero, shifted", {{960, 12000}}, 0, 960, 1, {{0, 12000}}, {{0, 10000}}, 1},
  };
  for (const Case& c : cases) {
    MapPtr map(MapWith(server, c.map));
    MapPtr destination(CTempoMap::Create(server));
    int notEmpty = 0;
    ASSERT_TRUE(map->CopyRange(nullptr, destination.get(), c.start, c.end, c.shift, &notEmpty)) << c.name;
    EXPECT_EQ(Entries(*map), c.remaining) << c.name;
    EXPECT_EQ(Entries(*destination), c.copied) << c.name;
    EXPECT_EQ(notEmpty, c.notEmpty) << c.name;
    EXPECT_EQ(map->GetEntry(0).time, 0) << c.name;
  }
}

TEST(TempoMapTest, PasteRangeOverwritesOrInserts) {
  Server server;
  MapPtr source(MapWith(server, {{480, 9000}}));  // 100 BPM at 0, 90 BPM at 480

  MapPtr overwrite(MapWith(server, {{960, 12000}, {2000, 13000}, {5000, 7000}}));
  ASSERT_TRUE(overwrite->PasteRange(nullptr, source.get(), 960, 2, 960, 0));
  EXPECT_EQ(Entries(*overwrite),
            (EntryList{{0, 10000}, {960, 10000}, {1440, 9000}, {1920, 10000}, {2400, 9000}, {5000, 7000}}));

  MapPtr insert(MapWith(server, {{960, 12000}, {2000, 13000}}));
  ASSERT_TRUE(insert->PasteRange(nullptr, source.get(), 960, 1, 960, 1));
  EXPECT_EQ(Entries(*insert), (EntryList{{0, 10000}, {960, 10000}, {1440, 9000}, {1920, 12000}, {2960, 13000}}));

  // A map pasted into itself reads what it held before the paste.
  MapPtr self(MapWith(server, {{480, 9000}}));
  ASSERT_TRUE(self->PasteRange(nullptr, self.get(), 960, 1, 960, 1));
  EXPECT_EQ(Entries(*self), (EntryList{{0, 10000}, {480, 9000}, {960, 10000}, {1440, 9000}}));
}

TEST(TempoMapTest, InsertTimeMovesLaterChanges) {
  Server server;
  MapPtr map(MapWith(server, {{960, 12000}, {1920, 9000}}));
  ASSERT_TRUE(map->InsertTime(nullptr, 1920, 2, 480));
  EXPECT_EQ(Entries(*map), (EntryList{{0, 10000}, {960, 12000}, {2880, 9000}}));
  EXPECT_EQ(map->GetEntry(2).time, 600000LL * 960 + 500000LL * 1920);
}

TEST(TempoMapTest, CloneAndSwapKeepTheirOwners) {
  Server a;
  Server b;
  CTempoMap& first = *a->GetTempoMap();
  first.AddTempo(nullptr, Tempo(12000, 960), nullptr);
  first.SetSmpteFormat(1);
  first.SetSmpteOffset(90000);
  first.SetTempoFactor(2, 200);
  MapPtr clone(first.Clone(b));
  EXPECT_EQ(clone->GetOwner(), b.p);
  EXPECT_EQ(Entries(*clone), Entries(first));
  EXPECT_EQ(clone->GetSmpteFormat(), 1);
  EXPECT_EQ(clone->GetSmpteOffset(), 90000);
  EXPECT_EQ(clone->GetTempoFactor(2), 200);

  CTempoMap& second = *b->GetTempoMap();
  second.Swap(first);
  EXPECT_EQ(first.GetOwner(), a.p);
  EXPECT_EQ(second.GetOwner(), b.p);
  EXPECT_EQ(Entries(first), (EntryList{{0, 10000}}));
  EXPECT_EQ(Entries(second), (EntryList{{0, 10000}, {960, 12000}}));
  EXPECT_EQ(second.GetSmpteOffset(), 90000);
}

TEST(TempoMapTest, EditsWithASequenceTellIt) {
  Server server;
  FakeSeqServices seqs;
  CTempoMap& map = *server->GetTempoMap();
  map.AddTempo(kSeq, Tempo(12000, 960), nullptr);
  map.AddTempo(nullptr, Tempo(12000, 1920), nullptr);
  map.RemoveAt(kSeq, 2);
  map.SetEntry(1, Tempo(11000, 960), nullptr);  // no sequence: no recalculation, nobody told
  EXPECT_EQ(seqs.changed, (std::vector<CSeq*>{kSeq, kSeq}));
}

TEST(TempoMapTest, EditOfThePlayingTempoReachesTheSequencerCore) {
  Server server;
  FakeTransport transport;
  FakeSeqServices seqs;
  seqs.sequence = kSeq;
  seqs.server = server;
  transport.active = kSeq;
  transport.running = true;
  transport.playTick = 1000;
  CTempoMap& map = *server->GetTempoMap();

  map.AddTempo(nullptr, Tempo(12000, 960), nullptr);  // in effect at the play position
  map.AddTempo(nullptr, Tempo(9000, 1920), nullptr);  // not yet
  EXPECT_EQ(transport.coreTempos, (std::vector<std::int32_t>{12000}));

  seqs.clock = 1;  // an outside clock: the core follows it, not the map
  map.SetEntry(1, Tempo(13000, 960), nullptr);
  transport.running = false;
  seqs.clock = 0;
  map.SetEntry(1, Tempo(14000, 960), nullptr);
  EXPECT_EQ(transport.coreTempos, (std::vector<std::int32_t>{12000}));
}

TEST(TempoMapTest, TempoFactorHandOver) {
  Server server;
  FakeTransport transport;
  CTempoMap& map = *server->GetTempoMap();
  EXPECT_EQ(map.GetSelectedTempoFactor(), 1);
  map.SetTempoFactor(0, 40);
  map.SelectTempoFactor(0);
  map.SelectTempoFactor(3);  // out of range: ignored
  map.SetTempoFactor(-1, 5);
  using Hand = std::pair<CTimeServer*, std::int32_t>;
  EXPECT_EQ(transport.factors, (std::vector<Hand>{{server.p, 64}, {server.p, 40}}));
  EXPECT_EQ(map.GetSelectedTempoFactor(), 0);
}

// ---- stored form ---------------------------------------------------------------------------

struct Stream {
  Stream() { EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &p), S_OK); }
  ~Stream() { p->Release(); }
  void Rewind() const {
    LARGE_INTEGER zero{0};
    p->Seek(zero, STREAM_SEEK_SET, nullptr);
  }
  std::vector<BYTE> Bytes() const {
    STATSTG stat{};
    p->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    Rewind();
    ULONG read = 0;
    p->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
  }
  void Put(const std::vector<BYTE>& bytes) const {
    ULARGE_INTEGER zero{0};
    p->SetSize(zero);
    Rewind();
    p->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    Rewind();
  }
  IStream* p = nullptr;
};

void PutU32(std::vector<BYTE>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// A whole tempo-map chunk: header, the six settings, the count and the entries.
std::vector<BYTE> TempoChunk(const std::vector<std::uint32_t>& settings, std::uint32_t count,
                             const std::vector<std::pair<std::int32_t, std::int32_t>>& entries) {
  std::vector<BYTE> body;
  for (std::uint32_t v : settings) PutU32(body, v);
  PutU32(body, count);
  for (const auto& [tempo, tick] : entries) {
    PutU32(body, static_cast<std::uint32_t>(tempo));
    PutU32(body, static_cast<std::uint32_t>(tick));
  }
  std::vector<BYTE> chunk;
  const std::uint64_t length = 12 + body.size();
  for (int i = 0; i < 8; ++i) chunk.push_back(static_cast<BYTE>(length >> (8 * i)));
  PutU32(chunk, 0x10120000);
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

TEST(TempoMapPersistTest, StoredFormIsLittleEndianFixedWidth) {
  Server server;
  CTempoMap& map = *server->GetTempoMap();
  map.AddTempo(nullptr, Tempo(12000, 960), nullptr);
  map.SetSmpteFormat(2);
  map.SetSmpteOffset(-3);
  Stream stream;
  ASSERT_EQ(map.Save(stream.p, TRUE), S_OK);
  EXPECT_EQ(stream.Bytes(), TempoChunk({2, 0xFFFFFFFDu, 1, 32, 64, 128}, 2, {{10000, 0}, {12000, 960}}));
  ULARGE_INTEGER size{};
  ASSERT_EQ(map.GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, stream.Bytes().size());
}

TEST(TempoMapPersistTest, RoundTripRestoresEntriesTimesAndSettings) {
  Server from;
  CTempoMap& map = *from->GetTempoMap();
  map.AddTempo(nullptr, Tempo(12000, 960), nullptr);
  map.AddTempo(nullptr, Tempo(7000, 4000), nullptr);
  map.SetSmpteFormat(0);
  map.SetSmpteOffset(1234);
  map.SetTempoFactor(1, 99);
  map.SelectTempoFactor(2);
  Stream stream;
  ASSERT_EQ(map.Save(stream.p, TRUE), S_OK);

  Server to;
  CTempoMap& loaded = *to->GetTempoMap();
  stream.Rewind();
  ASSERT_EQ(loaded.Load(stream.p), S_OK);
  EXPECT_EQ(Entries(loaded), Entries(map));
  EXPECT_EQ(loaded.GetEntry(2).time, map.GetEntry(2).time);
  EXPECT_EQ(loaded.GetSmpteFormat(), 0);
  EXPECT_EQ(loaded.GetSmpteOffset(), 1234);
  EXPECT_EQ(loaded.GetTempoFactor(1), 99);
  EXPECT_EQ(loaded.GetSelectedTempoFactor(), 2);
}

TEST(TempoMapPersistTest, StoredEntriesWithoutTickZeroKeepTheDefaultFirstTempo) {
  Server server;
  Stream stream;
  stream.Put(TempoChunk({3, 0, 1, 32, 64, 128}, 1, {{9000, 960}}));
  ASSERT_EQ(server->GetTempoMap()->Load(stream.p), S_OK);
  EXPECT_EQ(Entries(*server->GetTempoMap()), (EntryList{{0, 10000}, {960, 9000}}));
}

TEST(TempoMapPersistTest, DamagedContentsAreRefusedWithALoadProblem) {
  struct Case {
    const char* name;
    std::vector<BYTE> chunk;
    HRESULT expected;
  };
  const std::vector<std::uint32_t> settings = {3, 0, 1, 32, 64, 128};
  const Case cases[] = {
      {"tempo 0", TempoChunk(settings, 1, {{0, 960}}), PERSIST_E_BADCONTENT},
      {"negative tempo", TempoChunk(settings, 1, {{-12000, 960}}), PERSIST_E_BADCONTENT},
      {"negative tick", TempoChunk(settings, 1, {{12000, -960}}), PERSIST_E_BADCONTENT},
      {"factor index 3", TempoChunk({3, 0, 3, 32, 64, 128}, 0, {}), PERSIST_E_BADCONTENT},
      {"count beyond the body", TempoChunk(settings, 1000000, {{12000, 960}}), STG_E_READFAULT},
      // A chunk that claims version 1 is read in the nested form: its settings make no header.
      {"claims version 1", [] {
         auto c = TempoChunk({3, 0, 1, 32, 64, 128}, 0, {});
         c[8] = 1;  // persist id 0x10120001
         return c;
       }(),
       STG_E_INVALIDHEADER},
  };
  for (const Case& c : cases) {
    Server server;
    Stream stream;
    stream.Put(c.chunk);
    EXPECT_EQ(server->GetTempoMap()->Load(stream.p), c.expected) << c.name;
    // Whatever was read, the map still converts without fault.
    EXPECT_GE(server->GetTempoMap()->GetCount(), 1) << c.name;
    EXPECT_GT(server->GetTempoMap()->TicksToSamples(1920, 0), 0) << c.name;
  }
}

TEST(TempoMapPersistTest, PersistKnowsOnlyVersionZero) {
  Server server;
  Stream stream;
  CPersistArchive archive(stream.p, TRUE, FALSE);
  EXPECT_EQ(server->GetTempoMap()->Persist(MakePersistId(CTempoMap::kClassId, 1), &archive), PERSIST_E_UNKNOWNVERSION);
  EXPECT_TRUE(stream.Bytes().empty());
}

TEST(TempoMapPersistTest, EveryTruncationFailsCleanly) {
  const std::vector<BYTE> whole = TempoChunk({3, 0, 1, 32, 64, 128}, 2, {{10000, 0}, {12000, 960}});
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    Server server;
    Stream stream;
    stream.Put(std::vector<BYTE>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    const HRESULT hr = server->GetTempoMap()->Load(stream.p);
    EXPECT_TRUE(hr == STG_E_READFAULT) << "cut at " << cut << ": " << std::hex << hr;
  }
}

// Conversions kept between play windows are checked against the map's change stamp: every edit
// path, a load and both sides of a swap must give a stamp no map had before; reading must not.
TEST(TempoMapTest, EveryEditGivesAStampNoMapHadBefore) {
  Server server;
  Server other;
  CTempoMap& map = *server->GetTempoMap();
  CTempoMap& spare = *other->GetTempoMap();
  std::vector<std::uint64_t> seen = {map.GetChangeStamp(), spare.GetChangeStamp()};
  EXPECT_NE(seen[0], 0u);
  EXPECT_NE(seen[0], seen[1]);
  Stream stored;
  ASSERT_EQ(MapPtr(MapWith(server, {{960, 7000}, {3840, 15000}}))->Save(stored.p, TRUE), S_OK);
  const TempoEntry added[] = {Tempo(9000, 480), Tempo(11000, 2400)};
  struct Edit {
    const char* name;
    std::function<void()> apply;
  };
  const Edit edits[] = {
      {"add", [&] { ASSERT_TRUE(map.AddTempo(nullptr, Tempo(12000, 960), nullptr)); }},
      {"add many", [&] { ASSERT_TRUE(map.AddTempos(nullptr, added, 2)); }},
      {"set without a recompute", [&] { ASSERT_TRUE(map.SetEntry(1, Tempo(8000, 480), nullptr)); }},
      {"remove", [&] { ASSERT_TRUE(map.RemoveAt(nullptr, 1)); }},
      {"insert time", [&] { ASSERT_TRUE(map.InsertTime(nullptr, 100, 1, 480)); }},
      {"copy and shift", [&] { ASSERT_TRUE(map.CopyRange(nullptr, nullptr, 0, 600, 1, nullptr)); }},
      {"paste", [&] { ASSERT_TRUE(map.PasteRange(nullptr, &spare, 1920, 1, 960, 1)); }},
      {"reset", [&] { ASSERT_TRUE(map.ResetToTempo(nullptr, Tempo(13000, 0))); }},
      {"recompute", [&] { map.RecalcTimes(nullptr, 0); }},
      {"load", [&] {
         stored.Rewind();
         ASSERT_EQ(map.Load(stored.p), S_OK);
       }},
  };
  for (const Edit& e : edits) {
    e.apply();
    const std::uint64_t stamp = map.GetChangeStamp();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), stamp), 0) << e.name;
    seen.push_back(stamp);
    TIME tick = 0;
    map.RefTimeToTicks(&tick, map.TicksToRefTime(1920));
    map.TickToTime(5000);
    EXPECT_EQ(map.GetChangeStamp(), stamp) << e.name << ": reading changed the stamp";
  }
  map.Swap(spare);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), map.GetChangeStamp()), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), spare.GetChangeStamp()), 0);
  EXPECT_NE(map.GetChangeStamp(), spare.GetChangeStamp());
}

}  // namespace
