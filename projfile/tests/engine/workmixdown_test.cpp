// An older work file on the whole path: a sox-made tone in the engine's audio chunk, its audio
// event at velocity 95 on an audio track with trim 0.5 and full volume, loaded with the
// conversion, then mixed down offline by the engine's device object. sox measures the mix
// against the tone: the clip gain the velocity became (or the main bus level of the mains track)
// is all that changes the level, also once the result is saved as a project and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audconfig.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audext.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/tests/datafolderdoc.h"
#include "audio/engine/tests/source/devicemixdown.h"
#include "audio/engine/wavecore.h"
#include "automation/guids.h"
#include "automation/server.h"
#include "core/event.h"
#include "core/fadertaper.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/media/waveapi.h"
#include "platform/mfc/file.h"
#include "platform/mfc/memfile.h"
#include "platform/win/profile.h"
#include "projfile/tests/engine/clipworkfile.h"
#include "projfile/tests/workfile_builder.h"
#include "testing/peers.h"

namespace {

using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

constexpr LONG kRate = 44100;
constexpr LONG kToneFrames = 2 * kRate;

// The engine over a stepped WAV-file device (the device object does the offline mixdown), the
// automation server's documents answered in the process, sequences with engine documents.
class WorkMixdownTest : public kvtest::EngineFilesTest {
 protected:
  void SetUp() override {
    if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
    EngineFilesTest::SetUp();
    if (HasFatalFailure()) return;
    tone = dir.File("t.wav");
    ASSERT_EQ(kvtest::Run("sox -n -r 44100 -b 16 -c 2 '" + tone + "' synth 2 sine 1000 vol -6dB 2>/dev/null"), 0);
    // The classes the program serves from its built-in automation server; without the named
    // GUIDs a track makes no mixer connections and its volume has no group.
    ASSERT_EQ(ServeAutomationClasses(&cookies), S_OK);
    AudClose();
    kv::media::WaveBackendSetup s;
    s.kind = kv::media::WaveBackendSetup::Kind::kWavFile;
    s.stepped = true;
    s.outputs = 1;
    s.outputFile = dir.File("played.wav");
    s.inputs = 1;
    s.inputFile = tone;
    kv::media::SelectWaveBackend(s);
    CAudExtension::SetCoreFactory(&MakeHardwareCore);
    WritePrivateProfileStringA("Wave", "Fs", "2", kAudIniName);
    WritePrivateProfileStringA("Wave", "BitsPerSample", "16", kAudIniName);
    WritePrivateProfileStringA("Wave", "FileBitDepth", "16", kAudIniName);
    ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudOk) << std::hex << _theAudHR;
    kv::audio::SetAudDocumentServices(&kv::audio::EngineDocumentServices());
  }
  void TearDown() override {
    CAudTransport::SetPlayDocument(nullptr, FALSE);
    if (seq != nullptr) CSeq::Destroy(seq);
    kv::audio::ArchiveReset();
    kv::audio::SetAudDocumentServices(nullptr);
    RevokeAutomationClasses(&cookies);
    EngineFilesTest::TearDown();
    kv::media::SelectWaveBackend({});
  }

  // The engine's volume method, as its settings give it.
  static void SetVolumeMethod(int method) {
    IAudConfig* config = kv::audio::InstalledAudConfig();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->SetVolMethod(method), S_OK);
    config->Release();
  }

  // Revision 9: audio track 0 at full volume (127) with trim 0.5, the chunk and the clip stream
  // at `at` (UTicks) whose audio event stores the velocity. Its switch (0x34) says whether the
  // levels were converted already: then the velocity reaches the conversion as stored.
  static WorkFileBuilder OlderFile(const kvtest::ArchivedWave& wave, int velocity, std::int64_t at,
                                   bool levelsConverted, LONG envelopeAt, int busLevel) {
    WorkFileBuilder::TrackHeader h;
    h.index = 0;
    h.port = -1;
    h.volume = 127;
    h.name = "Ton";
    double trim = 0.5;
    std::int64_t trimBits = 0;
    std::memcpy(&trimBits, &trim, sizeof trimBits);
    // The clip record ends with its volume (0..32767) and its key.
    WorkBody record = wave.record;
    const auto stored = static_cast<std::uint32_t>(std::lround(velocity * 32767.0 / 127.0));
    for (int b = 0; b < 4; ++b) record.bytes[record.bytes.size() - 8 + b] = static_cast<BYTE>(stored >> (8 * b));
    WorkFileBuilder file;
    file.Revision(9)
        .Timebase(960)
        .Record(0x34, WorkBody().U32(levelsConverted ? 1 : 0))
        .Record(0x5C, WorkFileBuilder::Header(h))
        .Record(0x6F, WorkBody().U32(1).U16(0).I64(trimBits).Str(""))
        .Record(0x21, wave.chunk)
        .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(0, 7, at, "Ton", 1), 0,
                                                  {WorkFileBuilder::NewFormEvent(at, CEvent::kAudio, record)}));
    // The event's own gain envelope: one point of gain 1.0 at the sample `envelopeAt` (kind 7,
    // linear); none when negative.
    if (envelopeAt >= 0) {
      file.Record(0x41, WorkBody().U32(1).U32(7).Zeros(24).U32(1).U32(static_cast<std::uint32_t>(envelopeAt))
                            .U32(0x3F800000).U32(5));
    }
    // The hidden mains track's level pair of main bus 0 (controller 40 on channels 0 and 1).
    if (busLevel >= 0) {
      const auto x = static_cast<unsigned>(busLevel);
      file.Record(0x5C, WorkFileBuilder::Header(WorkFileBuilder::TrackHeader{.index = 2047}))
          .Record(0x23, WorkFileBuilder::Events3(2047, "Mains", {{0, 0xB0, {40, x}}, {0, 0xB1, {40, x}}}));
    }
    return file.End();
  }

  // The play document mixed down offline from the start into a 16-bit stereo file.
  void MixDown(const std::string& out, LONG frames) {
    CAudEngineDocument* doc = CAudEngineDocument::From(seq->m_pAudDoc);
    ASSERT_NE(doc, nullptr);
    if (doc->GetVirtualBusCount() == 0) doc->SetVirtualBusCount(1);
    ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
    ASSERT_NO_FATAL_FAILURE(srctest::MixDownOnDevice(out, kvtest::WaveFormat(WAVE_FORMAT_PCM, 2, kRate, 16), frames));
    ASSERT_TRUE(CAudTransport::SetPlayDocument(nullptr, FALSE));
  }

  // sox stat's RMS amplitude of `frames` of the file from `from`; -1 when it gave none.
  static double SoxRms(const std::string& path, LONG from, LONG frames) {
    std::string said;
    kvtest::Run("sox '" + path + "' -n trim " + std::to_string(from) + "s " + std::to_string(frames) + "s stat 2>&1",
                &said);
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("RMS     amplitude:", 0) == 0) return std::stod(line.substr(line.find(':') + 1));
    }
    ADD_FAILURE() << said;
    return -1.0;
  }

  // The mix of track 0's one clip: silent before the clip, then the input's RMS changed by `db`.
  void ExpectMix(double input, double db) {
    CAudEngineTrack* played = CAudEngineDocument::From(seq->m_pAudDoc)->GetTrack(0, FALSE);
    ASSERT_NE(played, nullptr);
    ASSERT_EQ(played->GetLength(), 1);
    const LONG at = played->GetStartSample(0);
    ASSERT_GT(at, kRate / 4);
    const std::string out = dir.File("mix.wav");
    ASSERT_NO_FATAL_FAILURE(MixDown(out, at + kToneFrames + kRate / 2));
    EXPECT_EQ(SoxRms(out, 0, at), 0.0) << "before the clip";
    const double mixed = SoxRms(out, at, kToneFrames);
    ASSERT_GT(mixed, 0.0) << "a silent clip";
    EXPECT_NEAR(20 * std::log10(mixed / input), db, 0.1);
  }

  std::string tone;
  std::vector<DWORD> cookies;
  CSeq* seq = nullptr;
};

// The clip starts a beat in: before it the mix is silent, from there on it is the tone at the
// clip gain its velocity became (trim 0.5 and full volume leave the level alone). Velocity 95 is
// half the gain under volume method 0, (95/103)^2 under the other one; a file whose levels still
// need converting has its velocity 95 at full volume turned into 103, unity; the event's own gain
// envelope at 1.0 is scaled by the velocity's gain. Level 95 on both channels of main bus 0's
// controller on the mains track halves the bus. Saved as a project and read back, the mix stays
// the same.
TEST_F(WorkMixdownTest, AConvertedClipMixesDownAtTheGainOfItsVelocity) {
  const struct {
    int method;
    bool levelsConverted;
    bool envelope;
    int velocity;
    int busLevel;  // -1: the mains track holds none
    double db;
  } cases[] = {{0, true, false, 95, -1, 20 * std::log10(0.5)},
               {1, true, false, 95, -1, 40 * std::log10(95.0 / 103.0)},
               {0, false, false, 95, -1, 0.0},
               {0, true, true, 95, -1, 20 * std::log10(0.5)},
               {0, true, false, 103, 95, 20 * std::log10(0.5)}};
  const double input = SoxRms(tone, 0, kToneFrames);
  ASSERT_GT(input, 0.3);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "volume method " << c.method << (c.levelsConverted ? "" : ", levels to convert")
                                    << (c.envelope ? ", with its envelope" : "") << ", velocity " << c.velocity
                                    << ", bus level " << c.busLevel);
    ASSERT_NO_FATAL_FAILURE(SetVolumeMethod(c.method));
    if (seq != nullptr) CSeq::Destroy(seq);
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    kvtest::ArchivedWave archived;
    kvtest::ArchiveWave(seq->m_pAudDoc, tone, &archived);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(archived.frames, kToneFrames);
    // The envelope's point where the clip starts, at the tempo the file leaves as it is.
    const CXTime zero(seq->GetTimeConverter(), XTimeUTicks{0});
    const auto clipSample =
        static_cast<LONG>(CXTime(seq->GetTimeConverter(), XTimeUTicks{kvtest::kClipQuarter}).GetSamples(&zero, kRate));
    const std::vector<BYTE> bytes =
        OlderFile(archived, c.velocity, kvtest::kClipQuarter, c.levelsConverted, c.envelope ? clipSample : -1,
                  c.busLevel)
            .Bytes();
    CMemFile memory(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    ASSERT_EQ(seq->LoadFile(&memory, nullptr), 21);

    CTrack* track = seq->GetTrack(0);
    ASSERT_NE(track, nullptr);
    EXPECT_NEAR(track->GetStrip().GetTrim(), 0.5, 1e-6);
    EXPECT_NEAR(track->GetStrip().GetVolume(), GainToFaderPos(1.0f), 1e-6);
    ASSERT_NO_FATAL_FAILURE(ExpectMix(input, c.db));

    const std::string project = dir.File("neu.kvp");
    seq->SetLoadFormat(CSeq::kFormatProject);
    ASSERT_EQ(seq->SaveFile(project.c_str()), 21);
    CSeq::Destroy(seq);
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    CFile file;
    ASSERT_TRUE(file.Open(project.c_str(), CFile::modeRead));
    ASSERT_EQ(seq->LoadFile(&file, project.c_str()), 21);
    file.Close();
    SCOPED_TRACE("read back");
    ASSERT_NO_FATAL_FAILURE(ExpectMix(input, c.db));
  }
}

}  // namespace
