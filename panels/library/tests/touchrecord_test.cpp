// Widget touches recorded while the transport plays: when a touch opens, the events it keeps,
// and how a record replaces the touched span of its tracks.
#include "panels/library/tests/doc_fixture.h"
#include "panels/library/touchrecord.h"

namespace kvtest {
namespace {

class TouchTest : public DocTest {
 protected:
  // A widget on track 1 whose action sends controller 7 with its value.
  CWidget* VolumeWidget() {
    CWidget* w = Make(3);
    EXPECT_EQ(w->GetPrimaryAction()->Define(0xB0, nullptr, "7", "v", 0, 0), 0);
    w->SetAliasText("v");
    w->SetTrackNumber(1);
    return w;
  }
  static CEvent Controller(TIME tick, int number, int value, int channel = 0) {
    CEvent e(0xB0);
    e.SetChannel(channel);
    e.SetCtrlNum(number);
    e.SetCtrlVal(value);
    e.SetXTime(tick);
    return e;
  }
};

TEST_F(TouchTest, ATouchOpensOnlyWhilePlayingInRecordModeAndNotRecording) {
  CWidget* w = VolumeWidget();
  panel->SetModes(1, 1);
  struct Case {
    BOOL playing, recording;
    int recordMode;
    bool opens;
  } cases[] = {{FALSE, FALSE, 1, false}, {TRUE, TRUE, 1, false}, {TRUE, FALSE, 0, false}, {TRUE, FALSE, 1, true}};
  for (const Case& c : cases) {
    host.playing = c.playing;
    host.recording = c.recording;
    panel->SetModes(c.recordMode, 1);
    host.touchFlags.clear();
    EXPECT_EQ(panel->BeginWidgetTouch(w), c.opens);
    EXPECT_EQ(host.touchFlags, c.opens ? std::vector<int>{1} : std::vector<int>{});
    EXPECT_EQ(panel->EndWidgetTouch(), c.opens);
  }
  EXPECT_FALSE(panel->EndWidgetTouch());
  // Events sent outside a touch are not kept.
  CEvent e = Controller(0, 7, 1);
  EXPECT_FALSE(w->OfferRecordedEvent(w->GetPrimaryAction(), 0, &e));
}

TEST_F(TouchTest, ARecordReplacesTheTouchedSpanOfItsTrackAndSkipsDeletedTracks) {
  CTrack* track = Track(0);
  CWidget* w = VolumeWidget();
  for (TIME t : {5, 10, 15}) AddController(track, t, 7, 1);
  AddController(track, 15, 10, 64);  // another controller stays
  for (TIME t : {20, 25}) AddController(track, t, 7, 1);
  WidgetTouchRecord record;
  record.start = 10;
  record.end = 20;
  for (TIME t : {10, 12, 20}) ASSERT_TRUE(record.AddEvent(w->GetPrimaryAction(), 0, Controller(t, 7, 100 + static_cast<int>(t))));
  ASSERT_TRUE(record.AddEvent(w->GetPrimaryAction(), 0, Controller(20, 7, 99)));  // the same moment: after
  ASSERT_TRUE(record.AddEvent(w->GetPrimaryAction(), 5, Controller(15, 7, 1)));   // no such track
  ASSERT_TRUE(record.Commit(seq));
  EXPECT_EQ(Controllers(track),
            (std::vector<std::string>{"5:7=1", "10:7=110", "12:7=112", "15:10=64", "20:7=120", "20:7=99", "25:7=1"}));
}

// Each event goes into the track's clip at its time; a track of one clip takes every event into
// it, also one far past its end.
TEST_F(TouchTest, RecordedEventsGoIntoTheClipAtTheirTime) {
  CWidget* w = VolumeWidget();
  CTrack* two = Track(0);
  CTrack* one = Track(1);
  const auto clip = [&](CTrack* track, TIME start) {
    CStream* stream = CStream::Create(track, 0, CStream::kClipStream);
    stream->SetStart(CXTime(seq->GetTimeConverter(), start));
    stream->SetLength(CXTime(seq->GetTimeConverter(), TIME{100}));
    return stream;
  };
  CStream* early = clip(two, 0);
  CStream* late = clip(two, 5000);
  CStream* only = clip(one, 0);
  WidgetTouchRecord record;
  record.start = 0;
  record.end = 9000;
  for (TIME t : {50, 5050, 60}) ASSERT_TRUE(record.AddEvent(w->GetPrimaryAction(), 0, Controller(t, 7, 1)));
  for (TIME t : {50, 9000}) ASSERT_TRUE(record.AddEvent(w->GetPrimaryAction(), 1, Controller(t, 7, 2)));
  ASSERT_TRUE(record.Commit(seq));
  const auto ticks = [](CStream* stream) {
    std::vector<TIME> out;
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      TIME tick = 0;
      stream->GetEventAtTicks(i, &tick);
      out.push_back(tick);
    }
    return out;
  };
  EXPECT_EQ(ticks(early), (std::vector<TIME>{50, 60}));
  EXPECT_EQ(ticks(late), (std::vector<TIME>{5050}));
  EXPECT_EQ(ticks(only), (std::vector<TIME>{50, 9000}));
}

TEST_F(TouchTest, FlushingHandsTheWholeChainToTheHostOnceAndFreesIt) {
  CWidget* w = VolumeWidget();
  host.playing = TRUE;
  panel->SetModes(1, 1);
  CPanel second(static_cast<IConsoluxHostApp*>(&host), seq);
  second.SetModes(1, 1);
  for (CPanel* p : {panel.get(), &second}) {
    ASSERT_TRUE(p->BeginWidgetTouch(w));
    CEvent e = Controller(0, 7, 5);
    EXPECT_TRUE(w->OfferRecordedEvent(w->GetPrimaryAction(), 0, &e));
    p->EndWidgetTouch();
  }
  int records = 0;
  host.onRecord = [&](WidgetTouchRecord* chain) {
    for (WidgetTouchRecord* r = chain; r != nullptr; r = r->next) ++records;
  };
  FlushAllWidgetTouches();
  EXPECT_EQ(host.recordRuns, 1);
  EXPECT_EQ(records, 2);
  EXPECT_EQ(PanelLib().touchChain, nullptr);
  FlushAllWidgetTouches();
  EXPECT_EQ(host.recordRuns, 1);
}

}  // namespace
}  // namespace kvtest
