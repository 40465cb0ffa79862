// The little-endian field readers and writers of the MIDI connection records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "midi/midiconnection.h"
#include "platform/mfc/file.h"

namespace kv::midi {

// Writes fields; the file throws on failure.
class RecordWriter {
 public:
  explicit RecordWriter(CFile* file) : m_file(file) {}
  template <class T>
  void Put(const T& value) {
    m_file->Write(&value, sizeof value);
  }
  void Bytes(const BYTE* bytes, DWORD n) {
    if (n > 0) m_file->Write(bytes, n);
  }
  void Text(const std::u16string& text) {
    const auto n = static_cast<std::uint32_t>(text.size());
    Put(n);
    if (n > 0) m_file->Write(text.data(), n * sizeof(char16_t));
  }

 private:
  CFile* m_file;
};

// Reads fields; a short read sets the status to 4 and leaves the field as it was.
class RecordReader {
 public:
  RecordReader(CFile* file, int* status) : m_file(file), m_status(status) {}
  template <class T>
  bool Get(T* value) {
    T read{};
    if (m_file->Read(&read, sizeof read) != sizeof read) {
      Short();
      return false;
    }
    *value = read;
    return true;
  }
  bool Bytes(void* out, std::size_t n) {
    if (n == 0) return true;
    if (m_file->Read(out, static_cast<UINT>(n)) != n) {
      Short();
      return false;
    }
    return true;
  }
  // Whether n more bytes can still be in the file; beyond, status 4.
  bool Fits(ULONGLONG n) {
    const ULONGLONG length = m_file->GetLength();
    const ULONGLONG position = m_file->GetPosition();
    if (position <= length && n <= length - position) return true;
    Short();
    return false;
  }
  void Short() {
    if (m_status != nullptr) *m_status = kRecordShortRead;
  }
  bool Failed() const { return m_status != nullptr && *m_status == kRecordShortRead; }

 private:
  CFile* m_file;
  int* m_status;
};

}  // namespace kv::midi
