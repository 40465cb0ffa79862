// Offline clip effects on clips made by sox, their new files read back by sox and libsndfile:
// reverse and normalize against sox's own, fades against numpy's evaluation of the curve, the
// EQ's low-pass level, and pulse points at tone-burst onsets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/mix/eqdesign.h"
#include "audio/mix/tests/offline/offline_env.h"

namespace {


class ClipFxTools : public testing::Test, protected offtest::OfflineEnv {
 protected:
  void SetUp() override {
    if (!kvtest::HaveSox() || !kvtest::HaveSoundfile()) GTEST_SKIP() << "sox, numpy or soundfile missing";
    Up(16);
  }
  void TearDown() override {
    if (env != nullptr) Down();
  }
  // A clip of a file sox makes from the arguments after "-n".
  CAudClip* SoxClip(const std::string& name, const std::string& args, int channels = 1) {
    const std::string folder = env->DataDir() + "/../src";
    kvtest::Run("mkdir -p " + folder);
    const std::string path = folder + "/" + name + ".wav";
    EXPECT_EQ(kvtest::Run("sox -n -r 44100 -b 16 -c " + std::to_string(channels) + " " + path + " " + args), 0);
    CAudClip* clip = env->OpenClip(doc, path);
    Keep(clip);
    return clip;
  }
  static std::string Path(CAudClip* clip) { return FileOf(clip, 0); }
  // The raw 16-bit samples sox reads from the file (after the effect, when given).
  static std::string SoxRaw(const std::string& path, const std::string& effect = "") {
    std::string out;
    EXPECT_EQ(kvtest::Run("sox " + path + " -t raw -e signed -b 16 - " + effect, &out), 0) << path;
    return out;
  }
  static std::string Py(const std::string& script) {
    std::string out;
    kvtest::Run(kvtest::Python() + " - <<'EOF'\n" + script + "\nEOF\n", &out);
    return out;
  }
};

TEST_F(ClipFxTools, ReverseMatchesSoxReverse) {
  CAudClip* clip = SoxClip("noise", "synth 1.5 pinknoise vol 0.5", 2);
  const std::string source = Path(clip);
  CAudEngineTrack* track = Track(0);
  Place(track, 0, clip);
  CAudFxReverse reverse;
  ASSERT_TRUE(reverse.Apply(track, 0, -1));
  ASSERT_EQ(clip->GetRegionCount(), 1);
  const std::string out = Path(clip);
  ASSERT_TRUE(IsMx(out));
  const std::string want = SoxRaw(source, "reverse");
  ASSERT_FALSE(want.empty());
  EXPECT_TRUE(SoxRaw(out) == want);
  EXPECT_EQ(Py("import soundfile\nprint(soundfile.info('" + out + "').frames)"), std::to_string(clip->GetDuration()) + "\n");
}

TEST_F(ClipFxTools, NormalizeMatchesSoxNormWithinOneStep) {
  CAudClip* clip = SoxClip("tone", "synth 1 sine 300 vol 0.3");
  const std::string source = Path(clip);
  CAudEngineTrack* track = Track(0);
  Place(track, 0, clip);
  CAudFxNormalize normalize;
  ASSERT_TRUE(normalize.Apply(track, 0, -1));
  const std::string out = Path(clip);
  const std::string script =
      "import soundfile, numpy\n"
      "a, _ = soundfile.read('" + out + "', dtype='int16')\n"
      "import subprocess\n"
      "raw = subprocess.run(['sox', '" + source + "', '-t', 'raw', '-e', 'signed', '-b', '16', '-', 'norm'],"
      " capture_output=True).stdout\n"
      "b = numpy.frombuffer(raw, dtype='<i2')\n"
      "print(int(len(a) == len(b)), int(numpy.max(numpy.abs(a.astype(int) - b.astype(int)))))";
  const std::string result = Py(script);
  ASSERT_EQ(result.substr(0, 2), "1 ") << result;
  EXPECT_LE(std::stoi(result.substr(2)), 1) << result;
}

TEST_F(ClipFxTools, FadesMatchNumpysEvaluationOfTheCurve) {
  struct Case {
    int type;
    long from, to;  // track range over a clip placed at 1000
  } cases[] = {{2, 1000, 45100}, {3, 5000, 20000}, {4, 1000, 30000}, {7, 12000, 45100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CAudClip* clip = SoxClip("s" + std::to_string(c.type), "synth 1 sine 440 vol 0.7");
    const std::string source = Path(clip);
    CAudEngineTrack* track = Track(c.type);
    Place(track, 1000, clip);
    CAudFxFade fade(AudGetStockFade(c.type));
    ASSERT_TRUE(fade.Apply(track, c.from, c.to));
    // Head (when the range starts inside the clip), then the processed part on its new file.
    const int processed = c.from > 1000 ? 1 : 0;
    const std::string out = FileOf(clip, processed);
    ASSERT_TRUE(IsMx(out));
    std::string segs;
    for (const AudFadeParams* s = AudGetStockFade(c.type); s->weight != 0; ++s)
      segs += "(" + std::to_string(s->weight) + "," + std::to_string(s->startNumerator) + "," +
              std::to_string(s->endNumerator) + "," + std::to_string(s->denominator) + "),";
    const std::string script =
        "import soundfile, numpy as np\n"
        "x, _ = soundfile.read('" + source + "', dtype='int16')\n"
        "y, _ = soundfile.read('" + out + "', dtype='int16')\n"
        "segs = [" + segs + "]\n"
        "start, end = " + std::to_string(c.from - 1000) + ", " + std::to_string(std::min<long>(c.to, 45100) - 1000) + "\n"
        "L = end - start; W = sum(s[0] for s in segs)\n"
        "g = np.zeros(L); den = np.ones(L); acc = 0; e0 = 0\n"
        "for w, a, b, d in segs:\n"
        "  acc += w; e1 = L * acc // W; n = e1 - e0\n"
        "  if n > 0:\n"
        "    t = np.arange(n, dtype=np.int64)\n"
        "    q = (b - a) * t\n"
        "    g[e0:e1] = a + np.sign(q) * (np.abs(q) // n); den[e0:e1] = d\n"
        "  e0 = e1\n"
        "f = (x[start:end].astype(np.float64) / 32768).astype(np.float32)\n"
        "v = (f.astype(np.float64) * g / den).astype(np.float32)\n"
        "want = np.clip(np.rint(v.astype(np.float64) * 32768), -32768, 32767).astype(np.int16)\n"
        "print(len(y) == L, int(np.sum(want != y)))";
    EXPECT_EQ(Py(script), "True 0\n");
  }
}

TEST_F(ClipFxTools, EqLowPassOnASoxSineMeetsItsDesignedLevel) {
  const EqParams bands[] = {{1, 1, 1000, 0, 1, 6, -60}, {0, 0, 0, 0, 0, 0, 0}};
  CAudClip* clip = SoxClip("sine", "synth 1 sine 1000 vol 0.25");
  const std::string source = Path(clip);
  CAudEngineTrack* track = Track(0);
  Place(track, 0, clip);
  CAudFxEq eq(44100, bands);
  ASSERT_TRUE(eq.Apply(track, 0, -1));
  const std::string script =
      "import soundfile, numpy as np\n"
      "x, _ = soundfile.read('" + source + "')\n"
      "y, _ = soundfile.read('" + Path(clip) + "')\n"
      "r = lambda s: np.sqrt(np.mean(s[4410:] ** 2))\n"
      "print('%.3f' % (20 * np.log10(r(y) / r(x))))";
  // +6 dB of band gain on top of -3.01 dB at the corner.
  EXPECT_NEAR(std::stod(Py(script)), 6.0 - 3.01, 0.05);
}

TEST_F(ClipFxTools, PulsePointsLieAtTheBurstOnsets) {
  CAudClip* clip = SoxClip("bursts", "synth 0.05 sine 1000 vol 0.5 pad 0.3 0.45 repeat 2");
  CAudEngineTrack* track = Track(0);
  Place(track, 2000, clip);
  CAudFxFindPulse finder(44100, AudGetStockPulse(0));
  ASSERT_TRUE(finder.Apply(track, 0, -1));
  const KVArray<long>& points = finder.GetPulsePoints();
  const long onsets[] = {13230, 13230 + 35280, 13230 + 2 * 35280};
  ASSERT_EQ(points.GetCount(), 6);
  for (int i = 0; i < 3; ++i) {
    const long at = points.GetItem(2 * i) - 2000;
    EXPECT_GE(at, onsets[i]) << i;
    EXPECT_LE(at, onsets[i] + 441) << i;
  }
}

}  // namespace
