// What the media detector learns of a file: its streams, their kinds and lengths. The back end
// that reads files is chosen by the build (sndfile/: audio files through libsndfile).
#pragma once

#include <string>
#include <vector>

#include "platform/media/mediaapi.h"

namespace kv::media {

struct MediaStreamInfo {
  GUID majorType;
  double seconds;
  double framesPerSecond;  // video streams; 0 for audio
  WAVEFORMATEX wave;       // audio streams
  GUID subtype;
};

// S_OK and the file's streams; VFW_E_NOT_FOUND_FILE when it cannot be opened,
// VFW_E_UNKNOWN_FILE_TYPE when the back end does not read it.
HRESULT ProbeMediaFile(const std::string& path, std::vector<MediaStreamInfo>* streams);

}  // namespace kv::media
