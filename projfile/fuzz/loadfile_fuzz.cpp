// libFuzzer target: CSeq::LoadFile on a memory file of the input, on the test engine of the
// project-file tests. Every input must end in a load status without a crash or a sanitizer report.
// Seeds: the saved projects in projfile/tests/data, e.g.
//   bin/projfile_fuzz fuzz-corpus ../projfile/tests/data
// (new inputs go to the first folder, so the test data stays as it is).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "projfile/tests/projfile_fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvtest::FakeProjectEngine* engine = new kvtest::FakeProjectEngine();
  if (size > 1u << 20) return 0;
  CSeq* seq = engine->NewSeq(false);
  if (seq == nullptr) return 0;
  std::vector<BYTE> bytes(data, data + size);
  int status = -1;
  {
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
    status = seq->LoadFile(&file, nullptr);
  }
  CSeq::Destroy(seq);
  if (status < 0 || status > 21 || CSeq::GetLoadingSeq() != nullptr) __builtin_trap();
  return 0;
}
