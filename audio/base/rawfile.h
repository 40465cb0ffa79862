// Small POSIX helpers under the engine's file layer: descriptors opened close-on-exec with an
// unbuffered (O_DIRECT) try and a buffered fallback, whole transfers at an offset, and a walker
// over the chunks of a RIFF file that bounds every size by the file's length.
//
// Stateless apart from the descriptors the callers own; usable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::audio {

constexpr std::uint32_t FourCC(const char (&id)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(id[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(id[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(id[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(id[3])) << 24;
}

// Flags of OpenRaw.
constexpr int kRawRead = 1;
constexpr int kRawWrite = 2;
constexpr int kRawCreate = 4;     // create or truncate
constexpr int kRawDirect = 8;     // try O_DIRECT, fall back to buffered where refused
constexpr int kRawNoFollow = 16;  // a link as the last part fails (ELOOP)

// A descriptor (close-on-exec), or -1 with errno set. *direct tells whether O_DIRECT held.
int OpenRaw(const char* path, int flags, bool* direct = nullptr);
// The same inside an open folder, the name taken as it stands (no Windows form converted); a
// folder below 0 stands for the current directory, as OpenRaw.
int OpenRawAt(int folder, const char* path, int flags, bool* direct = nullptr);
void CloseRaw(int& fd);

// Transfers all bytes at the offset, retrying short transfers. A read that meets the end of the
// file succeeds with fewer bytes (*done tells how many). A descriptor opened unbuffered drops
// O_DIRECT when the kernel refuses an unaligned transfer and tries once more.
bool ReadAt(int fd, std::int64_t offset, void* buffer, std::size_t bytes, std::size_t* done);
bool WriteAt(int fd, std::int64_t offset, const void* buffer, std::size_t bytes, std::size_t* done);
// Length of the open file, -1 on failure.
std::int64_t FileLength(int fd);
bool SetFileLength(int fd, std::int64_t length);

struct RiffChunk {
  std::uint32_t id = 0;
  std::uint32_t size = 0;       // as stored
  std::int64_t header = 0;      // offset of the chunk's id
  std::int64_t data = 0;        // offset of its content
  std::uint32_t formType = 0;   // RIFF and LIST: the four bytes after the size
};

// Bytes of the file read already (a header read at once): reads inside them are served from
// them, others from the file.
struct HeldBytes {
  std::int64_t offset = 0;
  std::size_t size = 0;
  const unsigned char* bytes = nullptr;
};
// ReadAt, served from the held bytes where they hold the whole range.
bool ReadHeldAt(const HeldBytes* held, int fd, std::int64_t offset, void* buffer, std::size_t bytes, std::size_t* done);

// Reads the chunk header at `offset`; false when fewer than 8 bytes (12 for RIFF/LIST) remain
// before `end`.
bool ReadChunkHeader(int fd, std::int64_t offset, std::int64_t end, RiffChunk* chunk, const HeldBytes* held = nullptr);
// Steps from `offset` chunk by chunk (sizes rounded up to even, as RIFF pads) until `end`, for
// the first chunk with the id (and form type when non-zero). False when none is found.
bool FindChunk(int fd, std::int64_t offset, std::int64_t end, std::uint32_t id, std::uint32_t formType,
               RiffChunk* found, const HeldBytes* held = nullptr);
// The offset behind a chunk's content, with or without the RIFF pad byte.
inline std::int64_t ChunkEnd(const RiffChunk& chunk, bool pad) {
  return chunk.data + chunk.size + (pad ? (chunk.size & 1u) : 0u);
}

inline std::uint32_t LoadU32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}
inline void StoreU32(void* p, std::uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
  b[2] = static_cast<unsigned char>(v >> 16);
  b[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace kv::audio
