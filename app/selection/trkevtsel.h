// The selection every view, command and script works on: selected tracks, a time range and the
// selected events of every stream it has touched. The selection holder of a document passes the
// track hints on to it and tells the views when it changed.
#pragma once

#include <memory>
#include <vector>

#include "app/document/hints.h"
#include "app/selection/evtsel.h"
#include "app/selection/selection.h"

class CView;
class CEvent;

class CTrkEvtSelection : public CSelection, public IStreamAdviseSink {
 public:
  CTrkEvtSelection(CSeq* seq, CKorvantaDoc* document);
  ~CTrkEvtSelection() override;

  // ---- CBaseSelection ----
  CXTime& GetStartTime(CXTime& out) override;
  CXTime& GetEndTime(CXTime& out) override;
  BOOL IsEventSelectionEmpty() override;
  void DeselectAll() override;
  void SelectAllTracks() override;
  void SelectTrack(int track, BOOL select) override;
  BOOL IsTrackSelectedEx(int track, BOOL eventsOnly) override;

  // ---- CSelection ----
  CSelection* Clone(CSeq* seq) override;
  BOOL SupportsEventFilter() override { return TRUE; }
  BOOL AreSelectedClipsLinked() override;
  void SetFilterActive(BOOL active) override;
  BOOL IsFilterActive() override;
  void SelectByFilter() override;
  void SelectTimeRange(const CXTime* from, const CXTime* thru) override;
  void SelectLinkedCopies() override;
  void ApplyEventFilter() override;
  // A selection stays on the sequence it was made for.
  void SetSeq(CSeq*) override {}
  void SetTimeRange(const CXTime* start, const CXTime* end, BOOL restrictEvents) override;
  void FlushPendingRecalc() override;
  BOOL IsAnythingSelected() override;
  BOOL IsTrackSelected(int track) override;
  BOOL ForEachSelectedTrack(IForEachTrack* visitor) override;
  BOOL HasSelectedAudioTrack() override;
  BOOL HasSelectedMidiTrack() override;
  BOOL HasSelectedEvents() override { return !IsEventSelectionEmpty(); }
  BOOL HasEnvelopeStream() override;
  BOOL AreAllStreamsEnvelopes() override;
  BOOL HasSelectedLoopClip() override;
  BOOL AreAllSelectedClipsLoops() override;
  BOOL IsStreamInSelection(CStream* stream) override;
  BOOL ForEachSelectedStream(IForEachStream* visitor, BOOL eachLinkedCopy, int kind) override;
  BOOL HasAnySelectedEvent() override { return !IsEventSelectionEmpty(); }
  BOOL HasSelectedAudioEvents() override;
  BOOL HasSelectedPlainAudioEvents() override;
  BOOL HasSelectedMidiEvents() override;
  BOOL HasSelectedClipEnvelopeNodes() override;
  BOOL HasSelectedTrackEnvelopeNodes() override;
  BOOL SpansSeveralStreams() override;
  BOOL HasSeveralClipsOnOneTrack() override;
  BOOL IsEventInSelection(CStream* stream, int index, CXTime* start, CXTime* end) override;
  BOOL ForEachSelectedEvent(IForEachEvent* visitor, BOOL eachLinkedCopy, BOOL wholeClips, int kind) override;
  BOOL PrepareSnapshot(CDuperSwapper** snapshot, CSelection** working) override;
  void ReplaceStream(CStream* oldStream, CStream* newStream) override;
  void ExchangeStreamSelection(CSelection* other, CStream* stream, CStream* second, BOOL updateRange) override;
  void SwapTimeRange(CSelection* other) override;
  void SetTimeConverter(ITimeConvert* converter) override;
  // ---- added slots ----
  virtual void SetTimeRangeParts(const CXTime* startBase, const CXTime* startOffset, const CXTime* endBase,
                                 const CXTime* endOffset);
  virtual void GetTimeRangeParts(CXTime* startBase, CXTime* startOffset, CXTime* endBase, CXTime* endOffset);
  virtual BOOL IsEventSelected(CStream* stream, int index);
  virtual void SelectAll(const CTypedCollection<CTrack*>* tracks);

  // ---- IStreamAdviseSink ----
  void OnStreamDestroyed(CStream* stream) override;

  // ---- event selections ----
  CEvtSel* CreateEvtSel(CStream* stream, const CRangeSet* ranges);
  CEvtSel* GetEvtSel(CStream* stream);
  CEvtSel* FindEvtSel(CStream* stream) const;
  void RemoveEvtSel(CStream* stream);
  int GetEvtSelCount() const { return m_evtSels.GetCount(); }
  CStream* GetSelectedStream(int i) const { return m_evtSels.GetKeyAt(i); }
  CRangeSet* GetEvtSelRanges(int i) const { return &m_evtSels.GetItem(i)->GetRanges(); }
  void EnsureEvtSels(const CTypedCollection<CTrack*>* tracks);
  const CSet<int>& GetTrackSet() const { return m_tracks; }

  // ---- events and clips ----
  BOOL SelectEvent(CStream* stream, int index);
  BOOL DeselectEvent(CStream* stream, int index);
  BOOL SelectAllEvents(CStream* stream);
  BOOL DeselectAllEvents(CStream* stream);
  BOOL SelectClip(CStream* stream);
  BOOL DeselectClip(CStream* stream);
  void SelectTracksOfFocusView();

  // ---- range upkeep ----
  // While one is held, DeselectEvent leaves shrinking the range to the last one's end (or the next
  // reading of the range), so a band deselecting many events recomputes it once. The range read
  // afterwards is the one the shrink at every deselection would have left.
  class CDeferredRange {
   public:
    explicit CDeferredRange(CTrkEvtSelection* selection);
    ~CDeferredRange();
    CDeferredRange(const CDeferredRange&) = delete;
    CDeferredRange& operator=(const CDeferredRange&) = delete;

   private:
    CTrkEvtSelection* m_pSelection;
  };
  BOOL RecalcTimeRange();
  BOOL ExtendTimeRange(CEvtSel* evtSel);
  void UpdateRangeForWholeStream(CStream* stream, BOOL wasEmpty);
  BOOL IsPendingRecalc() const { return m_bPendingRecalc != 0; }

  // ---- track hints ----
  void RemoveTrack(int track);
  // False (old set kept) when shifted indices collide.
  BOOL ShiftTrackIndices(int position, int delta);
  void RemapTrackIndices(const kv::hint::TrackRemapTable& table);

  // ---- further questions ----
  BOOL HasSelectedLinkedClip();
  BOOL IsClipSelected(CStream* stream, BOOL checkRange);
  int GetLastSelectedIndex(CStream* stream);
  BOOL IsTimeSliceSelected(CStream* stream);
  static BOOL MatchesSelectFilter(const CEvent* event, CSeq* seq = nullptr);

 private:
  // The start and end as UTicks; the raw ones read the edges as stored, with a deferred shrink
  // still pending.
  LONGLONG StartU();
  LONGLONG EndU();
  LONGLONG RawStartU();
  LONGLONG RawEndU();
  // Shrinks the range to the selected events' span and collects their tracks; false when no event
  // is selected (nothing changed).
  bool ShrinkToSelectedEvents(CSet<int>* tracksWithEvents);
  // Drops the track-set indices without selected events whose tracks have streams.
  void PruneTrackSet(const CSet<int>& tracksWithEvents);
  bool CollectTracksWithEvents(CSet<int>* tracks);
  void ResolveRange();
  bool IsOnlySelectedEvent(CEvtSel* evtSel, int index);
  void SetStart(const CXTime& base, const CXTime& offset);
  void SetEnd(const CXTime& base, const CXTime& offset);
  void StopObserving(CStream* stream);
  void RemoveEvtSelAt(int index);
  bool AcceptsKind(CStream* stream, int kind);
  // The track indices of streams with selected events, plus the track set.
  void TracksInUse(CSet<int>* tracks);
  int TrackIndexOf(CStream* stream);
  // Takes over an event selection of another selection under a stream.
  bool AdoptEvtSel(CEvtSel* evtSel, CStream* stream);
  LONGLONG SequenceEndPlusOne();
  // The track's envelopes that a clip selects with it, when the document's setting is on.
  std::vector<CStream*> EnvelopesWithClip(CStream* stream);
  BOOL WalkLinkedStream(IForEachEvent* visitor, CStream* stream, bool checkVisible, LONGLONG extentStart,
                        LONGLONG extentEnd, bool* changed);
  bool IsVisible(CStream* stream, int index, LONGLONG extentStart, LONGLONG extentEnd);

  CSet<int> m_tracks{16};
  CDict<CStream*, CEvtSel*> m_evtSels{16};
  CXTime m_startBase;
  CXTime m_startOffset;
  CXTime m_endBase;
  CXTime m_endOffset;
  int m_bPendingRecalc = 0;
  int m_nDeferRange = 0;
  bool m_bRangeStale = false;
};

// Whether a delete may take the selection's time range: never while recording; else when no track
// is selected or the range starts before it ends.
bool HasEditableTimeRange(CTrkEvtSelection* selection);

// The document's selection holder.
class CDocSelection {
 public:
  explicit CDocSelection(CKorvantaDoc* document);
  ~CDocSelection();
  CDocSelection(const CDocSelection&) = delete;
  CDocSelection& operator=(const CDocSelection&) = delete;

  CTrkEvtSelection* GetSelection() const { return m_pSelection.get(); }
  // Records the state and has the document of the selection's sequence send hint 12.
  void NotifyChanged(CView* sender);
  void RecordState(CTrkEvtSelection* selection);
  // Called for every update hint before the views see it.
  int OnUpdate(int hint, const kv::hint::Payload& payload);
  const kv::hint::SelectionState& GetOldState() const { return m_old; }
  const kv::hint::SelectionState& GetNewState() const { return m_new; }

 private:
  std::unique_ptr<CTrkEvtSelection> m_pSelection;
  kv::hint::SelectionState m_old;
  kv::hint::SelectionState m_new;
};
