// The MIDI side of a soft synth, asked of the synth object: the host connects it to a context,
// tells it of playback start, loops and stop, hands it the events of the tracks on its port and
// the input echoed to it, and asks it for banks, drum flags and name lists. Plug-ins implement
// these as binary interfaces, so the slot orders are fixed; the host looks only at the answers of
// the bank and name operations (S_OK is success).
#pragma once

#include "core/mvxevents.h"
#include "platform/com/unknown.h"

// A synth's list of names (patches of a bank, notes of a patch, controllers, RPNs, NRPNs). Texts
// are at most 255 characters with their terminator.
class ISoftSynthNameList : public IUnknown {
 public:
  virtual HRESULT GetTitle(char* text, LONG size) = 0;
  // Two slots the host does not call.
  virtual HRESULT Reserved1() = 0;
  virtual HRESULT Reserved2() = 0;
  // A positive count: the list has names.
  virtual HRESULT GetCount(LONG* count) = 0;
  // Starts an enumeration.
  virtual HRESULT GetFirst(LONG* position) = 0;
  // The next name and its number; S_OK while there is one.
  virtual HRESULT GetNext(LONG* position, LONG* number, char* text, LONG size) = 0;
  // The name of a number (a null buffer of size 0 only asks whether there is one); S_OK when the
  // list names it.
  virtual HRESULT GetName(LONG number, char* text, LONG size) = 0;

 protected:
  ~ISoftSynthNameList() = default;
};

KV_GUID(IID_ISoftSynthMidi, 0x5BBDF239, 0x3046, 0x4DAA, 0x8A, 0xDD, 0x3B, 0x93, 0x73, 0x54, 0x5B, 0x74);

class ISoftSynthMidi : public IUnknown {
 public:
  // The synth keeps the host context (the reference given is its own) / lets it go.
  virtual HRESULT ConnectHost(IUnknown* context) = 0;
  virtual HRESULT DisconnectHost() = 0;
  virtual HRESULT BeginPlayback(LONG startTick) = 0;
  virtual HRESULT LoopPlayback(LONG loopStart, LONG loopEnd) = 0;
  virtual HRESULT EndPlayback(LONG stopTick) = 0;
  // The range is inclusive: from .. to.
  virtual HRESULT PlayEvents(LONG fromTick, LONG toTick, LONG trackId, IMvxEventQueue* events) = 0;
  // trackId -1: messages sent directly to the synth's port.
  virtual HRESULT PlayInput(LONG trackId, IMvxDataQueue* input) = 0;
  virtual HRESULT GetBanks(LONG** banks, LONG* count) = 0;
  virtual HRESULT IsDrumPatch(LONG bank, LONG patch) = 0;
  virtual HRESULT IsDiatonicNoteNames(LONG bank, LONG patch) = 0;
  virtual HRESULT GetPatchNames(LONG bank, ISoftSynthNameList** names) = 0;
  virtual HRESULT GetNoteNames(LONG bank, LONG patch, ISoftSynthNameList** names) = 0;
  virtual HRESULT GetControllerNames(ISoftSynthNameList** names) = 0;
  virtual HRESULT GetRpnNames(ISoftSynthNameList** names) = 0;
  virtual HRESULT GetNrpnNames(ISoftSynthNameList** names) = 0;

 protected:
  ~ISoftSynthMidi() = default;
};
KV_DEFINE_IID(ISoftSynthMidi, IID_ISoftSynthMidi)

// The track-notification interface of a soft synth: one record per mute or offset change.
KV_GUID(IID_ISoftSynthTrackNotify, 0x753B2366, 0x6CD2, 0x4E61, 0x99, 0x9B, 0x91, 0x28, 0xFC, 0xDB, 0x7B, 0xCD);

struct SoftSynthTrackRecord {
  DWORD kind;  // 1 mute, 2 velocity offset now, 3 stored velocity offset, 4 key offset now, 5 stored key offset
  DWORD trackId;
  BYTE first;
  BYTE second;
};

class ISoftSynthTrackNotify : public IUnknown {
 public:
  virtual HRESULT Notify(const SoftSynthTrackRecord* record) = 0;

 protected:
  ~ISoftSynthTrackNotify() = default;
};
KV_DEFINE_IID(ISoftSynthTrackNotify, IID_ISoftSynthTrackNotify)
