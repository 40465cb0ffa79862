// Paths: the programs store Windows paths ("C:\Music\song.wav") in projects and settings, while
// the files live on a POSIX file system. Everything here accepts '\' and '/' alike.
//
// Drive letters: a path that starts with a drive ("X:") is mapped by dropping the drive, so
// "C:\Music\song.wav" becomes "/Music/song.wav" (the part after the drive, under the file-system
// root) and a drive-relative "C:song.wav" becomes "song.wav" (under the current folder). Other
// paths only have their backslashes turned into slashes. A backslash inside a POSIX file name
// cannot be expressed.
//
// Splitting follows the Windows rules the callers were written against: the extension starts at
// the last '.' after the last separator, so ".ini" has the name "" and the extension ".ini".
#pragma once

#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace kv::path {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Backslashes to slashes, a leading drive mapped as described above.
std::string ToPosix(std::string_view path);

struct Parts {
  std::string folder;     // as written, without the separator after it; a root keeps it ("/", "C:\")
  std::string name;       // the file name without its extension
  std::string extension;  // with its dot; empty when there is none
};
Parts Split(std::string_view path);
std::string FolderOf(std::string_view path);
std::string FileNameOf(std::string_view path);  // name and extension
std::string ExtensionOf(std::string_view path);  // with the dot

// folder + '/' + name; no separator is added when the folder is empty or already ends in one.
std::string Join(std::string_view folder, std::string_view name);

// The POSIX form made absolute against the current folder, with "." and ".." resolved and
// repeated separators collapsed (lexically: symbolic links are not followed). A trailing
// separator is kept, as Windows keeps it.
std::string Absolute(std::string_view path);
// True when the path is its own absolute form: from the root, no empty, "." or ".." part, no "\".
bool IsPlainAbsolute(std::string_view path);

// Names compared as Windows compares file names: ASCII letters fold, other bytes must match.
bool EqualNoCase(std::string_view a, std::string_view b);

// The module (shared library or the program) that contains `address`: like an HMODULE on
// Windows, the base address at which that object is loaded. Null when no object contains it.
HMODULE ModuleFromAddress(const void* address);

}  // namespace kv::path

// The file of a module: null is the running program (/proc/self/exe), otherwise a module from
// kv::path::ModuleFromAddress or GetModuleHandleA. Returns the characters copied without the
// terminator; a short buffer gets the truncated path, terminated, the result is `size` and the last
// error ERROR_INSUFFICIENT_BUFFER. 0 with ERROR_MOD_NOT_FOUND for an unknown module.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// Null: the running program. A name: the loaded object whose file name equals it (case ignored);
// null with ERROR_MOD_NOT_FOUND when none is loaded.
HMODULE GetModuleHandleA(LPCSTR name);

// Loading libraries by path: each LoadLibraryA counts one load of the library, FreeLibrary drops
// one; the library leaves the process when its last load (of any loader) is dropped. The handle is
// the module (as kv::path::ModuleFromAddress gives it). Null with ERROR_MOD_NOT_FOUND when the
// library cannot be loaded.
HMODULE LoadLibraryA(LPCSTR path);
BOOL FreeLibrary(HMODULE module);
// An export of a library loaded with LoadLibraryA; null when it has none.
using FARPROC = void (*)();
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

// Win32 string results: the length without terminator on success; when the buffer is too small
// (or null), the size needed including the terminator and nothing is written; 0 on failure with the
// last error set.
DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart);
DWORD GetTempPathA(DWORD size, LPSTR buffer);  // $TMPDIR or /tmp, always ending in '/'
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);

// The C runtime's helpers with their buffer limits.
constexpr int _MAX_DRIVE = 3;
constexpr int _MAX_DIR = 256;
constexpr int _MAX_FNAME = 256;
constexpr int _MAX_EXT = 256;
// Drive ("C:"), folder with its trailing separator, name and extension (with dot), each cut to
// its limit; any of them may be null. The parts are taken from the path as written.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
// The absolute POSIX path (kv::path::Absolute) into `buffer` of `size` bytes, or into a block of
// malloc when `buffer` is null; null when it does not fit.
char* _fullpath(char* buffer, const char* path, size_t size);
