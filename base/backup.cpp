#include "base/backup.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win/files.h"

namespace {

// The number of an extension as atoi reads it (leading blanks, a sign, digits), held to the
// range [0, INT_MAX] so no name can overflow the count.
int ExtensionNumber(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    value = value * 10 + (*text - '0');
    if (value > INT_MAX) value = INT_MAX;
  }
  return negative ? 0 : static_cast<int>(value);
}

}  // namespace

BOOL MakeNumberedBackup(LPCSTR path) {
  if (!path || !*path) return FALSE;
  std::string pattern = path;
  const size_t last = pattern.find_last_of("\\/");
  const size_t dot = pattern.rfind('.');
  if (dot != std::string::npos && (last == std::string::npos || dot > last)) {
    pattern.erase(dot + 1);
    pattern += '*';
  } else {
    pattern += ".*";
  }

  WIN32_FIND_DATAA found{};
  const HANDLE find = FindFirstFileA(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return FALSE;
  int highest = 0;
  do {
    const char* name = found.cFileName;
    const char* ext = std::strrchr(name, '.');
    const int number = ext ? ExtensionNumber(ext + 1) : 0;
    if (number > highest) highest = number;
  } while (FindNextFileA(find, &found));
  FindClose(find);
  if (highest == INT_MAX) return FALSE;

  char number[16];
  std::snprintf(number, sizeof number, "%03d", highest + 1);
  std::string target = pattern;
  target.replace(target.size() - 1, 1, number);
  return CopyFileA(path, target.c_str(), TRUE) ? TRUE : FALSE;
}
