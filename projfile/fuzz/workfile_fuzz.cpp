// libFuzzer target: CSeq::LoadFile on a work file whose records are the input (the header is put
// in front, so every input reaches the record loop). Every input must end in a load status without
// a crash or a sanitizer report. Seeds: the files bin/workfile_seeds writes, e.g.
//   bin/workfile_seeds seeds && bin/workfile_fuzz fuzz-corpus seeds
#include <cstddef>
#include <cstdint>
#include <vector>

#include "projfile/tests/projfile_fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvtest::FakeProjectEngine* engine = new kvtest::FakeProjectEngine();
  if (size > 1u << 20) return 0;
  CSeq* seq = engine->NewSeq(false);
  if (seq == nullptr) return 0;
  std::vector<BYTE> bytes = {'K', 'O', 'R', 'V', 'A', 'N', 'T', 'A', 0x1A, 0x00, 0x03};
  bytes.insert(bytes.end(), data, data + size);
  const int status = kvtest::LoadBytes(seq, bytes);
  CSeq::Destroy(seq);
  if (status < 0 || status > 21 || CSeq::GetLoadingSeq() != nullptr) __builtin_trap();
  return 0;
}
