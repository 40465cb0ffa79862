// IFileSys: the engine's file system, one part of the engine root (CAudExtension), implemented
// by CDosFileSys. It names the folder for new wave files, keeps a current folder, enumerates
// folders, deletes, renames and canonicalises names, reports disk space and opens RIFF wave files
// (CRiffWaveFile). CDosFileSys also carries the process-wide read cache of streaming playback:
// two tables of equal pages of locked memory, one filled by the disk read-ahead while the other
// serves the streaming reads, swapped when a fill is complete. CAudFileSys is a static facade over
// the open engine's IFileSys; CDosEnumFiles lists a folder.
//
// Instance operations run on the caller's thread without a lock. The cache tables are written by
// the read-ahead thread and read by the streaming reads under the wave files' read lock
// (CRiffWaveFile::GetReadCritSect), which SetCacheSize also takes; a swap is one store.
#pragma once

#include <atomic>

#include "audio/base/audapi.h"
#include "audio/base/lockedmem.h"
#include "platform/win/files.h"
#include "platform/com/unknown.h"

class IFile;
class CAudEnumFiles;

class IFileSys : public IUnknown {
 public:
  // Total and free bytes of the data folder's file system.
  virtual HRESULT GetDiskFree(ULONGLONG* total, ULONGLONG* free) = 0;
  // The data folder (at most size - 1 characters, terminated).
  virtual HRESULT GetWaveFileDir(char* buffer, int size) = 0;
  virtual HRESULT SetCurrentDir(const char* path) = 0;
  virtual HRESULT GetCurrentDir(char* buffer, int size) = 0;
  virtual HRESULT CreateEnumerator(CAudEnumFiles** enumerator) = 0;
  virtual HRESULT DestroyEnumerator(CAudEnumFiles* enumerator) = 0;
  virtual int GetMaxFullName() = 0;
  virtual int GetMaxShortName() = 0;
  virtual HRESULT Delete(const char* name) = 0;
  virtual HRESULT Rename(const char* from, const char* to) = 0;
  // The full path of a name; E_FAIL when it does not fit.
  virtual HRESULT GetCanonName(const char* name, char* buffer, int size) = 0;
  virtual HRESULT SplitPath(const char* path, char* folder, int folderSize, char* file, int fileSize) = 0;
  virtual BOOL Exists(const char* name) = 0;
  virtual HRESULT Open(const char* name, int mode, DWORD flags, LONG size, IFile** file) = 0;
  // Opens for reading the wave file a name stands for when a plain file (no link) lies there,
  // its canonical name into canon: one open answers for Exists and GetCanonName. S_FALSE, with
  // nothing opened and the last error kept, when the name needs those steps: nothing there, a
  // link, no wave file, a name too long.
  virtual HRESULT OpenPlain(const char* name, int mode, char* canon, int size, IFile** file) = 0;
  virtual const CLSID* GetFileCLSID() = 0;

 protected:
  ~IFileSys() = default;
};
KV_DEFINE_IID(IFileSys, IID_IFileSys)


// One folder entry of an enumeration.
class CAudEnumFiles {
 public:
  virtual ~CAudEnumFiles() = default;
  virtual BOOL First() = 0;
  virtual BOOL Next() = 0;

  const char* GetName() const { return m_szName; }
  BOOL IsInternal() const { return m_bInternal; }
  BOOL IsDirectory() const { return (m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  BOOL IsReadOnly() const { return (m_dwAttributes & FILE_ATTRIBUTE_READONLY) != 0; }
  BOOL IsHidden() const { return (m_dwAttributes & FILE_ATTRIBUTE_HIDDEN) != 0; }
  BOOL IsSystem() const { return (m_dwAttributes & FILE_ATTRIBUTE_SYSTEM) != 0; }

 protected:
  char m_szName[256] = {0};
  DWORD m_dwAttributes = 0;
  BOOL m_bInternal = FALSE;
};

// The files of one folder. Names whose extension is WAV, WA~ or TMP (any case) are internal.
class CDosEnumFiles final : public CAudEnumFiles {
 public:
  explicit CDosEnumFiles(const char* folder);
  ~CDosEnumFiles() override;
  CDosEnumFiles(const CDosEnumFiles&) = delete;
  CDosEnumFiles& operator=(const CDosEnumFiles&) = delete;

  BOOL First() override;
  BOOL Next() override;
  const WIN32_FIND_DATAA& GetFindData() const { return m_findData; }

 private:
  void Fill();

  WIN32_FIND_DATAA m_findData{};
  HANDLE m_hFind = INVALID_HANDLE_VALUE;
  char m_szPattern[260] = {0};
  int m_cchPattern = 0;
};

// While one lives on a thread, GetCanonName on that thread resolves the links of each folder once:
// a project names hundreds of files in a few folders, and no folder is expected to move while
// its names are read. Names whose last part is a link are still resolved in full. OpenPlain opens
// the names inside a descriptor of their folder, kept until the outermost scope ends.
class CCanonFolderScope {
 public:
  CCanonFolderScope();
  ~CCanonFolderScope();
  CCanonFolderScope(const CCanonFolderScope&) = delete;
  CCanonFolderScope& operator=(const CCanonFolderScope&) = delete;

 private:
  CCanonFolderScope* m_pOuter;
};

class CDosFileSys final : public IFileSys {
 public:
  explicit CDosFileSys(IUnknown* outer);
  ~CDosFileSys();
  CDosFileSys(const CDosFileSys&) = delete;
  CDosFileSys& operator=(const CDosFileSys&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return m_pOuter->QueryInterface(iid, ppv); }
  ULONG AddRef() override { return m_pOuter->AddRef(); }
  ULONG Release() override { return m_pOuter->Release(); }

  HRESULT GetDiskFree(ULONGLONG* total, ULONGLONG* free) override;
  HRESULT GetWaveFileDir(char* buffer, int size) override;
  // The folder must exist; it is kept as written (POSIX names are case-sensitive).
  HRESULT SetCurrentDir(const char* path) override;
  HRESULT GetCurrentDir(char* buffer, int size) override;
  HRESULT CreateEnumerator(CAudEnumFiles** enumerator) override;
  HRESULT DestroyEnumerator(CAudEnumFiles* enumerator) override;
  int GetMaxFullName() override { return 260; }
  int GetMaxShortName() override { return 14; }
  HRESULT Delete(const char* name) override;
  HRESULT Rename(const char* from, const char* to) override;
  // The absolute path with symbolic links of its existing part resolved, so that two names of
  // one file compare equal.
  HRESULT GetCanonName(const char* name, char* buffer, int size) override;
  HRESULT SplitPath(const char* path, char* folder, int folderSize, char* file, int fileSize) override;
  BOOL Exists(const char* name) override;
  // Mode 0 to 15 (bits of CRiffWaveFile); the new file with a reference for the caller.
  HRESULT Open(const char* name, int mode, DWORD flags, LONG size, IFile** file) override;
  HRESULT OpenPlain(const char* name, int mode, char* canon, int size, IFile** file) override;
  const CLSID* GetFileCLSID() override { return &CLSID_FileRiffWave; }

  // ---- the read cache (process-wide) ----
  struct CachePage {
    int file = -1;  // descriptor the data belong to
    LONG offset = -1;
    LONG size = -1;
    CLockedMemBuf buffer;
  };

  // Both tables with max(count, 2) + 1 entries of DiskBufSize KB (rounded up to the read
  // alignment). TRUE at once when nothing changes; FALSE when an allocation fails.
  static BOOL SetCacheSize(int count);
  static void FreeCacheMemory();
  static void ResetCache();
  static void SwapCacheBuffers() { m_ixCache.store(m_ixCache.load() ^ 1); }
  // Entry 1 .. count - 1 of the fill table; any other index (or no tables) the misc buffer.
  static char* GetCacheFillBufPtr(int index);
  static char* GetMiscReadBufPtr();
  static char* GetScratchBufPtr();
  static BOOL SetCacheEntry(int index, int file, LONG offset, LONG size);
  static BOOL CacheLookup(int file, LONG position, char** data, LONG* offset, LONG* size);
  static int GetCacheSize() { return m_cCachePage; }
  // Bytes of one cache buffer (0 without a cache); the disk meter reads it from its own thread.
  static LONG GetCacheBufSize() { return m_cbCacheBuf.load(std::memory_order_relaxed); }
  static LONG GetDiskSeekAlignment() { return m_cbSeekAlign; }
  static LONG GetDiskReadAlignment() { return m_cbReadAlign; }
  static LONG GetPageSize() { return m_cbPage; }

  // The alignment values (set by the first file system; they never change).
  static void InitAlignment();

 private:
  IUnknown* m_pOuter;
  char m_szCurrentDir[260] = {0};

  static LONG m_cbPage;
  static LONG m_cbReadAlign;
  static LONG m_cbSeekAlign;
  static CachePage* m_aCachePage[2];
  static int m_cCachePage;
  static std::atomic<LONG> m_cbCacheBuf;
  static std::atomic<int> m_ixCache;
};

// The open engine's file system for the sequencer: FALSE (or 0) while the engine has none.
class CAudFileSys {
 public:
  static BOOL GetDiskFree(ULONGLONG* total, ULONGLONG* free);
  static BOOL GetWaveFileDir(char* buffer, int size);
  static BOOL SetCurrentDir(const char* path);
  static BOOL GetCurrentDir(char* buffer, int size);
  static BOOL Delete(const char* name);
  static BOOL Rename(const char* from, const char* to);
  static BOOL GetCanonName(const char* name, char* buffer, int size);
  static BOOL CreateEnumerator(CAudEnumFiles** enumerator);
  static BOOL DestroyEnumerator(CAudEnumFiles* enumerator);
  static int GetMaxFullName();
  static int GetMaxShortName();
  static BOOL Exists(const char* name);
};
