// What the track strip hands to the MIDI engine: the remembered bank-select methods of ports, the
// immediate sends of a patch and of a track's live state, the soft-synth lookup of a port, and the
// strip's live messages to the sequencer-core object.
//
// The MIDI engine installs its implementation (SetStripMidiServices) when it starts. Until then,
// and in tests that install nothing, there are no ports: every bank-select method is 0, nothing
// is sent and no port is a soft synth. Called on the user-interface thread (the live messages
// also from control-panel actions, which run there too).
#pragma once

#include <atomic>

#include "platform/win/types.h"

class CEvent;
class CSeq;
class CTrack;

namespace kv::midi {

class IStripMidiServices {
 public:
  virtual ~IStripMidiServices() = default;

  // GetPortBankSelMethod: the method remembered for the port and channel, else the method of the
  // instrument assigned to them. SetPortBankSelMethod enters or replaces the remembered one.
  virtual int GetPortBankSelMethod(int port, int channel) = 0;
  virtual void SetPortBankSelMethod(int port, int channel, int method) = 0;

  // PreviewMidiEvent: sends one short event at once through the track's port and channel.
  virtual void PreviewMidiEvent(CTrack* track, CEvent* event, int a, int b) = 0;
  // SendLiveTrackState: the track's mute flags and offsets to its port's device, when it is a
  // MIDI track of the active sequence and the transport runs or the port is a soft synth.
  virtual void SendLiveTrackState(CTrack* track) = 0;
  // RefreshLiveTracks: SendLiveTrackState for every track, while the sequence plays.
  virtual void RefreshLiveTracks(CSeq* seq) = 0;

  // CSeqPorts::IsSoftSynthPort and CSeqPorts::GetPort: when the port is a soft-synth port of the
  // sequence whose device is a soft-synth output (CMidiOutSoftware), TRUE and that synth's class
  // id; FALSE otherwise (clsid untouched).
  virtual BOOL GetSoftSynthClassId(CSeq* seq, int port, GUID* clsid) = 0;

  // The sequencer-core object's live messages: the track id first, the values as given.
  virtual void SendLiveNote(int trackId, int a, int b, int c) = 0;
  virtual void SendLiveKeyAftertouch(int trackId, int a, int b, int c) = 0;
  virtual void SendLiveController(int trackId, int a, int b, int c) = 0;
  virtual void SendLiveRpn(int trackId, int a, int b, int c) = 0;
  virtual void SendLiveNrpn(int trackId, int a, int b, int c) = 0;
  virtual void SendLiveWheel(int trackId, int a, int b) = 0;
  virtual void SendLiveChannelAftertouch(int trackId, int a, int b) = 0;
};

namespace detail {
class NoMidiPorts : public IStripMidiServices {
 public:
  int GetPortBankSelMethod(int, int) override { return 0; }
  void SetPortBankSelMethod(int, int, int) override {}
  void PreviewMidiEvent(CTrack*, CEvent*, int, int) override {}
  void SendLiveTrackState(CTrack*) override {}
  void RefreshLiveTracks(CSeq*) override {}
  BOOL GetSoftSynthClassId(CSeq*, int, GUID*) override { return FALSE; }
  void SendLiveNote(int, int, int, int) override {}
  void SendLiveKeyAftertouch(int, int, int, int) override {}
  void SendLiveController(int, int, int, int) override {}
  void SendLiveRpn(int, int, int, int) override {}
  void SendLiveNrpn(int, int, int, int) override {}
  void SendLiveWheel(int, int, int) override {}
  void SendLiveChannelAftertouch(int, int, int) override {}
};
inline NoMidiPorts g_noMidiPorts;
inline std::atomic<IStripMidiServices*> g_stripMidiServices{nullptr};
}  // namespace detail

inline IStripMidiServices& StripMidiServices() {
  IStripMidiServices* services = detail::g_stripMidiServices.load(std::memory_order_acquire);
  return services != nullptr ? *services : detail::g_noMidiPorts;
}

// Null: back to no ports. The object must outlive its installation.
inline void SetStripMidiServices(IStripMidiServices* services) {
  detail::g_stripMidiServices.store(services, std::memory_order_release);
}

// The MIDI engine's strip services as far as the engine is built: the bank-select methods are the
// instrument assignment registry's (an override of the port and channel, else the method of the
// assigned instrument); previews go out through the ports, and soft-synth ports are found in the
// sequence's port view. The live track state belongs to the playback side and goes nowhere yet.
class CMidiStripServices : public detail::NoMidiPorts {
 public:
  int GetPortBankSelMethod(int port, int channel) override;
  void SetPortBankSelMethod(int port, int channel, int method) override;
  void PreviewMidiEvent(CTrack* track, CEvent* event, int transpose, int velocityOffset) override;
  BOOL GetSoftSynthClassId(CSeq* seq, int port, GUID* clsid) override;
};

}  // namespace kv::midi
