#include "midi/playthread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>

#include "base/debuglog.h"
#include "base/threadmsg.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "midi/chase.h"
#include "midi/midifxproc.h"
#include "core/midioutdev.h"
#include "midi/midiports.h"
#include "midi/playpacket.h"
#include "midi/playstreams.h"
#include "midi/recordpass.h"
#include "midi/seqengine.h"
#include "midi/timing.h"
#include "midi/transport.h"
#include "platform/win/sync.h"

namespace kv::midi {
namespace {
PlayBlockView g_block;
}

BOOL MapPlayBlock() {
  if (g_block.block != nullptr) return TRUE;
  ISeqCore* core = GetSeqCore();
  if (core == nullptr) return FALSE;
  auto* block = static_cast<BYTE*>(core->MapBlock(core->GetPlayInstance(), kv::seqcore::kPlayBlockSize, 1));
  if (block == nullptr) return FALSE;
  DWORD ids[2];
  std::memcpy(ids, block, sizeof ids);
  // The core answers the buffers that follow the block for ids it did not write.
  BYTE* a = block + kv::seqcore::kPlayBlockSize;
  BYTE* b = a + kv::seqcore::kPlayBufferSize;
  if (ids[0] != 0) a = static_cast<BYTE*>(core->MapBlock(ids[0], kv::seqcore::kPlayBufferSize, 1));
  if (ids[1] != 0) b = static_cast<BYTE*>(core->MapBlock(ids[1], kv::seqcore::kPlayBufferSize, 1));
  if (a == nullptr || b == nullptr) return FALSE;
  g_block.block = block;
  g_block.buffers[0] = a;
  g_block.buffers[1] = b;
  return TRUE;
}

const PlayBlockView& GetPlayBlock() { return g_block; }
void ForgetPlayBlock() { g_block = PlayBlockView{}; }

}  // namespace kv::midi

namespace {

using kv::midi::CPlayPacket;
using kv::midi::GetPlayBlock;

std::atomic<int> g_pumpPeriod{500};

std::atomic_ref<WORD> BlockWord(int offset) { return std::atomic_ref<WORD>(*reinterpret_cast<WORD*>(GetPlayBlock().block + offset)); }
BYTE* Buffer(int which) { return GetPlayBlock().buffers[which - 1]; }
std::atomic_ref<WORD> FilledFlag(BYTE* buffer) { return std::atomic_ref<WORD>(*reinterpret_cast<WORD*>(buffer + 14)); }

// ---- the thread ------------------------------------------------------------------------------

struct PlayThread {
  std::thread thread;
  std::mutex lock;  // held for each pump and for suspension
  std::mutex waitLock;
  std::condition_variable resumed;
  std::atomic<bool> stop{false};
  std::atomic<bool> suspended{true};
  std::atomic<bool> pumpFailed{false};
  int priority = 15;
};
PlayThread* g_thread = nullptr;

void SetRealtime(bool on) {
  sched_param param{};
  param.sched_priority = on ? std::max(1, sched_get_priority_min(SCHED_FIFO)) : 0;
  // Where real-time scheduling is not allowed the thread plays at normal priority.
  pthread_setschedparam(pthread_self(), on ? SCHED_FIFO : SCHED_OTHER, &param);
}

void PlayThreadLoop(PlayThread* self) {
  while (!self->stop.load()) {
    if (self->suspended.load()) {
      // Parks between pumps until resumed or stopped.
      std::unique_lock wait(self->waitLock);
      self->resumed.wait(wait, [self] { return !self->suspended.load() || self->stop.load(); });
      if (self->stop.load()) break;
      SetRealtime(!self->pumpFailed.load());
      continue;
    }
    {
      std::lock_guard lock(self->lock);
      CTimerManager* source = CTransport::GetTimingSource();
      if (!self->suspended.load() && CTransport::IsRunning() && source != nullptr) {
        if (!source->Pump(TRUE)) {
          if (!self->pumpFailed.exchange(true)) SetRealtime(false);
        }
      }
    }
    const DWORD wait = static_cast<DWORD>(g_pumpPeriod.load() * 3 / 2);
    if (ISeqCore* core = GetSeqCore(); core != nullptr) {
      core->WaitPlayBuffer(wait);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
  }
}

// A window's tracks: the prime window's set-up.
void PrimeWindow(CSeq* seq, std::int32_t from, BOOL softSynthOnly) {
  CMidiFxProcessor& processor = GetMidiFxProcessor();
  CPlayingStreams& streams = GetPlayingStreams();
  processor.SetSeq(seq);
  processor.Clear();
  processor.Start(from, 3);
  streams.Clear();
  const bool sendPatches = from == 0 || seq->m_bNowChanged.load() != 0;
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    CTrack* track = seq->m_tracks.GetItem(i);
    if (track == nullptr || track->GetStrip().GetArchive() != 0) continue;
    const int port = track->GetPort();
    ISeqCore* core = GetSeqCore();
    if (port < 0) {
      if (core != nullptr) core->NotifyMute(static_cast<WORD>(track->GetTrackIndex()), 0, 255);
    } else if (!softSynthOnly || port >= GetMidiOutDeviceCount()) {
      KVArray<CStream*>* list = track->GetStreams();
      for (int s = 0; s < list->GetCount(); ++s) {
        CStream* stream = list->GetItem(s);
        if (stream == nullptr || (stream->GetEventCount() == 0 && !IsPlayedRecordPass(stream)) ||
            stream->GetContentType() == CStream::kContentAudio ||
            stream->GetContentType() == CStream::kContentEnvelope) {
          continue;
        }
        streams.Add(stream);
      }
      CMidiEventQueue* in = nullptr;
      CMidiEventQueue* out = nullptr;
      processor.GetTrackQueues(track->GetTrackIndex(), &in, &out);
      NotifyTrackOutput(track);
    }
    const CXStrip& strip = track->GetStrip();
    if (!kv::midi::IsTrackMuted(track) && strip.GetChannel() != -1 && strip.GetPatch() != -1 && sendPatches) {
      CEvent patch(CEvent::kPatch, strip.GetBank(), strip.GetPatch());
      patch.SetDataByte(1, static_cast<BYTE>(strip.GetBankSelMethod()));
      PreviewMidiEvent(track, &patch, 0, 0);
    }
  }
  seq->ResendPortConnectionValues(-1);
  streams.Sort();
  streams.SetCursors(from);
  streams.FindFirst(from);
  if (seq->GetOutputProps().m_bChaseBeforePlay != 0 && sendPatches) ChaseStartState(from, streams, processor);
  seq->m_bNowChanged.store(0);
}

}  // namespace

void SetPumpPeriod(int ms) { g_pumpPeriod.store(std::max(20, ms)); }
int GetPumpPeriod() { return g_pumpPeriod.load(); }

BOOL CreatePlayThread() {
  if (GetNoPlayThreadFlag() != 0) return TRUE;
  if (g_thread != nullptr) return TRUE;
  auto* t = new PlayThread;
  const int option = ReadSeqOptionInt("PlayThreadPriority", -1);
  t->priority = option == 1 ? 1 : option == 2 ? 2 : 15;
  t->thread = std::thread(PlayThreadLoop, t);
  pthread_setname_np(t->thread.native_handle(), "kvplay");
  g_thread = t;
  return TRUE;
}

void StopPlayThread() {
  PlayThread* t = g_thread;
  if (t == nullptr) return;
  t->stop.store(true);
  {
    std::lock_guard wait(t->waitLock);
    t->suspended.store(false);
  }
  t->resumed.notify_all();
  if (ISeqCore* core = GetSeqCore(); core != nullptr) core->WakePlayWaiter();
  // Joined, not abandoned: what the thread reads stays valid until it has ended.
  t->thread.join();
  g_thread = nullptr;
  delete t;
}

void ResumePlayThread() {
  PlayThread* t = g_thread;
  if (t == nullptr || !t->suspended.load()) return;
  t->pumpFailed.store(false);
  {
    std::lock_guard wait(t->waitLock);
    t->suspended.store(false);
  }
  t->resumed.notify_all();
}

void SuspendPlayThread() {
  PlayThread* t = g_thread;
  if (t == nullptr || t->suspended.load()) return;
  std::lock_guard lock(t->lock);  // never inside a pump
  std::lock_guard wait(t->waitLock);
  t->suspended.store(true);
}

BOOL IsPlayThreadRunning() { return g_thread != nullptr && !g_thread->suspended.load() ? TRUE : FALSE; }
BOOL HasPumpFailed() { return g_thread != nullptr && g_thread->pumpFailed.load() ? TRUE : FALSE; }

// ---- the play block ----------------------------------------------------------------------------

void ResetPlayBlock() {
  if (GetPlayBlock().block == nullptr) return;
  BlockWord(16).store(0);
  BlockWord(18).store(0);
  FilledFlag(Buffer(1)).store(0);
  FilledFlag(Buffer(2)).store(0);
}

void PrimePlayBlock(std::int32_t tick) {
  if (GetPlayBlock().block == nullptr) return;
  ResetPlayBlock();
  BlockWord(16).store(1);
  FillPlayBuffer(1, tick, TRUE, FALSE);
}

std::int32_t AddMsecToTick(CSeq* seq, std::int32_t start, int ms) {
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (map == nullptr) return start + ms * 2 * 960 / 1000;  // 120 beats a minute
  // Times of the tempo map are in 1/960,000,000 s.
  const LONGLONG time = map->TickToTime(start) + static_cast<LONGLONG>(ms) * 960'000;
  const TempoEntry& e = map->EntryAtTime(time);
  return static_cast<std::int32_t>(e.tick + (time - e.time) * e.tempo / 6'000'000'000LL);
}

void FillPlayBuffer(int which, std::int32_t from, BOOL prime, BOOL loopRestart) {
  BYTE* buffer = Buffer(which);
  CSeq* seq = CTransport::GetTransportSeq();
  std::int32_t start = from;
  std::int32_t end = AddMsecToTick(seq, start, GetPumpPeriod());
  bool wrap = false;
  CTimerManager* source = CTransport::GetTimingSource();
  if (seq != nullptr && source != nullptr && source->CanLoop() && seq->GetShuttleProps().IsLoopOn()) {
    const std::int32_t loopEnd = UTicksToTicks(seq->GetShuttleProps().m_llLoopEnd);
    if (loopEnd < end + (end - start)) {
      end = loopEnd;
      start = std::min(start, end);
      wrap = true;
    }
  }
  CPlayPacket packet(buffer);
  packet.Begin(start, end, prime != 0, loopRestart != 0, wrap);
  PumpData(buffer, FALSE);
  FilledFlag(buffer).store(1, std::memory_order_release);
}

BOOL PumpPlayBlock(BOOL pumpAutomation) {
  if (!CTransport::IsRunning()) return TRUE;
  if (pumpAutomation) CAutomationTransportLink::PumpData();
  if (GetPlayBlock().block == nullptr) return TRUE;
  if (BlockWord(18).load() != 0) return FALSE;
  const int playing = BlockWord(16).load(std::memory_order_acquire);
  if (playing == 1 || playing == 2) {
    const int candidate = 3 - playing;
    if (FilledFlag(Buffer(candidate)).load(std::memory_order_acquire) == 0) {
      CPlayPacket played(Buffer(playing));
      CSeq* seq = CTransport::GetTransportSeq();
      CTimerManager* source = CTransport::GetTimingSource();
      if (seq != nullptr && source != nullptr && source->CanLoop() && seq->GetShuttleProps().IsLoopOn() &&
          played.IsWrap()) {
        FillPlayBuffer(candidate, UTicksToTicks(seq->GetShuttleProps().m_llLoopStart), FALSE, TRUE);
      } else {
        FillPlayBuffer(candidate, played.GetTo(), FALSE, FALSE);
      }
    }
  }
  return TRUE;
}

std::int32_t GetEffectLookahead(CSeq* seq) {
  if (seq == nullptr) return 0;
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    CTrack* track = seq->m_tracks.GetItem(i);
    if (track == nullptr || track->IsAudio() || track->IsHidden()) continue;
    IFxChain* chain = nullptr;
    IFxInsert* insert = nullptr;
    if (seq->GetMidiFxInsert(track->GetTrackIndex(), &insert, &chain, FALSE) && insert != nullptr) {
      const bool has = insert->GetFxChain() != nullptr && insert->GetFxChain()->GetCount() > 0;
      insert->Release();
      if (has) return 3840;
    }
  }
  return 0;
}

BOOL PumpData(void* buffer, BOOL softSynthOnly, CSeq* seq) {
  if (seq == nullptr) seq = CTransport::GetTransportSeq();
  if (seq == nullptr) return TRUE;
  // The input thread writes the record passes that play back here.
  CHeapLockHolder recordLock(GetRecordLock());
  CPlayPacket packet(buffer);
  CMidiFxProcessor& processor = GetMidiFxProcessor();
  CPlayingStreams& streams = GetPlayingStreams();
  static std::int32_t s_lookahead = 0;
  if (packet.IsPrime()) {
    s_lookahead = GetEffectLookahead(seq);
    PrimeWindow(seq, packet.GetFrom(), softSynthOnly);
  } else if (packet.IsLoopRestart()) {
    processor.Flush();
    const std::int32_t loopStart = UTicksToTicks(seq->GetShuttleProps().m_llLoopStart);
    const std::int32_t loopEnd = UTicksToTicks(seq->GetShuttleProps().m_llLoopEnd);
    processor.Notify(1, loopStart, loopEnd, 3);
    streams.SetCursors(loopStart);
    streams.FindFirst(loopStart);
    if (seq->GetOutputProps().m_bChaseBeforePlay != 0) ChaseStartState(loopStart, streams, processor);
  }
  std::int32_t from = packet.GetFrom();
  std::int32_t to = packet.GetTo();
  if (TakeResortRequest()) {
    // A pass that got its first event moved its start: the list keeps its order.
    streams.Sort();
    streams.FindFirst(from);
  }
  if (!packet.IsPrime() && !packet.IsLoopRestart()) from += s_lookahead;
  if (!packet.IsWrap()) to += s_lookahead;
  streams.Feed(processor, from, to);
  processor.CollectConnectionEvents(from, to);
  processor.RenderMuteSwitches(from, to);
  processor.ProcessEffects(from, to);
  if (!softSynthOnly) processor.FillPacket(buffer);
  return TRUE;
}

void NotifyTrackOutput(CTrack* track) {
  CSeq* seq = CTransport::GetTransportSeq();
  if (track == nullptr || seq == nullptr || track->GetPort() < 0) return;
  const bool softSynth = track->GetPort() >= GetMidiOutDeviceCount();
  if (!softSynth && !CTransport::IsRunning() && !CTransport::IsStarting()) return;
  CMidiOutDev* device = GetMidiOutDevice(track->GetPort());
  if (device == nullptr) return;
  const WORD id = static_cast<WORD>(track->GetTrackIndex());
  const bool self = kv::midi::IsTrackSelfMuted(track);
  CSeq* owner = track->GetSeq();
  const bool automated = kv::midi::IsMutedByAutomation(track, owner != nullptr ? owner->GetNow() : 0);
  const CXStrip& strip = track->GetStrip();
  if (softSynth) {
    device->NotifyMute(id, self || automated ? 1 : 0, self || automated ? 0 : 1);
  } else {
    // The core keeps the automated state apart from the track's own mute: the switch entries that
    // follow move only the automated one.
    const BYTE muted = static_cast<BYTE>((self ? 1 : 0) | (automated ? kv::seqcore::kMuteSwitchBit : 0));
    device->NotifyMute(id, muted, static_cast<BYTE>(muted ^ (1 | kv::seqcore::kMuteSwitchBit)));
  }
  device->NotifyKeyOffsetNow(id, static_cast<BYTE>(strip.GetKeyOffset()));
  device->NotifyKeyOffset(id, static_cast<BYTE>(strip.GetKeyOffset()));
  device->NotifyVelocityOffsetNow(id, static_cast<BYTE>(strip.GetVelocityOffset()));
  device->NotifyVelocityOffset(id, static_cast<BYTE>(strip.GetVelocityOffset()));
}

void NotifyAllTrackOutputs(CSeq* seq) {
  if (seq == nullptr || seq != CTransport::GetTransportSeq() || !CTransport::IsRunning()) return;
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) NotifyTrackOutput(seq->m_tracks.GetItem(i));
}
