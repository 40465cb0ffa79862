// The console's stored layout: the chunks of the project ("Console View Version", "Console View
// Strips", "Console View Remote Control", "Console View Control Configs 10") and the records of
// the view data. Little-endian, fixed widths; every reader takes whole records inside what the
// data hold and changes nothing on short data.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

KV_GUID(GUID_ConsoleLayoutCurrent, 0xDFFAB14C, 0xC06C, 0x4040, 0x8D, 0xDA, 0xED, 0x3A, 0x5D, 0x6F, 0x06, 0xEC);
KV_GUID(GUID_ConsoleLayoutOlder, 0xB9B97F00, 0x20A5, 0x11D2, 0x8C, 0xE5, 0x00, 0xC0, 0x4F, 0xF6, 0x54, 0x9D);
KV_GUID(GUID_ConsoleLayoutOldest, 0x332DC840, 0xD840, 0x11D1, 0x91, 0x34, 0x00, 0x60, 0x08, 0x17, 0xCD, 0xCA);

constexpr const char* kChunkConsoleVersion = "Console View Version";
constexpr const char* kChunkConsoleStrips = "Console View Strips";
constexpr const char* kChunkConsoleRemote = "Console View Remote Control";
constexpr const char* kChunkConsoleConfigs = "Console View Control Configs 10";

// One strip's stored layout; records of the oldest version hold the first four fields.
struct SStripInfoPersist {
  std::int32_t index;
  std::int32_t kind;
  std::int32_t hiddenByKind;
  std::int32_t shown;
  std::int32_t meterRange;
  std::int32_t meterScaleStep;
  std::uint32_t size;  // 16 or 24: the bytes the record was read from (not stored)
};
constexpr std::uint32_t kStripRecordSize = 24;
constexpr std::uint32_t kOldStripRecordSize = 16;

// One continuous control's stored configuration.
struct ControlPersistRecord {
  std::int32_t id;
  std::int32_t kind;  // 8: no strip
  std::int32_t stripIndex;
  float defaultValue;
};
constexpr std::uint32_t kControlRecordSize = 16;

// The view data: the current record and the older class ids' one.
constexpr std::uint32_t kViewDataSize = 136;
constexpr std::uint32_t kOlderViewDataSize = 92;
