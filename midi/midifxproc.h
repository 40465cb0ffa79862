// CMidiFxProcessor: every MIDI event that playback sends, and every input message echoed to the
// echo track's port, passes through it. For each window of ticks [from, to) the pump feeds the
// due events of the playing clips into per-track input queues (FeedStream), lets the tracks'
// connections add theirs (CollectConnectionEvents, RenderMuteSwitches), runs each track's effect
// chain and hands soft-synth tracks' events to their synth (ProcessEffects), and writes the due
// events with the tempo and meter changes in time order into the play buffer (FillPacket).
//
// A track's queues are made as a pair: the input queue with a buffer factory of its own, the output
// queue on the same factory, so buffer handles stay valid when records move between the two.
//
// Threads: the play thread runs the window steps, the input thread ProcessInput under the
// processor's lock (which the pump does not take), the stopping thread the stop notification.
// Tracks and devices are looked up afresh at each step, so records of a track or a device that
// went away are dropped without touching the missing object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "base/collections.h"
#include "platform/win/types.h"

class CEvent;
class CMidiDataQueue;
class CMidiEventQueue;
class CMidiOutDev;
class CSeq;
class CSlowEvents;
class CStream;
class CTrack;
struct MvxEventRec;

class CMidiFxProcessor {
 public:
  // Input messages one block can send; the rest are dropped.
  static constexpr int kMaxInputEntries = 3640;

  // System-exclusive and command events go to this slow-event queue (null: the play thread's).
  explicit CMidiFxProcessor(CSlowEvents* slowEvents = nullptr);
  ~CMidiFxProcessor();
  CMidiFxProcessor(const CMidiFxProcessor&) = delete;
  CMidiFxProcessor& operator=(const CMidiFxProcessor&) = delete;

  void SetSeq(CSeq* seq) { m_pSeq = seq; }
  CSeq* GetSeq() const { return m_pSeq; }
  void SetClipEnvelopeMap(CDict<CStream*, CStream*>* map) { m_pClipEnvelopes = map; }

  // Destroys every queue.
  void Clear();
  // Clears the extension flag, makes the queues of every track that is not archived and tells the
  // effects and synths selected by flags that playback starts.
  void Start(std::int32_t startTick, int flags);
  BOOL MakeAllTrackQueues();
  // The pair of a track id, made on first use; FALSE only when it cannot be made.
  BOOL GetTrackQueues(int trackId, CMidiEventQueue** input, CMidiEventQueue** output);

  // TRUE when the clip has no events left at or after the position reached.
  BOOL FeedStream(CStream* clip, std::int32_t from, std::int32_t to);
  // Asks the memory for what FeedStream reads of these clips (at most kPrefetchClips) and writes
  // of their tracks' input queues, ahead of feeding them.
  static constexpr std::size_t kPrefetchClips = 32;
  void PrefetchStreams(CStream* const* clips, std::size_t n);
  BOOL FeedEvent(CTrack* track, std::int32_t tick, const CEvent* event);

  void CollectConnectionEvents(std::int32_t from, std::int32_t to);
  void RenderMuteSwitches(std::int32_t from, std::int32_t to);
  void ProcessEffects(std::int32_t from, std::int32_t to);
  // Writes the due records of [from, to) of the packet's header into the packet, with the tempo and
  // meter changes. A full packet leaves the rest queued for the next one.
  void FillPacket(void* packet);

  // Empties every queue (the pairs stay) and lets each factory free what no record names.
  void Flush();
  // Phase 0 start, 1 loop, 2 stop; flags bit 0 the effects, bit 1 the soft synths.
  void Notify(int phase, std::int32_t time1, std::int32_t time2, int flags);

  void SetEchoTrack(int trackId);
  int GetEchoTrack();
  // The echo track's chain over a block of input (empty: the pulse), sent at once.
  void ProcessInput(CMidiDataQueue* input, std::int32_t nowTick);

  BOOL IsIdle();
  bool GetExtensionFlag() const { return m_bExtension; }
  int GetLoopCounter() const { return m_nLoopCounter; }

 private:
  struct Pair {
    int id = 0;
    CMidiEventQueue* input = nullptr;
    CMidiEventQueue* output = nullptr;
    // The track as CollectConnectionEvents found it for the window of m_serial.
    CTrack* track = nullptr;
    unsigned serial = 0;
  };
  // FillPacket's walk along one output queue.
  struct Walk {
    int id;
    CMidiEventQueue* queue;
    bool bus;
    int cursor;
    int count;
  };
  // Kept between windows, so a fill allocates nothing: the walks and the hardware's core handles,
  // asked once per fill rather than once per record.
  std::vector<Walk> m_walks;
  std::vector<DWORD> m_handles;
  CTrack* TrackOf(int trackId) const;
  // The pair's track for the steps of one window: found once by CollectConnectionEvents for
  // [from, to), looked up afresh otherwise.
  CTrack* WindowTrack(int trackId, const Pair& pair, std::int32_t from, std::int32_t to) const;
  CSlowEvents& Slow() const;
  // Adds the copy at the time to the queue, with the track's channel rule.
  BOOL AddCopy(CMidiEventQueue* queue, CTrack* track, std::int32_t tick, CEvent& copy);
  // The same for a channel event of a clip, without a copy of the event: its record with the
  // track's channel, the note's duration cut to `maxDuration` and its velocity moved by
  // `velocityOffset`.
  BOOL AddClipRecord(CMidiEventQueue* queue, const CEvent& event, int channel, bool busTrack, BYTE port,
                     std::int32_t tick, LONGLONG maxDuration, int velocityOffset);
  int VelocityOffsetFor(CStream* clip, std::int32_t tick);
  void TakeOutSysx(CTrack* track, CMidiEventQueue* output);
  // Writes one record due at T; false when the packet is full (nothing written).
  // `handles` holds the core handle of each device of `hardware`; `bus`: the track has no port.
  bool WriteRecord(void* packet, const std::vector<CMidiOutDev*>& hardware, const DWORD* handles, bool bus, int trackId,
                   std::int32_t t, const MvxEventRec& rec);

  CSeq* m_pSeq = nullptr;
  CSlowEvents* m_pSlow;
  // By track id in id order: one contiguous walk per step (the pump walks every pair each window).
  std::vector<Pair> m_queues;
  // The index of an id's pair for a direct look (ids up to kMaxIndexedId; -1: none).
  static constexpr int kMaxIndexedId = 4095;
  std::vector<int> m_byId;
  Pair* FindPair(int trackId);
  unsigned m_serial = 1;         // the window whose tracks the pairs hold
  std::int32_t m_serialFrom = 0;
  std::int32_t m_serialTo = 0;
  int m_nTempoIndex = 0;
  int m_nMeterIndex = 0;
  bool m_bExtension = false;
  int m_nLoopCounter = 0;
  std::map<int, int> m_synthLoopMarks;  // by soft-synth index
  // A packet that filled up leaves its tick: the next fill starts there.
  bool m_bCarry = false;
  std::int32_t m_carryTick = 0;
  CDict<CStream*, CStream*>* m_pClipEnvelopes = nullptr;
  std::mutex m_lock;  // the echo track and the input path
  int m_nEchoTrack = -1;
};

// The process-wide processor.
CMidiFxProcessor& GetMidiFxProcessor();

namespace kv::midi {
// Whether the track's mute automation mutes it at the tick: only a track with a mute group has
// mute automation, and a group value above 0.5 mutes.
bool IsMutedByAutomation(CTrack* track, std::int32_t tick);
// Muted by the user, by another track's solo or while scrubbing: its own mute, without automation.
bool IsTrackSelfMuted(CTrack* track);
// Muted by its own mute or by its automation at now.
bool IsTrackMuted(CTrack* track);
// A channel event takes the track's channel (unless -1); an audio track's effect-send controllers
// (91, 94) keep their own.
void ApplyTrackChannel(CEvent& event, const CTrack* track);
}  // namespace kv::midi
