#include "platform/win/streamgate.h"

#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool RegisterHeavyBarrier() {
  const long commands = ::syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
  return ::syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

}  // namespace

bool CStreamGate::HeavyBarrierRegistered() {
  static const bool registered = RegisterHeavyBarrier();
  return registered;
}

bool CStreamGate::HeavyBarrier() const {
  return m_heavy && ::syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void CStreamGate::Close() {
  m_lock.lock();
  CloseHeld();
}

bool CStreamGate::TryClose() {
  if (!m_lock.try_lock()) return false;
  CloseHeld();
  return true;
}

bool CStreamGate::TryCloseBetweenPasses() {
  if (!m_lock.try_lock()) return false;
  if (m_closeDepth++ == 0) m_closed.store(true, std::memory_order_relaxed);
  return true;
}

void CStreamGate::CloseHeld() {
  if (m_closeDepth++ > 0) return;
  m_closed.store(true, std::memory_order_relaxed);
  if (!HeavyBarrier()) std::atomic_thread_fence(std::memory_order_seq_cst);
  // The streaming call this thread is making itself goes on, as under a recursive lock.
  if (InsideOnThisThread()) return;
  while (m_busy.load(std::memory_order_acquire)) ::sched_yield();
}

void CStreamGate::Open() {
  if (--m_closeDepth == 0) m_closed.store(false, std::memory_order_release);
  m_lock.unlock();
}
