// Clips stretched, pitch-shifted and analysed through the time-stretch filter, which the engine
// finds by class id when it opens: the poly-stretch bracket and its shared files, the filter's
// set-up, the lengths and pitches it delivers against sox, numpy and the stretcher's own tool,
// pitch detection against the detector's own tool, and the transient list against numpy.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/mix/tests/offline/offline_env.h"
#include "audio/timestretch/tests/filter_class.h"
#include "audio/timestretch/timestretchcontrol.h"
#include "platform/com/runtime.h"
#include "testing/peers.h"
#include "edit/transforms/tempostretch.h"

namespace {

using offtest::Samples;

constexpr double kPi = 3.14159265358979323846;
constexpr LONG kRate = 44100;

Samples Sine(std::size_t frames, double hz, double amplitude, int channels = 1) {
  Samples s;
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s.push_back(static_cast<std::int32_t>(std::lround(amplitude * 32767.0 * std::sin(2 * kPi * hz * double(i) / kRate))));
  return s;
}

// A map of segments: [bounds[k], bounds[k + 1]) at ratios[k]; zeroAt answers a count of 0 there.
class Map final : public IVariTimeStretch {
 public:
  Map(std::vector<LONG> b, std::vector<double> r) : bounds(std::move(b)), ratios(std::move(r)) {}
  void GetStretchAt(LONG position, double* ratio, unsigned* count, unsigned* output) override {
    ++calls;
    std::size_t k = 0;
    double out = 0.0;
    while (k + 2 < bounds.size() && position >= bounds[k + 1]) {
      out += ratios[k] * double(bounds[k + 1] - bounds[k]);
      ++k;
    }
    *ratio = ratios[k];
    *count = position == zeroAt ? 0u : unsigned(bounds[k + 1] - position);
    *output = unsigned(out + double(position - bounds[k]) * ratios[k]);
  }
  std::vector<LONG> bounds;
  std::vector<double> ratios;
  LONG zeroAt = -1;
  int calls = 0;
};

class Reports final : public IPitchAdviseSink {
 public:
  int OnPitch(double period, double confidence) override {
    periods.push_back(period);
    confidences.push_back(confidence);
    return 0;
  }
  double Sum() const {
    double s = 0.0;
    for (double p : periods) s += p;
    return s;
  }
  std::vector<double> periods, confidences;
};

class Stretching : public testing::Test, protected offtest::OfflineEnv {
 protected:
  void SetUp() override { Open(true); }
  void Open(bool withFilter) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    if (withFilter) m_class.Register();
    Up(16);
    AudGetTimeStretchFilter(&control);
  }
  void TearDown() override {
    if (env != nullptr) Down();
    env = nullptr;
    m_class.Revoke();
    CoUninitialize();
  }

  CAudClip* ClipOf(const std::string& name, int channels, int bits, const Samples& s) {
    CAudClip* clip = Clip(name, channels, bits, s);
    Keep(clip);
    return clip;
  }
  CAudClip* Tone(const std::string& name, double hz, std::size_t frames = kRate, int channels = 1) {
    return ClipOf(name, channels, 16, Sine(frames, hz, 0.5, channels));
  }
  // The clip as a wave file of its own.
  std::string Export(CAudClip* clip, const std::string& name) {
    const std::string path = env->DataDir() + "/../" + name + ".wav";
    EXPECT_TRUE(clip->ExportRiffWave(kRate, path.c_str(), 0)) << std::hex << _theAudHR;
    return path;
  }
  static std::string Py(const std::string& script) {
    std::string out;
    kvtest::Run(kvtest::Python() + " - <<'EOF'\n" + script + "\nEOF\n", &out);
    return out;
  }
  static bool HavePeers() {
    return kvtest::HaveSox() && kvtest::HaveTool(kvtest::Python() + " -c 'import numpy'") &&
           kvtest::HaveTool("command -v rubberband-r3") && kvtest::HaveTool("command -v aubiopitch");
  }
  // The spectrum's peak (Hz, interpolated) of one channel of the file.
  static double PeakHz(const std::string& path, int channel = 0) {
    const std::string out = Py(
        "import numpy, subprocess\n"
        "raw = subprocess.run(['sox', '" + path + "', '-t', 'raw', '-e', 'signed', '-b', '16', '-'], capture_output=True).stdout\n"
        "ch = int(subprocess.run(['soxi', '-c', '" + path + "'], capture_output=True, text=True).stdout)\n"
        "x = numpy.frombuffer(raw, dtype='<i2').reshape(-1, ch)[:, " + std::to_string(channel) + "].astype(float)\n"
        "s = numpy.abs(numpy.fft.rfft(x * numpy.hanning(len(x))))\n"
        "k = int(numpy.argmax(s)); a, b, c = numpy.log(s[k-1:k+2] + 1e-12)\n"
        "print((k + 0.5 * (a - c) / (a - 2 * b + c)) * 44100.0 / len(x))");
    return std::atof(out.c_str());
  }
  static long SoxFrames(const std::string& path) {
    std::string out;
    kvtest::Run("soxi -s " + path, &out);
    return std::atol(out.c_str());
  }
  // The files of the data folder whose names begin with "FX".
  std::vector<std::string> FxFiles() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(env->DataDir().c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name).rfind("FX", 0) == 0) names.push_back(e->d_name);
      ::closedir(d);
    }
    return names;
  }
  TimeStretchSettings Settings() const {
    TimeStretchSettings s;
    EXPECT_EQ(control->GetSettings(&s), S_OK);
    return s;
  }
  static LONG Offset(CAudClip* clip, int region) { return clip->GetRegion(region)->GetOffset(); }

  ITimeStretchControl* control = nullptr;
  kvtest::TimeStretchFilterClass m_class;
};

// ---- registration ----

class Registration : public kvtest::AudEngineTest {};

TEST_F(Registration, TheRegisteredServerIsFoundByClassIdWhenTheEngineOpens) {
  ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware);
  EXPECT_EQ(AudGetTimeStretchFilter(nullptr), nullptr);
  AudClose();
  void* module = ::dlopen(KV_TIMESTRETCH_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr);
  auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"));
  ASSERT_EQ(reg(), S_OK);
  ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware);
  ITimeStretchControl* control = nullptr;
  IUnknown* filter = AudGetTimeStretchFilter(&control);
  ASSERT_NE(filter, nullptr);
  ASSERT_NE(control, nullptr);
  IBaseFilter* base = nullptr;
  ASSERT_EQ(filter->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&base)), S_OK);
  for (const char16_t* name : {u"In", u"Out"}) {
    IPin* pin = nullptr;
    EXPECT_EQ(base->FindPin(reinterpret_cast<LPCWSTR>(name), &pin), S_OK);
    if (pin != nullptr) pin->Release();
  }
  base->Release();
  AudClose();
  EXPECT_EQ(AudGetTimeStretchFilter(nullptr), nullptr);
  ::dlclose(module);
}

// ---- the bracket ----

TEST_F(Stretching, EndWithoutAnOpenBracketChangesNothing) {
  EXPECT_FALSE(CAudEvent::EndPolyStretch());
  // The next bracket still makes its files and closes them at its one end.
  ASSERT_TRUE(CAudEvent::BeginPolyStretch(doc));
  EXPECT_EQ(FxFiles().size(), 2u);
  ASSERT_TRUE(CAudEvent::EndPolyStretch());
  EXPECT_TRUE(FxFiles().empty());
  EXPECT_FALSE(CAudEvent::EndPolyStretch());
}

TEST_F(Stretching, NestedBracketsMakeTheFilesOnceAndOnlyTheOutermostEndClosesThem) {
  ASSERT_TRUE(CAudEvent::BeginPolyStretch(doc));
  const std::vector<std::string> files = FxFiles();
  ASSERT_EQ(files.size(), 2u);
  ASSERT_TRUE(CAudEvent::BeginPolyStretch(doc));
  EXPECT_EQ(FxFiles(), files);
  CAudClip* a = Tone("a", 440, 4410);
  CAudClip* b = Tone("b", 330, 4410);
  ASSERT_TRUE(a->Stretch(doc, 0, 4410, 2.0, 0.0, 1, nullptr)) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudEvent::EndPolyStretch());
  ASSERT_TRUE(b->Stretch(doc, 0, 4410, 2.0, 0.0, 1, nullptr)) << std::hex << _theAudHR;
  // Both mono results in one file, one after the other.
  EXPECT_EQ(FileOf(a, 0), FileOf(b, 0));
  EXPECT_EQ(Offset(b, 0), Offset(a, 0) + a->GetRegion(0)->GetLength());
  EXPECT_EQ(a->GetDuration(), 8820);
  EXPECT_EQ(b->GetDuration(), 8820);
  ASSERT_TRUE(CAudEvent::EndPolyStretch());
  // The stereo file nobody wrote to is gone; the mono one stays for its regions and reads.
  const std::vector<std::string> left = FxFiles();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(FileOf(a, 0).find(left[0]), std::string::npos);
  EXPECT_EQ(Read(a).size(), 8820u);
}

TEST_F(Stretching, MonoAndStereoClipsInOneBracketUseTheTwoFiles) {
  ASSERT_TRUE(CAudEvent::BeginPolyStretch(doc));
  CAudClip* mono = Tone("m", 440, 4410);
  CAudClip* stereo = Tone("s", 440, 4410, 2);
  ASSERT_TRUE(mono->Stretch(doc, 0, 4410, 1.5, 0.0, 1, nullptr));
  ASSERT_TRUE(stereo->Stretch(doc, 0, 4410, 1.5, 0.0, 1, nullptr));
  EXPECT_NE(FileOf(mono, 0), FileOf(stereo, 0));
  EXPECT_EQ(mono->GetRegionWaveFormat(0)->nChannels, 1);
  EXPECT_EQ(stereo->GetRegionWaveFormat(0)->nChannels, 2);
  ASSERT_TRUE(CAudEvent::EndPolyStretch());
  EXPECT_EQ(FxFiles().size(), 2u);
}

TEST_F(Stretching, ABracketWhoseFilesCannotBeMadeLeavesNoFileAndTheCountAsItWas) {
  CAudClip* clip = Tone("t", 440, 4410);
  const std::string data = env->DataDir();
  // The data folder cannot take files.
  ASSERT_EQ(std::rename(data.c_str(), (data + ".away").c_str()), 0);
  std::ofstream(data) << "not a folder";
  EXPECT_FALSE(CAudEvent::BeginPolyStretch(doc));
  EXPECT_FALSE(clip->Stretch(doc, 0, 4410, 2.0, 0.0, 1, nullptr));
  EXPECT_EQ(clip->GetDuration(), 4410);
  std::remove(data.c_str());
  ASSERT_EQ(std::rename((data + ".away").c_str(), data.c_str()), 0);
  EXPECT_TRUE(FxFiles().empty());
  // No bracket was left open.
  EXPECT_FALSE(CAudEvent::EndPolyStretch());
}

// ---- Stretch ----

TEST_F(Stretching, NotStretchableMaterialLeavesTheClipAfterAFullProgressReport) {
  for (int material : {13, 27}) {
    CAudClip* clip = Tone("n" + std::to_string(material), 440, 4410);
    sink = offtest::CountingSink();
    ASSERT_TRUE(clip->Stretch(doc, 0, 4410, 2.0, 0.0, material, nullptr)) << material;
    EXPECT_EQ(clip->GetDuration(), 4410);
    EXPECT_EQ(FileOf(clip, 0).find("FX"), std::string::npos);
    EXPECT_EQ(sink.updates, 2) << material;
    EXPECT_EQ(sink.lastDone, 4410);
    EXPECT_EQ(sink.lastTotal, 4410);
  }
}

TEST_F(Stretching, TheFilterIsSetUpAsTheMaterialAndTheArgumentsSay) {
  struct Case {
    double factor, pitch;
    bool map;
    int material, clipMaterial;
    int wantMaterial, wantPitchOnly;
  };
  const Case cases[] = {
      {1.0, 0.0, false, 12, 1, 12, 1},  // voice at the same length: pitch only
      {1.0, 0.0, false, 1, 1, 1, 0},
      {1.0, 0.0, true, 12, 1, 12, 0},
      {1.25, 0.0, false, 12, 1, 12, 0},
      {1.0, 3.0, false, 0, 12, 12, 1},  // 0: the clip's own
      {1.25, 0.0, false, 0, -3, 0, 0},  // a clip's own type that is not positive counts as 0
      {1.25, 0.0, false, 14, -1, 0, 0},
      {1.0, 0.0, false, 17, 1, 3, 0},   // modulo 14
  };
  int i = 0;
  for (const Case& c : cases) {
    CAudClip* clip = Tone("c" + std::to_string(i++), 440, 4410);
    clip->SetMaterialType(c.clipMaterial);
    Map map({0, 4410}, {1.0});
    ASSERT_TRUE(clip->Stretch(doc, 0, 4410, c.factor, c.pitch, c.material, c.map ? &map : nullptr));
    const TimeStretchSettings s = Settings();
    EXPECT_EQ(s.materialType, c.wantMaterial) << i;
    EXPECT_EQ(s.pitchOnly, c.wantPitchOnly) << i;
    EXPECT_EQ(s.timeFactor, c.factor) << i;
    EXPECT_EQ(s.pitchShift, c.pitch) << i;
    EXPECT_EQ(s.vari, c.map ? &map : nullptr) << i;
    EXPECT_EQ(s.sink, nullptr);
    EXPECT_EQ(clip->GetDuration(), std::lround(4410 * (s.pitchOnly ? 1.0 : c.factor))) << i;
  }
}

TEST_F(Stretching, BadRangesAndFactorsFailWithInvalidArgumentAndWriteNothing) {
  CAudClip* clip = Tone("t", 440, 4410);
  struct Case {
    LONG start, end;
    double factor;
  };
  for (const Case& c : {Case{100, 100, 2.0}, Case{200, 100, 2.0}, Case{0, 4410, 0.0}, Case{0, 4410, -1.0},
                        Case{0, 4410, std::nan("")}, Case{0, 4410, HUGE_VAL}, Case{0, 5000, 2.0}}) {
    _theAudHR = S_OK;
    EXPECT_FALSE(clip->Stretch(doc, c.start, c.end, c.factor, 0.0, 1, nullptr));
    EXPECT_EQ(_theAudHR, E_INVALIDARG);
    EXPECT_EQ(clip->GetDuration(), 4410);
    EXPECT_TRUE(FxFiles().empty());
  }
}

TEST_F(Stretching, ACancelLeavesTheRegionsAndTheirFilesAsTheyWere) {
  CAudClip* clip = Tone("t", 440, kRate);
  const std::string source = FileOf(clip, 0);
  const Samples before = Read(clip);
  sink.cancelAt = 2;
  EXPECT_FALSE(clip->Stretch(doc, 0, kRate, 2.0, 0.0, 1, nullptr));
  EXPECT_EQ(_theAudHR, E_ABORT);
  ASSERT_EQ(clip->GetRegionCount(), 1);
  EXPECT_EQ(FileOf(clip, 0), source);
  EXPECT_EQ(Read(clip), before);
  EXPECT_TRUE(FxFiles().empty());
}

TEST_F(Stretching, A24BitClipGoesThroughAsFloatAndItsNewRegionIs24Bit) {
  Samples s;
  for (std::size_t i = 0; i < 8820; ++i)
    s.push_back(static_cast<std::int32_t>(std::lround(0.5 * 8388607.0 * std::sin(2 * kPi * 440.0 * double(i) / kRate))));
  CAudClip* clip = ClipOf("deep", 1, 24, s);
  ASSERT_TRUE(clip->Stretch(doc, 0, 8820, 1.5, 0.0, 1, nullptr)) << std::hex << _theAudHR;
  EXPECT_EQ(clip->GetDuration(), 13230);
  const tWAVEFORMATEX* f = clip->GetRegionWaveFormat(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->wBitsPerSample, 24);
  EXPECT_EQ(f->wFormatTag, 1);
  // The float path keeps the 24-bit resolution: the samples are not multiples of 256.
  const Samples got = Read(clip);
  int fine = 0;
  for (std::int32_t v : got) fine += v % 256 != 0;
  EXPECT_GT(fine, 1000);
}

TEST_F(Stretching, APartOfTheClipIsReplacedAndWhatFollowsItIsNotMixedIn) {
  // Silence, then a loud tone: the stretched silence stays silent.
  Samples s(22050, 0);
  const Samples tone = Sine(22050, 440, 0.9);
  s.insert(s.end(), tone.begin(), tone.end());
  CAudClip* clip = ClipOf("half", 1, 16, s);
  ASSERT_TRUE(clip->Stretch(doc, 0, 22050, 2.0, 0.0, 1, nullptr)) << std::hex << _theAudHR;
  ASSERT_EQ(clip->GetDuration(), 66150);
  const Samples got = Read(clip);
  std::int32_t loudest = 0;
  for (std::size_t i = 0; i < 44100; ++i) loudest = std::max(loudest, std::abs(got[i]));
  EXPECT_LE(loudest, 2);
  for (std::size_t i = 44100; i < 66150; ++i) ASSERT_EQ(got[i], s[i - 22050]) << i;
}

TEST_F(Stretching, ALoopClipIsStretchedToo) {
  CAudClip* clip = Tone("loop", 440, 8820);
  clip->SetStretchable(1);
  ASSERT_TRUE(clip->Stretch(doc, 0, 8820, 2.0, 0.0, 1, nullptr)) << std::hex << _theAudHR;
  EXPECT_EQ(clip->GetDuration(), 17640);
}

class StretchingWithoutFilter : public Stretching {
 protected:
  void SetUp() override { Open(false); }
};

TEST_F(StretchingWithoutFilter, StretchAndPitchDetectFail) {
  CAudClip* clip = Tone("t", 440, 4410);
  EXPECT_EQ(control, nullptr);
  EXPECT_FALSE(clip->Stretch(doc, 0, 4410, 2.0, 0.0, 1, nullptr));
  EXPECT_EQ(clip->GetDuration(), 4410);
  EXPECT_TRUE(FxFiles().empty());
  Reports reports;
  _theAudHR = static_cast<HRESULT>(0x80070057 + 1);
  EXPECT_FALSE(clip->PitchDetect(doc, 0, 4410, 80, 1000, &reports, 1));
  EXPECT_EQ(_theAudHR, static_cast<HRESULT>(0x80070057 + 1));
  EXPECT_TRUE(reports.periods.empty());
}

// ---- against the outside tools ----

class StretchingAgainstTools : public Stretching {
 protected:
  void SetUp() override {
    if (!HavePeers()) KV_MISSING_PEER("sox, numpy, rubberband-r3 or aubiopitch missing");
    Stretching::SetUp();
  }
};

TEST_F(StretchingAgainstTools, TheLengthFollowsTheFactorAndThePitchStays) {
  for (double factor : {2.0, 0.5}) {
    CAudClip* clip = Tone("f" + std::to_string(int(factor * 10)), 440, kRate);
    ASSERT_TRUE(clip->Stretch(doc, 0, kRate, factor, 0.0, 1, nullptr)) << std::hex << _theAudHR;
    const std::string out = Export(clip, "out" + std::to_string(int(factor * 10)));
    EXPECT_EQ(SoxFrames(out), std::lround(kRate * factor));
    EXPECT_NEAR(PeakHz(out), 440.0, 440.0 * 0.003) << factor;
  }
}

TEST_F(StretchingAgainstTools, ThePitchShiftsBySemitonesAtTheSameLength) {
  struct Case {
    double semitones, hz;
  };
  for (const Case& c : {Case{7.0, 659.26}, Case{-12.0, 220.0}}) {
    CAudClip* clip = Tone("p" + std::to_string(int(c.semitones + 20)), 440, kRate);
    ASSERT_TRUE(clip->Stretch(doc, 0, kRate, 1.0, c.semitones, 1, nullptr)) << std::hex << _theAudHR;
    const std::string out = Export(clip, "pitch" + std::to_string(int(c.semitones + 20)));
    EXPECT_EQ(SoxFrames(out), kRate);
    EXPECT_NEAR(PeakHz(out), c.hz, c.hz * 0.003) << c.semitones;
  }
}

TEST_F(StretchingAgainstTools, StereoChannelsStayAligned) {
  // Noise bursts in both channels (the right one quieter): any shift between them would show.
  Samples s;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-12000, 12000);
  for (std::size_t i = 0; i < std::size_t(kRate); ++i) {
    const int v = (i / 2205) % 2 == 0 ? noise(random) : 0;
    s.push_back(v);
    s.push_back(v / 2);
  }
  CAudClip* clip = ClipOf("st", 2, 16, s);
  ASSERT_TRUE(clip->Stretch(doc, 0, kRate, 1.5, 0.0, 1, nullptr)) << std::hex << _theAudHR;
  const std::string out = Export(clip, "stereo");
  const std::string lag = Py(
      "import numpy, subprocess\n"
      "raw = subprocess.run(['sox', '" + out + "', '-t', 'raw', '-e', 'signed', '-b', '16', '-'], capture_output=True).stdout\n"
      "x = numpy.frombuffer(raw, dtype='<i2').reshape(-1, 2).astype(float)\n"
      "c = numpy.correlate(x[:, 0], x[:, 1], 'full')\n"
      "print(int(numpy.argmax(c)) - (len(x) - 1))");
  EXPECT_EQ(lag, "0\n");
}

TEST_F(StretchingAgainstTools, AVariableMapStretchesPieceByPieceAsTheStretcherToolDoes) {
  Samples s(kRate, 0);
  for (std::size_t i = 33075; i < 33075 + 20; ++i) s[i] = 30000;
  CAudClip* clip = ClipOf("click", 1, 16, s);
  const std::string source = FileOf(clip, 0);
  Map map({0, 22050, 44100}, {1.0, 0.5});
  ASSERT_TRUE(clip->Stretch(doc, 0, kRate, 1.0, 0.0, 1, &map)) << std::hex << _theAudHR;
  ASSERT_EQ(clip->GetDuration(), 33075);
  const Samples got = Read(clip);
  std::size_t at = 0;
  for (std::size_t i = 0; i < got.size(); ++i)
    if (std::abs(got[i]) > std::abs(got[at])) at = i;
  EXPECT_NEAR(double(at), 27562.0, 441.0);
  // The stretcher's own tool with the same key frame.
  const std::string dir = env->DataDir() + "/..";
  std::ofstream(dir + "/map.txt") << "22050 22050\n";
  ASSERT_EQ(kvtest::Run("rubberband-r3 -q -t 0.75 -M " + dir + "/map.txt " + source + " " + dir + "/rb.wav"), 0);
  EXPECT_NEAR(double(SoxFrames(dir + "/rb.wav")), 33075.0, 1.0);
}

TEST_F(StretchingAgainstTools, TheTempoViewsRatioMapHalvesAClipWhenEveryTempoDoubles) {
  // 120 to 240 bpm from the first sample on: one segment at 0.5 in 8.24.
  CAudClip* clip = Tone("tempo", 440, kRate);
  const std::vector<LONG> bounds = {0, 0x7fffffff};
  const std::vector<LONG> ratios = {16777216 / 2};
  CVariTime vari(&bounds, &ratios);
  vari.SetRange(0, kRate);
  ASSERT_TRUE(CAudEvent::BeginPolyStretch(doc));
  ASSERT_TRUE(clip->Stretch(doc, 0, kRate, 1.0, 0.0, 1, &vari)) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudEvent::EndPolyStretch());
  EXPECT_NEAR(double(SoxFrames(Export(clip, "tempo"))), kRate / 2.0, 1.0);
  EXPECT_NEAR(PeakHz(Export(clip, "tempo2")), 440.0, 2.0);
}

TEST_F(Stretching, AMapThatAnswersNoCountBeforeTheEndKeepsItsLastRatioForTheRest) {
  CAudClip* clip = Tone("z", 440, kRate);
  Map map({0, 22050, 44100}, {1.0, 0.5});
  map.zeroAt = 22050;
  ASSERT_TRUE(clip->Stretch(doc, 0, kRate, 1.0, 0.0, 1, &map)) << std::hex << _theAudHR;
  EXPECT_EQ(clip->GetDuration(), 33075);
  EXPECT_EQ(map.calls, 2);
}

// ---- pitch detection ----

TEST_F(Stretching, ASineGivesItsPeriodWithHighConfidenceCoveringTheRange) {
  for (int channels : {1, 2}) {
    CAudClip* clip = Tone("d" + std::to_string(channels), 440, kRate, channels);
    const std::size_t files = FxFiles().size();
    Reports reports;
    // Not stretchable material is analysed all the same.
    ASSERT_TRUE(clip->PitchDetect(doc, 0, kRate, 80, 1000, &reports, channels == 1 ? 1 : 13)) << std::hex << _theAudHR;
    EXPECT_EQ(Settings().materialType, channels == 1 ? 1 : 13);
    ASSERT_GT(reports.periods.size(), 300u);
    int voiced = 0;
    // After the detector's first window every report is the tone's period.
    for (std::size_t i = 30; i < reports.periods.size(); ++i) {
      ASSERT_NEAR(reports.periods[i], 100.23, 0.3) << i;
      ASSERT_GE(reports.confidences[i], 0.9) << i;
      ++voiced;
    }
    EXPECT_GT(voiced, 300);
    EXPECT_NEAR(reports.Sum(), double(kRate), 100.23);
    EXPECT_EQ(FxFiles().size(), files);
    EXPECT_EQ(Settings().sink, nullptr);
  }
}

TEST_F(Stretching, PitchDetectionTakesTheClipsOwnMaterialOnlyWhenItIsPositive) {
  for (int own : {12, 0, -5}) {
    CAudClip* clip = Tone("m" + std::to_string(own + 10), 440, 4410);
    clip->SetMaterialType(own);
    Reports reports;
    ASSERT_TRUE(clip->PitchDetect(doc, 0, 4410, 80, 1000, &reports, 0)) << own;
    EXPECT_EQ(Settings().materialType, own > 0 ? own : 0) << own;
  }
}

TEST_F(Stretching, SilenceNoiseAndAPitchOutsideTheSearchAreUnvoiced) {
  Samples noise;
  std::mt19937 random(3);
  std::uniform_int_distribution<int> n(-16000, 16000);
  for (int i = 0; i < kRate; ++i) noise.push_back(n(random));
  struct Case {
    const char* name;
    Samples samples;
    double low, high;
    double below;
  };
  const Case cases[] = {{"silence", Samples(kRate, 0), 80, 1000, 0.2},
                        {"noise", noise, 80, 1000, 0.2},
                        {"khz", Sine(kRate, 1000, 0.5), 80, 500, 1e-12}};
  for (const Case& c : cases) {
    CAudClip* clip = ClipOf(c.name, 1, 16, c.samples);
    Reports reports;
    ASSERT_TRUE(clip->PitchDetect(doc, 0, kRate, c.low, c.high, &reports, 1)) << c.name;
    ASSERT_FALSE(reports.periods.empty());
    for (std::size_t i = 0; i < reports.periods.size(); ++i) {
      ASSERT_GT(reports.periods[i], 0.0) << c.name;
      ASSERT_LT(reports.confidences[i], c.below) << c.name << " " << i;
    }
    EXPECT_NEAR(reports.Sum(), double(kRate), 1e-6) << c.name;
  }
}

TEST_F(StretchingAgainstTools, TheMedianFrequencyMatchesTheDetectorsOwnTool) {
  // A tone that glides a little, so the median means something.
  Samples s;
  double phase = 0.0;
  for (int i = 0; i < kRate; ++i) {
    phase += 2 * kPi * (300.0 + 40.0 * double(i) / kRate) / kRate;
    s.push_back(static_cast<std::int32_t>(std::lround(16000.0 * std::sin(phase))));
  }
  CAudClip* clip = ClipOf("glide", 1, 16, s);
  Reports reports;
  ASSERT_TRUE(clip->PitchDetect(doc, 0, kRate, 80, 1000, &reports, 1));
  std::vector<double> hz;
  for (std::size_t i = 0; i < reports.periods.size(); ++i)
    if (reports.confidences[i] > 0) hz.push_back(kRate / reports.periods[i]);
  ASSERT_FALSE(hz.empty());
  std::nth_element(hz.begin(), hz.begin() + hz.size() / 2, hz.end());
  const double ours = hz[hz.size() / 2];
  const std::string theirs = Py(
      "import numpy, subprocess\n"
      "out = subprocess.run(['aubiopitch', '-p', 'yinfft', '-i', '" + FileOf(clip, 0) + "'], capture_output=True, text=True).stdout\n"
      "f = numpy.array([float(l.split()[1]) for l in out.splitlines() if l.strip()])\n"
      "print(numpy.median(f[f > 0]))");
  ASSERT_FALSE(theirs.empty());
  EXPECT_NEAR(ours, std::atof(theirs.c_str()), ours * 0.005);
}

// ---- transients ----

class Transients : public Stretching {
 protected:
  static Samples Onset(std::size_t frames, std::size_t at, int channels, double full) {
    Samples s;
    for (std::size_t i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c)
        s.push_back(i < at ? 0 : static_cast<std::int32_t>(std::lround(0.6 * full * std::sin(2 * kPi * 220.0 * double(i) / kRate))));
    return s;
  }
  static void List(CAudClip* clip, std::vector<LONG>* positions, std::vector<float>* strengths) {
    CArray<LONG, LONG> p;
    CArray<float, float> s;
    clip->BuildTransientList(p, s);
    ASSERT_EQ(p.GetSize(), s.GetSize());
    for (int i = 0; i < p.GetSize(); ++i) {
      positions->push_back(p[i]);
      strengths->push_back(s[i]);
    }
  }
};

TEST_F(Transients, NoneInSilenceInASilentFirstRegionOrOutOfMemory) {
  std::vector<LONG> p;
  std::vector<float> s;
  CAudClip* silent = ClipOf("silence", 1, 16, Samples(2 * kRate, 0));
  ASSERT_TRUE(silent->LoadToMem(0));
  List(silent, &p, &s);
  CAudClip* away = ClipOf("away", 1, 16, Onset(2 * kRate, kRate, 1, 32767));
  List(away, &p, &s);
  CAudClip* gap = ClipOf("gap", 1, 16, Onset(2 * kRate, kRate, 1, 32767));
  ASSERT_TRUE(gap->LoadToMem(0));
  ASSERT_TRUE(gap->InsertSilence(0, 1000));
  List(gap, &p, &s);
  // A rise that lasts to the end.
  Samples rise;
  for (int i = 0; i < kRate; ++i) rise.push_back(static_cast<std::int32_t>(30000.0 * std::pow(double(i) / kRate, 3) * std::sin(0.2 * i)));
  CAudClip* rising = ClipOf("rise", 1, 16, rise);
  ASSERT_TRUE(rising->LoadToMem(0));
  List(rising, &p, &s);
  EXPECT_TRUE(p.empty());
}

TEST_F(Transients, OneOnsetGivesOneEvenPositionNearItAndItsStrength) {
  CAudClip* clip = ClipOf("onset", 1, 16, Onset(2 * kRate, kRate, 1, 32767));
  ASSERT_TRUE(clip->LoadToMem(0));
  std::vector<LONG> p;
  std::vector<float> s;
  List(clip, &p, &s);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0] % 2, 0);
  EXPECT_NEAR(double(p[0]), double(kRate), 441.0);
  EXPECT_GE(s[0], 1.67f);
  EXPECT_LE(s[0], 100.0f);
}

TEST_F(Transients, OnlyClipsOverHalfAMillionFramesReportProgressEvery20000Frames) {
  struct Case {
    std::size_t frames;
    int updates;
  };
  for (const Case& c : {Case{500000, 0}, Case{600000, 30}}) {
    CAudClip* clip = ClipOf("long" + std::to_string(c.frames), 1, 16, Samples(c.frames, 0));
    ASSERT_TRUE(clip->LoadToMem(0));
    sink = offtest::CountingSink();
    std::vector<LONG> p;
    std::vector<float> s;
    List(clip, &p, &s);
    EXPECT_EQ(sink.updates, c.updates) << c.frames;
    if (c.updates > 0) {
      EXPECT_EQ(sink.lastDone, 580000);
      EXPECT_EQ(sink.lastTotal, 600000);
    }
  }
}

TEST_F(Transients, PositionsAndStrengthsMatchNumpysRunOfTheDetector) {
  if (!HavePeers()) KV_MISSING_PEER("numpy missing");
  struct Case {
    int channels, bits;
  };
  for (const Case& c : {Case{1, 16}, Case{2, 16}, Case{1, 24}, Case{2, 24}}) {
    const double full = c.bits == 16 ? 32767.0 : 8388607.0;
    // Bursts of different loudness after silences.
    Samples s;
    for (int i = 0; i < 3 * kRate; ++i) {
      const int burst = i / 22050;
      const double level = burst % 2 == 1 ? 0.2 + 0.25 * burst / 6.0 : 0.0;
      for (int ch = 0; ch < c.channels; ++ch)
        s.push_back(static_cast<std::int32_t>(std::lround(level * full * std::sin(2 * kPi * (200.0 + 30 * ch) * i / kRate))));
    }
    const std::string name = "b" + std::to_string(c.channels) + "_" + std::to_string(c.bits);
    CAudEngineDocument* owner = c.bits == 16 ? doc : env->NewDoc(kRate, c.bits);
    CAudClip* clip = env->OpenClip(owner, MakeFile(name, c.channels, c.bits, s));
    Keep(clip);
    ASSERT_TRUE(clip->LoadToMem(0)) << name;
    std::vector<LONG> p;
    std::vector<float> st;
    List(clip, &p, &st);
    ASSERT_FALSE(p.empty()) << name;
    std::ostringstream script;
    script << "import numpy, subprocess\n"
           << "raw = subprocess.run(['sox', '" << FileOf(clip, 0) << "', '-t', 'raw', '-e', 'signed', '-b', '32', '-'], capture_output=True).stdout\n"
           << "v = numpy.frombuffer(raw, dtype='<i4').reshape(-1, " << c.channels << ").astype(numpy.int64) >> " << (32 - c.bits) << "\n"
           << "f32 = numpy.float32\n"
           << "if " << c.bits << " >= 24:\n"
           << "  v = v.astype(f32) / f32(8388608)\n"
           << "  x = v[:, 0] if v.shape[1] == 1 else (v[:, 0] + v[:, 1]) * f32(0.5)\n"
           << "else:\n"
           << "  x = v[:, 0].astype(f32) * f32(1 / 32768) if v.shape[1] == 1 else (v[:, 0] + v[:, 1]).astype(f32) * f32(1 / 65536)\n"
           << "x = x[::2].astype(f32)\n"
           << "W = int(f32(44100) * f32(0.05)); M = 1\n"
           << "while M <= 2 * W: M *= 2\n"
           << "ring = numpy.zeros(M, dtype=f32); xp = f32(0); yp = f32(0); A = 1e-9; B = 1e-9; peak = f32(0); pos = 0; pend = False\n"
           << "for n in range(len(x)):\n"
           << "  y = f32(0.9431472) * x[n] - f32(0.97) * xp + f32(0.858) * yp; yp = y; e = abs(y); ring[n % M] = e; xp = x[n]\n"
           << "  if n < W:\n"
           << "    A += float(e) / W; continue\n"
           << "  o = float(ring[(n - W) % M]); A += (float(e) - o) / W\n"
           << "  B += o / W if n < 2 * W else (o - float(ring[(n - 2 * W) % M])) / W\n"
           << "  r = A / B\n"
           << "  if r > 1.08 and A - B > 0.001:\n"
           << "    if r > peak: peak = f32(r); pos = n - W\n"
           << "    pend = True\n"
           << "  elif r < 1.0 and pend:\n"
           << "    print(2 * pos, repr(float(min(f32(50) * numpy.log10(peak), f32(100))))); peak = f32(0); pend = False\n";
    std::istringstream lines(Py(script.str()));
    std::vector<LONG> wantP;
    std::vector<double> wantS;
    LONG position = 0;
    double strength = 0;
    while (lines >> position >> strength) {
      wantP.push_back(position);
      wantS.push_back(strength);
    }
    ASSERT_EQ(p.size(), wantP.size()) << name;
    for (std::size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(p[i], wantP[i]) << name << " " << i;
      EXPECT_NEAR(st[i], wantS[i], 1e-4) << name << " " << i;
    }
  }
}

}  // namespace
