// libFuzzer target: a bundle open (CSeq::LoadFile with the path) over a temporary file holding the
// input. Every input must end in a load status without a crash or a sanitizer report. Seeds: the
// work file seeds inside a short wave, which bin/workfile_seeds writes with --bundles.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "projfile/loadflags.h"
#include "projfile/tests/projfile_fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvtest::FakeProjectEngine* engine = new kvtest::FakeProjectEngine();
  static const std::string path = "/tmp/kv-bundle-fuzz-" + std::to_string(::getpid()) + ".kvb";
  if (size > 1u << 20) return 0;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  CSeq* seq = engine->NewSeq(false);
  if (seq == nullptr) return 0;
  int status = 21;
  {
    CFile file;
    if (file.Open(path.c_str(), CFile::modeRead)) status = seq->LoadFile(&file, path.c_str());
  }
  CSeq::Destroy(seq);
  std::remove(path.c_str());
  if (status < 0 || status > 21 || kv::projfile::CurrentLoad().inBundle || CSeq::GetLoadingSeq() != nullptr) {
    __builtin_trap();
  }
  return 0;
}
