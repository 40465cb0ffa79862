// libFuzzer target: the audio reference scan over the input as a file. Every input must end in a
// status without a crash or a sanitizer report. Seeds: the work file seeds with their header,
// which bin/workfile_seeds writes with --whole.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/mfc/memfile.h"
#include "projfile/bundle.h"
#include "projfile/tests/projfile_fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvtest::FakeProjectEngine* engine = new kvtest::FakeProjectEngine();
  (void)engine;
  if (size > 1u << 20) return 0;
  std::vector<BYTE> bytes(data, data + size);
  CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
  KVArray<CString*> names;
  const int status = kv::projfile::ScanAudioReferences(&file, &names, static_cast<int>(size & 1));
  for (int i = 0; i < names.GetCount(); ++i) delete names.GetItem(i);
  if (status < 0 || status > 21) __builtin_trap();
  return 0;
}
