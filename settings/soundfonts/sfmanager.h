// The records and the function table exchanged with the SoundFont manager module ("SFMAN32"),
// which the program loads by name. Both sides include this header; every entry uses the C calling
// convention and answers 0 on success or an error code.
#pragma once

#include <cstdint>

namespace kv::sfman {

inline constexpr std::uint32_t kVersion = 0x10000;
inline constexpr const char* kEntryExport = "SFManager";

// Device capabilities: the caller sets `size` (102); the name starts 22 bytes into the record.
struct DeviceCaps {
  std::uint16_t size;
  std::uint8_t fields[20];
  char name[80];
};
static_assert(sizeof(DeviceCaps) == 102 && offsetof(DeviceCaps, name) == 22);

// Bank and preset; the preset is 0 for bank operations.
struct BankLocation {
  std::uint16_t bank;
  std::uint16_t preset;
};

struct Buffer {
  std::uint32_t size;
  char* text;
  std::uint32_t used;
};

// Error codes of the entries.
enum : int {
  kOk = 0,
  kUndefined = 1,
  kBadBank = 106,
  kBadPath = 107,
  kBadDevice = 113,
  kDeviceBusy = 202,
  kNoMemory = 203,
  kNoSystemMemory = 204,
  kNoSoundFontMemory = 205,
};

using CountDevices = int (*)(std::uint16_t* count);                                // entry 0
using GetCaps = int (*)(std::uint16_t device, DeviceCaps* caps);                   // entry 1
using DeviceOp = int (*)(std::uint16_t device);                                    // entries 4, 5
using BankOp = int (*)(std::uint16_t device, BankLocation* where);                 // entries 6, 13
using SetValue = int (*)(std::uint16_t device, std::uint32_t value);               // entry 10
using BufferOp = int (*)(std::uint16_t device, BankLocation* where, Buffer* data);  // entries 11, 15

inline constexpr int kEntryCount = 16;
enum Entry : int {
  kCountDevices = 0,
  kGetCaps = 1,
  kOpen = 4,
  kClose = 5,
  kIsLoaded = 6,
  kSetEmulation = 10,
  kLoadBank = 11,
  kClearBank = 13,
  kPresetName = 15,
};

struct Table {
  void (*entries[kEntryCount])();
};

// What the export "SFManager" holds: the entry that hands out the table for a version.
using EntryFunction = int (*)(std::uint32_t version, const Table** table);

}  // namespace kv::sfman
