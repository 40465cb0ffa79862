// libFuzzer target: CSeqClipboard::ReadData on a memory file of the input, as data another
// program put on the clipboard, on the test engine of the project-file tests. Every input must end
// with a clipboard that holds a sequence with an ordered range, or none, without a crash or a
// sanitizer report. Seeds: the saved projects and MIDI files of projfile/tests/data, e.g.
//   bin/seqclipboard_fuzz fuzz-corpus ../projfile/tests/data ../projfile/tests/data/midi
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "core/seq.h"
#include "platform/mfc/memfile.h"
#include "projfile/tests/projfile_fakes.h"

namespace {
kvtest::FakeProjectEngine* g_engine = nullptr;
CSeq* EngineSeq(CSeq*) { return g_engine->NewSeq(false); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g_engine == nullptr) {
    g_engine = new kvtest::FakeProjectEngine();
    CKorvantaDoc::InstallSeqMaker(&EngineSeq);
  }
  if (size > 1u << 20) return 0;
  std::vector<BYTE> bytes(data, data + size);
  CSeqClipboard& clipboard = CSeqClipboard::Get();
  {
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
    const BOOL read = clipboard.ReadData(&file);
    if (read != (clipboard.GetSeq() != nullptr ? TRUE : FALSE)) __builtin_trap();
    if (read && clipboard.GetEndTick() <= clipboard.GetStartTick()) __builtin_trap();
  }
  clipboard.Free();
  return 0;
}
