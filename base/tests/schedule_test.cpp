#include "base/schedule.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "platform/win/clock.h"
#include "platform/win/thread.h"

namespace {

constexpr DWORD kLongWait = 10000;  // generous limit for a call that must come
constexpr DWORD kSettle = 60;       // real time for the worker to take a turn

// Records every call: the timer id, the tick the client saw and its thread's priority.
class RecordingClient final : public IScheduleClient {
 public:
  struct Call {
    int id;
    DWORD tick;
    int priority;
  };

  RecordingClient() : m_called(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
  ~RecordingClient() { CloseHandle(m_called); }

  void OnSchedule(int timerId) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_calls.push_back({timerId, GetTickCount(), GetThreadPriority(GetCurrentThread())});
    }
    if (onCall) onCall(timerId);
    SetEvent(m_called);
  }

  bool WaitForCall() { return WaitForSingleObject(m_called, kLongWait) == WAIT_OBJECT_0; }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  std::size_t Count() { return Calls().size(); }

  std::function<void(int)> onCall;  // runs on the scheduler thread, inside the call

 private:
  HANDLE m_called;
  std::mutex m_mutex;
  std::vector<Call> m_calls;
};

class ScheduleTest : public testing::Test {
 protected:
  kv::ManualClock clock{1000};
  kv::ScopedClockForTesting useClock{clock};
};

TEST_F(ScheduleTest, StartTwiceGivesZero) {
  CScheduleThread scheduler;
  EXPECT_TRUE(scheduler.Start(THREAD_PRIORITY_NORMAL));
  EXPECT_FALSE(scheduler.Start(THREAD_PRIORITY_NORMAL));
  scheduler.Stop();
  EXPECT_TRUE(scheduler.Start(THREAD_PRIORITY_NORMAL)) << "a stopped scheduler starts again";
}

TEST_F(ScheduleTest, FirstTimerWakesThePausedThreadAndTheLastRemovalPausesIt) {
  CScheduleThread scheduler;
  ASSERT_TRUE(scheduler.Start(THREAD_PRIORITY_NORMAL));
  EXPECT_TRUE(scheduler.IsPaused());

  RecordingClient client;
  int id = 0;
  ASSERT_TRUE(scheduler.AddTimer(&client, 50, &id));
  EXPECT_EQ(id, 1);
  EXPECT_FALSE(scheduler.IsPaused());
  clock.Advance(50);
  ASSERT_TRUE(client.WaitForCall());

  EXPECT_TRUE(scheduler.RemoveTimer(id));
  EXPECT_TRUE(scheduler.IsPaused());
  const std::size_t calls = client.Count();
  clock.Advance(500);
  Sleep(kSettle);
  EXPECT_EQ(client.Count(), calls) << "a removed client is not called again";

  int second = 0;
  ASSERT_TRUE(scheduler.AddTimer(&client, 50, &second));
  EXPECT_EQ(second, 2) << "ids are not reused";
  EXPECT_FALSE(scheduler.IsPaused());
}

TEST_F(ScheduleTest, FirstCallComesOnePeriodAfterTheAdd) {
  CScheduleThread scheduler;
  ASSERT_TRUE(scheduler.Start(THREAD_PRIORITY_NORMAL));
  RecordingClient client;
  int id = 0;
  ASSERT_TRUE(scheduler.AddTimer(&client, 100, &id));  // at tick 1000

  for (DWORD tick : {1050u, 1099u}) {
    clock.Set(tick);
    Sleep(kSettle);
  }
  EXPECT_EQ(client.Count(), 0u) << "called before tick 1100";

  clock.Set(1100);
  ASSERT_TRUE(client.WaitForCall());
  // Then one period from the turn that called it.
  clock.Set(1150);
  Sleep(kSettle);
  clock.Set(1200);
  ASSERT_TRUE(client.WaitForCall());

  auto calls = client.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].id, id);
  EXPECT_GE(calls[0].tick, 1100u);
  EXPECT_GE(calls[1].tick, 1200u);
}

TEST_F(ScheduleTest, TimersKeepRunningAcrossTheTickWrap) {
  clock.Set(0xFFFFFFFFull - 49);  // tick 2^32 - 50
  CScheduleThread scheduler;
  ASSERT_TRUE(scheduler.Start(THREAD_PRIORITY_NORMAL));
  RecordingClient client;
  int id = 0;
  ASSERT_TRUE(scheduler.AddTimer(&client, 100, &id));  // due at tick 50 after the wrap

  clock.Advance(40);  // tick 2^32 - 10: an unsigned comparison would call it here
  Sleep(kSettle);
  EXPECT_EQ(client.Count(), 0u);

  clock.Advance(60);  // tick 50
  ASSERT_TRUE(client.WaitForCall());
  EXPECT_EQ(client.Calls()[0].tick, 50u);

  clock.Advance(100);  // tick 150
  ASSERT_TRUE(client.WaitForCall());
  EXPECT_EQ(client.Count(), 2u);
}

TEST_F(ScheduleTest, WorkerPriorityFollowsTheProcessClass) {
  struct Case {
    DWORD priorityClass;
    int asked;
    int expected;
  };
  const Case cases[] = {
      {NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_BELOW_NORMAL},
      {REALTIME_PRIORITY_CLASS, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_IDLE},
      {REALTIME_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_IDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.priorityClass << " asked " << c.asked);
    ASSERT_TRUE(SetPriorityClass(GetCurrentProcess(), c.priorityClass));
    CScheduleThread scheduler;
    bool started = scheduler.Start(c.asked);
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    ASSERT_TRUE(started);
    RecordingClient client;
    int id = 0;
    ASSERT_TRUE(scheduler.AddTimer(&client, 10, &id));
    clock.Advance(10);
    ASSERT_TRUE(client.WaitForCall());
    EXPECT_EQ(client.Calls()[0].priority, c.expected);
  }
}

TEST_F(ScheduleTest, RefusedAddsAndRemoves) {
  CScheduleThread scheduler;
  ASSERT_TRUE(scheduler.Start(THREAD_PRIORITY_NORMAL));
  EXPECT_FALSE(scheduler.RemoveTimer(1));
  EXPECT_FALSE(scheduler.RemoveTimer(-7));

  int id = 99;
  EXPECT_FALSE(scheduler.AddTimer(nullptr, 100, &id));
  EXPECT_EQ(id, 0);
  EXPECT_TRUE(scheduler.IsPaused());

  RecordingClient client;
  ASSERT_TRUE(scheduler.AddTimer(&client, 100, &id));
  EXPECT_EQ(id, 1) << "a refused add takes no id";
  EXPECT_TRUE(scheduler.RemoveTimer(id));
  EXPECT_FALSE(scheduler.RemoveTimer(id));
}

// A client may remove its own timer, or another's, from inside OnSchedule: the removed ones are
// never called again and nothing is used after it is freed.
TEST_F(ScheduleTest, RemovalFromInsideTheCallback) {
  CScheduleThread scheduler;
  ASSERT_TRUE(scheduler.Start(THREAD_PRIORITY_NORMAL));
  RecordingClient self, remover, victim, bystander;
  int selfId = 0, removerId = 0, victimId = 0, bystanderId = 0;
  ASSERT_TRUE(scheduler.AddTimer(&self, 100, &selfId));
  ASSERT_TRUE(scheduler.AddTimer(&remover, 100, &removerId));
  ASSERT_TRUE(scheduler.AddTimer(&victim, 100, &victimId));
  ASSERT_TRUE(scheduler.AddTimer(&bystander, 100, &bystanderId));
  self.onCall = [&](int id) { EXPECT_TRUE(scheduler.RemoveTimer(id)); };
  remover.onCall = [&](int) { scheduler.RemoveTimer(victimId); };  // later in the same walk

  clock.Advance(100);
  ASSERT_TRUE(bystander.WaitForCall());
  EXPECT_EQ(self.Count(), 1u);
  EXPECT_EQ(remover.Count(), 1u);
  EXPECT_EQ(victim.Count(), 0u);

  clock.Advance(100);
  ASSERT_TRUE(bystander.WaitForCall());
  EXPECT_EQ(self.Count(), 1u);
  EXPECT_EQ(remover.Count(), 2u);
  EXPECT_EQ(victim.Count(), 0u);

  // Removing the last timers from inside pauses the worker.
  remover.onCall = [&](int id) { scheduler.RemoveTimer(id); };
  bystander.onCall = [&](int id) { scheduler.RemoveTimer(id); };
  clock.Advance(100);
  ASSERT_TRUE(bystander.WaitForCall());
  EXPECT_TRUE(scheduler.IsPaused());
}

TEST_F(ScheduleTest, RemovalFromAnotherThreadWaitsForARunningCall) {
  CScheduleThread scheduler;
  ASSERT_TRUE(scheduler.Start(THREAD_PRIORITY_NORMAL));
  HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  RecordingClient client;
  client.onCall = [&](int) {
    SetEvent(entered);
    WaitForSingleObject(release, kLongWait);
  };
  int id = 0;
  ASSERT_TRUE(scheduler.AddTimer(&client, 100, &id));
  clock.Advance(100);
  ASSERT_EQ(WaitForSingleObject(entered, kLongWait), WAIT_OBJECT_0);

  struct Arg {
    CScheduleThread* scheduler;
    int id;
  } arg{&scheduler, id};
  HANDLE remover = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
    auto* a = static_cast<Arg*>(p);
    return a->scheduler->RemoveTimer(a->id);
  }, &arg, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(remover, kSettle), WAIT_TIMEOUT) << "returned during the call";
  SetEvent(release);
  ASSERT_EQ(WaitForSingleObject(remover, kLongWait), WAIT_OBJECT_0);
  DWORD removed = 0;
  GetExitCodeThread(remover, &removed);
  EXPECT_EQ(removed, 1u);

  clock.Advance(500);
  Sleep(kSettle);
  EXPECT_EQ(client.Count(), 1u);
  CloseHandle(remover);
  CloseHandle(entered);
  CloseHandle(release);
}

// A new timer with a short period is served on time although the worker was sleeping towards a
// much later due time.
TEST_F(ScheduleTest, ShortTimerAddedWhileTheWorkerSleepsLong) {
  CScheduleThread scheduler;
  ASSERT_TRUE(scheduler.Start(THREAD_PRIORITY_NORMAL));
  RecordingClient slow, fast;
  int id = 0;
  ASSERT_TRUE(scheduler.AddTimer(&slow, 3'600'000, &id));
  Sleep(kSettle);  // the worker now waits for an hour
  ASSERT_TRUE(scheduler.AddTimer(&fast, 100, &id));
  clock.Advance(100);
  Sleep(kSettle);
  clock.Advance(1);  // the worker may have taken its turn just before the first advance
  ASSERT_TRUE(fast.WaitForCall());
  EXPECT_EQ(slow.Count(), 0u);
}

TEST_F(ScheduleTest, TimerAddedBeforeStartRuns) {
  CScheduleThread scheduler;
  RecordingClient client;
  int id = 0;
  ASSERT_TRUE(scheduler.AddTimer(&client, 100, &id));
  ASSERT_TRUE(scheduler.Start(THREAD_PRIORITY_NORMAL));
  EXPECT_FALSE(scheduler.IsPaused());
  clock.Advance(100);
  ASSERT_TRUE(client.WaitForCall());
}

TEST_F(ScheduleTest, ProcessWideInstance) {
  EXPECT_EQ(&GetScheduleThread(), &GetScheduleThread());
}

}  // namespace
