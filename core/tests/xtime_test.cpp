#include "core/xtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/timeserver.h"
#include "platform/mfc/olestreamfile.h"

namespace {

constexpr LONGLONG kQuarter = kUTicksPerQuarter;

// A time server released at the end of the test.
struct Server {
  Server() : p(CreateTimeServer()) {}
  ~Server() { p->Release(); }
  CTimeServer* operator->() const { return p; }
  operator CTimeServer*() const { return p; }
  CTimeServer* p;
};

// 100 BPM up to tick 960 (0.6 s), 50 BPM from there on.
void SlowDownAtTick960(CTimeServer* server) {
  TempoEntry slow;
  slow.tempo = 5000;
  slow.tick = 960;
  ASSERT_TRUE(server->GetTempoMap()->AddTempo(nullptr, slow, nullptr));
}

CXTime Seconds(ITimeConvert* converter, double seconds) {
  return CXTime(converter, XTimeValue::FromSeconds(seconds));
}

CXTime UTicks(ITimeConvert* converter, LONGLONG count) { return CXTime(converter, XTimeUTicks{count}); }

// Counts references, converts 1 s to 1000 UTicks, and remembers the start it was handed.
class CountingConverter final : public ITimeConvert {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  LONGLONG ToUTicks(double s, double start) override {
    ++calls;
    lastStart = start;
    return static_cast<LONGLONG>(std::llround(s * 1000));
  }
  double ToSeconds(LONGLONG t, LONGLONG start) override {
    ++calls;
    lastStart = static_cast<double>(start);
    return static_cast<double>(t) / 1000;
  }
  HRESULT GetMidiRefTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT GetMidiUTicks(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetSampleRate(double) override { return E_NOTIMPL; }
  double GetSampleRate() override { return 8000.0; }
  LONG RefTime2Sample(REFERENCE_TIME) override { return 0; }
  HRESULT SetTimer(ITimerCallback*, void*, LONG) override { return E_NOTIMPL; }

  int refs = 0;
  int calls = 0;
  double lastStart = -1;
};

TEST(XTimeValueTest, UTicksFormStoresLow48BitsUnderTheMark) {
  struct Case {
    LONGLONG count;
    std::uint64_t bits;
    LONGLONG readBack;
  };
  const Case cases[] = {
      {-1, 0xFFFFFFFFFFFFFFFFull, -1},
      {0, 0xFFFF000000000000ull, 0},
      {65536, 0xFFFF000000010000ull, 65536},
      {(1LL << 47) - 1, 0xFFFF7FFFFFFFFFFFull, (1LL << 47) - 1},
      {1LL << 47, 0xFFFF800000000000ull, -(1LL << 47)},
      {-(1LL << 47), 0xFFFF800000000000ull, -(1LL << 47)},
  };
  for (const Case& c : cases) {
    const XTimeValue v = XTimeValue::FromUTicks(c.count);
    EXPECT_EQ(v.bits, c.bits) << c.count;
    EXPECT_TRUE(v.IsUTicks());
    EXPECT_EQ(v.UTicks(), c.readBack) << c.count;
  }
}

TEST(XTimeValueTest, SecondsFormIsTheDoubleAndNeverCarriesTheMark) {
  for (double s : {0.0, -0.0, 1.5, -1.5, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), std::nan("")}) {
    const XTimeValue v = XTimeValue::FromSeconds(s);
    EXPECT_TRUE(v.IsSeconds()) << s;
    std::uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    EXPECT_EQ(v.bits, bits);
  }
}

TEST(XTimeValueTest, SignAndZeroTests) {
  struct Case {
    XTimeValue v;
    bool zero, negative, positive;
  };
  const Case cases[] = {
      {XTimeValue::FromUTicks(0), true, false, false},
      {XTimeValue::FromUTicks(-1), false, true, false},
      {XTimeValue::FromUTicks(1), false, false, true},
      {XTimeValue::FromUTicks(-(1LL << 47)), false, true, false},
      {XTimeValue::FromSeconds(0.0), true, false, false},
      {XTimeValue::FromSeconds(-0.0), true, false, false},
      {XTimeValue::FromSeconds(-1e-9), false, true, false},
      {XTimeValue::FromSeconds(2.0), false, false, true},
      {XTimeValue::FromSeconds(std::nan("")), false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XTimeValueIsZero(c.v), c.zero) << std::hex << c.v.bits;
    EXPECT_EQ(XTimeValueIsNegative(c.v), c.negative) << std::hex << c.v.bits;
    EXPECT_EQ(XTimeValueIsPositive(c.v), c.positive) << std::hex << c.v.bits;
  }
}

TEST(XTimeValueTest, ScaleRoundsUTicksHalfAwayFromZeroAndKeepsTheForm) {
  struct Case {
    LONGLONG count;
    double factor;
    LONGLONG expected;
  };
  const Case cases[] = {{3, 0.5, 2}, {-3, 0.5, -2}, {5, 0.1, 1}, {4, 0.1, 0}, {kQuarter, 2.0, 2 * kQuarter}};
  for (const Case& c : cases) {
    XTimeValue v = XTimeValue::FromUTicks(c.count);
    XTimeValueScale(v, c.factor);
    EXPECT_TRUE(v.IsUTicks());
    EXPECT_EQ(v.UTicks(), c.expected) << c.count << " x " << c.factor;
  }
  XTimeValue s = XTimeValue::FromSeconds(1.5);
  XTimeValueScale(s, -2.0);
  EXPECT_EQ(s.Seconds(), -3.0);
}

// The direct rounding answers what the library answers: halves, the doubles beside them, the
// edges of the exact range and random values of every size.
TEST(XTimeTest, DirectLlroundAnswersAsTheLibrary) {
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                                4503599627370495.5, -4503599627370495.5, 4503599627370496.0, 4503599627370497.0,
                                -4503599627370497.0, 9007199254740993.0, 1e18, -1e18, 123456789.5, -123456789.5};
  for (double v : {0.5, 1.5, 2.5, 1e6 + 0.5, 4503599627370495.5}) {
    values.push_back(std::nextafter(v, 0.0));
    values.push_back(std::nextafter(v, 1e300));
    values.push_back(-std::nextafter(v, 0.0));
    values.push_back(-std::nextafter(v, 1e300));
  }
  std::mt19937_64 random(66);
  for (int i = 0; i < 200000; ++i) {
    const double scale = std::ldexp(1.0, static_cast<int>(random() % 60));
    values.push_back((static_cast<double>(random() % 2000000) / 1000000.0 - 1.0) * scale);
  }
  for (double v : values) EXPECT_EQ(kv::LlroundDirect(v), std::llround(v)) << std::hexfloat << v;
}

TEST(XTimeTest, WholeTicksRoundToNearestWithHalvesUp) {
  struct Case {
    LONGLONG uticks;
    TIME ticks;
  };
  const Case cases[] = {{32767, 0},  {32768, 1},           {-32768, 0},          {-32769, -1},
                        {65536, 1},  {65536 + 32768, 2},   {-65536 - 32769, -2}, {-65536 - 32768, -1},
                        {0, 0},      {0x7FFFFFFFLL * 65536, 0x7FFFFFFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(UTicksToTicks(c.uticks), c.ticks) << c.uticks;
    EXPECT_EQ(UTicks(nullptr, c.uticks).GetTIME(), c.ticks) << c.uticks;
  }
  EXPECT_EQ(CXTime(nullptr, TIME{-5}).GetUTicks(), -5 * 65536);
}

TEST(XTimeTest, RefTimeRoundsHalfAwayFromZero) {
  EXPECT_EQ(Seconds(nullptr, 1.5e-7).GetRefTime(), 2);
  EXPECT_EQ(Seconds(nullptr, -1.5e-7).GetRefTime(), -2);
  EXPECT_EQ(Seconds(nullptr, 1.0).GetRefTime(), 10000000);
  EXPECT_EQ(Seconds(nullptr, 1e300).GetRefTime(), std::numeric_limits<LONGLONG>::max());
}

TEST(XTimeTest, SamplesRoundAndClampToInt32) {
  Server server;
  struct Case {
    double seconds;
    int rate;
    LONGLONG samples;
  };
  const Case cases[] = {
      {1.0, 44100, 44100},
      {100000.0, 44100, 2147483647},
      {-100000.0, 44100, -2147483648LL},
      {0.5 / 44100, 44100, 1},
      {-0.5 / 44100, 44100, -1},
      {1.0, 0, 44100},  // the converter's rate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Seconds(server, c.seconds).GetSamples(nullptr, c.rate), c.samples) << c.seconds << " @ " << c.rate;
  }
  // A UTicks value goes through seconds: one quarter at 100 BPM is 0.6 s.
  EXPECT_EQ(UTicks(server, kQuarter).GetSamples(nullptr, 44100), 26460);

  CXTime t(server);
  t.SetSamples(22050, 0);
  EXPECT_TRUE(t.IsSeconds());
  EXPECT_DOUBLE_EQ(t.GetSeconds(), 0.5);
}

TEST(XTimeTest, ReadingsInTheOwnFormNeverAskTheConverter) {
  CountingConverter converter;
  {
    const CXTime u = UTicks(&converter, 1234);
    const CXTime s = Seconds(&converter, 2.5);
    EXPECT_EQ(u.GetUTicks(), 1234);
    EXPECT_EQ(s.GetSeconds(), 2.5);
    EXPECT_TRUE(u < UTicks(&converter, 1235));
    EXPECT_TRUE(s == Seconds(&converter, 2.5));
    CXTime zero = UTicks(&converter, 0);
    EXPECT_EQ(zero.ConvertToSeconds(), 1);
    CXTime zeroSeconds = Seconds(&converter, 0.0);
    EXPECT_EQ(zeroSeconds.ConvertToUTicks(), 1);
    EXPECT_TRUE(zeroSeconds.IsUTicks());
    EXPECT_EQ(converter.calls, 0);

    // The other form reads through the converter, with the reference's own reading as start.
    const CXTime reference = Seconds(&converter, 7.0);
    EXPECT_EQ(s.GetUTicks(&reference), 2500);
    EXPECT_EQ(converter.lastStart, 7.0);
    EXPECT_EQ(u.GetSeconds(&reference), 1.234);
    EXPECT_EQ(converter.lastStart, 7000.0);
  }
  EXPECT_EQ(converter.refs, 0);
}

TEST(XTimeTest, WithoutConverterOtherFormReadsAsZero) {
  EXPECT_EQ(Seconds(nullptr, 3.0).GetUTicks(), 0);
  EXPECT_EQ(UTicks(nullptr, kQuarter).GetSeconds(), 0.0);
  CXTime t = UTicks(nullptr, kQuarter);
  t.SetSamples(100, 0);
  EXPECT_TRUE(t.IsUTicks());  // no rate to use: unchanged
}

TEST(XTimeTest, ConversionsReportWhetherTheFormChanged) {
  Server server;
  CXTime t = UTicks(server, kQuarter);
  EXPECT_EQ(t.ConvertToUTicks(), 0);
  EXPECT_EQ(t.ConvertToSeconds(), 1);
  EXPECT_DOUBLE_EQ(t.GetSeconds(), 0.6);
  EXPECT_EQ(t.ConvertToSeconds(), 0);
  EXPECT_EQ(t.ConvertToUTicks(), 1);
  EXPECT_EQ(t.GetUTicks(), kQuarter);

  const CXTime form = Seconds(server, 0.0);
  const CXTime inSeconds = UTicks(server, 2 * kQuarter).InFormOf(form);
  EXPECT_TRUE(inSeconds.IsSeconds());
  EXPECT_DOUBLE_EQ(inSeconds.GetSeconds(), 1.2);
}

TEST(XTimeTest, AddReadsTheOtherValueAsADurationFromThisOne) {
  Server server;
  SlowDownAtTick960(server);

  // 0.6 s from tick 0 is a quarter at 100 BPM; from tick 960 only half a quarter at 50 BPM.
  CXTime fromStart = UTicks(server, 0);
  fromStart.Add(Seconds(server, 0.6));
  EXPECT_TRUE(fromStart.IsUTicks());
  EXPECT_EQ(fromStart.GetUTicks(), kQuarter);

  CXTime fromSlow = UTicks(server, kQuarter);
  fromSlow.Add(Seconds(server, 0.6));
  EXPECT_EQ(fromSlow.GetUTicks(), kQuarter + kQuarter / 2);

  // A seconds value plus a UTicks length: the quarter after 0.6 s lasts 1.2 s.
  CXTime seconds = Seconds(server, 0.6);
  seconds.Add(UTicks(server, kQuarter));
  EXPECT_TRUE(seconds.IsSeconds());
  EXPECT_DOUBLE_EQ(seconds.GetSeconds(), 1.8);
}

TEST(XTimeTest, AddingANegativeValueOfTheOtherFormGoesThroughAbsoluteTime) {
  Server server;
  SlowDownAtTick960(server);

  CXTime t = UTicks(server, kQuarter);  // 0.6 s
  t.Add(Seconds(server, -0.3));         // 0.3 s: half a quarter at 100 BPM
  EXPECT_TRUE(t.IsUTicks());
  EXPECT_EQ(t.GetUTicks(), kQuarter / 2);

  // 1.8 s is two quarters (0.6 s fast, 1.2 s slow); half a quarter back lands at 1.2 s.
  CXTime s = Seconds(server, 1.8);
  s.Add(UTicks(server, -kQuarter / 2));
  EXPECT_TRUE(s.IsSeconds());
  EXPECT_DOUBLE_EQ(s.GetSeconds(), 1.2);
}

TEST(XTimeTest, AddingABareValueReadsItThroughTheGivenConverterLikeAFullTime) {
  Server server;
  SlowDownAtTick960(server);
  struct Case {
    CXTime left;
    XTimeValue other;
  };
  const Case cases[] = {
      {UTicks(server, 0), XTimeValue::FromSeconds(0.6)},
      {UTicks(server, kQuarter), XTimeValue::FromSeconds(0.6)},
      {Seconds(server, 0.6), XTimeValue::FromUTicks(kQuarter)},
      {UTicks(server, kQuarter), XTimeValue::FromSeconds(-0.3)},
      {Seconds(server, 1.8), XTimeValue::FromUTicks(-kQuarter / 2)},
      {UTicks(server, 5), XTimeValue::FromUTicks(-7)},
  };
  for (const Case& c : cases) {
    CXTime full(c.left);
    full.Add(CXTime(server, c.other));
    CXTime bare(c.left);
    bare.Add(server, c.other);
    EXPECT_EQ(bare.GetValue().bits, full.GetValue().bits) << c.left.GetValue().bits << " + " << c.other.bits;
  }

  // The other value is read through its own converter, not this one's, and no reference is taken.
  CountingConverter other;
  CXTime t = UTicks(server, 0);
  t.Add(&other, XTimeValue::FromSeconds(2.0));
  EXPECT_EQ(t.GetUTicks(), 2000);
  EXPECT_EQ(other.refs, 0);
  EXPECT_EQ(other.calls, 1);
}

TEST(XTimeTest, SubtractAndNegateKeepTheLeftForm) {
  Server server;
  CXTime a = UTicks(server, 3 * kQuarter);
  a.Subtract(Seconds(server, 0.6));
  EXPECT_EQ(a.GetUTicks(), 2 * kQuarter);

  const CXTime b = Seconds(server, 2.0) - UTicks(server, kQuarter);
  EXPECT_TRUE(b.IsSeconds());
  EXPECT_DOUBLE_EQ(b.GetSeconds(), 1.4);

  const CXTime sum = UTicks(server, 5) + UTicks(server, 7);
  EXPECT_EQ(sum.GetUTicks(), 12);
  EXPECT_EQ(sum.GetConverter(), server.p);

  EXPECT_EQ((-UTicks(server, 5)).GetUTicks(), -5);
  EXPECT_EQ((-UTicks(server, -(1LL << 47))).GetUTicks(), -(1LL << 47));  // wraps within 48 bits
  EXPECT_EQ((-Seconds(server, 1.25)).GetSeconds(), -1.25);
}

TEST(XTimeTest, ComparisonUsesTheLeftForm) {
  Server server;
  // Seconds compare as 100-ns units: 10 ns and 30 ns past a second both round to 10,000,000.
  EXPECT_TRUE(Seconds(server, 1.0 + 10e-9) == Seconds(server, 1.0 + 30e-9));
  EXPECT_FALSE(Seconds(server, 1.0) == Seconds(server, 1.0 + 100e-9));
  EXPECT_TRUE(Seconds(server, 0.5) < UTicks(server, kQuarter));
  EXPECT_TRUE(UTicks(server, kQuarter) > Seconds(server, 0.5));
  EXPECT_TRUE(UTicks(server, kQuarter) == Seconds(server, 0.6));
  // UTicks compare as UTicks: one UTick apart is different.
  EXPECT_TRUE(UTicks(server, 1) > UTicks(server, 0));
  EXPECT_FALSE(UTicks(server, -1) > UTicks(server, 0));
}

TEST(XTimeTest, AssignmentKeepsTheTargetsConverterAndCountsReferences) {
  CountingConverter first;
  CountingConverter second;
  {
    CXTime target = UTicks(&first, 1);
    const CXTime source = Seconds(&second, 2.0);
    target = source;
    EXPECT_EQ(target.GetConverter(), &first);
    EXPECT_EQ(target.GetSeconds(), 2.0);

    CXTime empty;
    empty = source;  // adopts the converter: it had none
    EXPECT_EQ(empty.GetConverter(), &second);

    const CXTime copy(source);
    EXPECT_EQ(copy.GetConverter(), &second);
    EXPECT_EQ(second.refs, 3);

    target.ComPtrAssign(&second);
    EXPECT_EQ(first.refs, 0);
    EXPECT_EQ(second.refs, 4);
  }
  EXPECT_EQ(first.refs, 0);
  EXPECT_EQ(second.refs, 0);
}

TEST(XTimeCacheTest, GivesTheValueInItsFormAndCachesTheOtherOnAWholeSample) {
  Server server;
  CXTimeCache cache;
  EXPECT_TRUE(cache.IsDirty());

  // One tick at 100 BPM is 0.000625 s = 27.5625 samples at 44100.
  cache.Set(UTicks(server, 65536));
  EXPECT_FALSE(cache.IsDirty());
  EXPECT_EQ(&cache.GetAs(CXTimeCache::kUTicks), &cache.GetValue());
  const CXTime& seconds = cache.GetAs(CXTimeCache::kSeconds);
  EXPECT_TRUE(seconds.IsSeconds());
  EXPECT_DOUBLE_EQ(seconds.GetSeconds(), 28.0 / 44100);
  EXPECT_FALSE(cache.IsStale());

  // A new value makes the converted copy stale until it is asked for again.
  cache.Set(UTicks(server, 2 * kQuarter));
  EXPECT_TRUE(cache.IsStale());
  EXPECT_DOUBLE_EQ(cache.GetAs(CXTimeCache::kSeconds).GetSeconds(), 1.2);

  cache.Set(Seconds(server, 0.6));
  EXPECT_EQ(&cache.GetAs(CXTimeCache::kSeconds), &cache.GetValue());
  EXPECT_EQ(cache.GetAs(CXTimeCache::kUTicks).GetUTicks(), kQuarter);
}

std::vector<BYTE> StreamBytes(IStream* stream) {
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::vector<BYTE> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER zero{0};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  return bytes;
}

TEST(XTimeRecordTest, StoredAsVersionAndTheEightRawBytes) {
  Server server;
  COleStreamFile file;
  ASSERT_TRUE(file.CreateMemoryStream());
  CXTime minusOne = UTicks(server, -1);
  CXTime seconds = Seconds(server, 1.0);
  ASSERT_EQ(SaveXTimeValue(&minusOne, &file), S_OK);
  ASSERT_EQ(SaveXTimeValue(&seconds, &file), S_OK);
  EXPECT_EQ(StreamBytes(file.GetStream()),
            (std::vector<BYTE>{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  //
                               1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));

  CountingConverter keep;
  CXTime first(&keep);
  CXTime second(&keep);
  file.SeekToBegin();
  ASSERT_EQ(LoadXTimeValue(&first, &file), S_OK);
  ASSERT_EQ(LoadXTimeValue(&second, &file), S_OK);
  EXPECT_EQ(first.GetUTicks(), -1);
  EXPECT_EQ(second.GetSeconds(), 1.0);
  EXPECT_EQ(first.GetConverter(), &keep);
}

TEST(XTimeRecordTest, LoadRefusesDamagedRecords) {
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    HRESULT expected;
    LONGLONG after;
  };
  const Case cases[] = {
      {"version 0 keeps the value", {0, 0, 0, 0}, S_OK, 77},
      {"version 2", {2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, E_FAIL, 77},
      {"version cut short", {1, 0}, E_FAIL, 77},
      {"value cut short", {1, 0, 0, 0, 1, 2, 3}, E_FAIL, 77},
      {"whole", {1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0xFF, 0xFF}, S_OK, 5},
  };
  for (const Case& c : cases) {
    COleStreamFile file;
    ASSERT_TRUE(file.CreateMemoryStream());
    file.Write(c.bytes.data(), static_cast<UINT>(c.bytes.size()));
    file.SeekToBegin();
    CXTime t = UTicks(nullptr, 77);
    EXPECT_EQ(LoadXTimeValue(&t, &file), c.expected) << c.name;
    EXPECT_EQ(t.GetUTicks(), c.after) << c.name;
  }
  COleStreamFile file;
  EXPECT_EQ(LoadXTimeValue(nullptr, &file), E_POINTER);
}

}  // namespace
