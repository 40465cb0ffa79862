#include "core/metermap.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/timeserver.h"
#include "platform/com/stream.h"

namespace {

struct Server {
  Server() : p(CreateTimeServer()) {}
  ~Server() { p->Release(); }
  CTimeServer* operator->() const { return p; }
  operator CTimeServer*() const { return p; }
  CTimeServer* p;
};

MeterKeyEntry Meter(int measure, int beats, int exponent, int key = 0) {
  MeterKeyEntry e;
  e.measure = measure;
  e.beatsPerMeasure = beats;
  e.beatValueExponent = exponent;
  e.keySignature = key;
  return e;
}

// (measure, beats, exponent, tick) of every entry.
using MeterList = std::vector<std::tuple<int, int, int, int>>;
MeterList Entries(const CMeterMap& map) {
  MeterList out;
  for (int i = 0; i < map.GetCount(); ++i) {
    const MeterKeyEntry& e = map.GetEntry(i);
    out.emplace_back(e.measure, e.beatsPerMeasure, e.beatValueExponent, e.tick);
  }
  return out;
}

std::string Mbt(const CMeterMap& map, TIME tick, int pad = 0) {
  char text[32];
  map.FormatMBT(tick, text, sizeof text, pad);
  return text;
}

TIME Ticks(const CMeterMap& map, int measure, int beat, int tick) {
  TIME out = -1;
  map.MBTToTicks(&out, measure, beat, tick);
  return out;
}

struct MapDeleter {
  void operator()(CMeterMap* map) const { CMeterMap::Destroy(map); }
};
using MapPtr = std::unique_ptr<CMeterMap, MapDeleter>;

// 4/4, then 3/4 from measure 3 (tick 7680), then 6/8 from measure 5 (tick 13440).
void AddThreeFourAndSixEight(CMeterMap& map) {
  ASSERT_TRUE(map.AddMeter(Meter(3, 3, 2)));
  ASSERT_TRUE(map.AddMeter(Meter(5, 6, 3)));
}

TEST(MeterMapTest, NewMapIsFourFourFromTickZero) {
  Server server;
  const CMeterMap& map = *server->GetMeterMap();
  EXPECT_EQ(Entries(map), (MeterList{{1, 4, 2, 0}}));
  const std::pair<TIME, const char*> cases[] = {{0, "1:1:000"}, {960, "1:2:000"}, {3840, "2:1:000"}, {3839, "1:4:959"}};
  for (const auto& [tick, text] : cases) EXPECT_EQ(Mbt(map, tick), text) << tick;
  EXPECT_EQ(Mbt(map, 3840, 1), "2:01:000");
  EXPECT_EQ(map.GetTicksPerBeatAt(0), 960);
  EXPECT_EQ(map.GetTicksPerMeasureAt(0), 3840);
}

TEST(MeterMapTest, MeterChangesPlaceMeasuresByTheMetersBefore) {
  Server server;
  CMeterMap& map = *server->GetMeterMap();
  AddThreeFourAndSixEight(map);
  EXPECT_EQ(Entries(map), (MeterList{{1, 4, 2, 0}, {3, 3, 2, 7680}, {5, 6, 3, 13440}}));
  EXPECT_EQ(map.GetEntry(2).ticksPerBeat, 480);
  EXPECT_EQ(map.GetEntry(2).ticksPerMeasure, 2880);
  struct Case {
    TIME tick;
    int measure, beat, inBeat;
  };
  const Case cases[] = {{7680, 3, 1, 0},  {7680 + 2880, 4, 1, 0}, {7679, 2, 4, 959},
                        {13440, 5, 1, 0}, {13440 + 2880 + 481, 6, 2, 1}, {-1, 1, 1, -1}};
  for (const Case& c : cases) {
    int m = 0;
    int b = 0;
    int t = 0;
    map.TicksToMBT(c.tick, &m, &b, &t);
    EXPECT_EQ(std::make_tuple(m, b, t), std::make_tuple(c.measure, c.beat, c.inBeat)) << c.tick;
    if (c.tick >= 0) {
      EXPECT_EQ(Ticks(map, c.measure, c.beat, c.inBeat), c.tick) << c.tick;
    }
  }
  // A beat past the measure's last one runs on into the following measures.
  EXPECT_EQ(Ticks(map, 3, 4, 0), 7680 + 2880);
  EXPECT_EQ(map.TicksToMeasure(13439), 4);
}

TEST(MeterMapTest, ParseAndFormatFollowTheProjectTimebase) {
  Server server;
  ASSERT_EQ(server->SetTimebase(120), S_OK);
  const CMeterMap& map = *server->GetMeterMap();
  EXPECT_EQ(Mbt(map, 959), "1:1:119");
  struct Case {
    const char* text;
    int measure, beat, tick;
  };
  const Case cases[] = {
      {"5.2.60", 5, 2, 480},  {"5:2:60", 5, 2, 480},     {"5 2 60", 5, 2, 480}, {"5|2|60", 5, 2, 480},
      {"0:0:0", 1, 1, 0},     {"1234567:3:0", 1, 3, 0},  {"", 1, 1, 0},         {"7", 7, 1, 0},
      {"::9::2", 9, 2, 0},    {"12345:1:119", 12345, 1, 952},
  };
  for (const Case& c : cases) {
    int m = 0;
    int b = 0;
    int t = 0;
    map.ParseMBT(c.text, &m, &b, &t);
    EXPECT_EQ(std::make_tuple(m, b, t), std::make_tuple(c.measure, c.beat, c.tick)) << c.text;
  }
}

TEST(MeterMapTest, FormatNeverWritesPastTheBuffer) {
  Server server;
  char text[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(server->GetMeterMap()->FormatMBT(3840 * 99, text, 5, 1), 4);
  EXPECT_STREQ(text, "100:");
  EXPECT_EQ(text[5], 'x');
}

TEST(MeterMapTest, NeighbouringMeasureAndBeatStarts) {
  Server server;
  CMeterMap& map = *server->GetMeterMap();
  AddThreeFourAndSixEight(map);
  struct Case {
    const char* name;
    void (CMeterMap::*op)(TIME, TIME*) const;
    TIME from, to;
  };
  const Case cases[] = {
      {"prev measure of 3:1:000", &CMeterMap::GetPrevMeasureTick, 7680, 3840},
      {"prev measure of 3:2:100", &CMeterMap::GetPrevMeasureTick, 7680 + 960 + 100, 7680},
      {"prev measure of 1:1:000", &CMeterMap::GetPrevMeasureTick, 0, 0},
      {"next measure of 2:3:005", &CMeterMap::GetNextMeasureTick, 3840 + 1925, 7680},
      {"next measure of 3:1:000", &CMeterMap::GetNextMeasureTick, 7680, 7680 + 2880},
      {"prev beat of 3:1:000 (4/4 before)", &CMeterMap::GetPrevBeatTick, 7680, 3840 + 2880},
      {"prev beat of 5:1:000 (3/4 before)", &CMeterMap::GetPrevBeatTick, 13440, 13440 - 960},
      {"prev beat of 3:2:010", &CMeterMap::GetPrevBeatTick, 7680 + 970, 7680 + 960},
      {"prev beat of 3:2:000", &CMeterMap::GetPrevBeatTick, 7680 + 960, 7680},
      {"prev beat of 1:1:000", &CMeterMap::GetPrevBeatTick, 0, 0},
      {"next beat of 5:1:100 (6/8)", &CMeterMap::GetNextBeatTick, 13540, 13920},
  };
  for (const Case& c : cases) {
    TIME out = -1;
    (map.*c.op)(c.from, &out);
    EXPECT_EQ(out, c.to) << c.name;
  }
}

TEST(MeterMapTest, EditingKeepsMeasureOneAtTickZero) {
  Server server;
  CMeterMap& map = *server->GetMeterMap();
  ASSERT_TRUE(map.AddMeter(Meter(1, 3, 2)));  // replaces the default
  EXPECT_EQ(Entries(map), (MeterList{{1, 3, 2, 0}}));
  ASSERT_TRUE(map.AddMeter(Meter(4, 5, 3)));
  ASSERT_TRUE(map.RemoveAt(0));
  EXPECT_EQ(Entries(map), (MeterList{{1, 5, 3, 0}}));
  EXPECT_FALSE(map.RemoveAt(0));  // the last change stays
  ASSERT_TRUE(map.SetEntry(0, Meter(1, 7, 3), 1));
  EXPECT_EQ(map.GetEntry(0).ticksPerMeasure, 7 * 480);
}

TEST(MeterMapTest, RefusesMetersThatWouldBreakTheArithmetic) {
  Server server;
  CMeterMap& map = *server->GetMeterMap();
  const MeterKeyEntry bad[] = {Meter(2, 0, 2), Meter(2, -3, 2), Meter(2, 4, kMaxBeatExponent + 1), Meter(2, 4, -1),
                               Meter(2, 4, 31)};
  for (const MeterKeyEntry& e : bad) {
    EXPECT_FALSE(map.AddMeter(e)) << e.beatsPerMeasure << "/" << e.beatValueExponent;
    EXPECT_FALSE(map.SetEntry(0, e, 1));
  }
  EXPECT_EQ(Entries(map), (MeterList{{1, 4, 2, 0}}));
  EXPECT_TRUE(map.AddMeter(Meter(2, 1, kMaxBeatExponent)));
  EXPECT_EQ(map.GetEntry(1).ticksPerBeat, 15);
}

TEST(MeterMapTest, CopyPasteAndInsertMeasures) {
  Server server;
  CMeterMap& map = *server->GetMeterMap();
  AddThreeFourAndSixEight(map);

  MapPtr cut(CMeterMap::Create(server));
  int notEmpty = 0;
  ASSERT_TRUE(map.CopyRange(cut.get(), 3, 5, 1, &notEmpty));
  EXPECT_EQ(notEmpty, 1);
  EXPECT_EQ(Entries(*cut), (MeterList{{1, 3, 2, 0}}));
  EXPECT_EQ(Entries(map), (MeterList{{1, 4, 2, 0}, {3, 6, 3, 7680}}));

  ASSERT_TRUE(map.PasteRange(cut.get(), 3, 2, 2, 1));  // two 2-measure copies of 3/4 at measure 3
  EXPECT_EQ(Entries(map), (MeterList{{1, 4, 2, 0}, {3, 3, 2, 7680}, {5, 3, 2, 7680 + 2 * 2880},
                                     {7, 6, 3, 7680 + 4 * 2880}}));

  ASSERT_TRUE(map.InsertMeasures(5, 1, 2));
  EXPECT_EQ(Entries(map), (MeterList{{1, 4, 2, 0}, {3, 3, 2, 7680}, {7, 3, 2, 7680 + 4 * 2880},
                                     {9, 6, 3, 7680 + 6 * 2880}}));

  // A cut from measure 1 with the shift: the change that lands on measure 1 wins.
  ASSERT_TRUE(map.CopyRange(nullptr, 1, 3, 1, nullptr));
  EXPECT_EQ(std::get<0>(Entries(map)[0]), 1);
  EXPECT_EQ(std::get<1>(Entries(map)[0]), 3);
  EXPECT_EQ(map.GetCount(), 3);
}

// ---- stored form ---------------------------------------------------------------------------

struct Stream {
  Stream() { EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &p), S_OK); }
  ~Stream() { p->Release(); }
  std::vector<BYTE> Bytes() const {
    STATSTG stat{};
    p->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    Rewind();
    p->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    return bytes;
  }
  void Rewind() const {
    LARGE_INTEGER zero{0};
    p->Seek(zero, STREAM_SEEK_SET, nullptr);
  }
  void Put(const std::vector<BYTE>& bytes) const {
    p->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    Rewind();
  }
  IStream* p = nullptr;
};

std::vector<BYTE> MeterChunk(const std::vector<std::vector<BYTE>>& entries) {
  std::vector<BYTE> chunk;
  const std::uint64_t length = 12 + 4 + 7 * entries.size();
  for (int i = 0; i < 8; ++i) chunk.push_back(static_cast<BYTE>(length >> (8 * i)));
  for (BYTE b : {0x00, 0x00, 0x0D, 0x10}) chunk.push_back(b);
  const auto count = static_cast<std::uint32_t>(entries.size());
  for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<BYTE>(count >> (8 * i)));
  for (const auto& e : entries) chunk.insert(chunk.end(), e.begin(), e.end());
  return chunk;
}

TEST(MeterMapPersistTest, StoredFormAndRoundTrip) {
  Server from;
  CMeterMap& map = *from->GetMeterMap();
  ASSERT_TRUE(map.AddMeter(Meter(300, 7, 3, -3)));
  Stream stream;
  ASSERT_EQ(map.Save(stream.p, TRUE), S_OK);
  EXPECT_EQ(stream.Bytes(), MeterChunk({{1, 0, 0, 0, 4, 2, 0}, {0x2C, 0x01, 0, 0, 7, 3, 0xFD}}));

  Server to;
  stream.Rewind();
  ASSERT_EQ(to->GetMeterMap()->Load(stream.p), S_OK);
  EXPECT_EQ(Entries(*to->GetMeterMap()), Entries(map));
  EXPECT_EQ(to->GetMeterMap()->GetEntry(1).keySignature, -3);
}

TEST(MeterMapPersistTest, DamagedMetersAreRefusedWithALoadProblem) {
  struct Case {
    const char* name;
    std::vector<BYTE> entry;
    HRESULT expected;
  };
  const Case cases[] = {
      {"0 beats", {2, 0, 0, 0, 0, 2, 0}, PERSIST_E_BADCONTENT},
      {"negative beats", {2, 0, 0, 0, 0x80, 2, 0}, PERSIST_E_BADCONTENT},
      {"exponent 9", {2, 0, 0, 0, 4, 9, 0}, PERSIST_E_BADCONTENT},
      {"exponent 255", {2, 0, 0, 0, 4, 0xFF, 0}, PERSIST_E_BADCONTENT},
      {"measure 0", {0, 0, 0, 0, 4, 2, 0}, PERSIST_E_BADCONTENT},
      {"good", {2, 0, 0, 0, 127, 8, 0x7F}, S_OK},
  };
  for (const Case& c : cases) {
    Server server;
    Stream stream;
    stream.Put(MeterChunk({c.entry}));
    EXPECT_EQ(server->GetMeterMap()->Load(stream.p), c.expected) << c.name;
    EXPECT_GT(server->GetMeterMap()->TicksToMeasure(1 << 20), 0) << c.name;
  }
  // A count that the body cannot hold fails before anything is read.
  Server server;
  Stream stream;
  auto chunk = MeterChunk({{2, 0, 0, 0, 3, 2, 0}});
  chunk[12] = 0xFF;
  chunk[13] = 0xFF;
  stream.Put(chunk);
  EXPECT_EQ(server->GetMeterMap()->Load(stream.p), STG_E_READFAULT);
  EXPECT_EQ(server->GetMeterMap()->GetCount(), 1);
}

}  // namespace
