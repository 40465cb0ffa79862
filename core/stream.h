// CStream: the events of one clip, record take or automation envelope of a track.
//
// A stream places its events in time (start, start offset, length of CBaseSeqCont; event times
// are relative to the start, and the clip window runs from start + offset to start + offset +
// length) and holds a reference to an event store (CStreamImp) that it may share with linked
// clips. It carries its observers, its membership in a clip (IClip, one counted reference), its
// envelope connection, its loop data, the state of envelope playback and recording, and its own
// lock.
//
// Types: 0 a clip stream, owned by its track's stream list; 1 a record take, kept out of the list
// until committed; 2 a working copy for an editing tool, in no list, whose store changes are quiet
// (no audio bridge calls, no notifications).
//
// Threads: the model changes streams on the user-interface thread without a lock. The lock guards
// the two swaps (SwapEventStores, SwapContents) and the end of an envelope recording, which writes
// into a working copy and swaps the result in, against the envelope pull of the automation
// server's threads; a swap takes the locks of all streams involved, always in the same order.
#pragma once

#include "base/collections.h"
#include "core/envconnection.h"
#include "core/event.h"
#include "base/persist.h"
#include "core/seqcont.h"
#include "base/threadmsg.h"
#include "core/xtime.h"
#include "platform/mfc/carray.h"

class CClip;
class CSeq;
class CSeqAudBridge;
class CStream;
class CStreamImp;
class CStreamLoopRemix;
class CTrack;
class IClip;

// Told when a stream is destroyed. Registered observers stay until they unregister.
class IStreamAdviseSink {
 public:
  virtual void OnStreamDestroyed(CStream* stream) = 0;

 protected:
  ~IStreamAdviseSink() = default;
};

// Told of inserted, removed and exchanged events, in the store's sharer order.
class IStreamEventsAdviseSink {
 public:
  virtual void OnEventsInserted(CStream* stream, int index, int count) = 0;
  virtual void OnEventsRemoved(CStream* stream, int index, int count) = 0;
  virtual void OnEventsSwapped(CStream* stream, int i, int j) = 0;

 protected:
  ~IStreamEventsAdviseSink() = default;
};

// Holds a stream for its lifetime: the stream's hold count is raised atomically on construction
// and lowered on destruction. A null stream is ignored.
class CStreamHold {
 public:
  explicit CStreamHold(CStream* stream);
  ~CStreamHold();
  CStreamHold(const CStreamHold&) = delete;
  CStreamHold& operator=(const CStreamHold&) = delete;
  CStream* GetStream() const { return m_pStream; }

 private:
  CStream* m_pStream;
};

// The process-wide stream-notification suspend count. While it is not 0 the placed edits take
// their plain form. Changed only by interlocked increment and decrement; raise it with the guard.
class CStreamNotifySuspend {
 public:
  CStreamNotifySuspend();
  ~CStreamNotifySuspend();
  CStreamNotifySuspend(const CStreamNotifySuspend&) = delete;
  CStreamNotifySuspend& operator=(const CStreamNotifySuspend&) = delete;
  static LONG GetCount();
};

// The recorder's loop-recording pass count plus 1.
int GetNextRecordPass();

class CStream : public CXContainer<CEvent>, public CPCEDescendent, public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1010;

  enum Type { kClipStream = 0, kRecordTake = 1, kWorkingCopy = 2 };
  // Content classes (GetContentType).
  enum Content { kContentNone = -1, kContentMidi = 0, kContentAudio = 1, kContentEnvelope = 2 };

  // One value recorded while automation is recorded (100-ns time, value).
  struct NotifyData {
    LONGLONG time;
    double value;
  };

  // ---- creation and destruction ----
  // A stream on the track's sequence's time server, with a new store; type 0 is appended to the
  // track's list. Null on failure, leaving no trace.
  static CStream* Create(CTrack* track, int countHint, int type);
  // A copy on the target track: mode 0 an empty store with this stream's colour, 1 this store
  // shared, 2 a copied store. Null (target unchanged) for a stream that is not of type 0, a
  // check value other than 1, another mode, or a failure.
  CStream* Duplicate(CTrack* target, int mode, int check, IClip* clip);
  // A detached copy of type 2 with a cloned store on this stream's parent; null on failure.
  CStream* CreateWorkingCopy();
  // The copy of this stream made when its whole clip is duplicated onto the target; null on
  // failure or a null map.
  CStream* DuplicateViaClip(CTrack* target, int mode, CDict<CStream*, CStream*>* map);
  // The only way a stream ends: observers are told, the stream leaves its track's list, its
  // connection's group, its clip and its store. Null is ignored.
  static void Destroy(CStream* stream);

  // ---- accessors ----
  int GetType() const { return m_nType; }
  CStreamImp* GetImp() const { return m_pImp; }
  CSet<CStream*>& GetSharers();
  int GetEventCount() const;
  int GetColor() const;
  void SetColor(int color);
  int GetAudioEventCount() const;
  // The parent of the parent; null without a parent.
  CSeq* GetSeq() const;
  CTrack* GetTrack() const;
  int GetPlayCursor() const { return m_nPlayCursor; }
  void SetPlayCursor(int index) { m_nPlayCursor = index; }
  int GetRecordPass() const { return m_nRecordPass; }
  void SetRecordPass(int pass) { m_nRecordPass = pass; }
  int GetShown() const { return m_bShown; }
  void SetShown(int shown) { m_bShown = shown; }
  const CXTime& GetFadeIn() const { return m_fadeIn; }
  const CXTime& GetFadeOut() const { return m_fadeOut; }
  LONG GetHoldCount() const { return m_lHoldCount; }
  CHeapCriticalSection* GetLock() const { return m_pLock; }
  CStreamLoopRemix* GetLoopRemix() const { return m_pLoopRemix; }
  // The envelope connection without creating one; null when none was made.
  CParamConnectionEnvelope* GetEnvelopeConnection() const { return m_pEnvConn; }
  // The envelope connection with a reference added, made on first use; null when it cannot be.
  IParamConnection* GetParamConnection(IParamConnection** out);

  // ---- container overrides ----
  const char* GetName() const override;
  void SetName(const char* name) override;
  int GetId() const override { return -1; }
  HRESULT SetId(int) override { return E_NOTIMPL; }
  int GetChildCount() override { return GetEventCount(); }
  HRESULT SetStart(const CXTime& start) override;
  HRESULT SetStartOffset(const CXTime& offset) override;
  HRESULT SetLength(const CXTime& length) override;
  HRESULT SetTimeConverter(ITimeConvert* converter) override;
  HRESULT Sort() override;
  HRESULT RemoveAll() override;
  CTypedCollection<CEvent*>* GetChildren() override { return nullptr; }
  CEvent* GetChildAt(int index) override;
  virtual CEvent GetEventCopy(int index);
  virtual CEvent GetEventCopyAt(int index) { return GetEventCopy(index); }
  virtual void ReplaceEvent(int index, CEvent* event);
  virtual int InsertEvent(int index, CEvent* event);
  virtual void RemoveEvents(int index, int count, int ignored);
  virtual int MergeEvents(CStream* source, int count, int all, const CXTime* offset);
  virtual int ShiftEventsAfter(LONGLONG from, LONGLONG delta);

  // ---- observers ----
  // 1 when added; 0 while such observers are being notified or when already registered.
  int AdviseStreamSink(IStreamAdviseSink* sink);
  int UnadviseStreamSink(IStreamAdviseSink* sink);
  int AdviseEventsSink(IStreamEventsAdviseSink* sink);
  int UnadviseEventsSink(IStreamEventsAdviseSink* sink);

  // ---- links ----
  // Whether another sharer of the store belongs to this stream's sequence.
  int IsLinked() const;
  int CountLinksInSequence() const;
  // Leaves the own store and shares the other's; 0 (nothing changed) when the two already share
  // one store.
  int LinkToStoreOf(CStream* other);
  // A private copy of a shared store; 0 (still linked) when the copy cannot be made.
  int Unlink();
  // Moves every sharer of another sequence onto one separate copy of the store.
  void UnlinkOtherSequences();
  // Streams of the set that share a store with streams outside it get one new store of their
  // own; 0 when a copy cannot be made.
  static int SeparateLinks(CSet<CStream*>* streams);
  void MoveToTrack(CTrack* newTrack, int moveInLists);
  void CommitRecordTake(int discard);
  void SetKeepCapacity(int flag);

  // ---- swaps ----
  // Exchanges the event stores of two streams (the envelope tool's working copy). Returns 1.
  int SwapEventStores(CStream* other);
  // Exchanges the complete contents of two streams; each keeps its lock, observers, parent and
  // converter, and the clip memberships follow the contents.
  void SwapContents(CStream* other);

  // ---- notifications from the store ----
  void OnEventsInserted(int index, int count);
  void OnEventsRemoved(int index, int count);
  void OnEventsSwapped(int i, int j);
  void OnEventChanged(int index);
  void InvalidateEventTimes();

  // ---- event access ----
  // The stored record; out receives the absolute time.
  CEvent* GetEventAtUTicks(int index, LONGLONG* out);
  CEvent* GetEventAt(int index, CXTime* out);
  CEvent* GetEventAtTicks(int index, TIME* out);
  CEvent* GetEventSampleRange(int index, int* start, int* end);

  // ---- lookups: an index, the event count meaning none ----
  int FindEventAtTime(const CXTime* t, int clip);
  int FindEventAtTIME(TIME t, int clip);
  int FindEventAfterTime(const CXTime* t, int clip);
  int FindEventAfterTIME(TIME t);
  // The last event at or before t (visible in the window with the clip flag).
  int FindEventAtTimeEx(const CXTime* t, int clip);
  // The events that reach into [from, to]; *first receives the first of them.
  int CountEventsInRange(const CXTime* from, const CXTime* to, int clip, int* first);

  // ---- plain edits: event times relative to the stream start ----
  void SetEventAt(int index, CEvent* event);
  // The same, the stream taking the event's payload (an audio clone, say) without copying it.
  void SetEventAt(int index, CEvent&& event);
  // The same as a trade: the stream takes the event's payload and hands back the one it held.
  void ExchangeEventAt(int index, CEvent& event);
  // An edit of the event at `index` where it is stored goes between these two: the engine and
  // the stream's sharers hear of it as of a trade of the event.
  void BeginEditEventAt(int index);
  void EndEditEventAt(int index);
  int InsertEventAt(int index, CEvent* event);
  // The n events after the last, as n calls of InsertEventAt would place them, told as one
  // range; 0 (stream unchanged) when the store cannot grow.
  int AppendEvents(CEvent* events, int n);
  // For a reader that builds events in place after the last: room for n more (raw storage, moved
  // along when the room grows; nothing else may change the stream meanwhile), null when the store
  // cannot grow; CommitAppended then takes the first n built there as AppendEvents would.
  CEvent* AppendRoom(int n);
  int CommitAppended(int n);
  // The same for records the builder vouches for: kinds without payload, neither shapes nor audio,
  // flags already 1. Taken without a walk over them.
  int CommitAppendedPlain(int n);
  // Gives back the room not built in (the store then holds what its count needs); until then the
  // store keeps it through other insertions and removals.
  void ReleaseAppendRoom();
  // Appends an event given in absolute time, unsorted; an empty stream first moves its start to
  // the event.
  int AddEvent(CEvent* event);

  // ---- placed edits: event times absolute ----
  // The event's time becomes relative; the sharing streams grow to show it.
  void PlaceEvent(CEvent* event);

  // ---- shifts and order ----
  void ShiftEventsBack(LONGLONG delta);
  // Every event at or after the stream start moves by delta UTicks.
  void ShiftEvents(LONGLONG delta);
  // 1 when something changed, 0 when nothing did, E_UNEXPECTED for a stream that is not an
  // envelope.
  HRESULT RepairEnvelopeOverlaps();

  // ---- extent and content ----
  int GetEventContentType(int index);
  int GetContentType();
  bool IsContentType(int content);
  int HasMixedContent();
  void GetTimeRange(CXTime* start, CXTime* end, int mode);
  bool ContainsTime(const CXTime& time);
  // Whether another stream of the track partly overlaps this one's window: it starts before it
  // and ends inside it, or starts inside it and ends after it.
  bool OverlapsNeighbour();
  CXTime GetEndTime();
  CXTime GetEventsEndTime(int unused, BOOL clamp);
  int GetLastClipEventIndex(int inClip);
  TIME GetLastEventTick(int inClip);
  bool EventsFitClip();
  int TrimAudioToClip();
  // The absolute time of event 0, or the start of an empty stream.
  CXTime* GetClipStart(CXTime* out);

  // ---- clip membership and timing ----
  HRESULT SetClip(IClip* clip);
  IClip** GetClip(IClip** out) const;
  IClip* GetClipPtr() const { return m_pClip; }
  GUID* GetClipId(GUID* out) const;
  KVArray<CStream*>& GetClipStreams() const;
  CStream* GetClipDataStream() const;
  int GetClipContentStart(CXTime* out);
  int GetClipContentEnd(CXTime* out);
  HRESULT DetachToNewClip();
  void SyncTimeForm();
  // After a load: the clip's extent in samples from the stream's window when it has a clip, else
  // its cached start and end times made afresh.
  void UpdateExtent();
  void AlignStartWithClip();
  void FitEnvelopeToEvents();
  int IsHeadTrimmed();
  int IsTailTrimmed();
  HRESULT MoveStartKeepEvents(const XTimeValue* newStart);

  // ---- loop link ----
  void CreateLoopRemix();
  int IsLoopEnabled() const;
  int IsGrooveClip() const;
  int GetLoopRepeatCount(const CXTime& span) const;
  void RefreshLoopRepeatCount();
  void LoopToLength(const CXTime& span);
  void RepeatLoopEvents(const CXTime& span);

  // ---- clip fades (clipfades.cpp) ----
  // The fade points relative to the start; no conversion, no notification.
  void SetFadeTimes(const CXTime& fadeIn, const CXTime& fadeOut);
  CXTime GetFadeInTime() const { return m_fadeIn; }
  CXTime GetFadeOutTime() const { return m_fadeOut; }
  // The fade points from the clip (the visible bounds without one); with all, onto every
  // stream of the clip.
  void SyncFadesFromClip(int all);
  // E_POINTER for a null pointer, E_FAIL without a clip.
  HRESULT GetFadeLengths(CXTime* fadeIn, CXTime* fadeOut);
  // Sets the fade points of every stream of the clip; E_FAIL without a clip object.
  HRESULT SetFadeLengths(const CXTime& fadeIn, const CXTime& fadeOut);
  // 1 when another audio clip of the track overlaps one end of this one.
  int HasCrossfadeOverlap();
  // Sets the crossfades with the audio clips overlapping this one (mode 1: this is the later
  // clip, 2: the earlier, 0 both, 3 only reports the first pair and changes nothing).
  void CrossfadeOverlaps(int fadeInCurve, int fadeOutCurve, CStream** laterOut, CStream** earlierOut, CTrack* track,
                         int mode, int* otherFadeIn, int* otherFadeOut, CDict<CStream*, CStream*>* excluded);
  // The clip's MIDI offset envelope: the first stream of the clip that is an envelope of that
  // parameter type; null when none.
  CStream* FindEnvelopeByParam();
  // The beats and tempo of the clip's content: mode 0 estimates (beats a power of two), mode 1
  // measures the tempo the tempo map gives (beats 0); other modes leave both untouched. Content
  // without samples leaves both untouched too.
  void GetLoopBeatsAndTempo(int* beats, double* tempo, int mode);
  // Whether the audio of event 0 is made of several regions (0 for a groove clip).
  int HasMultipleRegions();
  // Rewrites the audio of event 0 as one file: 1 when done; 0 for a groove clip, without audio
  // or when the engine fails, the clip then unchanged.
  int ConsolidateAudio();

  // ---- envelope ----
  // A stream envelope aimed at a bus or track effect rather than at a clip.
  BOOL IsNonClipEnvelope();
  HRESULT CopyEnvelopeConnection(CStream* source);
  // Aims the envelope at a parameter: S_FALSE for a working copy (nothing changes), E_FAIL for a
  // container kind other than the three effect chains and the clip or a failing lock,
  // E_OUTOFMEMORY without a connection; with bind, the result of binding to the group.
  HRESULT SetEnvelopeTarget(const GUID* containerKind, int containerNumber, const GUID* containerGuid,
                            const GUID* parameterType, DWORD parameterNumber, const GUID* categoryId,
                            const GUID* categoryClsid, BOOL bind);
  // The target fields of a stored envelope stream (after its connection type).
  struct StoredTarget {
    GUID containerKind = GUID_NULL;
    INT containerNumber = 0;
    GUID containerGuid = GUID_NULL;
    GUID categoryId = GUID_NULL;
    GUID categoryClsid = GUID_NULL;
    GUID parameterType = GUID_NULL;
    ULONG parameterNumber = 0;
  };
  // The links a loaded stream names, in order: the envelope target (null: the stream is no
  // envelope; a container kind other than none and the clip, bound), the clip of a GUID other
  // than null (a GUID not yet in the sequence's clip dictionary enters the stream's own clip under
  // it) and, for a clip envelope, the clip's parameter collection and the target on the clip
  // with clipParameter as its number. False when a target could not be set.
  bool ApplyStoredLinks(const StoredTarget* target, const GUID& clipId, ULONG clipParameter);
  // Re-applies the current target (after the track's id changed): 0 without a connection,
  // S_FALSE for a connection that is not an envelope's.
  HRESULT RebindEnvelope();
  // Takes the connection out of its group; the result of getting the group when it has none.
  HRESULT UnadviseEnvelopeGroup();
  BOOL IsMidiOffsetEnvelope();
  // Frees [from, to) of shapes, cutting those that reach into it so the values at the cuts stay;
  // returns the index where shapes for the range belong.
  int ClearEnvelopeRange(const CXTime* from, const CXTime* to);
  // -1 for a stream without events, else ClearEnvelopeRange.
  int ClearEnvelopeRangeIfAny(const CXTime& from, const CXTime& to);
  // After an edit while the transport runs: the group drops its envelope from now on and, unless
  // flush only, asks for it again and hears the last value when now lies after the last shape.
  HRESULT ResendEnvelope(BOOL flushOnly);
  // Copies the segments of [from, to] into the destination at the offset, cut at the range ends;
  // the number of source segments copied.
  int CopyEnvelopeRange(const CXTime& from, const CXTime& to, CStream* destination, const CXTime& offset);
  // Writes recorded values first .. first + count - 1 as jump shapes into [from, to]; S_OK, or
  // E_UNEXPECTED for an entry outside the range.
  HRESULT WriteRecordedEnvelope(int first, int count, const CXTime* from, const CXTime* to);
  // The recording state as it stands (record state, mode, the values collected).
  int GetRecordState() const { return m_nRecordState; }
  int GetRecordMode() const { return m_nRecordMode; }
  const CArray<NotifyData>& GetRecordedValues() const { return m_recorded; }
  int GetRecordedCount() const { return m_nRecordedCount; }

  // ---- CPCEDescendent: the envelope connection's callbacks ----
  // GetEnvelope and GetValueAt may be called on the automation server's threads; GetEnvelope
  // holds the stream's lock for its whole run. The recording entries run on the thread the
  // automation group notifies on, without the lock.
  HRESULT OnAdvise(IParamConnection* param) override;
  HRESULT OnUnadvise(IParamConnection* param) override;
  HRESULT OnNotify(double value) override;
  HRESULT OnReset() override;
  HRESULT OnAddEnvelope(ULONG count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end) override;
  HRESULT OnFlushEnvelope(LONGLONG start, LONGLONG end) override;
  HRESULT GetValueAt(LONGLONG* time, double* value) override;
  HRESULT GetEnvelope(LONGLONG start, LONGLONG end, ULONG* count, _MP_ENVELOPE_SEGMENT** segments,
                      ULONG filled) override;
  HRESULT OnInitRecord() override;
  HRESULT OnPunchIn(LONGLONG time, PUNCH_TYPE punch) override;
  HRESULT OnPunchOut(LONGLONG time, PUNCH_TYPE punch) override;
  HRESULT OnEndRecord() override;

  // Version 0: the container block, the fades, the store id, the envelope target, the clip GUID,
  // the events (only the first stream of a linked group stored since the store links were last
  // cleared carries them) and the loop data. Loading rebuilds the links, the clip membership and
  // the envelope target; what was read before a failure stays in the stream. A loaded time that is
  // not finite or lies beyond the UTicks range, as stored or added to what it is relative to,
  // ends the load with PERSIST_E_BADCONTENT.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  // ---- store links of one save or load (process-wide, user-interface thread) ----
  // The ids in a file name the stores of one save: 1, 2, ... in the order they were first met.
  static void ClearStoreLinks();
  // The first stream stored or loaded with the store id; null when none.
  static CStream* FindStoreLink(DWORD storeId);
  // 1, or 0 when the id is already present.
  static int AddStoreLink(DWORD storeId, CStream* stream);

  // The caches of the extent queries as they stand (2: mixed content not known).
  int GetMixedContentCache() const { return m_nMixedContent; }
  // Writes the mixed-content cache without any edit (the post-load split regroups by it).
  void SetMixedContentCache(int value) { m_nMixedContent = value; }
  bool AreEventTimesStale() const { return m_bEventsEndStale != 0 && m_bLastEventStale != 0; }

 private:
  friend class CStreamImp;
  friend class CStreamHold;

  CStream(ITimeConvert* converter, int type);
  ~CStream() override;

  BOOL Quiet() const { return m_nType == kWorkingCopy ? TRUE : FALSE; }
  void SetStaleFlags() {
    m_bEventsEndStale = 1;
    m_bLastEventStale = 1;
  }
  void SetTrackCountUnknown() const;
  CSeqAudBridge* GetBridge() const;
  // Undoes a creation path: the stream leaves its clip, connection and store and is deleted.
  void DiscardHalfMade();
  bool IsLoadingProject() const;

  // Times of event i relative to the start (UTicks), its end, and its absolute time.
  LONGLONG RelUTicks(int index);
  LONGLONG RelEndUTicks(int index);
  // The end of an event whose UTicks time and length in ticks (or none) read without start or
  // converter; false for any other event.
  static bool PlainRelEndUTicks(const CEvent& event, LONGLONG* end) {
    // Every event of a stream passes here when its end is asked for, so the kind is told from the
    // kind byte: audio, shapes and hairpins carry no channel, a note's byte is 0x90 to 0x9F.
    const BYTE kind = event.GetKindByte();
    if (kind == CEvent::kAudio || kind == CEvent::kShape) return false;
    const XTimeValue raw = event.GetRawTime();
    if (!raw.IsUTicks()) return false;
    const bool lasts = (kind & 0xF0) == CEvent::kNote || kind == CEvent::kHairpin;
    const LONGLONG duration = lasts ? static_cast<std::int32_t>(event.GetSecondValue()) : 0;
    *end = raw.UTicks() + duration * kUTicksPerTick;
    return true;
  }
  CXTime EventDuration(const CEvent& event, const CXTime& at, int musical) const;
  // The container kind of the existing envelope connection, GUID_NULL without one.
  GUID ConnectionContainerKind() const;
  void SetClipExtentFromWindow();
  // Recording helpers.
  void AppendRecorded(LONGLONG time, double value);
  double CurrentGroupValue();

  // Exchanges every field that SwapContents moves between the two objects.
  void ExchangeContents(CStream& other);
  // Writes the recorded values (this stream's) run by run in the record mode; E_UNEXPECTED for
  // a mode that does not write.
  HRESULT WriteRecordedRuns(int mode, LONGLONG punchIn, LONGLONG punchOut);
  // Takes the events and times of a working copy made from this stream, under the locks of the
  // store's sharers; the copy is left with the old ones.
  void AdoptEventsOf(CStream* work);

  int m_nType;
  int m_nRecordPass = 0;
  int m_bEventsEndStale = 1;
  int m_bLastEventStale = 1;
  int m_nLastClipEvent = 0;
  CXTime m_eventsEnd;
  CXTime m_fadeIn;
  CXTime m_fadeOut;
  CStreamImp* m_pImp = nullptr;
  int m_nPlayCursor = 0;
  CSet<IStreamAdviseSink*> m_streamSinks{16};
  int m_bNotifyingStreamSinks = 0;
  CSet<IStreamEventsAdviseSink*> m_eventsSinks{16};
  int m_bNotifyingEventsSinks = 0;
  IClip* m_pClip = nullptr;
  int m_bShown = 1;
  int m_nMixedContent = 2;
  CParamConnectionEnvelope* m_pEnvConn = nullptr;
  int m_bRestart = 1;
  LONGLONG m_llPrevRequestEnd = 0;
  CStreamLoopRemix* m_pLoopRemix = nullptr;
  int m_nRecordState = 0;
  LONGLONG m_llPunchIn = 0;
  LONGLONG m_llPunchOut = 0;
  double m_dLastRecorded = 0.0;
  int m_bPendingPunchIn = 0;
  int m_bOverwriteDone = 0;
  int m_nRecordedCount = 0;
  int m_nRecordMode = 0;
  volatile LONG m_lHoldCount = 0;
  CArray<NotifyData> m_recorded;
  CHeapCriticalSection* m_pLock = nullptr;
};
