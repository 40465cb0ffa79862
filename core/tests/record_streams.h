// Test helpers for stored records: memory streams holding given bytes, the bytes a stream holds,
// and whole-chunk save and load of persist objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/kvcomptr.h"
#include "base/persist.h"
#include "platform/com/stream.h"

namespace kvtest {

using Bytes = std::vector<std::uint8_t>;

// A memory stream positioned at 0 that holds the bytes.
inline KVComPtr<IStream> StreamOf(const Bytes& bytes) {
  IStream* raw = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
  KVComPtr<IStream> stream;
  stream.Attach(raw);
  if (!bytes.empty()) {
    ULONG written = 0;
    EXPECT_EQ(raw->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
  }
  LARGE_INTEGER zero{};
  raw->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

// Everything the stream holds, whatever its position (which is kept).
inline Bytes ContentOf(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER position{};
  stream->Seek(zero, STREAM_SEEK_CUR, &position);
  ULARGE_INTEGER end{};
  stream->Seek(zero, STREAM_SEEK_END, &end);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  Bytes bytes(static_cast<std::size_t>(end.QuadPart));
  ULONG read = 0;
  if (!bytes.empty()) stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  LARGE_INTEGER back{};
  back.QuadPart = static_cast<LONGLONG>(position.QuadPart);
  stream->Seek(back, STREAM_SEEK_SET, nullptr);
  return bytes;
}

inline ULONGLONG PositionOf(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER position{};
  stream->Seek(zero, STREAM_SEEK_CUR, &position);
  return position.QuadPart;
}

// The whole chunk of a persist object.
inline Bytes SaveChunk(IPersistStreamInit* object) {
  KVComPtr<IStream> stream = StreamOf({});
  EXPECT_EQ(object->Save(stream, TRUE), S_OK);
  return ContentOf(stream);
}

inline HRESULT LoadChunk(IPersistStreamInit* object, const Bytes& bytes) {
  KVComPtr<IStream> stream = StreamOf(bytes);
  return object->Load(stream);
}

// The body of a chunk (the bytes after its 12-byte header).
inline Bytes BodyOf(const Bytes& chunk) { return chunk.size() > 12 ? Bytes(chunk.begin() + 12, chunk.end()) : Bytes{}; }

// A chunk of a version-0 object of the class around the body.
inline Bytes ChunkOf(WORD classId, const Bytes& body) {
  Bytes chunk(12);
  const std::uint64_t length = 12 + body.size();
  const std::uint32_t id = MakePersistId(classId, 0);
  std::memcpy(chunk.data(), &length, 8);
  std::memcpy(chunk.data() + 8, &id, 4);
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

// Little-endian building blocks of stored forms.
inline void Put(Bytes& bytes, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void PutBytes(Bytes& bytes, std::initializer_list<std::uint8_t> list) {
  bytes.insert(bytes.end(), list.begin(), list.end());
}

}  // namespace kvtest
