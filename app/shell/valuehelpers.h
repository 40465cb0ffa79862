// Helpers that the whole program shares for parameter values: the value and display text of a
// normalised parameter position by parameter type, the envelope value at a time with optional gain
// scaling, the one assignment of counted interface pointers, and the automation mute bit.
// The fader taper itself (FaderPosToGain, GainToFaderPos) lives with the model in core/fadertaper.h.
#pragma once

#include "automation/automation.h"
#include "core/fadertaper.h"
#include "core/shape.h"
#include "core/xtime.h"
#include "platform/mfc/cstring.h"

// Parameter type GUIDs recognised by ParamPosToValue and FormatParamValue.
namespace kv::param {
KV_GUID(kGainA, 0xB7BDD94F, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kGainB, 0xF2E61C62, 0x284F, 0x11D4, 0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kGainC, 0x934C883C, 0x1D13, 0x11D4, 0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kPanA, 0xB7BDD950, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kPanB, 0xF70B12D4, 0x284F, 0x11D4, 0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kPanC, 0xE7C35994, 0x2A89, 0x11D4, 0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kMidiController, 0xB7BDD95B, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kSevenBitA, 0x41920687, 0xE920, 0x4FD5, 0xBD, 0x62, 0x78, 0xCD, 0xAD, 0xF5, 0xAA, 0x25);
KV_GUID(kSevenBitB, 0xB05FF56C, 0xC049, 0x4665, 0x8A, 0xDC, 0x57, 0x0B, 0xA3, 0x47, 0xD4, 0x9F);
KV_GUID(kFourteenBitA, 0xB7BDD95C, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kFourteenBitB, 0xB7BDD95D, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kPitchWheel, 0x6E8D8B0F, 0x627B, 0x4CA0, 0x81, 0xDE, 0xF6, 0x71, 0x2F, 0x34, 0x5D, 0x54);
KV_GUID(kSignedOffset, 0x27C8CB6B, 0x388A, 0x11D4, 0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);
KV_GUID(kSwitchA, 0xB7BDD951, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kSwitchB, 0x8F81D335, 0xCBC4, 0x415A, 0x8B, 0x7D, 0x87, 0x53, 0x14, 0x4D, 0x5D, 0x7D);
// The container class of a plug-in parameter described by its MP_PARAMINFO.
KV_GUID(kPluginContainer, 0x934C883E, 0x1D13, 0x11D4, 0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);

bool IsGainType(const GUID& type);
bool IsPanType(const GUID& type);
bool IsSwitchType(const GUID& type);
}  // namespace kv::param

// The parameter value of a position 0..1 by parameter type; for a MIDI controller the low 24 bits
// of the sub-type are the controller number.
double ParamPosToValue(float position, const GUID& type, DWORD subType);

// The display text of a position. info may be null (no unit text); it is required for the
// plug-in container, whose limits and type it gives.
void FormatParamValue(CString& text, float position, const MP_PARAMINFO* info, const GUID& type, DWORD subType,
                      const GUID& container);

// The value of an envelope segment at a time, and the curve evaluation's result code. Gain
// segments interpolate in linear gain while "GainShapeScaling" is 1.
HRESULT EvaluateShapeAt(double* out, const CShapeEvent& segment, const CXTime& time, bool isGain);

// The one assignment of counted interface pointers: nothing when unchanged, else release the
// held one, store and AddRef the new one.
template <class T>
void ComPtrAssign(T** slot, T* value) {
  if (*slot == value) return;
  if (*slot != nullptr) (*slot)->Release();
  *slot = value;
  if (value != nullptr) value->AddRef();
}

// Automation took over the mute: its state (bit 1) becomes the user mute (bit 0); bit 1 clears.
void ApplyAutomationMuteBit(DWORD* muteFlags);
