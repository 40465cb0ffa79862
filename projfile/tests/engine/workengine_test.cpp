// Work files on the real audio engine: an audio chunk written by the engine's own chunk writer
// over a sox-made wave file, with the clip stream that plays it, and a video clip list naming an
// ffmpeg-made clip. What the load makes is compared with what the outside tools read.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/tests/document/doc_fixture.h"
#include "audio/engine/videoplayer.h"
#include "audio/mix/video/videoclip.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/mfc/memfile.h"
#include "projfile/tests/engine/clipworkfile.h"
#include "projfile/tests/workfile_builder.h"
#include "testing/peers.h"

namespace {

using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

class WorkEngineTest : public doctest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    if (HasFatalFailure()) return;
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    ASSERT_NE(seq->m_pAudDoc, nullptr);
  }
  void TearDown() override {
    if (seq != nullptr) CSeq::Destroy(seq);
    // The engine's one video track outlives the sequences.
    if (auto* video = dynamic_cast<CVideoClipTrack*>(TheVideoPlayer().GetVideoTrack(nullptr))) video->RemoveAllClips();
    kv::audio::ArchiveReset();
    DocTest::TearDown();
  }
  int Load(const WorkFileBuilder& file) {
    std::vector<BYTE> bytes = file.Bytes();
    CMemFile memory(bytes.data(), static_cast<UINT>(bytes.size()));
    return seq->LoadFile(&memory, nullptr);
  }
  // A fresh sequence for the next load.
  void Renew() {
    CSeq::Destroy(seq);
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
  }
  // Audio track 0, the chunk, the clip stream with the audio event at 0, then a track name that
  // shows whether the loop went on.
  static WorkFileBuilder AudioFile(const kvtest::ArchivedWave& wave) {
    WorkFileBuilder::TrackHeader h;
    h.index = 0;
    h.port = -1;
    return WorkFileBuilder()
        .Record(0x5C, WorkFileBuilder::Header(h))
        .Record(0x21, wave.chunk)
        .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(0, 7, 0, "Audio", 1), 0,
                                                  {WorkFileBuilder::NewFormEvent(0, CEvent::kAudio, wave.record)}))
        .Record(0x18, WorkBody().U16(1).Str("Danach"))
        .End();
  }
  bool ReadOn() const { return seq->GetTrack(1) != nullptr && std::string(seq->GetTrack(1)->GetName()) == "Danach"; }
  // The audio clip of track 0's first stream; null when the load made none.
  const CAudClip* LoadedClip() const {
    CTrack* track = seq->GetTrack(0);
    if (track == nullptr || track->GetStreams()->GetCount() == 0) return nullptr;
    CStream* stream = track->GetStreams()->GetItem(0);
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      CEvent* event = stream->GetChildAt(i);
      if (event != nullptr && event->GetKind() == CEvent::kAudio) return CAudClip::From(event->GetAudEvent());
    }
    return nullptr;
  }

  CSeq* seq = nullptr;
};

// The 16-bit samples of a mono wave file as libsndfile reads them.
std::vector<short> SndfileSamples(const std::string& path, int* rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
  samples.resize(static_cast<std::size_t>(sf_readf_short(file, samples.data(), info.frames) * info.channels));
  sf_close(file);
  *rate = info.samplerate;
  return samples;
}

TEST_F(WorkEngineTest, TheAudioChunkBringsBackTheSamplesOfTheWaveItNames) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  const std::string wave = dir.File("ton.wav");
  ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 1 '" + wave + "' synth 1 sine 440 vol 0.5"), 0);
  int rate = 0;
  const std::vector<short> expected = SndfileSamples(wave, &rate);
  ASSERT_EQ(rate, 44100);
  ASSERT_EQ(expected.size(), 44100u);

  kvtest::ArchivedWave archived;
  kvtest::ArchiveWave(seq->m_pAudDoc, wave, &archived);
  ASSERT_FALSE(HasFatalFailure());

  ASSERT_EQ(Load(AudioFile(archived)), 21);
  EXPECT_FALSE(seq->GetLoadWarnings().Contains(12));
  EXPECT_TRUE(ReadOn());
  const CAudClip* loaded = LoadedClip();
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->GetDuration(), 44100);
  std::vector<short> samples(44100);
  ASSERT_TRUE(loaded->GetWaveDataShort(0, 44100, samples.data()));
  EXPECT_EQ(samples, expected);

  // The named file gone: the warning is kept and the records after the chunk are read.
  Renew();
  ASSERT_EQ(std::remove(archived.named.c_str()), 0);
  EXPECT_EQ(Load(AudioFile(archived)), 21);
  EXPECT_TRUE(seq->GetLoadWarnings().Contains(12));
  EXPECT_TRUE(ReadOn());
}

TEST_F(WorkEngineTest, TheVideoRecordPutsTheClipOnTheVideoTrackWithFfprobesDuration) {
  if (kvtest::Run("ffmpeg -version >/dev/null 2>&1") != 0 || kvtest::Run("ffprobe -version >/dev/null 2>&1") != 0) {
    KV_MISSING_PEER("ffmpeg or ffprobe is not installed");
  }
  const std::string avi = dir.File("bild.avi");
  ASSERT_EQ(kvtest::Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=2:size=64x48:rate=10 "
                        "-c:v mjpeg '" + avi + "'"),
            0);
  std::string probed;
  ASSERT_EQ(kvtest::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + avi + "'", &probed), 0);
  const auto probedReference = static_cast<LONGLONG>(std::llround(std::stod(probed) * 1e7));

  auto* video = dynamic_cast<CVideoClipTrack*>(TheVideoPlayer().GetVideoTrack(seq->m_pAudDoc));
  ASSERT_NE(video, nullptr);
  auto file = [&](const std::vector<std::string>& names) {
    return WorkFileBuilder()
        .Record(0x42, kvtest::VideoClipList(names, probedReference, 0))
        .Record(0x18, WorkBody().U16(1).Str("Danach"))
        .End();
  };
  ASSERT_EQ(Load(file({avi})), 21);
  EXPECT_FALSE(seq->GetLoadWarnings().Contains(17));
  ASSERT_EQ(video->GetClipCount(TRUE), 1);
  const CVideoClip* clip = video->GetClip(0);
  EXPECT_FALSE(clip->IsNull());
  EXPECT_EQ(std::string(clip->GetClipFileName()), avi);
  EXPECT_EQ(clip->GetDuration(TRUE), probedReference);

  // A file gone before the clip: a gap of its length in front, and warning 17.
  Renew();
  EXPECT_EQ(Load(file({dir.File("weg.avi"), avi})), 21);
  EXPECT_TRUE(seq->GetLoadWarnings().Contains(17));
  EXPECT_TRUE(ReadOn());
  ASSERT_EQ(video->GetClipCount(TRUE), 2);
  EXPECT_EQ(video->GetClipCount(FALSE), 1);
  EXPECT_TRUE(video->GetClip(0)->IsNull());
  EXPECT_EQ(video->GetClip(0)->GetDuration(FALSE), probedReference);
  EXPECT_EQ(std::string(video->GetClip(1)->GetClipFileName()), avi);
}

// A file as an older version left it: the clip, its gain envelope aimed at the clip's own gain and
// a video gap in front of the clip (the program test saves it as a project and reads that back).
TEST_F(WorkEngineTest, AClipWithItsGainEnvelopeAndAVideoGapComeThroughTheLoad) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  if (kvtest::Run("ffmpeg -version >/dev/null 2>&1") != 0) KV_MISSING_PEER("ffmpeg is not installed");
  const std::string wave = dir.File("ton.wav");
  ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 1 '" + wave + "' synth 0.5 sine 220"), 0);
  const std::string avi = dir.File("bild.avi");
  ASSERT_EQ(kvtest::Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=1:size=32x32:rate=5 "
                        "-c:v mjpeg '" + avi + "'"),
            0);
  kvtest::ArchivedWave archived;
  kvtest::ArchiveWave(seq->m_pAudDoc, wave, &archived);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(archived.frames, 22050);
  constexpr LONGLONG kAt = 30000000;  // three seconds
  ASSERT_EQ(Load(kvtest::ClipWorkFile(archived, kvtest::VideoClipList({dir.File("weg.avi"), avi}, 20000000, kAt))), 21);
  EXPECT_TRUE(seq->GetLoadWarnings().Contains(17));
  kvtest::ExpectClipWorkFile(seq, archived.frames, avi, kAt);
}

}  // namespace
