#include "base/pathutil.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/strres.h"
#include "platform/win/files.h"
#include "platform/win/path.h"

namespace {

constexpr size_t kNone = std::string::npos;

bool IsSep(char c) { return c == '\\' || c == '/'; }

size_t LastSep(std::string_view s) { return s.find_last_of("\\/"); }

// The separator before `pos`, or kNone.
size_t SepBefore(std::string_view s, size_t pos) {
  if (pos == 0 || pos == kNone) return kNone;
  return s.find_last_of("\\/", pos - 1);
}

// Copies `s` into `buffer` when it fits with its terminator.
BOOL PutResult(const std::string& s, LPSTR buffer, int size) {
  if (!buffer || size <= 0 || s.size() + 1 > static_cast<size_t>(size)) return FALSE;
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return TRUE;
}

// The prompt text with every "%s" replaced by the path and "%%" by "%"; other characters stay.
// The text is never used as a format string, so a stray directive cannot read anything.
CString ExpandPrompt(const std::string& format, const std::string& path) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == '%')) {
      if (format[i + 1] == 's') {
        out += path;
      } else {
        out += '%';
      }
      ++i;
    } else {
      out += format[i];
    }
  }
  return CString(std::string_view(out));
}

struct QuestionSlot {
  std::mutex mutex;
  kv::YesNoQuestion ask;
};

QuestionSlot& TheQuestion() {
  static QuestionSlot slot;
  return slot;
}

bool Ask(const CString& text) {
  kv::YesNoQuestion ask;
  {
    QuestionSlot& slot = TheQuestion();
    std::lock_guard lock(slot.mutex);
    ask = slot.ask;
  }
  return ask ? ask(text) : false;
}

bool IsFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Backs up over UTF-8 continuation bytes so a cut never splits a character.
size_t Utf8Boundary(std::string_view s, size_t pos) {
  while (pos > 0 && pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

}  // namespace

namespace kv {
void SetYesNoQuestion(YesNoQuestion ask) {
  QuestionSlot& slot = TheQuestion();
  std::lock_guard lock(slot.mutex);
  slot.ask = std::move(ask);
}
}  // namespace kv

BOOL GetModuleDirFile(HMODULE module, LPSTR buffer, int size, LPCSTR fileName) {
  if (!buffer || size <= 0) return FALSE;
  char file[4096];
  const DWORD got = GetModuleFileNameA(module, file, sizeof file);
  if (got == 0 || got >= sizeof file) return FALSE;
  const std::string path(file, got);
  const size_t last = LastSep(path);
  if (fileName) {
    if (path.size() + std::strlen(fileName) + 1 > static_cast<size_t>(size)) return FALSE;
    const std::string result = last == kNone ? std::string(fileName) : path.substr(0, last + 1) + fileName;
    return PutResult(result, buffer, size);
  }
  std::string folder;
  if (last != kNone) {
    const bool root = last == 0 || (last == 2 && path[1] == ':');
    folder = path.substr(0, root ? last + 1 : last);
  }
  return PutResult(folder, buffer, size);
}

BOOL BuildPath(LPSTR buffer, int size, LPCSTR folder, LPCSTR name, LPCSTR extension) {
  const std::string dir = folder ? folder : "";
  std::string result = dir;
  if (!dir.empty() && !IsSep(dir.back())) result += dir.find('\\') != kNone ? '\\' : '/';
  result += name ? name : "";
  if (extension && *extension) {
    if (*extension != '.') result += '.';
    result += extension;
  }
  return PutResult(result, buffer, size);
}

HRESULT MakeDirectories(LPCSTR path, int promptId) {
  if (!path || !*path) return E_FAIL;
  char fullBuffer[4096];
  if (!_fullpath(fullBuffer, path, sizeof fullBuffer)) return E_FAIL;
  std::string full = fullBuffer;
  while (full.size() > 1 && full.back() == '/') full.pop_back();

  bool asked = promptId == -1;
  auto makeOne = [&](const std::string& folder) -> HRESULT {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return IsFolder(attributes) ? S_OK : E_FAIL;
    if (!asked) {
      const std::optional<std::string> format = kv::FindStringResource(nullptr, static_cast<UINT>(promptId));
      if (!Ask(format ? ExpandPrompt(*format, full) : CString(full.c_str()))) return E_ABORT;
      asked = true;
    }
    if (CreateDirectoryA(folder.c_str(), nullptr)) return S_OK;
    // Someone else may have made it meanwhile.
    return IsFolder(GetFileAttributesA(folder.c_str())) ? S_OK : E_FAIL;
  };

  for (size_t pos = full.find('/', 1); pos != kNone; pos = full.find('/', pos + 1)) {
    const HRESULT hr = makeOne(full.substr(0, pos));
    if (hr != S_OK) return hr;
  }
  return makeOne(full);
}

BOOL CompactPathToWidth(CString& path, int width, const kv::TextMeasure& measure) {
  const std::string original = path.str();
  auto fits = [&](std::string_view text, bool& ok) {
    int w = 0;
    if (!measure || !measure(text, w)) {
      ok = false;
      return false;
    }
    return w <= width;
  };

  bool ok = true;
  if (fits(original, ok)) return TRUE;
  if (!ok) return FALSE;

  const size_t last = LastSep(original);
  if (last == kNone) return FALSE;
  const std::string tail = original.substr(last);
  size_t pos = last;
  for (;;) {
    pos = SepBefore(original, pos);
    const std::string candidate = pos == kNone ? "..." + tail : original.substr(0, pos + 1) + "..." + tail;
    const bool fit = fits(candidate, ok);
    if (!ok) return FALSE;
    if (fit) {
      path = candidate.c_str();
      return TRUE;
    }
    if (pos == kNone) break;
  }

  std::string cut = original;
  while (cut.size() >= 32) {
    cut = cut.substr(0, Utf8Boundary(cut, cut.size() - 16)) + "...";
    const bool fit = fits(cut, ok);
    if (!ok) return FALSE;
    if (fit) {
      path = cut.c_str();
      return TRUE;
    }
  }
  path = "...";
  return TRUE;
}

BOOL ReplaceExtension(CString& path, LPCSTR newExtension, CString* oldExtension) {
  if (oldExtension) oldExtension->Empty();
  const std::string& s = path.str();
  if (s.empty() || s.back() == ':' || IsSep(s.back())) return FALSE;
  const size_t dot = s.rfind('.');
  const size_t last = LastSep(s);
  if (dot != kNone && (last == kNone || dot > last)) {
    if (oldExtension) *oldExtension = path.Mid(static_cast<int>(dot));
    path = path.Left(static_cast<int>(dot));
  }
  if (newExtension) {
    if (*newExtension != '.') path += '.';
    path += newExtension;
  }
  return TRUE;
}

CString GetExtensionWithDot(const CString& path) {
  const std::string& s = path.str();
  const size_t dot = s.rfind('.');
  const size_t last = LastSep(s);
  if (dot == kNone || (last != kNone && dot < last)) return CString();
  return path.Mid(static_cast<int>(dot));
}

CString GetExtension(const CString& path) {
  const CString withDot = GetExtensionWithDot(path);
  return withDot.IsEmpty() ? withDot : withDot.Mid(1);
}

CString GetFolderPart(const CString& path) {
  const std::string& s = path.str();
  const size_t last = LastSep(s);
  if (last == kNone) return s.size() >= 2 && s[1] == ':' ? path.Left(2) : CString();
  if (last == 0) return path.Left(1);
  if (last == 1 && IsSep(s[0])) return path;  // "\\server"
  return path.Left(static_cast<int>(last));
}
