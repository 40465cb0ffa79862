// The streaming benchmark's document: 64 stereo 24-bit tracks at 96 kHz, each one clip over a
// wave file of its own in the page cache. Made apart from the filter layer's headers, which clash
// with the automation server's own.
#pragma once

#include <string>
#include <vector>

class CAudEngineDocument;

namespace streambench {

constexpr int kTracks = 64;
constexpr long kRate = 96000;
constexpr long kFrames = 2 * kRate;

struct Session {
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  CAudEngineDocument* doc = nullptr;
  std::vector<std::string> paths;
  struct Impl;
  Impl* impl = nullptr;
};

Session& TheSession();

}  // namespace streambench
