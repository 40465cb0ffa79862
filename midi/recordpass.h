// MIDI recording in record passes: each pass is one new stream on the record track; a loop wrap
// that the core reports closes the current pass and opens the next, so a loop recording leaves one
// stream per pass. At stop the kept passes go to the record-stream list (CTransport::
// GetRecordStreams) for the application's record commands.
//
// Threads: the input thread writes the current pass (RecordMidiMessage, RecordSysxData, ClosePass
// on a pass marker); the main thread prepares, services, closes and finishes passes and moves the
// record track; the play thread feeds the passes that play back. All of them hold the record lock
// while they touch the passes; nothing that waits for the play or input thread runs under it.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

class CEvent;
class CHeapCriticalSection;
class CSeq;
class CStream;
class CTrack;

// The event of a note-on, key or channel aftertouch, wheel or program change (without a bank) at
// the tick; false for other messages (controllers go through the RPN parser).
bool ShortMessageToEvent(DWORD message, std::int32_t tick, CEvent* out);

// 1 when the transport may start (also while recording set-up is suspended); 0 refuses the start
// (the record track names no track of a sequence with more than one, or a pass cannot be made).
BOOL PrepareRecording(CSeq* seq);
// A new pass stream on the track, placed in the playing streams unless the sequence records in
// replace or auto-punch mode; null on failure.
CStream* CreateRecordStream(CTrack* track);
// At transport stop: keeps the current pass when it has events and the stop did not come from the
// transport itself, drops the spare, deletes an empty record track made for this recording.
void FinishRecording(CSeq* seq, std::int32_t now, BOOL fromTransport);
void SuspendRecording();
void ResumeRecording();
BOOL IsRecordingSuspended();
void SetRecordTrackOf(CSeq* seq, int trackId);
int GetRecordTrackId();
// Marks the record track as made for this recording (it is deleted again when left empty).
void SetRecordTrackIsNew(BOOL isNew);
// FALSE (out null) when no pass is current.
BOOL GetCurrentRecordPassStream(CStream** out);
void ClosePass(std::int32_t time);
// On every transport service while recording: a spare after the current pass; FALSE when it could
// not be made (the caller stops the transport).
BOOL ServicePasses(CSeq* seq);
void AddRecordedEvent(CStream* stream, CEvent* event);
void RecordMidiMessage(std::int32_t time, DWORD message);
void RecordSysxData(std::int32_t time, const BYTE* bytes, int length);
BOOL HasClosedPass();
void DiscardLastClosedPass();
void SetPendingNote(int channel, int key, int index);
void ClosePendingNote(CStream* stream, int channel, int key, std::int32_t time);
void ClosePendingNotes(CStream* stream, std::int32_t time);
// The passes of this recording: current pass index + 1 (after the stop, the passes kept).
int GetLoopPassCount();
// Pass markers counted in this recording.
int GetPassMarkerCount();

// Whether the stream is a pass of this recording that plays back while later passes record (the
// prime window keeps it in the playing streams while it is still empty).
bool IsPlayedRecordPass(CStream* stream);

// The record lock; the pump holds it while it processes a window.
CHeapCriticalSection& GetRecordLock();
// Whether a pass got its first event since the last call (the pump then re-sorts its streams).
bool TakeResortRequest();

namespace kv::midi {
// Tests: the next `count` record streams cannot be made.
void FailRecordStreamsForTesting(int count);
}  // namespace kv::midi

// The input thread's route to the recorder and the echo track's effects, installed at transport
// initialisation unless another route is installed.
void InstallTransportInputRoute();
void RemoveTransportInputRoute();

// ---- hardware mixers ----
// What the transport tells a hardware mixer's transport.
class IQuaxTransport {
 public:
  virtual ~IQuaxTransport() = default;
  virtual void Start(std::int32_t tick) = 0;
  virtual void Stop() = 0;
  virtual void Locate(std::int32_t tick) = 0;
  virtual void SetPunch(std::int32_t in, std::int32_t out) = 0;
  virtual void ClearPunch() = 0;
  virtual void SetRecord(BOOL on) = 0;
  // The tool owns the object: Release hands it back.
  virtual void Release() = 0;
};
// A hardware-mixer system: its transports, enumerated after a reset, one at a time.
class IQuaxSystem2 {
 public:
  virtual ~IQuaxSystem2() = default;
  virtual void ResetTransports() = 0;
  // FALSE at the end of the enumeration.
  virtual BOOL NextTransport(IQuaxTransport** out) = 0;
  virtual void Release() = 0;
};
using QuaxSystemFactory = IQuaxSystem2* (*)();
// The registered system classes; none is registered by the program.
void RegisterQuaxSystemClass(QuaxSystemFactory factory);
void UnregisterQuaxSystemClasses();
void CollectQuaxSystems();
void ReleaseQuaxSystems();
int GetQuaxTransportCount();
IQuaxTransport* GetQuaxTransport(int index);
// The transport the setting names (-1, -2 or an index beyond the list: none).
IQuaxTransport* GetActiveQuaxTransport();
void SetActiveQuaxTransportIndex(int index);
// Eight values: 1, the SMPTE kind, hours, minutes, seconds, frames of the tick, 0, 100;
// 0x80070057 for a null out.
HRESULT MakeQuaxTimeRecord(std::int32_t* out, std::int32_t tick, CSeq* seq);
