// The stream gate: a state change waits for the streaming call inside, and a streaming call waits
// for the state change that closed the gate.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/media/streamgate.h"

namespace {

void WaitFor(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::yield();
}

TEST(StreamGate, CloseWaitsForTheStreamingCallInside) {
  CStreamGate gate;
  std::atomic<bool> inside{false};
  std::atomic<bool> left{false};
  std::atomic<bool> closeReturned{false};
  bool leftWhenClosed = false;
  std::thread streaming([&] {
    const bool passed = gate.Enter();
    EXPECT_TRUE(passed);
    EXPECT_TRUE(gate.InsideOnThisThread());
    inside = true;
    // Stays inside once the gate is closed, long enough for a close that did not wait to return.
    while (!gate.IsClosed() && !closeReturned.load()) std::this_thread::yield();
    for (int i = 0; i < 20000 && !closeReturned.load(); ++i) std::this_thread::yield();
    left = true;
    gate.Leave(passed);
  });
  WaitFor(inside);
  EXPECT_FALSE(gate.InsideOnThisThread());
  gate.Close();
  leftWhenClosed = left.load();
  closeReturned = true;
  gate.Open();
  streaming.join();
  EXPECT_TRUE(leftWhenClosed);
  EXPECT_FALSE(gate.IsClosed());
}

TEST(StreamGate, AStreamingCallWaitsUntilTheGateOpens) {
  CStreamGate gate;
  std::atomic<bool> trying{false};
  std::atomic<bool> opened{false};
  bool openedWhenInside = false;
  gate.Close();
  gate.Close();  // nested on one thread
  std::thread streaming([&] {
    trying = true;
    const bool passed = gate.Enter();
    openedWhenInside = opened.load();
    gate.Leave(passed);
  });
  WaitFor(trying);
  gate.Open();
  EXPECT_TRUE(gate.IsClosed());
  opened = true;
  gate.Open();
  streaming.join();
  EXPECT_TRUE(openedWhenInside);
}

TEST(StreamGate, TheStreamingThreadClosesItsOwnGateWithoutWaitingForItself) {
  CStreamGate gate;
  const bool passed = gate.Enter();
  gate.Close();
  EXPECT_TRUE(gate.IsClosed());
  gate.Open();
  gate.Leave(passed);
  // A close under way lets its own thread stream through.
  gate.Close();
  const bool again = gate.Enter();
  EXPECT_FALSE(again);
  gate.Leave(again);
  gate.Open();
  EXPECT_TRUE(gate.Enter());
  gate.Leave(true);
}

// Many blocks against many stops: a stop never sees a block half done.
TEST(StreamGate, StopsNeverOverlapBlocks) {
  CStreamGate gate;
  std::atomic<bool> done{false};
  volatile int inBlock = 0;  // written by the streaming thread only inside the gate
  std::atomic<int> overlaps{0};
  std::thread streaming([&] {
    for (int i = 0; i < 200000; ++i) {
      CStreamGatePass pass(&gate);
      inBlock = 1;
      inBlock = 0;
    }
    done = true;
  });
  while (!done.load()) {
    CStreamGateClosed closed(&gate);
    if (inBlock != 0) ++overlaps;
  }
  streaming.join();
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
