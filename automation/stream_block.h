// The blocks of which every automation record is made, and small exact-read helpers.
//
// A block is an optional little-endian 32-bit byte count followed by that many bytes; whether
// the count is present is fixed by the field's place in a record, never stored. Readers check a
// stored count against the one the field must have, so no length taken from a stream decides
// how much is read.
#pragma once

#include "platform/com/stream.h"

// Writes the count (4 bytes) when fWithCount is set, then the data unless cb is 0. *pcbWritten
// (may be null) receives the bytes written, the count included. A write error is returned as it
// is; fewer bytes written than asked give STG_E_WRITEFAULT; a null stream STG_E_INVALIDPOINTER.
[[nodiscard]] HRESULT WriteStreamBlock(IStream* stream, ULONG cb, const void* data, ULONG* pcbWritten,
                                       BOOL fWithCount);

// Reads a block of exactly cb bytes into dest. With fWithCount the stored count must equal cb
// (else STG_E_INVALIDHEADER). Short reads give STG_E_READFAULT; a read error is returned as it
// is; a null stream STG_E_INVALIDPOINTER. *pcbRead (may be null) receives the bytes read.
[[nodiscard]] HRESULT ReadStreamBlock(IStream* stream, ULONG cb, void* dest, ULONG* pcbRead, BOOL fWithCount);

// The bytes between the stream's position and its end (0 when the position is past the end).
[[nodiscard]] HRESULT GetStreamRemaining(IStream* stream, ULONGLONG* remaining);

// Little-endian encoding of the stored fields.
namespace kv::le {
inline void Put16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
inline void Put32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
inline void Put64(BYTE* p, ULONGLONG v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
inline WORD Get16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline DWORD Get32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
inline ULONGLONG Get64(const BYTE* p) {
  return static_cast<ULONGLONG>(Get32(p)) | (static_cast<ULONGLONG>(Get32(p + 4)) << 32);
}
// A GUID in its stored form: Data1, Data2, Data3 little-endian, then the 8 bytes of Data4.
inline void PutGuid(BYTE* p, const GUID& g) {
  Put32(p, g.Data1);
  Put16(p + 4, g.Data2);
  Put16(p + 6, g.Data3);
  for (int i = 0; i < 8; ++i) p[8 + i] = g.Data4[i];
}
inline GUID GetGuid(const BYTE* p) {
  GUID g{Get32(p), Get16(p + 4), Get16(p + 6), {}};
  for (int i = 0; i < 8; ++i) g.Data4[i] = p[8 + i];
  return g;
}
}  // namespace kv::le
