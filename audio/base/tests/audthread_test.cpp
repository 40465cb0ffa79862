#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audthread.h"
#include "platform/win/thread.h"

namespace {

using namespace std::chrono_literals;

class CountingClient final : public IAudThreadClient {
 public:
  int Run() override {
    const int n = ++calls;
    if (block) {
      entered = true;
      while (block) std::this_thread::sleep_for(1ms);
    }
    return n;
  }
  std::atomic<int> calls{0};
  std::atomic<bool> block{false};
  std::atomic<bool> entered{false};
};

template <class F>
bool WaitFor(F done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(AudThreadTest, RunsEveryIntervalOnlyWhileResumed) {
  CountingClient client;
  CAudThread thread;
  thread.SetClient(&client);
  ASSERT_TRUE(thread.Create());
  EXPECT_FALSE(thread.Create()) << "one thread per object";
  EXPECT_TRUE(thread.IsAlive());
  EXPECT_TRUE(thread.IsSuspended());
  EXPECT_EQ(thread.GetPriority(), THREAD_PRIORITY_IDLE);
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(client.calls, 0) << "parked until resumed";

  thread.Resume();
  ASSERT_TRUE(WaitFor([&] { return client.calls >= 5; }));
  const auto start = std::chrono::steady_clock::now();
  const int before = client.calls;
  ASSERT_TRUE(WaitFor([&] { return client.calls >= before + 5; }));
  const auto perCall = (std::chrono::steady_clock::now() - start) / 5;
  EXPECT_GE(perCall, 15ms);
  EXPECT_LE(perCall, 500ms) << "an idle-priority thread may wait for a busy machine, not this long";

  thread.Suspend();
  std::this_thread::sleep_for(60ms);
  const int parked = client.calls;
  std::this_thread::sleep_for(80ms);
  EXPECT_EQ(client.calls, parked) << "no calls while suspended";
  EXPECT_TRUE(thread.IsAlive());
  thread.Destroy();
  EXPECT_FALSE(thread.IsAlive());
  EXPECT_EQ(thread.GetThreadHandle(), nullptr);
  EXPECT_EQ(thread.GetPriority(), 0);
  EXPECT_EQ(thread.GetExitCode(), static_cast<DWORD>(parked)) << "the last Run result";
}

TEST(AudThreadTest, WithoutAnIntervalRunsBackToBackAndSignalsCallNothing) {
  CountingClient client;
  CAudThread thread;
  thread.SetClient(&client);
  thread.SetInterval(0);
  ASSERT_TRUE(thread.Create());
  thread.Resume();
  ASSERT_TRUE(WaitFor([&] { return client.calls >= 1000; })) << "no wait between calls";
  thread.Suspend();
  std::this_thread::sleep_for(60ms);
  const int parked = client.calls;
  thread.Suspend();  // already suspended: no signal, no call
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(client.calls, parked);
  thread.Destroy();

  CAudThread idle;  // no client: the thread runs and ends without calling anything
  ASSERT_TRUE(idle.Create());
  idle.Resume();
  std::this_thread::sleep_for(30ms);
  idle.Destroy();
  EXPECT_EQ(idle.GetExitCode(), 0u);
}

// The thread running back to back, its client held inside Run until `block` is cleared.
void StartInsideRun(CountingClient& client, CAudThread& thread) {
  client.block = true;
  thread.SetClient(&client);
  thread.SetInterval(0);
  ASSERT_TRUE(thread.Create());
  thread.Resume();
  ASSERT_TRUE(WaitFor([&] { return client.entered.load(); }));
}

TEST(AudThreadTest, DestroyWaitsForARunningClient) {
  CountingClient client;
  CAudThread thread;
  ASSERT_NO_FATAL_FAILURE(StartInsideRun(client, thread));
  std::thread release([&] {
    std::this_thread::sleep_for(3500ms);
    client.block = false;
  });
  const auto start = std::chrono::steady_clock::now();
  thread.Destroy();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3400ms) << "Destroy returned while Run was still inside";
  release.join();
  EXPECT_FALSE(thread.IsAlive());
}

// A stop that has to know the client is out of Run: it waits for a call under way, gives up at
// its limit, and never waits for itself.
TEST(AudThreadTest, WaitWhileRunningLastsUntilACallUnderWayHasEnded) {
  CountingClient client;
  CAudThread thread;
  ASSERT_NO_FATAL_FAILURE(StartInsideRun(client, thread));
  thread.Suspend();

  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(thread.WaitWhileRunning(50)) << "the call is still inside";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);

  std::thread release([&] {
    std::this_thread::sleep_for(300ms);
    client.block = false;
  });
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(thread.WaitWhileRunning(10000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms) << "returned while Run was still inside";
  release.join();
  const int calls = client.calls;
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(client.calls, calls) << "no call begins once the wait has seen the thread out of Run";
  thread.Destroy();
}

class SelfWaitingClient final : public IAudThreadClient {
 public:
  int Run() override {
    const auto start = std::chrono::steady_clock::now();
    answer = thread->WaitWhileRunning(10000) ? 1 : 0;
    took = std::chrono::steady_clock::now() - start;
    thread->Suspend();
    done = true;
    return 0;
  }
  CAudThread* thread = nullptr;
  std::atomic<int> answer{-1};
  std::chrono::steady_clock::duration took{};
  std::atomic<bool> done{false};
};

TEST(AudThreadTest, WaitWhileRunningOnTheThreadItselfReturnsAtOnce) {
  SelfWaitingClient client;
  CAudThread thread;
  client.thread = &thread;
  thread.SetClient(&client);
  thread.SetInterval(0);
  ASSERT_TRUE(thread.Create());
  thread.Resume();
  ASSERT_TRUE(WaitFor([&] { return client.done.load(); }));
  EXPECT_EQ(client.answer, 1);
  EXPECT_LT(client.took, 1000ms);
  EXPECT_TRUE(thread.WaitWhileRunning(5000));
  thread.Destroy();
  CAudThread none;
  EXPECT_TRUE(none.WaitWhileRunning(0)) << "without a thread nothing runs";
}

class RecordingSink final : public CAudProgressAdvise {
 public:
  int OnProgress(LONG done, LONG total, const char* caption, int flag) override {
    calls.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + caption + " " + std::to_string(flag));
    return answers.empty() ? 1 : answers[std::min(calls.size(), answers.size()) - 1];
  }
  std::vector<std::string> calls;
  std::vector<int> answers;
};

TEST(AudProgressTest, ASinkThatCancelsIsNotAskedAgainButHearsTheEnd) {
  RecordingSink sink;
  sink.answers = {1, 0, 1};
  AudSetProgressAdvise(&sink);
  {
    CAudProgress progress("Mische", 7);
    EXPECT_TRUE(progress.Update(1, 10));
    EXPECT_FALSE(progress.Update(2, 10));
    EXPECT_FALSE(progress.Update(3, 10));
    EXPECT_TRUE(progress.IsAborted());
  }
  AudSetProgressAdvise(nullptr);
  const std::vector<std::string> expected = {"1/10 Mische 7", "2/10 Mische 7", "0/0 Mische 7"};
  EXPECT_EQ(sink.calls, expected);

  CAudProgress quiet(27065u, 0);
  EXPECT_STREQ(quiet.GetCaption(), "Verzeichnis setzen auf: %s");
  EXPECT_TRUE(quiet.Update(5, 5)) << "without a sink nothing cancels";
}

class Thing final : public IUnknown {
 public:
  explicit Thing(bool hasInterface, int* destroyed) : hasInterface_(hasInterface), destroyed_(destroyed) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown || (hasInterface_ && iid == IID_IClassFactory)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (n == 0) {
      ++*destroyed_;
      delete this;
    }
    return n;
  }

 private:
  bool hasInterface_;
  int* destroyed_;
  ULONG refs_ = 0;
};

class ThingFactory final : public CBaseClassFactory {
 public:
  HRESULT CreateObject(IUnknown** object) override {
    ++made;
    if (fail != S_OK) return fail;
    *object = new Thing(hasInterface, &destroyed);  // no reference yet: the query gives the first
    return S_OK;
  }
  void DestroyObject(IUnknown* object) override {
    ++destroyed;
    delete static_cast<Thing*>(object);
  }
  int made = 0;
  int destroyed = 0;
  bool hasInterface = true;
  HRESULT fail = S_OK;
};

TEST(BaseClassFactoryTest, CreatesRefusesAndCounts) {
  ThingFactory factory;
  void* out = reinterpret_cast<void*>(1);
  Thing outer(true, &factory.destroyed);
  EXPECT_EQ(factory.CreateInstance(&outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory.made, 0) << "no object is made for an outer one";

  ASSERT_EQ(factory.CreateInstance(nullptr, IID_IClassFactory, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  factory.hasInterface = false;
  EXPECT_EQ(factory.CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  factory.fail = E_OUTOFMEMORY;
  _theAudHR = 0;
  EXPECT_EQ(factory.CreateInstance(nullptr, IID_IUnknown, &out), E_OUTOFMEMORY);
  EXPECT_EQ(_theAudHR, E_OUTOFMEMORY);
  EXPECT_EQ(factory.destroyed, 2) << "both objects are gone";

  EXPECT_EQ(factory.DllCanUnloadNow(), S_OK);
  factory.LockServer(TRUE);
  EXPECT_EQ(factory.DllCanUnloadNow(), S_FALSE);
  factory.LockServer(FALSE);
  IClassFactory* again = nullptr;
  ASSERT_EQ(factory.QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(factory.DllCanUnloadNow(), S_FALSE);
  again->Release();
  EXPECT_EQ(factory.DllCanUnloadNow(), S_OK);
  _theAudHR = 0;
}

}  // namespace
