// The engine's effect factory with one aux loop over a filter list of the given effects, and a
// numpy model run over the played file.
#pragma once

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

#include "audio/engine/fxchain.h"
#include "testing/outsideprogram.h"

namespace offtest {

class LoopFx final : public kv::audio::IFxBusServices {
 public:
  LoopFx(std::initializer_list<std::pair<const CLSID*, const char*>> effects) {
    for (const auto& [clsid, name] : effects) list.AddText(*clsid, name);
  }
  IFxFactory* GetFxFactory() override { return &factory; }
  int GetFxLoopCount() override { return 1; }
  int GetFxMasterCount() override { return 0; }
  CFxFilterList list;
  CFxFactory factory{&list, [] { return 1; }, nullptr};
};

// Writes the model to `script` and runs it with the arguments; what it printed.
inline std::string RunModel(const std::string& script, const char* model, const std::string& arguments) {
  std::ofstream(script) << model;
  std::string out;
  FILE* pipe = kvtest::Popen("/usr/bin/python3 " + script + " " + arguments);
  if (pipe == nullptr) return "no python";
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

}  // namespace offtest
