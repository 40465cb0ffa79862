// The whole path with real files and a real server: a three-track 24-bit project played through
// JACK reaches the tests' client at the levels the mixer's laws give and at its tracks' onsets; the
// same project played onto the WAV-file device is numpy's mix of its files, and the offline
// mixdown agrees; ten seconds of 24-bit values from the client record exactly into one take.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/base/wavefile.h"
#include "audio/engine/tests/datafolderdoc.h"
#include "audio/engine/tests/source/devicemixdown.h"
#include "audio/engine/tests/source/playfixtures.h"
#include "midi/tests/still_clock.h"

namespace {

using srctest::JackPlayTest;
using srctest::kJackPeriod;
using srctest::kJackRate;
using srctest::WavPlayTest;

constexpr double kDb = 0.1;

// The captured pair of channels as a float WAV file for numpy.
bool WriteCapture(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, std::size_t frames) {
  SF_INFO info{0, static_cast<int>(kJackRate), 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 0};
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  std::vector<float> frame(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    frame[2 * i] = left[i];
    frame[2 * i + 1] = right[i];
  }
  const bool ok = sf_writef_float(file, frame.data(), static_cast<sf_count_t>(frames)) == static_cast<sf_count_t>(frames);
  sf_close(file);
  return ok;
}

// What numpy finds in the capture of the three-track project. The path is exact, so each tone
// starts where its first sample leaves zero: the 440 Hz one on the left, the 1 kHz one on the
// right, the 2.5 kHz one where the right side leaves the 1 kHz tone fitted before it. Each tone's
// level on both sides in dBFS is fitted once all three play (past the mixer's ramps); the largest
// residual of the fits and the largest distance of the left side, while 440 Hz plays alone, from
// its file times sqrt 2 show what else reached the client (a dropout among it).
struct Analysis {
  double onset[3] = {};
  double level[3][2] = {};
  double residual = 1.0;
  double alone = 1.0;
};

bool Analyse(const std::string& path, const std::string& first, Analysis* a) {
  const std::string script =
      "import numpy, soundfile\n"
      "x, fs = soundfile.read('" + path + "', dtype='float64')\n"
      "src, _ = soundfile.read('" + first + "', dtype='float64')\n"
      "l, r = x[:, 0], x[:, 1]\n"
      "n = numpy.arange(len(x))\n"
      "def fit(w, ch, tones):\n"
      "  t = n[w] / fs\n"
      "  cols = [numpy.ones(len(t))]\n"
      "  for f in tones: cols += [numpy.sin(2 * numpy.pi * f * t), numpy.cos(2 * numpy.pi * f * t)]\n"
      "  A = numpy.stack(cols, 1)\n"
      "  k, *_ = numpy.linalg.lstsq(A, ch[w], rcond=None)\n"
      "  return k, float(numpy.abs(ch[w] - A @ k).max())\n"
      "o0 = int(numpy.argmax(l != 0)) - 1\n"
      "o1 = int(numpy.argmax(r != 0)) - 1\n"
      "k1, res = fit(slice(o1 + 4800, o1 + 23000), r, [1000.0])\n"
      "t = n[o1 + 4800:] / fs\n"
      "d = r[o1 + 4800:] - (k1[0] + k1[1] * numpy.sin(2 * numpy.pi * 1000 * t) + k1[2] * numpy.cos(2 * numpy.pi * 1000 * t))\n"
      "o2 = o1 + 4800 + int(numpy.argmax(numpy.abs(d) > 1e-4)) - 1\n"
      "w = slice(o2 + 4800, o0 + int(2.49 * fs))\n"
      "out = [o0, o1, o2]\n"
      "lv = []\n"
      "for ch in (l, r):\n"
      "  k, e = fit(w, ch, [440.0, 1000.0, 2500.0])\n"
      "  res = max(res, e)\n"
      "  lv.append([20 * numpy.log10(max(numpy.hypot(k[1 + 2 * i], k[2 + 2 * i]), 1e-12)) for i in range(3)])\n"
      "for i in range(3): out += [lv[0][i], lv[1][i]]\n"
      "alone = float(numpy.abs(l[o0:o1] - numpy.sqrt(2) * src[:o1 - o0]).max())\n"
      "out += [res, alone]\n"
      "print(' '.join(repr(float(v)) for v in out))\n";
  const std::string scriptPath = path + ".py";
  std::ofstream(scriptPath) << script;
  std::string said;
  if (kvtest::Run(kvtest::Python() + " '" + scriptPath + "'", &said) != 0) {
    ADD_FAILURE() << said;
    return false;
  }
  std::istringstream in(said);
  for (double& o : a->onset) in >> o;
  for (auto& tone : a->level) in >> tone[0] >> tone[1];
  in >> a->residual >> a->alone;
  return !in.fail();
}

// The three tracks played in real time through the server: 440 Hz panned hard left gains 3.01 dB
// on the left and is absent on the right, 1 kHz at volume 58/127 loses 9.74 dB, the centred 2.5
// kHz stays as it is; the second and third tracks start 0.5 s and 1 s after the first within a
// period, the first at the start; nothing drops out.
TEST_F(JackPlayTest, ThreeTracksReachTheClientAtTheirLevelsAndOnsets) {
  if (!kvtest::HaveSoundfile()) GTEST_SKIP() << "numpy and soundfile are not installed";
  ASSERT_NO_FATAL_FAILURE(Reopen(24));
  std::vector<std::string> files;
  ASSERT_NO_FATAL_FAILURE(ThreeTracks(&files));
  if (IsSkipped()) return;
  const LONG end = kThreeTrackSeconds10 * static_cast<LONG>(kJackRate) / 10;
  jack_nframes_t before = 0, after = 0;
  ASSERT_NO_FATAL_FAILURE(PlayIntoCapture(end, [this] { MixThreeTracks(); }, &before, &after));

  const std::string path = env->DataDir() + "/capture.wav";
  ASSERT_TRUE(WriteCapture(path, capture->Channel(0), capture->Channel(1), capture->Captured()));
  Analysis a;
  ASSERT_TRUE(Analyse(path, files[0], &a));
  const auto first = static_cast<std::int64_t>(capture->FirstFrame()) + std::llround(a.onset[0]);
  EXPECT_GE(first, static_cast<std::int64_t>(before));
  EXPECT_LE(first, static_cast<std::int64_t>(after) + static_cast<std::int64_t>(kJackPeriod));
  EXPECT_NEAR(a.onset[1] - a.onset[0], 0.5 * kJackRate, kJackPeriod);
  EXPECT_NEAR(a.onset[2] - a.onset[0], 1.0 * kJackRate, kJackPeriod);
  EXPECT_NEAR(a.level[0][0], -8.99, kDb);
  EXPECT_LT(a.level[0][1], -100.0) << "the hard-left track reaches the right side";
  for (int side = 0; side < 2; ++side) {
    EXPECT_NEAR(a.level[1][side], -15.74, kDb) << side;
    EXPECT_NEAR(a.level[2][side], -12.00, kDb) << side;
  }
  EXPECT_LT(a.residual, 1e-5) << "more than the three tones";
  EXPECT_LT(a.alone, 1e-6) << "the first track alone is not its file";
}

// Ten seconds of values exact at 24 bits from the client (a ramp through the whole range, then a
// 997 Hz sine) into the input of an armed track of the 24-bit document recording from the
// transport start: the take's file, read by sox and by libsndfile, holds silence until the first
// value, then exactly those samples, the first where the transport stood when it was sent.
TEST_F(JackPlayTest, TenSecondsOfTwentyFourBitValuesRecordExactlyIntoTheTake) {
  if (!kvtest::HaveSox()) GTEST_SKIP() << "sox is not installed";
  ASSERT_NO_FATAL_FAILURE(Reopen(24));
  constexpr std::size_t kFrames = 10 * kJackRate;
  // The values the callback reads live as long as the process.
  static const std::vector<float> silence;
  static const std::vector<std::int32_t> values = [] {
    std::vector<std::int32_t> v(kFrames);
    for (std::size_t i = 0; i < kFrames / 2; ++i) v[i] = static_cast<std::int32_t>((i * 37) % (1u << 24)) - (1 << 23);
    for (std::size_t i = kFrames / 2; i < kFrames; ++i) {
      v[i] = static_cast<std::int32_t>(std::lround(0.5 * std::sin(2 * M_PI * 997.0 * static_cast<double>(i) / kJackRate) * (1 << 23)));
    }
    return v;
  }();
  static const std::vector<float> signal = [] {
    std::vector<float> s(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) s[i] = static_cast<float>(std::ldexp(values[i], -23));
    return s;
  }();
  capture->Send(&silence);
  CAudEngineTrack* armed = nullptr;
  jack_nframes_t before = 0, after = 0;
  ASSERT_NO_FATAL_FAILURE(RecordFromClient(&armed, &before, &after));
  // Some silence in the take first.
  EXPECT_TRUE(kvtest::WaitFor([&] { return CAudTransport::GetPosition() >= 1000; }));
  capture->Send(&signal);
  const bool sent = kvtest::WaitFor([&] { return capture->SentWhole(); }, std::chrono::seconds(30));
  const jack_nframes_t sentAt = capture->SentAt();
  // Recording ends a few periods on, with the transport running; the stop follows once the disk
  // thread has written what the take was given.
  const LONG past = CAudTransport::GetPosition() + 4 * static_cast<LONG>(kJackPeriod);
  EXPECT_TRUE(kvtest::WaitFor([&] { return CAudTransport::GetPosition() >= past; }));
  ASSERT_TRUE(CAudTransport::StopRecord());
  const LONG settled = CAudTransport::GetPosition() + 8 * static_cast<LONG>(kJackPeriod);
  EXPECT_TRUE(kvtest::WaitFor([&] { return CAudTransport::GetPosition() >= settled && !CRiffWaveFile::ReadyToFlush(); }));
  ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
  capture->Send(nullptr);
  ASSERT_TRUE(sent);
  ASSERT_EQ(CDXWave::GetDevice()->GetRecordEvents(0, armed), S_OK);
  ASSERT_EQ(armed->GetLength(), 1) << "one take";
  LONG at = -1;
  CAudEvent* take = nullptr;
  armed->GetAt(0, &at, &take);
  auto* clip = dynamic_cast<CAudClip*>(take);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(at, 0);
  ASSERT_GT(clip->GetImp()->GetCount(), 0);
  const std::string file = clip->GetImp()->GetRegion(0)->GetFileRef()->GetFileName();

  // libsndfile's reading and sox's (as raw 32-bit words) of the take's file.
  std::vector<std::int32_t> byLibrary;
  SF_INFO info{};
  SNDFILE* wav = sf_open(file.c_str(), SFM_READ, &info);
  ASSERT_NE(wav, nullptr) << file;
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
  byLibrary.resize(static_cast<std::size_t>(info.frames));
  EXPECT_EQ(sf_readf_int(wav, byLibrary.data(), info.frames), info.frames);
  sf_close(wav);
  const std::string raw = env->DataDir() + "/take.raw";
  ASSERT_EQ(kvtest::Run("sox -D '" + file + "' -t raw -e signed-integer -b 32 '" + raw + "'"), 0);
  std::ifstream rawIn(raw, std::ios::binary);
  std::vector<std::int32_t> bySox(byLibrary.size());
  rawIn.read(reinterpret_cast<char*>(bySox.data()), static_cast<std::streamsize>(bySox.size() * 4));
  EXPECT_EQ(static_cast<std::size_t>(rawIn.gcount()), bySox.size() * 4);
  armed->DestroyAndRemoveAll();

  for (const std::vector<std::int32_t>* read : {&byLibrary, &bySox}) {
    std::size_t onset = 0;
    while (onset < read->size() && (*read)[onset] == 0) ++onset;
    EXPECT_GE(onset, 1000u) << "the silence before the values";
    // The transport started in the cycle running at the start call or the next one.
    const auto placed = static_cast<std::int64_t>(sentAt) - static_cast<std::int64_t>(onset);
    EXPECT_GE(placed, static_cast<std::int64_t>(before));
    EXPECT_LE(placed, static_cast<std::int64_t>(after) + static_cast<std::int64_t>(kJackPeriod));
    ASSERT_GE(read->size(), onset + kFrames) << "the take ends early";
    int off = 0;
    for (std::size_t i = 0; i < kFrames; ++i) {
      const std::int32_t got = (*read)[onset + i] >> 8;
      if (got != values[i] && off++ < 5) ADD_FAILURE() << "frame " << i << ": " << got << " for " << values[i];
    }
    EXPECT_EQ(off, 0);
  }
}

// The WAV-file device at 48 kHz with a 24-bit document, which has the time converter the
// sequencer gives it (the transport hands it to the automation, whose renders need one).
class WavMixTest : public WavPlayTest {
 protected:
  WavMixTest() { rate = 48000; }
  void SetUp() override {
    Open(24, &fx);
    if (doc != nullptr) doc->SetTimeConverter(&clock);
  }
  kvtest::StillClock clock;
};

// Played onto the WAV-file device, the project's file read by libsndfile and by sox is numpy's mix
// of the three files by the pan and volume laws (within 1e-6); the offline mixdown of the same
// project to 32-bit float agrees with it.
TEST_F(WavMixTest, ThePlayedFileIsNumpysMixAndTheOfflineMixdownAgrees) {
  if (!kvtest::HaveSoundfile()) GTEST_SKIP() << "numpy and soundfile are not installed";
  std::vector<std::string> files;
  ASSERT_NO_FATAL_FAILURE(ThreeTracks(&files));
  if (IsSkipped()) return;
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  ASSERT_NO_FATAL_FAILURE(MixThreeTracks());
  const LONG end = kThreeTrackSeconds10 * rate / 10;
  ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
  PlayUntil(end);
  ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
  // The offline mixdown from the transport's position.
  ASSERT_TRUE(CAudTransport::SetPosition(0));
  const std::string mixed = env->DataDir() + "/offline.wav";
  ASSERT_NO_FATAL_FAILURE(srctest::MixDownOnDevice(mixed, kvtest::WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, rate, 32), end));
  ASSERT_TRUE(CAudTransport::SetPlayDocument(nullptr, FALSE));

  const std::string sox = env->DataDir() + "/played.f32";
  ASSERT_EQ(kvtest::Run("sox -D '" + outPath + "' -t raw -e floating-point -b 32 '" + sox + "'"), 0);
  // The laws: hard left is sqrt 2 on the left and nothing on the right, centre is unity on both;
  // volume 58/127 is 2^((58 - 80) / 13.6).
  const std::string script =
      "import numpy, soundfile\n"
      "fs = " + std::to_string(rate) + "\n"
      "end = " + std::to_string(end) + "\n"
      "a, _ = soundfile.read('" + files[0] + "', dtype='float64')\n"
      "b, _ = soundfile.read('" + files[1] + "', dtype='float64')\n"
      "c, _ = soundfile.read('" + files[2] + "', dtype='float64')\n"
      "e = numpy.zeros((end, 2))\n"
      "e[:len(a), 0] += numpy.sqrt(2) * a\n"
      "g = 2 ** ((58 - 80) / 13.6)\n"
      "e[fs // 2:fs // 2 + len(b)] += g * b\n"
      "e[fs:fs + len(c)] += c[:, None]\n"
      "p, _ = soundfile.read('" + outPath + "', dtype='float64')\n"
      "s = numpy.fromfile('" + sox + "', dtype='<f4').astype('float64').reshape(-1, 2)\n"
      "m, _ = soundfile.read('" + mixed + "', dtype='float64')\n"
      "d = lambda x: float(numpy.abs(x[:end] - e).max()) if len(x) >= end else 1.0\n"
      "print(d(p), d(s), float(numpy.abs(m[:end] - p[:end]).max()) if len(m) >= end else 1.0, float(numpy.abs(e).max()))\n";
  const std::string scriptPath = env->DataDir() + "/mix.py";
  std::ofstream(scriptPath) << script;
  std::string said;
  ASSERT_EQ(kvtest::Run(kvtest::Python() + " '" + scriptPath + "'", &said), 0) << said;
  std::istringstream in(said);
  double library = 1, bySox = 1, offline = 1, peak = 0;
  in >> library >> bySox >> offline >> peak;
  ASSERT_FALSE(in.fail()) << said;
  EXPECT_GT(peak, 0.5) << "the model is silent";
  EXPECT_LE(library, 1e-6) << "libsndfile's reading";
  EXPECT_LE(bySox, 1e-6) << "sox's reading";
  EXPECT_LE(offline, 1e-6) << "the offline mixdown";
}

}  // namespace
