#include "platform/win/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace {

constexpr DWORD kLongWait = 10000;

struct Probe {
  std::atomic<int> ran{0};
  std::atomic<DWORD> seenId{0};
  HANDLE go = nullptr;  // the thread waits for it when set
  DWORD result = 0;
};

DWORD WINAPI ProbeMain(LPVOID p) {
  auto* probe = static_cast<Probe*>(p);
  probe->seenId = GetCurrentThreadId();
  if (probe->go) WaitForSingleObject(probe->go, INFINITE);
  probe->ran = 1;
  return probe->result;
}

TEST(Thread, SuspendedThreadStartsOnResume) {
  Probe probe;
  probe.result = 77;
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, ProbeMain, &probe, CREATE_SUSPENDED, &id);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(id, 0u);

  EXPECT_EQ(WaitForSingleObject(h, 30), WAIT_TIMEOUT);
  EXPECT_EQ(probe.ran.load(), 0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  // Suspend counts nest until the thread has run.
  EXPECT_EQ(SuspendThread(h), 1u);
  EXPECT_EQ(ResumeThread(h), 2u);
  EXPECT_EQ(probe.ran.load(), 0);
  EXPECT_EQ(ResumeThread(h), 1u);

  ASSERT_EQ(WaitForSingleObject(h, kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(probe.ran.load(), 1);
  EXPECT_EQ(probe.seenId.load(), id) << "the id given out is the id the thread sees";
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 77u);
  EXPECT_EQ(ResumeThread(h), 0u);
  EXPECT_EQ(SuspendThread(h), static_cast<DWORD>(-1)) << "a thread that ran cannot be suspended";
  CloseHandle(h);
}

TEST(Thread, HandleSignalledWhenTheThreadEnds) {
  Probe probe;
  probe.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  probe.result = 5;
  HANDLE h = CreateThread(nullptr, 0, ProbeMain, &probe, 0, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, 20), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  SetEvent(probe.go);
  ASSERT_EQ(WaitForSingleObject(h, kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << "stays signalled";
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 5u);
  CloseHandle(h);
  CloseHandle(probe.go);
}

TEST(Thread, IdsAreStableNonZeroAndDistinct) {
  const DWORD mine = GetCurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(GetCurrentThreadId(), mine);

  std::set<DWORD> ids{mine};
  for (int i = 0; i < 8; ++i) {
    Probe probe;
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, ProbeMain, &probe, 0, &id);
    ASSERT_EQ(WaitForSingleObject(h, kLongWait), WAIT_OBJECT_0);
    EXPECT_EQ(probe.seenId.load(), id);
    EXPECT_TRUE(ids.insert(id).second) << "id " << id << " given twice";
    CloseHandle(h);
  }
}

TEST(Thread, CreateWithoutFunctionFails) {
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Thread, PriorityIsRecorded) {
  Probe probe;
  HANDLE h = CreateThread(nullptr, 0, ProbeMain, &probe, CREATE_SUSPENDED, nullptr);
  EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_NORMAL);
  for (int p : {THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_LOWEST,
                THREAD_PRIORITY_IDLE}) {
    EXPECT_TRUE(SetThreadPriority(h, p));
    EXPECT_EQ(GetThreadPriority(h), p);
  }
  EXPECT_FALSE(SetThreadPriority(h, 7));
  EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_IDLE);
  ResumeThread(h);
  ASSERT_EQ(WaitForSingleObject(h, kLongWait), WAIT_OBJECT_0);
  CloseHandle(h);

  // The pseudo handle names the calling thread, whoever calls.
  Probe self;
  h = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
    if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL)) return 1;
    return GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_BELOW_NORMAL ? 0 : 2;
  }, &self, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(h, kLongWait), WAIT_OBJECT_0);
  DWORD code = 9;
  GetExitCodeThread(h, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(h);
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
}

TEST(Thread, PriorityClassOfTheProcess) {
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), NORMAL_PRIORITY_CLASS);
  EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS));
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), REALTIME_PRIORITY_CLASS);
  EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), 0x12345));
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), REALTIME_PRIORITY_CLASS);
  EXPECT_EQ(GetPriorityClass(GetCurrentThread()), 0u);
  EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS));
}

}  // namespace
