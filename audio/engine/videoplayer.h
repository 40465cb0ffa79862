// The video player of the audio engine and the video track of an audio document, as far as the
// sequence stores and loads the track's clips with its project.
//
// The engine installs its player (SetVideoPlayer). Until then every document has the same video
// track without clips: its record is a 4-byte clip count of 0, and a stored record that names clips
// cannot be loaded (E_FAIL), since nothing could play them. Called on the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/mfc/file.h"
#include "platform/win/types.h"

class CAudDocument;

class CVideoTrack {
 public:
  virtual ~CVideoTrack() = default;
  // Writes the track's clips at the file's position; write errors arrive as the file's exceptions.
  virtual HRESULT SaveClips(CFile& file) const = 0;
  virtual HRESULT LoadClips(CFile& file, int flag) = 0;
  // The duration of the track's clips in 100-ns units.
  virtual LONGLONG GetDuration(int flag) const = 0;
};

class CVideoClip;
class IBaseFilter;

class CVideoPlayer {
 public:
  // The settings of an AVI export; the graph that takes them owns the two compressors.
  struct COMPRESSION_OPTIONS {
    IBaseFilter* pVideoCompressor = nullptr;
    IBaseFilter* pAudioCompressor = nullptr;
    long lKeyFrameRate = -1;
    long lDataRate = 0;
    double dQuality = -1.0;
    BOOL bShowMuxProps = FALSE;
  };

  virtual ~CVideoPlayer() = default;
  // Measures a file clip (audio/mix/video): its duration and frame count from the file's source,
  // and the source, video and audio media types into the clip (its trim kept inside the
  // duration). S_OK for a gap; E_POINTER for null; the source's failure for a file it cannot open.
  static HRESULT GetClipMediaProperties(CVideoClip* clip);
  // The video track of the document, null when it has none.
  virtual CVideoTrack* GetVideoTrack(CAudDocument* document) = 0;
};

namespace kv::audio {
namespace detail {
class NoVideoTrack final : public CVideoTrack {
 public:
  HRESULT SaveClips(CFile& file) const override {
    const std::uint32_t none = 0;
    file.Write(&none, sizeof none);
    return S_OK;
  }
  HRESULT LoadClips(CFile& file, int) override {
    std::uint32_t count = 0;
    if (file.Read(&count, sizeof count) != sizeof count) return E_FAIL;
    return count == 0 ? S_OK : E_FAIL;
  }
  LONGLONG GetDuration(int) const override { return 0; }
};
class NoVideoPlayer final : public CVideoPlayer {
 public:
  CVideoTrack* GetVideoTrack(CAudDocument*) override { return &m_track; }

 private:
  NoVideoTrack m_track;
};
inline NoVideoPlayer g_noVideoPlayer;
inline std::atomic<CVideoPlayer*> g_videoPlayer{nullptr};
}  // namespace detail

// Null: back to no video. The object must outlive its installation.
inline void SetVideoPlayer(CVideoPlayer* player) { detail::g_videoPlayer.store(player, std::memory_order_release); }
}  // namespace kv::audio

// g_theVideoPlayer of the engine.
inline CVideoPlayer& TheVideoPlayer() {
  CVideoPlayer* player = kv::audio::detail::g_videoPlayer.load(std::memory_order_acquire);
  return player != nullptr ? *player : kv::audio::detail::g_noVideoPlayer;
}
