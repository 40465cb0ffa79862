// The engine opened again over one stepped WAV-file output (and an input file beside it), a
// document of its rate on a graph of its own, played through the engine's transport and device
// object; the written file read back. Shared by the play-path tests of the engine and of the
// offline effects.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audext.h"
#include "audio/base/dxconfig.h"
#include "audio/base/inifile.h"
#include "audio/base/filesys.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/filtergraph.h"
#include "audio/engine/readplan.h"
#include "audio/engine/tests/source/docenv.h"
#include "audio/engine/tests/source/stepplay.h"
#include "audio/engine/wavecore.h"
#include "audio/engine/wavedev.h"
#include "audio/mix/fxbus.h"
#include "platform/media/waveapi.h"
#include "platform/win/profile.h"

namespace srctest {

class WavPlayer {
 public:
  static constexpr LONG kRate = 44100;
  static constexpr int kInputFrames = 20000;

  virtual ~WavPlayer() = default;

  // Device and document of `bits` per sample at `rate`; the effect services stay installed until
  // Close.
  void Open(int bits, kv::audio::IFxBusServices* fx) {
    env = new DocEnv;
    outPath = env->DataDir() + "/played.wav";
    SelectDevices();
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    // The environment's own play state gives way to the engine's transport.
    kv::audio::SetAudPlayState(nullptr);
    AudClose();
    CAudExtension::SetCoreFactory(&MakeHardwareCore);
    WritePrivateProfileStringA("Wave", "Fs", rate == 48000 ? "3" : "2", kAudIniName);
    WritePrivateProfileStringA("Wave", "BitsPerSample", std::to_string(bits).c_str(), kAudIniName);
    BeforeOpen();
    ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudOk);
    kv::audio::SetFxBusServices(fx);
    ASSERT_EQ(CAudFilterGraphFactory::Create(&iface), S_OK);
    doc = env->NewDocOn(iface, rate, bits);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(env->GiveAutomationClock(doc));
    if (doc->GetVirtualBusCount() == 0) doc->SetVirtualBusCount(1);
    // The mixers' parameters bind to the containers of the track and the bus: unity, centre.
    KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
    ASSERT_TRUE(automation);
    INT handle = 0;
    ASSERT_EQ(automation->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_TRACK), 1, &handle), S_OK);
    ASSERT_EQ(automation->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_MAIN), 0, &handle), S_OK);
  }

  // The devices the engine opens on: one stepped WAV-file output, and an input device playing a
  // stereo 16-bit ramp (the left channel counts the frames, the right one down).
  virtual void SelectDevices() {
    const std::string inPath = env->DataDir() + "/input.wav";
    SF_INFO in{0, rate, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
    SNDFILE* input = sf_open(inPath.c_str(), SFM_WRITE, &in);
    ASSERT_NE(input, nullptr);
    std::vector<short> ramp(2 * kInputFrames);
    for (int f = 0; f < kInputFrames; ++f) {
      ramp[static_cast<std::size_t>(2 * f)] = static_cast<short>(f + 1);
      ramp[static_cast<std::size_t>(2 * f + 1)] = static_cast<short>(-(f + 1));
    }
    ASSERT_EQ(sf_writef_short(input, ramp.data(), kInputFrames), kInputFrames);
    sf_close(input);
    kv::media::WaveBackendSetup s;
    s.kind = kv::media::WaveBackendSetup::Kind::kWavFile;
    s.stepped = true;
    s.outputs = 1;
    s.outputFile = outPath;
    s.inputFile = inPath;
    kv::media::SelectWaveBackend(s);
  }

  // The devices on the JACK server of that name: one output, one input.
  static void SelectJackDevices(const std::string& server) {
    kv::media::WaveBackendSetup s;
    s.kind = kv::media::WaveBackendSetup::Kind::kJack;
    s.server = server;
    s.outputs = 1;
    s.inputs = 1;
    ASSERT_TRUE(kv::media::SelectWaveBackend(s));
  }

  // Settings of a fixture's own, written before the engine opens.
  virtual void BeforeOpen() {}

  void Close() {
    CAudTransport::SetPlayDocument(nullptr, FALSE);
    if (iface != nullptr) {
      static_cast<CAudFilterGraph*>(iface)->Terminate();
      iface->Release();
      iface = nullptr;
    }
    delete env;
    env = nullptr;
    CDosFileSys::FreeCacheMemory();
    theAudCfg.m_nDiskBufSize = CAudConfig().m_nDiskBufSize;
    NewReadPlan();
    kv::audio::SetFxBusServices(nullptr);
    kv::media::SelectWaveBackend({});
  }

  // Steps the devices a buffer at a time until the transport passed `until`.
  void PlayUntil(LONG until) { StepUntil(iface, until); }

  // The document played from 0 until the transport passed `until`, then stopped.
  void Play(LONG until) {
    ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
    ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << std::hex << _theAudHR;
    ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
    PlayUntil(until);
    ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
    ASSERT_TRUE(CAudTransport::SetPlayDocument(nullptr, FALSE));
  }

  // The written file's left and right channels, as integers of `bits` per sample.
  void ReadBack(int bits, std::vector<std::int32_t>* left, std::vector<std::int32_t>* right) {
    SF_INFO info{};
    SNDFILE* file = sf_open(outPath.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, rate);
    ASSERT_EQ(info.channels, 2);
    std::vector<int> frames(static_cast<std::size_t>(info.frames) * 2);
    EXPECT_EQ(sf_readf_int(file, frames.data(), info.frames), info.frames);
    sf_close(file);
    for (sf_count_t f = 0; f < info.frames; ++f) {
      left->push_back(frames[static_cast<std::size_t>(2 * f)] >> (32 - bits));
      right->push_back(frames[static_cast<std::size_t>(2 * f + 1)] >> (32 - bits));
    }
  }

  int rate = kRate;
  DocEnv* env = nullptr;
  IAudFilterGraph* iface = nullptr;
  CAudEngineDocument* doc = nullptr;
  std::string outPath;
};

}  // namespace srctest
