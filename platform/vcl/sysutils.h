// The run-time helpers the mail programs call on: exceptions, text, files and the user's locale.
//
// Text is UTF-8 in memory; the case helpers fold ASCII letters only, as the programs compare
// names, keys and commands that are ASCII. Paths accept '\' and '/' alike (stored settings carry
// Windows paths); everything on disk is reached through POSIX paths.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

// ---- exceptions ----------------------------------------------------------------------------

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};
class EStreamError : public Exception {
  using Exception::Exception;
};
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
  using EStreamError::EStreamError;
};
class EIniFileException : public Exception {
  using Exception::Exception;
};

// ---- text ----------------------------------------------------------------------------------

// Trim removes every character up to and including the blank (controls too) at both ends.
std::string Trim(std::string_view s);
// What Trim leaves, as a part of the same text.
std::string_view TrimView(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
// <0, 0, >0 like strcmp, ignoring the case of ASCII letters.
int CompareText(std::string_view a, std::string_view b);
// A decimal 32-bit number with optional leading blanks and sign; anything else (trailing text,
// overflow, empty) gives the default.
int StrToIntDef(std::string_view s, int def);
std::string IntToStr(long long value);

// Windows-1252 bytes to UTF-8 (the 8-bit text of older files).
std::string CP1252ToUTF8(std::string_view s);
bool IsValidUTF8(std::string_view s);

// ---- paths and files -----------------------------------------------------------------------

// Backslashes become slashes.
std::string ToNativePath(std::string_view path);
// The path with a final '/' unless it is empty or already ends in a separator.
std::string IncludeTrailingPathDelimiter(std::string_view path);
// The folder part with its final separator ("" when there is none).
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileName(std::string_view path);
// The name without its last extension ("a.b.lng" -> "a.b").
std::string ChangeFileExt(std::string_view path, std::string_view ext);

// Who may read the files and folders the program makes. Shared follows the umask; Private makes
// files 0600 and folders 0700, whatever the umask (mail, logs, passwords).
enum class TFileAccess { Shared, Private };

bool FileExists(const std::string& path);  // a regular file
bool DirectoryExists(const std::string& path);
// Creates the folder and every missing parent; true when it exists afterwards. access applies to
// the folders it creates; existing ones keep their rights.
bool ForceDirectories(const std::string& path, TFileAccess access = TFileAccess::Shared);
bool DeleteFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
// Names (without folder) of the regular files in `folder` matching a shell pattern such as
// "*.msg", letter case ignored as Windows did, sorted by name. Missing folder: empty.
std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern);
// The path itself when it exists; otherwise the entry of its folder whose name equals the
// path's name ignoring case (files named in another case on Windows), else the path unchanged.
std::string ResolveFileCase(const std::string& path);
std::optional<std::int64_t> FileSizeOf(const std::string& path);

// The whole file; false when it cannot be read.
[[nodiscard]] bool ReadFileBytes(const std::string& path, std::string& out);
// Writes a temporary file beside `path`, flushes it to disk and renames it into place, so a
// reader sees the old or the new contents, never a mixture. Shared: an existing file keeps its
// permissions. Private: the file is 0600 from its first byte on, also when the old one was not.
// On failure the old file is untouched, the temporary removed, errno kept.
[[nodiscard]] bool WriteFileAtomic(const std::string& path, std::string_view data,
                                   TFileAccess access = TFileAccess::Shared);
// Text of the last errno, for error messages.
std::string LastErrorText();

// ---- time ----------------------------------------------------------------------------------

// The packed DOS date and time of a local time (2-second resolution; years 1980 to 2107).
std::int32_t DateTimeToFileDate(std::time_t t);
// The DOS date and time of a file's last change; -1 when it does not exist.
std::int32_t FileAge(const std::string& path);

// ---- locale --------------------------------------------------------------------------------

// The user's language as the programs knew it: a Windows primary language identifier (the low
// 10 bits of a language id), taken from LC_ALL, LC_MESSAGES or LANG; 0 (neutral) when none
// names a known language.
struct TSysLocale {
  int PriLangID = 0;
};
TSysLocale SysLocale();

}  // namespace vcl
