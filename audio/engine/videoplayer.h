// The video player of the audio engine (g_theVideoPlayer): the video track of an audio document,
// as the sequence stores and loads its clips with the project, and the document's video as it
// follows the transport.
//
// The engine installs its player (SetVideoPlayer). Until then every document has the same video
// track without clips: its record is a 4-byte clip count of 0, and a stored record that names clips
// cannot be loaded (E_FAIL), since nothing could play them; the transport calls find no video.
// Called on the user-interface and transport threads; scrub steps and loop-backs never overlap.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/guid.h"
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

class CAudEvent;
class CSoftSynthPump;
class CVideoGraph;

namespace kv::audio::detail {
// The engine's lookup of a document's video graph; the players' vtable stays in every program
// that knows the player, also in those without the engine.
inline std::atomic<HRESULT (*)(CAudDocument*, CVideoGraph**)> g_videoGraphOf{nullptr};
}  // namespace kv::audio::detail
class CString;
class CVideoClip;
class IBaseFilter;
class IMediaEvent;
class IMediaEventEx;
class IVideoWindow;
class IBasicVideo;
class IFullScreenVideo;
class IMoniker;
template <class K, class V>
class CDict;

// The player's own state, as the transport and the sequencer read it: scrubbing, the loop
// bounds in reference time (negative from: no loop) and how long the last start, pause and seek
// took. Read from the transport's threads, hence atomics.
class CVideoPlayerState {
 public:
  CVideoPlayerState() = default;
  virtual ~CVideoPlayerState() = default;
  CVideoPlayerState(const CVideoPlayerState&) = delete;
  CVideoPlayerState& operator=(const CVideoPlayerState&) = delete;

  int IsScrubbing() const { return m_bScrubbing.load(); }
  LONGLONG GetLoopFrom() const { return m_loopFrom.load(); }
  LONGLONG GetLoopThru() const { return m_loopThru.load(); }
  int IsLoopPlayEnabled() const { return m_loopFrom.load() >= 0 ? TRUE : FALSE; }
  // How long the last start, pause and seek took (ms): what a loop-back adds for the video.
  LONGLONG GetStartTime() const { return m_startMs.load(); }
  LONGLONG GetPauseTime() const { return m_pauseMs.load(); }
  LONGLONG GetSeekTime() const { return m_seekMs.load(); }

 protected:
  std::atomic<int> m_bScrubbing{FALSE};
  std::atomic<int> m_bScrubViaPause{TRUE};
  std::atomic<LONGLONG> m_loopFrom{-1};
  std::atomic<LONGLONG> m_loopThru{-1};
  std::atomic<LONGLONG> m_startMs{0};
  std::atomic<LONGLONG> m_pauseMs{0};
  std::atomic<LONGLONG> m_seekMs{0};
};

// Makes a document's video follow the audio transport. A null document is the transport's play
// document; a document without video clips costs nothing: the transport calls succeed and do
// nothing. Positions in samples are converted with the document's rate (TIME_FORMAT_SAMPLE).
// Failures of graph lookups and graph operations are also left in _theAudHR.
class CVideoPlayer : public CVideoPlayerState {
 public:
  // Sent (both parameters 0) to the owner of the renderer's window: give the window up now.
  static constexpr UINT kMsgReleaseVideoWindow = 0x8075;
  // The settings of an AVI export; the graph that takes them owns the two compressors.
  struct COMPRESSION_OPTIONS {
    IBaseFilter* pVideoCompressor = nullptr;
    IBaseFilter* pAudioCompressor = nullptr;
    long lKeyFrameRate = -1;
    long lDataRate = 0;
    double dQuality = -1.0;
    BOOL bShowMuxProps = FALSE;
  };
  enum DISPLAY_PROPS_ENUM { DISPLAY_PROPS_DECODER = 0, DISPLAY_PROPS_MUXER = 1, DISPLAY_PROPS_RENDERER = 2 };

  ~CVideoPlayer() override = default;
  // Measures a file clip (audio/mix/video): its duration and frame count from the file's source,
  // and the source, video and audio media types into the clip (its trim kept inside the
  // duration). S_OK for a gap; E_POINTER for null; the source's failure for a file it cannot open.
  static HRESULT GetClipMediaProperties(CVideoClip* clip);
  // The video track of the document, null when it has none.
  virtual CVideoTrack* GetVideoTrack(CAudDocument* document) = 0;

  HRESULT GetCapability(const GUID& iid, void** out);
  void SetAnimate(CAudDocument* document, BOOL on);
  // TRUE without a graph (nothing holds the video back).
  BOOL GetAnimate(CAudDocument* document);
  BOOL IsUsingCutList(CAudDocument* document);
  // The graph's events, with a reference; E_POINTER for null, E_NOINTERFACE without a graph.
  HRESULT GetMediaEventInterface(CAudDocument* document, IMediaEventEx** out);
  // The renderer's window interfaces that are asked for (null slots are skipped), each with a
  // reference; connects the graph first. E_NOINTERFACE when one asked for is missing (none is
  // then returned).
  HRESULT GetVideoWindowInterface(CAudDocument* document, IVideoWindow** window, IBasicVideo** basic,
                                  IFullScreenVideo** fullScreen);
  HRESULT DisplayProperties(CAudDocument* document, HWND parent, DISPLAY_PROPS_ENUM which, const char* caption,
                            UINT x, UINT y, BOOL flag);
  HRESULT RefreshWindow(CAudDocument* document);
  // The clip's sound as one new event, or as two mono events when secondEvent is given.
  HRESULT ImportAudio(CAudDocument* document, CVideoClip* clip, CAudEvent** event, CAudEvent** secondEvent);
  static HRESULT EnumerateCompressors(CDict<IMoniker*, CString*>& video, CDict<IMoniker*, CString*>& audio);
  // Writes the document's video with the WAV file (empty: none) as its sound. The file appears
  // only when the export completes; a failure or a cancel leaves what was there. Once the export
  // graph is made it owns the options' compressors: their fields become null. The pump is unused.
  HRESULT ExportAVI(CAudDocument* document, const char* aviName, COMPRESSION_OPTIONS& options, CSoftSynthPump* pump,
                    const CString& wavName);

  HRESULT SetVideoPosition(CAudDocument* document, LONGLONG position, const GUID* timeFormat);
  HRESULT GetVideoPosition(CAudDocument* document, LONGLONG* position, const GUID* timeFormat);
  HRESULT PreRoll(CAudDocument* document, long samplePosition);
  HRESULT Start(CAudDocument* document);
  HRESULT Stop(CAudDocument* document);
  HRESULT Pause(CAudDocument* document);
  BOOL IsPlaying(CAudDocument* document);
  BOOL IsPaused(CAudDocument* document);
  BOOL IsStopped(CAudDocument* document);
  BOOL IsFullScreenVideo(CAudDocument* document);
  // Whether the play document's video plays and is not yet at its last frame.
  BOOL IsMoreVideoRemaining(LONGLONG* duration, LONGLONG* position);

  HRESULT EnableScrubbing(BOOL on, long samplePosition);
  HRESULT ScrubTo(long samplePosition);
  // Reference time; E_INVALIDARG for from > thru (the old loop stays).
  HRESULT SetLoop(LONGLONG from, LONGLONG thru);
  HRESULT ResetLoop() { return SetLoop(-1, -1); }
  HRESULT GetLoop(LONGLONG* from, LONGLONG* thru);
  // After the audio looped back: the video jumps to the loop start, less delta (reference time)
  // and plus the time the video needs to follow. Unless force, only once it reached the loop end.
  HRESULT Loop(BOOL force, LONGLONG delta);
  // Rebuilds the document's graph after its clips changed; the position stays. Taking the old
  // graph apart sends the window that holds its picture message kMsgReleaseVideoWindow.
  HRESULT OnModifyTrack(CAudDocument* document);

 protected:
  // E_POINTER without a document or graph (or without the engine, which installs the lookup).
  virtual HRESULT getVideoGraph(CAudDocument* document, CVideoGraph** graph);

 private:
  // The graph's remembered state; stopped without video or graph.
  int GraphState(CAudDocument* document);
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
inline CVideoPlayerState& TheVideoPlayerState() { return TheVideoPlayer(); }

inline HRESULT CVideoPlayer::getVideoGraph(CAudDocument* document, CVideoGraph** graph) {
  if (graph == nullptr) return E_POINTER;
  *graph = nullptr;
  auto lookup = kv::audio::detail::g_videoGraphOf.load(std::memory_order_acquire);
  return lookup != nullptr ? lookup(document, graph) : E_POINTER;
}
