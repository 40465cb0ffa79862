// The selected events of one stream, kept as index ranges that follow the stream's insertions,
// removals and exchanges.
#pragma once

#include "base/growbuf.h"
#include "core/stream.h"

class CEvtSel : public IStreamEventsAdviseSink {
 public:
  // Registers with the stream as events observer.
  explicit CEvtSel(CStream* stream);
  CEvtSel(const CEvtSel&) = delete;
  CEvtSel& operator=(const CEvtSel&) = delete;

  void OnEventsInserted(CStream* stream, int index, int count) override;
  void OnEventsRemoved(CStream* stream, int index, int count) override;
  void OnEventsSwapped(CStream* stream, int a, int b) override;
  virtual ~CEvtSel();
  // A copy on the same stream; null when it cannot be made.
  virtual CEvtSel* Clone(void* unused = nullptr) const;

  CStream* GetStream() const { return m_pStream; }
  CRangeSet& GetRanges() { return m_ranges; }
  const CRangeSet& GetRanges() const { return m_ranges; }
  bool IsEmpty() const { return m_ranges.GetCount() == 0; }
  // False when a range cannot be stored.
  bool CopyRangesFrom(const CRangeSet& source);
  bool Contains(int index) const;
  // The lowest and highest selected index; -1 when none.
  int GetFirstIndex() const;
  int GetLastIndex() const;

  // Replaces the selection by the events that [from, thru) touches.
  void SelectTimeRange(const CXTime* from, const CXTime* thru);
  // Keeps only the selected events that lie in [start, end).
  void RestrictToTimeRange(const CXTime* start, const CXTime* end);
  void ReplaceStream(CStream* oldStream, CStream* newStream);
  // Exchanges the ranges with other when either is on the stream; without a second stream the
  // stream pointers are exchanged too. Observer registrations are not touched.
  void SwapWith(CEvtSel* other, CStream* stream, CStream* second, int ignored);
  // Registers with another stream and takes it; the ranges stay.
  void MoveToStream(CStream* stream);

  BOOL IsEventSelected(CStream* stream, int index, CXTime* start, CXTime* end);
  BOOL IsWholeStreamSelected() const;
  BOOL IsTimeSlice(const CXTime& from, const CXTime& thru);
  BOOL HasSelectedAudioEvents();
  BOOL HasSelectedPlainAudioEvents();
  BOOL HasSelectedMidiEvents();
  BOOL IsOnEnvelopeStream();
  BOOL HasSelectedClipEnvelopeNodes();
  BOOL HasSelectedTrackEnvelopeNodes();

 private:
  template <class Pred>
  bool AnySelected(Pred pred) const;
  // 1 clip container, 0 another container, -1 not readable.
  int EnvelopeContainerIsClip() const;

  CStream* m_pStream;
  CRangeSet m_ranges;
};

// The absolute start and end of an event: audio, hairpin and shape events end after their length,
// notes too with note lengths, every other event 1 UTick after its start. Both are given in
// UTicks when the stream's start offset is, else in seconds.
void GetEventTimes(CStream* stream, int index, CXTime* start, CXTime* end, bool noteLengths);
// The clip's visible extent (the stream's window).
void GetClipExtent(CStream* stream, CXTime* start, CXTime* end);
