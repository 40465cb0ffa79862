// SIGTERM and SIGINT told as requests: the process lives on and hears each signal once; stopped,
// the signals have their former action again.
#include "platform/win/termination.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

struct Heard {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> signals;
  bool AwaitCount(std::size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return signals.size() >= n; });
  }
};

TEST(TerminationRequests, EachSignalIsHeardOnceAndTheProcessLivesOn) {
  Heard heard;
  ASSERT_TRUE(kv::StartTerminationRequests([&](int signal) {
    std::lock_guard<std::mutex> hold(heard.lock);
    heard.signals.push_back(signal);
    heard.changed.notify_all();
  }));
  EXPECT_FALSE(kv::StartTerminationRequests([](int) {})) << "started twice";
  ASSERT_EQ(::raise(SIGTERM), 0);
  ASSERT_EQ(::raise(SIGINT), 0);
  ASSERT_EQ(::raise(SIGTERM), 0);
  ASSERT_TRUE(heard.AwaitCount(3));
  kv::StopTerminationRequests();
  EXPECT_EQ(heard.signals, (std::vector<int>{SIGTERM, SIGINT, SIGTERM}));
  // Stopped: the former actions are back.
  for (int signal : {SIGTERM, SIGINT}) {
    struct sigaction now = {};
    ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
  }
  // And a second start works.
  ASSERT_TRUE(kv::StartTerminationRequests([](int) {}));
  kv::StopTerminationRequests();
}

}  // namespace
