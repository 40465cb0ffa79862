// The input drain, the input thread with its pulses, and the input monitor's observers.
#include <climits>

#include "core/rpn.h"
#include "engine_fixture.h"
#include "core/mvxqueue.h"
#include "midi/transport.h"
#include "platform/win/clock.h"

namespace {

using kvtest::EngineTest;
using kvtest::MessageLog;
using kvtest::WaitFor;
namespace seq = kv::seqcore;

// A recorder and effect processor that write down what reaches them.
class RouteLog final : public kv::midi::IMidiInputRoute {
 public:
  RouteLog() { kv::midi::SetMidiInputRoute(this); }
  ~RouteLog() override { kv::midi::SetMidiInputRoute(nullptr); }
  bool IsRunning() override { return running; }
  bool IsRecording() override { return recording; }
  bool GetPunch(std::int32_t* in, std::int32_t* out) override {
    *in = punchIn;
    *out = punchOut;
    return punch;
  }
  int GetEchoControllerChannel() override { return echoChannel; }
  void RecordMessage(std::int32_t time, DWORD message) override {
    std::lock_guard lock(m);
    recorded.emplace_back(time, message);
  }
  void CloseRecordPass(std::int32_t time) override {
    std::lock_guard lock(m);
    passes.push_back(time);
  }
  void ProcessInput(CMidiDataQueue* queue, std::int32_t earliest) override {
    std::lock_guard lock(m);
    if (queue->GetCount() == 0) {
      ++pulses;
      return;
    }
    thru.push_back({earliest, queue->GetCount()});
  }
  bool running = true;
  bool recording = true;
  bool punch = false;
  std::int32_t punchIn = 0;
  std::int32_t punchOut = 0;
  int echoChannel = -1;
  std::mutex m;
  std::vector<std::pair<std::int32_t, DWORD>> recorded;
  std::vector<std::int32_t> passes;
  std::vector<std::vector<int>> thru;
  int pulses = 0;
};

class InputBlockTest : public ::testing::Test {
 protected:
  void SetUp() override { CMidiInputMonitor::AddObserver(&monitor); }
  void TearDown() override { CMidiInputMonitor::RemoveAll(); }
  void Push(std::int32_t time, std::uint32_t data) {
    block.ring[block.writeIndex] = {time, data};
    block.writeIndex = static_cast<std::uint16_t>((block.writeIndex + 1) % seq::kInputRingEntries);
  }
  seq::InputBlock block{};
  MessageLog monitor;
};

TEST_F(InputBlockTest, TheReadIndexWrapsAtTheEndOfTheRing) {
  block.readIndex = block.writeIndex = 4095;
  Push(7, 0x7F3C90);
  Push(8, 0x003C80);
  EXPECT_EQ(block.writeIndex, 1);
  DrainMidiInput(&block);
  EXPECT_EQ(block.readIndex, 1);
  EXPECT_EQ(monitor.Messages(), (std::vector<DWORD>{0x7F3C90, 0x003C80}));
}

TEST_F(InputBlockTest, PunchAndEchoChannelKeepMessagesOutOfTheRecording) {
  RouteLog route;
  route.punch = true;
  route.punchIn = 1920;
  route.punchOut = 3840;
  route.echoChannel = 2;
  const std::int32_t times[] = {1919, 1920, 3840, 3841};
  for (std::int32_t t : times) Push(t, 0x403C90);
  Push(2000, 0x000AB2);  // a controller on the echo channel
  Push(2000, 0x000AB3);
  Push(2500, seq::kEntryRecordPass);
  DrainMidiInput(&block);
  EXPECT_EQ(route.recorded, (std::vector<std::pair<std::int32_t, DWORD>>{
                                {1920, 0x403C90}, {3840, 0x403C90}, {2000, 0x000AB3}}));
  EXPECT_EQ(monitor.Count(), 6u);  // the monitor hears everything, 1919 included
  EXPECT_EQ(route.thru, (std::vector<std::vector<int>>{{1919, 6}}));
  EXPECT_EQ(route.passes, std::vector<std::int32_t>{2500});

  // Stopped, nothing is recorded but all goes through.
  route.running = false;
  Push(3000, 0x403C90);
  DrainMidiInput(&block);
  EXPECT_EQ(route.recorded.size(), 3u);
  EXPECT_EQ(route.thru.size(), 2u);
}

TEST_F(InputBlockTest, WhileInputIsDisabledTheBlockKeepsEverything) {
  RouteLog route;
  Push(10, 0x403C90);
  SetMidiInputEnabled(FALSE);
  DrainMidiInput(&block);
  EXPECT_EQ(block.readIndex, 0);
  EXPECT_TRUE(route.recorded.empty());
  EXPECT_TRUE(route.thru.empty());
  EXPECT_EQ(monitor.Count(), 0u);
  SetMidiInputEnabled(TRUE);
  DrainMidiInput(&block);
  EXPECT_EQ(block.readIndex, 1);
  EXPECT_EQ(route.recorded.size(), 1u);
  EXPECT_EQ(route.thru.size(), 1u);
}

class EventLog final : public CMidiInputMonitor::CEventObserver {
 public:
  void OnEvent(CEvent* event) override { events.push_back(*event); }
  std::vector<CEvent> events;
};

TEST(InputMonitor, ObserversAreKeptOnceAndEventObserversSeeEvents) {
  MessageLog plain;
  EventLog events;
  EXPECT_EQ(CMidiInputMonitor::AddObserver(&plain), 1);
  EXPECT_EQ(CMidiInputMonitor::AddObserver(&plain), 1);
  CMidiInputMonitor::AddObserver(&events);
  struct Case {
    DWORD message;
    int kind;  // -1: no event
  } cases[] = {
      {0x403C91, 0x91}, {0x003C91, -1}, {0x403C81, -1}, {0x2A3CA1, 0xA1}, {0x0005C1, -1},
      {0x0040D1, 0xD1}, {0x7F7FE1, 0xE1}, {0x007BB1, -1}, {0x4007B1, 0xB1},
  };
  for (const Case& c : cases) {
    events.events.clear();
    CMidiInputMonitor::NotifyMessage(c.message);
    if (c.kind < 0) {
      EXPECT_TRUE(events.events.empty()) << std::hex << c.message;
    } else {
      ASSERT_EQ(events.events.size(), 1u) << std::hex << c.message;
      EXPECT_EQ(events.events[0].GetKindByte(), c.kind) << std::hex << c.message;
    }
  }
  EXPECT_EQ(plain.Count(), std::size(cases));  // once each, though added twice

  // An RPN arrives as one event once its data entry completes it.
  CRpnParser::ResetTranslateOption();
  events.events.clear();
  for (DWORD m : {0x0065B0u, 0x0064B0u, 0x0206B0u}) CMidiInputMonitor::NotifyMessage(m);
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0].GetKind(), CEvent::kRpn);
  EXPECT_EQ(events.events[0].GetCtrlVal(), 2 * 128);

  const BYTE whole[] = {0xF0, 0x7E, 0xF7};
  const BYTE cut[] = {0xF0, 0x7E, 0x01};
  events.events.clear();
  CMidiInputMonitor::NotifySysx(cut, 3);
  EXPECT_TRUE(events.events.empty());
  CMidiInputMonitor::NotifySysx(whole, 3);
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0].GetSysxLength(), 3);
  EXPECT_EQ(plain.sysx.size(), 2u);
  CMidiInputMonitor::RemoveObserver(&plain);
  CMidiInputMonitor::NotifyMessage(0x403C90);
  EXPECT_EQ(plain.Count(), std::size(cases) + 3);  // the three RPN controllers, nothing after removal
  CMidiInputMonitor::RemoveAll();
}

TEST_F(EngineTest, InputFromTheCoreReachesTheMonitorThroughTheThread) {
  InPorts({"In B"});
  ASSERT_EQ(Open(), 0);
  MessageLog monitor;
  CMidiInputMonitor::AddObserver(&monitor);
  ASSERT_TRUE(loopback->Inject(1, {0x90, 0x3C, 0x7F}));
  // The thread starts suspended: the ring keeps the message.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(monitor.Count(), 0u);
  ResumeInputThread();
  ASSERT_TRUE(WaitFor([&] { return monitor.Count() == 1; }));
  loopback->AdvanceMicros(10'000);
  ASSERT_TRUE(loopback->Inject(1, {0xB0, 0x07, 0x64}));
  ASSERT_TRUE(loopback->Inject(0, {0x90, 0x3D, 0x7F}));  // In A is not a port
  ASSERT_TRUE(WaitFor([&] { return monitor.Count() == 2; }));
  EXPECT_EQ(monitor.Messages(), (std::vector<DWORD>{0x7F3C90, 0x6407B0}));
  const seq::InputBlock* block = CTransport::GetInputBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->ring[1].time - block->ring[0].time, 10);  // milliseconds of the core's clock
  EXPECT_EQ(GetMidiActivityState(0) & 1, 1);

  // A whole system-exclusive message reaches the observers; one cut at the core's limit only the
  // plain ones, never as an event.
  EventLog events;
  CMidiInputMonitor::AddObserver(&events);
  ASSERT_TRUE(loopback->Inject(1, {0xF0, 0x43, 0x10, 0x4C, 0xF7}));
  ASSERT_TRUE(WaitFor([&] { return events.events.size() == 1; }));
  std::vector<BYTE> longMessage(5000, 0x11);
  longMessage.front() = 0xF0;
  longMessage.back() = 0xF7;
  ASSERT_TRUE(loopback->Inject(1, longMessage));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(monitor.m);
    return monitor.sysx.size() == 2;
  }));
  EXPECT_EQ(events.events.size(), 1u);
  CMidiInputMonitor::RemoveAll();
}

TEST_F(EngineTest, PollingCapturesTheNextMessage) {
  InPorts({"In A"});
  ASSERT_EQ(Open(), 0);
  DWORD message = 0;
  EXPECT_FALSE(PollMidiInputCapture(nullptr));
  EXPECT_FALSE(PollMidiInputCapture(&message));
  loopback->Inject(0, {0xB2, 0x0A, 0x40});
  EXPECT_TRUE(PollMidiInputCapture(&message));
  EXPECT_EQ(message, 0x400AB2u);
  EXPECT_FALSE(PollMidiInputCapture(&message));
}

TEST_F(EngineTest, PulsesFollowTheClockWithoutInput) {
  kv::ManualClock clock(1000);
  kv::ScopedClockForTesting scoped(clock);
  ASSERT_EQ(Open(), 0);
  RouteLog route;
  ResumeInputThread();
  const LONG before = GetInputPulseCount();
  auto pulses = [&] { return GetInputPulseCount() - before; };
  BeginInputPulse();
  ASSERT_TRUE(WaitFor([&] { return pulses() == 1; }));
  for (int step = 2; step <= 3; ++step) {
    clock.Advance(499);
    SetEvent(GetMidiInputEvent());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(pulses(), step - 1);  // not yet
    clock.Advance(1);
    SetEvent(GetMidiInputEvent());
    ASSERT_TRUE(WaitFor([&] { return pulses() == step; })) << step;
  }
  EndInputPulse();
  clock.Advance(5000);
  SetEvent(GetMidiInputEvent());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(pulses(), 3);
  std::lock_guard lock(route.m);
  EXPECT_EQ(route.pulses, 3);
}

}  // namespace
