// CIniFile mirrors one INI file: it knows the file's path and moves single values between the file
// and members. CAudConfig (theAudCfg) is the engine's general settings, section [Aud] of AUD.INI.
//
// AUD.INI lies in the configuration root (platform/win/config.h) and holds [Aud] and the device
// sections of CDXConfig. theAudCfg is read when the engine opens and written by the device
// configuration's Save; both on the main thread. The real-time threads read its members without a
// lock: each is one aligned 32-bit value, or a folder that changes only while the engine is idle.
#pragma once

#include <string>

#include "platform/win/types.h"

// The kinds of CIniFile::Transfer; a kind of 0 or more is a text member of that many characters.
constexpr int INI_INT = -1;
constexpr int INI_UINT = -2;
constexpr int INI_LONG = -3;
constexpr int INI_ULONG = -4;
constexpr int INI_FLOAT = -5;

class CIniFile {
 public:
  // The module's file name with everything behind the last "." of its file name replaced by "INI"
  // (left as it is without one; empty when the name cannot be fetched). The path has no length
  // limit.
  explicit CIniFile(HMODULE module);
  // A file by name: relative names lie in the configuration root.
  explicit CIniFile(const char* path);
  virtual ~CIniFile() = default;

  // Moves every value between memory and file (bSave TRUE writes). The base does nothing.
  virtual BOOL UpdateData(BOOL /*bSave*/) { return TRUE; }

  // Moves one value. Reading a missing or empty key takes the default. FALSE for an unknown kind
  // (or when writing fails).
  BOOL Transfer(BOOL bSave, const char* section, const char* key, int kind, void* member, const void* def);

  const char* GetPath() const { return m_path.c_str(); }
  void SetPath(const char* path) { m_path = path != nullptr ? path : ""; }

 private:
  std::string m_path;
};

// The name of the engine's settings file.
constexpr const char* kAudIniName = "AUD.INI";

class CAudConfig : public CIniFile {
 public:
  CAudConfig();

  // Reads (FALSE) or writes (TRUE) [Aud]. FALSE when a folder stays unsettled; _theAudHR then
  // holds E_FAIL. Reading may ask the user for a folder that cannot be made.
  BOOL UpdateData(BOOL bSave) override;

  char m_szPictureDir[260] = {0};
  int m_nPicCacheMB = 20;
  int m_nPicCacheZoom = 128;
  char m_szDataDir[260] = {0};
  int m_bCopyOnImport = 1;
  int m_bReadCache = 0;
  int m_bWriteCache = 0;
  int m_nRecState = 0;
  int m_nDiskBufSize = 64;
  int m_nDiskRecBufSize = 64;
  int m_nExtraDiskBuffers = 2;
  int m_bDither = 1;
  int m_nRecPreAllocSeconds = 240;
  int m_bFlushWriteBeforeRead = 0;
  int m_nFlushMultiple = 1;
  int m_nVolMethod = 1;
  int m_nPanMethod = 1;
  int m_nZeroFillMethod = 2;
  int m_nZeroFillDB = 300;
  float m_fZeroFillLevel = 1e-15f;
  int m_nMixScheme = 0;

 private:
  BOOL XferDir(BOOL bSave, UINT promptId, const char* key, char* folder, const char* subfolder);
};

// The engine's settings, constructed when the library loads.
extern CAudConfig theAudCfg;
