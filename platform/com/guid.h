// GUID creation and the registry's text form of a GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// upper-case hexadecimal when written, either case accepted when read.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/unknown.h"

// A random (version 4) GUID. E_INVALIDARG for null; E_FAIL when no randomness is available.
HRESULT CoCreateGuid(GUID* guid);
// Writes the 38 characters and a terminator; returns 39, or 0 when cchMax is below 39 or buf null.
int StringFromGUID2(REFGUID guid, LPOLESTR buf, int cchMax);
// A task-allocated copy of the text form; E_INVALIDARG for null out, E_OUTOFMEMORY.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
// Parse the braced text form. A null string gives GUID_NULL and S_OK. Malformed text gives
// CO_E_CLASSSTRING (CLSIDFromString) or E_INVALIDARG (IIDFromString), with *out unchanged.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);

namespace kv {
std::string GuidToString(const GUID& guid);
// Exactly the braced form (no surrounding space); false with *guid unchanged otherwise.
bool GuidFromString(std::string_view text, GUID* guid);
}  // namespace kv
