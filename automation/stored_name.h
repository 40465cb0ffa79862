// Names as the server hands them out and stores them: task-allocated copies for callers, and the
// stored form (UTF-16 units ending in a zero) that group and gang records carry.
#pragma once

#include <string>

#include "platform/com/stream.h"

// A CoTaskMemAlloc copy with its terminator; null when out of memory.
LPWSTR TaskCopy(const std::u16string& text);

// Decodes `count` stored bytes of a name. An odd count, or bytes without a closing zero unit, is
// a damaged record (STG_E_INVALIDHEADER). The name ends at its first zero unit.
HRESULT DecodeStoredName(const BYTE* raw, DWORD count, std::u16string* name);
