// The engine's video player, installed while the library is loaded: the documents' video track
// holds real clips, so that projects keep their clip lists.
#include "audio/mix/video/videoclip.h"

namespace {

class CEngineVideoPlayer final : public CVideoPlayer {
 public:
  CVideoTrack* GetVideoTrack(CAudDocument*) override { return &m_track; }

 private:
  CVideoClipTrack m_track;
};

CEngineVideoPlayer g_enginePlayer;

struct Installation {
  Installation() { kv::audio::SetVideoPlayer(&g_enginePlayer); }
  ~Installation() { kv::audio::SetVideoPlayer(nullptr); }
} g_installation;

}  // namespace
