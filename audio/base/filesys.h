// IFileSys: the engine's file system, one part of the engine root (CAudExtension). It names the
// folder for new wave files, canonicalises names and tests existence; the wave files themselves,
// folder enumeration and the read cache come with the file layer.
//
// Every IUnknown call goes to the root. Used on the main thread.
#pragma once

#include "audio/base/audapi.h"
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
  virtual const CLSID* GetFileCLSID() = 0;

 protected:
  ~IFileSys() = default;
};
KV_DEFINE_IID(IFileSys, IID_IFileSys)

// The root's file system until the file layer brings its own: data folder, current folder,
// canonical names, existence, delete, rename and disk space. Enumeration and opening give
// E_NOTIMPL.
class CAudBasicFileSys final : public IFileSys {
 public:
  explicit CAudBasicFileSys(IUnknown* outer);

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return m_pOuter->QueryInterface(iid, ppv); }
  ULONG AddRef() override { return m_pOuter->AddRef(); }
  ULONG Release() override { return m_pOuter->Release(); }

  HRESULT GetDiskFree(ULONGLONG* total, ULONGLONG* free) override;
  HRESULT GetWaveFileDir(char* buffer, int size) override;
  HRESULT SetCurrentDir(const char* path) override;
  HRESULT GetCurrentDir(char* buffer, int size) override;
  HRESULT CreateEnumerator(CAudEnumFiles** enumerator) override;
  HRESULT DestroyEnumerator(CAudEnumFiles* enumerator) override;
  int GetMaxFullName() override { return 260; }
  int GetMaxShortName() override { return 14; }
  HRESULT Delete(const char* name) override;
  HRESULT Rename(const char* from, const char* to) override;
  HRESULT GetCanonName(const char* name, char* buffer, int size) override;
  HRESULT SplitPath(const char* path, char* folder, int folderSize, char* file, int fileSize) override;
  BOOL Exists(const char* name) override;
  HRESULT Open(const char* name, int mode, DWORD flags, LONG size, IFile** file) override;
  const CLSID* GetFileCLSID() override { return &CLSID_FileRiffWave; }

 private:
  IUnknown* m_pOuter;
  char m_szCurrentDir[260];
};
