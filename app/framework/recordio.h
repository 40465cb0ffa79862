// The stored form of window records: DWORDs, GUIDs and the 44-byte WINDOWPLACEMENT, written and
// read little-endian whatever the machine, and a window onto part of a file.
//
// Readers throw CFileException(endOfFile) when fewer bytes come than asked, so a record is read
// whole or not at all; callers catch where the record begins.
#pragma once

#include "platform/mfc/file.h"
#include "platform/ui/messages.h"
#include "platform/win/types.h"

namespace kv::rec {

void WriteDword(CFile* file, DWORD value);
void WriteGuid(CFile* file, const GUID& guid);
void WritePlacement(CFile* file, const WINDOWPLACEMENT& placement);
DWORD ReadDword(CFile* file);
GUID ReadGuid(CFile* file);
WINDOWPLACEMENT ReadPlacement(CFile* file);
// Exactly `count` bytes or endOfFile.
void ReadExact(CFile* file, void* buffer, UINT count);
// The bytes between the position and the end (0 past the end).
ULONGLONG Remaining(const CFile* file);

void EncodeGuid(BYTE* out16, const GUID& guid);
GUID DecodeGuid(const BYTE* in16);

}  // namespace kv::rec

// A read-only view of `length` bytes of another file from `start`: reads stop at its end and
// positions are relative to its start. The other file is borrowed and must outlive it.
class CFileWindow : public CFile {
 public:
  CFileWindow(CFile* file, ULONGLONG start, ULONGLONG length) : m_pFile(file), m_nStart(start), m_nLength(length) {}
  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetPosition() const override { return m_nPosition; }
  ULONGLONG GetLength() const override { return m_nLength; }
  void SetLength(ULONGLONG newLength) override;
  void Flush() override {}
  void Close() override {}
  void Abort() override {}

 private:
  CFile* m_pFile;
  ULONGLONG m_nStart;
  ULONGLONG m_nLength;
  ULONGLONG m_nPosition = 0;
};
