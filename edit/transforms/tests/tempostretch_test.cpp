// Audio re-stretched after a new tempo map: the segments of the two maps, the variable ratio the
// engine reads, and the clips stretched (or left alone) as copies put in place only when all
// succeeded.
#include "edit/transforms/tempostretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/base/audevent.h"
#include "core/loopremix.h"
#include "core/tempomap.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "edit/transforms/transformcmds.h"
#include "ui_test_util.h"

namespace {

constexpr LONG kLast = 0x7fffffff;
constexpr LONG kOne = 16777216;

// A clip whose stretch reads the variable map as the engine does (from the range's start to its
// end, count by count) and takes the length it gives.
class VariClip final : public CAudEvent {
 public:
  VariClip(LONG duration, unsigned channels, std::shared_ptr<std::vector<std::string>> log)
      : duration(duration), channels(channels), log(std::move(log)) {}
  VariClip(const VariClip&) = default;
  CAudEvent* CreateClone() const override { return new VariClip(*this); }
  LONG GetDuration() const override { return duration; }
  unsigned GetInterleave() const override { return channels; }
  void SetAnchorPoint(LONG) override {}
  double GetUTicksPerSample() const override { return 0.0; }
  int GetStretchable() const override { return 0; }
  int Delete(LONG, LONG) override { return 0; }
  int Stretch(CAudDocument*, LONG start, LONG end, double factor, double, int, IVariTimeStretch* vari) override {
    log->push_back("stretch " + std::to_string(channels) + "ch " + std::to_string(start) + " " + std::to_string(end) +
                   " x" + std::to_string(factor));
    if (fails || vari == nullptr) return 0;
    const LONG n = end - start;
    LONG position = 0, lastPosition = 0;
    double lastOut = 0.0, lastRatio = 1.0;
    while (position < n) {
      double ratio = 1.0;
      unsigned count = 0, out = 0;
      vari->GetStretchAt(position, &ratio, &count, &out);
      lastPosition = position, lastOut = out, lastRatio = ratio;
      if (count == 0) break;
      position += static_cast<LONG>(std::min<unsigned>(count, static_cast<unsigned>(n - position)));
    }
    duration = start + static_cast<LONG>(std::llround(lastOut + static_cast<double>(n - lastPosition) * lastRatio));
    return 1;
  }
  LONG duration;
  unsigned channels;
  std::shared_ptr<std::vector<std::string>> log;
  bool fails = false;
};

// The engine's bracket around the stretches of one kind of clip.
struct Bracket final : kv::audio::IAudStretchServices {
  Bracket() { kv::audio::SetAudStretchServices(this); }
  ~Bracket() override { kv::audio::SetAudStretchServices(nullptr); }
  int BeginPolyStretch(CAudDocument*) override { return ++begun; }
  int EndPolyStretch() override { return ++ended; }
  int begun = 0, ended = 0;
};

using Map = std::vector<std::pair<int, int>>;  // (tempo, tick)

struct MapDeleter {
  void operator()(CTempoMap* map) const { CTempoMap::Destroy(map); }
};
using MapPtr = std::unique_ptr<CTempoMap, MapDeleter>;

class TempoStretchTest : public kvtest::TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    log = std::make_shared<std::vector<std::string>>();
    audioTrack = CTrack::Create(seq, 1, 0);
    audioTrack->SetPort(-1);
  }
  MapPtr MakeMap(const Map& entries) {
    MapPtr map(seq->GetTempoMap()->Clone(seq->GetTempoMap()->GetOwner()));
    TempoEntry first;
    first.tempo = entries.front().first;
    EXPECT_TRUE(map->ResetToTempo(nullptr, first));
    for (std::size_t i = 1; i < entries.size(); ++i) {
      TempoEntry e;
      e.tempo = entries[i].first;
      e.tick = entries[i].second;
      EXPECT_TRUE(map->AddTempo(nullptr, e, nullptr));
    }
    return map;
  }
  // A clip of `samples` at the second, placed in seconds as recorded audio is.
  CStream* Audio(double at, LONG samples, unsigned channels) {
    CStream* stream = NewStream(audioTrack);
    VariClip clip(samples, channels, log);
    CEvent event(clip);
    event.SetTimeUTicks(0);
    EXPECT_TRUE(stream->InsertEventAt(0, &event));
    EXPECT_EQ(stream->SetStart(Seconds(at)), S_OK);
    EXPECT_EQ(stream->SetLength(Seconds(samples / 44100.0)), S_OK);
    return stream;
  }
  static LONG Samples(CStream* stream) { return stream->GetChildAt(0)->GetAudEvent()->GetDuration(); }
  static VariClip* Clip(CStream* stream) { return static_cast<VariClip*>(stream->GetChildAt(0)->GetAudEvent()); }

  std::shared_ptr<std::vector<std::string>> log;
  CTrack* audioTrack = nullptr;
};

TEST_F(TempoStretchTest, SegmentsStartAtTheFirstDifferenceAndShortOnesMerge) {
  struct Case {
    const char* what;
    Map before, after;
    std::vector<LONG> bounds, ratios;
  };
  const Case cases[] = {
      {"identical maps", {{10000, 0}, {9000, 960}}, {{10000, 0}, {9000, 960}}, {kLast}, {}},
      {"every tempo doubled", {{12000, 0}}, {{24000, 0}}, {0, kLast}, {kOne / 2}},
      // 100 bpm: tick 960 lies at 0.6 s, sample 26460; the audio before it stays.
      {"a change from a beat on", {{10000, 0}}, {{10000, 0}, {20000, 960}}, {26460, kLast}, {kOne / 2}},
      {"changes at one tick in both", {{10000, 0}, {12000, 960}}, {{10000, 0}, {6000, 960}}, {26460, kLast}, {2 * kOne}},
      // 0.1 s at 200 bpm, then 1 s at 125 bpm: one segment at their weighted mean, 0.5 for
      // 4410 samples and 0.8 for 44100.
      {"a short change merged",
       {{10000, 0}},
       {{10000, 0}, {20000, 960}, {12500, 1120}, {10000, 2720}},
       {26460, 74970, kLast},
       {12963866, kOne}},
      // A short change right before the open end keeps its ratio, and the rest keeps its own.
      {"a short change before the open end", {{10000, 0}}, {{10000, 0}, {20000, 960}, {10000, 1120}},
       {26460, 30870, kLast}, {kOne / 2, kOne}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapPtr before = MakeMap(c.before), after = MakeMap(c.after);
    std::vector<LONG> bounds, ratios;
    ASSERT_TRUE(BuildVariTimeSegments(before.get(), after.get(), &bounds, &ratios));
    EXPECT_EQ(bounds, c.bounds);
    EXPECT_EQ(ratios, c.ratios);
  }
}

TEST_F(TempoStretchTest, ARatioBeyondOneToFourIsRefusedWithAWarningAndNothingIsStretched) {
  kvtest::RecordingService boxes;
  Bracket bracket;
  CStream* clip = Audio(1.0, 44100, 1);
  MapPtr before = MakeMap({{25000, 0}}), after = MakeMap({{5000, 0}});
  std::vector<LONG> bounds, ratios;
  EXPECT_FALSE(BuildVariTimeSegments(before.get(), after.get(), &bounds, &ratios));
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("zu extrem"), std::string::npos);
  EXPECT_FALSE(StretchAudioForTempoMaps(before.get(), after.get(), seq));
  EXPECT_TRUE(log->empty());
  EXPECT_EQ(bracket.begun, 0);
  EXPECT_EQ(Samples(clip), 44100);
}

TEST_F(TempoStretchTest, TheVariableRatioGivesEachSegmentItsOutputPlace) {
  const std::vector<LONG> bounds = {1000, 2000, 5000, kLast};
  const std::vector<LONG> ratios = {kOne / 2, 2 * kOne, kOne};
  CVariTime vari(&bounds, &ratios);
  struct Step {
    LONG position;
    double ratio;
    unsigned count, output;
  };
  // Over [1500, 6000): half of the first segment's last 500 samples, 2.0 over 3000, then 1.0.
  const Step steps[] = {{0, 0.5, 500, 0}, {500, 2.0, 3000, 250}, {1000, 2.0, 2500, 1250}, {3500, 1.0, 1000, 6250},
                        {4500, 1.0, 0, 7250}};
  // In order, as the engine asks, and backwards: the answer does not depend on the call before.
  for (const bool backwards : {false, true}) {
    vari.SetRange(1500, 6000);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
      const Step& s = steps[backwards ? std::size(steps) - 1 - i : i];
      SCOPED_TRACE(testing::Message() << s.position << (backwards ? " backwards" : ""));
      double ratio = 0;
      unsigned count = 0, output = 0;
      vari.GetStretchAt(s.position, &ratio, &count, &output);
      EXPECT_EQ(ratio, s.ratio);
      EXPECT_EQ(count, s.count);
      EXPECT_EQ(output, s.output);
    }
  }
  // A range that starts in the last segment owes nothing to the segments before it.
  vari.SetRange(5500, 6000);
  double ratio = 0;
  unsigned count = 0, output = 99;
  vari.GetStretchAt(0, &ratio, &count, &output);
  EXPECT_EQ(ratio, 1.0);
  EXPECT_EQ(count, 500u);
  EXPECT_EQ(output, 0u);
}

TEST_F(TempoStretchTest, OverManySegmentsEachCallGivesTheOutputOfAllSegmentsBeforeIt) {
  // 1,000 segments of 100 samples with ratios of 0.5 and a little more; the range starts
  // inside segment 3 and ends inside the last.
  std::vector<LONG> bounds, ratios;
  for (int i = 0; i < 1000; ++i) {
    bounds.push_back(i * 100);
    ratios.push_back(kOne / 2 + i * 977);
  }
  bounds.push_back(kLast);
  CVariTime vari(&bounds, &ratios);
  const LONG first = 330, end = 99950;
  const auto expected = [&](LONG position) {
    const LONG at = first + position;
    long long output = 0;
    int s = 0;
    for (; s < 999 && at >= bounds[s + 1]; ++s) {
      const LONG from = std::max(bounds[s], first);
      if (bounds[s + 1] > from) output += static_cast<long long>(ratios[s] / 16777216.0 * (bounds[s + 1] - from));
    }
    const LONG from = std::max(bounds[s], first);
    return std::tuple{ratios[s] / 16777216.0, static_cast<unsigned>(std::min(end, bounds[s + 1]) - at),
                      static_cast<unsigned>(static_cast<long long>((at - from) * (ratios[s] / 16777216.0)) + output)};
  };
  vari.SetRange(first, end);
  // In order one segment at a time, then jumps back and forth.
  std::vector<LONG> positions;
  for (LONG p = 0; p < end - first; p += 100) positions.push_back(p);
  for (LONG p : {99000, 5, 50000, 69, 70, 99619, 0, 31415}) positions.push_back(p);
  for (LONG p : positions) {
    SCOPED_TRACE(p);
    double ratio = 0;
    unsigned count = 0, output = 0;
    vari.GetStretchAt(p, &ratio, &count, &output);
    EXPECT_EQ(std::tuple(ratio, count, output), expected(p));
  }
}

TEST_F(TempoStretchTest, ClipsAfterTheFirstChangeAreStretchedMonoFirstAndGrooveClipsAreLeftAlone) {
  Bracket bracket;
  // 100 bpm, then 200 bpm from 2.4 s (tick 3840) on.
  CStream* before = Audio(0.0, 44100, 2);    // wholly before the change
  CStream* across = Audio(2.0, 44100, 1);    // 0.4 s before, 0.6 s after it
  CStream* after = Audio(3.0, 44100, 2);     // wholly after: half as long
  CStream* groove = Audio(3.0, 44100, 1);
  groove->CreateLoopRemix();
  groove->GetLoopRemix()->SetGrooveClip(1);
  MapPtr was = MakeMap({{10000, 0}}), is = MakeMap({{10000, 0}, {20000, 3840}});
  ASSERT_TRUE(StretchAudioForTempoMaps(was.get(), is.get(), seq));
  EXPECT_EQ(*log, (std::vector<std::string>{"stretch 1ch 17640 44100 x1.000000", "stretch 2ch 0 44100 x1.000000"}));
  EXPECT_EQ(bracket.begun, 2);
  EXPECT_EQ(bracket.ended, 2);
  EXPECT_EQ(Samples(before), 44100);
  EXPECT_EQ(Samples(across), 17640 + 13230);
  EXPECT_EQ(Samples(after), 22050);
  EXPECT_EQ(Samples(groove), 44100);

  // The same maps again: nothing differs, nothing is touched, no bracket opens.
  log->clear();
  ASSERT_TRUE(StretchAudioForTempoMaps(is.get(), is.get(), seq));
  EXPECT_TRUE(log->empty());
  EXPECT_EQ(bracket.begun, 2);
}

TEST_F(TempoStretchTest, AFailedClipLeavesEveryClipAsItWas) {
  Bracket bracket;
  CStream* mono = Audio(1.0, 44100, 1);
  CStream* stereo = Audio(1.0, 44100, 2);
  Clip(stereo)->fails = true;
  MapPtr was = MakeMap({{12000, 0}}), is = MakeMap({{24000, 0}});
  EXPECT_FALSE(StretchAudioForTempoMaps(was.get(), is.get(), seq));
  EXPECT_EQ(log->size(), 2u);
  EXPECT_EQ(Samples(mono), 44100);  // stretched as a copy, not put in place
  EXPECT_EQ(Samples(stereo), 44100);
  EXPECT_EQ(bracket.begun, bracket.ended);  // the bracket is closed on the way out
}

TEST_F(TempoStretchTest, FitToTimeWithAudioStretchesTheClipsOfTheRegionAndUndoBringsThemBack) {
  Bracket bracket;
  TempoEntry t0;
  t0.tempo = 12000;
  ASSERT_NE(seq->GetTempoMap()->ResetToTempo(seq, t0), 0);
  // Four bars from bar 2 (2 s to 10 s at 120 bpm) into 4 s: 240 bpm over the clip at 2 s.
  CStream* clip = Audio(2.0, 44100, 1);
  ASSERT_TRUE(Sel().SelectEvent(clip, 0));
  SetRangeTicks(Sel(), kvtest::kBar, 5 * kvtest::kBar);
  CCmdFitToTime command(seq);
  CXTime end(seq->GetTimeServer());
  end.SetSeconds(6.0);
  command.m_target.m_value = end;
  command.m_option2.m_value = 1;
  ASSERT_TRUE(command.Execute(&Sel()));
  EXPECT_EQ(Samples(clip), 22050);
  EXPECT_EQ(bracket.begun, 1);
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(Samples(clip), 44100);
  ASSERT_TRUE(command.Redo());
  EXPECT_EQ(Samples(clip), 22050);
}

}  // namespace
