#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/base/clipimp.h"
#include "audio/base/tests/wave_test_util.h"

namespace {

// What the callback received: each output frame as floats, and the pieces.
struct Sink {
  int channels = 1;
  std::vector<float> frames;
  struct Piece {
    LONG index, count;
    const char* data;
    LONG bits;
  };
  std::vector<Piece> pieces;
};
Sink* g_sink = nullptr;

int Collect(GATHERINFO* info) {
  const auto* g = static_cast<const CLIPGATHERINFO*>(info);
  Sink& s = *g_sink;
  const LONG bits = g->pFlatten->nBits;
  s.pieces.push_back({g->cFramesDone, g->cFramesPiece, g->pSamples, bits});
  for (LONG f = 0; f < g->cFramesPiece * s.channels; ++f) {
    float v;
    if (bits == 16) {
      v = static_cast<float>(reinterpret_cast<const std::int16_t*>(g->pSamples)[f] / 32768.0);
    } else {
      v = reinterpret_cast<const float*>(g->pSamples)[f];
    }
    s.frames[static_cast<std::size_t>(g->cFramesDone * s.channels + f)] = v;
  }
  return 0;
}

class StretchTest : public ::testing::Test {
 protected:
  // A loop of d frames of 16-bit noise-like samples (plus the guard frame).
  void Loop(LONG d, int channels = 1) {
    imp.SetLength(0);
    CRegion r;
    r.SetLength(d);
    ASSERT_TRUE(imp.PasteRegion(r, 0));
    source.resize(static_cast<std::size_t>(d + 1) * channels);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::int16_t>((i * 7919) % 60001 - 30000);
    format = kvtest::Pcm(channels, 44100, 16);
    sink.channels = channels;
  }
  // Frames [first, first + count) of the loop at length l.
  std::vector<float> Run(LONG l, LONG first, LONG count, int pitch = -2) {
    sink.frames.assign(static_cast<std::size_t>(count) * sink.channels, NAN);
    sink.pieces.clear();
    work.assign(static_cast<std::size_t>(count) * sink.channels + 8, 0.0f);
    FLATTENINFO flatten;
    flatten.nBits = 16;
    flatten.nSrcChannels = flatten.nOutChannels = sink.channels;
    g_sink = &sink;
    const char* src = reinterpret_cast<const char*>(source.data());
    char* w = reinterpret_cast<char*>(work.data());
    const LONG done = pitch == -2 ? imp.StretchWithConstPitch(5, 0, first, count, src, nullptr, w, Collect, &flatten, &format, l)
                                  : imp.StretchWithVarPitch(5, 0, first, count, src, nullptr, w, Collect, &flatten, &format, l, pitch);
    EXPECT_EQ(done, count);
    g_sink = nullptr;
    return sink.frames;
  }
  CAudEventImp imp;
  std::vector<std::int16_t> source;
  std::vector<float> work;
  tWAVEFORMATEX format{};
  Sink sink;
};

TEST_F(StretchTest, SameLengthIsTheSourceInOnePiece) {
  Loop(1000);
  Run(1000, 100, 500);
  ASSERT_EQ(sink.pieces.size(), 1u);
  EXPECT_EQ(sink.pieces[0].data, reinterpret_cast<const char*>(source.data() + 100));
  EXPECT_EQ(sink.pieces[0].count, 500);
  Run(1000, 100, 500, -1);
  ASSERT_EQ(sink.pieces.size(), 1u);
  EXPECT_EQ(sink.pieces[0].data, reinterpret_cast<const char*>(source.data() + 100));
}

TEST_F(StretchTest, RepeatLayoutOfAOneSecondLoop) {
  Loop(44100);
  const std::vector<float> out = Run(110250, 0, 110250);
  // Plain pieces of the three copies, two crossfades of 7350 frames between them.
  struct Expect {
    LONG index, count, sourceFrame;  // -1: computed
  } expect[] = {{0, 36750, 0}, {36750, 7350, -1}, {44100, 25725, 11025}, {69825, 7350, -1}, {77175, 33075, 11025}};
  ASSERT_EQ(sink.pieces.size(), std::size(expect));
  for (std::size_t i = 0; i < std::size(expect); ++i) {
    EXPECT_EQ(sink.pieces[i].index, expect[i].index) << i;
    EXPECT_EQ(sink.pieces[i].count, expect[i].count) << i;
    if (expect[i].sourceFrame >= 0) {
      EXPECT_EQ(sink.pieces[i].data, reinterpret_cast<const char*>(source.data() + expect[i].sourceFrame)) << i;
      EXPECT_EQ(sink.pieces[i].bits, 16);
    } else {
      EXPECT_EQ(sink.pieces[i].bits, 32);
    }
  }
  // Copy 1 starts (unheard) at 33075; the crossfade into it mixes the right frames.
  const LONG v = 40000;
  const double r = (v - 36750) / 7350.0;
  const double expected = source[v] / 32768.0 * (1 - r * r) + source[v - 33075] / 32768.0 * (1 - (1 - r) * (1 - r));
  EXPECT_NEAR(out[v], expected, 1e-6);
  EXPECT_EQ(out[110249], source[44099] / 32768.0f);  // the loop's end is never faded
}

TEST_F(StretchTest, ShortStretchesFadeBriefly) {
  Loop(44100);
  struct Case {
    LONG l;
    LONG maxFade;
  } cases[] = {{45423, 44100 / 40}, {46305, 44100 / 4}, {42777, 44100 / 40}, {30000, 44100 / 4}};
  for (const Case& c : cases) {
    Run(c.l, 0, c.l);
    LONG fade = 0;
    for (const auto& p : sink.pieces) {
      if (p.bits == 32) fade = std::max(fade, p.count);
    }
    EXPECT_LE(fade, c.maxFade) << c.l;
    if (c.l == 46305) EXPECT_GT(fade, 44100 / 40);
  }
}

TEST_F(StretchTest, AnySubRangeEqualsTheWhole) {
  for (int channels : {1, 2}) {
    Loop(44100, channels);
    for (LONG l : {110250L, 45423L, 30000L}) {
      for (int pitch : {-2, -1, 3, 10}) {
        imp.SetRefPitch(0);
        imp.SetFinePitch(pitch == -1 ? 1.1 : 1.0);
        const std::vector<float> whole = Run(l, 0, l, pitch);
        for (auto [first, count] : {std::pair<LONG, LONG>{1, 999}, {std::min<LONG>(36000, l - 9000), 9000}, {l - 777, 777}, {20000, 1}}) {
          const std::vector<float> part = Run(l, first, count, pitch);
          for (std::size_t i = 0; i < part.size(); ++i) {
            const float w = whole[static_cast<std::size_t>(first) * channels + i];
            if (pitch == -2) {
              ASSERT_NEAR(part[i], w, 1e-6) << l << " " << first << " " << i;
            } else {
              ASSERT_EQ(part[i], w) << l << " pitch " << pitch << " at " << first << "+" << i;
            }
          }
        }
      }
    }
  }
}

TEST_F(StretchTest, PitchWrapsToTheNearerOctave) {
  imp.SetRefPitch(2);
  struct {
    int pitch;
    double semitones;
  } cases[] = {{9, -5}, {8, -6}, {14, 0}, {-5, 5}, {2, 0}, {7, 5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(imp.PitchRatio(c.pitch), std::pow(2.0, c.semitones / 12.0)) << c.pitch;
  imp.SetFinePitch(1.5);
  EXPECT_DOUBLE_EQ(imp.PitchRatio(-1), 1.5);
  // An octave up at the same length reads every second frame, interpolated.
  Loop(1000);
  imp.SetFinePitch(2.0);
  const std::vector<float> out = Run(1000, 0, 100, -1);
  EXPECT_EQ(out[10], static_cast<float>(source[20] / 32768.0));
}

}  // namespace
