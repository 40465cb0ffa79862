// The whole program on a display of its own: a work file of an older version, given on the command
// line, with an audio clip, the clip's gain envelope and a video clip list whose first file is
// gone. The program opens it with the box saying the video is missing; File > Save asks for a
// project name, and the project saved holds the same clip, envelope nodes and video gap. An older
// work file still keeping its levels as 0..127 values opens without a box, its levels converted
// by the engine's volume method, and File > Save As keeps them in the project. An older work
// file's pan envelope ending in a jump keeps its last point in the project saved from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/inprocess_engine.h"
#include "app/zarvost/tests/program_fixture.h"
#include "audio/base/tests/wave_test_util.h"
#include "automation/guids.h"
#include "core/fadertaper.h"
#include "core/trackstrip.h"
#include "projfile/tests/engine/clipworkfile.h"
#include "projfile/tests/envelope_nodes.h"
#include "projfile/workconvert.h"
#include "testing/peers.h"

namespace kvprogram {
namespace {

using kvtest::WorkBody;

class WorkFileProgramTest : public ProgramTest {
 protected:
  // The window names the work file alt.kvw, and no box of the program's is left on the screen.
  void ExpectOpenedWithoutBox(const std::string& window) {
    const std::string opened = AwaitName(window, [](const std::string& n) { return n.rfind("alt.kvw", 0) == 0; });
    ASSERT_EQ(opened.rfind("alt.kvw", 0), 0u) << opened << ReadFile(dir_ / "work.log");
    EXPECT_EQ(CountWindows("--onlyvisible --name " + Quote("^ZARVO Start$")), "0\n") << "a box";
  }
  // The File menu's item of `key` asks for a name: the project is saved as `project`, and the
  // program then ends cleanly.
  void SaveAsProjectAndExit(pid_t pid, const std::string& window, const std::string& key, const fs::path& project) {
    FileMenuItem(key);
    ASSERT_TRUE(TypeIntoDialog("Speichern unter", project.string())) << ReadFile(dir_ / "work.log");
    const std::string name = project.filename().string();
    const std::string saved = AwaitName(window, [&](const std::string& n) { return n.rfind(name, 0) == 0; });
    EXPECT_EQ(saved.rfind(name, 0), 0u) << saved << ReadFile(dir_ / "work.log");
    ASSERT_TRUE(fs::exists(project)) << ReadFile(dir_ / "work.log");
    ExitFromFileMenu();
    EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "work.log");
    EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "work.log"))) << ReadFile(dir_ / "work.log");
  }
  // The program started on the work file opens it without a box; it is saved as `project` by
  // File > Save As and the program ends.
  void OpenAndSaveAsProject(const fs::path& work, const fs::path& project) {
    const pid_t pid = Start({work.string()}, "work.log");
    ASSERT_NE(pid, 0);
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "work.log");
    ASSERT_NO_FATAL_FAILURE(ExpectOpenedWithoutBox(window));
    ASSERT_NO_FATAL_FAILURE(SaveAsProjectAndExit(pid, window, "u", project));
  }
  // The wave imported by an engine of this process on the program's settings folder, so that the
  // chunk names a file in the program's own data folder.
  void ArchiveForProgram(const std::string& wave, kvtest::ArchivedWave* archived) {
    InProcessEngine engine(dir_ / "config");
    ASSERT_TRUE(engine.Opened());
    const fs::path empty = dir_ / "leer.kvw";
    kvtest::PutBytes(empty.string(), kvtest::WorkFileBuilder().Revision(10).End().Bytes());
    ReadProject(empty, [&](CSeq* seq) { kvtest::ArchiveWave(seq->m_pAudDoc, wave, archived); });
  }
  // The envelope stream of a track aimed at the container and parameter, and its attributes.
  struct Aim {
    CStream* stream = nullptr;
    INT number = -1;
  };
  static Aim EnvelopeOf(CTrack* track, const GUID& container, const GUID& parameter) {
    for (int i = 0; i < track->GetStreams()->GetCount(); ++i) {
      CStream* s = track->GetStreams()->GetItem(i);
      if (s->GetContentType() != CStream::kContentEnvelope) continue;
      KVComPtr<IParamConnection> connection;
      connection.Attach(s->GetParamConnection(nullptr));
      if (connection.Get() == nullptr) continue;
      GUID kind = GUID_NULL, guid = GUID_NULL, type = GUID_NULL;
      INT number = 0;
      ULONG parameterNumber = 0;
      connection->GetContainerAttributes(&kind, &number, &guid);
      connection->GetParameterAttributes(&type, &parameterNumber);
      if (kind == container && type == parameter) return {s, number};
    }
    return {};
  }
};

TEST_F(WorkFileProgramTest, AnOlderWorkFileOpensWithTheVideoWarningAndIsSavedAsAProject) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  if (kvtest::XvfbServer::FindProgram("ffmpeg").empty()) KV_MISSING_PEER("ffmpeg is not installed");
  // The project information hint of a first save is not what this test is about.
  SetAppValue("", "ShowProjectInfo", 0);
  const std::string wave = (dir_ / "ton.wav").string();
  ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 1 " + Quote(wave) + " synth 0.5 sine 220"), 0);
  const std::string avi = (dir_ / "bild.avi").string();
  ASSERT_EQ(kvtest::Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=1:size=32x32:rate=5 "
                        "-c:v mjpeg " + Quote(avi)),
            0);
  constexpr LONGLONG kAt = 30000000;  // the clip starts at three seconds, after the gap

  // The work file written around the wave the program's engine would name.
  const fs::path work = dir_ / "alt.kvw";
  kvtest::ArchivedWave archived;
  ASSERT_NO_FATAL_FAILURE(ArchiveForProgram(wave, &archived));
  const WorkBody videos = kvtest::VideoClipList({(dir_ / "weg.avi").string(), avi}, 20000000, kAt);
  kvtest::PutBytes(work.string(), kvtest::ClipWorkFile(archived, videos).Bytes());

  const pid_t pid = Start({work.string()}, "work.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "work.log");
  // The video is missing: one box, answered with Return; the project then opens.
  const std::string box = AwaitBox(window);
  ASSERT_FALSE(box.empty()) << ReadFile(dir_ / "work.log");
  Capture(Env() + " xdotool mousemove --window " + box + " 10 10 key Return");
  ASSERT_NO_FATAL_FAILURE(ExpectOpenedWithoutBox(window));

  // File > Save of a work file asks for the project's name.
  const fs::path project = dir_ / "neu.kvp";
  ASSERT_NO_FATAL_FAILURE(SaveAsProjectAndExit(pid, window, "s", project));

  InProcessEngine engine(dir_ / "config");
  ASSERT_TRUE(engine.Opened());
  ReadProject(project, [&](CSeq* seq) {
    kvtest::ExpectClipWorkFile(seq, archived.frames, avi, kAt);
    // The reader's engine keeps one video track for every project.
    auto* video = dynamic_cast<CVideoClipTrack*>(TheVideoPlayer().GetVideoTrack(seq->m_pAudDoc));
    if (video != nullptr) video->RemoveAllClips();
  });
}

// An older work file's clip keeps its envelopes inside the audio event: a pan envelope whose
// last node is a jump, and a straight gain envelope over the same points. In the project saved
// from it the pan envelope's last point stands with its value where the gain envelope ends.
TEST_F(WorkFileProgramTest, AnOlderFilesEnvelopeEndingInAJumpKeepsItsLastPoint) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  SetAppValue("", "ShowProjectInfo", 0);
  const std::string wave = (dir_ / "ton.wav").string();
  ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 1 " + Quote(wave) + " synth 2 sine 330"), 0);
  struct Point {
    std::uint32_t sample;
    float value;
    std::uint32_t code;  // 0 a jump, 1 a straight line
  };
  const std::vector<Point> pan = {{0, 0.25f, 1}, {22050, 0.75f, 0}, {44100, 0.5f, 0}};
  WorkBody block;
  block.U32(2);
  for (const unsigned kind : {7u, 3u}) {
    block.U32(kind).Zeros(24).U32(static_cast<std::uint32_t>(pan.size()));
    for (const Point& p : pan) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &p.value, 4);
      block.U32(p.sample).U32(bits).U32(kind == 7 ? 1 : p.code);
    }
  }

  kvtest::ArchivedWave archived;
  ASSERT_NO_FATAL_FAILURE(ArchiveForProgram(wave, &archived));
  kvtest::WorkFileBuilder::TrackHeader h;
  h.port = -1;
  h.name = "Audio";
  const std::vector<unsigned> clip(archived.record.bytes.begin(), archived.record.bytes.end());
  const fs::path work = dir_ / "alt.kvw";
  kvtest::PutBytes(work.string(),
                   kvtest::WorkFileBuilder()
                       .Revision(9)
                       .Timebase(960)
                       .Record(0x5C, kvtest::WorkFileBuilder::Header(h))
                       .Record(0x21, archived.chunk)
                       .Record(0x5C, kvtest::WorkFileBuilder::Header(kvtest::WorkFileBuilder::TrackHeader{.index = 2047}))
                       .Record(0x23, kvtest::WorkFileBuilder::Events3(0, "Ton", {{0, 4, clip}}))
                       .Record(0x41, block)
                       .End()
                       .Bytes());
  const fs::path project = dir_ / "neu.kvp";
  ASSERT_NO_FATAL_FAILURE(OpenAndSaveAsProject(work, project));

  InProcessEngine engine(dir_ / "config");
  ASSERT_TRUE(engine.Opened());
  ReadProject(project, [&](CSeq* seq) {
    CTrack* track = seq->GetTrack(0);
    ASSERT_NE(track, nullptr);
    const Aim gain = EnvelopeOf(track, CONTAINER_CLIP, GUID_ParamGain);
    const Aim panned = EnvelopeOf(track, CONTAINER_TRACK, GUID_ParamPan);
    ASSERT_NE(gain.stream, nullptr);
    ASSERT_NE(panned.stream, nullptr);
    // The straight one: a node a pair, the second ending at the last point.
    const std::vector<kvtest::EnvelopeNode> straight = kvtest::Nodes(gain.stream);
    ASSERT_EQ(straight.size(), 2u);
    const LONGLONG middle = straight[1].start, last = straight[1].end;
    ASSERT_GT(last, middle);
    const std::vector<kvtest::EnvelopeNode> got = kvtest::Nodes(panned.stream);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].curve, kCurveLinear);
    EXPECT_FLOAT_EQ(static_cast<float>(got[0].from), 0.25f);
    EXPECT_FLOAT_EQ(static_cast<float>(got[0].to), 0.75f);
    EXPECT_EQ(got[1].start, middle);
    EXPECT_EQ(got[1].end, middle);
    EXPECT_EQ(got[1].curve, kCurveJump);
    EXPECT_FLOAT_EQ(static_cast<float>(got[1].from), 0.75f);
    // The last point: at its time, with its value.
    EXPECT_EQ(got[2].start, last);
    EXPECT_EQ(got[2].end, last);
    EXPECT_EQ(got[2].curve, kCurveJump);
    EXPECT_FLOAT_EQ(static_cast<float>(got[2].from), 0.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(got[2].to), 0.5f);
  });
}

// An older file's levels under the volume method the engine's settings give.
class OlderLevelsProgramTest : public WorkFileProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(OlderLevelsProgramTest, AnOlderWorkFileOpensConvertedAndIsSavedAsAProject) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  const int method = GetParam();
  std::ofstream(dir_ / "config" / "AUD.INI") << "[Aud]\nVolMethod=" << method << "\n";
  SetAppValue("", "ShowProjectInfo", 0);
  const std::string wave = (dir_ / "ton.wav").string();
  ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 1 " + Quote(wave) + " synth 0.5 sine 440"), 0);

  // Two audio tracks with trims and volumes as older files kept them, a clip at velocity 95 on
  // the first, and the main bus's and aux bus 1's levels as controllers on the hidden track.
  constexpr TIME kClipTick = 1920;
  constexpr int kVelocity = 95;
  const struct {
    unsigned index;
    double trim;
    int volume;
  } tracks[] = {{0, 0.6, 127}, {1, 0.5, 64}};
  const fs::path work = dir_ / "alt.kvw";
  kvtest::ArchivedWave archived;
  ASSERT_NO_FATAL_FAILURE(ArchiveForProgram(wave, &archived));
  // The clip record ends with its volume (32767 full scale) and the chunk's key.
  ASSERT_GE(archived.record.bytes.size(), 8u);
  const std::uint32_t stored = static_cast<std::uint32_t>(std::lround(kVelocity * 32767.0 / 127.0));
  std::memcpy(archived.record.bytes.data() + archived.record.bytes.size() - 8, &stored, 4);
  kvtest::WorkFileBuilder file;
  file.Revision(9).Timebase(960).Record(0x34, WorkBody().U32(1));  // velocities kept as they are
  for (const auto& t : tracks) {
    kvtest::WorkFileBuilder::TrackHeader h;
    h.index = t.index;
    h.port = -1;
    h.volume = t.volume;
    h.name = "Audio" + std::to_string(t.index);
    file.Record(0x5C, kvtest::WorkFileBuilder::Header(h)).Record(0x6F, kvtest::WorkFileBuilder::StripValue(t.index, t.trim));
  }
  const std::vector<unsigned> clip(archived.record.bytes.begin(), archived.record.bytes.end());
  file.Record(0x21, archived.chunk)
      .Record(0x5C, kvtest::WorkFileBuilder::Header(kvtest::WorkFileBuilder::TrackHeader{.index = 2047}))
      .Record(0x23, kvtest::WorkFileBuilder::Events3(0, "Ton", {{kClipTick, 4, clip}}))
      .Record(0x23, kvtest::WorkFileBuilder::Events3(2047, "Mains", {{0, 0xB0, {40, 127}}, {0, 0xB1, {92, 95}}}));
  kvtest::PutBytes(work.string(), file.End().Bytes());

  const fs::path project = dir_ / "neu.kvp";
  ASSERT_NO_FATAL_FAILURE(OpenAndSaveAsProject(work, project));

  using kv::projfile::VelocityToGain;
  InProcessEngine engine(dir_ / "config");
  ASSERT_TRUE(engine.Opened());
  ReadProject(project, [&](CSeq* seq) {
    // A stored trim of 0.6 is old level 127: +18 dB at most; 0.5 is level 103, 0 dB.
    const double loudTrim = std::min(20 * std::log10(VelocityToGain(127, method)), 18.0) / 36 + 0.5;
    const double wantTrim[] = {loudTrim, 0.5};
    const double wantVolume[] = {GainToFaderPos(1.0f), GainToFaderPos(64 * 64 / 16129.0f)};
    for (const auto& t : tracks) {
      CTrack* track = seq->GetTrack(static_cast<int>(t.index));
      ASSERT_NE(track, nullptr) << t.index;
      EXPECT_NEAR(track->GetStrip().GetTrim(), wantTrim[t.index], 1e-6) << t.index;
      EXPECT_NEAR(track->GetStrip().GetVolume(), wantVolume[t.index], 1e-6) << t.index;
    }

    // The clip, its velocity now its own gain envelope.
    CTrack* track = seq->GetTrack(0);
    ASSERT_NE(track, nullptr);
    CStream* audio = nullptr;
    for (int i = 0; i < track->GetStreams()->GetCount(); ++i) {
      CStream* s = track->GetStreams()->GetItem(i);
      if (s->GetAudioEventCount() > 0) {
        EXPECT_EQ(audio, nullptr) << "a second audio stream";
        audio = s;
      }
    }
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->GetEventCount(), 1);
    TIME at = 0;
    audio->GetEventAtTicks(0, &at);
    EXPECT_EQ(at, kClipTick);
    const Aim clipGain = EnvelopeOf(track, CONTAINER_CLIP, GUID_ParamGain);
    ASSERT_NE(clipGain.stream, nullptr);
    EXPECT_EQ(clipGain.stream->GetClipPtr(), audio->GetClipPtr());
    EXPECT_FALSE(audio->GetClipPtr()->IsWithoutParamCollection());
    const std::vector<double> clipNodes = kvtest::NodeValues(clipGain.stream);
    ASSERT_EQ(clipNodes.size(), 1u);
    EXPECT_NEAR(clipNodes[0], GainToFaderPos(static_cast<float>(VelocityToGain(kVelocity, method))), 1e-6);

    // The main bus's pair of levels as its gain and pan; aux bus 1's level.
    CTrack* hidden = seq->GetTrack(CTrack::kHiddenIndex);
    ASSERT_NE(hidden, nullptr);
    const double loud = VelocityToGain(127, method);
    const struct {
      const char* what;
      GUID container, parameter;
      INT number;
      double node;
    } buses[] = {
        {"main bus gain", CONTAINER_MAIN, GUID_ParamGain, 0, GainToFaderPos(static_cast<float>(loud))},
        {"main bus pan", CONTAINER_MAIN, GUID_ParamPan, 0, 0.5 * VelocityToGain(103, method) / loud},
        {"aux bus 1 gain", CONTAINER_AUX, GUID_ParamGain, 1, GainToFaderPos(95 * 95 / 16129.0f)},
    };
    for (const auto& b : buses) {
      const Aim envelope = EnvelopeOf(hidden, b.container, b.parameter);
      ASSERT_NE(envelope.stream, nullptr) << b.what;
      EXPECT_EQ(envelope.number, b.number) << b.what;
      const std::vector<double> nodes = kvtest::NodeValues(envelope.stream);
      ASSERT_EQ(nodes.size(), 1u) << b.what;
      EXPECT_NEAR(nodes[0], b.node, 1e-6) << b.what;
    }
  });
}

// Method 0 halves the gain every 8 levels; the settings' default, 1, is a power curve.
INSTANTIATE_TEST_SUITE_P(VolumeMethods, OlderLevelsProgramTest, ::testing::Values(0, 1));

}  // namespace
}  // namespace kvprogram
