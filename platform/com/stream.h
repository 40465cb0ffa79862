// Byte streams and the persistence interfaces: ISequentialStream, IStream, IPersist,
// IPersistStream, IPersistStreamInit, and the two stream implementations of the layer:
// memory streams over a global memory block and streams over disk files.
//
// Read semantics of the two implementations (callers compare the count read, not the result):
// - memory stream: S_OK, with *pcbRead < cb when the end of the stream is reached;
// - file stream:   S_FALSE when fewer bytes than asked were read (end of file), else S_OK.
// Both allow seeking past the end; a later write fills the gap with zero bytes.
// A stream object may be used from any thread, one call at a time per object; clones of a memory
// stream share one block and must not be used from two threads at once.
#pragma once

#include "platform/com/unknown.h"

KV_GUID(IID_ISequentialStream, 0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);
KV_GUID(IID_IStream, 0x0000000C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
KV_GUID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
KV_GUID(IID_IPersistStream, 0x00000109, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
KV_GUID(IID_IPersistStreamInit, 0x7FD52380, 0x4E07, 0x101B, 0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13);

// Seek origins.
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

// Stat flags.
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;
constexpr DWORD STATFLAG_NOOPEN = 2;

// Storage element types reported by Stat.
constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STGTY_LOCKBYTES = 3;
constexpr DWORD STGTY_PROPERTY = 4;

// Access and creation modes.
constexpr DWORD STGM_READ = 0x00000000;
constexpr DWORD STGM_WRITE = 0x00000001;
constexpr DWORD STGM_READWRITE = 0x00000002;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
constexpr DWORD STGM_PRIORITY = 0x00040000;
constexpr DWORD STGM_CREATE = 0x00001000;
constexpr DWORD STGM_CONVERT = 0x00020000;
constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
constexpr DWORD STGM_DIRECT = 0x00000000;
constexpr DWORD STGM_TRANSACTED = 0x00010000;
constexpr DWORD STGM_NOSCRATCH = 0x00100000;
constexpr DWORD STGM_NOSNAPSHOT = 0x00200000;
constexpr DWORD STGM_SIMPLE = 0x08000000;
constexpr DWORD STGM_DIRECT_SWMR = 0x00400000;
constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;

// Commit flags. (Region locking is not supported by these streams, so its lock types are not
// declared; the POSIX headers use the same names.)
constexpr DWORD STGC_DEFAULT = 0;
constexpr DWORD STGC_OVERWRITE = 1;
constexpr DWORD STGC_ONLYIFCURRENT = 2;
constexpr DWORD STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4;

struct STATSTG {
  LPOLESTR pwcsName;  // task-allocated (CoTaskMemFree) unless STATFLAG_NONAME; may be null
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

class ISequentialStream : public IUnknown {
 public:
  virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

 protected:
  ~ISequentialStream() = default;
};
KV_DEFINE_IID(ISequentialStream, IID_ISequentialStream)

class IStream : public ISequentialStream {
 public:
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER newSize) = 0;
  // Copies up to cb bytes from this stream's position to target's position; both advance.
  virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* cbRead, ULARGE_INTEGER* cbWritten) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  // A second stream on the same data with its own position, starting at this one's.
  virtual HRESULT Clone(IStream** clone) = 0;

 protected:
  ~IStream() = default;
};
using LPSTREAM = IStream*;
KV_DEFINE_IID(IStream, IID_IStream)

class IPersist : public IUnknown {
 public:
  virtual HRESULT GetClassID(CLSID* clsid) = 0;

 protected:
  ~IPersist() = default;
};
KV_DEFINE_IID(IPersist, IID_IPersist)

class IPersistStream : public IPersist {
 public:
  // S_OK when changed since the last save, S_FALSE when not.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;

 protected:
  ~IPersistStream() = default;
};
using LPPERSISTSTREAM = IPersistStream*;
KV_DEFINE_IID(IPersistStream, IID_IPersistStream)

// Same slots as IPersistStream plus InitNew; a distinct interface (it does not derive from
// IPersistStream), as objects answer the two identifiers separately.
class IPersistStreamInit : public IPersist {
 public:
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
  virtual HRESULT InitNew() = 0;

 protected:
  ~IPersistStreamInit() = default;
};
using LPPERSISTSTREAMINIT = IPersistStreamInit*;
KV_DEFINE_IID(IPersistStreamInit, IID_IPersistStreamInit)

// ---- memory streams ---------------------------------------------------------------------------

// A stream whose data is the global memory block hGlobal (see hglobal.h), or a new empty block when
// hGlobal is null. The stream's size is the block's size, and the block is resized to follow it.
// deleteOnRelease frees the block when the last stream on it (the stream and its clones) is
// released. E_INVALIDARG for a null out pointer or a handle that is not a live block;
// E_OUTOFMEMORY when no block or stream can be made.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL deleteOnRelease, IStream** stream);
// The block behind a stream made by CreateStreamOnHGlobal; E_INVALIDARG for any other stream.
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* hGlobal);

// ---- file streams ----------------------------------------------------------------------------

// Opens (or with STGM_CREATE creates or truncates) the file at path as a stream; a Windows path is
// mapped as kv::path::ToPosix does. mode takes
// STGM_READ, STGM_WRITE or STGM_READWRITE with STGM_CREATE or STGM_FAILIFTHERE; share flags are
// accepted and not enforced. STGM_TRANSACTED, STGM_CONVERT and STGM_DELETEONRELEASE give
// STG_E_INVALIDFLAG. Open failures give the Win32 error as an HRESULT (0x80070002 file not found,
// 0x80070003 path not found, 0x80070005 access denied). Stat names the stream by the file's name.
HRESULT SHCreateStreamOnFileA(LPCSTR path, DWORD mode, IStream** stream);
