#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/clipimp.h"
#include "audio/base/audprogress.h"
#include "audio/base/tests/document/doc_fixture.h"
#include "audio/base/tests/document/fx_fakes.h"
#include "audio/mix/audmixer.h"
#include "testing/outsideprogram.h"

namespace doctest {
namespace {

class VoiceMixTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc = NewDoc();
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    for (CAudEvent* clip : clips) CAudEvent::Destroy(clip);
    DocTest::TearDown();
  }
  // A clip over a new file whose frame i holds sample(i) on every channel.
  CAudClip* FileClip(const std::string& name, int channels, int bits, LONG frames, std::int32_t (*sample)(LONG)) {
    std::vector<unsigned char> bytes;
    for (LONG i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) {
        const std::int32_t v = sample(i);
        for (int b = 0; b < bits / 8; ++b) bytes.push_back(static_cast<unsigned char>(v >> (8 * b)));
      }
    }
    const std::string path = data + "/" + name;
    EXPECT_TRUE(kvtest::MakeWave(path, kvtest::Pcm(channels, 44100, bits), bytes));
    return OpenClip(path);
  }
  CAudClip* OpenClip(const std::string& path) {
    CAudClip* clip = CAudClip::CreateClip();
    CRegion region;
    EXPECT_TRUE(region.Init(doc, path.c_str())) << path;
    EXPECT_TRUE(clip->GetImp()->PasteRegion(region, 0));
    clips.push_back(clip);
    return clip;
  }
  CAudEngineTrack* Track(int number) {
    CAudEngineTrack* track = doc->GetTrack(number, TRUE);
    track->SetOutputChannel(0);
    return track;
  }
  // Positions every track at the start, as a mix does before its first block.
  void Position(LONG at) {
    for (const auto& [number, track] : doc->GetTracks()) track->GetImp()->SetPlayPosition(at);
  }

  CAudEngineDocument* doc = nullptr;
  std::vector<CAudEvent*> clips;
};

std::int32_t Ramp16(LONG i) { return static_cast<std::int16_t>(i * 7 - 3000); }
std::int32_t Ramp24(LONG i) { return i * 1001 - 400000; }

TEST_F(VoiceMixTest, OverlapsTakeVoicesInPolyModeAndShareOneInMonoMode) {
  CAudEngineTrack* track = Track(1);
  track->Add(0, FileClip("a.wav", 1, 16, 1000, Ramp16), nullptr, nullptr, FALSE);
  track->Add(500, FileClip("b.wav", 1, 16, 1000, Ramp16), nullptr, nullptr, FALSE);
  CAudMixer mixer(2, 8, 1, 65536, TRUE);
  Position(0);
  ASSERT_EQ(mixer.Flatten(0, doc->GetTracks(), 0, 2000, FALSE, FALSE), S_OK);
  EXPECT_EQ(mixer.GetNumVoices(0), 2);
  EXPECT_EQ(mixer.GetVoiceTrackNum(0, 1), 1);
  EXPECT_EQ(mixer.GetVoiceBufLen(0), 2000);
  EXPECT_EQ(mixer.GetVoiceBufRange(1).start, 500 * 4);

  mixer.SetPoly(FALSE);
  Position(0);
  ASSERT_EQ(mixer.Flatten(0, doc->GetTracks(), 0, 2000, FALSE, FALSE), S_OK);
  ASSERT_EQ(mixer.GetNumVoices(0), 1);
  const auto* frames = reinterpret_cast<const std::int16_t*>(mixer.GetVoiceBufPtr(0, 0));
  EXPECT_EQ(frames[2 * 499], Ramp16(499));  // the first clip
  EXPECT_EQ(frames[2 * 500], Ramp16(0));    // then the later one takes over
  EXPECT_EQ(frames[2 * 1499 + 1], Ramp16(999));
  EXPECT_EQ(frames[2 * 1500], 0);

  // A track without an output bus, or archived, lays out nothing.
  track->SetArchive(TRUE);
  Position(0);
  ASSERT_EQ(mixer.Flatten(0, doc->GetTracks(), 0, 2000, FALSE, FALSE), S_OK);
  EXPECT_EQ(mixer.GetNumVoices(0), 0);
  std::vector<ULONG> out(2000, 0xDEADBEEF);
  EXPECT_EQ(mixer.Mix(out.data(), 0), S_FALSE);
  EXPECT_EQ(out, std::vector<ULONG>(2000, 0));
  EXPECT_EQ(mixer.Flatten(0, doc->GetTracks(), 0, 20000, FALSE, FALSE), E_INVALIDARG);  // past a voice buffer
  EXPECT_EQ(mixer.Flatten(1, doc->GetTracks(), 0, 20, FALSE, FALSE), E_INVALIDARG);
}

TEST_F(VoiceMixTest, AGapSharesTheVoiceWithZerosAndUnityMixesGiveTheSamples) {
  CAudEngineTrack* track = Track(1);
  track->Add(0, FileClip("a.wav", 1, 16, 100, Ramp16), nullptr, nullptr, FALSE);
  track->Add(200, FileClip("b.wav", 1, 16, 100, Ramp16), nullptr, nullptr, FALSE);
  CAudMixer mixer(2, 8, 1, 65536, TRUE);
  Position(0);
  ASSERT_EQ(mixer.Flatten(0, doc->GetTracks(), 0, 400, FALSE, FALSE), S_OK);
  ASSERT_EQ(mixer.GetNumVoices(0), 1);
  EXPECT_EQ(mixer.GetVoiceGain(0), (103u << 16) | 103u);  // unity through the gain steps
  std::vector<ULONG> out(400);
  ASSERT_EQ(mixer.Mix(out.data(), 0), S_OK);
  for (LONG i = 0; i < 400; ++i) {
    const std::int32_t want = (i < 100) ? Ramp16(i) : (i >= 200 && i < 300) ? Ramp16(i - 200) : 0;
    ASSERT_EQ(static_cast<std::int16_t>(out[i] & 0xFFFF), want) << i;
    ASSERT_EQ(static_cast<std::int16_t>(out[i] >> 16), want) << i;
  }
  // A part of the block, from an offset.
  std::vector<ULONG> part(10);
  ASSERT_EQ(mixer.Mix(part.data(), 0, 205, 10), S_OK);
  EXPECT_EQ(static_cast<std::int16_t>(part[0] & 0xFFFF), Ramp16(5));
  EXPECT_EQ(mixer.Mix(part.data(), 0, 16380, 10), E_INVALIDARG);
}

TEST_F(VoiceMixTest, PanLawsAndTheFloatMixOfWideVoices) {
  EXPECT_EQ(CAudMixer::PanGains(100, 64), (100u << 16) | 100u);
  EXPECT_EQ(CAudMixer::PanGains(100, 0) & 0xFFFF, 0u);
  EXPECT_EQ(CAudMixer::PanGains(100, 0) >> 16, 100u);
  EXPECT_EQ(CAudMixer::PanGains(100, 127) >> 16, 100u / 64);
  EXPECT_EQ(CAudMixer::PanGains(100, 127) & 0xFFFF, 100u);
  EXPECT_EQ(CAudMixer::VolumeFactor(101), 1.0);
  EXPECT_EQ(CAudMixer::VolumeFactor(0), 0.0);
  EXPECT_NEAR(CAudMixer::VolumeFactor(127), 2.0, 1e-12);
  double l = 0, r = 0;
  CAudMixer::PanFactors(64, &l, &r);
  EXPECT_EQ(l, 1.0);
  EXPECT_EQ(r, 1.0);
  CAudMixer::PanFactors(0, &l, &r);
  EXPECT_EQ(r, 0.0);

  CAudEngineTrack* track = Track(1);
  track->Add(0, FileClip("deep.wav", 1, 24, 300, Ramp24), nullptr, nullptr, FALSE);
  CAudMixer mixer(2, 8, 1, 65536, TRUE);
  Position(0);
  ASSERT_EQ(mixer.Flatten(0, doc->GetTracks(), 0, 300, TRUE, FALSE), S_OK);
  EXPECT_EQ(mixer.GetVoiceGain(0), (101u << 16) | 64u);  // neutral settings play at unity
  std::vector<float> out(600);
  ASSERT_EQ(mixer.Mix(out.data(), 0), S_OK);
  for (LONG i = 0; i < 300; ++i) {
    const double s = static_cast<double>(Ramp24(i)) * 256.0;  // left-justified
    ASSERT_EQ(out[2 * i], static_cast<float>(s / 2147483648.0)) << i;
    ASSERT_EQ(out[2 * i + 1], static_cast<float>(s / 2147483648.0)) << i;
  }
}

TEST_F(VoiceMixTest, VoicesNeverExceedTheRecordOrTwiceTheTrackLimit) {
  CAudMixer wide(2, 100, 2, 4096, TRUE);
  EXPECT_EQ(wide.GetMaxVoices(), 64);
  AudClose();
  ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 3, 16, 64), kAudNoHardware);
  kv::audio::SetAudConfig(&config);
  EXPECT_EQ(wide.Realloc(2, 100, 2, 4096), S_OK);
  EXPECT_EQ(wide.GetMaxVoices(), 6);

  // Only three tracks are laid out, however many there are.
  for (int n = 1; n <= 5; ++n) Track(n)->Add(0, FileClip("t" + std::to_string(n) + ".wav", 1, 16, 10, Ramp16), nullptr, nullptr, FALSE);
  Position(0);
  ASSERT_EQ(wide.Flatten(0, doc->GetTracks(), 0, 10, FALSE, FALSE), S_OK);
  EXPECT_EQ(wide.GetNumVoices(0), 3);
}

TEST_F(VoiceMixTest, RealTimeGainsFollowTheVolumeTableAndSolo) {
  CAudEngineTrack* track = Track(1);
  track->Add(0, FileClip("a.wav", 1, 16, 100, Ramp16), nullptr, nullptr, FALSE);
  std::vector<VolPan> table(4, VolPan{127, 64});
  CAudMixer mixer(2, 8, 1, 65536, TRUE);
  const LONG words[2] = {1 | (0x67CF << 16), 2};
  EXPECT_EQ(mixer.SetVoiceTrkVel(0, words, 2), E_UNEXPECTED);  // offline
  mixer.SetVolPan(table.data());
  Position(0);
  ASSERT_EQ(mixer.Flatten(0, doc->GetTracks(), 0, 100, FALSE, FALSE), S_OK);
  EXPECT_EQ(mixer.GetWaveMix(0)->voiceTracks[0], 1 | (0x67CF << 16));
  std::vector<ULONG> out(100);
  ASSERT_EQ(mixer.Mix(out.data(), 0), S_OK);
  EXPECT_EQ(static_cast<std::int16_t>(out[50] & 0xFFFF), Ramp16(50));
  table[1].pan = 0;
  ASSERT_EQ(mixer.Mix(out.data(), 0), S_OK);
  EXPECT_EQ(static_cast<std::int16_t>(out[50] >> 16), 0);
  EXPECT_EQ(static_cast<std::int16_t>(out[50] & 0xFFFF), Ramp16(50));
  // Another track soloed in the play document silences this one.
  playState.play = doc;
  Track(2)->SetSolo(TRUE);
  ASSERT_EQ(mixer.Mix(out.data(), 0), S_OK);
  EXPECT_EQ(out[50], 0u);
  playState.play = nullptr;

  ASSERT_EQ(mixer.SetVoiceTrkVel(0, words, 2), S_OK);
  EXPECT_EQ(mixer.GetNumVoices(0), 2);
  EXPECT_EQ(mixer.GetVoiceTrackNum(0, 1), 2);
  EXPECT_EQ(mixer.GetVoiceBufLen(0), mixer.GetVoiceBufBytes() / 4);
}

TEST_F(VoiceMixTest, InRealTimeATrackWithAnEffectInsertKeepsASilentVoice) {
  FakeFactory factory;
  kv::audio::SetFxBusServices(&factory);
  ASSERT_NE(doc->GetFxInsert(2, TRUE), nullptr);
  kv::audio::SetFxBusServices(nullptr);
  Track(2)->Add(1000, FileClip("late.wav", 1, 16, 100, Ramp16), nullptr, nullptr, FALSE);
  Track(3)->Add(1000, FileClip("other.wav", 1, 16, 100, Ramp16), nullptr, nullptr, FALSE);
  std::vector<VolPan> table(4, VolPan{127, 64});
  CAudMixer mixer(2, 8, 1, 65536, TRUE);
  mixer.SetVolPan(table.data());
  playState.play = doc;
  Position(0);
  ASSERT_EQ(mixer.Flatten(0, doc->GetTracks(), 0, 100, FALSE, FALSE), S_OK);
  ASSERT_EQ(mixer.GetNumVoices(0), 1);  // the insert's track only, silent, no clip yet
  EXPECT_EQ(mixer.GetWaveMix(0)->voiceTracks[0], 2);
  EXPECT_EQ(mixer.GetVoiceBufRange(0).end, 400);
  Position(2000);
  ASSERT_EQ(mixer.Flatten(0, doc->GetTracks(), 2000, 100, FALSE, FALSE), S_OK);
  EXPECT_EQ(mixer.GetWaveMix(0)->voiceTracks[0], 2 | (0x67CF << 16));  // its clip lies before
  playState.play = nullptr;
  docs.clear();
  delete doc;  // while the factory's insert lives
}

// ---- export with real tools ----

bool RunCommand(const std::string& command) { return kvtest::System(command) == 0; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ExportTest : public VoiceMixTest {
 protected:
  void SetUp() override {
    VoiceMixTest::SetUp();
    if (!kvtest::HaveSox() || !kvtest::HaveSoundfile()) GTEST_SKIP() << "sox or python3-soundfile missing";
  }
  // The three tracks: 440 Hz mono at 0, 880 Hz stereo at 0.5 s, 220 Hz mono at 1 s, each 1 s at -12 dBFS.
  void MakeTracks(int bits) {
    struct Input {
      const char* name;
      int channels;
      int frequency;
      LONG at;
    };
    for (const Input& in : {Input{"a", 1, 440, 0}, Input{"b", 2, 880, 22050}, Input{"c", 1, 220, 44100}}) {
      const std::string path = data + "/" + in.name + ".wav";
      ASSERT_TRUE(RunCommand("sox -n -r 44100 -b " + std::to_string(bits) + " -c " + std::to_string(in.channels) + " '" +
                      path + "' synth 1 sine " + std::to_string(in.frequency) + " vol -12dB"));
      inputs += std::string(" '") + path + "' " + std::to_string(in.at);
      Track(in.name[0] - 'a' + 1)->Add(in.at, OpenClip(path), nullptr, nullptr, FALSE);
    }
  }
  // Reads the export through libsndfile and through sox and compares both with numpy's sum.
  void Check(const std::string& out, int bits, int tolerance) {
    const std::string script = data + "/check.py";
    std::ofstream(script) << R"(import subprocess, sys
import numpy as np, soundfile as sf
out, bits, tol = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
args = sys.argv[4:]
shift = 16 if bits == 16 else 8
parts = []
for path, at in zip(args[0::2], args[1::2]):
    d, rate = sf.read(path, dtype='int32', always_2d=True)
    d = d.astype(np.int64) >> shift
    if d.shape[1] == 1:
        d = np.repeat(d, 2, axis=1)
    parts.append((int(at), d))
n = max(at + len(d) for at, d in parts)
want = np.zeros((n, 2), dtype=np.int64)
for at, d in parts:
    want[at:at + len(d)] += d
got, rate = sf.read(out, dtype='int32', always_2d=True)
got = got.astype(np.int64) >> shift
assert rate == 44100 and got.shape == want.shape, (rate, got.shape, want.shape)
assert np.abs(got - want).max() <= tol, np.abs(got - want).max()
raw = subprocess.run(['sox', out, '-t', 'raw', '-e', 'signed', '-b', '32', '-'], capture_output=True, check=True).stdout
viasox = np.frombuffer(raw, dtype='<i4').astype(np.int64).reshape(-1, 2) >> (32 - bits)
assert np.abs(viasox - want).max() <= tol
assert np.abs(want).max() > (1 << (bits - 3))
print('same')
)";
    const std::string result = data + "/check.txt";
    ASSERT_TRUE(RunCommand("/usr/bin/python3 '" + script + "' '" + out + "' " + std::to_string(bits) + " " +
                    std::to_string(tolerance) + inputs + " > '" + result + "' 2>&1"))
        << ReadText(result);
    EXPECT_EQ(ReadText(result), "same\n");
  }
  std::string inputs;
};

TEST_F(ExportTest, SixteenBitTracksExportAsTheirExactSum) {
  MakeTracks(16);
  const std::string out = data + "/mix16.wav";
  ASSERT_TRUE(CAudEngineTrack::ExportRiffWave(out.c_str(), doc->GetTracks(), 0, -1));
  Check(out, 16, 0);
  EXPECT_FALSE(CAudEngineTrack::ExportRiffWave(nullptr, doc->GetTracks(), 0, -1));
  EXPECT_FALSE(CAudEngineTrack::ExportRiffWave(out.c_str(), {}, 0, -1));
}

TEST_F(ExportTest, TwentyFourBitTracksExportWithinOneStep) {
  MakeTracks(24);
  const std::string out = data + "/mix24.wav";
  ASSERT_TRUE(CAudEngineTrack::ExportRiffWave(out.c_str(), doc->GetTracks(), 0, -1));
  Check(out, 24, 1);
}

class CancelAtOnce final : public CAudProgressAdvise {
 public:
  int OnProgress(LONG, LONG total, const char* caption, int) override {
    if (total != 0) captions.push_back(caption);
    return 0;
  }
  std::vector<std::string> captions;
};

TEST_F(ExportTest, ACancelledExportLeavesNoFile) {
  MakeTracks(16);
  CancelAtOnce cancel;
  AudSetProgressAdvise(&cancel);
  const std::string out = data + "/cancelled.wav";
  EXPECT_FALSE(CAudEngineTrack::ExportRiffWave(out.c_str(), doc->GetTracks(), 0, -1));
  AudSetProgressAdvise(nullptr);
  EXPECT_NE(::access(out.c_str(), F_OK), 0);
  EXPECT_EQ(cancel.captions, std::vector<std::string>{"Verarbeite Audio-Daten"});
}

TEST_F(ExportTest, MixdownOfOneTrackGivesItsSamples) {
  MakeTracks(16);
  CAudEngineTrack* track = doc->GetTrack(1, FALSE);
  CAudClip* source = CAudClip::From(track->GetAt(0));
  CAudClip* target = CAudClip::CreateClip();
  clips.push_back(target);
  ASSERT_TRUE(track->Mixdown(target, 0, 44100, 1));
  ASSERT_EQ(target->GetDuration(), 44100);
  EXPECT_EQ(target->GetInterleave(), 1u);
  std::vector<char> a(88200), b(88200);
  ASSERT_TRUE(source->GetWaveData(0, 44100, a.data()));
  ASSERT_TRUE(target->GetWaveData(0, 44100, b.data()));
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace doctest
