// libFuzzer target: an overview (.WOV) file read as its users read it.
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

#include "audio/base/fuzz/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/kvaud-overview-fuzz-" + std::to_string(::getpid()) + ".WOV";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  kv::audio::fuzz::ExerciseOverview(path);
  return 0;
}
