// Worker threads and their calls onto the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/vcl/threads.h"

namespace {

using vcl::TThread;

class Worker : public TThread {
 public:
  explicit Worker(std::function<void(Worker&)> body) : TThread(true), fBody(std::move(body)) {}
  using TThread::Queue;
  using TThread::Synchronize;
  int& Result() { return ReturnValue; }

 protected:
  void Execute() override { fBody(*this); }

 private:
  std::function<void(Worker&)> fBody;
};

TEST(ThreadTest, SynchronizeCompletesWhileTheMainThreadWaits) {
  std::atomic<bool> ranOnMain{false};
  Worker w([&](Worker& self) {
    for (int i = 0; i < 3; ++i) self.Synchronize([&] { ranOnMain = TThread::IsMainThread(); });
    self.Result() = 7;
  });
  auto start = std::chrono::steady_clock::now();
  w.Start();
  EXPECT_EQ(w.WaitFor(), 7);
  // A plain join here would never return; a deadlock guard, not a speed measurement.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(ranOnMain);
  EXPECT_TRUE(w.Finished());
}

TEST(ThreadTest, ErrorsReachTheirCaller) {
  std::string caught;
  Worker w([&](Worker& self) {
    try {
      self.Synchronize([] { throw std::runtime_error("im Hauptfaden"); });
    } catch (const std::exception& e) {
      caught = e.what();
    }
    throw std::runtime_error("im Arbeiter");
  });
  bool terminated = false;
  w.OnTerminate = [&](vcl::TObject*) { terminated = TThread::IsMainThread(); };
  w.Start();
  w.WaitFor();
  EXPECT_EQ(caught, "im Hauptfaden");
  ASSERT_TRUE(w.FatalException());
  EXPECT_THROW(std::rethrow_exception(w.FatalException()), std::runtime_error);
  EXPECT_TRUE(terminated);
}

TEST(ThreadTest, QueuedCallsRunLaterInOrderAndFreeOnTerminateFrees) {
  std::vector<int> order;
  std::atomic<bool> destroyed{false};
  struct Freed : Worker {
    using Worker::Worker;
    std::atomic<bool>* flag = nullptr;
    ~Freed() override { *flag = true; }
  };
  auto* w = new Freed([&](Worker& self) {
    for (int i = 0; i < 3; ++i) self.Queue([&order, i] { order.push_back(i); });
  });
  w->flag = &destroyed;
  w->FreeOnTerminate = true;
  w->Start();
  for (int i = 0; i < 500 && !destroyed; ++i) TThread::CheckSynchronize(10);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  // From the main thread Queue waits for the next loop.
  bool ran = false;
  TThread::Queue(nullptr, [&] { ran = true; });
  EXPECT_FALSE(ran);
  TThread::CheckSynchronize();
  EXPECT_TRUE(ran);
}

}  // namespace
