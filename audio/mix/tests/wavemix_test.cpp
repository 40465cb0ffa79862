#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mix/samplebits.h"
#include "audio/mix/wavemix.h"
#include "golden.h"

namespace {

using kvaudio::Load;
using kvaudio::Read24;
using kvaudio::Store;
using kvaudio::Write24;

TEST(WaveMixLayoutTest, PlanarAndInterleavedStereo) {
  // 16-bit: 4 frames, right block at stride 4.
  const short inter16[8] = {1, -1, 2, -2, 3, -3, 4, -4};
  short planar16[8] = {};
  WaveMix_Deinterleave(16, const_cast<short*>(inter16), planar16, 4, 4);
  const short wantPlanar[8] = {1, 2, 3, 4, -1, -2, -3, -4};
  EXPECT_EQ(std::memcmp(planar16, wantPlanar, sizeof wantPlanar), 0);
  short back[8] = {};
  WaveMix_Interleave(16, back, planar16, 4);
  EXPECT_EQ(std::memcmp(back, inter16, sizeof back), 0);
  // 32-bit with a wider pitch.
  const LONG inter32[6] = {10, -10, 20, -20, 30, -30};
  LONG planar32[10];
  for (LONG& v : planar32) v = 99;
  WaveMix_Deinterleave(32, const_cast<LONG*>(inter32), planar32, 3, 5);
  const LONG want32[10] = {10, 20, 30, 99, 99, -10, -20, -30, 99, 99};
  EXPECT_EQ(std::memcmp(planar32, want32, sizeof want32), 0);
  LONG joined[6] = {};
  const LONG packedPlanar[6] = {10, 20, 30, -10, -20, -30};
  WaveMix_Interleave(32, joined, const_cast<LONG*>(packedPlanar), 3);
  EXPECT_EQ(std::memcmp(joined, inter32, sizeof joined), 0);
  // 24-bit: the right block starts stride x 4 bytes on; bytes 12..15 stay.
  std::uint8_t inter24[24], planar24[32];
  for (int i = 0; i < 8; ++i) Write24(inter24 + 3 * i, (i % 2 ? -1 : 1) * (i + 1) * 100000);
  std::memset(planar24, 0xCC, sizeof planar24);
  WaveMix_Deinterleave(24, inter24, planar24, 4, 4);
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(Read24(planar24 + 3 * f), (2 * f + 1) * 100000) << f;
    EXPECT_EQ(Read24(planar24 + 16 + 3 * f), -(2 * f + 2) * 100000) << f;
  }
  for (int i = 12; i < 16; ++i) EXPECT_EQ(planar24[i], 0xCC) << i;
  EXPECT_EQ(planar24[28], 0xCC);
  // 24-bit interleaving is not done.
  std::uint8_t untouched[24];
  std::memset(untouched, 0x11, sizeof untouched);
  WaveMix_Interleave(24, untouched, planar24, 4);
  for (std::uint8_t b : untouched) EXPECT_EQ(b, 0x11);
  // Words with right-justified 24-bit values to planar packed data.
  const LONG words[8] = {1, -1, 0x7FFFFF, -0x800000, 0x123456, 0x654321, 0, 0x12345678};
  std::uint8_t pack[28];
  std::memset(pack, 0xCC, sizeof pack);
  WaveMix_DeinterleaveAndPack(const_cast<LONG*>(words), pack, 4, 4);
  const std::int32_t wantLeft[4] = {1, 0x7FFFFF, 0x123456, 0}, wantRight[4] = {-1, -0x800000, 0x654321, 0x345678};
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(Read24(pack + 3 * f), wantLeft[f]);
    EXPECT_EQ(Read24(pack + 16 + 3 * f), wantRight[f]);
  }
  EXPECT_EQ(pack[12], 0xCC);
}

TEST(WaveMixLayoutTest, PackingAndWidening) {
  const LONG words[4] = {static_cast<LONG>(0x12345678), static_cast<LONG>(0x80000000), -256, 0x7FFFFF00};
  std::uint8_t packed[12];
  WaveMix_Pack(packed, const_cast<LONG*>(words), 4, 8);
  const std::uint8_t wantPacked[12] = {0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(std::memcmp(packed, wantPacked, 12), 0);
  // Widening in place from the last sample back; 3 bytes in groups of four.
  std::uint8_t buf[32] = {};
  const short s[4] = {0x1234, -2, 32767, -32768};
  std::memcpy(buf, s, sizeof s);
  WaveMix_Widen16(24, buf, 4);
  const std::uint8_t want24[12] = {0x00, 0x34, 0x12, 0x00, 0xFE, 0xFF, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0x80};
  EXPECT_EQ(std::memcmp(buf, want24, 12), 0);
  WaveMix_Widen24(buf, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Load<std::int32_t>(buf + 4 * i), s[i] * 65536) << i;
  std::memcpy(buf, s, sizeof s);
  WaveMix_Widen16(32, buf, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Load<std::int32_t>(buf + 4 * i), s[i] * 65536) << i;
  // Other sizes leave the buffer.
  std::memcpy(buf, s, sizeof s);
  WaveMix_Widen16(16, buf, 4);
  EXPECT_EQ(std::memcmp(buf, s, sizeof s), 0);
}

TEST(WaveMixLayoutTest, FoldingUnfoldingAndReversal) {
  const struct {
    short l, r, mono;
  } folds[] = {{-1, 0, -1}, {3, 0, 1}, {32767, 32767, 32767}, {-32768, -32768, -32768}, {-3, 0, -2}};
  for (const auto& c : folds) {
    short frame[2] = {c.l, c.r}, out = 0;
    WaveMix_Stereo2Mono(16, frame, &out, 1);
    EXPECT_EQ(out, c.mono) << c.l << "," << c.r;
  }
  // Two loud left-justified words fold without wrapping.
  LONG loud[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN + 1}, folded[2];
  WaveMix_Stereo2Mono(32, loud, folded, 2);
  EXPECT_EQ(folded[0], INT32_MAX);
  EXPECT_EQ(folded[1], INT32_MIN);
  // Mono to stereo in place.
  short buf[8] = {5, -6, 7, 8};
  WaveMix_Mono2Stereo(16, buf, buf, 4);
  const short want[8] = {5, 5, -6, -6, 7, 7, 8, 8};
  EXPECT_EQ(std::memcmp(buf, want, sizeof want), 0);
  LONG wbuf[6] = {-9, 10, 11};
  WaveMix_Mono2Stereo(32, wbuf, wbuf, 3);
  const LONG wwant[6] = {-9, -9, 10, 10, 11, 11};
  EXPECT_EQ(std::memcmp(wbuf, wwant, sizeof wwant), 0);

  // Reversal of every frame size, out of place at an odd address and in place.
  for (int bytes : {2, 3, 4, 6, 8}) {
    for (int frames : {1, 4, 5, 8}) {
      if (bytes == 3 && frames % 4) continue;
      std::vector<std::uint8_t> src(static_cast<std::size_t>(bytes * frames)), dst(src.size() + 1, 0);
      for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7 + 1);
      WaveMix_Reverse(8 * bytes, dst.data() + 1, src.data(), frames);
      std::vector<std::uint8_t> inPlace = src;
      WaveMix_Reverse(8 * bytes, inPlace.data(), inPlace.data(), frames);
      for (int f = 0; f < frames; ++f) {
        EXPECT_EQ(std::memcmp(dst.data() + 1 + bytes * (frames - 1 - f), src.data() + bytes * f, bytes), 0) << bytes << "/" << f;
        EXPECT_EQ(std::memcmp(inPlace.data() + bytes * (frames - 1 - f), src.data() + bytes * f, bytes), 0) << bytes << "/" << f;
      }
    }
  }
}

TEST(WaveMixPeakTest, PeaksAndFractions) {
  short s16[4] = {-32768, 5, 100, -7};
  EXPECT_EQ(ScanPeaks_16S(s16, 2), 0x00078000u);
  EXPECT_EQ(ScanPeaks_16S(s16, 0), 0u);
  std::uint8_t s24[12];
  Write24(s24, -8388608);
  Write24(s24 + 3, 0x1200);
  Write24(s24 + 6, 0x7FFFFF);
  Write24(s24 + 9, -0x3400);
  EXPECT_EQ(ScanPeaks_24S(s24, 2), 0x00348000u);
  LONG w[4] = {-8388608, 0x1FF, 0x400000, -0x200};
  // 24 valid bits: shifted up by 8 first.
  EXPECT_EQ(ScanPeaks_32S(w, 2, 24), 0x00028000u);
  LONG full[2] = {INT32_MIN, INT32_MAX};
  EXPECT_EQ(ScanPeaks_32S(full, 1, 32), 0x7FFF8000u);
  const struct {
    LONG a, b, c, d, want;
  } fr[] = {{1, 3, 2, 6, 0}, {2, 3, 1, 2, 1}, {1, 2, 2, 3, -1}, {2000000000, 3, 2000000000, 2, -1}, {-1, 2, -1, 3, -1}};
  for (const auto& c : fr) EXPECT_EQ(FractCmp(c.a, c.b, c.c, c.d), c.want) << c.a << "/" << c.b << " " << c.c << "/" << c.d;
}

struct Voices {
  std::vector<std::uint8_t> memory;
  std::vector<DWORD> gains;
  WaveMix mix{};
  Voices(int count, int frames, bool stereo, int stride) : memory(static_cast<std::size_t>(stride * count)), gains(count) {
    mix.frames = frames;
    mix.voiceStride = stride;
    mix.voices = count;
    mix.changed = 1;
    mix.gains = gains.data();
    const int frameBytes = stereo ? 4 : 2;
    mix.source = memory.data() + (count - 1) * stride + (frames - 1) * frameBytes;
  }
  void Set(int voice, int frame, int channel, short value, bool stereo) {
    Store<std::int16_t>(memory.data() + voice * mix.voiceStride + frame * (stereo ? 4 : 2) + 2 * channel, value);
  }
};

TEST(WaveMixVoiceTest, GainStepsAndSaturation) {
  kvgolden::ForEachKernelLevel([&] {
    const struct {
      int gain;
      short in;
      short out;
    } cases[] = {{103, 1234, 1234}, {103, -32768, -32768}, {111, 20000, 32767}, {111, -20000, -32768},
                 {111, -3, -6},     {95, -1, -1},          {95, 1, 0},          {127, 1, 8},
                 {7, 4096, 1},      {7, -1, -1},           {0, 32767, 0},       {1, 16384, 1}};
    for (const auto& c : cases) {
      Voices v(1, 1, false, 16);
      v.Set(0, 0, 0, c.in, false);
      v.gains[0] = static_cast<DWORD>(c.gain) << 16;
      short out = 0x5555;
      v.mix.destination = &out;
      WaveMix_Mono(&v.mix);
      EXPECT_EQ(out, c.out) << "gain " << c.gain << " in " << c.in;
    }
    // Two full-scale stereo voices at unity: each channel saturates on its own.
    Voices v(2, 2, true, 8);
    for (int voice = 0; voice < 2; ++voice) {
      v.gains[voice] = (103u << 16) | 103u;
      v.Set(voice, 0, 0, 32767, true);
      v.Set(voice, 0, 1, -32768, true);
      v.Set(voice, 1, 0, 100, true);
      v.Set(voice, 1, 1, -32768, true);
    }
    DWORD out[2] = {};
    v.mix.destination = out;
    WaveMix_Stereo(&v.mix);
    EXPECT_EQ(out[0], 0x80007FFFu);
    EXPECT_EQ(out[1], 0x800000C8u);
  });
}

TEST(WaveMixVoiceTest, MixesMatchTheGainTableAtEveryFrameCount) {
  kvgolden::ForEachKernelLevel([&] {
    static const kvgolden::GoldenFile golden(std::string(KV_GOLDEN_DIR) + "/kernels.golden");
    const auto samples = golden.Ints("vm.samples");  // [voice][frame][channel]
    const auto gains = golden.Ints("vm.gains");
    const int voices = static_cast<int>(gains.size());
    const int total = static_cast<int>(samples.size()) / (voices * 2);
    for (int stereo = 0; stereo < 2; ++stereo) {
      const auto want = golden.Ints("vm.out" + std::to_string(stereo));
      const int ch = stereo ? 2 : 1;
      for (int frames = 1; frames <= total; ++frames) {
        const int stride = 2 * ch * total + 6;  // voice buffers apart by more than they hold
        Voices v(voices, frames, stereo != 0, stride);
        for (int voice = 0; voice < voices; ++voice) {
          v.gains[voice] = static_cast<DWORD>(gains[voice]);
          for (int f = 0; f < frames; ++f)
            for (int c = 0; c < ch; ++c) v.Set(voice, f, c, static_cast<short>(samples[(voice * total + f) * 2 + c]), stereo != 0);
        }
        std::vector<std::uint8_t> out(static_cast<std::size_t>(2 * ch * frames + 8), 0xEE);
        v.mix.destination = out.data() + 2;
        stereo ? WaveMix_Stereo(&v.mix) : WaveMix_Mono(&v.mix);
        for (int i = 0; i < frames * ch; ++i)
          ASSERT_EQ(Load<std::int16_t>(out.data() + 2 + 2 * i), want[i]) << "stereo " << stereo << " frames " << frames << " i " << i;
        EXPECT_EQ(out[0], 0xEE);
        EXPECT_EQ(out[2 + 2 * ch * frames], 0xEE);
        // An unchanged record mixes the same again.
        v.mix.changed = 0;
        std::vector<std::uint8_t> again(out.size(), 0xEE);
        v.mix.destination = again.data() + 2;
        stereo ? WaveMix_Stereo(&v.mix) : WaveMix_Mono(&v.mix);
        EXPECT_EQ(again, out);
      }
    }
  });
}

// Voice sets up to and beyond the ones the vector forms keep their gain steps for, at frame
// counts that leave a scalar head and mix both whole cache lines and a last half line of each
// voice: every level gives the scalar bits.
TEST(WaveMixVoiceTest, VoiceSetsAgreeAtEveryLevel) {
  const struct {
    int voices, frames;
  } cases[] = {{70, 29}, {64, 40}, {3, 29}};
  for (const auto& c : cases) {
    Voices v(c.voices, c.frames, true, 4 * c.frames);
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int voice = 0; voice < c.voices; ++voice) {
      v.gains[voice] = ((next() >> 8) & 0x7F0000u) | ((next() >> 12) & 0x7Fu);
      for (int f = 0; f < c.frames; ++f)
        for (int ch = 0; ch < 2; ++ch) v.Set(voice, f, ch, static_cast<short>(next() >> 16), true);
    }
    std::vector<DWORD> reference(c.frames);
    kvaudio::SetKernelLevel(kvaudio::KernelLevel::kScalar);
    v.mix.destination = reference.data();
    WaveMix_Stereo(&v.mix);
    kvgolden::ForEachKernelLevel([&] {
      std::vector<DWORD> out(c.frames, 0xDEADBEEF);
      v.mix.destination = out.data();
      WaveMix_Stereo(&v.mix);
      EXPECT_EQ(out, reference) << c.voices << " voices, " << c.frames << " frames";
    });
  }
}

TEST(WaveMixScanTest, BucketsSpanCallsAndChannels) {
  // Mono 16-bit: 10 samples, width 4, step 1, counter 4.
  short samples[10] = {1, -5, 3, 2, 7, 0, -1, 4, 9, -2};
  std::int16_t slots[8];
  for (int i = 0; i < 8; ++i) slots[i] = static_cast<std::int16_t>(i % 2 ? INT16_MIN : INT16_MAX);  // empty pairs
  WaveMixScan scan{4, samples, 10, slots, 1, 4, 0, 0, 2, 0};
  WaveMix_MinMaxMono(&scan);
  EXPECT_EQ(scan.counter, 2);
  EXPECT_EQ(scan.output, static_cast<void*>(slots + 4));
  EXPECT_EQ(slots[0], -5);
  EXPECT_EQ(slots[1], 3);
  EXPECT_EQ(slots[2], -1);
  EXPECT_EQ(slots[3], 7);
  EXPECT_EQ(slots[4], -2);
  EXPECT_EQ(slots[5], 9);
  // The next call continues the third bucket from the running pair: two more samples close it.
  short more[3] = {-20, 30, 1};
  scan.source = more;
  scan.count = 3;
  WaveMix_MinMaxMono(&scan);
  EXPECT_EQ(slots[4], -20);
  EXPECT_EQ(slots[5], 30);
  EXPECT_EQ(scan.counter, 3);
  EXPECT_EQ(scan.output, static_cast<void*>(slots + 6));
  EXPECT_EQ(slots[6], 1);
  EXPECT_EQ(slots[7], 1);

  // A width of 3 at a step of 2: buckets of 1.5 samples, alternately two and one.
  LONG wide[12];
  std::uint8_t packed[18];
  const std::int32_t v24[6] = {100, -100, 8388607, -8388608, 5, 6};
  for (int i = 0; i < 6; ++i) Write24(packed + 3 * i, v24[i]);
  for (int i = 0; i < 12; ++i) wide[i] = i % 2 ? INT32_MIN : INT32_MAX;
  WaveMixScan s24{3, packed, 6, wide, 2, 3, 0, 0, 3, 0};
  WaveMix_MinMaxMono(&s24);  // 24-bit always gives 32-bit pairs
  const LONG want24[10] = {-100 * 256, 100 * 256, 8388607 * 256, 8388607 * 256, -8388608 * 256, 5 * 256,
                           6 * 256, 6 * 256, INT32_MAX, INT32_MIN};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(wide[i], want24[i]) << i;
  EXPECT_EQ(s24.counter, 3);
  EXPECT_EQ(s24.output, static_cast<void*>(wide + 8));

  // Stereo: left and right pairs interleaved in 8-byte slots, each channel its own counter.
  short st[8] = {1, -1, 2, -2, 3, -3, 4, -40};
  std::int16_t sl[12];
  for (int i = 0; i < 12; ++i) sl[i] = static_cast<std::int16_t>((i % 4) < 2 ? INT16_MAX : INT16_MIN);
  WaveMixScan ss{2, st, 4, sl, 1, 2, 1, 0, 2, 0};
  WaveMix_MinMaxStereo(&ss);
  const std::int16_t wantStereo[12] = {1, -1, 2, -1, 3, -3, 4, -2, 32767, -40, -32768, -40};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(sl[i], wantStereo[i]) << i;
  EXPECT_EQ(ss.counter, 2);
  EXPECT_EQ(ss.rightCounter, 1);
  EXPECT_EQ(ss.output, static_cast<void*>(sl + 8));
}

}  // namespace
