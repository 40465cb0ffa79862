// The time-stretch filter's class and its control interface, as the engine creates it at AudOpen
// and sets it up for each stretch or pitch detection. The filter is an in-process server of its
// own (kvtimestretch); the engine finds it by class id and never links it.
//
// Pins "In" and "Out" carry the working type (16-bit PCM, or 32-bit float for deeper clips).
// Stretching: the range is kept as it arrives and delivered on "Out" at its end, exactly
// round(frames x time factor) frames long (with a variable map: the map's total). Detection (a
// pitch sink is set): "Out" gets the input unchanged and the sink hears every period.
#pragma once

#include "audio/base/audevent.h"
#include "platform/com/unknown.h"
#include "platform/win/types.h"

KV_GUID(CLSID_AudTimeStretchFilter, 0x4A61865A, 0xA302, 0x4ED2, 0x98, 0x4C, 0xF1, 0x48, 0x6D, 0x33, 0x3A, 0x0A);
KV_GUID(IID_ITimeStretchControl, 0xC08251A1, 0xF036, 0x11CF, 0xBB, 0xFF, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);

// What the filter was last told, for those who check its set-up.
struct TimeStretchSettings {
  double timeFactor = 1.0;
  int pitchOnly = 0;
  int materialType = 0;
  double pitchShift = 0.0;
  IVariTimeStretch* vari = nullptr;
  IPitchAdviseSink* sink = nullptr;
  double detectLow = 0.0;
  double detectHigh = 0.0;
};

class ITimeStretchControl : public IUnknown {
 public:
  // Output length / input length (1.0 keeps the length).
  virtual HRESULT SetTimeFactor(double factor) = 0;
  // Pitch only: the length stays exactly, formants are preserved.
  virtual HRESULT SetPitchOnly(int on) = 0;
  // 3 drums (short window), 12 voice (formants preserved), others the defaults.
  virtual HRESULT SetMaterialType(int type) = 0;
  // Semitones (0.0 keeps the pitch).
  virtual HRESULT SetPitchShift(double semitones) = 0;
  // A variable map over the range (null: the time factor throughout); the caller keeps it alive
  // until the range has played.
  virtual HRESULT SetVariTimeStretch(IVariTimeStretch* vari) = 0;
  // Non-null: the next range is analysed, not stretched (the caller keeps the sink alive).
  virtual HRESULT SetPitchAdviseSink(IPitchAdviseSink* sink) = 0;
  // The lowest and highest frequency (Hz) a detected pitch may have; 0 leaves a side open.
  virtual HRESULT SetDetectParams(double lowest, double highest) = 0;
  // The folder the kept range goes to (the document's data folder).
  virtual HRESULT SetWorkFolder(const char* folder) = 0;
  virtual HRESULT GetSettings(TimeStretchSettings* out) = 0;
};

// kv10aud's: the filter AudOpen made and its control interface (neither counted for the caller);
// null while the engine is closed or when the filter could not be made.
IUnknown* AudGetTimeStretchFilter(ITimeStretchControl** control);
