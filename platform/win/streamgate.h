// CStreamGate: the lock a streaming thread takes, block after block or period after period,
// against state changes from other threads (a pin's stop or disconnect, a sequencer's locate),
// made so that the streaming side pays no atomic read-modify-write. A lock per block costs a full
// barrier behind every block's stores, which is as much as a small effect's own loop, and in a
// period that wakes from sleep it waits for every store the period made before it. Here the
// streaming thread only stores and loads, and a state change that must wait for it pays a
// process-wide barrier instead.
//
// One streaming thread per gate at a time (one pin's upstream, one clock thread); threads that
// take turns under a lock of their own count as one. A state change the streaming thread makes
// inside its own streaming call does not wait for itself, as a recursive lock would not.
#pragma once

#include <atomic>
#include <mutex>

class CStreamGate {
 public:
  CStreamGate() : m_heavy(HeavyBarrierRegistered()) {}
  CStreamGate(const CStreamGate&) = delete;
  CStreamGate& operator=(const CStreamGate&) = delete;

  // Streaming thread: returns once the gate is open. True: passed without the lock.
  bool Enter() {
    if (TryPass()) return true;
    // A state change is on: wait for it and stream under the lock, as a locked pin would.
    m_lock.lock();
    return false;
  }
  void Leave(bool passed) {
    if (passed) {
      EndPass();
    } else {
      m_lock.unlock();
    }
  }
  // The usual case of Enter, for a streaming call that keeps its waiting path out of line: true
  // when passed (end with EndPass); false while a state change holds the gate, nothing taken.
  bool TryPass() {
    m_owner.store(ThisThread(), std::memory_order_relaxed);
    m_busy.store(true, std::memory_order_release);
    LightBarrier();
    if (!m_closed.load(std::memory_order_acquire)) return true;
    m_busy.store(false, std::memory_order_release);
    return false;
  }
  void EndPass() { m_busy.store(false, std::memory_order_release); }

  // Control thread: waits until no streaming call is inside and keeps new ones waiting until
  // Open. Closes nest on one thread.
  void Close();
  void Open();
  // Close for a thread that must not wait on another closer (a real-time input thread): false,
  // nothing taken, while another thread holds the gate closed. It still waits for a streaming call
  // inside, which never waits on anything.
  bool TryClose();
  // TryClose for the streaming thread itself, or a thread serialized with it, between its passes:
  // no call can be inside, so there is nothing to wait for and no barrier to pay.
  bool TryCloseBetweenPasses();

  // Whether a state change holds the gate closed.
  bool IsClosed() const { return m_closed.load(std::memory_order_acquire); }
  // Whether the calling thread is inside a streaming call here.
  bool InsideOnThisThread() const {
    return m_busy.load(std::memory_order_acquire) &&
           m_owner.load(std::memory_order_relaxed) == ThisThread();
  }

 private:
  // The thread's own block, one instruction away (a call into the C library is not).
  static const void* ThisThread() { return __builtin_thread_pointer(); }
  // Orders the busy store before the closed load on the streaming side: a compiler barrier where
  // the closing side can make every thread of the process pass a full barrier, else a fence.
  void LightBarrier() const {
    if (m_heavy) {
      std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
      std::atomic_thread_fence(std::memory_order_seq_cst);
    }
  }
  // Whether the process is registered for the process-wide barrier (once, before any gate is
  // made, so a streaming thread that skips the fence can count on it).
  static bool HeavyBarrierRegistered();
  // The process-wide barrier; false when the system offers none.
  bool HeavyBarrier() const;
  // Close with m_lock held.
  void CloseHeld();

  const bool m_heavy;
  std::atomic<bool> m_busy{false};
  std::atomic<const void*> m_owner{nullptr};
  std::atomic<bool> m_closed{false};
  int m_closeDepth = 0;  // under m_lock
  std::recursive_mutex m_lock;
};

// Close for a scope.
class CStreamGateClosed {
 public:
  explicit CStreamGateClosed(CStreamGate* gate) : m_gate(gate) { m_gate->Close(); }
  ~CStreamGateClosed() { m_gate->Open(); }
  CStreamGateClosed(const CStreamGateClosed&) = delete;
  CStreamGateClosed& operator=(const CStreamGateClosed&) = delete;

 private:
  CStreamGate* m_gate;
};

// Pass for a scope (a streaming call).
class CStreamGatePass {
 public:
  explicit CStreamGatePass(CStreamGate* gate) : m_gate(gate), m_passed(gate->Enter()) {}
  ~CStreamGatePass() { m_gate->Leave(m_passed); }
  CStreamGatePass(const CStreamGatePass&) = delete;
  CStreamGatePass& operator=(const CStreamGatePass&) = delete;

 private:
  CStreamGate* m_gate;
  bool m_passed;
};
