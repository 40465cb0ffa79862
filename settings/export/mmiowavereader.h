// A RIFF WAVE file read through the multimedia file functions: its format block, where its samples
// lie and how many there are.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/base/audevent.h"
#include "platform/media/mmio.h"

class CMmioWaveReader {
 public:
  // A "fmt " chunk larger than this is refused.
  static constexpr DWORD kMaxFormatSize = 64 * 1024;

  CMmioWaveReader() = default;
  ~CMmioWaveReader() { Close(); }
  CMmioWaveReader(const CMmioWaveReader&) = delete;
  CMmioWaveReader& operator=(const CMmioWaveReader&) = delete;

  // 1 when the file holds a format and data, else -1 (and closed).
  int Open(const char* path);
  // At least 18 bytes while open, else null.
  const tWAVEFORMATEX* GetFormat() const;
  DWORD GetFormatSize() const { return static_cast<DWORD>(m_format.size()); }
  DWORD GetDataSize() const { return m_file != nullptr ? m_dataSize : 0; }
  DWORD GetSampleCount() const { return m_sampleCount; }
  // Exactly `length` bytes from `offset` into the data: 1, or -1 when the seek or read fails.
  int Read(DWORD offset, DWORD length, void* buffer);
  void Close();

 private:
  HMMIO m_file = nullptr;
  std::vector<BYTE> m_format;
  DWORD m_dataOffset = 0;
  DWORD m_dataSize = 0;
  DWORD m_sampleCount = 0;
};
