// The host services a MIDI effect or soft synth reaches through the context it is given at
// ConnectHost: the sequence's tempo, meter and key-signature maps, the instrument definitions'
// name lists, the selection an offline run works on, input pulses and private MIDI documents.
// Plug-ins hold these as binary interfaces, so the slot orders are fixed. Ticks are 32-bit counts
// at 960 per quarter note. Texts handed out as wide strings come from CoTaskMemAlloc and are freed
// by the receiver.
#pragma once

#include "audio/base/mvxtempomap.h"
#include "core/mvxevents.h"
#include "platform/com/unknown.h"

class IStream;

KV_GUID(IID_IMvxMeterMap, 0xFF76F7C4, 0xF166, 0x11D1, 0xA8, 0xE0, 0x00, 0x00, 0xB1, 0xD2, 0x7C, 0x4E);
KV_GUID(IID_IMvxKeySigMap, 0xA489E601, 0x0247, 0x11D2, 0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0B, 0x97);
KV_GUID(IID_IMvxInstruments, 0x6BFCA001, 0x043D, 0x11D2, 0xA8, 0xE0, 0x00, 0x00, 0xB1, 0xD2, 0x7C, 0x4E);
KV_GUID(IID_IMvxSelection, 0x838C6961, 0x0C50, 0x11D2, 0xA8, 0xE0, 0x00, 0x00, 0xB1, 0xD2, 0x7C, 0x4E);
KV_GUID(IID_IMvxInputPulse, 0xF5C46121, 0x3C4A, 0x11D2, 0xA8, 0xE0, 0x00, 0x00, 0xB1, 0xD2, 0x7C, 0x4E);
KV_GUID(IID_IMvxDocumentFactory, 0xF228EE01, 0xDE34, 0x11D2, 0xA8, 0xE0, 0x00, 0x00, 0xB1, 0xD2, 0x7C, 0x4E);
KV_GUID(IID_IMvxNameListSet, 0x24385AC1, 0x02A8, 0x11D2, 0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0B, 0x97);
KV_GUID(IID_IMvxNameList, 0x857F3281, 0x02A9, 0x11D2, 0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0B, 0x97);
KV_GUID(IID_IMvxDocument, 0x089058C1, 0xEEB3, 0x11D2, 0xA8, 0xE0, 0x00, 0x00, 0xB1, 0xD2, 0x7C, 0x4E);
KV_GUID(IID_IMvxMarkerMap, 0x1DA99B21, 0xE091, 0x11D2, 0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0B, 0x97);

class IMvxMeterMap : public IUnknown {
 public:
  // Measure and beat counted from 1.
  virtual HRESULT TicksToMBT(LONG ticks, LONG* measure, LONG* beat, LONG* tick) = 0;
  virtual LONG MBTToTicks(LONG measure, LONG beat, LONG tick) = 0;
  virtual LONG FindMeterIndex(LONG ticks) = 0;
  virtual LONG GetMeterCount() = 0;
  // The beat unit is the power-of-two exponent (2 a quarter note, 3 an eighth).
  virtual HRESULT GetMeterEntry(LONG index, LONG* ticks, LONG* beats, LONG* unit) = 0;

 protected:
  ~IMvxMeterMap() = default;
};
KV_DEFINE_IID(IMvxMeterMap, IID_IMvxMeterMap)

class IMvxKeySigMap : public IUnknown {
 public:
  virtual LONG FindKeySigIndex(LONG ticks) = 0;
  virtual LONG GetKeySigCount() = 0;
  virtual HRESULT GetKeySigEntry(LONG index, LONG* ticks, LONG* key) = 0;

 protected:
  ~IMvxKeySigMap() = default;
};
KV_DEFINE_IID(IMvxKeySigMap, IID_IMvxKeySigMap)

class IMvxNameList : public IUnknown {
 public:
  // The texts are copied with at most size bytes; the buffer's last byte is always 0.
  virtual HRESULT GetTitle(char* text, LONG size) = 0;
  virtual HRESULT GetCount(LONG* count) = 0;
  // E_INVALIDARG for a number outside 0..count-1.
  virtual HRESULT GetName(LONG number, char* text, LONG size) = 0;

 protected:
  ~IMvxNameList() = default;
};
KV_DEFINE_IID(IMvxNameList, IID_IMvxNameList)

class IMvxNameListSet : public IUnknown {
 public:
  virtual HRESULT GetCount(LONG* count) = 0;
  virtual HRESULT GetNameList(LONG index, IMvxNameList** list) = 0;

 protected:
  ~IMvxNameListSet() = default;
};
KV_DEFINE_IID(IMvxNameListSet, IID_IMvxNameListSet)

class IMvxInstruments : public IUnknown {
 public:
  virtual HRESULT GetPatchNameLists(IMvxNameListSet** set) = 0;
  virtual HRESULT GetNoteNameLists(IMvxNameListSet** set) = 0;
  virtual HRESULT GetControllerNameLists(IMvxNameListSet** set) = 0;

 protected:
  ~IMvxInstruments() = default;
};
KV_DEFINE_IID(IMvxInstruments, IID_IMvxInstruments)

// Only on the context of an offline run over a selection.
class IMvxSelection : public IUnknown {
 public:
  virtual LONG GetFrom() = 0;
  virtual LONG GetThru() = 0;
  virtual LONG GetFirstEventTime() = 0;
  virtual LONG GetLastEventTime() = 0;
  virtual LONG GetLastEventEnd() = 0;

 protected:
  ~IMvxSelection() = default;
};
KV_DEFINE_IID(IMvxSelection, IID_IMvxSelection)

// While a pulse is begun, the echo track's effects get FilterInput calls with empty input every
// period even when no MIDI arrives.
class IMvxInputPulse : public IUnknown {
 public:
  virtual HRESULT GetPulsePeriod(LONG* milliseconds) = 0;
  virtual HRESULT BeginPulse() = 0;
  virtual HRESULT EndPulse() = 0;

 protected:
  ~IMvxInputPulse() = default;
};
KV_DEFINE_IID(IMvxInputPulse, IID_IMvxInputPulse)

class IMvxMarkerMap : public IUnknown {
 public:
  // The last marker at or before the tick.
  virtual LONG FindMarkerIndex(LONG ticks) = 0;
  virtual LONG GetMarkerCount() = 0;
  // Format 0: time in ticks; 1 a frame number, 2 an absolute position. The name is a wide text
  // from CoTaskMemAlloc.
  virtual HRESULT GetMarkerEntry(LONG index, LONG* time, LONG* format, WCHAR** name) = 0;

 protected:
  ~IMvxMarkerMap() = default;
};
KV_DEFINE_IID(IMvxMarkerMap, IID_IMvxMarkerMap)

// A private MIDI document: a Standard MIDI file read from any stream, never the user's project.
class IMvxDocument : public IUnknown {
 public:
  virtual HRESULT Load(IStream* stream) = 0;
  // A new event queue with the track's events at absolute times, one reference for the caller.
  virtual HRESULT GetTrackEvents(LONG track, IMvxEventQueue** events) = 0;
  virtual HRESULT GetTempoMap(IMvxTempoMap** map) = 0;
  virtual HRESULT GetMeterMap(IMvxMeterMap** map) = 0;
  virtual HRESULT GetMarkerMap(IMvxMarkerMap** map) = 0;

 protected:
  ~IMvxDocument() = default;
};
KV_DEFINE_IID(IMvxDocument, IID_IMvxDocument)

class IMvxDocumentFactory : public IUnknown {
 public:
  virtual HRESULT CreateDocument(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT Lock(BOOL lock) = 0;

 protected:
  ~IMvxDocumentFactory() = default;
};
KV_DEFINE_IID(IMvxDocumentFactory, IID_IMvxDocumentFactory)
