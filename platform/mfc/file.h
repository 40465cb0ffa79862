// CFile: the framework's binary file, over a POSIX file descriptor; the base of CMemFile and
// COleStreamFile, whose callers see all three through the same virtual operations.
//
// Errors are thrown as CFileException (see exceptions.h) with the Win32 error code of the failure
// and the file's path; Open reports instead of throwing. Paths may be Windows paths (mapped as
// kv::path::ToPosix does). Share flags are accepted and not enforced; text mode is binary.
// A CFile object is used by one thread at a time.
#pragma once

#include <ctime>

#include "platform/mfc/cstring.h"
#include "platform/mfc/exceptions.h"
#include "platform/win/types.h"

struct CFileStatus {
  std::time_t m_ctime;  // seconds since 1970
  std::time_t m_mtime;
  std::time_t m_atime;
  ULONGLONG m_size;
  BYTE m_attribute;  // 0x01 read-only, 0x10 folder
  char m_szFullName[MAX_PATH];
};

class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum SeekPosition : UINT { begin = 0x0, current = 0x1, end = 0x2 };

  CFile() = default;
  // Opens or throws CFileException.
  CFile(LPCSTR fileName, UINT openFlags);
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  // Closes an open file, ignoring errors.
  virtual ~CFile();

  // modeCreate creates the file or empties it (kept as it is with modeNoTruncate); without it the
  // file must exist. FALSE on failure, with the exception's fields filled in when error is given.
  // A folder cannot be opened (accessDenied).
  virtual BOOL Open(LPCSTR fileName, UINT openFlags, CFileException* error = nullptr);
  // The number of bytes read; 0 at the end of the file.
  virtual UINT Read(void* buffer, UINT count);
  // Writes everything or throws (diskFull when the medium is full).
  virtual void Write(const void* buffer, UINT count);
  // The new position; a position before the start throws badSeek. Past the end is allowed; a
  // later write fills the gap with zero bytes.
  virtual ULONGLONG Seek(LONGLONG offset, UINT from);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  virtual ULONGLONG GetPosition() const;
  virtual ULONGLONG GetLength() const;
  virtual void SetLength(ULONGLONG newLength);
  // Makes what was written durable.
  virtual void Flush();
  // Throws when closing reports an error (data may not have been written).
  virtual void Close();
  // Closes without throwing.
  virtual void Abort();

  virtual CString GetFileName() const;   // "song.kvw"
  virtual CString GetFileTitle() const;  // "song"
  virtual CString GetFilePath() const;   // the absolute path
  virtual void SetFilePath(LPCSTR newName);
  BOOL GetStatus(CFileStatus& status) const;

  static BOOL GetStatus(LPCSTR fileName, CFileStatus& status);
  static void Remove(LPCSTR fileName);
  // Fails (accessDenied) when newName exists; callers rely on it.
  static void Rename(LPCSTR oldName, LPCSTR newName);

 protected:
  // Throws CFileException for errno err from the operation on this file.
  [[noreturn]] void ThrowErrno(int err, int defaultCause) const;
  [[noreturn]] void ThrowNotOpen() const;

  CString m_strFileName;  // as given to Open or SetFilePath, made absolute

 private:
  int fd_ = -1;
  UINT flags_ = 0;
};
