// The state of one Standard MIDI file read, shared by the reader and the placement of
// system-exclusive messages; and the buffered byte source they read through.
#pragma once

#include <algorithm>
#include <climits>
#include <vector>

#include "core/xtime.h"
#include "platform/mfc/file.h"
#include "platform/win/types.h"

class CSeq;
class CStream;

namespace kv::projfile {

// Reads a CFile through a buffer from a logical position (a file in memory in place); every read
// is bounded by the file's end and reports a short read instead of throwing.
class MidiByteSource {
 public:
  explicit MidiByteSource(CFile* file);
  // Whether the position and length could be had.
  bool Valid() const { return m_valid; }
  bool Read(void* data, size_t count);
  bool ReadByte(BYTE* value) {
    if (m_pos >= m_bufferStart && m_pos < m_bufferStart + m_bufferLength) {
      *value = m_data[static_cast<size_t>(m_pos - m_bufferStart)];
      ++m_pos;
      return true;
    }
    return Read(value, 1);
  }
  // The bytes from the position to the end of the buffer, read in place (none when the position
  // lies outside it); Advance moves over some of them.
  const BYTE* Window(size_t* available) const {
    if (m_pos < m_bufferStart || m_pos >= m_bufferStart + m_bufferLength) {
      *available = 0;
      return nullptr;
    }
    const size_t offset = static_cast<size_t>(m_pos - m_bufferStart);
    *available = m_bufferLength - offset;
    return m_data + offset;
  }
  void Advance(size_t count) { m_pos += count; }
  // Looks at the next count bytes without moving; false when fewer remain.
  bool Peek(void* data, size_t count);
  bool Seek(ULONGLONG position);
  bool Skip(ULONGLONG count) { return count <= Remaining() && Seek(m_pos + count); }
  ULONGLONG Position() const { return m_pos; }
  ULONGLONG Length() const { return m_length; }
  ULONGLONG Remaining() const { return m_pos < m_length ? m_length - m_pos : 0; }
  // Leaves the file at the logical position (for whoever reads on after this source).
  void SyncFile();

 private:
  bool Fill();

  CFile* m_file;
  bool m_valid = true;
  ULONGLONG m_pos = 0;
  ULONGLONG m_length = 0;
  std::vector<BYTE> m_buffer;
  // The buffered bytes: the buffer's, or a file in memory's own.
  const BYTE* m_data = nullptr;
  ULONGLONG m_bufferStart = 0;
  size_t m_bufferLength = 0;
};

}  // namespace kv::projfile

class CMidiFileReadState {
 public:
  CSeq* seq = nullptr;
  WORD division = 960;
  int factor = 1;  // 960 / division where that is whole, else 0
  int format = 1;
  int bankCounter = 0;
  int droppedSysx = 0;

  // File ticks to model ticks (absolute times; clamped to the tick range).
  TIME FileTicksToTicks(LONGLONG fileTicks) const { return FileTicksToTicks(factor, division, fileTicks); }
  static TIME FileTicksToTicks(int factor, WORD division, LONGLONG fileTicks) {
    const LONGLONG ticks = factor != 0 ? fileTicks * factor : fileTicks * 960 / division;
    return static_cast<TIME>(std::clamp<LONGLONG>(ticks, 0, INT_MAX));
  }
  // The first stream of the track that receives events of the channel in this chunk, made when
  // missing; null when there is none (a channel outside 0..15 in format 0, out of memory).
  CStream* GetStreamForEvent(int chunkIndex, int channel);
  // Appends at the end of the stream; false when the insertion failed.
  static bool Append(CStream* stream, CEvent* event);
};
