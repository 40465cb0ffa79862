// The selection base: a selection tied to its sequence and document, the observers told when it
// goes, its whole virtual interface in a fixed slot order, and the walks over the tempo changes,
// meter changes and markers inside its half-open range [start, end).
#pragma once

#include "app/framework/basedoc.h"
#include "base/collections.h"
#include "core/xtime.h"

class CDuperSwapper;
class CKorvantaDoc;
class CSelection;
class CSeq;
class CStream;
class CTrack;
class ITimeConvert;

// What a visitor answers.
enum VisitResult : int {
  kVisitNext = 0,         // go on with the next item
  kVisitRemoved = 1,      // the visitor removed the item it was given
  kVisitStop = 2,         // stop the walk; it returns false
  kVisitNextStream = 3,   // event walks: leave this stream
  kVisitRemovedSkip = 4,  // event walks: removed, and skip one more index
};

class ISelectionAdviseSink {
 public:
  virtual void OnSelectionDestroyed(CSelection* selection) = 0;

 protected:
  ~ISelectionAdviseSink() = default;
};

class IForEachTempo {
 public:
  virtual int Visit(CSelection* selection, int tempoIndex) = 0;

 protected:
  ~IForEachTempo() = default;
};

class IForEachMeter {
 public:
  virtual int Visit(CSelection* selection, int meterIndex) = 0;

 protected:
  ~IForEachMeter() = default;
};

class IForEachMarker {
 public:
  virtual int Visit(CSelection* selection, int markerIndex) = 0;

 protected:
  ~IForEachMarker() = default;
};

class IForEachTrack {
 public:
  virtual int Visit(CSelection* selection, CTrack* track) = 0;

 protected:
  ~IForEachTrack() = default;
};

class IForEachStream {
 public:
  virtual int Visit(CSelection* selection, CStream* stream) = 0;

 protected:
  ~IForEachStream() = default;
};

class IForEachEvent {
 public:
  virtual int Visit(CSelection* selection, CStream* stream, int eventIndex) = 0;

 protected:
  ~IForEachEvent() = default;
};

// Kind filter of the stream and event walks.
enum SelectionKind : int {
  kKindAll = 0,
  kKindMidi = 1,
  kKindAudio = 2,
  kKindNoEnvelopes = 3,
  kKindEnvelopes = 4,
};

// The largest UTicks value a range may reach.
constexpr LONGLONG kMaxRangeUTicks = 0x00007FFFFFFF0000LL;

class CSelection : public CBaseSelection {
 public:
  CSelection(CSeq* seq, CKorvantaDoc* document);
  ~CSelection() override;
  CSelection(const CSelection&) = delete;
  CSelection& operator=(const CSelection&) = delete;

  // False while the selection is being destroyed, or for a sink already registered.
  BOOL Advise(ISelectionAdviseSink* sink);
  // False while the selection is being destroyed, or for a sink not registered.
  BOOL Unadvise(ISelectionAdviseSink* sink);

  CSeq* GetSeq() const { return m_pSeq; }
  CKorvantaDoc* GetDocument() const { return m_pDoc; }

  // ---- slots, in order ----
  virtual CSelection* Clone(CSeq* seq) = 0;
  virtual BOOL SupportsEventFilter() { return FALSE; }
  virtual BOOL IsUsable() { return TRUE; }
  virtual BOOL AreSelectedClipsLinked() { return FALSE; }
  virtual void SetFilterActive(BOOL active) = 0;
  virtual BOOL IsFilterActive() = 0;
  virtual void SelectByFilter() {}
  virtual void SelectTimeRange(const CXTime* from, const CXTime* thru) = 0;
  virtual void SelectLinkedCopies() {}
  virtual void ApplyEventFilter() {}
  virtual void SetSeq(CSeq* seq) { m_pSeq = seq; }
  virtual void SetTimeRange(const CXTime*, const CXTime*, BOOL) {}
  virtual void FlushPendingRecalc() {}
  virtual BOOL IsAnythingSelected() { return FALSE; }
  virtual BOOL IsTrackSelected(int) { return FALSE; }
  virtual BOOL ForEachSelectedTrack(IForEachTrack*) { return TRUE; }
  virtual BOOL HasSelectedAudioTrack() { return FALSE; }
  virtual BOOL HasSelectedMidiTrack() { return FALSE; }
  virtual BOOL HasSelectedEvents() { return FALSE; }
  virtual BOOL HasEnvelopeStream() { return FALSE; }
  virtual BOOL AreAllStreamsEnvelopes() { return FALSE; }
  virtual BOOL HasSelectedLoopClip() { return FALSE; }
  virtual BOOL AreAllSelectedClipsLoops() { return FALSE; }
  virtual BOOL IsStreamInSelection(CStream*) { return FALSE; }
  virtual BOOL ForEachSelectedStream(IForEachStream*, BOOL, int) { return TRUE; }
  virtual BOOL HasAnySelectedEvent() { return FALSE; }
  virtual BOOL HasSelectedAudioEvents() { return FALSE; }
  virtual BOOL HasSelectedPlainAudioEvents() { return FALSE; }
  virtual BOOL HasSelectedMidiEvents() { return FALSE; }
  virtual BOOL HasSelectedClipEnvelopeNodes() { return FALSE; }
  virtual BOOL HasSelectedTrackEnvelopeNodes() { return FALSE; }
  virtual BOOL SpansSeveralStreams() { return FALSE; }
  virtual BOOL HasSeveralClipsOnOneTrack() { return FALSE; }
  virtual BOOL IsEventInSelection(CStream*, int, CXTime*, CXTime*) { return FALSE; }
  virtual BOOL ForEachSelectedEvent(IForEachEvent*, BOOL, BOOL, int) { return TRUE; }
  virtual BOOL HasTempoChangeInRange();
  virtual BOOL IsTempoChangeInRange(int index);
  virtual BOOL ForEachTempoChangeInRange(IForEachTempo* visitor);
  virtual BOOL HasMeterChangeInRange();
  virtual BOOL IsMeterChangeInRange(int index);
  virtual BOOL ForEachMeterChangeInRange(IForEachMeter* visitor, BOOL backwards);
  virtual BOOL HasMarkerInRange();
  virtual BOOL IsMarkerInRange(int index);
  virtual BOOL ForEachMarkerInRange(IForEachMarker* visitor);
  virtual BOOL PrepareSnapshot(CDuperSwapper** snapshot, CSelection** working) = 0;
  virtual void ReplaceStream(CStream*, CStream*) {}
  virtual void ExchangeStreamSelection(CSelection* other, CStream* stream, CStream* second, BOOL updateRange) = 0;
  virtual void SwapTimeRange(CSelection*) {}
  virtual void SetTimeConverter(ITimeConvert*) {}

 private:
  // One of the three time-line lists as the walks see it.
  struct TimeLine;
  TimeLine MakeTempoLine();
  TimeLine MakeMeterLine();
  TimeLine MakeMarkerLine();
  LONGLONG StartUTicks();
  LONGLONG EndUTicks();
  int FirstIndexInRange(const TimeLine& line, LONGLONG start, bool* moved);
  BOOL HasInRange(const TimeLine& line);
  BOOL IsInRange(const TimeLine& line, int index);
  template <class Visit>
  BOOL WalkForward(const TimeLine& line, Visit visit);

  CSeq* m_pSeq;
  CKorvantaDoc* m_pDoc;
  CSet<ISelectionAdviseSink*> m_sinks{16};
  int m_bDestroying = 0;
};
