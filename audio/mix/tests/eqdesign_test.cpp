#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mix/eqdesign.h"
#include "audio/mix/samplebits.h"
#include "golden.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr LONG kRate = 44100;

const kvgolden::GoldenFile& Golden() {
  static const kvgolden::GoldenFile file(std::string(KV_GOLDEN_DIR) + "/eq.golden");
  return file;
}

EqParams Band(const std::vector<std::int64_t>& v) {
  return EqParams{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[2]), static_cast<LONG>(v[3]),
                  static_cast<LONG>(v[4]), static_cast<LONG>(v[5]), static_cast<LONG>(v[6])};
}

// The response of the working sections (float coefficients) in dB.
double ResponseDb(const std::vector<EqSection>& sections, double hz) {
  const std::complex<double> zi = std::polar(1.0, -2.0 * kPi * hz / kRate);
  std::complex<double> h = 1.0;
  for (const EqSection& s : sections)
    h *= double{s.c4} * (1.0 + double{s.c2} * zi + double{s.c3} * zi * zi) / (1.0 - double{s.c0} * zi - double{s.c1} * zi * zi);
  return 20.0 * std::log10(std::abs(h));
}

std::vector<EqSection> Design(const EqParams& band) {
  const EqParams list[2] = {band, EqParams{}};
  CEqFx fx(kRate, list);
  EXPECT_TRUE(fx.BuildSections(1));
  return fx.GetChannelCount() ? fx.GetSections(0) : std::vector<EqSection>{};
}

const char* const kCases[] = {"lp_bw", "lp_bw_gain", "bs_bw", "bs_bw_boost", "lp_ch",      "bp_ch",
                              "res",   "hp_plain",   "bp_plain", "flat",     "hp_ch_shelf", "bs_high"};

TEST(EqDesignTest, SectionsAndResponsesAgreeWithTheReferenceDesign) {
  const auto freqs = Golden().Doubles("eq.freqs");
  for (const char* name : kCases) {
    const std::string key = std::string("eq.") + name;
    const EqParams band = Band(Golden().Ints(key + ".band"));
    EqBandDesigner designer;
    ASSERT_TRUE(designer.Design(kRate, band)) << name;
    const auto want = Golden().Ints(key + ".sections");
    ASSERT_EQ(designer.GetSectionCount() * 5, static_cast<int>(want.size())) << name;
    for (int s = 0; s < designer.GetSectionCount(); ++s)
      for (int j = 0; j < 5; ++j) EXPECT_NEAR(designer.GetSection(s)[j], want[5 * s + j], 1) << name << " section " << s << " value " << j;
    // The reference's response of the same quantised sections, through scipy.
    const auto db = Golden().Doubles(key + ".db");
    const auto sections = Design(band);
    for (std::size_t i = 0; i < freqs.size(); ++i) {
      const double ours = ResponseDb(sections, freqs[i]);
      if (db[i] <= -200.0)
        EXPECT_LT(ours, -100.0) << name << " at " << freqs[i];
      else
        EXPECT_NEAR(ours, db[i], 0.01) << name << " at " << freqs[i];
    }
  }
}

TEST(EqDesignTest, WorkedResponses) {
  const struct {
    EqParams band;
    double hz, db, tolerance;
    int sections;
  } cases[] = {
      {{1, 1, 1000, 0, 1, 0, -60}, 0, 0.00, 0.005, 1},
      {{1, 1, 1000, 0, 1, 0, -60}, 1000, -3.01, 0.005, 1},
      {{1, 1, 1000, 0, 1, 0, -60}, 22049, -30.0, 0.05, 1},
      {{1, 1, 1000, 0, 1, 6, -60}, 0, 6.00, 0.005, 1},
      {{1, 1, 1000, 0, 1, 6, -60}, 22049, -24.0, 0.05, 1},
      {{1, 3, 800, 1250, 1, 0, -12}, 1000, -6.00, 0.005, 2},
      {{1, 3, 1250, 800, 1, 0, -12}, 15000, 0.00, 0.005, 2},
      {{1, 3, 800, 1250, 1, 0, 12}, 1000, 6.00, 0.005, 2},
      {{2, 1, 2000, 0, 2, 0, -60}, 0, -0.50, 0.01, 2},
      {{2, 1, 2000, 0, 2, 0, -60}, 22049, -30.5, 0.05, 2},
      {{2, 2, 800, 1250, 1, 0, -40}, 1000, 0.0, 0.05, 2},
      {{2, 2, 800, 1250, 1, 0, -40}, 12000, -20.0, 0.1, 2},
      {{3, 2, 800, 1250, 1, 0, -60}, 1000, 0.0, 0.05, 1},
      {{1, 0, 1000, 0, 2, 0, -400}, 1000, -3.01, 0.005, 2},
      {{1, 0, 1000, 0, 2, 0, -400}, 22049, 0.00, 0.005, 2},
      {{1, 2, 800, 1250, 1, 0, -400}, 800, -3.01, 0.01, 2},
      {{1, 2, 800, 1250, 1, 0, -400}, 1250, -3.01, 0.01, 2},
      {{1, 2, 800, 1250, 1, 0, -400}, 1000, 0.00, 0.01, 2},
  };
  for (const auto& c : cases) {
    const auto sections = Design(c.band);
    EXPECT_EQ(static_cast<int>(sections.size()), c.sections) << c.band.filterKind << "/" << c.band.filterType;
    EXPECT_NEAR(ResponseDb(sections, c.hz), c.db, c.tolerance)
        << "kind " << c.band.filterKind << " type " << c.band.filterType << " at " << c.hz;
  }
  // No response at DC for the resonator and the plain high-pass; none at half the rate for the
  // resonator.
  EXPECT_LT(ResponseDb(Design({3, 2, 800, 1250, 1, 0, -60}), 0.0), -200.0);
  EXPECT_LT(ResponseDb(Design({3, 2, 800, 1250, 1, 0, -60}), 22050.0), -200.0);
  EXPECT_LT(ResponseDb(Design({1, 0, 1000, 0, 2, 0, -400}), 0.0), -200.0);
}

TEST(EqDesignTest, DesignsThatCannotBeMadeFail) {
  const EqParams bad[] = {
      {1, 1, 30000, 0, 1, 0, -60},   // above half the rate
      {1, 1, 1000, 30000, 1, 0, -60},  // the range check covers frequency2 for every type
      {1, 1, -5, 0, 1, 0, -60},      // negative
      {1, 1, 0, 0, 1, 0, -60},       // a corner of 0
      {1, 2, 1000, 1000, 1, 0, -60}, // equal band edges
      {2, 3, 0, 1000, 1, 0, -60},    // a band from 0
      {3, 2, 900, 900, 1, 0, -60},   // a resonator of no width
      {3, 1, 0, 0, 1, 0, -60},
      {1, 1, 1000, 0, 0, 0, -60},    // order 0
      {1, 4, 1000, 0, 1, 0, -60},    // no such type
      {1, 1, 1000, 0, 1, 400, -60},  // a gain beyond the coefficient range
  };
  for (const EqParams& b : bad) {
    EqBandDesigner designer;
    EXPECT_FALSE(designer.Design(kRate, b)) << b.filterKind << "/" << b.filterType << " " << b.frequency1 << " " << b.gainDb;
  }
  // The edge itself, and the resonator for any type, are designed.
  EqBandDesigner designer;
  EXPECT_TRUE(designer.Design(kRate, {1, 1, 22050, 0, 1, 0, -60}));
  EXPECT_TRUE(designer.Design(kRate, {3, 0, 1000, 0, 7, 0, -60}));
  EXPECT_EQ(designer.GetSectionCount(), 1);

  // A failing band in a list: nothing is filtered, the data stays, and it fails again.
  const EqParams list[3] = {{1, 1, 1000, 0, 1, 0, -60}, {1, 1, 30000, 0, 1, 0, -60}, {}};
  CEqFx fx(kRate, list);
  std::vector<short> audio = {1000, -1000, 2000, -2000};
  const auto before = audio;
  EXPECT_FALSE(fx.Process(audio.data(), 2, 2, 16));
  EXPECT_FALSE(fx.Process(audio.data(), 2, 2, 16));
  EXPECT_EQ(audio, before);
}

std::vector<short> Sine(double hz, int frames, int channels, double amplitude) {
  std::vector<short> out;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      out.push_back(static_cast<short>(std::lround(amplitude * std::sin(2.0 * kPi * hz * f / kRate + c))));
  return out;
}

double PeakOfChannel(const std::vector<short>& a, int channels, int c, int from) {
  double peak = 0;
  for (std::size_t i = static_cast<std::size_t>(from * channels + c); i < a.size(); i += static_cast<std::size_t>(channels))
    peak = std::max(peak, std::fabs(static_cast<double>(a[i])));
  return peak;
}

TEST(EqFilterTest, SineComesOutAtThePredictedLevelOnEveryChannel) {
  // A band-stop at -6 dB on 1 kHz over four channels: each one is filtered.
  const EqParams list[2] = {{1, 3, 800, 1250, 1, 0, -12}, {}};
  CEqFx fx(kRate, list);
  const int channels = 4;
  auto audio = Sine(1000.0, 8820, channels, 16000.0);
  ASSERT_TRUE(fx.BeginEvent());
  // In chunks: the state carries from one to the next.
  ASSERT_TRUE(fx.Process(audio.data(), 4000, channels, 16));
  ASSERT_TRUE(fx.Process(audio.data() + 4000 * channels, 4820, channels, 16));
  EXPECT_EQ(fx.GetChannelCount(), channels);
  const double predicted = 16000.0 * std::pow(10.0, ResponseDb(fx.GetSections(0), 1000.0) / 20.0);
  for (int c = 0; c < channels; ++c) EXPECT_NEAR(PeakOfChannel(audio, channels, c, 6000), predicted, 2.0) << c;
  EXPECT_NEAR(predicted, 8020.0, 20.0);

  // 24-bit packed data through a low-pass: 100 Hz passes at unity, 12 kHz is 30 dB down.
  const EqParams lp[2] = {{1, 1, 1000, 0, 1, 0, -60}, {}};
  for (double hz : {100.0, 12000.0}) {
    CEqFx low(kRate, lp);
    const auto sine = Sine(hz, 8820, 1, 4000000.0 / 256.0);
    std::vector<std::uint8_t> packed(sine.size() * 3);
    for (std::size_t i = 0; i < sine.size(); ++i) kvaudio::Write24(packed.data() + 3 * i, sine[i] * 256);
    ASSERT_TRUE(low.Process(packed.data(), 8820, 1, 24));
    double peak = 0;
    for (std::size_t i = 6000; i < sine.size(); ++i) peak = std::max(peak, std::fabs(static_cast<double>(kvaudio::Read24(packed.data() + 3 * i))));
    const double want = 4000000.0 / 256.0 * 256.0 * std::pow(10.0, ResponseDb(low.GetSections(0), hz) / 20.0);
    EXPECT_NEAR(peak, want, want * 0.002 + 2.0) << hz;
  }
}

TEST(EqFilterTest, FlatBandsAndEmptyListsLeaveTheAudio) {
  const auto input = Sine(440.0, 2000, 2, 30000.0);
  const EqParams flat[2] = {{1, 1, 1000, 0, 1, 0, 0}, {}};
  const EqParams none[1] = {{}};
  for (const EqParams* list : {flat, none}) {
    CEqFx fx(kRate, list);
    auto audio = input;
    ASSERT_TRUE(fx.Process(audio.data(), 2000, 2, 16));
    EXPECT_EQ(audio, input);
  }
}

TEST(EqFilterTest, BeginEventStartsEveryPlacementFromSilence) {
  const EqParams list[2] = {{2, 1, 2000, 0, 2, 0, -60}, {}};
  CEqFx fx(kRate, list);
  std::vector<short> impulse(64, 0);
  impulse[0] = 20000;
  auto first = impulse, second = impulse, third = impulse;
  fx.BeginEvent();
  ASSERT_TRUE(fx.Process(first.data(), 64, 1, 16));
  ASSERT_TRUE(fx.Process(second.data(), 64, 1, 16));  // the ringing of the first goes on
  fx.BeginEvent();
  ASSERT_TRUE(fx.Process(third.data(), 64, 1, 16));
  EXPECT_EQ(first, third);
  EXPECT_NE(first, second);
}

}  // namespace
