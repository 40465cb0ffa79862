// Streams for the format tests: memory streams made from bytes, and a stream that refuses
// writes past a limit or fails reads, to reach the fault paths.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/hglobal.h"
#include "platform/com/stream.h"

inline kv::ComPtr<IStream> StreamOf(const std::vector<BYTE>& bytes) {
  kv::ComPtr<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ULONG written = 0;
  if (!bytes.empty()) {
    EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
  }
  EXPECT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
  return stream;
}

inline std::vector<BYTE> BytesOf(IStream* stream) {
  STATSTG stat{};
  EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  EXPECT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
  ULONG read = 0;
  if (!bytes.empty()) {
    EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
  }
  return bytes;
}

inline ULONGLONG PositionOf(IStream* stream) {
  ULARGE_INTEGER pos{};
  EXPECT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &pos), S_OK);
  return pos.QuadPart;
}

// Wraps a memory stream: writes stop after `writeLimit` bytes (a short write, or `writeError`
// when set), reads fail with `readError` when set.
class FaultyStream final : public kv::ComObject<IStream> {
 public:
  FaultyStream() { CreateStreamOnHGlobal(nullptr, TRUE, &inner_); }

  ULONG writeLimit = 0xFFFFFFFF;
  HRESULT writeError = S_OK;
  HRESULT readError = S_OK;

  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    if (FAILED(readError)) {
      if (read) *read = 0;
      return readError;
    }
    return inner_->Read(pv, cb, read);
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    ULONG allowed = cb <= writeLimit ? cb : writeLimit;
    writeLimit -= allowed;
    if (allowed < cb && FAILED(writeError)) {
      if (written) *written = 0;
      return writeError;
    }
    return inner_->Write(pv, allowed, written);
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override { return inner_->Seek(move, origin, pos); }
  HRESULT SetSize(ULARGE_INTEGER size) override { return inner_->SetSize(size); }
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override {
    return inner_->CopyTo(target, cb, r, w);
  }
  HRESULT Commit(DWORD flags) override { return inner_->Commit(flags); }
  HRESULT Revert() override { return inner_->Revert(); }
  HRESULT LockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override { return inner_->LockRegion(o, cb, t); }
  HRESULT UnlockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override {
    return inner_->UnlockRegion(o, cb, t);
  }
  HRESULT Stat(STATSTG* stat, DWORD flags) override { return inner_->Stat(stat, flags); }
  HRESULT Clone(IStream** clone) override { return inner_->Clone(clone); }

  IStream* Inner() { return inner_.Get(); }

 private:
  kv::ComPtr<IStream> inner_;
};

inline kv::ComPtr<FaultyStream> MakeFaultyStream() {
  FaultyStream* raw = nullptr;
  EXPECT_EQ(kv::NewComObject(&raw), S_OK);
  kv::ComPtr<FaultyStream> stream;
  stream.Attach(raw);
  return stream;
}
