#include "base/threadmsg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/clock.h"
#include "platform/win/thread.h"

namespace {

constexpr DWORD kLongWait = 10000;

TEST(CHeapCriticalSection, ReentrantAndExclusive) {
  CHeapCriticalSection cs;
  ASSERT_NE(cs.Get(), nullptr);
  EnterCriticalSection(cs);
  EnterCriticalSection(cs);
  LeaveCriticalSection(cs);
  struct Arg {
    LPCRITICAL_SECTION cs;
  } arg{cs};
  auto tryFromOtherThread = [](LPVOID p) -> DWORD {
    LPCRITICAL_SECTION c = static_cast<Arg*>(p)->cs;
    if (!TryEnterCriticalSection(c)) return 0;
    LeaveCriticalSection(c);
    return 1;
  };
  auto run = [&] {
    HANDLE h = CreateThread(nullptr, 0, tryFromOtherThread, &arg, 0, nullptr);
    WaitForSingleObject(h, kLongWait);
    DWORD code = 9;
    GetExitCodeThread(h, &code);
    CloseHandle(h);
    return code;
  };
  EXPECT_EQ(run(), 0u);
  LeaveCriticalSection(cs);
  EXPECT_EQ(run(), 1u);
}

TEST(GetPerfCounterMsec, MillisecondsOfTheCounter) {
  {
    kv::ManualClock clock(123456);
    kv::ScopedClockForTesting use(clock);
    EXPECT_EQ(GetPerfCounterMsec(), 123456);
    clock.AdvanceMicroseconds(999);
    EXPECT_EQ(GetPerfCounterMsec(), 123456);
    clock.AdvanceMicroseconds(1);
    EXPECT_EQ(GetPerfCounterMsec(), 123457);
    // Counts whose x 1000 would not fit in 64 bits: 300 years of milliseconds.
    clock.Set(9'460'800'000'123ull);
    EXPECT_EQ(GetPerfCounterMsec(), 9'460'800'000'123ll);
  }
  LONGLONG last = GetPerfCounterMsec();
  for (int i = 0; i < 10000; ++i) {
    LONGLONG now = GetPerfCounterMsec();
    ASSERT_GE(now, last);
    last = now;
  }
}

// Records what reaches it and on which thread.
class RecordingMsg final : public CThreadMsg {
 public:
  explicit RecordingMsg(LPCSTR name = nullptr) : CThreadMsg(name) {}
  void OnMessage(WPARAM wParam, LPARAM lParam) override {
    calls.push_back({wParam, lParam});
    thread = GetCurrentThreadId();
  }
  std::vector<std::pair<WPARAM, LPARAM>> calls;
  DWORD thread = 0;
};

class ThreadMsgTest : public testing::Test {
 protected:
  void SetUp() override {
    kv::ResetThreadMsgsForTesting();
    Drain();
  }
  void TearDown() override {
    Drain();
    kv::ResetThreadMsgsForTesting();
  }
  static void Drain() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // Takes the next message of this thread's queue and dispatches it; its result.
  static BOOL PumpOne() {
    MSG m;
    if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) return -1;
    return CThreadMsg::Dispatch(&m);
  }
};

TEST_F(ThreadMsgTest, PostReachesTheOwnerThroughDispatch) {
  RecordingMsg msg("KvTestThreadMsgPost");
  ASSERT_TRUE(msg.IsRegistered());
  EXPECT_EQ(msg.GetThreadId(), GetCurrentThreadId());
  EXPECT_GE(msg.GetMsgId(), 0xC000u);

  // Posted from another thread, handled on the owner's.
  HANDLE h = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
    return static_cast<RecordingMsg*>(p)->Post(7, -3);
  }, &msg, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(h, kLongWait), WAIT_OBJECT_0);
  DWORD posted = 0;
  GetExitCodeThread(h, &posted);
  CloseHandle(h);
  EXPECT_EQ(posted, 1u);

  EXPECT_EQ(PumpOne(), 1);
  ASSERT_EQ(msg.calls.size(), 1u);
  EXPECT_EQ(msg.calls[0], (std::pair<WPARAM, LPARAM>{7, -3}));
  EXPECT_EQ(msg.thread, GetCurrentThreadId());
}

TEST_F(ThreadMsgTest, UnnamedObjectDoesNotPost) {
  RecordingMsg msg;
  EXPECT_FALSE(msg.IsRegistered());
  EXPECT_EQ(msg.Post(1, 2), 0);
  EXPECT_EQ(PumpOne(), -1) << "nothing was posted";
  EXPECT_FALSE(kv::ThreadMsgDictionaryExistsForTesting());

  EXPECT_TRUE(msg.Register("KvTestThreadMsgLate"));
  EXPECT_TRUE(msg.Post(1, 2));
  EXPECT_EQ(PumpOne(), 1);
  EXPECT_EQ(msg.calls.size(), 1u);

  RecordingMsg bad;
  EXPECT_FALSE(bad.Register(""));
  EXPECT_FALSE(bad.IsRegistered());
  EXPECT_EQ(kv::ThreadMsgCountForTesting(), 1);
}

TEST_F(ThreadMsgTest, WhatIsNotDispatched) {
  RecordingMsg msg("KvTestThreadMsgNotDispatched");
  const UINT other = RegisterWindowMessageA("KvTestThreadMsgNobodysId");
  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
  const MSG cases[] = {
      {window, msg.GetMsgId(), 0, 0, 0, {0, 0}},  // has a window
      {nullptr, other, 0, 0, 0, {0, 0}},          // id not registered here
      {nullptr, WM_USER, 0, 0, 0, {0, 0}},
  };
  for (const MSG& m : cases) EXPECT_EQ(CThreadMsg::Dispatch(&m), 0) << m.message;
  EXPECT_EQ(CThreadMsg::Dispatch(nullptr), 0);
  EXPECT_TRUE(msg.calls.empty());
}

TEST_F(ThreadMsgTest, SameNameSharesOneIdAndTheFirstReceives) {
  auto first = std::make_unique<RecordingMsg>("KvTestThreadMsgShared");
  auto second = std::make_unique<RecordingMsg>();
  EXPECT_FALSE(second->Register("kvtestthreadmsgshared")) << "the id stays with the first";
  EXPECT_TRUE(second->IsRegistered());
  EXPECT_EQ(first->GetMsgId(), second->GetMsgId());
  EXPECT_EQ(kv::ThreadMsgCountForTesting(), 2);

  ASSERT_TRUE(second->Post(5, 0));
  EXPECT_EQ(PumpOne(), 1);
  EXPECT_EQ(first->calls.size(), 1u);
  EXPECT_TRUE(second->calls.empty());

  // Destroying the second leaves the first's entry in place.
  second.reset();
  EXPECT_EQ(kv::ThreadMsgCountForTesting(), 1);
  ASSERT_TRUE(first->Post(6, 0));
  EXPECT_EQ(PumpOne(), 1);
  EXPECT_EQ(first->calls.size(), 2u);

  first.reset();
  EXPECT_FALSE(kv::ThreadMsgDictionaryExistsForTesting());
}

TEST_F(ThreadMsgTest, LastOneDeletesTheDictionaryAndANewOneMakesIt) {
  {
    RecordingMsg a("KvTestThreadMsgA");
    RecordingMsg b("KvTestThreadMsgB");
    EXPECT_TRUE(kv::ThreadMsgDictionaryExistsForTesting());
    EXPECT_EQ(kv::ThreadMsgCountForTesting(), 2);
  }
  EXPECT_FALSE(kv::ThreadMsgDictionaryExistsForTesting());
  EXPECT_EQ(kv::ThreadMsgCountForTesting(), 0);

  RecordingMsg c("KvTestThreadMsgA");
  EXPECT_TRUE(kv::ThreadMsgDictionaryExistsForTesting());
  ASSERT_TRUE(c.Post(1, 1));
  EXPECT_EQ(PumpOne(), 1);
  EXPECT_EQ(c.calls.size(), 1u);
}

TEST_F(ThreadMsgTest, RegisteringAgainGivesUpTheOldEntry) {
  auto msg = std::make_unique<RecordingMsg>("KvTestThreadMsgOld");
  const UINT oldId = msg->GetMsgId();
  EXPECT_TRUE(msg->Register("KvTestThreadMsgNew"));
  EXPECT_NE(msg->GetMsgId(), oldId);
  EXPECT_EQ(kv::ThreadMsgCountForTesting(), 1);
  const MSG old{nullptr, oldId, 0, 0, 0, {0, 0}};
  EXPECT_EQ(CThreadMsg::Dispatch(&old), 0);
  msg.reset();
  EXPECT_EQ(CThreadMsg::Dispatch(&old), 0) << "no entry may outlive its object";
  EXPECT_FALSE(kv::ThreadMsgDictionaryExistsForTesting());
}

TEST_F(ThreadMsgTest, ThreadsRegisterAndUnregisterAtOnce) {
  // Each registration may create the table and each last unregistration deletes it; two threads
  // doing so at once must neither touch a deleted table nor lose an entry.
  constexpr int kRounds = 3000;
  std::atomic<int> refused{0};
  auto churn = [&](std::string name) {
    for (int i = 0; i < kRounds; ++i) {
      RecordingMsg msg;
      if (!msg.Register(name.c_str())) ++refused;
    }
  };
  std::thread a(churn, "KvTestThreadMsgChurnA");
  std::thread b(churn, "KvTestThreadMsgChurnB");
  // Dispatch reads the table meanwhile (an id nobody holds: the objects belong to the others).
  const MSG probe{nullptr, RegisterWindowMessageA("KvTestThreadMsgChurnNobody"), 0, 0, 0, {0, 0}};
  for (int i = 0; i < kRounds; ++i) EXPECT_EQ(CThreadMsg::Dispatch(&probe), 0);
  a.join();
  b.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(kv::ThreadMsgCountForTesting(), 0);
  EXPECT_FALSE(kv::ThreadMsgDictionaryExistsForTesting());
}

}  // namespace

TEST(IsUserInterfaceThread, OnlyTheMarkedThreadAnswersTrue) {
  EXPECT_FALSE(IsUserInterfaceThread());
  SetUserInterfaceThread(TRUE);
  EXPECT_TRUE(IsUserInterfaceThread());
  BOOL other = TRUE;
  std::thread([&] { other = IsUserInterfaceThread(); }).join();
  EXPECT_FALSE(other) << "the flag belongs to the thread that set it";
  SetUserInterfaceThread(FALSE);
  EXPECT_FALSE(IsUserInterfaceThread());
}
