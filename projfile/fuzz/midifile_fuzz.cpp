// libFuzzer target: ReadMidiFile and ReadRiffMidiFile on a memory file of the input, on the test
// engine of the project-file tests. Every input must end in a status without a crash or a
// sanitizer report. Seeds: the files made with python3-mido in projfile/tests/data/midi, e.g.
//   bin/midifile_fuzz fuzz-corpus ../projfile/tests/data/midi
#include <cstddef>
#include <cstdint>
#include <vector>

#include "projfile/midifile.h"
#include "projfile/tests/projfile_fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvtest::FakeProjectEngine* engine = new kvtest::FakeProjectEngine();
  if (size > 1u << 20) return 0;
  for (const bool riff : {false, true}) {
    CSeq* seq = engine->NewSeq(false);
    if (seq == nullptr) return 0;
    std::vector<BYTE> bytes(data, data + size);
    int status = -1;
    {
      CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
      if (riff) {
        ReadRiffMidiFile(&file, seq, &status);
      } else {
        ReadMidiFile(&file, seq, &status);
      }
    }
    CSeq::Destroy(seq);
    if (status != 0 && status != 2 && status != 4 && status != 21) __builtin_trap();
  }
  return 0;
}
