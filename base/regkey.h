// Typed access to one registry key, and copying and deleting whole key trees.
//
// CRegKeyBase owns its key handle: it opens (or, with the create flag, creates) the key at
// construction and closes it when destroyed. A key that could not be opened leaves the handle
// null; every read then gives its default and every write does nothing. Nothing here throws.
// Objects are not shared between threads; the registry underneath may be used from any thread.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/win/registry.h"
#include "platform/win/types.h"

class CRegKeyBase {
 public:
  // Opens `path` under `root`; when that fails and `create` is 1 the key is created.
  CRegKeyBase(LPCSTR path, BOOL create, HKEY root);
  // `path`, plus "\" and `subKey` when the sub-key is not empty, under the root chosen by
  // `rootCode`: -1 HKEY_LOCAL_MACHINE, -2 HKEY_CURRENT_USER, -3 HKEY_CLASSES_ROOT. Any other code
  // leaves the key closed.
  CRegKeyBase(LPCSTR path, LPCSTR subKey, BOOL create, int rootCode);
  virtual ~CRegKeyBase();

  CRegKeyBase(const CRegKeyBase&) = delete;
  CRegKeyBase& operator=(const CRegKeyBase&) = delete;

  // The open key, or null; callers may use it with the Reg* functions (not close it).
  HKEY GetKey() const { return m_hKey; }
  BOOL IsOpen() const { return m_hKey != nullptr ? TRUE : FALSE; }

  // REG_SZ of `text` with its terminator (a null text is stored as "").
  void SetString(LPCSTR name, LPCSTR text);
  // A REG_SZ value that fits `size` bytes with its terminator goes into `buffer`, and its length
  // comes back. Otherwise `def` (null counts as "") is copied, cut to fit, and its copied length
  // comes back. `buffer` is always terminated when `size` > 0.
  int GetString(LPCSTR name, LPCSTR def, LPSTR buffer, int size);
  // A REG_SZ value of any length, else `def`. TRUE when the value was read.
  BOOL GetString(LPCSTR name, LPCSTR def, CString& out);

  // FALSE when the key is closed or the value could not be stored.
  BOOL SetDword(LPCSTR name, DWORD value);
  // The stored value when it is a REG_DWORD, else `def`.
  DWORD GetDword(LPCSTR name, DWORD def);

  void SetBinary(LPCSTR name, const void* bytes, DWORD count);
  // The stored size of a REG_BINARY value; 0 when closed, absent or of another type.
  DWORD GetBinarySize(LPCSTR name);
  // 0 when closed or absent. A REG_BINARY of exactly `size` bytes is read into `buffer` and its
  // size returned (0 when the read fails). For another type or size nothing is read and the
  // stored size comes back, so callers compare the result with the size they expect.
  DWORD GetBinary(LPCSTR name, void* buffer, DWORD size);

 protected:
  HKEY m_hKey = nullptr;
  BOOL m_bCreate = FALSE;

 private:
  void Open(HKEY root, LPCSTR path);
};

// Copies every value of `source` into `destination`, then every sub-key, recursively (a sub-key
// is created under the destination with the same name). Enumeration stops at the first entry that
// cannot be read. ERROR_SUCCESS, or the first failure met along the way.
LONG RegCopyKeyTree(HKEY source, HKEY destination);

// Deletes `path` under `root` with everything below it, depth first. A null root or a null or
// empty path gives ERROR_BADKEY and deletes nothing; otherwise the first failure is returned.
LONG RegDeleteKeyTree(HKEY root, LPCSTR path);
