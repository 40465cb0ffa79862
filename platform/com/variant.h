// VARIANT and BSTR: the automation value of the object model, as far as the program's typed
// values use it (booleans, 16/32-bit integers, floats, doubles and strings), with the type
// conversions and one stored byte form shared by every place that keeps VARIANTs (page streams,
// presets).
//
// A BSTR is a length-prefixed, null-terminated UTF-16 string; a null BSTR is the empty string.
//
// Stored form of one VARIANT: the 2-byte type tag (little endian), then
//   VT_EMPTY, VT_NULL: nothing;
//   VT_I2, VT_BOOL: 2 bytes;  VT_I4, VT_R4: 4 bytes;  VT_R8: 8 bytes (little endian);
//   VT_BSTR: the UTF-8 byte count in 1 byte, or 0xFF and 2 bytes, or 0xFF 0xFFFF and 4 bytes;
//   then that many bytes of UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/stream.h"
#include "platform/com/unknown.h"

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using BSTR = OLECHAR*;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_BOOL = 11,
};

constexpr HRESULT DISP_E_OVERFLOW = MakeHresult(0x8002000A);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHresult(0x80020008);

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    SHORT iVal;
    LONG lVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
  };
};

BSTR SysAllocString(LPCOLESTR text);
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

void VariantInit(VARIANT* v);
// Frees a held string; the variant becomes VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
// Converts source to type vt into destination (which may be source). A failed conversion gives
// DISP_E_TYPEMISMATCH (no conversion exists or the text does not read as a number), or
// DISP_E_OVERFLOW (the number does not fit), and leaves destination unchanged.
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, WORD flags, VARTYPE vt);

namespace kv {

// Makers of filled variants; a caller clears string variants with VariantClear.
VARIANT VariantFromBool(bool value);
VARIANT VariantFromLong(LONG value);
VARIANT VariantFromDouble(double value);
VARIANT VariantFromUtf8(std::string_view text);
// The UTF-8 text of a BSTR (empty for null).
std::string BstrToUtf8(BSTR text);

// A variant that clears itself.
class CVariant {
 public:
  CVariant() { VariantInit(&m_v); }
  explicit CVariant(const VARIANT& taken) : m_v(taken) {}
  ~CVariant() { VariantClear(&m_v); }
  CVariant(const CVariant&) = delete;
  CVariant& operator=(const CVariant&) = delete;
  VARIANT* operator&() { return &m_v; }
  VARIANT& Get() { return m_v; }
  const VARIANT& Get() const { return m_v; }

 private:
  VARIANT m_v;
};

// The stored form: appended to out. E_INVALIDARG for a type without a stored form.
HRESULT WriteVariant(const VARIANT& value, std::vector<BYTE>* out);
// Reads one stored variant from data starting at *offset, which advances past it. A truncated
// record or an unknown type tag gives E_FAIL and leaves *value and *offset unchanged.
HRESULT ReadVariant(const BYTE* data, std::size_t size, std::size_t* offset, VARIANT* value);
// The same over a stream: the write fails with the stream's error; a read that runs short or
// meets an unknown tag gives E_FAIL.
HRESULT WriteVariant(IStream* stream, const VARIANT& value);
HRESULT ReadVariant(IStream* stream, VARIANT* value);

}  // namespace kv
