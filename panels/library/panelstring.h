// The encodings of panel data: little-endian numbers, GUIDs in their in-memory layout, and panel
// strings (a count, then the bytes scrambled by a fixed scramble that is its own inverse).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/types.h"

class CFile;

BYTE ScramblePanelByte(BYTE byte);
// Throws the file's exceptions.
void WritePanelInt(CFile* file, std::int32_t value);
void WritePanelGuid(CFile* file, const GUID& guid);
// FALSE when the file fails (its exception is caught).
BOOL WritePanelString(CFile* file, const char* text);
// Reads exactly n bytes of the budget (bytes left in the enclosing record); false on a short read
// or when the budget has fewer bytes.
bool ReadPanelBytes(CFile* file, void* buffer, std::uint64_t n, std::uint64_t* budget);
bool ReadPanelInt(CFile* file, std::int32_t* value, std::uint64_t* budget);
// A panel string bounded by the budget: false when the count is negative or exceeds it, or the
// bytes run short. A count of 0 gives "".
bool ReadPanelString(CFile* file, bool unscramble, std::string* out, std::uint64_t* budget);
// Record headers: a 16-byte tag and a 32-bit length.
void EncodePanelGuid(BYTE* out16, const GUID& guid);
GUID DecodePanelGuid(const BYTE* in16);

// Tags of panel files and panel data.
KV_GUID(GUID_PanelLayoutSignature, 0x94779820, 0xF9BB, 0x11CF, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);
KV_GUID(GUID_PanelHostValueRecord, 0x84637821, 0x1AF7, 0x11D0, 0x9D, 0x8D, 0x00, 0xAA, 0x00, 0xA3, 0x51, 0xBE);
KV_GUID(GUID_PanelDataRecord, 0x8DAE1E00, 0x8003, 0x11D0, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);
KV_GUID(GUID_PanelBitmapRecord, 0xBCAB9320, 0x6B24, 0x11D0, 0xBB, 0xF2, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x9C);
KV_GUID(GUID_PanelLayoutEnd, 0x1464678F, 0xF781, 0x11CF, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);
