// The loop manager's stored view data: 92 little-endian bytes after the frame's placement, and
// the shorter records of older files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win/types.h"

// Older files store the record under these class ids, 76 and 88 bytes long.
KV_GUID(CLSID_LoopConstrViewV1, 0x0659C890, 0x3F83, 0x11D4, 0x91, 0xC4, 0x00, 0x50, 0xDA, 0xC3, 0x0E, 0xF6);
KV_GUID(CLSID_LoopConstrViewV2, 0x7BEE8200, 0xCC52, 0x11D4, 0x9C, 0xD4, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);

struct LoopViewData {
  static constexpr std::size_t kSize = 92;
  static constexpr std::size_t kPlacementSize = 44;
  std::array<BYTE, kPlacementSize> placement{};
  std::int32_t rulerMode = 0;
  float samplesPerPixel = 400.0f;
  std::int32_t snapInterval = 3840;
  std::int32_t ticksPerQuarter = 960;
  std::int32_t flags = 2;  // bit 0 snap, bit 1 buffer
  std::int32_t carried = 0;
  std::int32_t field76 = 0;
  std::int32_t field80 = -1;
  std::int32_t field84 = -1;
  std::int32_t previewBus = 0;

  std::vector<BYTE> Write() const;
  // The record's size for a stored class id and size; 0 when it is refused.
  static std::size_t RecordSize(REFGUID clsid, REFGUID own, std::size_t storedSize);
  // Reads a record of `recordSize` bytes; false (nothing changed) when fewer bytes are there or
  // the interval's ticks per quarter is not positive.
  bool Read(const BYTE* data, std::size_t available, std::size_t recordSize);
  // The snap interval in 960 ticks per quarter.
  std::int32_t SnapIntervalAt960() const;
};
