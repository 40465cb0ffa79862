// libFuzzer target: the file-reference record of an audio chunk.
#include <cstdint>
#include <vector>

#include "audio/base/fuzz/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kv::audio::fuzz::ExerciseRecord(std::vector<unsigned char>(data, data + size));
  CFileRef::OnExit();
  return 0;
}
