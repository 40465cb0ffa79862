// The whole play path of an aux loop: a 24-bit 48 kHz project of two sox-made tracks, the first
// sending after its fader to aux 0, whose loop holds the test delay and then the test gain, played
// by the transport onto the WAV-file device and compared with numpy's evaluation of the mix and
// the plug-ins' formulas; the same project on a JACK server of the test's own reaches the test's
// client as the file holds it.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/tests/extentclip.h"
#include "platform/win/profile.h"
#include "audio/engine/fxchain.h"
#include "audio/engine/tests/fx/testplugins.h"
#include "audio/engine/tests/source/wavplayer.h"
#include "audio/mix/tests/offline/loopfx.h"
#include "automation/automation.h"
#include "platform/media/tests/jack_server.h"
#include "testing/outsideprogram.h"
#include "testing/segment_envelope.h"
#include "testing/jackaudiocapture.h"

namespace {

constexpr int kBits = 24;
constexpr LONG kProjectRate = 48000;
constexpr LONG kSoundFrames = 12000;  // a quarter of a second of sine
constexpr LONG kPlayed = 28000;       // the sines, their first echo and part of the second
// The clips go on in silence past what is played, so that the engine's data lasts.
constexpr LONG kClipFrames = kPlayed + 9600;

// numpy's model of the mix: it prints the largest difference from the played file over the first
// n frames, the frame where it lies, the sample there and the model's, and the frame the loop's
// chain was bypassed from. Arguments: the two clips, the played file, n, the frames the bypass may
// have taken effect from (comma-separated; -1: never) and the "Gain" ramp's start and end frames
// and values (ramp frames equal: a constant gain).
constexpr const char* kModel = R"PY(
import sys
import numpy as np
import soundfile as sf
n = int(sys.argv[4])
mono = sf.read(sys.argv[1], dtype='float64')[0][:n]
stereo = sf.read(sys.argv[2], dtype='float64')[0][:n]
played = sf.read(sys.argv[3], dtype='float64')[0]
candidates = [int(c) for c in sys.argv[5].split(',')]
ramp_start, ramp_end, gain_from, gain_to = int(sys.argv[6]), int(sys.argv[7]), float(sys.argv[8]), float(sys.argv[9])
if len(played) < n:
    print('1 short %d' % len(played))
    sys.exit(0)
got = played[:n]
delay, feedback = 12000, 0.5
send = np.zeros(n)
send[:len(mono)] = mono
# The delay, wet only: w[k] = x[k] + feedback * w[k - d], y[k] = w[k - d].
w = send.copy()
for k in range(delay, n):
    w[k] += feedback * w[k - delay]
wet = np.concatenate([np.zeros(delay), w[:n - delay]])
gain = np.full(n, gain_from)
if ramp_end > ramp_start:
    t = np.arange(n)
    gain = gain_from + (gain_to - gain_from) * np.clip((t - ramp_start) / (ramp_end - ramp_start), 0.0, 1.0)
best = None
for bypass_at in candidates:
    ret = wet * gain
    if bypass_at >= 0:
        ret[bypass_at:] = send[bypass_at:]
    want = np.zeros((n, 2))
    want[:len(mono), 0] += mono
    want[:len(mono), 1] += mono
    want[:len(stereo)] += stereo
    want += ret[:, None]
    err = np.abs(got - want).max(axis=1)
    k = int(np.argmax(err))
    if best is None or err[k] < best[0]:
        best = (err[k], k, got[k, 0], want[k, 0], bypass_at)
print('%.9g %d %.9g %.9g %d' % best)
)PY";

class AuxLoopPath : public ::testing::Test, protected srctest::WavPlayer, protected plugtest::TestPlugIns {
 protected:
  void SetUp() override {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    if (std::system("/usr/bin/python3 -c 'import numpy, soundfile' >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "numpy or soundfile is not installed";
    }
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    Build();
  }
  // The engine opened over the devices SelectDevices picks, and the project built on it.
  void Build() {
    rate = kProjectRate;
    CAudEngineDocument::ResetFxCountsForTesting();
    Open(kBits, &fx);
    if (HasFatalFailure() || IsSkipped()) return;
    plugtest::RegisterPlugIns();
    KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
    INT handle = 0;
    ASSERT_EQ(automation->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_TRACK), 2, &handle), S_OK);
    ASSERT_EQ(automation->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_AUX), 0, &handle), S_OK);

    monoPath = env->DataDir() + "/../sine440.wav";
    stereoPath = env->DataDir() + "/../sine1k.wav";
    const std::string sound = " synth " + std::to_string(kSoundFrames) + "s ";
    const std::string pad = " pad 0 " + std::to_string(kClipFrames - kSoundFrames) + "s";
    ASSERT_EQ(Sox("-n -r 48000 -b 24 -c 1 " + monoPath + sound + "sine 440 vol 0.25" + pad), 0);
    ASSERT_EQ(Sox("-n -r 48000 -b 24 -c 2 " + stereoPath + sound + "sine 1000 sine 1000 vol 0.25 remix 1v1 2v0.6" + pad), 0);
    AddClip(1, monoPath, 0);
    AddClip(2, stereoPath, 1);
    CAudEngineTrack* first = doc->GetTrack(1, FALSE);
    first->SetUseAuxBus(0, TRUE);
    first->SetPostFaderSend(0, TRUE);

    IFxLoop* fxLoop = doc->GetFxLoop(0);
    ASSERT_NE(fxLoop, nullptr);
    loop = &static_cast<DOvLoop*>(fxLoop)->Chain();
    AddToLoop(CLSID_TestDelay, {250.0f, 0.5f, 1.0f});
    AddToLoop(CLSID_TestGain, {0.5f});
  }
  void TearDown() override {
    Close();
    ReleasePlugIns();
    CoFreeUnusedLibraries();
    CoUninitialize();
    if (!monoPath.empty()) std::remove(monoPath.c_str());
    if (!stereoPath.empty()) std::remove(stereoPath.c_str());
  }

  // The disk buffer is large enough for the reader to fill all that is played before the start:
  // the stepped device's passes do not wait for a fill a busy machine would make late.
  void BeforeOpen() override { WritePrivateProfileStringA("Aud", "DiskBufSize", "2048", kAudIniName); }

  static int Sox(const std::string& args) { return kvtest::System("sox -q " + args + " 2>/dev/null"); }

  void AddClip(int number, const std::string& path, int index) {
    CAudEngineTrack* track = doc->GetTrack(number, TRUE);
    track->SetOutputChannel(0);
    extents[index] = std::make_unique<kvtest::ExtentClip>(0, kClipFrames);
    ASSERT_TRUE(track->Add(0, env->OpenClip(doc, path), extents[index].get(), nullptr, FALSE));
  }
  void AddToLoop(const CLSID& clsid, std::initializer_list<float> values) {
    FxInfo info;
    info.clsid = clsid;
    const int index = loop->GetCount();
    ASSERT_EQ(loop->Insert(index, &info), S_OK) << std::hex << _theAudHR;
    SetParams(loop->GetEffectObject(index)->GetPlugInObject(), values);
  }

  // The numpy model's largest difference from the played file, with where it lies.
  std::string Model(const std::string& bypassAt, LONG rampStart = 0, LONG rampEnd = 0, double from = 0.5,
                    double to = 0.5) {
    return offtest::RunModel(env->DataDir() + "/model.py", kModel,
                             monoPath + " " + stereoPath + " " + outPath + " " + std::to_string(kPlayed) + " " +
                                 bypassAt + " " + std::to_string(rampStart) + " " + std::to_string(rampEnd) + " " +
                                 std::to_string(from) + " " + std::to_string(to));
  }
  static double Largest(const std::string& model) { return model.empty() ? 1.0 : std::strtod(model.c_str(), nullptr); }
  // The frame the model found the bypass taking effect from.
  static LONG BypassFrom(const std::string& model) {
    std::istringstream in(model);
    std::string field;
    for (int i = 0; i < 5; ++i) in >> field;
    return std::atol(field.c_str());
  }

  offtest::LoopFx fx{{&CLSID_TestGain, "Gain"}, {&CLSID_TestDelay, "Delay"}};
  DOvChain* loop = nullptr;
  std::string monoPath, stereoPath;
  std::unique_ptr<kvtest::ExtentClip> extents[2];
};

// The tracks at unity in the centre, the first one's send after the fader at unity, the loop's
// wet delay and half gain: the file is numpy's mix within 1e-6 of full scale.
TEST_F(AuxLoopPath, TheLoopsDelayAndGainPlayAsTheirFormulas) {
  Play(kPlayed);
  const std::string model = Model("-1");
  EXPECT_LE(Largest(model), 1e-6) << "largest difference, frame, got, wanted: " << model;
}

// The loop's chain bypassed while playing: the return is dry from the next block the engine mixes,
// every frame before it wet, none lost or doubled.
TEST_F(AuxLoopPath, TheLoopBypassedWhilePlayingIsDryFromTheNextBlock) {
  const LONG frames = CDXDeviceSet::Get().m_nFramesPerBuffer;
  ASSERT_GT(frames, 0);
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
  // Past the first echo, so that wet and dry differ.
  PlayUntil(15000);
  const LONG at = CAudTransport::GetPosition();
  const int queued = CDXDeviceSet::Get().GetOutput(0)->GetBlock()->queued.load();
  loop->SetBypass(TRUE);
  PlayUntil(kPlayed);
  ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::SetPlayDocument(nullptr, FALSE));
  // The blocks already handed to the device play as they were mixed.
  std::string candidates;
  for (LONG b = 0; b <= kPlayed; b += frames) candidates += std::to_string(b) + ",";
  candidates.pop_back();
  const std::string model = Model(candidates);
  EXPECT_LE(Largest(model), 1e-6) << "largest difference, frame, got, wanted, bypassed from: " << model;
  const LONG from = BypassFrom(model);
  EXPECT_EQ(from, at + queued * frames) << model;
}

// A linear envelope on the loop gain's "Gain", sent ahead through the automation document, ramps
// the return from 0.5 to 1.5 between 0.1 s and 0.5 s as numpy's ramp does.
TEST_F(AuxLoopPath, ALinearEnvelopeOnTheLoopsGainRampsTheReturn) {
  constexpr LONGLONG kSecond = 10000000;
  IParamConnectionGroup* group = nullptr;
  ASSERT_EQ(loop->GetEffectObject(1)->GetParam(0)->GetConnectionGroup(&group), S_OK);
  ASSERT_NE(group, nullptr);
  // The group's values span the parameter's range (0...2).
  kvtest::SegmentEnvelope envelope({{kSecond / 10, 5 * kSecond / 10, 0.25f, 0.75f, MP_CURVE_LINEAR, 0}},
                                   {CONTAINER_AUX, 0, CATEGORY_UNKNOWN, CLSID_TestGain, PARAMTYPE_PLUGIN, 0});
  KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
  EXPECT_TRUE(kvtest::PlayWithEnvelope(automation.Get(), group, &envelope, 2 * kSecond, [&] { Play(kPlayed); }));
  group->Release();
  const std::string model = Model("-1", 4800, 24000, 0.5, 1.5);
  EXPECT_LE(Largest(model), 1e-6) << "largest difference, frame, got, wanted: " << model;
}

}  // namespace

namespace {

// The project on the WAV-file device first, then again on a JACK server of the test's own
// (dummy driver, 48 kHz, 256-frame periods) whose output the test's client captures.
class JackAuxLoopPath : public AuxLoopPath {
 protected:
  static void SetUpTestSuite() {
    if (!kvtest::HaveJackd()) return;
    server = new kvtest::JackServer;
    capture = new kvtest::JackAudioCapture;
    if (server->Spawn(48000, 256)) up = kvtest::WaitFor([] { return capture->Open(server->Name()); }, std::chrono::seconds(30));
    server->Started();
  }
  static void TearDownTestSuite() {
    delete capture;
    delete server;
    capture = nullptr;
    server = nullptr;
  }
  void SelectDevices() override {
    if (!onJack) {
      AuxLoopPath::SelectDevices();
      return;
    }
    if (!kvtest::HaveJackd()) GTEST_SKIP() << "jackd is not installed";
    ASSERT_TRUE(up) << "the JACK server did not come up";
    SelectJackDevices(server->Name());
  }

  bool onJack = false;
  static inline kvtest::JackServer* server = nullptr;
  static inline kvtest::JackAudioCapture* capture = nullptr;
  static inline bool up = false;
};

// What the server's client captures is, once aligned, what the 24-bit WAV-file device wrote,
// sample for sample over the whole play: nothing dropped, repeated or changed on the way.
TEST_F(JackAuxLoopPath, TheServerCarriesWhatTheFileDeviceWrites) {
  if (!kvtest::HaveJackd()) GTEST_SKIP() << "jackd is not installed";
  Play(kPlayed);
  std::vector<std::int32_t> fileLeft, fileRight;
  ReadBack(kBits, &fileLeft, &fileRight);
  ASSERT_GE(fileLeft.size(), static_cast<std::size_t>(kPlayed));
  Close();
  ReleasePlugIns();
  onJack = true;
  Build();
  if (HasFatalFailure() || IsSkipped()) return;

  ASSERT_EQ(jack_connect(capture->Get(), "kvwave:out_1_L", capture->PortName(0).c_str()), 0);
  ASSERT_EQ(jack_connect(capture->Get(), "kvwave:out_1_R", capture->PortName(1).c_str()), 0);
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << std::hex << _theAudHR;
  capture->Capture(true);
  ASSERT_TRUE(kvtest::WaitFor([&] { return capture->Captured() > 0; }));
  ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
  EXPECT_TRUE(kvtest::WaitFor([&] { return CAudTransport::GetPosition() >= kPlayed; }, std::chrono::seconds(30)))
      << "the transport stays at " << CAudTransport::GetPosition();
  const std::size_t wanted = capture->Captured() + 4096;
  EXPECT_TRUE(kvtest::WaitFor([&] { return capture->Captured() >= wanted; }));
  capture->Capture(false);
  ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::SetPlayDocument(nullptr, FALSE));

  // Aligned by the first sound on the left.
  auto first = [](auto at) {
    std::size_t i = 0;
    while (at(i) == 0) ++i;
    return i;
  };
  const std::size_t count = capture->Captured();
  const std::vector<float>& left = capture->Channel(0);
  const std::vector<float>& right = capture->Channel(1);
  auto sample = [](float v) { return static_cast<std::int32_t>(std::lround(static_cast<double>(v) * 8388608.0)); };
  const std::size_t fileOnset = first([&](std::size_t i) { return i < fileLeft.size() ? fileLeft[i] : 1; });
  const std::size_t onset = first([&](std::size_t i) { return i < count ? sample(left[i]) : 1; });
  ASSERT_GE(onset, fileOnset);
  const std::size_t shift = onset - fileOnset;
  ASSERT_LE(shift + static_cast<std::size_t>(kPlayed), count) << "the play did not arrive whole";
  int off = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kPlayed); ++i) {
    const std::int32_t l = sample(left[shift + i]), r = sample(right[shift + i]);
    if ((l != fileLeft[i] || r != fileRight[i]) && off++ < 5) {
      ADD_FAILURE() << "frame " << i << ": " << l << ", " << r << " for " << fileLeft[i] << ", " << fileRight[i];
    }
  }
  EXPECT_EQ(off, 0) << "frames that differ from the file";
}

}  // namespace
