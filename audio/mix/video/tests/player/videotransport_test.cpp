// The engine transport drives the play document's video beside the device.
#include "audio/engine/enginetransport.h"
#include "audio/engine/tests/fakewavedevice.h"
#include "audio/mix/video/tests/player/player_fixture.h"
#include "base/threadmsg.h"
#include "platform/media/seeking.h"

namespace playertest {
namespace {

CVideoPlayer& Player() { return TheVideoPlayer(); }

// The engine's transport over a device that keeps the position the test sets; the device
// position is the pictures' clock.
class VideoTransportTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    transport.Install();
    transport.SetDevice(&device, &device);
    avi = MakeClip("clip.avi", 2, false);
    pictures = Pictures(avi);
  }
  void TearDown() override {
    CAudTransport::DisableLoopPlay();
    PlayerTest::TearDown();
    transport.SetPlayDocument(nullptr, FALSE);
    transport.Uninstall();
  }
  // The video position in samples.
  LONGLONG VideoAt() {
    LONGLONG position = -1;
    EXPECT_EQ(Player().GetVideoPosition(nullptr, &position, &TIME_FORMAT_SAMPLE), S_OK);
    return position;
  }

  kvtest::FakeDevice device;
  CAudEngineTransport transport;
  std::string avi;
  std::string pictures;
};

TEST_F(VideoTransportTest, PositionsMoveVideoAndDeviceTogether) {
  AddClip(avi);
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  ASSERT_TRUE(CAudTransport::SetPosition(4410));
  EXPECT_EQ(VideoAt(), 4410);
  EXPECT_EQ(device.position, 4410);
  device.calls.clear();
  EXPECT_FALSE(CAudTransport::SetPosition(-1));
  EXPECT_TRUE(device.calls.empty());
  EXPECT_EQ(VideoAt(), 4410);

  ASSERT_TRUE(CAudTransport::EnableLoopPlay(1000, 5000));
  EXPECT_EQ(Player().GetLoopFrom(), 1000LL * 10000000 / 44100);
  EXPECT_EQ(Player().GetLoopThru(), 5000LL * 10000000 / 44100);
  ASSERT_TRUE(CAudTransport::SetPosition(6000));
  EXPECT_EQ(device.position, 1000);
  LONGLONG video = 0;
  ASSERT_EQ(Player().GetVideoPosition(nullptr, &video, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(video, 1000LL * 10000000 / 44100);
  ASSERT_TRUE(CAudTransport::DisableLoopPlay());
  EXPECT_FALSE(Player().IsLoopPlayEnabled());
}

TEST_F(VideoTransportTest, AVideoOnlyDocumentTellsTheVideosPosition) {
  AddClip(avi);
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  EXPECT_EQ(CAudTransport::GetVideoDuration(), 2 * 44100);
  EXPECT_EQ(CAudTransport::GetAudioDuration(), 0);
  ASSERT_EQ(Player().SetVideoPosition(nullptr, 22050, &TIME_FORMAT_SAMPLE), S_OK);
  device.position = 0;
  EXPECT_EQ(CAudTransport::GetPosition(), 22050);
  // Past 0 the device counts; armed for recording, too.
  device.position = 100;
  EXPECT_EQ(CAudTransport::GetPosition(), 100);
  device.position = 0;
  CAudTransport::BeginStartRecord();
  EXPECT_EQ(CAudTransport::GetPosition(), 0);
}

TEST_F(VideoTransportTest, ThePumpStartsAPreRolledVideoOnce) {
  AddClip(avi);
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  ASSERT_TRUE(CAudTransport::PreRoll(22050, FALSE));
  EXPECT_TRUE(Player().IsPaused(nullptr));
  EXPECT_EQ(ShownPicture(pictures, 12, 12), 12);
  // Without a start of its own the pump starts the pictures.
  ASSERT_TRUE(CAudTransport::PumpData());
  EXPECT_TRUE(CAudTransport::IsPlayingVideo());
  EXPECT_TRUE(CAudTransport::IsPlaying());
  EXPECT_TRUE(CAudTransport::IsMoreVideoRemaining());
  // Running, the pump leaves it alone.
  ASSERT_EQ(Player().Stop(nullptr), S_OK);
  ASSERT_TRUE(CAudTransport::PumpData());
  EXPECT_TRUE(Player().IsStopped(nullptr));
  EXPECT_FALSE(CAudTransport::IsPlayingVideo());
}

TEST_F(VideoTransportTest, TheLoopBackReachesTheVideoAtTheNextPump) {
  AddClip(avi);
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  ASSERT_TRUE(CAudTransport::EnableLoopPlay(22050, 44100));  // 0.5 .. 1.0 s
  ASSERT_TRUE(CAudTransport::PreRoll(44100, FALSE));
  ASSERT_EQ(ShownPicture(pictures, 25, 25), 25);
  ASSERT_TRUE(CAudTransport::Start());
  ASSERT_TRUE(CAudTransport::PumpData());
  ASSERT_TRUE(Player().IsPlaying(nullptr));
  // The audio came back 0.3 s after the loop start: the video follows there, later by the time
  // it needs to follow (the clock moves only when the test moves it).
  ASSERT_TRUE(CAudTransport::LoopBack(-3000000));
  EXPECT_EQ(ShownPicture(pictures, 25, 25), 25);  // nothing moves before the pump
  const LONGLONG before = GetPerfCounterMsec();
  ASSERT_TRUE(CAudTransport::PumpData());
  const LONGLONG pump = GetPerfCounterMsec() - before;
  EXPECT_TRUE(Player().IsPlaying(nullptr));
  // 20 ms on: the first picture after the jump is due, the next not yet.
  device.position = device.position + 882;
  const LONGLONG measured = Player().GetSeekTime() + Player().GetStartTime();
  const int first = static_cast<int>((8000 + measured * 10) / 400);
  const int last = static_cast<int>((8000 + (measured + pump) * 10) / 400) + 1;
  const int shown = ShownPicture(pictures, first, last);
  EXPECT_GE(shown, first) << "measured " << measured << " ms, the pump took " << pump << " ms";
  // Handled once.
  ASSERT_TRUE(CAudTransport::PumpData());
  EXPECT_EQ(ShownPicture(pictures, shown, shown), shown);
}

TEST_F(VideoTransportTest, StopPausesACutListAndStopsAWholeClip) {
  struct Case {
    const char* what;
    LONGLONG trimEnd;
    bool paused;
  };
  for (const Case& c : {Case{"whole clip", 20000000, false}, Case{"cut list", 15000000, true}}) {
    AddClip(avi)->SetTrim(0, c.trimEnd);
    ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE)) << c.what;
    ASSERT_EQ(Graph()->IsUsingVideoCutlist(), c.paused ? TRUE : FALSE) << c.what;
    ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << c.what;
    ASSERT_TRUE(CAudTransport::Start()) << c.what;
    ASSERT_TRUE(CAudTransport::PumpData()) << c.what;
    ASSERT_TRUE(CAudTransport::Stop(FALSE, FALSE)) << c.what;
    EXPECT_EQ(Player().IsPaused(nullptr), c.paused ? TRUE : FALSE) << c.what;
    EXPECT_EQ(Player().IsStopped(nullptr), c.paused ? FALSE : TRUE) << c.what;
    Graph()->Stop();
    Graph()->Disconnect();
    Track()->RemoveAllClips();
  }
}

TEST_F(VideoTransportTest, ScrubbingReachesTheVideoAfterTheDevice) {
  AddClip(avi);
  ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  device.failing = {"ScrubOn"};
  EXPECT_FALSE(CAudTransport::EnableScrubbing(TRUE, 0));
  EXPECT_FALSE(Player().IsScrubbing());
  device.failing.clear();
  ASSERT_TRUE(CAudTransport::EnableScrubbing(TRUE, 0));
  EXPECT_TRUE(Player().IsScrubbing());
  ASSERT_TRUE(CAudTransport::ScrubTo(13230));  // 0.3 s
  ASSERT_TRUE(CAudTransport::ScrubTo(13230));
  EXPECT_EQ(ShownPicture(pictures, 7, 7), 7);
  ASSERT_TRUE(CAudTransport::EnableScrubbing(FALSE, 0));
  EXPECT_FALSE(Player().IsScrubbing());
}

}  // namespace
}  // namespace playertest
