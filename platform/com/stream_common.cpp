#include "platform/com/stream_common.h"

#include <algorithm>
#include <vector>

namespace kv::detail {

HRESULT CopyStream(IStream* from, IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* cbRead, ULARGE_INTEGER* cbWritten) {
  if (cbRead != nullptr) cbRead->QuadPart = 0;
  if (cbWritten != nullptr) cbWritten->QuadPart = 0;
  if (to == nullptr) return STG_E_INVALIDPOINTER;
  constexpr ULONG kChunk = 64 * 1024;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<ULONGLONG>(cb.QuadPart, kChunk)));
  ULONGLONG left = cb.QuadPart;
  ULONGLONG totalRead = 0;
  ULONGLONG totalWritten = 0;
  HRESULT hr = S_OK;
  while (left > 0) {
    ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(left, kChunk));
    ULONG got = 0;
    hr = from->Read(buffer.data(), want, &got);
    if (FAILED(hr)) break;
    totalRead += got;
    if (got == 0) {
      hr = S_OK;
      break;
    }
    ULONG put = 0;
    hr = to->Write(buffer.data(), got, &put);
    totalWritten += put;
    if (FAILED(hr)) break;
    if (put < got) {
      hr = STG_E_MEDIUMFULL;
      break;
    }
    left -= got;
    if (got < want) {
      hr = S_OK;
      break;
    }
  }
  if (cbRead != nullptr) cbRead->QuadPart = totalRead;
  if (cbWritten != nullptr) cbWritten->QuadPart = totalWritten;
  return hr;
}

HRESULT SeekTarget(ULONGLONG current, ULONGLONG size, LARGE_INTEGER move, DWORD origin, ULONGLONG* target) {
  __int128 base;
  switch (origin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = current;
      break;
    case STREAM_SEEK_END:
      base = size;
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  __int128 pos = base + move.QuadPart;
  if (pos < 0 || pos > static_cast<__int128>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
  *target = static_cast<ULONGLONG>(pos);
  return S_OK;
}

}  // namespace kv::detail
