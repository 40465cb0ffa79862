// The video view's arithmetic: where the picture goes in each size mode, the view's title, the
// frame step of the keys and the view's saved record. Kept apart from the window so that each
// rule is checked on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/messages.h"

namespace kv::video {

// Size modes and time formats of the view.
enum SizeMode : int { kOriginal = 0, kFit = 1, kKeepProportions = 2, kWholeMultiple = 3, kFullScreen = 4 };
enum TimeFormat : int { kNoTime = 0, kMeasureBeatTick = 1, kSmpte = 2, kFrameNumber = 3 };

struct Size {
  long width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// The picture's size for a native vw x vh picture in an area of width x height; nothing for full
// screen. A picture without size is 0 x 0 in every mode but the native one.
std::optional<Size> PictureSize(int mode, long width, long height, long vw, long vh);
// Top left of a picture of the given size centred in the area (towards zero, as the window
// takes it).
POINT CentrePicture(long left, long top, long width, long height, long pictureWidth, long pictureHeight);

// The clip part of the title: for no real clip "Kein Video", for one the active clip's file name
// without its folder (split into name and extension), for several "Mehrere Clips".
struct TitleClip {
  std::string name;
  std::string extension;
};
// Nothing when one clip is there but no active one (the title stays as it is).
std::optional<TitleClip> TitleClipOf(int realClips, const char* activeClipPath);
// "%s - %s [%s%s]": the document title, "Video", the clip part and its extension.
std::string VideoTitle(const std::string& documentTitle, const TitleClip& clip);

// Where a step of n frames moves the video: from the now time when it lies beyond the video, else
// from the graph's position, n frame lengths, not before 0. Nothing for a video without length
// or frames. Times in 100-ns units.
std::optional<std::int64_t> StepTarget(std::int64_t now, std::int64_t length, std::int64_t frames,
                                       std::int64_t graphPosition, long n);

// The saved record: 80 bytes, then the time font's face with its NUL.
struct ViewData {
  WINDOWPLACEMENT placement{};
  std::int32_t timeFormat = kMeasureBeatTick;
  std::int32_t sizeMode = kOriginal;
  std::int32_t background = 0;
  std::int32_t lastPage = 0;
  std::int32_t videoWidth = 0;
  std::int32_t videoHeight = 0;
  std::int32_t fontSize = 0;
  std::uint32_t textColour = 0;
  std::string face;
};
constexpr std::size_t kViewDataFixed = 80;
std::vector<std::uint8_t> WriteViewData(const ViewData& data);
// The record in `bytes` (what the framework holds, `size` of them): false, and data unchanged,
// when it is shorter than 80 bytes or names a face beyond its end.
bool ReadViewData(const std::uint8_t* bytes, std::size_t size, ViewData* data);

}  // namespace kv::video
