// The surroundings of the video player tests: the engine open without hardware, documents with
// the engine's one video track, clips that ffmpeg makes, a play state whose play document and
// audio length the test sets, and a clock whose device position the test moves. The renderer's
// pictures are compared with ffmpeg's decode of the same file.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "audio/base/audenginedoc.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/clockstate.h"
#include "audio/engine/tests/source/docenv.h"
#include "audio/mix/video/videoclip.h"
#include "testing/mediaserver.h"
#include "audio/mix/video/videograph.h"
#include "platform/com/comobject.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "testing/peers.h"
#include "testing/tempdir.h"

namespace playertest {

class PlayState final : public kv::audio::IAudPlayState {
 public:
  int IsPlaying() const override { return 0; }
  CAudDocument* GetPlayDocument() const override { return document; }
  LONG GetAudioDuration() const override { return audioDuration; }
  CAudDocument* document = nullptr;
  LONG audioDuration = 0;
};

// The device position is the pictures' clock.
class Clock final : public kv::audio::IAudClockState {
 public:
  CAudRefTimeSource* GetRefTimeSource() override { return nullptr; }
  BOOL IsPlaying() override { return FALSE; }
  BOOL IsLoopEnabled() override { return FALSE; }
  LONG GetLoopFrom() override { return 0; }
  LONG GetLoopThru() override { return 0; }
  CAudDocument* GetPlayDocument() override { return document; }
  LONG GetSampleRate(CAudDocument*) override { return 44100; }
  BOOL HasDevice() override { return TRUE; }
  LONG GetLoopCount() override { return 0; }
  LONG GetPosition() override { return position.load(); }
  CAudDocument* document = nullptr;
  std::atomic<LONG> position{0};
};

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr std::size_t kPicture = static_cast<std::size_t>(kWidth) * kHeight * 4;

// A testsrc clip of 25 pictures a second; with sound, a stereo sine of 300 Hz left, 500 Hz right.
inline std::string MakeClip(const std::string& path, int seconds, bool sound, const std::string& codec = "ffv1") {
  std::string command = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=" + std::to_string(seconds) +
                        ":size=64x48:rate=25 ";
  if (sound) {
    command += "-f lavfi -i 'sine=frequency=300:duration=" + std::to_string(seconds) +
               ":sample_rate=44100' -f lavfi -i 'sine=frequency=500:duration=" + std::to_string(seconds) +
               ":sample_rate=44100' -filter_complex '[1:a][2:a]amerge=inputs=2[a]' -map 0:v -map '[a]' "
               "-c:a pcm_s16le ";
  }
  command += "-c:v " + codec + " '" + path + "'";
  EXPECT_EQ(kvtest::Run(command), 0) << command;
  return path;
}

// ffmpeg's pictures of the file, top-down BGRA.
inline std::string Pictures(const std::string& path) {
  std::string out;
  EXPECT_EQ(kvtest::Run("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -f rawvideo -pix_fmt bgra -", &out), 0);
  return out;
}

// Whether the renderer's bottom-up picture is picture `index` of the decode, pixel for pixel.
inline bool Shows(const kv::media::VideoFrame& frame, const std::string& pictures, int index) {
  if (index < 0 || frame.width != kWidth || frame.height != kHeight) return false;
  if ((static_cast<std::size_t>(index) + 1) * kPicture > pictures.size()) return false;
  const char* want = pictures.data() + static_cast<std::size_t>(index) * kPicture;
  for (int y = 0; y < kHeight; ++y) {
    const unsigned char* row = frame.pixels.data() + static_cast<std::size_t>(kHeight - 1 - y) * kWidth * 4;
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        if (static_cast<char>(row[x * 4 + c]) != want[(static_cast<std::size_t>(y) * kWidth + x) * 4 + c]) return false;
      }
    }
  }
  return true;
}

// The decode's picture that the graph's renderer shows, waiting for it to settle on one of
// first..last; -1 when it shows none of them within five seconds.
inline int ShownPicture(CVideoGraph* graph, const std::string& pictures, int first, int last) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    kv::ComPtr<IBaseFilter> renderer;
    renderer.Attach(graph->GetVideoRenderer());
    kv::media::VideoFrame frame;
    if (renderer && CurrentVideoFrame(renderer.Get(), &frame)) {
      for (int i = first; i <= last; ++i)
        if (Shows(frame, pictures, i)) return i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < deadline);
  return -1;
}

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kvtest::Run("ffmpeg -version >/dev/null 2>&1") != 0) KV_MISSING_PEER("ffmpeg is not installed");
    // The engine's surroundings have a registry of their own: the decoders are registered there.
    ASSERT_EQ(kvtest::RegisterMediaServer(), S_OK);
    doc = env.NewDoc(44100, 16);
    ASSERT_NE(doc, nullptr);
    play.document = doc;
    clock.document = doc;
    kv::audio::SetAudPlayState(&play);
    kv::audio::SetAudClockState(&clock);
  }
  void TearDown() override {
    if (TheVideoPlayer().IsScrubbing()) TheVideoPlayer().EnableScrubbing(FALSE, 0);
    TheVideoPlayer().ResetLoop();
    if (doc != nullptr && doc->GetVideoGraph() != nullptr) {
      doc->GetVideoGraph()->Stop();
      doc->GetVideoGraph()->Disconnect();
    }
    if (CVideoClipTrack* clips = Track()) clips->RemoveAllClips();
    kv::audio::SetAudClockState(nullptr);
    kv::audio::SetAudPlayState(nullptr);
  }

  static CVideoClipTrack* Track() {
    return dynamic_cast<CVideoClipTrack*>(TheVideoPlayer().GetVideoTrack(nullptr));
  }
  CVideoGraph* Graph() const { return doc->GetVideoGraph(); }

  std::string MakeClip(const std::string& name, int seconds, bool sound, const std::string& codec = "ffv1") {
    return playertest::MakeClip(dir.File(name), seconds, sound, codec);
  }
  CVideoClip* AddClip(const std::string& path) {
    CVideoClip* clip = nullptr;
    EXPECT_EQ(Track()->AddClip(path.c_str(), &clip, TRUE), S_OK) << path;
    return clip;
  }
  int ShownPicture(const std::string& pictures, int first, int last) {
    return playertest::ShownPicture(Graph(), pictures, first, last);
  }

  srctest::DocEnv env;
  kvtest::TempDir dir;
  CAudEngineDocument* doc = nullptr;
  PlayState play;
  Clock clock;
};

}  // namespace playertest
