// The pictures follow the engine's transport on the stepped WAV-file device: the device's
// position is the video's clock.
#include <memory>

#include "audio/base/audclip.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/tests/extentclip.h"
#include "audio/engine/tests/source/wavplayer.h"
#include "automation/guids.h"
#include "audio/mix/video/tests/player/player_fixture.h"
#include "base/threadmsg.h"
#include "platform/media/seeking.h"

namespace playertest {
namespace {

class VideoFollowsTest : public ::testing::Test, protected srctest::WavPlayer {
 protected:
  void SetUp() override {
    if (kvtest::Run("ffmpeg -version >/dev/null 2>&1") != 0) KV_MISSING_PEER("ffmpeg is not installed");
    Open(16, nullptr);
    if (HasFatalFailure()) return;
    ASSERT_EQ(kvtest::RegisterMediaServer(), S_OK);
    track = dynamic_cast<CVideoClipTrack*>(TheVideoPlayer().GetVideoTrack(doc));
    ASSERT_NE(track, nullptr);
    avi = MakeClip(dir.File("clip.avi"), 2, false);
    pictures = Pictures(avi);
    Sound();
  }
  // A quiet tone on track 1 keeps the device playing for three seconds.
  void Sound() {
    if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
    const std::string path = env->DataDir() + "/tone.wav";
    ASSERT_EQ(kvtest::Run("sox -D -n -r 44100 -b 16 -c 1 '" + path + "' synth 3 sine 440 gain -30"), 0);
    KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
    INT handle = 0;
    GUID kind = CONTAINER_TRACK;
    if (automation->GetContainerHandle(&kind, 1, &handle) != S_OK) {
      ASSERT_EQ(automation->CreateContainerHandle(&kind, 1, &handle), S_OK);
    }
    CAudEngineTrack* audio = doc->GetTrack(1, TRUE);
    audio->SetOutputChannel(0);
    CAudClip* clip = env->OpenClip(doc, path);
    ASSERT_NE(clip, nullptr);
    extent = std::make_unique<kvtest::ExtentClip>(0, clip->GetDuration());
    ASSERT_TRUE(audio->Add(0, clip, extent.get(), nullptr, FALSE));
  }
  void TearDown() override {
    if (doc != nullptr) {
      CAudTransport::Stop(TRUE, FALSE);
      if (CVideoGraph* graph = doc->GetVideoGraph()) {
        graph->Stop();
        graph->Disconnect();
      }
    }
    if (track != nullptr) track->RemoveAllClips();
    Close();
  }
  CVideoClip* AddClip() {
    CVideoClip* clip = nullptr;
    EXPECT_EQ(track->AddClip(avi.c_str(), &clip, TRUE), S_OK);
    return clip;
  }
  int Shown(int first, int last) { return ShownPicture(doc->GetVideoGraph(), pictures, first, last); }
  // The picture the track shows at the device's position (25 a second).
  static int PictureAt(LONG samples) { return static_cast<int>(static_cast<LONGLONG>(samples) * 25 / kRate); }
  bool ShowsBlack() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      kv::ComPtr<IBaseFilter> renderer;
      renderer.Attach(doc->GetVideoGraph()->GetVideoRenderer());
      kv::media::VideoFrame frame;
      if (renderer && CurrentVideoFrame(renderer.Get(), &frame) && !frame.pixels.empty()) {
        bool black = true;
        for (std::size_t i = 0; i < frame.pixels.size() && black; ++i) black = i % 4 == 3 || frame.pixels[i] == 0;
        if (black) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  kvtest::TempDir dir;
  std::unique_ptr<kvtest::ExtentClip> extent;
  CVideoClipTrack* track = nullptr;
  std::string avi;
  std::string pictures;
};

TEST_F(VideoFollowsTest, PreRollPlayAndStopShowThePicturesOfTheDevicesPosition) {
  AddClip();
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  ASSERT_TRUE(CAudTransport::PreRoll(22050, FALSE)) << std::hex << _theAudHR;
  EXPECT_EQ(Shown(12, 12), 12);  // 0.5 s
  ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
  ASSERT_TRUE(CAudTransport::PumpData());
  EXPECT_TRUE(CAudTransport::IsPlayingVideo());
  PlayUntil(22050 + kRate);
  const LONG at = CAudTransport::GetPosition();
  // The pictures catch up with the stepped device and wait there.
  const int expected = PictureAt(at);
  EXPECT_GE(Shown(expected - 1, expected + 1), expected - 1) << "device at " << at;
  ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE));
  EXPECT_TRUE(TheVideoPlayer().IsStopped(nullptr));
  EXPECT_GE(Shown(expected - 1, expected + 1), expected - 1) << "device stopped at " << at;

  // Scrubbing back shows that picture exactly.
  ASSERT_TRUE(CAudTransport::EnableScrubbing(TRUE, at));
  ASSERT_TRUE(CAudTransport::ScrubTo(13230));  // 0.3 s
  EXPECT_EQ(Shown(7, 7), 7);
  ASSERT_TRUE(CAudTransport::EnableScrubbing(FALSE, 13230));
}

// The device's own position, past the loop end.
LONG DevicePosition() { return kv::audio::AudClockState().GetPosition(); }

TEST_F(VideoFollowsTest, AfterTheLoopBackThePicturesAreAtTheLoopStartAgain) {
  AddClip();
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  ASSERT_TRUE(CAudTransport::EnableLoopPlay(22050, 44100));  // 0.5 .. 1.0 s
  ASSERT_TRUE(CAudTransport::PreRoll(22050, FALSE));
  EXPECT_EQ(Shown(12, 12), 12);
  ASSERT_TRUE(CAudTransport::Start());
  srctest::StepUntil(iface, 44100 + 1, &DevicePosition);
  // The sequencer announces the jump with how far the audio is past the loop start.
  const LONG past = CAudTransport::GetPosition() - 22050;
  ASSERT_GE(past, 0);
  ASSERT_TRUE(CAudTransport::LoopBack(-static_cast<LONGLONG>(past) * 10000000 / kRate));
  const LONGLONG before = GetPerfCounterMsec();
  ASSERT_TRUE(CAudTransport::PumpData());
  const LONGLONG pump = GetPerfCounterMsec() - before;
  EXPECT_TRUE(TheVideoPlayer().IsPlaying(nullptr));
  // One buffer on, the pictures after the jump are due.
  const LONG jumped = DevicePosition();
  srctest::StepUntil(iface, jumped + 1, &DevicePosition);
  const LONG stepped = DevicePosition() - jumped;
  // At the audio's place, later by the time the player measured it needs to follow.
  const LONGLONG measured = TheVideoPlayer().GetSeekTime() + TheVideoPlayer().GetStartTime();
  const int first = PictureAt(22050 + past) + static_cast<int>(measured / 40);
  const int last = PictureAt(22050 + past + stepped) + static_cast<int>((measured + pump) / 40) + 1;
  EXPECT_GE(Shown(first - 1, last), first - 1) << "past " << past << ", measured " << measured << " ms";
}

TEST_F(VideoFollowsTest, TrimmedClipsPlayInOrderAcrossTheGap) {
  ASSERT_EQ(AddClip()->SetTrim(0, 4000000), S_OK);  // pictures 0 .. 9 from 0 s
  CVideoClip* second = AddClip();
  ASSERT_EQ(second->SetTrim(10000000, 14000000), S_OK);  // pictures 25 .. 34 from 0.8 s
  // A gap of 0.4 s in front of it.
  ASSERT_EQ(track->MoveClip(1, 4000000), S_OK);
  ASSERT_EQ(track->GetClipCount(TRUE), 3);
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  ASSERT_TRUE(doc->GetVideoGraph()->IsUsingVideoCutlist());
  ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE));
  EXPECT_EQ(Shown(0, 0), 0);
  ASSERT_TRUE(CAudTransport::Start());
  PlayUntil(8820);  // 0.2 s: the first clip's picture 5
  int expected = PictureAt(CAudTransport::GetPosition());
  EXPECT_GE(Shown(expected - 1, expected + 1), expected - 1);
  PlayUntil(26460);  // 0.6 s: the gap
  EXPECT_TRUE(ShowsBlack()) << "at " << CAudTransport::GetPosition();
  PlayUntil(44100);  // 1.0 s: the second clip, 0.2 s into it
  expected = 25 + PictureAt(CAudTransport::GetPosition()) - 20;
  EXPECT_GE(Shown(expected - 1, expected + 1), expected - 1) << "at " << CAudTransport::GetPosition();
}

}  // namespace
}  // namespace playertest
