// Writes the work file fuzzer's seeds into a folder: the records of the test files, without the
// header the fuzz target puts in front.
#include <cstdio>
#include <string>

#include "projfile/tests/workfile_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  int n = 0;
  for (const kvtest::WorkFileBuilder& seed : kvtest::WorkFileSeeds()) {
    const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 1;
    const auto& bytes = seed.Bytes();
    std::fwrite(bytes.data() + 11, 1, bytes.size() - 11, file);
    std::fclose(file);
  }
  return 0;
}
