#include "platform/win/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/thread.h"
#include "platform/win/tests/thread_helpers.h"

namespace {

using kvtest::JoinThread;
using kvtest::kLongWait;
using kvtest::Spawn;

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));  // re-entry by the owner

  auto otherCanEnter = [&] {
    HANDLE h = Spawn([&]() -> DWORD {
      if (!TryEnterCriticalSection(&cs)) return 0;
      LeaveCriticalSection(&cs);
      return 1;
    });
    return JoinThread(h) == 1;
  };

  EXPECT_FALSE(otherCanEnter());
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(otherCanEnter()) << "one Leave must not release a twice-entered section";

  // A thread that does not own the section cannot release it.
  HANDLE stray = Spawn([&]() -> DWORD {
    LeaveCriticalSection(&cs);
    return 0;
  });
  JoinThread(stray);
  EXPECT_FALSE(otherCanEnter());

  LeaveCriticalSection(&cs);
  EXPECT_TRUE(otherCanEnter());
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, BlockedEnterProceedsOnLeave) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  std::atomic<int> inside{0};
  HANDLE h = Spawn([&]() -> DWORD {
    EnterCriticalSection(&cs);
    inside = 1;
    LeaveCriticalSection(&cs);
    return 0;
  });
  Sleep(20);
  EXPECT_EQ(inside.load(), 0);
  LeaveCriticalSection(&cs);
  JoinThread(h);
  EXPECT_EQ(inside.load(), 1);
  DeleteCriticalSection(&cs);
}

TEST(Event, AutoAndManualReset) {
  struct Case {
    BOOL manual;
    BOOL initial;
    DWORD first;   // result of a 0 ms wait
    DWORD second;  // and of the next one
  };
  const Case cases[] = {
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
    HANDLE e = CreateEventA(nullptr, c.manual, c.initial, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.first);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.second);
    ASSERT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    ASSERT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(e));
  }
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> released{0};
  auto waiter = [&]() -> DWORD {
    if (WaitForSingleObject(e, kLongWait) != WAIT_OBJECT_0) return 1;
    ++released;
    return 0;
  };
  HANDLE a = Spawn(waiter);
  HANDLE b = Spawn(waiter);
  SetEvent(e);
  HANDLE both[] = {a, b};
  // Exactly one of the two threads ends; the other stays blocked.
  DWORD first = WaitForMultipleObjects(2, both, FALSE, kLongWait);
  ASSERT_LT(first, WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForSingleObject(both[1 - (first - WAIT_OBJECT_0)], 50), WAIT_TIMEOUT);
  EXPECT_EQ(released.load(), 1);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "the release consumed the signal";
  SetEvent(e);
  EXPECT_EQ(JoinThread(a), 0u);
  EXPECT_EQ(JoinThread(b), 0u);
  EXPECT_EQ(released.load(), 2);
  CloseHandle(e);
}

TEST(Wait, TimesOutNoEarlierThanAsked) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(e, 30), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  HANDLE two[] = {e, e};
  EXPECT_EQ(WaitForMultipleObjects(2, two, FALSE, 10), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(Wait, WakesWhenAnotherThreadSignals) {
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE h = Spawn([&]() -> DWORD { return WaitForSingleObject(e, INFINITE); });
  Sleep(10);
  SetEvent(e);
  EXPECT_EQ(JoinThread(h), WAIT_OBJECT_0);
  CloseHandle(e);
}

TEST(Wait, AnyGivesLowestSignalledIndex) {
  HANDLE e[3];
  for (HANDLE& h : e) h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  SetEvent(e[2]);
  SetEvent(e[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_TIMEOUT);
  for (HANDLE h : e) CloseHandle(h);
}

TEST(Wait, AllTakesEveryObjectOrNone) {
  HANDLE e[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  SetEvent(e[0]);
  EXPECT_EQ(WaitForMultipleObjects(2, e, TRUE, 10), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(e[0], 0), WAIT_OBJECT_0) << "a failed wait-all must not consume a signal";

  SetEvent(e[0]);
  HANDLE h = Spawn([&]() -> DWORD { return WaitForMultipleObjects(2, e, TRUE, kLongWait); });
  Sleep(10);
  SetEvent(e[1]);
  EXPECT_EQ(JoinThread(h), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, e, FALSE, 0), WAIT_TIMEOUT) << "both auto-reset events consumed";
  for (HANDLE x : e) CloseHandle(x);
}

TEST(Wait, RejectsBadArguments) {
  HANDLE e = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE dup[] = {e, e};
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(2, dup, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(0, dup, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, dup, FALSE, 0), WAIT_FAILED);

  EXPECT_TRUE(CloseHandle(e));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(e));
}

TEST(Wait, ClosingAHandleDoesNotPullTheObjectFromAWaiter) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, "kv-sync-test-close-while-waiting");
  HANDLE second = CreateEventA(nullptr, TRUE, FALSE, "kv-sync-test-close-while-waiting");
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE h = Spawn([&]() -> DWORD { return WaitForSingleObject(e, kLongWait); });
  Sleep(10);
  CloseHandle(e);
  SetEvent(second);
  EXPECT_EQ(JoinThread(h), WAIT_OBJECT_0);
  CloseHandle(second);
}

// Two threads hand a turn back and forth through two events, each set only just as the other
// thread comes to wait: a set that finds no waiter yet must still be seen by the wait it races
// with. A lost set leaves both threads waiting until the long limit.
TEST(Event, SetsRacingTheirWaitsAreNeverLost) {
  constexpr int kTurns = 10000;
  for (const BOOL manual : {FALSE, TRUE}) {
    SCOPED_TRACE(manual ? "manual reset" : "auto reset");
    HANDLE ping = CreateEventA(nullptr, manual, FALSE, nullptr);
    HANDLE pong = CreateEventA(nullptr, manual, FALSE, nullptr);
    ASSERT_NE(ping, nullptr);
    ASSERT_NE(pong, nullptr);
    // A manual-reset event is reset by its waiter before it answers.
    auto take = [manual](HANDLE e) {
      if (WaitForSingleObject(e, kLongWait) != WAIT_OBJECT_0) return false;
      return manual ? ResetEvent(e) != FALSE : true;
    };
    HANDLE other = Spawn([&]() -> DWORD {
      for (int i = 0; i < kTurns; ++i) {
        if (!take(ping)) return static_cast<DWORD>(i + 1);
        SetEvent(pong);
      }
      return 0;
    });
    int turn = 0;
    for (; turn < kTurns; ++turn) {
      SetEvent(ping);
      if (!take(pong)) break;
    }
    EXPECT_EQ(turn, kTurns) << "a set was lost";
    if (turn < kTurns) SetEvent(ping);  // let the other thread end
    EXPECT_EQ(JoinThread(other), 0u);
    CloseHandle(ping);
    CloseHandle(pong);
  }
}

// Handles are made, used and closed on one thread while others set, reset and look at them: a
// call on a handle either finds its event or fails as a bad handle, never touches a closed
// event's memory, and a closed handle stays bad.
TEST(Event, HandlesClosedWhileOtherThreadsUseThem) {
  constexpr int kRounds = 20000;
  constexpr int kLive = 8;
  std::atomic<HANDLE> live[kLive] = {};
  std::atomic<bool> done{false};
  auto user = [&](int kind) {
    return Spawn([&, kind]() -> DWORD {
      DWORD wrong = 0;
      while (!done.load()) {
        for (auto& slot : live) {
          HANDLE h = slot.load();
          if (h == nullptr) continue;
          SetLastError(0);
          bool ok = true;
          if (kind == 0) ok = SetEvent(h) != FALSE;
          else if (kind == 1) ok = ResetEvent(h) != FALSE;
          else ok = WaitForSingleObject(h, 0) != WAIT_FAILED;
          if (!ok && GetLastError() != static_cast<DWORD>(ERROR_INVALID_HANDLE)) ++wrong;
        }
      }
      return wrong;
    });
  };
  HANDLE users[] = {user(0), user(1), user(2)};
  std::vector<HANDLE> closed;
  for (int r = 0; r < kRounds; ++r) {
    const int i = r % kLive;
    HANDLE h = CreateEventA(nullptr, r % 2, FALSE, nullptr);
    ASSERT_NE(h, nullptr);
    HANDLE old = live[i].exchange(h);
    if (old != nullptr) {
      ASSERT_TRUE(CloseHandle(old));
      if (closed.size() < 64) closed.push_back(old);
    }
  }
  done.store(true);
  for (HANDLE u : users) EXPECT_EQ(JoinThread(u), 0u) << "a failure other than a bad handle";
  for (auto& slot : live) CloseHandle(slot.load());
  for (HANDLE h : closed) {
    SetLastError(0);
    EXPECT_FALSE(SetEvent(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ResetEvent(h));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  }
}

// More handles than the lock-free table holds at once all work and are all distinct; a handle
// closed long ago stays bad while new ones come and go, including those of the same table place.
TEST(Handle, ManyLiveHandlesAndValuesNeverReused) {
  constexpr int kMany = 70000;  // beyond the table's room
  HANDLE first = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(CloseHandle(first));
  std::vector<HANDLE> events(kMany);
  for (int i = 0; i < kMany; ++i) {
    events[static_cast<std::size_t>(i)] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(events[static_cast<std::size_t>(i)], nullptr) << i;
  }
  std::vector<HANDLE> sorted = events;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "two live handles alike";
  EXPECT_FALSE(std::binary_search(sorted.begin(), sorted.end(), first)) << "a closed handle's value came back";
  EXPECT_FALSE(SetEvent(first));
  for (int i = 0; i < kMany; i += 997) {
    HANDLE e = events[static_cast<std::size_t>(i)];
    SCOPED_TRACE(i);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    HANDLE pair[] = {e, events[static_cast<std::size_t>(kMany - 1 - i)]};
    EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(e));
  }
  // One waits on a handle made last while another thread sets it.
  HANDLE last = events.back();
  HANDLE waiter = Spawn([&]() -> DWORD { return WaitForSingleObject(last, kLongWait); });
  Sleep(5);
  EXPECT_TRUE(SetEvent(last));
  EXPECT_EQ(JoinThread(waiter), WAIT_OBJECT_0);
  for (HANDLE e : events) ASSERT_TRUE(CloseHandle(e));
  for (int i = 0; i < kMany; i += 4999) EXPECT_FALSE(SetEvent(events[static_cast<std::size_t>(i)]));
}

TEST(Mutex, IsReentrantAndOwnedByOneThread) {
  HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // owner again: count 2

  HANDLE other = Spawn([&]() -> DWORD {
    DWORD r = WaitForSingleObject(m, 0);
    SetLastError(0);
    BOOL released = ReleaseMutex(m);
    return r == WAIT_TIMEOUT && !released && GetLastError() == static_cast<DWORD>(ERROR_NOT_OWNER);
  });
  EXPECT_EQ(JoinThread(other), 1u);

  EXPECT_TRUE(ReleaseMutex(m));
  HANDLE stillHeld = Spawn([&]() -> DWORD { return WaitForSingleObject(m, 0); });
  EXPECT_EQ(JoinThread(stillHeld), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));

  HANDLE taker = Spawn([&]() -> DWORD {
    DWORD r = WaitForSingleObject(m, 0);
    ReleaseMutex(m);
    return r;
  });
  EXPECT_EQ(JoinThread(taker), WAIT_OBJECT_0);
  CloseHandle(m);
}

TEST(Mutex, OwnerEndingWithoutReleaseAbandonsIt) {
  HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
  HANDLE h = Spawn([&]() -> DWORD { return WaitForSingleObject(m, 0); });
  EXPECT_EQ(JoinThread(h), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
  // The abandonment is reported once; the caller owns the mutex now.
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST(Mutex, NamedMutexSharedWithinTheProcess) {
  const char* name = "kv-sync-test-single-instance";
  SetLastError(12345);
  HANDLE first = CreateMutexA(nullptr, TRUE, name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  HANDLE h = Spawn([&]() -> DWORD {
    HANDLE second = CreateMutexA(nullptr, TRUE, name);
    DWORD err = GetLastError();
    DWORD r = WaitForSingleObject(second, 0);
    CloseHandle(second);
    return err == static_cast<DWORD>(ERROR_ALREADY_EXISTS) && r == WAIT_TIMEOUT;
  });
  EXPECT_EQ(JoinThread(h), 1u) << "the second create opens the first, still owned, mutex";

  // A name held by a mutex cannot be taken by an event.
  SetLastError(0);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, name), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  ReleaseMutex(first);
  CloseHandle(first);
  // With every handle closed the name is free again.
  HANDLE fresh = CreateMutexA(nullptr, FALSE, name);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(fresh);
}

TEST(LastError, IsPerThread) {
  SetLastError(42);
  HANDLE h = Spawn([]() -> DWORD {
    DWORD before = GetLastError();
    SetLastError(7);
    return before;
  });
  EXPECT_EQ(JoinThread(h), 0u);
  EXPECT_EQ(GetLastError(), 42u);
}

TEST(Interlocked, ReturnValuesAndWrap) {
  LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 5);
  EXPECT_EQ(v, 15);
  EXPECT_EQ(InterlockedExchange(&v, -3), 15);
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 4), -3) << "no match: unchanged";
  EXPECT_EQ(v, -3);
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, -3), -3);
  EXPECT_EQ(v, 9);

  LONG top = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement(&top), static_cast<LONG>(0x80000000u));
  EXPECT_EQ(InterlockedDecrement(&top), 0x7FFFFFFF);

  int a = 0, b = 0;
  PVOID p = &a;
  EXPECT_EQ(InterlockedExchangePointer(&p, &b), &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &a, &a), &b);
  EXPECT_EQ(p, &b);
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &a, &b), &b);
  EXPECT_EQ(p, &a);
}

TEST(Interlocked, CountsFromManyThreadsAddUp) {
  LONG count = 0;
  constexpr int kThreads = 4, kPerThread = 20000;
  HANDLE threads[kThreads];
  for (HANDLE& h : threads) {
    h = Spawn([&]() -> DWORD {
      for (int i = 0; i < kPerThread; ++i) {
        InterlockedIncrement(&count);
        InterlockedExchangeAdd(&count, 2);
        InterlockedDecrement(&count);
      }
      return 0;
    });
  }
  for (HANDLE h : threads) JoinThread(h);
  EXPECT_EQ(count, kThreads * kPerThread * 2);
}

}  // namespace
