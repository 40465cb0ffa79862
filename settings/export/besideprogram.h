// The path of a module that ships in the program's folder.
#pragma once

#include <string>

#include "platform/win/path.h"

inline std::string ModuleBesideProgram(const char* file) {
  char self[4096] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, self, sizeof self);
  const std::string path(self, length);
  const std::size_t cut = path.find_last_of('/');
  return (cut == std::string::npos ? std::string(".") : path.substr(0, cut)) + "/" + file;
}
