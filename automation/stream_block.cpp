#include "automation/stream_block.h"

HRESULT WriteStreamBlock(IStream* stream, ULONG cb, const void* data, ULONG* pcbWritten, BOOL fWithCount) {
  if (pcbWritten) *pcbWritten = 0;
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  ULONG total = 0;
  if (fWithCount) {
    BYTE count[4];
    kv::le::Put32(count, cb);
    ULONG written = 0;
    HRESULT hr = stream->Write(count, sizeof(count), &written);
    total += written;
    if (pcbWritten) *pcbWritten = total;
    if (FAILED(hr)) return hr;
    if (written != sizeof(count)) return STG_E_WRITEFAULT;
  }
  if (cb != 0) {
    if (data == nullptr) return STG_E_INVALIDPOINTER;
    ULONG written = 0;
    HRESULT hr = stream->Write(data, cb, &written);
    total += written;
    if (pcbWritten) *pcbWritten = total;
    if (FAILED(hr)) return hr;
    if (written != cb) return STG_E_WRITEFAULT;
  }
  return S_OK;
}

HRESULT ReadStreamBlock(IStream* stream, ULONG cb, void* dest, ULONG* pcbRead, BOOL fWithCount) {
  if (pcbRead) *pcbRead = 0;
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  ULONG total = 0;
  if (fWithCount) {
    BYTE count[4];
    ULONG read = 0;
    HRESULT hr = stream->Read(count, sizeof(count), &read);
    total += read;
    if (pcbRead) *pcbRead = total;
    if (FAILED(hr)) return hr;
    if (read != sizeof(count)) return STG_E_READFAULT;
    if (kv::le::Get32(count) != cb) return STG_E_INVALIDHEADER;
  }
  if (cb != 0) {
    if (dest == nullptr) return STG_E_INVALIDPOINTER;
    ULONG read = 0;
    HRESULT hr = stream->Read(dest, cb, &read);
    total += read;
    if (pcbRead) *pcbRead = total;
    if (FAILED(hr)) return hr;
    if (read != cb) return STG_E_READFAULT;
  }
  return S_OK;
}

HRESULT GetStreamRemaining(IStream* stream, ULONGLONG* remaining) {
  if (remaining == nullptr) return E_POINTER;
  *remaining = 0;
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  ULARGE_INTEGER position{};
  HRESULT hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &position);
  if (FAILED(hr)) return hr;
  ULONGLONG size = 0;
  STATSTG stat{};
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
    size = stat.cbSize.QuadPart;
  } else {
    // Streams that cannot tell their size still know where their end is.
    ULARGE_INTEGER end{};
    hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_END, &end);
    if (FAILED(hr)) return hr;
    hr = stream->Seek(LARGE_INTEGER{static_cast<LONGLONG>(position.QuadPart)}, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    size = end.QuadPart;
  }
  if (size > position.QuadPart) *remaining = size - position.QuadPart;
  return S_OK;
}
