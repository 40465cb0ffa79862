#include "views/auxviews/video/videolayout.h"

#include <algorithm>
#include <cstring>

namespace kv::video {

std::optional<Size> PictureSize(int mode, long width, long height, long vw, long vh) {
  width = std::max(0L, width);
  height = std::max(0L, height);
  switch (mode) {
    case kFullScreen: return std::nullopt;
    case kFit: return Size{width, height};
    case kKeepProportions: {
      if (vw <= 0 || vh <= 0) return Size{};
      const double a = static_cast<double>(vw) / static_cast<double>(vh);
      Size s{width, static_cast<long>(static_cast<double>(width) / a)};
      if (s.height > height) s = {static_cast<long>(static_cast<double>(height) * a), height};
      return s;
    }
    case kWholeMultiple: {
      // A picture without size would divide by zero.
      if (vw <= 0 || vh <= 0) return Size{};
      if (width >= vw && height >= vh) {
        const long k = std::min(width / vw, height / vh);
        return Size{k * vw, k * vh};
      }
      if (width > 0 && height > 0) {
        const long d = std::max(vw / width, vh / height) + 1;
        return Size{vw / d, vh / d};
      }
      return Size{};
    }
    default: return Size{vw, vh};
  }
}

POINT CentrePicture(long left, long top, long width, long height, long pictureWidth, long pictureHeight) {
  return POINT{static_cast<LONG>(left + (width - pictureWidth) / 2), static_cast<LONG>(top + (height - pictureHeight) / 2)};
}

std::optional<TitleClip> TitleClipOf(int realClips, const char* activeClipPath) {
  if (realClips <= 0) return TitleClip{"Kein Video", ""};
  if (realClips >= 2) return TitleClip{"Mehrere Clips", ""};
  if (activeClipPath == nullptr) return std::nullopt;
  std::string file = activeClipPath;
  const std::size_t slash = file.find_last_of("/\\");
  if (slash != std::string::npos) file.erase(0, slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string::npos || dot == 0) return TitleClip{file, ""};
  return TitleClip{file.substr(0, dot), file.substr(dot)};
}

std::string VideoTitle(const std::string& documentTitle, const TitleClip& clip) {
  return documentTitle + " - Video [" + clip.name + clip.extension + "]";
}

std::optional<std::int64_t> StepTarget(std::int64_t now, std::int64_t length, std::int64_t frames,
                                       std::int64_t graphPosition, long n) {
  if (length <= 0 || frames <= 0) return std::nullopt;
  const std::int64_t frame = length / frames;
  const std::int64_t start = now > length ? now : graphPosition;
  return std::max<std::int64_t>(0, start + static_cast<std::int64_t>(n) * frame);
}

namespace {

void Put(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t Get(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::vector<std::uint8_t> WriteViewData(const ViewData& data) {
  std::vector<std::uint8_t> out;
  out.reserve(kViewDataFixed + data.face.size() + 1);
  const WINDOWPLACEMENT& p = data.placement;
  for (std::uint32_t v : {static_cast<std::uint32_t>(sizeof(WINDOWPLACEMENT)), static_cast<std::uint32_t>(p.flags),
                          static_cast<std::uint32_t>(p.showCmd), static_cast<std::uint32_t>(p.ptMinPosition.x),
                          static_cast<std::uint32_t>(p.ptMinPosition.y), static_cast<std::uint32_t>(p.ptMaxPosition.x),
                          static_cast<std::uint32_t>(p.ptMaxPosition.y),
                          static_cast<std::uint32_t>(p.rcNormalPosition.left),
                          static_cast<std::uint32_t>(p.rcNormalPosition.top),
                          static_cast<std::uint32_t>(p.rcNormalPosition.right),
                          static_cast<std::uint32_t>(p.rcNormalPosition.bottom)}) {
    Put(out, v);
  }
  for (std::int32_t v : {data.timeFormat, data.sizeMode, data.background, data.lastPage, data.videoWidth,
                         data.videoHeight, data.fontSize}) {
    Put(out, static_cast<std::uint32_t>(v));
  }
  Put(out, data.textColour);
  Put(out, static_cast<std::uint32_t>(data.face.size() + 1));
  out.insert(out.end(), data.face.begin(), data.face.end());
  out.push_back(0);
  return out;
}

bool ReadViewData(const std::uint8_t* bytes, std::size_t size, ViewData* data) {
  if (bytes == nullptr || data == nullptr || size < kViewDataFixed) return false;
  const std::uint64_t n = Get(bytes + 76);
  if (kViewDataFixed + n > size) return false;
  ViewData read;
  std::uint32_t v[11];
  for (int i = 0; i < 11; ++i) v[i] = Get(bytes + 4 * i);
  read.placement.length = v[0];
  read.placement.flags = v[1];
  read.placement.showCmd = v[2];
  read.placement.ptMinPosition = {static_cast<LONG>(static_cast<std::int32_t>(v[3])), static_cast<LONG>(static_cast<std::int32_t>(v[4]))};
  read.placement.ptMaxPosition = {static_cast<LONG>(static_cast<std::int32_t>(v[5])), static_cast<LONG>(static_cast<std::int32_t>(v[6]))};
  read.placement.rcNormalPosition = {static_cast<LONG>(static_cast<std::int32_t>(v[7])), static_cast<LONG>(static_cast<std::int32_t>(v[8])),
                                     static_cast<LONG>(static_cast<std::int32_t>(v[9])), static_cast<LONG>(static_cast<std::int32_t>(v[10]))};
  auto at = [&](std::size_t offset) { return static_cast<std::int32_t>(Get(bytes + offset)); };
  read.timeFormat = at(44);
  read.sizeMode = at(48);
  read.background = at(52);
  read.lastPage = at(56);
  read.videoWidth = at(60);
  read.videoHeight = at(64);
  read.fontSize = at(68);
  read.textColour = Get(bytes + 72);
  // The face ends at its NUL, never beyond the n bytes the record gives it.
  const char* face = reinterpret_cast<const char*>(bytes + kViewDataFixed);
  read.face.assign(face, strnlen(face, static_cast<std::size_t>(n)));
  *data = std::move(read);
  return true;
}

}  // namespace kv::video
