// libFuzzer target: the clip implementation record (regions and short loop block) and the full
// loop block, read from outside bytes. A record is read whole or leaves the clip empty.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/base/clipimp.h"
#include "platform/mfc/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  {
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
    CEventArchive archive(&file, nullptr);
    CAudEventImp imp;
    if (!imp.ReadFrom(&archive) && imp.GetCount() != 0) std::abort();
    LONG end = 0;
    for (int i = 0; i < imp.GetCount(); ++i) {
      if (imp.GetRegion(i)->GetPosition() != end || imp.GetRegion(i)->GetLength() < 0) std::abort();
      end += imp.GetRegion(i)->GetLength();
    }
  }
  CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
  CAudEventImp imp;
  imp.LoadLoopRemixProps(file, 0);
  return 0;
}
