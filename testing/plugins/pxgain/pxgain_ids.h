// Class ids and test exports of the plug-ins built against KVDXPX1.
#pragma once

#include "platform/win/types.h"

// The in-place gain "PX Gain": parameter "Gain" 0...2, its state the gain (4 bytes).
KV_GUID(CLSID_PxGain, 0x7C2E4B10, 0x3D5E, 0x4F90, 0xAB, 0x12, 0x21, 0x32, 0x43, 0x54, 0x65, 0x01);
// Stereo 16-bit in, mono 16-bit out (the mean of the two), buffer to buffer.
KV_GUID(CLSID_PxMono, 0x7C2E4B10, 0x3D5E, 0x4F90, 0xAB, 0x12, 0x21, 0x32, 0x43, 0x54, 0x65, 0x02);
// An echo that delivers its own output (async); its tail is one block of silence.
KV_GUID(CLSID_PxEcho, 0x7C2E4B10, 0x3D5E, 0x4F90, 0xAB, 0x12, 0x21, 0x32, 0x43, 0x54, 0x65, 0x03);
// A synth: writes a constant 0.25 into every sample it gets.
KV_GUID(CLSID_PxSynth, 0x7C2E4B10, 0x3D5E, 0x4F90, 0xAB, 0x12, 0x21, 0x32, 0x43, 0x54, 0x65, 0x04);
// PX Gain's page: a dialog of the module's template whose horizontal slider (0...200) is the gain
// in hundredths.
inline constexpr UINT kPxGainPageTemplate = 300;
inline constexpr int kPxGainSliderId = 301;
KV_GUID(CLSID_PxGainPage, 0x7C2E4B10, 0x3D5E, 0x4F90, 0xAB, 0x12, 0x21, 0x32, 0x43, 0x54, 0x66, 0x01);

// What a processing object of the module was called with, for the tests: the counts of each slot
// by index (3 to 20) and the last arguments of note. Exported as "PxCalls".
struct PxCalls {
  int slot[21];
  long long lastPosition;
  long lastFrames;
  int tailLeft;  // blocks the tail still fills
  int process;   // 0: processing succeeds; otherwise it fails
};
using PxCallsFunction = PxCalls* (*)();
