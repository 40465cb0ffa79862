#include "audio/base/inifile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/base/audapi.h"
#include "audio/base/audstrings.h"
#include "base/pathutil.h"
#include "audio/base/auduser.h"
#include "platform/ui/commdlg.h"
#include "platform/win/files.h"
#include "platform/win/path.h"
#include "platform/win/profile.h"

CAudConfig theAudCfg;

namespace {


bool FolderExists(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

CIniFile::CIniFile(HMODULE module) {
  char name[4096] = {0};
  const DWORD n = GetModuleFileNameA(module, name, sizeof(name));
  if (n == 0 || n >= sizeof(name)) return;
  m_path = name;
  // Only a dot of the file name counts: folders may hold dots on this system.
  const std::size_t dot = m_path.rfind('.');
  const std::size_t slash = m_path.find_last_of("/\\");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) m_path.replace(dot + 1, std::string::npos, "INI");
}

CIniFile::CIniFile(const char* path) : m_path(path != nullptr ? path : "") {}

BOOL CIniFile::Transfer(BOOL bSave, const char* section, const char* key, int kind, void* member, const void* def) {
  if (kind < INI_FLOAT || member == nullptr) return FALSE;
  char buffer[256] = {0};
  if (bSave) {
    switch (kind) {
      case INI_INT: std::snprintf(buffer, sizeof(buffer), "%d", *static_cast<int*>(member)); break;
      case INI_UINT: std::snprintf(buffer, sizeof(buffer), "%u", *static_cast<unsigned*>(member)); break;
      case INI_LONG: std::snprintf(buffer, sizeof(buffer), "%ld", static_cast<long>(*static_cast<LONG*>(member))); break;
      case INI_ULONG:
        std::snprintf(buffer, sizeof(buffer), "%lu", static_cast<unsigned long>(*static_cast<ULONG*>(member)));
        break;
      case INI_FLOAT: std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(*static_cast<float*>(member))); break;
      default: {
        // A text member holds at most `kind` characters, terminated or not.
        const char* text = static_cast<const char*>(member);
        const std::size_t limit = std::min<std::size_t>(static_cast<std::size_t>(kind), sizeof(buffer) - 1);
        std::size_t n = 0;
        while (n < limit && text[n] != 0) ++n;
        std::memcpy(buffer, text, n);
        buffer[n] = 0;
        break;
      }
    }
    WritePrivateProfileStringA(section, key, buffer, m_path.c_str());
    return TRUE;
  }
  GetPrivateProfileStringA(section, key, "", buffer, sizeof(buffer), m_path.c_str());
  const bool missing = buffer[0] == 0;
  switch (kind) {
    case INI_INT: *static_cast<int*>(member) = missing ? *static_cast<const int*>(def) : std::atoi(buffer); break;
    case INI_UINT:
      *static_cast<unsigned*>(member) =
          missing ? *static_cast<const unsigned*>(def) : static_cast<unsigned>(std::atol(buffer));
      break;
    case INI_LONG:
      *static_cast<LONG*>(member) = missing ? *static_cast<const LONG*>(def) : static_cast<LONG>(std::atol(buffer));
      break;
    case INI_ULONG:
      *static_cast<ULONG*>(member) = missing ? *static_cast<const ULONG*>(def) : static_cast<ULONG>(std::atol(buffer));
      break;
    case INI_FLOAT:
      *static_cast<float*>(member) = missing ? *static_cast<const float*>(def) : static_cast<float>(std::atof(buffer));
      break;
    default:
      kv::audio::CopyText(static_cast<char*>(member), kind, missing ? static_cast<const char*>(def) : buffer);
      break;
  }
  return TRUE;
}

CAudConfig::CAudConfig() : CIniFile(kAudIniName) {}

BOOL CAudConfig::UpdateData(BOOL bSave) {
  static const int k20 = 20, k128 = 128, k1 = 1, k0 = 0, k64 = 64, k2 = 2, k240 = 240, k300 = 300;
  const char* const s = "Aud";
  Transfer(bSave, s, "PicCacheMB", INI_INT, &m_nPicCacheMB, &k20);
  Transfer(bSave, s, "PicCacheZoom", INI_INT, &m_nPicCacheZoom, &k128);
  Transfer(bSave, s, "PictureDir", sizeof(m_szPictureDir), m_szPictureDir, "");
  Transfer(bSave, s, "DataDir", sizeof(m_szDataDir), m_szDataDir, "");
  Transfer(bSave, s, "CopyOnImport", INI_INT, &m_bCopyOnImport, &k1);
  Transfer(bSave, s, "ReadCache", INI_INT, &m_bReadCache, &k0);
  Transfer(bSave, s, "WriteCache", INI_INT, &m_bWriteCache, &k0);
  Transfer(bSave, s, "VolMethod", INI_INT, &m_nVolMethod, &k1);
  Transfer(bSave, s, "PanMethod", INI_INT, &m_nPanMethod, &k1);
  Transfer(bSave, s, "DiskBufSize", INI_INT, &m_nDiskBufSize, &k64);
  Transfer(bSave, s, "DiskRecBufSize", INI_INT, &m_nDiskRecBufSize, &k64);
  Transfer(bSave, s, "ExtraDiskBuffers", INI_INT, &m_nExtraDiskBuffers, &k2);
  Transfer(bSave, s, "Dither", INI_INT, &m_bDither, &k1);
  Transfer(bSave, s, "ZeroFillMethod", INI_INT, &m_nZeroFillMethod, &k2);
  Transfer(bSave, s, "MixScheme", INI_INT, &m_nMixScheme, &k0);
  Transfer(bSave, s, "RecPreAllocSeconds", INI_INT, &m_nRecPreAllocSeconds, &k240);
  Transfer(bSave, s, "ZeroFillDB", INI_INT, &m_nZeroFillDB, &k300);
  Transfer(bSave, s, "FlushWriteBeforeRead", INI_INT, &m_bFlushWriteBeforeRead, &k0);
  Transfer(bSave, s, "FlushMultiple", INI_INT, &m_nFlushMultiple, &k1);

  if (m_nZeroFillDB < 60) m_nZeroFillDB = 60;
  if (m_nZeroFillDB > 300) m_nZeroFillDB = 300;
  m_fZeroFillLevel = static_cast<float>(std::pow(10.0, -m_nZeroFillDB * 0.05));
  m_nRecState = 0;

  if (!XferDir(bSave, IDS_AUD_FIND_DATADIR, "DataDir", m_szDataDir, "Audio Data")) return FALSE;
  if (!XferDir(bSave, IDS_AUD_FIND_PICTUREDIR, "PictureDir", m_szPictureDir, "Picture Cache")) return FALSE;
  if (bSave) return TRUE;
  if (m_nDiskBufSize < 1) m_nDiskBufSize = 64;
  if (m_nDiskRecBufSize < 1) m_nDiskRecBufSize = 64;
  if (m_nPicCacheZoom < 1) m_nPicCacheZoom = 128;
  if (m_nRecPreAllocSeconds < 0) m_nRecPreAllocSeconds = 240;
  return TRUE;
}

BOOL CAudConfig::XferDir(BOOL bSave, UINT promptId, const char* key, char* folder, const char* subfolder) {
  constexpr int kSize = 260;
  const std::string base = kv::audio::AudUserDataFolder();
  const std::string fallback = base.empty() ? std::string() : base + "/" + subfolder;
  bool settled = false;
  if (folder[0] == 0) {
    if (fallback.empty() || fallback.size() >= static_cast<std::size_t>(kSize)) {
      _theAudHR = E_FAIL;
      return FALSE;
    }
    kv::audio::CopyText(folder, kSize, fallback.c_str());
    settled = true;
  }
  if (!FolderExists(folder)) {
    if (SUCCEEDED(MakeDirectories(folder, -1))) {
      settled = true;
    } else {
      char chosen[kSize] = {0};
      const std::string missing = folder;
      if (kv::audio::AudBrowseForFolder(kv::audio::AudString(promptId), chosen, missing.c_str()) && chosen[0] != 0) {
        kv::audio::CopyText(folder, kSize, chosen);
      } else {
        if (fallback.empty() || FAILED(MakeDirectories(fallback.c_str(), -1))) {
          _theAudHR = E_FAIL;
          return FALSE;
        }
        char text[kSize + 64];
        std::snprintf(text, sizeof(text), kv::audio::AudString(IDS_AUD_DIR_SET_TO), fallback.c_str());
        kv::audio::AudMessageBox(text, kv::audio::AudString(promptId), MB_OK | MB_ICONINFORMATION);
        kv::audio::CopyText(folder, kSize, fallback.c_str());
      }
      settled = true;
    }
  }
  if (settled) WritePrivateProfileStringA("Aud", key, folder, GetPath());
  return Transfer(bSave, "Aud", key, kSize, folder, "");
}
