#include "base/regkey.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

HKEY RootFromCode(int code) {
  switch (code) {
    case -1:
      return HKEY_LOCAL_MACHINE;
    case -2:
      return HKEY_CURRENT_USER;
    case -3:
      return HKEY_CLASSES_ROOT;
    default:
      return nullptr;
  }
}

// Copies `text` into `buffer`, cut to fit; returns the copied length.
int CopyCut(LPCSTR text, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const size_t len = text ? std::strlen(text) : 0;
  const size_t n = len < static_cast<size_t>(size - 1) ? len : static_cast<size_t>(size - 1);
  if (n) std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

CRegKeyBase::CRegKeyBase(LPCSTR path, BOOL create, HKEY root) : m_bCreate(create) {
  Open(root, path);
}

CRegKeyBase::CRegKeyBase(LPCSTR path, LPCSTR subKey, BOOL create, int rootCode) : m_bCreate(create) {
  const HKEY root = RootFromCode(rootCode);
  if (!root) return;
  std::string full = path ? path : "";
  if (subKey && *subKey) {
    full += '\\';
    full += subKey;
  }
  Open(root, full.c_str());
}

CRegKeyBase::~CRegKeyBase() {
  if (m_hKey) RegCloseKey(m_hKey);
}

void CRegKeyBase::Open(HKEY root, LPCSTR path) {
  if (!root) return;
  HKEY key = nullptr;
  if (RegOpenKeyA(root, path, &key) == ERROR_SUCCESS) {
    m_hKey = key;
    return;
  }
  key = nullptr;
  if (m_bCreate == 1 && RegCreateKeyA(root, path, &key) == ERROR_SUCCESS) m_hKey = key;
}

void CRegKeyBase::SetString(LPCSTR name, LPCSTR text) {
  if (!m_hKey) return;
  if (!text) text = "";
  RegSetValueExA(m_hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 static_cast<DWORD>(std::strlen(text) + 1));
}

int CRegKeyBase::GetString(LPCSTR name, LPCSTR def, LPSTR buffer, int size) {
  if (m_hKey && buffer && size > 0) {
    DWORD type = REG_NONE;
    DWORD count = static_cast<DWORD>(size);
    if (RegQueryValueExA(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &count) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      if (count == 0) {
        buffer[0] = '\0';
        return 0;
      }
      if (buffer[count - 1] == '\0') return static_cast<int>(count - 1);
      // Stored without its terminator: usable only when there is room to add one.
      if (count < static_cast<DWORD>(size)) {
        buffer[count] = '\0';
        return static_cast<int>(count);
      }
    }
  }
  return CopyCut(def, buffer, size);
}

BOOL CRegKeyBase::GetString(LPCSTR name, LPCSTR def, CString& out) {
  if (m_hKey) {
    DWORD type = REG_NONE;
    DWORD count = 0;
    if (RegQueryValueExA(m_hKey, name, nullptr, &type, nullptr, &count) == ERROR_SUCCESS && type == REG_SZ) {
      std::vector<char> block(count + 1, '\0');
      if (count == 0 ||
          (RegQueryValueExA(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(block.data()), &count) ==
               ERROR_SUCCESS &&
           type == REG_SZ && count < block.size())) {
        block[count] = '\0';
        out = block.data();
        return TRUE;
      }
    }
  }
  out = def ? def : "";
  return FALSE;
}

BOOL CRegKeyBase::SetDword(LPCSTR name, DWORD value) {
  if (!m_hKey) return FALSE;
  BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                   static_cast<BYTE>(value >> 24)};
  return RegSetValueExA(m_hKey, name, 0, REG_DWORD, bytes, sizeof bytes) == ERROR_SUCCESS ? TRUE : FALSE;
}

DWORD CRegKeyBase::GetDword(LPCSTR name, DWORD def) {
  if (!m_hKey) return def;
  BYTE bytes[4] = {};
  DWORD type = REG_NONE;
  DWORD count = sizeof bytes;
  if (RegQueryValueExA(m_hKey, name, nullptr, &type, bytes, &count) != ERROR_SUCCESS || type != REG_DWORD ||
      count != sizeof bytes) {
    return def;
  }
  return static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) | (static_cast<DWORD>(bytes[2]) << 16) |
         (static_cast<DWORD>(bytes[3]) << 24);
}

void CRegKeyBase::SetBinary(LPCSTR name, const void* bytes, DWORD count) {
  if (!m_hKey) return;
  if (!bytes) count = 0;
  RegSetValueExA(m_hKey, name, 0, REG_BINARY, static_cast<const BYTE*>(bytes), count);
}

DWORD CRegKeyBase::GetBinarySize(LPCSTR name) {
  if (!m_hKey) return 0;
  DWORD type = REG_NONE;
  DWORD count = 0;
  if (RegQueryValueExA(m_hKey, name, nullptr, &type, nullptr, &count) != ERROR_SUCCESS || type != REG_BINARY) {
    return 0;
  }
  return count;
}

DWORD CRegKeyBase::GetBinary(LPCSTR name, void* buffer, DWORD size) {
  if (!m_hKey) return 0;
  DWORD type = REG_NONE;
  DWORD stored = 0;
  if (RegQueryValueExA(m_hKey, name, nullptr, &type, nullptr, &stored) != ERROR_SUCCESS) return 0;
  if (type != REG_BINARY || stored != size) return stored;
  if (size == 0) return 0;
  if (!buffer) return 0;
  DWORD count = size;
  if (RegQueryValueExA(m_hKey, name, nullptr, &type, static_cast<BYTE*>(buffer), &count) != ERROR_SUCCESS ||
      type != REG_BINARY || count != size) {
    return 0;
  }
  return size;
}

LONG RegCopyKeyTree(HKEY source, HKEY destination) {
  LONG first = ERROR_SUCCESS;
  auto note = [&first](LONG rc) {
    if (rc != ERROR_SUCCESS && first == ERROR_SUCCESS) first = rc;
  };

  // Values: names up to 255 characters, data read into a block of its stored size.
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD nameSize = sizeof name;
    DWORD type = REG_NONE;
    DWORD dataSize = 0;
    LONG rc = RegEnumValueA(source, index, name, &nameSize, nullptr, &type, nullptr, &dataSize);
    if (rc != ERROR_SUCCESS) {
      if (rc != ERROR_NO_MORE_ITEMS) note(rc);
      break;
    }
    std::vector<BYTE> data(dataSize ? dataSize : 1);
    DWORD got = dataSize;
    rc = RegQueryValueExA(source, name, nullptr, &type, data.data(), &got);
    if (rc != ERROR_SUCCESS) {
      note(rc);
      break;
    }
    note(RegSetValueExA(destination, name, 0, type, data.data(), got));
  }

  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD nameSize = sizeof name;
    char cls[256];
    DWORD clsSize = sizeof cls;
    LONG rc = RegEnumKeyExA(source, index, name, &nameSize, nullptr, cls, &clsSize, nullptr);
    if (rc != ERROR_SUCCESS) {
      if (rc != ERROR_NO_MORE_ITEMS) note(rc);
      break;
    }
    HKEY from = nullptr;
    rc = RegOpenKeyExA(source, name, 0, KEY_ALL_ACCESS, &from);
    if (rc != ERROR_SUCCESS) {
      note(rc);
      continue;
    }
    HKEY to = nullptr;
    DWORD disposition = 0;
    rc = RegCreateKeyExA(destination, name, 0, clsSize ? cls : nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                         nullptr, &to, &disposition);
    if (rc == ERROR_SUCCESS) {
      note(RegCopyKeyTree(from, to));
      RegCloseKey(to);
    } else {
      note(rc);
    }
    RegCloseKey(from);
  }
  return first;
}

LONG RegDeleteKeyTree(HKEY root, LPCSTR path) {
  if (!path || !*path) return ERROR_BADKEY;
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key);
  if (rc != ERROR_SUCCESS) return rc;
  for (;;) {
    char name[256];
    DWORD nameSize = sizeof name;
    rc = RegEnumKeyExA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) {
      rc = ERROR_SUCCESS;
      break;
    }
    if (rc != ERROR_SUCCESS) break;
    rc = RegDeleteKeyTree(key, name);
    if (rc != ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return rc;
  return RegDeleteKeyA(root, path);
}
