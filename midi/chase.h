// The chase of MIDI state at playback start: when playback starts in the middle of a sequence, the
// latest patch, controller (0..119), wheel, RPN and NRPN value before the start (and the latest
// note of an instrument that uses notes as controllers) on each port and channel is sent through
// the tracks' effects ahead of the window's own events.
//
// The items come from a pool that keeps its blocks of 64 items until exit; the pool is an object
// tests can reset. Runs on the play thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "core/event.h"

class CMidiFxProcessor;
class CPlayingStreams;
class CTrack;

struct ChaseItem {
  CEvent event;
  std::int32_t tick = 0;
  CTrack* track = nullptr;
};

// Keys in the order the items are sent: patches first, then controllers, RPNs, NRPNs, wheels and
// notes; within a kind by port, channel and number.
using ChaseItems = std::map<std::uint64_t, ChaseItem*>;

class CChasePool {
 public:
  static constexpr int kItemsPerBlock = 64;

  ~CChasePool();
  // An item of the pool for the item size, else from the heap; null when memory is exhausted.
  void* Alloc(std::size_t size);
  void Free(void* item, std::size_t size);
  int GetBlockCount() const { return static_cast<int>(m_blocks.size()); }
  int GetFreeCount() const { return static_cast<int>(m_free.size()); }
  // Tests: gives every block back (no item may be out).
  void ResetForTesting();

 private:
  std::vector<void*> m_blocks;
  std::vector<void*> m_free;
};

CChasePool& GetChasePool();
ChaseItem* AllocChaseItem();
void FreeChaseItem(ChaseItem* item);

// A new key gets an item; an existing key's item is replaced only by a later tick.
void AddChaseItem(ChaseItems& items, std::uint64_t key, const CEvent& event, std::int32_t tick, CTrack* track);

// Collects the state before `tick` from the playing streams that start by then and feeds it at
// `tick` into the tracks' input queues.
void ChaseStartState(std::int32_t tick, CPlayingStreams& streams, CMidiFxProcessor& processor);
