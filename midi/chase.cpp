#include "midi/chase.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/midifxproc.h"
#include "midi/playstreams.h"

// ---- the item pool ----------------------------------------------------------------------------------

CChasePool::~CChasePool() { ResetForTesting(); }

void* CChasePool::Alloc(std::size_t size) {
  if (size != sizeof(ChaseItem)) return std::malloc(size);
  if (m_free.empty()) {
    void* block = std::malloc(sizeof(ChaseItem) * kItemsPerBlock);
    if (block == nullptr) return nullptr;
    m_blocks.push_back(block);
    auto* items = static_cast<ChaseItem*>(block);
    for (int i = kItemsPerBlock - 1; i >= 0; --i) m_free.push_back(items + i);
  }
  void* item = m_free.back();
  m_free.pop_back();
  return item;
}

void CChasePool::Free(void* item, std::size_t size) {
  if (item == nullptr) return;
  if (size != sizeof(ChaseItem)) {
    std::free(item);
    return;
  }
  m_free.push_back(item);
}

void CChasePool::ResetForTesting() {
  for (void* block : m_blocks) std::free(block);
  m_blocks.clear();
  m_free.clear();
}

CChasePool& GetChasePool() {
  static CChasePool pool;
  return pool;
}

ChaseItem* AllocChaseItem() {
  void* memory = GetChasePool().Alloc(sizeof(ChaseItem));
  return memory != nullptr ? new (memory) ChaseItem() : nullptr;
}

void FreeChaseItem(ChaseItem* item) {
  if (item == nullptr) return;
  item->~ChaseItem();
  GetChasePool().Free(item, sizeof(ChaseItem));
}

// ---- collecting -------------------------------------------------------------------------------------

void AddChaseItem(ChaseItems& items, std::uint64_t key, const CEvent& event, std::int32_t tick, CTrack* track) {
  auto it = items.find(key);
  if (it != items.end()) {
    if (tick <= it->second->tick) return;
    it->second->event = event;
    it->second->tick = tick;
    it->second->track = track;
    return;
  }
  ChaseItem* item = AllocChaseItem();
  if (item == nullptr) return;
  item->event = event;
  item->tick = tick;
  item->track = track;
  items.emplace(key, item);
}

namespace {

enum Rank : std::uint64_t { kPatchRank = 0, kControllerRank, kRpnRank, kNrpnRank, kWheelRank, kNoteRank };

std::uint64_t Key(Rank rank, int port, int channel, int number) {
  return (static_cast<std::uint64_t>(rank) << 56) | (static_cast<std::uint64_t>(port & 0xFFFF) << 40) |
         (static_cast<std::uint64_t>(channel & 0x0F) << 32) | static_cast<std::uint64_t>(number & 0xFFFF);
}

bool UsesNotesAsControllers(CSeq* seq, int port, int channel) {
  IInstrument* instrument = seq != nullptr ? seq->GetInstrument(port, channel) : nullptr;
  return instrument != nullptr && instrument->UsesNotesAsControllers();
}

// The key of a state-setting event, or false for events the chase passes over.
bool KeyOf(const CEvent& event, CTrack* track, std::uint64_t* key) {
  const int port = track->GetPort();
  const int trackChannel = track->GetStrip().GetChannel();
  const int channel = trackChannel != -1 ? trackChannel : event.GetChannel();
  switch (event.GetKind()) {
    case CEvent::kRpn:
      *key = Key(kRpnRank, port, channel, event.GetCtrlNum());
      return true;
    case CEvent::kNrpn:
      *key = Key(kNrpnRank, port, channel, event.GetCtrlNum());
      return true;
    case CEvent::kController:
      if (event.GetCtrlNum() > 119) return false;  // channel mode messages are never repeated
      *key = Key(kControllerRank, port, channel, event.GetCtrlNum());
      return true;
    case CEvent::kPatch:
      *key = Key(kPatchRank, port, channel, 0);
      return true;
    case CEvent::kWheel:
      *key = Key(kWheelRank, port, channel, 0);
      return true;
    case CEvent::kNote:
      if (!UsesNotesAsControllers(track->GetSeq(), port, channel)) return false;
      *key = Key(kNoteRank, port, channel, event.GetDataByte(0) & 0x7F);
      return true;
    default:
      return false;
  }
}

}  // namespace

void ChaseStartState(std::int32_t tick, CPlayingStreams& streams, CMidiFxProcessor& processor) {
  ChaseItems items;
  const int count = streams.GetCount();
  for (int s = 0; s < count; ++s) {
    CStream* stream = streams.GetAt(s);
    if (stream == nullptr) continue;
    if (CPlayingStreams::GetStreamStartTick(stream) > tick) break;
    CTrack* track = stream->GetTrack();
    if (track == nullptr || track->GetPort() < 0 || stream->GetContentType() != CStream::kContentMidi) continue;

    const std::int32_t offset = track->GetStrip().GetTimeOffset();
    // Events strictly before the start: the window plays the ones at the start itself.
    const int first = tick - offset > 0 ? stream->FindEventAtTIME(tick - offset, 0) : 0;
    for (int i = first - 1; i >= 0; --i) {
      LONGLONG uticks = 0;
      const CEvent* event = stream->GetEventAtUTicks(i, &uticks);
      const std::int32_t at = UTicksToTicks(uticks) + offset;
      if (at >= tick) continue;
      std::uint64_t key = 0;
      if (!KeyOf(*event, track, &key)) continue;
      if (kv::midi::IsMutedByAutomation(track, at)) continue;
      AddChaseItem(items, key, *event, at, track);
    }

    const CXStrip& strip = track->GetStrip();
    if (strip.GetPatch() != -1) {
      CEvent patch(CEvent::kPatch, strip.GetBank(), strip.GetPatch());
      patch.SetDataByte(1, static_cast<BYTE>(strip.GetBankSelMethod()));
      const int channel = strip.GetChannel() != -1 ? strip.GetChannel() : 0;
      patch.SetChannel(channel);
      AddChaseItem(items, Key(kPatchRank, track->GetPort(), channel, 0), patch, 0, track);
    }
  }
  for (auto& [key, item] : items) {
    processor.FeedEvent(item->track, tick, &item->event);
    FreeChaseItem(item);
  }
}
