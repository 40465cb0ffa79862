// PX Gain, a plug-in built against KVDXPX1, on the whole play path: registered from outside with
// RegisterAX, named in the engine's effect list and inserted by class id into aux loop 0, which a
// 24-bit 48 kHz project's sox-made track sends to after its fader; played by the transport onto the
// WAV-file device and compared with numpy: the return is the track at the gain's level, and a
// linear envelope on "Gain" through the automation document ramps it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/tests/extentclip.h"
#include "audio/engine/fxchain.h"
#include "audio/engine/tests/fx/testplugins.h"
#include "audio/engine/tests/source/wavplayer.h"
#include "audio/mix/tests/offline/loopfx.h"
#include "automation/automation.h"
#include "platform/mfc/memfile.h"
#include "projfile/fxchain.h"
#include "projfile/workfile.h"
#include "platform/win/profile.h"
#include "testing/outsideprogram.h"
#include "testing/plugins/pxgain/pxgain_ids.h"
#include "testing/segment_envelope.h"

namespace {

constexpr LONG kSoundFrames = 12000;
constexpr LONG kPlayed = 24000;
constexpr LONG kClipFrames = kPlayed + 9600;

// KVDXPX1's registration of a library from outside, as an installer calls it.
int RegisterAX(const char* library) {
  void* h = ::dlopen(KV_DXPX1_PATH, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return 0;
  auto fn = reinterpret_cast<int (*)(const char*)>(::dlsym(h, "RegisterAX"));
  const int ok = fn != nullptr ? fn(library) : 0;
  ::dlclose(h);
  return ok;
}

// numpy's model: the track on both channels and its return at the gain (constant, or ramped
// linearly between two frames); prints the largest difference, its frame, the sample and the model's.
constexpr const char* kModel = R"PY(
import sys
import numpy as np
import soundfile as sf
n = int(sys.argv[3])
mono = sf.read(sys.argv[1], dtype='float64')[0][:n]
played = sf.read(sys.argv[2], dtype='float64')[0]
ramp_start, ramp_end, gain_from, gain_to = int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6]), float(sys.argv[7])
if len(played) < n:
    print('1 short %d' % len(played))
    sys.exit(0)
got = played[:n]
send = np.zeros(n)
send[:len(mono)] = mono
gain = np.full(n, gain_from)
if ramp_end > ramp_start:
    t = np.arange(n)
    gain = gain_from + (gain_to - gain_from) * np.clip((t - ramp_start) / (ramp_end - ramp_start), 0.0, 1.0)
want = np.repeat((send + send * gain)[:, None], 2, axis=1)
err = np.abs(got - want).max(axis=1)
k = int(np.argmax(err))
print('%.9g %d %.9g %.9g' % (err[k], k, got[k, 0], want[k, 0]))
)PY";

class PxGainPath : public ::testing::Test, protected srctest::WavPlayer, protected plugtest::TestPlugIns {
 protected:
  void SetUp() override {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    if (std::system("/usr/bin/python3 -c 'import numpy, soundfile' >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "numpy or soundfile is not installed";
    }
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    rate = 48000;
    CAudEngineDocument::ResetFxCountsForTesting();
    Open(24, &fx);
    if (HasFatalFailure() || IsSkipped()) return;
    plugtest::RegisterPlugIns();
    ASSERT_EQ(RegisterAX(KV_PXGAIN_PLUGIN_PATH), 1);
    KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
    INT handle = 0;
    ASSERT_EQ(automation->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_TRACK), 2, &handle), S_OK);
    ASSERT_EQ(automation->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_AUX), 0, &handle), S_OK);

    monoPath = env->DataDir() + "/../pxsine.wav";
    ASSERT_EQ(kvtest::System("sox -q -n -r 48000 -b 24 -c 1 " + monoPath + " synth " + std::to_string(kSoundFrames) +
                             "s sine 440 vol 0.25 pad 0 " + std::to_string(kClipFrames - kSoundFrames) + "s 2>/dev/null"),
              0);
    CAudEngineTrack* track = doc->GetTrack(1, TRUE);
    track->SetOutputChannel(0);
    extent = std::make_unique<kvtest::ExtentClip>(0, kClipFrames);
    ASSERT_TRUE(track->Add(0, env->OpenClip(doc, monoPath), extent.get(), nullptr, FALSE));
    track->SetUseAuxBus(0, TRUE);
    track->SetPostFaderSend(0, TRUE);
    IFxLoop* fxLoop = doc->GetFxLoop(0);
    ASSERT_NE(fxLoop, nullptr);
    loop = &static_cast<DOvLoop*>(fxLoop)->Chain();
    FxInfo info;
    info.clsid = CLSID_PxGain;
    ASSERT_EQ(loop->Insert(0, &info), S_OK) << std::hex << _theAudHR;
  }
  void TearDown() override {
    Close();
    ReleasePlugIns();
    CoFreeUnusedLibraries();
    CoUninitialize();
    if (!monoPath.empty()) std::remove(monoPath.c_str());
  }
  void BeforeOpen() override { WritePrivateProfileStringA("Aud", "DiskBufSize", "2048", kAudIniName); }

  double Largest(LONG rampStart, LONG rampEnd, double from, double to, std::string* model) {
    *model = offtest::RunModel(env->DataDir() + "/pxmodel.py", kModel,
                               monoPath + " " + outPath + " " + std::to_string(kPlayed) + " " + std::to_string(rampStart) +
                                   " " + std::to_string(rampEnd) + " " + std::to_string(from) + " " + std::to_string(to));
    return model->empty() ? 1.0 : std::strtod(model->c_str(), nullptr);
  }

  offtest::LoopFx fx{{&CLSID_PxGain, "PX Gain"}};
  DOvChain* loop = nullptr;
  std::string monoPath;
  std::unique_ptr<kvtest::ExtentClip> extent;
};

TEST_F(PxGainPath, HalfGainHalvesTheReturn) {
  SetParams(loop->GetEffectObject(0)->GetPlugInObject(), {0.5f});
  Play(kPlayed);
  std::string model;
  EXPECT_LE(Largest(0, 0, 0.5, 0.5, &model), 1e-6) << "largest difference, frame, got, wanted: " << model;
}

// "Gain" from 0.5 to 1.5 between 0.1 s and 0.5 s (the group's 0.25 to 0.75 of the range 0...2).
TEST_F(PxGainPath, ALinearEnvelopeOnGainRampsTheReturn) {
  constexpr LONGLONG kSecond = 10000000;
  IParamConnectionGroup* group = nullptr;
  ASSERT_EQ(loop->GetEffectObject(0)->GetParam(0)->GetConnectionGroup(&group), S_OK);
  ASSERT_NE(group, nullptr);
  kvtest::SegmentEnvelope envelope({{kSecond / 10, 5 * kSecond / 10, 0.25f, 0.75f, MP_CURVE_LINEAR, 0}},
                                   {CONTAINER_AUX, 0, CATEGORY_UNKNOWN, CLSID_PxGain, PARAMTYPE_PLUGIN, 0});
  KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
  EXPECT_TRUE(kvtest::PlayWithEnvelope(automation.Get(), group, &envelope, 2 * kSecond, [&] { Play(kPlayed); }));
  group->Release();
  std::string model;
  EXPECT_LE(Largest(4800, 24000, 0.5, 1.5, &model), 1e-6) << "largest difference, frame, got, wanted: " << model;
}


float GainOf(CEffect* effect) {
  IMediaParams* params = nullptr;
  float g = -1;
  if (effect != nullptr && SUCCEEDED(effect->GetPlugInObject()->QueryInterface(IID_IMediaParams,
                                                                               reinterpret_cast<void**>(&params)))) {
    params->GetParam(0, &g);
    params->Release();
  }
  return g;
}

// PX Gain's state through the project's effect chain record: written, read back into new effects
// that play as the saved ones did; a state of another size than the plug-in's (an older version's)
// is warning 18, that effect keeps its default and the rest of the chain loads.
TEST_F(PxGainPath, TheStateGoesThroughTheEffectChainRecord) {
  FxInfo info;
  info.clsid = CLSID_PxGain;
  ASSERT_EQ(loop->Insert(1, &info), S_OK);
  SetParams(loop->GetEffectObject(0)->GetPlugInObject(), {0.5f});
  SetParams(loop->GetEffectObject(1)->GetPlugInObject(), {0.8f});
  CMemFile file;
  ASSERT_EQ(WriteEffectChain(&file, loop, kFxShortForm), 1);
  std::vector<BYTE> good(static_cast<size_t>(file.GetLength()));
  file.SeekToBegin();
  file.Read(good.data(), UINT(good.size()));
  // count, then each entry: its 152-byte description, the state's size and the 28 bytes.
  constexpr size_t kEntry = 152 + 4 + 28;
  ASSERT_EQ(good.size(), 4 + 2 * kEntry);

  file.SeekToBegin();
  EXPECT_EQ(ReadEffectChain(&file, loop, kFxReplaceLoop, 0), kv::projfile::kWorkStatusOk);
  ASSERT_EQ(loop->GetCount(), 4);
  EXPECT_FLOAT_EQ(GainOf(loop->GetEffectObject(2)), 0.5f);
  EXPECT_FLOAT_EQ(GainOf(loop->GetEffectObject(3)), 0.8f);

  // The first entry's state four bytes longer.
  std::vector<BYTE> longer(good.begin(), good.begin() + 4 + 152);
  const std::uint32_t size = 32;
  longer.insert(longer.end(), reinterpret_cast<const BYTE*>(&size), reinterpret_cast<const BYTE*>(&size) + 4);
  longer.insert(longer.end(), good.begin() + 4 + 152 + 4, good.begin() + 4 + kEntry);
  longer.insert(longer.end(), {0, 0, 0, 0});
  longer.insert(longer.end(), good.begin() + 4 + kEntry, good.end());
  CMemFile damaged;
  damaged.Write(longer.data(), UINT(longer.size()));
  damaged.SeekToBegin();
  EXPECT_EQ(ReadEffectChain(&damaged, loop, kFxReplaceLoop, 0), 18);
  ASSERT_EQ(loop->GetCount(), 6);
  EXPECT_FLOAT_EQ(GainOf(loop->GetEffectObject(4)), 1.0f) << "the default kept";
  EXPECT_FLOAT_EQ(GainOf(loop->GetEffectObject(5)), 0.8f);

  // 0.5, 0.8, 0.5, 0.8, 1 and 0.8 in a row.
  Play(kPlayed);
  std::string model;
  const double product = 0.5 * 0.8 * 0.5 * 0.8 * 1.0 * 0.8;
  EXPECT_LE(Largest(0, 0, product, product, &model), 1e-6) << "largest difference, frame, got, wanted: " << model;
}

}  // namespace
