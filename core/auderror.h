// StatusFromEngineError: the audio engine's last error as a load status and a result code, for
// the project code that reads and writes audio clips through the engine.
#pragma once

#include "audio/base/audevent.h"
#include "platform/win/types.h"

// Takes and clears the engine's last error (AudGetLastError) and maps its status. status may be
// null; where the table says "unchanged" it is not written.
//   0, 2, 3          -> status 21, 0
//   4, 15            -> status 4,  0x8CA20004
//   7..11, 13, 17, 18 -> status 1,  0x8CA20001
//   12               -> status 0,  0x8CA20000
//   14               -> status 12, 0x0CA2000C (a success code: external audio missing)
//   16               -> status 15, 0x0CA2000F (a success code)
//   1, 5, 6, above 18 -> unchanged, 0
inline HRESULT StatusFromEngineError(int* status) {
  const int engine = AudGetLastError(nullptr, nullptr);
  int mapped = -1;
  HRESULT hr = S_OK;
  switch (engine) {
    case 0:
    case 2:
    case 3:
      mapped = 21;
      break;
    case 4:
    case 15:
      mapped = 4;
      hr = MakeHresult(0x8CA20004);
      break;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 13:
    case 17:
    case 18:
      mapped = 1;
      hr = MakeHresult(0x8CA20001);
      break;
    case 12:
      mapped = 0;
      hr = MakeHresult(0x8CA20000);
      break;
    case 14:
      mapped = 12;
      hr = MakeHresult(0x0CA2000C);
      break;
    case 16:
      mapped = 15;
      hr = MakeHresult(0x0CA2000F);
      break;
    default:
      break;
  }
  if (mapped >= 0 && status != nullptr) *status = mapped;
  return hr;
}
