// MIDI output connections: the value of an automated parameter sent as a MIDI message.
//
// CMidiOutConnection sends to a port number whenever its group's value changes.
// CTrackMidiOutConnection automates a controller of a MIDI track: it sends through the track's
// port and channel (silent while the track is muted, solo-muted or archived, or its sequence is
// not the one playing), takes part in automation recording (punch ranges), and renders the
// group's envelope, thinned by its decimator base, into the track's event queue during playback
// or into a stream when a MIDI file is written.
//
// The group is asked outside the connection's lock: the automation server calls the connections
// back under its own locks. Rendering takes its reference to the group under its locks, but reads
// a snapshot of the group's offset before the decimator's lock is entered again, so it never asks
// the server while holding that lock. The snapshot is kept for the next windows while the group
// stays the connection's and its change stamp stays (only a lock-free read under the locks).
#pragma once

#include <vector>

#include "core/event.h"
#include "midi/envdecimator.h"
#include "midi/midiconnection.h"
#include "core/mvxevents.h"

class CMidiEventQueue;
class CStream;
class CTrack;

class CMidiOutConnection : public CBaseMidiConnection {
 public:
  // The base set-up, then the neutral value as the last value.
  HRESULT Initialize() override;
  // Sends the group's current value: 0 (S_OK) when inactive or suppressed, 1 (S_FALSE) without
  // a group, else BuildMessage's answer.
  HRESULT OnNotify(double value) override;
  HRESULT OnReset() override;

  BOOL IsOutputSuppressed() {
    Guard guard(this);
    return m_suppressed != 0 ? TRUE : FALSE;
  }
  void SetOutputSuppressed(BOOL on) {
    Guard guard(this);
    m_suppressed = on ? 1 : 0;
  }

 protected:
  friend class CParamConnection<CBaseMidiConnection>;
  CMidiOutConnection() = default;
  ~CMidiOutConnection() override = default;

  // What the group gives to send.
  struct GroupState {
    bool hasGroup = false;
    bool offsetMode = false;
    bool hasOffset = false;
    double value = 0.0;
    double offset = 0.5;
  };
  // The group's value (unless not asked for), notify mode and offset; fetched outside any lock.
  GroupState ReadGroup(bool withValue = true);
  // The same of a group the caller fetched with its reference, which this releases.
  static GroupState ReadGroupOf(IParamConnectionGroup* group, bool withValue);
  // The same without the value for rendering: only what ValueToSend uses in the notify mode given
  // (the group's mode in the follow-notify mode, its offset where that is combined or sent).
  static GroupState ReadGroupToRender(IParamConnectionGroup* group, bool followNotify);
  // Step 3 and 4 of the value to send: the follow-notify mode of a track connection, else the
  // offset combined by controller (only when an offset is set). False: nothing to send.
  bool ValueToSend(const GroupState& group, double v, bool followNotify, bool rendering, double* out);
  // The same with the controller and channel the offset is combined by given.
  static bool ValueToSend(const GroupState& group, double v, bool followNotify, bool rendering, WORD controller,
                          WORD channel, double* out);
  // Under no lock: inactive or suppressed.
  bool IsSilent();
  // The message of v to the connection's port and channel; the mapped value is kept.
  HRESULT SendToPort(double v);

  DWORD m_suppressed = 0;
};

class CTrackMidiOutConnection : public CMidiOutConnection, public CEnvelopeSegmentDecimator {
 public:
  // The factory: a registered, initialised connection with the owner word, one reference.
  static HRESULT Create(CTrackMidiOutConnection** out, IAutomationDoc* document, DWORD_PTR owner);

  // The base set-up; no neutral value is stored.
  HRESULT Initialize() override;
  HRESULT OnNotify(double value) override;
  HRESULT OnAddEnvelope(ULONG count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end) override;
  HRESULT OnFlushEnvelope(LONGLONG start, LONGLONG end) override;
  HRESULT OnEndRecord() override;
  HRESULT OnPunchIn(LONGLONG start, PUNCH_TYPE kind) override;
  HRESULT OnPunchOut(LONGLONG end, PUNCH_TYPE kind) override;
  // The record continues with stored value, punched-in flag, time offset and keep flag.
  HRESULT Save(CFile* file, void* a, int* b) override;
  HRESULT Load(CFile* file, void* a, int* status) override;

  // Decimator points, under the decimator's lock.
  void OnDecimatedPoint(double value, TIME tick, BOOL force) override;

  using CEnvelopeSegmentDecimator::Render;
  // The envelope's points of ticks [from, to) into the queue and/or the stream. S_FALSE while
  // inactive, E_FAIL without either target.
  HRESULT Render(CMidiEventQueue* queue, CStream* stream, TIME from, TIME to, TIME offset);
  void SetTimeOffset(TIME ticks);

  // The base's, and the change counted (see m_groupChanges).
  HRESULT SetConnectionGroup(IParamConnectionGroup* group) override;

  using CBaseMidiConnection::CopyTo;
  HRESULT CopyTo(CTrackMidiOutConnection* target);
  CTrackMidiOutConnection* Clone(IAutomationDoc* document);

  void SetTrack(CTrack* track);
  CTrack* GetTrack();
  BOOL GetKeep();
  void SetKeep(BOOL keep);
  double GetStoredValue();
  void SetStoredValue(double value);
  double GetLastRenderedValue();
  // The group state kept while the track's set is inactive.
  void SaveGroupState(BOOL enabled, double value, double offset);
  void GetSavedGroupState(BOOL* enabled, double* value, double* offset);

 protected:
  friend class CParamConnection<CBaseMidiConnection>;
  CTrackMidiOutConnection() = default;
  ~CTrackMidiOutConnection() override = default;

 private:
  // The track's channel, or the connection's when the track has none (-1); outside -1..16, 0.
  int ChannelFor(CTrack* track);
  // A built point at its tick (the time offset added) on the channel for the port into the
  // render targets; under the decimator's lock.
  void PlacePoint(CEvent& event, TIME tick, int channel, BYTE port);
  struct RenderSettings;
  // Render's work once the group and settings are known: the window's points into the targets.
  // Under the decimator's lock.
  HRESULT RenderPointsHeld(const GroupState& group, const RenderSettings& settings, TIME from, TIME to);

  double m_storedValue = 0.0;
  CMidiEventQueue* m_pQueue = nullptr;  // render target, not counted
  CStream* m_pStream = nullptr;         // render target, not counted
  CTrack* m_pTrack = nullptr;           // not counted
  TIME m_timeOffset = 0;
  DWORD m_keep = 0;
  double m_lastRendered = 0.0;
  DWORD m_savedGroupEnabled = 0;
  double m_savedGroupValue = -1.0;
  double m_savedGroupOffset = -1.0;
  // The group and settings as Render found them, read by OnDecimatedPoint under the decimator's
  // lock: a window's points then take the connection's lock once each, not once per setting.
  GroupState m_renderGroup;
  struct RenderSettings {
    bool followNotify = false;
    bool is14Bit = false;
    double margin = 0.0;
    WORD controller = 0;
    WORD channel = 0;       // the connection's own, for the offset
    int trackChannel = 0;   // the channel the events go on
    // What a controller's records are made of.
    bool controllerRecords = false;
    BYTE port = 0;
    DWORD taper = 0;
    std::int32_t dbFloor = 0;
    std::int32_t dbCeiling = 0;
  } m_renderSettings;
  // The group's state as the last window read it, kept while neither the group nor its change
  // stamp moved: a window then asks the server nothing and takes each lock once. Under the
  // decimator's lock; the stamp interface is not counted, and is only used while m_groupChanges
  // says the group that holds it is still the connection's (which keeps it alive).
  GroupState m_keptGroup;
  IParamConnectionGroupStamp* m_keptStamp = nullptr;
  ULONG m_keptStampValue = 0;
  unsigned m_keptGroupChanges = 0;
  // Moved under the connection's lock with every change of its group.
  unsigned m_groupChanges = 0;
  // While Render runs the decimator, the points to send wait here and get their messages under
  // one hold of the connection's lock afterwards (under the decimator's lock).
  struct PendingPoint {
    double value;
    TIME tick;
  };
  // The points and records of the window being rendered: one pair per thread, shared by the
  // connections it renders one after the other, so they stay in the cache. Both are used up before
  // anything else is called.
  struct Scratch {
    std::vector<PendingPoint> points;
    std::vector<MvxEventRec> records;
  };
  static Scratch& ThreadScratch();
  std::vector<PendingPoint>* m_batch = nullptr;  // the thread's points while Render runs the decimator
  // Controller records for the queue go straight into the thread's records instead.
  std::vector<MvxEventRec>* m_records = nullptr;
  std::vector<CEvent> m_built;
};
