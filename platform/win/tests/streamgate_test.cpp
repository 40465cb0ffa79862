// The stream gate: a state change waits for the streaming call inside, and a streaming call waits
// for the state change that closed the gate.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win/streamgate.h"

namespace {

void WaitFor(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::yield();
}

// Close and TryClose alike wait for the call inside to leave.
TEST(StreamGate, CloseWaitsForTheStreamingCallInside) {
  const struct {
    const char* name;
    bool (*close)(CStreamGate*);
  } closers[] = {
      {"Close", [](CStreamGate* g) { g->Close(); return true; }},
      {"TryClose", [](CStreamGate* g) { return g->TryClose(); }},
  };
  for (const auto& closer : closers) {
    SCOPED_TRACE(closer.name);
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
    EXPECT_TRUE(closer.close(&gate));
    leftWhenClosed = left.load();
    closeReturned = true;
    gate.Open();
    streaming.join();
    EXPECT_TRUE(leftWhenClosed);
    EXPECT_FALSE(gate.IsClosed());
  }
}

// The try-closes take nothing while another thread holds the gate closed, and close it once that
// thread has opened it.
TEST(StreamGate, TryClosesGiveWayToAnotherCloser) {
  CStreamGate gate;
  gate.Close();
  std::thread other([&] {
    EXPECT_FALSE(gate.TryClose());
    EXPECT_FALSE(gate.TryCloseBetweenPasses());
  });
  other.join();
  gate.Open();
  EXPECT_FALSE(gate.IsClosed());
  std::thread again([&] {
    ASSERT_TRUE(gate.TryClose());
    EXPECT_TRUE(gate.IsClosed());
    gate.Open();
    ASSERT_TRUE(gate.TryCloseBetweenPasses());
    EXPECT_TRUE(gate.IsClosed());
    gate.Open();
  });
  again.join();
  EXPECT_FALSE(gate.IsClosed());
  EXPECT_TRUE(gate.TryPass());
  gate.EndPass();
}

// The streaming thread closes between its passes at once; its next pass waits for the open, and
// closes nest.
TEST(StreamGate, TheStreamingThreadClosesBetweenItsPasses) {
  CStreamGate gate;
  ASSERT_TRUE(gate.TryPass());
  gate.EndPass();
  ASSERT_TRUE(gate.TryCloseBetweenPasses());
  EXPECT_TRUE(gate.IsClosed());
  EXPECT_FALSE(gate.TryPass());
  ASSERT_TRUE(gate.TryCloseBetweenPasses());
  gate.Close();
  gate.Open();
  gate.Open();
  EXPECT_TRUE(gate.IsClosed());
  gate.Open();
  EXPECT_FALSE(gate.IsClosed());
  EXPECT_TRUE(gate.TryPass());
  gate.EndPass();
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
