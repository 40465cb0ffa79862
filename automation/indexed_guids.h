// The fixed table of well-known GUIDs whose positions connection keys store, and the
// process-wide table of interned parameter names.
//
// A key keeps four of its GUIDs as 16-bit indices into IndexedGuidTable; the indices are written
// into project streams, so the table's order is part of the stream format and never changes.
// Both helpers are safe to call from any thread.
#pragma once

#include "platform/win/types.h"

// The all-ones GUID, index 0xFFFF.
inline constexpr GUID GUID_ALLONES = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

constexpr WORD kIndexedGuidCount = 88;
constexpr WORD kIndexAllOnes = 0xFFFF;

// Entry n of the table has index n + 1.
extern const GUID IndexedGuidTable[kIndexedGuidCount];

// GUID_NULL and every GUID outside the table give 0, so that an unknown GUID stored in a key
// behaves exactly like the wildcard.
WORD GuidToIndex(REFGUID guid);
// GUID_NULL for 0 and for indices past the table, the all-ones GUID for 0xFFFF.
const GUID& IndexToGuid(WORD index);

// The stored copy of a name (a null name gives the empty string). Stored names are never freed,
// so the pointer stays valid for the life of the process.
const WCHAR* InternName(const WCHAR* name);

// Orders GUIDs by their 16 bytes in memory order, as memcmp does.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const noexcept;
};
