// CFileStream: an IStream over a framework file (a disk file or a memory file), so the persistence
// framework reads and writes the file the document hands over.
//
// The adapter lives on the stack of the operation that uses it and owns nothing: its reference
// count is fixed (AddRef 1, Release 0) and it is never deleted through it. Read, Write and Seek
// turn the file's exceptions into E_UNEXPECTED. Used on one thread at a time. A save through it
// gathers its writes in large blocks, as into a file stream.
#pragma once

#include "base/persist.h"
#include "platform/com/stream.h"
#include "platform/mfc/file.h"

class CFileStream final : public IStream, public kv::persist::GatheredWriteTarget {
 public:
  explicit CFileStream(CFile* file) : m_pFile(file) {}
  CFileStream(const CFileStream&) = delete;
  CFileStream& operator=(const CFileStream&) = delete;

  // IID_IUnknown and IID_IStream give this object without counting; E_NOINTERFACE otherwise.
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 0; }
  // Reports what the file delivered, which may be short; S_OK.
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  // Only offsets that fit 32 bits (a high part of 0, or -1 with a negative low part); anything
  // else E_NOTIMPL.
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  // Name "FileStream" unless STATFLAG_NONAME, type stream, size the file's length.
  HRESULT Stat(STATSTG* stat, DWORD flags) override;
  // The file's length; a chunk taken back at the end shrinks the file again.
  HRESULT SetSize(ULARGE_INTEGER newSize) override;
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  CFile* GetFile() const { return m_pFile; }

 private:
  CFile* m_pFile;  // not owned
};
