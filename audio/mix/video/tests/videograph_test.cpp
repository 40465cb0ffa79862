// The video graph over tracks of files ffmpeg and sox make here.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/engine/filerenderer.h"
#include "audio/engine/tests/datafolderdoc.h"
#include "audio/mix/video/videoclip.h"
#include "audio/mix/video/videograph.h"
#include "platform/com/comobject.h"
#include "platform/com/taskmem.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "audio/base/tests/wave_test_util.h"
#include "testing/mediaserver_env.h"
#include "testing/peers.h"
#include "testing/tempdir.h"

namespace {


class VideoGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kvtest::Run("ffmpeg -version >/dev/null 2>&1") != 0) KV_MISSING_PEER("ffmpeg is not installed");
    avi = dir.File("clip.avi");
    ASSERT_EQ(kvtest::Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=2:size=64x48:rate=10 "
                          "-f lavfi -i sine=frequency=300:duration=2:sample_rate=44100 -c:v ffv1 -c:a pcm_s16le '" +
                          avi + "'"),
              0);
  }
  CVideoClip* Add(CVideoClipTrack& track, const std::string& file) {
    CVideoClip* clip = nullptr;
    EXPECT_EQ(track.AddClip(file.c_str(), &clip, TRUE), S_OK) << file;
    return clip;
  }
  static void RunToTheEnd(CVideoGraph& graph) {
    kv::ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph.GetGraphBuilder()->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(-1, &code), S_OK);
    EXPECT_EQ(graph.Stop(), S_OK);
  }
  kvtest::TempDir dir;
  std::string avi;
};

TEST_F(VideoGraphTest, EmptyAndSuspendedGraphsBuildNothing) {
  CVideoClipTrack empty;
  CVideoGraph none(nullptr, nullptr, &empty, nullptr);
  EXPECT_EQ(none.Connect(FALSE), S_FALSE);
  EXPECT_EQ(none.GetGraphBuilder(), nullptr);

  CVideoClipTrack track;
  Add(track, avi);
  CVideoGraph graph(nullptr, nullptr, &track, nullptr);
  graph.SetSuspended(TRUE);
  EXPECT_EQ(graph.Connect(FALSE), S_OK);
  EXPECT_FALSE(graph.IsBuilt());
  EXPECT_EQ(graph.GetGraphBuilder(), nullptr);
  EXPECT_EQ(graph.Pause(), S_OK);
  EXPECT_EQ(graph.Run(), S_OK);
  EXPECT_EQ(graph.SetPosition(5000000, nullptr), S_OK);
  EXPECT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(graph.Disconnect(), S_OK);
  EXPECT_EQ(graph.GetState(), State_Stopped);
  EXPECT_FALSE(graph.IsPaused());
}

TEST_F(VideoGraphTest, AWholeClipPlaysStraightFromItsFile) {
  for (LONGLONG end : {LONGLONG{20000000}, kVideoUnmeasured}) {
    CVideoClipTrack track;
    CVideoClip* clip = Add(track, avi);
    if (end == kVideoUnmeasured) {
      // As a clip list loaded without measuring holds it.
      CVideoClipTrack unmeasured;
      ASSERT_EQ(unmeasured.AddClip(avi.c_str(), &clip, FALSE), S_OK);
      LONGLONG start = 0, trimEnd = 0;
      clip->GetTrim(&start, &trimEnd);
      ASSERT_EQ(trimEnd, kVideoUnmeasured);
      CVideoGraph graph(nullptr, nullptr, &unmeasured, nullptr);
      EXPECT_EQ(graph.Connect(FALSE), S_OK);
      EXPECT_TRUE(graph.IsBuilt());
      continue;
    }
    CVideoGraph graph(nullptr, nullptr, &track, nullptr);
    ASSERT_EQ(graph.Connect(FALSE), S_OK);
    EXPECT_TRUE(graph.IsBuilt());
    EXPECT_FALSE(graph.IsUsingVideoCutlist());
    kv::ComPtr<IBaseFilter> renderer;
    renderer.Attach(graph.GetVideoRenderer());
    ASSERT_TRUE(renderer);
    // Past the stop is the stop.
    ASSERT_EQ(graph.SetPosition(30000000, nullptr), S_OK);
    LONGLONG position = 0;
    ASSERT_EQ(graph.GetPosition(&position, nullptr), S_OK);
    EXPECT_EQ(position, 20000000);
    ASSERT_EQ(graph.SetPosition(5000000, nullptr), S_OK);
    ASSERT_EQ(graph.GetPosition(&position, &TIME_FORMAT_FRAME), S_OK);
    EXPECT_EQ(position, 5);
    ASSERT_EQ(graph.Run(), S_OK);
    EXPECT_EQ(graph.Disconnect(), E_UNEXPECTED);
    EXPECT_TRUE(graph.IsBuilt());
    ASSERT_EQ(graph.Stop(), S_OK);
    EXPECT_EQ(graph.Disconnect(), S_OK);
    EXPECT_FALSE(graph.IsBuilt());
    EXPECT_EQ(graph.GetPosition(&position, nullptr), S_OK);
    EXPECT_EQ(position, 0);
  }
}

TEST_F(VideoGraphTest, ClipsOtherThanAviCannotGoThroughTheCutList) {
  const std::string mpg = dir.File("m.mpg");
  ASSERT_EQ(
      kvtest::Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=1:size=64x48:rate=25 '" + mpg + "'"),
      0);
  CVideoClipTrack behindGap;
  Add(behindGap, mpg);
  ASSERT_EQ(behindGap.MoveClip(0, 10000000), S_OK);
  CVideoGraph graph(nullptr, nullptr, &behindGap, nullptr);
  EXPECT_EQ(graph.Connect(FALSE), E_NOTIMPL);
  EXPECT_FALSE(graph.IsBuilt());
  EXPECT_EQ(graph.GetGraphBuilder(), nullptr);
}

TEST_F(VideoGraphTest, TrimmedClipsAndAGapPlayInOrderThroughTheCutList) {
  CVideoClipTrack track;
  ASSERT_EQ(Add(track, avi)->SetTrim(5000000, 10000000), S_OK);  // pictures 5 .. 9
  CVideoClip* gap = nullptr;
  ASSERT_EQ(track.AddClip(nullptr, &gap, TRUE), S_OK);
  gap->SetDuration(3000000, TRUE);  // three black pictures
  ASSERT_EQ(Add(track, avi)->SetTrim(0, 2000000), S_OK);  // pictures 0, 1
  CVideoClipTrack single;
  ASSERT_EQ(Add(single, avi)->SetTrim(0, 10000000), S_OK);
  CVideoGraph playback(nullptr, nullptr, &single, nullptr);
  ASSERT_EQ(playback.Connect(FALSE), S_OK);
  EXPECT_TRUE(playback.IsUsingVideoCutlist());
  // The list's positions: past the stop is the stop, in media time and in frames.
  for (const GUID* format : {&TIME_FORMAT_MEDIA_TIME, &TIME_FORMAT_FRAME}) {
    const bool frames = *format == TIME_FORMAT_FRAME;
    ASSERT_EQ(playback.SetPosition(frames ? 30 : 30000000, format), S_OK);
    LONGLONG position = 0;
    ASSERT_EQ(playback.GetPosition(&position, format), S_OK);
    EXPECT_EQ(position, frames ? 10 : 10000000);
    ASSERT_EQ(playback.SetPosition(frames ? 4 : 4000000, format), S_OK);
    ASSERT_EQ(playback.GetPosition(&position, format), S_OK);
    EXPECT_EQ(position, frames ? 4 : 4000000);
  }

  CVideoGraph graph(nullptr, nullptr, &track, nullptr);
  CVideoPlayer::COMPRESSION_OPTIONS options;
  ASSERT_EQ(CreateFFmpegVideoEncoder(33 /* FFV1: lossless */, &options.pVideoCompressor), S_OK);
  const std::string out = dir.File("cut.avi");
  ASSERT_EQ(graph.SetCaptureParams(MEDIATYPE_Video, out.c_str(), nullptr, options), S_OK);
  ASSERT_EQ(graph.Connect(FALSE), S_OK);
  EXPECT_TRUE(graph.IsUsingVideoCutlist());
  RunToTheEnd(graph);
  ASSERT_EQ(graph.Disconnect(), S_OK);
  std::string ours, source;
  ASSERT_EQ(kvtest::Run("ffmpeg -nostdin -v error -i '" + out + "' -f rawvideo -pix_fmt bgra -", &ours), 0);
  ASSERT_EQ(kvtest::Run("ffmpeg -nostdin -v error -i '" + avi + "' -map 0:v -f rawvideo -pix_fmt bgra -", &source), 0);
  const std::size_t picture = 64 * 48 * 4;
  ASSERT_EQ(source.size(), 20 * picture);
  ASSERT_EQ(ours.size(), 10 * picture);
  const int expected[10] = {5, 6, 7, 8, 9, -1, -1, -1, 0, 1};
  for (int i = 0; i < 10; ++i) {
    int differing = 0;
    for (std::size_t p = 0; p < picture; p += 4) {
      for (std::size_t c = 0; c < 3; ++c) {
        const char want = expected[i] < 0 ? 0 : source[static_cast<std::size_t>(expected[i]) * picture + p + c];
        differing += ours[static_cast<std::size_t>(i) * picture + p + c] != want;
      }
    }
    EXPECT_EQ(differing, 0) << "picture " << i;
  }
}

TEST_F(VideoGraphTest, ExportWritesTheVideoAndTheWavIntoAnAvi) {
  if (kvtest::Run("sox --version >/dev/null 2>&1") != 0) KV_MISSING_PEER("sox is not installed");
  const std::string wav = dir.File("s.wav");
  ASSERT_EQ(kvtest::Run("sox -n -r 22050 -c 1 -b 16 '" + wav + "' synth 2 sine 440 2>/dev/null"), 0);
  CVideoClipTrack track;
  Add(track, avi);
  CVideoGraph graph(nullptr, nullptr, &track, nullptr);
  CVideoPlayer::COMPRESSION_OPTIONS options;
  ASSERT_EQ(CreateFFmpegVideoEncoder(7 /* MJPEG */, &options.pVideoCompressor), S_OK);
  options.lKeyFrameRate = 5;
  const std::string out = dir.File("export.avi");
  EXPECT_EQ(graph.SetCaptureParams(MEDIATYPE_Video, (std::string(300, 'x') + ".avi").c_str(), wav.c_str(), options),
            E_INVALIDARG);
  ASSERT_EQ(graph.SetCaptureParams(MEDIATYPE_Video, out.c_str(), wav.c_str(), options), S_OK);
  ASSERT_TRUE(graph.IsCaptureGraph());
  ASSERT_EQ(graph.Connect(FALSE), S_OK);
  RunToTheEnd(graph);
  ASSERT_EQ(graph.Disconnect(), S_OK);
  std::string probed;
  ASSERT_EQ(kvtest::Run("ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,nb_read_frames "
                  "-of csv=p=0 '" + out + "'",
                  &probed),
            0);
  EXPECT_EQ(probed.rfind("mjpeg,video,20\npcm_s16le,audio,", 0), 0u) << probed;
}

TEST_F(VideoGraphTest, AudioCaptureWritesTheClipsSound) {
  CVideoClipTrack track;
  Add(track, avi);
  // The document names the new files in its data folder.
  kvtest::DataFolderDoc document(dir.Path());
  CVideoGraph graph(&document, nullptr, &track, nullptr);
  ASSERT_EQ(graph.SetCaptureParams(MEDIATYPE_Audio, nullptr, nullptr, CVideoPlayer::COMPRESSION_OPTIONS{}), S_OK);
  ASSERT_EQ(graph.Connect(FALSE), S_OK);
  RunToTheEnd(graph);
  char* name = nullptr;
  ASSERT_EQ(graph.GetWAVRenderer()->GetFileName(0, &name), S_OK);
  const std::string written = name;
  CoTaskMemFree(name);
  SF_INFO info{};
  SNDFILE* f = sf_open(written.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  std::vector<short> ours(static_cast<std::size_t>(info.frames));
  sf_readf_short(f, ours.data(), info.frames);
  sf_close(f);
  std::string theirs;
  ASSERT_EQ(kvtest::Run("ffmpeg -nostdin -v error -i '" + avi + "' -map 0:a -f s16le -", &theirs), 0);
  ASSERT_EQ(ours.size() * 2, theirs.size());
  EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), theirs.size()), 0);
  ASSERT_EQ(graph.Disconnect(), S_OK);
  std::remove(written.c_str());
}

}  // namespace
