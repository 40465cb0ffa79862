// The registry: typed values under the three roots the programs use, kept in files under the
// configuration root (see config.h). Every function returns a Win32 error code (ERROR_SUCCESS = 0).
//
// One store per root, shared by every thread of the process (one lock), kept in
// kv::ConfigRoot()/registry/<root name>.reg. Every change is written at once (temporary file,
// flushed, renamed into place); when that write fails the change is undone and ERROR_CANTWRITE
// returned, so memory and file always agree. A damaged file is reported on stderr and renamed
// to "<file>.damaged" (never overwritten); the root then starts empty. A file that cannot be read
// at all is left alone and its root refuses changes (ERROR_CANTWRITE).
//
// Names of keys and values compare without regard to ASCII case and keep the case they were
// created with. Sub-keys enumerate in name order (case ignored), values in the order they were
// first set. Handles are never reused; a handle to a key that was deleted (or whose root was
// reloaded) answers ERROR_KEY_DELETED to everything but RegCloseKey. Access rights given at open
// are enforced (KEY_QUERY_VALUE, KEY_SET_VALUE, KEY_CREATE_SUB_KEY, KEY_ENUMERATE_SUB_KEYS);
// RegOpenKeyA, RegCreateKeyA and the three roots have them all.
//
// Key paths are split at '\'; empty parts (a leading or doubled '\') are skipped. A key name has
// at most 255 characters. The files are readable only by their owner.
//
// Sizes: data sizes are in bytes; *size always comes back as the stored size, with
// ERROR_MORE_DATA when the buffer was shorter (nothing is copied then). Name buffers count
// characters with the terminator; on success the length without it comes back, on
// ERROR_MORE_DATA the buffer size needed (terminator included).
#pragma once

#include "platform/win/types.h"

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

using REGSAM = DWORD;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options, REGSAM sam,
                     void* security, HKEY* result, DWORD* disposition);
LONG RegCreateKeyA(HKEY key, LPCSTR subKey, HKEY* result);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM sam, HKEY* result);
LONG RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result);
LONG RegCloseKey(HKEY key);
// Values: a null or empty name is the key's default value.
LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD size);
// The default value of a sub-key as a string; a key without one reads as "".
LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, LONG* size);
LONG RegDeleteValueA(HKEY key, LPCSTR name);
// Deletes a key that has no sub-keys.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes a key with everything below it; a null or empty sub-key empties `key` itself.
LONG RegDeleteTreeA(HKEY key, LPCSTR subKey);
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, LPSTR cls,
                   DWORD* clsSize, FILETIME* lastWrite);
LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize);
LONG RegQueryInfoKeyA(HKEY key, LPSTR cls, DWORD* clsSize, DWORD* reserved, DWORD* subKeys,
                      DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen,
                      DWORD* maxValueLen, DWORD* securityDescriptor, FILETIME* lastWrite);
// Every change is already on disk; only checks the handle.
LONG RegFlushKey(HKEY key);

namespace kv::registry {
// Drops every cached store so the next access rereads the files (tests that "reopen" the store).
// Open handles then answer ERROR_KEY_DELETED. The store also rereads by itself when the
// configuration root changes.
void ReloadForTesting();
}  // namespace kv::registry
