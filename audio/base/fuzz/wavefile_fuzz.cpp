// libFuzzer target: a wave file opened and read buffered and unbuffered, with its appended take.
// Seeds: any wave files, e.g. bin/kvaud_wavefile_fuzz corpus <folder of .wav files>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

#include "audio/base/fuzz/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/kvaud-wavefile-fuzz-" + std::to_string(::getpid()) + ".wav";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  kv::audio::fuzz::ExerciseWaveFile(path);
  return 0;
}
