// Writes the work file fuzzer's seeds into a folder: the records of the test files, without the
// header the fuzz target puts in front; with --whole the whole files (for the reference scan),
// with --bundles each inside a short wave as a bundle.
#include <cstdio>
#include <string>

#include "projfile/tests/workfile_builder.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <folder> [--whole | --bundles]\n", argv[0]);
    return 2;
  }
  const std::string mode = argc == 3 ? argv[2] : "";
  int n = 0;
  for (const kvtest::WorkFileBuilder& seed : kvtest::WorkFileSeeds()) {
    const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 1;
    const auto& bytes = seed.Bytes();
    if (mode == "--bundles") {
      const std::vector<BYTE> bundle = kvtest::BundleOf(bytes);
      std::fwrite(bundle.data(), 1, bundle.size(), file);
    } else {
      const size_t skip = mode == "--whole" ? 0 : 11;
      std::fwrite(bytes.data() + skip, 1, bytes.size() - skip, file);
    }
    std::fclose(file);
  }
  return 0;
}
