// MIDI ports: the open input and output devices in the order they were opened, as QVSSEQ.INI names
// them, and the senders that turn events into messages for a port.
//
// Port numbers at or above 0 name output ports (taken modulo their count) and, within a sequence's
// view (CSeqPorts), its soft synths after them; -1, -2, ... name the audio engine's virtual main
// buses, which take controllers only.
//
// The arrays change on the main thread only; senders on the play and input threads read an
// immutable snapshot that each change replaces whole, so a sender never sees a half-changed array.
#pragma once

#include <memory>
#include <vector>

#include "platform/win/types.h"

class CEvent;
class CMidiInDev;
class CMidiOutDev;
class CSeq;
class CTrack;

BOOL CreateMidiInPorts();
void DeleteMidiInPorts();
void OpenMidiInPorts();
void CloseMidiInPorts();
BOOL AddMidiInPort(const char* name);
void SaveMidiInPorts();
int GetMidiInDeviceCount();
CMidiInDev* GetMidiInDevice(int index);

BOOL CreateMidiOutPorts();
void DeleteMidiOutPorts();
void OpenMidiOutPorts();
void CloseMidiOutPorts();
BOOL AddMidiOutPort(const char* name);
void SaveMidiOutPorts();
int GetMidiOutDeviceCount();
CMidiOutDev* GetMidiOutDevice(int port);
// The open output ports as they stand (index = port): one look for senders that reach many ports
// at once. Never null.
std::shared_ptr<const std::vector<CMidiOutDev*>> GetMidiOutPortSnapshot();
// The name of an output port: a device's name, or for a bus port the bus's description with its
// hardware output in brackets, from the audio document of seq (null: the transport's sequence).
// Empty text for a port without a name; a bus port's text lives until the next call.
const char* GetPortName(int port, CSeq* seq);

void SendShortToPort(int port, DWORD message);
void SendShortMsgToPort(int port, int status, int data1, int data2);
// Channel -1: the event's own channel.
void SendEventToDevice(CMidiOutDev* device, int channel, const CEvent* event, int transpose, int velocityOffset);
void SendEventToPort(int port, int channel, const CEvent* event, int transpose, int velocityOffset);
void PreviewMidiEvent(CTrack* track, const CEvent* event, int transpose, int velocityOffset);

// A key moved by a transpose: below 0 or above 127 it keeps its pitch class in the lowest or the
// highest octave.
int TransposeKey(int key, int transpose);
// A velocity moved by an offset: 0 (a note-off) stays 0, others are kept within 1..127.
int OffsetVelocity(int velocity, int offset);

class CSeqPorts {
 public:
  explicit CSeqPorts(CSeq* seq) : m_pSeq(seq) {}
  int GetCount() const;
  BOOL IsHardwarePort(int port) const;
  BOOL IsSoftSynthPort(int port) const;
  CMidiOutDev* GetPort(int port) const;
  const char* GetPortName(int port) const;
  int GetSoftSynthIndex(int port) const;

 private:
  CSeq* m_pSeq;
};
