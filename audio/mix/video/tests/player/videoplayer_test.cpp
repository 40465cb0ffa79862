// The video player over the engine's video track with clips ffmpeg makes.
#include "audio/mix/video/tests/player/player_fixture.h"

#include "audio/base/inifile.h"
#include "platform/media/seeking.h"
#include "platform/media/videowindow.h"
#include "platform/media/window/videowindow.h"

extern HRESULT _theAudHR;

namespace playertest {
namespace {

CVideoPlayer& Player() { return TheVideoPlayer(); }

TEST_F(PlayerTest, WithoutVideoTheTransportCallsSucceedAndDoNothing) {
  struct Case {
    const char* what;
    CAudDocument* playDocument;
  };
  for (const Case& c : {Case{"no play document", nullptr}, Case{"a track without entries", doc}}) {
    play.document = c.playDocument;
    EXPECT_EQ(Player().Start(nullptr), S_OK) << c.what;
    EXPECT_EQ(Player().Stop(nullptr), S_OK) << c.what;
    EXPECT_EQ(Player().Pause(nullptr), S_OK) << c.what;
    EXPECT_EQ(Player().PreRoll(nullptr, 1000), S_OK) << c.what;
    EXPECT_EQ(Player().SetVideoPosition(nullptr, 44100, &TIME_FORMAT_SAMPLE), S_OK) << c.what;
    EXPECT_TRUE(Player().IsStopped(nullptr)) << c.what;
    EXPECT_FALSE(Player().IsPlaying(nullptr)) << c.what;
    EXPECT_FALSE(Player().IsPaused(nullptr)) << c.what;
    EXPECT_FALSE(Player().IsMoreVideoRemaining(nullptr, nullptr)) << c.what;
    LONGLONG position = 77;
    EXPECT_EQ(Player().GetVideoPosition(nullptr, &position, &TIME_FORMAT_FRAME), S_OK) << c.what;
    EXPECT_EQ(position, 0) << c.what;
    EXPECT_EQ(Player().EnableScrubbing(TRUE, 0), S_FALSE) << c.what;
    EXPECT_EQ(Player().ScrubTo(100), S_FALSE) << c.what;
    EXPECT_FALSE(Player().IsScrubbing()) << c.what;
    EXPECT_EQ(Graph()->GetGraphBuilder(), nullptr) << c.what;
  }
  EXPECT_EQ(Player().GetVideoPosition(nullptr, nullptr, &TIME_FORMAT_FRAME), E_POINTER);
}

TEST_F(PlayerTest, TheLoopIsKeptUnlessItIsReversed) {
  EXPECT_EQ(Player().Loop(TRUE, 0), S_OK);  // none set
  EXPECT_EQ(Player().SetLoop(5000000, 5000000), S_OK);
  EXPECT_TRUE(Player().IsLoopPlayEnabled());
  _theAudHR = S_OK;
  EXPECT_EQ(Player().SetLoop(6000000, 1000000), E_INVALIDARG);
  EXPECT_EQ(_theAudHR, E_INVALIDARG);
  LONGLONG from = 0, thru = 0;
  ASSERT_EQ(Player().GetLoop(&from, &thru), S_OK);
  EXPECT_EQ(from, 5000000);
  EXPECT_EQ(thru, 5000000);
  EXPECT_EQ(Player().GetLoop(nullptr, &thru), E_POINTER);
  EXPECT_EQ(Player().GetLoop(&from, nullptr), E_POINTER);
  EXPECT_EQ(Player().ResetLoop(), S_OK);
  EXPECT_FALSE(Player().IsLoopPlayEnabled());
  EXPECT_EQ(Player().GetLoopFrom(), -1);
  EXPECT_EQ(Player().GetLoopThru(), -1);
  EXPECT_EQ(Player().GetCapability(IID_IMediaSeeking, nullptr), E_NOINTERFACE);
}

TEST_F(PlayerTest, PreRollShowsThePictureAtThePositionAndStartNeedsIt) {
  const std::string avi = MakeClip("clip.avi", 2, false);
  const std::string pictures = Pictures(avi);
  AddClip(avi);

  ASSERT_EQ(Player().SetVideoPosition(nullptr, 44100, &TIME_FORMAT_SAMPLE), S_OK);
  LONGLONG position = 0;
  ASSERT_EQ(Player().GetVideoPosition(nullptr, &position, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(position, 10000000);
  ASSERT_EQ(Player().GetVideoPosition(nullptr, &position, &TIME_FORMAT_SAMPLE), S_OK);
  EXPECT_EQ(position, 44100);

  // Started without pre-roll, the video would run from wherever it stood.
  EXPECT_EQ(Player().Start(nullptr), E_FAIL);
  EXPECT_TRUE(Player().IsStopped(nullptr));

  ASSERT_EQ(Player().PreRoll(nullptr, 22050), S_OK);
  EXPECT_TRUE(Player().IsPaused(nullptr));
  EXPECT_TRUE(Graph()->IsPaused());
  // The picture of the seek arrives after the pause: the one before it may still be shown.
  EXPECT_EQ(ShownPicture(pictures, 12, 12), 12);  // 0.5 s
  // Pre-rolled again while paused: stopped, paused and moved.
  ASSERT_EQ(Player().PreRoll(nullptr, 44100), S_OK);
  EXPECT_TRUE(Player().IsPaused(nullptr));
  EXPECT_EQ(ShownPicture(pictures, 25, 25), 25);

  clock.position = 0;
  ASSERT_EQ(Player().Start(nullptr), S_OK);
  EXPECT_TRUE(Player().IsPlaying(nullptr));
  EXPECT_FALSE(Graph()->IsPaused());
  EXPECT_EQ(Player().Start(nullptr), S_OK);
  EXPECT_EQ(Player().PreRoll(nullptr, 0), E_FAIL);
  EXPECT_TRUE(Player().IsPlaying(nullptr));
  EXPECT_TRUE(Player().IsMoreVideoRemaining(nullptr, nullptr));
  ASSERT_EQ(Player().Stop(nullptr), S_OK);
  EXPECT_TRUE(Player().IsStopped(nullptr));
  EXPECT_FALSE(Player().IsMoreVideoRemaining(nullptr, nullptr));
  EXPECT_EQ(Player().Start(nullptr), E_FAIL);
  // From the last picture on no more video remains.
  ASSERT_EQ(Player().PreRoll(nullptr, 86436), S_OK);  // 1.96 s: picture 49
  ASSERT_EQ(Player().Start(nullptr), S_OK);
  LONGLONG duration = 0, at = 0;
  EXPECT_FALSE(Player().IsMoreVideoRemaining(&duration, &at));
  EXPECT_EQ(duration, 20000000);
  EXPECT_GE(at, 19600000);
}

TEST_F(PlayerTest, FramesAreTheGraphsWhenStillAndTheClocksWhileMoving) {
  const std::string avi = MakeClip("clip.avi", 2, false);
  AddClip(avi)->SetTrim(0, 20000000);
  // A loop makes the player count frames from the position, whatever the graph says.
  ASSERT_EQ(Player().SetVideoPosition(nullptr, 4000000, &TIME_FORMAT_MEDIA_TIME), S_OK);
  LONGLONG frames = 0;
  ASSERT_EQ(Player().GetVideoPosition(nullptr, &frames, &TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(frames, 10);
  ASSERT_EQ(Player().SetLoop(0, 10000000), S_OK);
  ASSERT_EQ(Player().SetVideoPosition(nullptr, 4400000, &TIME_FORMAT_MEDIA_TIME), S_OK);
  ASSERT_EQ(Player().GetVideoPosition(nullptr, &frames, &TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(frames, 4400000LL * 50 / 20000000);
  // A clip whose pictures were never counted: no frame to be at, none to wait for.
  Track()->GetClip(0)->SetFrameCount(0);
  ASSERT_EQ(Player().GetVideoPosition(nullptr, &frames, &TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(frames, 0);
  ASSERT_EQ(Player().PreRoll(nullptr, 0), S_OK);
  ASSERT_EQ(Player().Start(nullptr), S_OK);
  EXPECT_TRUE(Player().IsPlaying(nullptr));
  EXPECT_FALSE(Player().IsMoreVideoRemaining(nullptr, nullptr));
  Player().ResetLoop();
}

TEST_F(PlayerTest, TheLoopBackFollowsOnlyAtTheLoopEndAndNeverBeforeZero) {
  const std::string avi = MakeClip("clip.avi", 2, false);
  const std::string pictures = Pictures(avi);
  AddClip(avi);
  ASSERT_EQ(Player().PreRoll(nullptr, 0), S_OK);
  ASSERT_EQ(Player().SetLoop(5000000, 10000000), S_OK);
  // Before the loop end nothing changes.
  ASSERT_EQ(Player().SetVideoPosition(nullptr, 3000000, &TIME_FORMAT_MEDIA_TIME), S_OK);
  // Past the clip's end the stream still reads up from the last key picture to its end: the
  // position stays where it was sought all the same.
  {
    kv::ComPtr<IBaseFilter> renderer;
    renderer.Attach(Graph()->GetVideoRenderer());
    AwaitVideoPicture(renderer.Get(), 5000);
  }
  EXPECT_EQ(Player().Loop(FALSE, 0), S_FALSE);
  EXPECT_TRUE(Player().IsPaused(nullptr));
  LONGLONG position = 0;
  ASSERT_EQ(Player().GetVideoPosition(nullptr, &position, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(position, 3000000);
  // Standing at the video's end counts as the loop end.
  ASSERT_EQ(Player().SetVideoPosition(nullptr, 20000000, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(Player().Loop(FALSE, 0), S_OK);
  EXPECT_TRUE(Player().IsPlaying(nullptr));
  ASSERT_EQ(Player().Stop(nullptr), S_OK);
  // A correction beyond the loop start seeks to 0.
  ASSERT_EQ(Player().PreRoll(nullptr, 0), S_OK);
  EXPECT_EQ(Player().Loop(TRUE, 900000000), S_OK);
  EXPECT_TRUE(Player().IsPlaying(nullptr));
  ASSERT_EQ(Player().Pause(nullptr), S_OK);
  ASSERT_EQ(Player().GetVideoPosition(nullptr, &position, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_LT(position, 400000);  // the clock stands still at 0: at most the first picture
  EXPECT_EQ(ShownPicture(pictures, 0, 0), 0);
  Player().ResetLoop();
}

// How ScrubTo shows a position: paused single pictures, or the running video.
struct ScrubCase {
  const char* what;
  int viaPause;
  LONG audio;
  bool forwardsRuns;
};

class ScrubTest : public PlayerTest, public ::testing::WithParamInterface<ScrubCase> {};

TEST_P(ScrubTest, ForwardsAndBackwards) {
  const ScrubCase& c = GetParam();
  const std::string avi = MakeClip("clip.avi", 2, false);
  const std::string pictures = Pictures(avi);
  AddClip(avi);
  const int byDefault = 1;
  int viaPause = c.viaPause;
  ASSERT_TRUE(theAudCfg.Transfer(TRUE, "Video", "ScrubViaPause", INI_INT, &viaPause, &byDefault));
  play.audioDuration = c.audio;

  EXPECT_EQ(Player().ScrubTo(100), E_FAIL);  // not scrubbing
  ASSERT_EQ(Player().EnableScrubbing(TRUE, 0), S_OK);
  EXPECT_TRUE(Player().IsScrubbing());
  ASSERT_EQ(Player().ScrubTo(22050), S_OK);
  EXPECT_EQ(Player().IsPlaying(nullptr), c.forwardsRuns ? TRUE : FALSE);
  if (c.forwardsRuns) ASSERT_EQ(Player().Pause(nullptr), S_OK);
  // Backwards always shows the single picture.
  ASSERT_EQ(Player().ScrubTo(13230), S_OK);  // 0.3 s
  EXPECT_TRUE(Player().IsPaused(nullptr));
  EXPECT_EQ(ShownPicture(pictures, 7, 7), 7);
  ASSERT_EQ(Player().EnableScrubbing(FALSE, 0), S_OK);
  EXPECT_FALSE(Player().IsScrubbing());
  EXPECT_TRUE(Player().IsStopped(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Settings, ScrubTest,
                         ::testing::Values(ScrubCase{"RunsForwards", 0, 44100, true},
                                           ScrubCase{"AlwaysPauses", 1, 44100, false},
                                           ScrubCase{"WithoutSoundPauses", 0, 0, false}),
                         [](const ::testing::TestParamInfo<ScrubCase>& info) { return info.param.what; });

TEST_F(PlayerTest, ScrubbingOffDisconnectsTheDocumentsCutListGraph) {
  const std::string avi = MakeClip("clip.avi", 2, false);
  AddClip(avi)->SetTrim(0, 10000000);
  ASSERT_EQ(Player().EnableScrubbing(TRUE, 0), S_OK);
  ASSERT_EQ(Player().ScrubTo(4410), S_OK);
  ASSERT_TRUE(Graph()->IsUsingVideoCutlist());
  ASSERT_EQ(Player().EnableScrubbing(FALSE, 0), S_OK);
  EXPECT_FALSE(Graph()->IsBuilt());
}

// The renderer's window in full screen (the window layer's, over the headless display): Stop only
// pauses, so the picture stays, and a position set then shows its own picture.
TEST_F(PlayerTest, InFullScreenStopPausesAndANewPositionShowsItsPicture) {
  kv::media::InstallVideoWindows();
  const std::string avi = MakeClip("clip.avi", 2, false);
  const std::string pictures = Pictures(avi);
  AddClip(avi);
  ASSERT_EQ(Player().SetVideoPosition(nullptr, 0, &TIME_FORMAT_SAMPLE), S_OK);
  IVideoWindow* shown = nullptr;
  IBasicVideo* sized = nullptr;
  ASSERT_EQ(Player().GetVideoWindowInterface(nullptr, &shown, &sized, nullptr), S_OK);
  kv::ComPtr<IVideoWindow> window;
  window.Attach(shown);
  kv::ComPtr<IBasicVideo> basic;
  basic.Attach(sized);
  EXPECT_FALSE(Player().IsFullScreenVideo(nullptr));
  ASSERT_EQ(Player().Pause(nullptr), S_OK);
  ASSERT_EQ(window->put_FullScreenMode(OATRUE), S_OK);
  EXPECT_TRUE(Player().IsFullScreenVideo(nullptr));
  ASSERT_EQ(Player().Stop(nullptr), S_OK);
  EXPECT_TRUE(Player().IsPaused(nullptr));
  ASSERT_EQ(Player().SetVideoPosition(nullptr, 44100, &TIME_FORMAT_SAMPLE), S_OK);
  EXPECT_EQ(ShownPicture(pictures, 25, 25), 25);
  ASSERT_EQ(Player().SetVideoPosition(nullptr, 22050, &TIME_FORMAT_SAMPLE), S_OK);
  EXPECT_EQ(ShownPicture(pictures, 12, 12), 12);
  // Back in the window, Stop stops.
  ASSERT_EQ(window->put_FullScreenMode(OAFALSE), S_OK);
  EXPECT_FALSE(Player().IsFullScreenVideo(nullptr));
  ASSERT_EQ(Player().Stop(nullptr), S_OK);
  EXPECT_TRUE(Player().IsStopped(nullptr));
  window.Reset();
  basic.Reset();
  kv::media::SetWindowServices(nullptr);
}

TEST_F(PlayerTest, AfterAClipMovesTheSameTimeShows) {
  const std::string avi = MakeClip("clip.avi", 2, false);
  const std::string pictures = Pictures(avi);
  AddClip(avi)->SetTrim(0, 20000000);
  ASSERT_EQ(Player().PreRoll(nullptr, 44100), S_OK);  // 1 s: picture 25
  EXPECT_EQ(ShownPicture(pictures, 25, 25), 25);
  ASSERT_EQ(Player().Stop(nullptr), S_OK);
  // The clip now starts 0.4 s later: at 1 s its picture 15 shows.
  ASSERT_EQ(Track()->MoveClip(0, 4000000), S_OK);
  ASSERT_EQ(Player().OnModifyTrack(nullptr), S_OK);
  LONGLONG position = 0;
  ASSERT_EQ(Player().GetVideoPosition(nullptr, &position, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(position, 10000000);
  EXPECT_TRUE(Graph()->IsUsingVideoCutlist());
  EXPECT_EQ(ShownPicture(pictures, 15, 15), 15);
}

TEST_F(PlayerTest, ThePropertyPagesAndTheEventsComeFromTheGraph) {
  EXPECT_EQ(Player().DisplayProperties(nullptr, nullptr, CVideoPlayer::DISPLAY_PROPS_RENDERER, "x", 0, 0, FALSE),
            E_NOINTERFACE);  // not connected: no renderer
  const std::string avi = MakeClip("clip.avi", 1, false);
  AddClip(avi);
  kv::ComPtr<IMediaEventEx> events;
  EXPECT_EQ(Player().GetMediaEventInterface(nullptr, nullptr), E_POINTER);
  ASSERT_EQ(Player().GetMediaEventInterface(nullptr, &events), S_OK);
  EXPECT_TRUE(events);
  EXPECT_EQ(Player().DisplayProperties(nullptr, nullptr, static_cast<CVideoPlayer::DISPLAY_PROPS_ENUM>(3), "x", 0,
                                       0, FALSE),
            E_NOINTERFACE);
  EXPECT_EQ(Player().DisplayProperties(nullptr, nullptr, CVideoPlayer::DISPLAY_PROPS_MUXER, "x", 0, 0, FALSE),
            E_NOINTERFACE);  // a playback graph has none
  // The renderer has no pages of its own.
  {
    const HRESULT hr =
        Player().DisplayProperties(nullptr, nullptr, CVideoPlayer::DISPLAY_PROPS_RENDERER, "x", 0, 0, FALSE);
    EXPECT_TRUE(hr == E_NOTIMPL || hr == E_NOINTERFACE) << std::hex << hr;
  }
  EXPECT_EQ(Player().RefreshWindow(nullptr), S_OK);
}

}  // namespace
}  // namespace playertest
