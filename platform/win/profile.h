// INI files ("private profiles") with the Win32 calls and their exact results.
//
// File names: a relative name lies under the configuration root (config.h), where Windows
// programs look in the Windows folder; an absolute name (also "C:\..." after drive mapping, path.h) is
// used as given. A null file name is "win.ini" under the root.
//
// Reading: sections and keys match without regard to ASCII case; the first section of a name
// and the first key of a name in it count. Keys and values are trimmed of blanks; a value in
// matching single or double quotes loses them. Lines starting with ';' are comments; lines
// before the first section belong to none. The file is read again on every call.
//
// Writing keeps every other line of the file as it was (comments, order, blank lines, line
// ending style; a new file gets "\n"), adds a new key after the last line of its section and a
// new section at the end, and replaces the file atomically (files.h). A key, value or section
// that would break the line structure (a line break; a key with '=' or starting with '[' or
// ';'; a section with ']') is refused with ERROR_INVALID_PARAMETER. The calls of one process are
// serialised; nothing coordinates with other processes.
#pragma once

#include <string>

#include "platform/win/types.h"

// The value into `buffer` (`size` bytes); when missing, the default (null: "") without its
// trailing blanks. Returns the characters copied without the terminator; a value that does not
// fit is cut to size - 1 and size - 1 returned. A null key lists the section's key names, a null
// section the section names: each name terminated, the list ended by one more NUL; when the list
// does not fit it is cut and size - 2 returned.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR file);
// The value as an integer: leading blanks, an optional sign, decimal digits or "0x" and hex
// digits, up to the first other character; text without digits is 0. A missing or empty value
// gives the default. Negative values come back as their unsigned form.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file);
// Sets the key. A null value deletes the key, a null key the whole section. FALSE when the file
// cannot be written (last error set) or the section is null.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
// The section's entries as "key=value" strings (a line without '=' as its text), each
// terminated, ended by one more NUL; truncation as for the lists above.
DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR file);
DWORD GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR file);
// Replaces every line of the section with `data` ("key=value\0...\0\0"); the section is added
// when missing. Null data deletes the section.
BOOL WritePrivateProfileSectionA(LPCSTR section, LPCSTR data, LPCSTR file);

namespace kv {
// The POSIX path a profile file name stands for (see above).
std::string ProfilePath(LPCSTR file);
}  // namespace kv
