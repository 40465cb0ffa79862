#include "audio/base/pathlist.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

#include "platform/win/path.h"

namespace kv::audio {

namespace {
std::size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }
bool HasDrive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}
unsigned long long Ticks(const FILETIME& t) {
  return static_cast<unsigned long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}
}  // namespace

std::string AddBackslash(const std::string& path) {
  if (path.empty() || !kv::path::IsSeparator(path.back())) return path + "/";
  return path;
}

std::string GetPathFolder(const std::string& path) {
  const std::size_t cut = LastSeparator(path);
  if (cut != std::string::npos) return path.substr(0, cut + 1);
  return HasDrive(path) ? path.substr(0, 2) : std::string();
}

std::string GetPathFileName(const std::string& path) {
  const std::size_t cut = LastSeparator(path);
  if (cut != std::string::npos) return path.substr(cut + 1);
  return HasDrive(path) ? path.substr(2) : path;
}

std::string SetPathFileName(const std::string& path, const std::string& name) { return GetPathFolder(path) + name; }

BOOL SetPathExtension(std::string& path, const std::string& extension, std::string* oldExtension) {
  if (path.empty() || path.back() == ':' || kv::path::IsSeparator(path.back())) return FALSE;
  const std::size_t sep = LastSeparator(path);
  const std::size_t dot = path.find_last_of('.');
  std::string old;
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
    old = path.substr(dot);
    path.resize(dot);
  }
  if (oldExtension != nullptr) *oldExtension = old;
  if (!extension.empty() && extension[0] != '.') path += '.';
  path += extension;
  return TRUE;
}

int CFindDataArray::FindFiles(const std::string& pattern, int sizeHint, DWORD excludeMask, DWORD requireMask) {
  clear();
  reserve(static_cast<std::size_t>(std::max(sizeHint, 0)));
  WIN32_FIND_DATAA data{};
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    if ((data.dwFileAttributes & excludeMask) != 0) continue;
    if (requireMask != 0 && (data.dwFileAttributes & requireMask) == 0) continue;
    push_back(data);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return static_cast<int>(size());
}

void CFindDataArray::Sort(int key) {
  auto less = [key](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
    switch (key) {
      case 0: return ::strcasecmp(a.cFileName, b.cFileName) < 0;
      case 1: return Ticks(a.ftLastWriteTime) < Ticks(b.ftLastWriteTime);
      case 2: return Ticks(a.ftLastAccessTime) < Ticks(b.ftLastAccessTime);
      default: return Ticks(a.ftCreationTime) < Ticks(b.ftCreationTime);
    }
  };
  if (key < 0 || key > 3) return;
  std::stable_sort(begin(), end(), less);
}

}  // namespace kv::audio
