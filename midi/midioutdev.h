// CMidiOutDev: the output device of one MIDI port (a hardware port or a soft synth's output), as
// the sequencer core sends through it. The MIDI engine implements it.
#pragma once

#include "platform/win/types.h"

class CMidiOutDev {
 public:
  virtual ~CMidiOutDev() = default;
  // Sends one short message at once: status in bits 0-7, the data bytes in bits 8-15 and 16-23.
  virtual void SendShortMsg(DWORD message) = 0;

  // Patch caching (hardware ports whose capabilities carry the patch-cache bit). A table has 128
  // words: one per program (or drum key), bit n for MIDI channel n + 1. The flags are those of
  // the platform: query, uncache, cache all, cache best fit. TRUE when the device accepted.
  static constexpr UINT kCacheAll = 1;
  static constexpr UINT kCacheBestFit = 2;
  static constexpr UINT kCacheQuery = 3;
  static constexpr UINT kUncache = 4;
  virtual BOOL SupportsPatchCaching() { return FALSE; }
  virtual BOOL CachePatches(UINT /*bank*/, WORD* /*patches*/, UINT /*flags*/) { return FALSE; }
  virtual BOOL CacheDrumPatches(UINT /*patch*/, WORD* /*keys*/, UINT /*flags*/) { return FALSE; }
};
