// Small path helpers on C strings and CStrings.
//
// Stored settings and projects carry Windows paths while the files live on a POSIX file system,
// so every helper takes '\' and '/' alike as a separator. The helpers that write into a caller's
// buffer never write past `size` bytes and report a result that does not fit with 0.
#pragma once

#include <functional>
#include <string_view>

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

// The module's file (null: the running program) with everything after its last separator
// replaced by `fileName`; without a file name only the folder, cut at the last separator (a root
// keeps its separator, "C:\" or "/"; a path without separator becomes empty). 0 when the module
// is unknown or the result does not fit.
BOOL GetModuleDirFile(HMODULE module, LPSTR buffer, int size, LPCSTR fileName);

// folder, a separator unless it ends with one, name, and for a non-empty extension a dot unless
// it begins with one, then the extension. The separator added is the kind the folder already uses
// ('\' when it holds one, else '/'). 0 when the result does not fit.
BOOL BuildPath(LPSTR buffer, int size, LPCSTR folder, LPCSTR name, LPCSTR extension);

// Creates every missing folder along the full form of `path`, and the path itself. With a
// prompt string id other than -1 the user is asked once, before the first folder that is missing,
// with that string formatted with the full path: No gives E_ABORT and creates nothing. An
// existing folder is fine; anything else in the way or a failed creation gives E_FAIL. S_OK.
HRESULT MakeDirectories(LPCSTR path, int promptId);

namespace kv {
// Asks the user a Yes/No question (true: Yes). The user-interface layer installs its message box;
// until it does, every question is answered No. Called on the user-interface thread.
using YesNoQuestion = std::function<bool(const CString& text)>;
void SetYesNoQuestion(YesNoQuestion ask);

// Measures the width of a text in pixels; false when measuring fails.
using TextMeasure = std::function<bool(std::string_view text, int& width)>;
}  // namespace kv

// Shortens `path` to fit `width` pixels: middle folders become "...", and a path without such a
// form is cut at its end. 0 when measuring fails or the path has no separator (left unchanged).
BOOL CompactPathToWidth(CString& path, int width, const kv::TextMeasure& measure);

// Cuts the extension (with its dot) off the path when its last '.' lies after the last
// separator, handing it to `oldExtension`; then appends `newExtension` (a dot put in front unless
// it begins with one; null only removes). 0, with the path unchanged, for an empty path or one
// ending in ':' or a separator.
BOOL ReplaceExtension(CString& path, LPCSTR newExtension, CString* oldExtension);

// The text after the last '.' when that dot lies after the last separator, else empty.
CString GetExtension(const CString& path);
// The same with the dot.
CString GetExtensionWithDot(const CString& path);

// The text before the last separator; the separator itself when it is the first character; "X:"
// for "X:name"; the whole path for "\\server"; empty for a plain name.
CString GetFolderPart(const CString& path);
