#include "platform/win/msgqueue.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <vector>

#include "platform/win/clock.h"
#include "platform/win/thread.h"
#include "platform/win/tests/thread_helpers.h"

namespace {

using kvtest::JoinThread;
using kvtest::kLongWait;
using kvtest::Spawn;

// Every test runs on a fresh thread, so each starts with a new, empty queue.
void OnFreshThread(std::function<void()> body) {
  HANDLE h = Spawn([&]() -> DWORD {
    body();
    return 0;
  });
  JoinThread(h);
}

void DrainQueue() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

HWND FakeWindow(std::uintptr_t v) { return reinterpret_cast<HWND>(v); }

TEST(RegisterWindowMessage, SameNameSameIdInRange) {
  UINT a = RegisterWindowMessageA("KvTestPanelInputMessage");
  UINT b = RegisterWindowMessageA("kvtestpanelinputmessage");
  UINT c = RegisterWindowMessageA("KvTestOtherMessage");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_GE(c, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
  EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);

  // The same id from another thread.
  std::atomic<UINT> fromThread{0};
  OnFreshThread([&] { fromThread = RegisterWindowMessageA("KVTESTPANELINPUTMESSAGE"); });
  EXPECT_EQ(fromThread.load(), a);
}

TEST(MessageQueue, FifoOrderAndFilters) {
  OnFreshThread([] {
    const DWORD me = GetCurrentThreadId();
    ASSERT_TRUE(kv::EnsureThreadQueue());
    ASSERT_TRUE(PostThreadMessageA(me, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostThreadMessageA(me, WM_APP, 2, 0));
    ASSERT_TRUE(kv::PostToThreadQueue(me, MSG{FakeWindow(0x10), WM_USER + 2, 3, 0, 0, {0, 0}}));
    ASSERT_TRUE(PostThreadMessageA(me, WM_USER + 3, 4, 0));

    MSG m{};
    // No removal: the same message twice.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 1u);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 1u);

    // Range filter: WM_APP is skipped and stays.
    std::vector<WPARAM> got;
    while (PeekMessageA(&m, nullptr, WM_USER, WM_USER + 100, PM_REMOVE)) got.push_back(m.wParam);
    EXPECT_EQ(got, (std::vector<WPARAM>{1, 3, 4}));

    // Window filter.
    ASSERT_TRUE(kv::PostToThreadQueue(me, MSG{FakeWindow(0x20), WM_USER, 5, 0, 0, {0, 0}}));
    ASSERT_TRUE(kv::PostToThreadQueue(me, MSG{FakeWindow(0x10), WM_USER, 6, 0, 0, {0, 0}}));
    ASSERT_TRUE(PeekMessageA(&m, FakeWindow(0x10), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 6u);
    EXPECT_EQ(m.hwnd, FakeWindow(0x10));
    ASSERT_TRUE(PeekMessageA(&m, FakeWindow(-1), 0, 0, PM_REMOVE)) << "thread messages only";
    EXPECT_EQ(m.message, WM_APP);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_FALSE(PeekMessageA(&m, FakeWindow(-1), 0, 0, PM_REMOVE));
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  });
}

TEST(MessageQueue, APostAheadOfInputPassesTheQueuedInputOnly) {
  OnFreshThread([] {
    const DWORD me = GetCurrentThreadId();
    ASSERT_TRUE(kv::EnsureThreadQueue());
    const HWND w = FakeWindow(0x10);
    auto message = [&](UINT id, WPARAM tag, DWORD from) { return MSG{w, id, tag, 0, 0, {0, 0}, from}; };
    ASSERT_TRUE(kv::PostToThreadQueue(me, message(WM_USER, 1, 0)));
    ASSERT_TRUE(kv::PostToThreadQueue(me, message(0x0201, 2, kv::kFromInput)));  // a click
    ASSERT_TRUE(kv::PostToThreadQueue(me, message(0x0100, 3, kv::kFromInput)));  // a key
    ASSERT_TRUE(kv::PostToThreadQueueAheadOfInput(me, message(0x0111, 4, 0)));  // the command
    ASSERT_TRUE(kv::PostToThreadQueueAheadOfInput(me, message(0x0111, 5, 0)));
    std::vector<WPARAM> got;
    MSG m{};
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) got.push_back(m.wParam);
    EXPECT_EQ(got, (std::vector<WPARAM>{1, 4, 5, 2, 3}));
    // With no input queued it is an ordinary post.
    ASSERT_TRUE(kv::PostToThreadQueue(me, message(WM_USER, 6, 0)));
    ASSERT_TRUE(kv::PostToThreadQueueAheadOfInput(me, message(WM_USER, 7, 0)));
    got.clear();
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) got.push_back(m.wParam);
    EXPECT_EQ(got, (std::vector<WPARAM>{6, 7}));
  });
  EXPECT_FALSE(kv::PostToThreadQueueAheadOfInput(0x7FFFFFF0, MSG{}));
}

TEST(MessageQueue, QuitComesAfterPostedMessagesAndPassesFilters) {
  OnFreshThread([] {
    PostQuitMessage(7);
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER, 1, 0));
    MSG m{};
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER);
    // A filter that WM_QUIT is outside of still gets it.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER, WM_USER, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(GetMessageA(&m, nullptr, WM_USER, WM_USER), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "one quit, taken once";
  });
  EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
}

TEST(MessageQueue, PostToThreadWithoutQueueFails) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  // The worker never calls a queue function, so it has no queue.
  HANDLE h = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD { return WaitForSingleObject(p, INFINITE); },
                          go, 0, &id);
  ASSERT_NE(h, nullptr);
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  EXPECT_FALSE(PostThreadMessageA(3, WM_USER, 0, 0)) << "no such thread";
  SetEvent(go);
  JoinThread(h);
  CloseHandle(go);
}

TEST(MessageQueue, QueueGoesWithItsThread) {
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> id{0};
  HANDLE h = Spawn([&]() -> DWORD {
    id = GetCurrentThreadId();
    kv::EnsureThreadQueue();
    SetEvent(ready);
    MSG m;
    DWORD sum = 0;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) sum = sum * 10 + static_cast<DWORD>(m.wParam);
    return sum;
  });
  ASSERT_EQ(WaitForSingleObject(ready, kLongWait), WAIT_OBJECT_0);
  for (WPARAM w = 1; w <= 5; ++w) ASSERT_TRUE(PostThreadMessageA(id, WM_USER, w, 0));
  ASSERT_TRUE(PostThreadMessageA(id, WM_QUIT, 0, 0));
  EXPECT_EQ(JoinThread(h), 12345u) << "all five, in the order posted";
  EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  CloseHandle(ready);
}

TEST(MessageQueue, PostedMessagesAreBounded) {
  OnFreshThread([] {
    const DWORD me = GetCurrentThreadId();
    kv::EnsureThreadQueue();
    int posted = 0;
    while (posted < 20000 && PostThreadMessageA(me, WM_USER, 0, 0)) ++posted;
    EXPECT_EQ(posted, 10000);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(PostThreadMessageA(me, WM_USER, 0, 0)) << "room again after one is taken";
    DrainQueue();
  });
}

TEST(MessageQueue, MsgWaitEndsOnObjectsOrNewInput) {
  OnFreshThread([] {
    const DWORD me = GetCurrentThreadId();
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);

    SetEvent(e);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, kLongWait, QS_ALLINPUT), WAIT_OBJECT_0);

    HANDLE poster = Spawn([me]() -> DWORD {
      Sleep(10);
      return PostThreadMessageA(me, WM_USER, 0, 0);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, kLongWait, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(JoinThread(poster), 1u);

    // Once the thread has looked at its queue the old message is no longer new input.
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);

    // Input of a kind outside the mask does not end the wait.
    ASSERT_TRUE(PostThreadMessageA(me, WM_USER, 0, 0));
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_KEY), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);

    // Wait-all needs the objects and the input.
    DrainQueue();
    SetEvent(e);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, TRUE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
    ASSERT_TRUE(PostThreadMessageA(me, WM_USER, 0, 0));
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, TRUE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "the wait took the event";
    DrainQueue();
    CloseHandle(e);
  });
}

TEST(MessageQueue, WaitMessageWakesOnAPostFromAnotherThread) {
  OnFreshThread([] {
    const DWORD me = GetCurrentThreadId();
    kv::EnsureThreadQueue();
    HANDLE poster = Spawn([me]() -> DWORD {
      Sleep(10);
      return PostThreadMessageA(me, WM_APP + 3, 0, 0);
    });
    EXPECT_TRUE(WaitMessage());
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_APP + 3);
    JoinThread(poster);
  });
}

// A display back end's descriptor wakes a thread blocked in GetMessage, and its poll function
// turns what it reads into messages.
TEST(MessageQueue, WaitHookFeedsTheQueue) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  OnFreshThread([&] {
    const DWORD me = GetCurrentThreadId();
    std::atomic<int> polls{0};
    kv::SetQueueWaitHook(fds[0], [&, me]() -> DWORD {
      ++polls;
      char c;
      pollfd p{fds[0], POLLIN, 0};
      while (::poll(&p, 1, 0) == 1 && read(fds[0], &c, 1) == 1) {
        kv::PostToThreadQueue(me, MSG{FakeWindow(0x44), WM_USER + static_cast<UINT>(c - '0'), 0, 0, GetTickCount(), {1, 2}});
      }
      return INFINITE;
    });
    HANDLE writer = Spawn([&]() -> DWORD {
      Sleep(10);
      return write(fds[1], "7", 1) == 1;
    });
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER + 7);
    EXPECT_EQ(m.hwnd, FakeWindow(0x44));
    EXPECT_EQ(m.pt.x, 1);
    JoinThread(writer);

    // PeekMessage polls too, without blocking.
    ASSERT_EQ(write(fds[1], "2", 1), 1);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 2);
    EXPECT_GE(polls.load(), 2);

    kv::SetQueueWaitHook(-1, nullptr);
    ASSERT_EQ(write(fds[1], "3", 1), 1);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "hook removed";
  });
  close(fds[0]);
  close(fds[1]);
}

// A back end with timers of its own and no descriptor is polled again after the time it asks.
TEST(MessageQueue, WaitHookTimeoutRepolls) {
  OnFreshThread([] {
    const DWORD me = GetCurrentThreadId();
    int polls = 0;
    kv::SetQueueWaitHook(-1, [&]() -> DWORD {
      if (++polls == 3) PostThreadMessageA(me, WM_TIMER, 9, 0);
      return 5;
    });
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, 9u);
    EXPECT_GE(polls, 3);
    kv::SetQueueWaitHook(-1, nullptr);
  });
}

}  // namespace
