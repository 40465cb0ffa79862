// Insert series of controllers: the ramp's ticks and values, the replaced range, the kinds and
// their value ranges, a new track for the current index, the dialog and the script form.
#include <gtest/gtest.h>

#include <vector>

#include "app/framework/activeseq.h"
#include "edit/transforms/controllersdlg.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "edit/transforms/transformcmds.h"
#include "platform/ui/testing.h"
#include "ui_test_util.h"

namespace {

using C = CCmdInsertControllers;
using D = CSeriesOfControllersDlg;
using kv::script::KalContext;
using kv::script::Number;

struct Point {
  TIME tick;
  int value;
  bool operator==(const Point&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "{" << p.tick << ", " << p.value << "}"; }

class ControllersTest : public kvtest::TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    InsertControllersParams() = InsertControllersParamBlock();
  }
  void TearDown() override {
    InsertControllersParams() = InsertControllersParamBlock();
    TransformTest::TearDown();
  }
  static void Use(C::EType type, int number, TIME from, TIME thru, int begin, int end, int channel = 1) {
    InsertControllersParamBlock& p = InsertControllersParams();
    p.type.Set(type);
    p.number.m_value = number;
    p.from.m_value = from;
    p.thru.m_value = thru;
    p.begin.SetRange(-8192, 16383);
    p.end.SetRange(-8192, 16383);
    p.begin.m_value = begin;
    p.end.m_value = end;
    p.channel.m_value = channel;
  }
  // The events of the kind in the track's clips, in order.
  static std::vector<Point> Series(CTrack* on, int kind) {
    std::vector<Point> out;
    KVArray<CStream*>* streams = on->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        TIME at = 0;
        const CEvent* e = stream->GetEventAtTicks(i, &at);
        if (e->GetKind() != kind) continue;
        out.push_back({at, kind == CEvent::kWheel ? e->GetWheel() : e->GetCtrlVal()});
      }
    }
    return out;
  }
  void Run() {
    Sel().SelectTrack(track->GetId(), TRUE);
    C command;
    ExecuteUndoRedo(command);
  }
  CStream* Controllers(std::initializer_list<std::tuple<TIME, int, int>> events) {
    CStream* stream = NewStream(track);
    for (auto [tick, channel, number] : events) {
      CEvent e(CEvent::kController | (channel - 1));
      e.SetCtrlNum(number);
      e.SetCtrlVal(99);
      e.SetXTime(tick);
      EXPECT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &e));
    }
    EXPECT_EQ(stream->SetLength(Ticks(4 * kvtest::kBar)), S_OK);
    return stream;
  }
};

TEST_F(ControllersTest, ARampPutsOneValueOnEachTickAndTheEndsOnFromAndThru) {
  Use(C::kController, 7, 0, 127, 0, 127);
  Run();
  std::vector<Point> everyTick = Series(track, CEvent::kController);
  ASSERT_EQ(everyTick.size(), 128u);
  for (int v = 0; v < 128; ++v) EXPECT_EQ(everyTick[v], (Point{v, v}));
}

TEST_F(ControllersTest, ValuesSharingATickAreDroppedButTheLastLandsOnThru) {
  Use(C::kController, 7, 0, 10, 0, 127);
  Run();
  const std::vector<Point> series = Series(track, CEvent::kController);
  ASSERT_EQ(series.size(), 11u);
  EXPECT_EQ(series[0], (Point{0, 0}));
  EXPECT_EQ(series[1], (Point{1, 13}));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(series[i].tick, i);
  EXPECT_EQ(series[10], (Point{10, 127}));
}

TEST_F(ControllersTest, ADescendingRampAndTheSingleEventCases) {
  Use(C::kController, 7, 0, 80, 100, 20);
  Run();
  const std::vector<Point> down = Series(track, CEvent::kController);
  ASSERT_EQ(down.size(), 81u);
  EXPECT_EQ(down.front(), (Point{0, 100}));
  EXPECT_EQ(down[1], (Point{1, 99}));
  EXPECT_EQ(down.back(), (Point{80, 20}));
  for (auto [from, thru, begin, end] : {std::tuple{500, 600, 30, 30}, std::tuple{700, 700, 10, 90}}) {
    Use(C::kController, 8, from, thru, begin, end);
    Run();
    std::vector<Point> single;
    for (const Point& p : Series(track, CEvent::kController)) {
      if (p.tick >= 500) single.push_back(p);
    }
    EXPECT_EQ(single.back(), (Point{from, end}));
  }
}

TEST_F(ControllersTest, TheWheelStoresItsCentreAtHalfTheFourteenBitRange) {
  Use(C::kWheel, 0, 0, 16383, -8192, 8191);
  Run();
  const std::vector<Point> wheel = Series(track, CEvent::kWheel);
  ASSERT_EQ(wheel.size(), 16384u);
  EXPECT_EQ(wheel.front(), (Point{0, 0}));
  EXPECT_EQ(wheel[8192], (Point{8192, 8192}));
  EXPECT_EQ(wheel.back(), (Point{16383, 16383}));
}

TEST_F(ControllersTest, TheRangeOfTheSameControllerAndChannelIsReplaced) {
  Controllers({{100, 1, 7}, {150, 1, 7}, {200, 1, 7}, {201, 1, 7}, {150, 1, 10}, {150, 2, 7}});
  Use(C::kController, 7, 100, 200, 5, 5);
  Run();
  int seven = 0, ten = 0, channel2 = 0;
  std::vector<TIME> sevens;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int s = 0; s < streams->GetCount(); ++s) {
    for (int i = 0; i < streams->GetItem(s)->GetEventCount(); ++i) {
      TIME at = 0;
      const CEvent* e = streams->GetItem(s)->GetEventAtTicks(i, &at);
      if (e->GetChannel() == 1) ++channel2;
      else if (e->GetCtrlNum() == 10) ++ten;
      else if (e->GetCtrlNum() == 7) {
        ++seven;
        sevens.push_back(at);
      }
    }
  }
  EXPECT_EQ(sevens, (std::vector<TIME>{100, 201}));
  EXPECT_EQ(ten, 1);
  EXPECT_EQ(channel2, 1);
  EXPECT_EQ(seven, 2);
}

TEST_F(ControllersTest, WithoutATrackAtTheCurrentIndexATrackAndClipAreMade) {
  CTrack::Destroy(track);
  track = nullptr;
  ASSERT_EQ(seq->GetTrack(0), nullptr);
  Use(C::kController, 7, 0, 3, 0, 3);
  C command;
  ASSERT_TRUE(command.Execute(&Sel()));
  CTrack* made = seq->GetTrack(0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Series(made, CEvent::kController).size(), 4u);
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(seq->GetTrack(0), nullptr);
}

TEST_F(ControllersTest, TheScriptFormTakesSixOrSevenArguments) {
  Sel().SelectTrack(track->GetId(), TRUE);
  {
    C command;
    KalContext context;
    Script(command, {Number(0), Number(0), Number(2), Number(7), Number(1), Number(0), Number(2)}, &context);
    EXPECT_EQ(context.error, 0);
    EXPECT_EQ(Series(track, CEvent::kController).size(), 3u);
  }
  {
    C command;
    KalContext context;
    Script(command, {Number(0), Number(0), Number(2), Number(300), Number(1), Number(0), Number(2), Number(2)}, &context);
    EXPECT_EQ(context.error, 0);
    EXPECT_EQ(Series(track, CEvent::kRpn).size(), 3u);
  }
  C command;
  KalContext context;
  Script(command, {Number(0), Number(0), Number(2)}, &context);
  EXPECT_EQ(context.error, kv::script::kErrorWrongArgCount);
}

TEST_F(ControllersTest, TheDialogKeepsEachTypesRangeAndTakesRpnNumbersByTheirOwnRange) {
  // The time fields show and read times of the active sequence.
  SetActiveSeq(seq);
  Sel().SelectTrack(track->GetId(), TRUE);
  Use(C::kController, 7, 0, 10, 0, 0);
  InsertControllersParams().begin.SetRange(0, 127);
  InsertControllersParams().end.SetRange(0, 127);
  const int beeps = kv::ui::testing::BeepCount();
  std::string wheelBegin, controllerBegin;
  bool numberEnabledForWheel = true;
  kvtest::ModalScript script({[&](HWND d) {
    ::SetDlgItemTextA(d, D::kBeginId, "20");
    ::SetDlgItemTextA(d, D::kEndId, "100");
    kvtest::ClickControl(d, D::kWheelId);
    kv::ui::testing::PumpMessages();
    char text[32] = {};
    ::GetDlgItemTextA(d, D::kBeginId, text, sizeof text);
    wheelBegin = text;
    numberEnabledForWheel = ::IsWindowEnabled(::GetDlgItem(d, D::kNumberId)) != FALSE;
    kvtest::ClickControl(d, D::kControllerId);
    kv::ui::testing::PumpMessages();
    ::GetDlgItemTextA(d, D::kBeginId, text, sizeof text);
    controllerBegin = text;
    // A controller past 127 is refused; an RPN of 300 is taken whatever the name list holds.
    ::SetDlgItemTextA(d, D::kNumberId, "200");
    kvtest::ClickControl(d, IDOK);
    kv::ui::testing::PumpMessages();
    kvtest::ClickControl(d, D::kRpnId);
    kv::ui::testing::PumpMessages();
    ::SetDlgItemTextA(d, D::kNumberId, "300");
    kvtest::ClickControl(d, IDOK);
  }});
  C command;
  EXPECT_TRUE(command.RunInteractive(&Sel()));
  ASSERT_EQ(script.StepsRun(), 1);
  EXPECT_EQ(wheelBegin, "0");
  EXPECT_FALSE(numberEnabledForWheel);
  EXPECT_EQ(controllerBegin, "20");
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
  EXPECT_EQ(InsertControllersParams().number.m_value, 300);
  EXPECT_EQ(InsertControllersParams().type.Get(), C::kRpn);
  SetActiveSeq(nullptr);
}

}  // namespace
