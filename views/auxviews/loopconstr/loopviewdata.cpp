#include "views/auxviews/loopconstr/loopviewdata.h"

#include <cstring>

#include "platform/ui/gdiapi.h"

namespace {
void Put(std::vector<BYTE>& out, std::size_t at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<BYTE>(v >> (8 * i));
}
std::int32_t Get(const BYTE* in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}
}  // namespace

std::vector<BYTE> LoopViewData::Write() const {
  std::vector<BYTE> out(kSize, 0);
  std::memcpy(out.data(), placement.data(), kPlacementSize);
  Put(out, 44, rulerMode);
  std::uint32_t zoom = 0;
  std::memcpy(&zoom, &samplesPerPixel, 4);
  Put(out, 52, static_cast<std::int32_t>(zoom));
  Put(out, 56, snapInterval);
  Put(out, 60, 960);
  Put(out, 64, flags & 3);
  Put(out, 72, carried);
  Put(out, 76, 0);
  Put(out, 80, -1);
  Put(out, 84, -1);
  Put(out, 88, previewBus);
  return out;
}

std::size_t LoopViewData::RecordSize(REFGUID clsid, REFGUID own, std::size_t storedSize) {
  if (IsEqualGUID(clsid, CLSID_LoopConstrViewV1)) return storedSize == 76 ? 76 : 0;
  if (IsEqualGUID(clsid, CLSID_LoopConstrViewV2)) return storedSize == 88 ? 88 : 0;
  if (IsEqualGUID(clsid, own)) return kSize;
  return 0;
}

bool LoopViewData::Read(const BYTE* data, std::size_t available, std::size_t recordSize) {
  if (recordSize < 76 || recordSize > kSize || data == nullptr || available < recordSize) return false;
  // A quarter of 0 ticks would divide the interval by zero.
  if (Get(data, 60) <= 0) return false;
  std::memcpy(placement.data(), data, kPlacementSize);
  rulerMode = Get(data, 44);
  const auto zoom = static_cast<std::uint32_t>(Get(data, 52));
  std::memcpy(&samplesPerPixel, &zoom, 4);
  snapInterval = Get(data, 56);
  ticksPerQuarter = Get(data, 60);
  flags = Get(data, 64) & 3;
  carried = Get(data, 72);
  field76 = recordSize >= 80 ? Get(data, 76) : 0;
  field80 = recordSize >= 84 ? Get(data, 80) : -1;
  field84 = recordSize >= 88 ? Get(data, 84) : -1;
  previewBus = recordSize >= 92 ? Get(data, 88) : -1;
  return true;
}

std::int32_t LoopViewData::SnapIntervalAt960() const { return MulDiv(960, snapInterval, ticksPerQuarter); }
