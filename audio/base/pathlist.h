// Path pieces and folder listings of the picture folder's trimming. Both separators count;
// new separators are '/'.
#pragma once

#include <string>
#include <vector>

#include "platform/win/files.h"

namespace kv::audio {

// "" becomes "/"; a path not ending in a separator gets one.
std::string AddBackslash(const std::string& path);
// Up to and including the last separator; "C:name" gives "C:"; no separator and no drive "".
std::string GetPathFolder(const std::string& path);
// After the last separator (or a leading drive).
std::string GetPathFileName(const std::string& path);
std::string SetPathFileName(const std::string& path, const std::string& name);
// Replaces the extension (the old one, with its dot, into oldExtension when given); FALSE for an
// empty path or one ending in ':' or a separator.
BOOL SetPathExtension(std::string& path, const std::string& extension, std::string* oldExtension = nullptr);

class CFindDataArray : public std::vector<WIN32_FIND_DATAA> {
 public:
  // Every entry matching the pattern, without those having an attribute of excludeMask and, when
  // requireMask is not 0, those having none of its attributes. The count.
  int FindFiles(const std::string& pattern, int sizeHint, DWORD excludeMask, DWORD requireMask);
  // Stable, ascending: 0 name (case ignored), 1 last write, 2 last access, 3 creation time.
  void Sort(int key);
};

}  // namespace kv::audio
