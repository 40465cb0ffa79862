// The audio engine's clock drives the MIDI play, end to end: the engine over its stepped WAV-file
// device, the MIDI engine over the loopback core, and a sequence with a clip on an audio track and
// notes on a MIDI track, played on the audio clock. The device is stepped at four fifths of the
// loopback's virtual clock, and tells its position about four times a second: the notes leave
// when the audio has played to them, not when the virtual clock reaches their time.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audiohost.h"
#include "core/seq.h"
#include "midi/playthread.h"
#include "midi/seqengine.h"
#include "midi/tests/audio/seqdoc_fixture.h"
#include "platform/seqcore/loopback/loopback.h"
#include "platform/win/profile.h"

namespace {

// The test's audio engine is open already: the MIDI engine's opening leaves it alone and asks it
// only whether it holds a device.
class OpenEngineHost final : public kv::midi::detail::NoAudioHardware {
 public:
  BOOL AudIsHardwareInstalled() override { return ::AudIsHardwareInstalled(); }
};

class AudioClockPathTest : public kvtest::SeqOnEngineDocTest {
 protected:
  void SetUp() override {
    kvtest::SeqOnEngineDocTest::SetUp();
    if (HasFatalFailure()) return;
    // The MIDI engine's settings beside the audio engine's, in the same configuration folder.
    WritePrivateProfileStringA("Options", "SeqCoreDriver", "loopback", kSeqIniName);
    WritePrivateProfileStringA("MIDI Output Devices", "0", "Out A", kSeqIniName);
    WritePrivateProfileStringA("MIDI Output Devices", "MaxOutPort", "0", kSeqIniName);
    library = dlopen(KV_SEQCORE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    configure = reinterpret_cast<SeqLoopbackConfigureProc>(dlsym(library, "SeqLoopbackConfigure"));
    auto get = reinterpret_cast<SeqLoopbackGetProc>(dlsym(library, "SeqLoopbackGet"));
    ASSERT_NE(configure, nullptr);
    ASSERT_NE(get, nullptr);
    config.outputs = {{"Out A"}};
    configure(&config);
    kv::midi::SetAudioHost(&host);
    ASSERT_EQ(OpenMidiEngine(0, 8, 4, 2, 1, 0, 0, 1, 0), kMidiEngineOpened);
    opened = true;
    loopback = get();
    ASSERT_NE(loopback, nullptr);
  }
  void TearDown() override {
    if (opened) {
      CTransport::Stop(FALSE);
      CTransport::SetActiveSeq(nullptr, FALSE);
      CloseMidiEngine();
    }
    kv::midi::SetAudioHost(nullptr);
    if (configure != nullptr) configure(nullptr);
    kvtest::SeqOnEngineDocTest::TearDown();
  }

  static std::optional<std::int64_t> FirstTime(const std::vector<kv::seqcore::LoopbackMessage>& sent,
                                               const std::vector<BYTE>& bytes) {
    for (const auto& m : sent) {
      if (m.bytes == bytes) return m.micros;
    }
    return std::nullopt;
  }

  // Moves the virtual clock in 1 ms steps and the device at four fifths of that speed, a buffer
  // whenever one is due; pumps after each step. Collects what was sent.
  void PlayAtFourFifths(int ms, std::vector<kv::seqcore::LoopbackMessage>* sent) {
    const LONG frames = CDXDeviceSet::Get().m_nFramesPerBuffer;
    ASSERT_GT(frames, 0);
    double owed = 0;  // audio frames due but not played yet
    for (int i = 0; i < ms; ++i) {
      loopback->AdvanceMicros(1000);
      owed += 0.8 * rate / 1000.0;
      if (owed >= frames) {
        owed -= frames;
        ASSERT_NO_FATAL_FAILURE(PlayUntil(CAudTransport::GetPosition() + frames));
      }
      PumpPlayBlock(FALSE);
      for (auto& m : loopback->TakeSent()) sent->push_back(std::move(m));
    }
  }

  OpenEngineHost host;
  void* library = nullptr;
  SeqLoopbackConfigureProc configure = nullptr;
  kv::seqcore::LoopbackConfig config;
  kv::seqcore::ILoopback* loopback = nullptr;
  bool opened = false;
};

// Each run begins where the audio starts: a second play after a stop follows the audio's new
// start, not what the first run left.
TEST_F(AudioClockPathTest, TheDevicesClockDrivesTheMidiPlay) {
  ASSERT_TRUE(AudIsHardwareInstalled());
  Clip(0, 2 * rate);
  kvtest::AddNoteTrack(seq, 2, 0, {{0, 60, 60}, {960, 62, 60}});
  seq->m_nClock = CSeq::kClockAudio;
  ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
  ASSERT_EQ(CTransport::GetTimingSourceKind(), 3);
  for (int run = 0; run < 2; ++run) {
    seq->SetNow(0);
    loopback->TakeSent();
    const std::int64_t start = loopback->GetTimeMicros();
    ASSERT_TRUE(CTransport::Start(nullptr, nullptr)) << run;
    SuspendPlayThread();
    ASSERT_TRUE(CAudTransport::IsPlaying()) << run;
    std::vector<kv::seqcore::LoopbackMessage> sent;
    ASSERT_NO_FATAL_FAILURE(PlayAtFourFifths(800, &sent));
    const auto first = FirstTime(sent, {0x90, 60, 100});
    ASSERT_TRUE(first.has_value()) << run;
    EXPECT_NEAR(static_cast<double>(*first - start), 0.0, 2000.0) << run;
    // 500 ms at 120 beats a minute: the audio has played them 625 ms into the virtual clock.
    const auto second = FirstTime(sent, {0x90, 62, 100});
    ASSERT_TRUE(second.has_value()) << run;
    EXPECT_NEAR(static_cast<double>(*second - start), 625'000.0, 10'000.0) << run;
    ASSERT_TRUE(CTransport::Stop(FALSE)) << run;
  }
}

}  // namespace
