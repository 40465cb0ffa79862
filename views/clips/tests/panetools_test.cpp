// The split, zoom and scrub tools driven through the clips pane as the mouse reaches them.
#include <algorithm>
#include <string>
#include <vector>

#include "app/undo/undohistory.h"
#include "audio/base/audevent.h"
#include "audio/engine/audtransport.h"
#include "clipspane_fixture.h"
#include "views/auxviews/video/videofollow.h"
#include "views/trackview/scrubtool.h"
#include "views/trackview/splittool.h"
#include "views/trackview/trackview.h"

namespace {

// An audio clip event of a channel count.
class ChannelsClip final : public CAudEvent {
 public:
  ChannelsClip(LONG duration, unsigned channels) : m_duration(duration), m_channels(channels) {}
  CAudEvent* CreateClone() const override { return new ChannelsClip(*this); }
  LONG GetDuration() const override { return m_duration; }
  void SetAnchorPoint(LONG) override {}
  int GetStretchable() const override { return 0; }
  double GetUTicksPerSample() const override { return 0.0; }
  int Delete(LONG, LONG) override { return 0; }
  unsigned GetInterleave() const override { return m_channels; }

 private:
  LONG m_duration;
  unsigned m_channels;
};

// The engine's transport as the scrub tool drives it: the calls it got, and the position it
// answers.
class FakeScrubEngine final : public kv::audio::IAudPlayState {
 public:
  int IsPlaying() const override { return 0; }
  LONG GetPosition() const override { return position; }
  int PumpData() override {
    ++pumps;
    return 1;
  }
  int EnableScrubbing(int on, LONGLONG at) override {
    calls.push_back((on ? "on " : "off ") + std::to_string(at));
    return 1;
  }
  int ScrubTo(LONGLONG at) override {
    calls.push_back("to " + std::to_string(at));
    return 1;
  }
  std::vector<std::string> calls;
  LONG position = 0;
  int pumps = 0;
};

// The now-time hints with their tick values.
class NowSpy : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM hint, CObject* object) override {
    const auto* h = dynamic_cast<const CHintObject*>(object);
    if (hint == 13 && h != nullptr && std::holds_alternative<LONG>(h->GetPayload()))
      ticks.push_back(std::get<LONG>(h->GetPayload()));
  }
  std::vector<LONG> ticks;
};

std::vector<std::pair<LONGLONG, LONGLONG>> Spans(CTrack* track) {
  std::vector<std::pair<LONGLONG, LONGLONG>> spans;
  for (int i = 0; i < track->GetStreams()->GetCount(); ++i) {
    CStream* s = track->GetStreams()->GetItem(i);
    if (s->GetContentType() != CStream::kContentMidi) continue;
    spans.emplace_back(s->GetOffsetStart().GetUTicks() / kU, s->GetEnd().GetUTicks() / kU);
  }
  std::sort(spans.begin(), spans.end());
  return spans;
}

class PaneToolsTest : public ClipEditPreviewTest {
 protected:
  void SetUp() override {
    ClipEditPreviewTest::SetUp();
    kv::audio::SetAudPlayState(&engine_);
  }
  void TearDown() override {
    kv::audio::SetAudPlayState(nullptr);
    g_bPlaying = g_bRecording = FALSE;
    ClipEditPreviewTest::TearDown();
  }
  static LPARAM At(int x, int y) { return MAKELPARAM(x, y); }
  void Down(int x, int y, UINT flags = 0) { pane->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | flags, At(x, y)); }
  void Move(int x, int y, UINT flags = 0) { pane->SendMessage(WM_MOUSEMOVE, MK_LBUTTON | flags, At(x, y)); }
  void Up(int x, int y, UINT flags = 0) { pane->SendMessage(WM_LBUTTONUP, flags, At(x, y)); }
  CMouseTool* Tool(int id) { return pane->GetTool(id); }
  bool ScrubMuted(int key) {
    BYTE flags = 0;
    seq->GetTrack(key)->GetMuteFlags(&flags);
    return (flags & CScrubTool::kScrubMute) != 0;
  }
  std::vector<bool> Muted(const std::vector<int>& keys) {
    std::vector<bool> out;
    for (int key : keys) out.push_back(ScrubMuted(key));
    return out;
  }
  // A clip of one audio event with the channels, from..thru seconds.
  CStream* AudioOf(int key, double from, double thru, unsigned channels) {
    CTrack* track = seq->GetTrack(key);
    CStream* s = CStream::Create(track, 1, CStream::kClipStream);
    CEvent event{ChannelsClip(SamplesOf(thru - from), channels)};
    EXPECT_TRUE(s->InsertEventAt(0, &event));
    s->SetStart(Seconds(from));
    s->SetStartOffset(Seconds(0));
    s->SetLength(Seconds(thru - from));
    return s;
  }
  FakeScrubEngine engine_;
};

// ---- split ----

TEST_F(PaneToolsTest, SplitClicksCutAtOnePointDragsAtBothEndsAndEnvelopeOnlyClipsAreLeftToThePane) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  using Spans_ = std::vector<std::pair<LONGLONG, LONGLONG>>;
  Notes(0, "A", 0, 7680, 16);
  // Snapped to measures a drag from 3840 to 5760 would end at 7680; off, the points stay.
  pane->GetRuler()->GetSnapGrid().m_bOn = FALSE;
  pane->OnSplitTool();
  CMouseTool* split = Tool(CMouseTool::kSplit);
  ASSERT_NE(dynamic_cast<CSplitTool*>(split), nullptr);
  ASSERT_TRUE(split->IsActive());
  const int y = Row(0).top + 4;
  // Under 2 pixels of travel the range stays a single point; at 2 it opens.
  struct Case {
    int dx;
    bool point;
  };
  for (const Case& c : {Case{0, true}, Case{1, true}, Case{-1, true}, Case{2, false}}) {
    ASSERT_TRUE(split->OnLButtonDown(pane, MK_LBUTTON, X(960 * kU), y));
    split->OnMouseMove(pane, MK_LBUTTON, X(960 * kU) + c.dx, y);
    EXPECT_EQ(pane->m_dragRange.start == pane->m_dragRange.end, c.point) << c.dx;
    EXPECT_EQ(pane->m_dragRange.top, Row(0).top) << "the range spans the pressed row";
    split->OnCancelMode(pane);
  }
  // A click splits at its one point, in one undo step.
  const int steps = doc->GetUndoHistory().GetCount();
  Down(X(1920 * kU), y);
  Up(X(1920 * kU), y);
  EXPECT_EQ(Spans(seq->GetTrack(0)), (Spans_{{0, 1920}, {1920, 7680}}));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 1);
  EXPECT_FALSE(split->m_bButtonDown);
  // A drag splits at both of its ends.
  Down(X(3840 * kU), y);
  Move(X(4800 * kU), y);
  Move(X(5760 * kU), y);
  Up(X(5760 * kU), y);
  EXPECT_EQ(Spans(seq->GetTrack(0)), (Spans_{{0, 1920}, {1920, 3840}, {3840, 5760}, {5760, 7680}}));

  // Only an envelope clip under the press, or no track: not taken, no gesture.
  CStream* envelope = CStream::Create(seq->GetTrack(1), 1, CStream::kClipStream);
  CEvent shape = kvtest::ShapeEvent(seq->GetTimeConverter(), Seconds(0), Seconds(4), 0.2, 0.8, 0);
  ASSERT_TRUE(envelope->InsertEventAt(0, &shape));
  envelope->SetStart(Seconds(0));
  envelope->SetLength(Seconds(4));
  ASSERT_EQ(envelope->GetContentType(), CStream::kContentEnvelope);
  for (int at : {Row(1).top + 4, Row(1).bottom + 40}) {
    EXPECT_FALSE(split->OnLButtonDown(pane, MK_LBUTTON, X(960 * kU), at)) << at;
    EXPECT_FALSE(split->m_bButtonDown) << at;
  }
  // Its cursor shows only while it is the pane's tool.
  EXPECT_TRUE(split->OnSetCursor(pane));
  EXPECT_EQ(::GetCursor(), split->m_hCursor);
  pane->OnSplitTool();
  EXPECT_FALSE(split->OnSetCursor(pane));
}

// ---- zoom ----

TEST_F(PaneToolsTest, ZoomShiftPressesPickTheChannelByTheClipsChannelsAndTheHalfPressed) {
  ASSERT_NO_FATAL_FAILURE(Open({2}));
  for (int key : {0, 1}) CTrack::Create(seq, key, -1);
  doc->RebuildTrackMap();
  frame->GetTrackView()->SyncTrackStates();
  AudioOf(0, 0.0, 4.0, 1);
  AudioOf(1, 0.0, 4.0, 2);
  auto* zoom = dynamic_cast<CZoomTool*>(Tool(CMouseTool::kZoom));
  ASSERT_NE(zoom, nullptr);
  const int x = X(Seconds(1.0).GetUTicks());
  const int half1 = Row(1).top + pane->GetRowHeight(1) / 2;
  struct Case {
    int y;
    int x;
    int mode;
  };
  const int far = X(Seconds(30.0).GetUTicks());
  for (const Case& c : {Case{Row(0).top + 2, x, 3}, Case{Row(0).bottom - 2, x, 3}, Case{half1 - 1, x, 1},
                        Case{half1, x, 2}, Case{Row(1).bottom - 2, x, 2}, Case{Row(1).top + 2, far, 0}}) {
    ASSERT_TRUE(zoom->OnLButtonDown(pane, MK_LBUTTON | MK_SHIFT, c.x, c.y)) << c.y;
    EXPECT_EQ(zoom->m_nChannelMode, c.mode) << c.y;
    zoom->OnCancelMode(pane);
    EXPECT_EQ(zoom->m_nChannelMode, 0);
  }
  // A MIDI clip under the press is the pane's.
  Notes(2, "M", 0, 7680, 4);
  EXPECT_FALSE(zoom->OnLButtonDown(pane, MK_LBUTTON, X(960 * kU), Row(2).top + 4));
}

TEST_F(PaneToolsTest, ZoomBelowTheTracksConsumesTheClickAloneAndWhileRecordingOnlyTheFeedbackFollows) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  pane->OnZoomTool();
  CMouseTool* zoom = Tool(CMouseTool::kZoom);
  ASSERT_TRUE(zoom->IsActive());
  CXTimeRulerView* ruler = pane->GetRuler();
  const float before = ruler->GetZoom();
  const int below = Row(1).bottom + 30;
  EXPECT_TRUE(zoom->OnLButtonDown(pane, MK_LBUTTON, 100, below));
  EXPECT_TRUE(zoom->OnLButtonUp(pane, 0, 100, below));
  EXPECT_EQ(ruler->GetZoom(), before) << "nothing but the click was taken";
  EXPECT_TRUE(zoom->IsActive());

  // Recording: the cursor and the rows stay, the range's end still follows the pointer.
  const int y = Row(0).top + 3;
  ASSERT_TRUE(zoom->OnLButtonDown(pane, MK_LBUTTON, X(960 * kU), y));
  HCURSOR arrow = ::LoadCursor(nullptr, IDC_ARROW);
  ::SetCursor(arrow);
  g_bRecording = TRUE;
  zoom->OnMouseMove(pane, MK_LBUTTON, X(2880 * kU), Row(1).top + 5);
  EXPECT_EQ(::GetCursor(), arrow);
  EXPECT_EQ(pane->m_dragRange.end, pane->XToTime(X(2880 * kU), FALSE));
  EXPECT_EQ(pane->m_dragRange.top, y) << "no row band while recording";
  EXPECT_EQ(pane->m_dragRange.bottom, Row(1).top + 5);
  g_bRecording = FALSE;
  zoom->OnMouseMove(pane, MK_LBUTTON, X(2880 * kU), Row(1).top + 5);
  EXPECT_EQ(::GetCursor(), static_cast<CZoomTool*>(zoom)->m_hLasso);
  EXPECT_EQ(pane->m_dragRange.top, Row(0).top);
  zoom->OnCancelMode(pane);

  // A drag through the pane zooms the time to the range.
  Down(X(960 * kU), y);
  Move(X(1920 * kU), y);
  Up(X(1920 * kU), y);
  EXPECT_GT(ruler->GetZoom(), before);
}

// ---- scrub ----

TEST_F(PaneToolsTest, ScrubLetsOnlyTheRowUnderThePointerThroughAndTheReleaseMovesNowToTheEngine) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1, 2}));
  NowSpy spy;
  doc->AddView(&spy);
  pane->OnScrubTool();
  auto* scrub = dynamic_cast<CScrubTool*>(Tool(CMouseTool::kScrub));
  ASSERT_NE(scrub, nullptr);
  ASSERT_TRUE(scrub->IsActive());
  const int x = X(960 * kU);
  Down(x, Row(0).top + 4);
  EXPECT_TRUE(scrub->m_bButtonDown);
  EXPECT_EQ(Muted({0, 1, 2}), (std::vector<bool>{false, true, true}));
  Move(x, Row(2).top + 4);
  EXPECT_EQ(Muted({0, 1, 2}), (std::vector<bool>{true, true, false}));
  Move(x, Row(2).bottom + 50);
  EXPECT_EQ(Muted({0, 1, 2}), (std::vector<bool>{true, true, true})) << "below the last track";
  EXPECT_EQ(scrub->m_nAudibleRow, -1);
  // Left of the origin the scrub holds at x = 0.
  engine_.calls.clear();
  Move(-40, Row(1).top + 4);
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"to " + std::to_string(pane->XToSample(0))}));
  // The timer pumps and moves the now markers to the engine's position, in ticks.
  CXTime at(seq->GetTimeConverter());
  at.SetSeconds(2.5);
  engine_.position = static_cast<LONG>(at.GetSamples(nullptr, 0));
  const int pumps = engine_.pumps;
  pane->SendMessage(WM_TIMER, CScrubTool::kTimerId, 0);
  EXPECT_EQ(engine_.pumps, pumps + 1);
  CXTime engineTime(seq->GetTimeConverter());
  engineTime.SetSamples(engine_.position, 0);
  const LONGLONG u = engineTime.GetUTicks();
  ASSERT_FALSE(spy.ticks.empty());
  EXPECT_EQ(spy.ticks.back(), static_cast<LONG>((u >> 16) + ((u & 0x8000) ? 1 : 0)));
  // The release: now at the engine's position, scrubbing off, every track heard again.
  engine_.calls.clear();
  Up(x, Row(1).top + 4);
  EXPECT_EQ(seq->GetNowTime().GetUTicks(), engineTime.GetUTicks());
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"off 0"}));
  EXPECT_EQ(Muted({0, 1, 2}), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(scrub->m_bButtonDown);
  doc->RemoveView(&spy);
}

// The project's video view as a scrub sees it: the frames it is asked to show and its refreshes.
class FollowerSpy final : public IVideoFollower {
 public:
  void ShowFrameAt(TIME ticks) override { shown.push_back(ticks); }
  void Refresh(BOOL erase) override { refreshed.push_back(erase); }
  std::vector<TIME> shown;
  std::vector<BOOL> refreshed;
};

TEST_F(PaneToolsTest, TheVideoViewShowsTheScrubsFramesAndIsRefreshedWhenItEnds) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  FollowerSpy video;
  CKorvantaDoc* asked = nullptr;
  bool open = true;
  CScrubTool::SetVideoFinder([&](CKorvantaDoc* d) {
    asked = d;
    return open ? &video : nullptr;
  });
  NowSpy spy;
  doc->AddView(&spy);
  pane->OnScrubTool();
  auto* scrub = dynamic_cast<CScrubTool*>(Tool(CMouseTool::kScrub));
  ASSERT_NE(scrub, nullptr);
  for (const bool release : {true, false}) {
    SCOPED_TRACE(release ? "release" : "escape");
    video.shown.clear();
    video.refreshed.clear();
    Down(X(960 * kU), Row(0).top + 4);
    EXPECT_EQ(asked, doc);
    EXPECT_EQ(scrub->m_pVideoView, &video);
    CXTime at(seq->GetTimeConverter());
    at.SetSeconds(release ? 1.5 : 3.0);
    engine_.position = static_cast<LONG>(at.GetSamples(nullptr, 0));
    pane->SendMessage(WM_TIMER, CScrubTool::kTimerId, 0);
    // The frame at the time the now markers got.
    ASSERT_FALSE(spy.ticks.empty());
    EXPECT_EQ(video.shown, (std::vector<TIME>{spy.ticks.back()}));
    EXPECT_TRUE(video.refreshed.empty());
    if (release)
      Up(X(960 * kU), Row(0).top + 4);
    else
      pane->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(video.refreshed, (std::vector<BOOL>{FALSE}));
    EXPECT_EQ(scrub->m_pVideoView, nullptr);
    // Between scrubs the timer shows nothing.
    pane->SendMessage(WM_TIMER, CScrubTool::kTimerId, 0);
    EXPECT_EQ(video.shown.size(), 1u);
  }
  // A view that closes during the scrub is asked nothing more.
  video.shown.clear();
  video.refreshed.clear();
  Down(X(960 * kU), Row(0).top + 4);
  open = false;
  pane->SendMessage(WM_TIMER, CScrubTool::kTimerId, 0);
  Up(X(960 * kU), Row(0).top + 4);
  EXPECT_TRUE(video.shown.empty());
  EXPECT_TRUE(video.refreshed.empty());
  CScrubTool::SetVideoFinder({});
  doc->RemoveView(&spy);
}

TEST_F(PaneToolsTest, ScrubStartsNothingWhileTheTransportRunsAndAStopWithoutReleaseUnmutesEverything) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  pane->OnScrubTool();
  CMouseTool* scrub = Tool(CMouseTool::kScrub);
  for (BOOL* flag : {&g_bPlaying, &g_bRecording}) {
    *flag = TRUE;
    EXPECT_FALSE(scrub->OnLButtonDown(pane, MK_LBUTTON, 50, Row(0).top + 4));
    EXPECT_TRUE(engine_.calls.empty());
    EXPECT_EQ(Muted({0, 1}), (std::vector<bool>{false, false}));
    *flag = FALSE;
  }
  // Escape ends the scrub without a release: nothing stays muted, the engine stops scrubbing.
  Down(50, Row(0).top + 4);
  EXPECT_EQ(Muted({0, 1}), (std::vector<bool>{false, true}));
  pane->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(scrub->m_bButtonDown);
  EXPECT_EQ(Muted({0, 1}), (std::vector<bool>{false, false}));
  EXPECT_EQ(engine_.calls.back(), "off 0");
  // Pressed twice the scrub command goes back to the selection tools.
  pane->OnScrubTool();
  EXPECT_FALSE(scrub->IsActive());
  EXPECT_TRUE(Tool(CMouseTool::kCrop)->IsActive());
}

TEST_F(PaneToolsTest, ScrubOnTheRulerLetsEveryAudioTrackThroughAndKeepsThePointerInTheRulersHeight) {
  ASSERT_NO_FATAL_FAILURE(Open({1}));
  for (int key : {0, 2}) CTrack::Create(seq, key, -1);
  doc->RebuildTrackMap();
  frame->GetTrackView()->SyncTrackStates();
  Pump();
  pane->OnScrubTool();
  CXTimeRulerView* ruler = pane->GetRuler();
  CRect placed;
  ruler->GetWindowRect(&placed);
  ruler->SetWindowPos(nullptr, 0, 0, placed.Width(), 30, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(frame->RulerPressToTool(ruler, MK_LBUTTON, CPoint(30, 5)));
  auto* scrub = dynamic_cast<CScrubTool*>(Tool(CMouseTool::kScrub));
  EXPECT_TRUE(scrub->m_bOnRuler);
  EXPECT_EQ(Muted({0, 1, 2}), (std::vector<bool>{false, true, false}));
  CRect window, clip;
  ruler->GetWindowRect(&window);
  ASSERT_TRUE(::GetClipCursor(&clip));
  ASSERT_GT(window.Height(), 0);
  EXPECT_EQ(clip.top, window.top);
  EXPECT_EQ(clip.bottom, window.bottom);
  EXPECT_EQ(clip.left, 0);
  frame->RulerMoveToTool(ruler, MK_LBUTTON, CPoint(60, 5));
  EXPECT_EQ(Muted({0, 1, 2}), (std::vector<bool>{false, true, false})) << "the rows do not count on the ruler";
  frame->RulerUpToTool(ruler, 0, CPoint(60, 5));
  EXPECT_EQ(Muted({0, 1, 2}), (std::vector<bool>{false, false, false}));
  ASSERT_TRUE(::GetClipCursor(&clip));
  EXPECT_GT(clip.Height(), window.Height()) << "the pointer is free again";
}

}  // namespace
