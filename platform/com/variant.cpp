#include "platform/com/variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/com/olestr.h"

// A BSTR points just past a 32-bit byte count; the text is followed by a null character.
BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
  auto* block = static_cast<BYTE*>(std::malloc(sizeof(std::uint32_t) + (std::size_t{length} + 1) * sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const std::uint32_t bytes = length * sizeof(OLECHAR);
  std::memcpy(block, &bytes, sizeof bytes);
  auto* s = reinterpret_cast<BSTR>(block + sizeof(std::uint32_t));
  if (text != nullptr) {
    std::memcpy(s, text, std::size_t{length} * sizeof(OLECHAR));
  } else {
    std::memset(s, 0, std::size_t{length} * sizeof(OLECHAR));
  }
  s[length] = 0;
  return s;
}

BSTR SysAllocString(LPCOLESTR text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(kv::OleStrLen(text)));
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<BYTE*>(text) - sizeof(std::uint32_t));
}

UINT SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<BYTE*>(text) - sizeof(std::uint32_t), sizeof bytes);
  return bytes / sizeof(OLECHAR);
}

void VariantInit(VARIANT* v) {
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (destination == source) return S_OK;
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  }
  VariantClear(destination);
  *destination = copy;
  return S_OK;
}

namespace {

// The number a variant holds, for the numeric targets.
HRESULT ToNumber(const VARIANT& v, double* out) {
  switch (v.vt) {
    case VT_EMPTY: *out = 0.0; return S_OK;
    case VT_I2: *out = v.iVal; return S_OK;
    case VT_I4: *out = v.lVal; return S_OK;
    case VT_R4: *out = v.fltVal; return S_OK;
    case VT_R8: *out = v.dblVal; return S_OK;
    case VT_BOOL: *out = v.boolVal != 0 ? -1.0 : 0.0; return S_OK;
    case VT_BSTR: {
      const std::string text = kv::BstrToUtf8(v.bstrVal);
      const char* begin = text.c_str();
      char* end = nullptr;
      errno = 0;
      const double d = std::strtod(begin, &end);
      if (end == begin) return DISP_E_TYPEMISMATCH;
      while (*end == ' ' || *end == '\t') ++end;
      if (*end != '\0' || !std::isfinite(d)) return DISP_E_TYPEMISMATCH;
      *out = d;
      return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Rounds half to even, as the object model's integer conversions do.
HRESULT ToInteger(double d, double lo, double hi, double* out) {
  if (!std::isfinite(d)) return DISP_E_OVERFLOW;
  const double r = std::nearbyint(d);
  if (r < lo || r > hi) return DISP_E_OVERFLOW;
  *out = r;
  return S_OK;
}

std::string NumberText(const VARIANT& v) {
  char buffer[64];
  switch (v.vt) {
    case VT_I2: std::snprintf(buffer, sizeof buffer, "%d", v.iVal); break;
    case VT_I4: std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(v.lVal)); break;
    case VT_R4: std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(v.fltVal)); break;
    case VT_R8: std::snprintf(buffer, sizeof buffer, "%.15g", v.dblVal); break;
    case VT_BOOL: return v.boolVal != 0 ? "True" : "False";
    default: return std::string();
  }
  return buffer;
}

}  // namespace

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, WORD /*flags*/, VARTYPE vt) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  VARIANT result;
  VariantInit(&result);
  result.vt = vt;
  if (source->vt == vt) return VariantCopy(destination, source);
  if (source->vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  switch (vt) {
    case VT_EMPTY: break;
    case VT_BOOL: {
      if (source->vt == VT_BSTR) {
        const std::string text = kv::BstrToUtf8(source->bstrVal);
        if (text == "True" || text == "true") { result.boolVal = VARIANT_TRUE; break; }
        if (text == "False" || text == "false") { result.boolVal = VARIANT_FALSE; break; }
      }
      double d = 0.0;
      if (HRESULT hr = ToNumber(*source, &d); FAILED(hr)) return hr;
      result.boolVal = d != 0.0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_I2:
    case VT_I4: {
      double d = 0.0;
      if (HRESULT hr = ToNumber(*source, &d); FAILED(hr)) return hr;
      double r = 0.0;
      const bool wide = vt == VT_I4;
      const double lo = wide ? -2147483648.0 : -32768.0;
      const double hi = wide ? 2147483647.0 : 32767.0;
      if (HRESULT hr = ToInteger(d, lo, hi, &r); FAILED(hr)) return hr;
      if (wide) result.lVal = static_cast<LONG>(r); else result.iVal = static_cast<SHORT>(r);
      break;
    }
    case VT_R4:
    case VT_R8: {
      double d = 0.0;
      if (HRESULT hr = ToNumber(*source, &d); FAILED(hr)) return hr;
      if (vt == VT_R8) {
        result.dblVal = d;
      } else {
        if (std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
        result.fltVal = static_cast<float>(d);
      }
      break;
    }
    case VT_BSTR: {
      if (source->vt != VT_EMPTY && source->vt != VT_I2 && source->vt != VT_I4 && source->vt != VT_R4 &&
          source->vt != VT_R8 && source->vt != VT_BOOL) {
        return DISP_E_TYPEMISMATCH;
      }
      result = kv::VariantFromUtf8(NumberText(*source));
      if (result.bstrVal == nullptr) return E_OUTOFMEMORY;
      break;
    }
    default: return DISP_E_BADVARTYPE;
  }
  VariantClear(destination);
  *destination = result;
  return S_OK;
}

namespace kv {

VARIANT VariantFromBool(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

VARIANT VariantFromLong(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT VariantFromDouble(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

VARIANT VariantFromUtf8(std::string_view text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  const std::u16string wide = Utf8ToUtf16(text);
  v.bstrVal = SysAllocStringLen(reinterpret_cast<LPCOLESTR>(wide.data()), static_cast<UINT>(wide.size()));
  return v;
}

std::string BstrToUtf8(BSTR text) {
  if (text == nullptr) return std::string();
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
}

namespace {

void PutLE(std::vector<BYTE>* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<BYTE>(value >> (8 * i)));
}

std::uint64_t GetLE(const BYTE* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t{p[i]} << (8 * i);
  return value;
}

}  // namespace

HRESULT WriteVariant(const VARIANT& value, std::vector<BYTE>* out) {
  if (out == nullptr) return E_POINTER;
  std::vector<BYTE> bytes;
  PutLE(&bytes, value.vt, 2);
  switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I2: PutLE(&bytes, static_cast<std::uint16_t>(value.iVal), 2); break;
    case VT_BOOL: PutLE(&bytes, static_cast<std::uint16_t>(value.boolVal), 2); break;
    case VT_I4: PutLE(&bytes, static_cast<std::uint32_t>(value.lVal), 4); break;
    case VT_R4: {
      std::uint32_t raw = 0;
      std::memcpy(&raw, &value.fltVal, 4);
      PutLE(&bytes, raw, 4);
      break;
    }
    case VT_R8: {
      std::uint64_t raw = 0;
      std::memcpy(&raw, &value.dblVal, 8);
      PutLE(&bytes, raw, 8);
      break;
    }
    case VT_BSTR: {
      const std::string text = BstrToUtf8(value.bstrVal);
      const std::size_t n = text.size();
      if (n < 0xFF) {
        PutLE(&bytes, n, 1);
      } else if (n < 0xFFFF) {
        PutLE(&bytes, 0xFF, 1);
        PutLE(&bytes, n, 2);
      } else if (n <= 0xFFFFFFFFu) {
        PutLE(&bytes, 0xFF, 1);
        PutLE(&bytes, 0xFFFF, 2);
        PutLE(&bytes, n, 4);
      } else {
        return E_INVALIDARG;
      }
      bytes.insert(bytes.end(), text.begin(), text.end());
      break;
    }
    default: return E_INVALIDARG;
  }
  out->insert(out->end(), bytes.begin(), bytes.end());
  return S_OK;
}

HRESULT ReadVariant(const BYTE* data, std::size_t size, std::size_t* offset, VARIANT* value) {
  if (data == nullptr && size != 0) return E_POINTER;
  if (offset == nullptr || value == nullptr) return E_POINTER;
  std::size_t pos = *offset;
  auto take = [&](int n, std::uint64_t* out) {
    if (pos > size || size - pos < static_cast<std::size_t>(n)) return false;
    *out = GetLE(data + pos, n);
    pos += static_cast<std::size_t>(n);
    return true;
  };
  std::uint64_t tag = 0;
  if (!take(2, &tag)) return E_FAIL;
  VARIANT result;
  VariantInit(&result);
  result.vt = static_cast<VARTYPE>(tag);
  std::uint64_t raw = 0;
  switch (tag) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I2:
      if (!take(2, &raw)) return E_FAIL;
      result.iVal = static_cast<SHORT>(raw);
      break;
    case VT_BOOL:
      if (!take(2, &raw)) return E_FAIL;
      result.boolVal = static_cast<VARIANT_BOOL>(raw);
      break;
    case VT_I4:
      if (!take(4, &raw)) return E_FAIL;
      result.lVal = static_cast<LONG>(static_cast<std::uint32_t>(raw));
      break;
    case VT_R4: {
      if (!take(4, &raw)) return E_FAIL;
      const auto bits = static_cast<std::uint32_t>(raw);
      std::memcpy(&result.fltVal, &bits, 4);
      break;
    }
    case VT_R8:
      if (!take(8, &raw)) return E_FAIL;
      std::memcpy(&result.dblVal, &raw, 8);
      break;
    case VT_BSTR: {
      std::uint64_t n = 0;
      if (!take(1, &n)) return E_FAIL;
      if (n == 0xFF) {
        if (!take(2, &n)) return E_FAIL;
        if (n == 0xFFFF && !take(4, &n)) return E_FAIL;
      }
      if (pos > size || size - pos < n) return E_FAIL;
      result = VariantFromUtf8(std::string_view(reinterpret_cast<const char*>(data + pos), n));
      if (result.bstrVal == nullptr) return E_OUTOFMEMORY;
      pos += n;
      break;
    }
    default: return E_FAIL;
  }
  VariantClear(value);
  *value = result;
  *offset = pos;
  return S_OK;
}

HRESULT WriteVariant(IStream* stream, const VARIANT& value) {
  if (stream == nullptr) return E_POINTER;
  std::vector<BYTE> bytes;
  if (HRESULT hr = WriteVariant(value, &bytes); FAILED(hr)) return hr;
  ULONG written = 0;
  HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadVariant(IStream* stream, VARIANT* value) {
  if (stream == nullptr || value == nullptr) return E_POINTER;
  // The record is read piece by piece: tag, fixed payload or string count, then the text.
  auto read = [&](std::vector<BYTE>* into, std::size_t n) {
    const std::size_t at = into->size();
    into->resize(at + n);
    ULONG got = 0;
    HRESULT hr = stream->Read(into->data() + at, static_cast<ULONG>(n), &got);
    return SUCCEEDED(hr) && got == n;
  };
  std::vector<BYTE> bytes;
  if (!read(&bytes, 2)) return E_FAIL;
  const auto tag = static_cast<VARTYPE>(GetLE(bytes.data(), 2));
  switch (tag) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I2:
    case VT_BOOL:
      if (!read(&bytes, 2)) return E_FAIL;
      break;
    case VT_I4:
    case VT_R4:
      if (!read(&bytes, 4)) return E_FAIL;
      break;
    case VT_R8:
      if (!read(&bytes, 8)) return E_FAIL;
      break;
    case VT_BSTR: {
      if (!read(&bytes, 1)) return E_FAIL;
      std::uint64_t n = bytes[2];
      if (n == 0xFF) {
        if (!read(&bytes, 2)) return E_FAIL;
        n = GetLE(bytes.data() + 3, 2);
        if (n == 0xFFFF) {
          if (!read(&bytes, 4)) return E_FAIL;
          n = GetLE(bytes.data() + 5, 4);
        }
      }
      // Read in bounded pieces so that a damaged count cannot demand a huge buffer at once.
      while (n > 0) {
        const std::size_t piece = n < 65536 ? static_cast<std::size_t>(n) : 65536;
        if (!read(&bytes, piece)) return E_FAIL;
        n -= piece;
      }
      break;
    }
    default: return E_FAIL;
  }
  std::size_t offset = 0;
  return ReadVariant(bytes.data(), bytes.size(), &offset, value);
}

}  // namespace kv
