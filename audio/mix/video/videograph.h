// The graph that plays, exports or samples the clips of a video track. Its kind is its capture
// type: GUID_NULL playback (the video on the engine's clock in a video renderer), MEDIATYPE_Video
// an AVI export (the video, optionally compressed, and a WAV file as the sound), MEDIATYPE_Audio
// an audio capture (the first clip's sound into wave files through the engine's file writer).
// Built on demand (Connect) and torn down (Disconnect); a suspended graph does neither and its
// transport does nothing. Every failure is also left in _theAudHR. One thread at a time.
#pragma once

#include <string>

#include "audio/engine/videoplayer.h"
#include "platform/media/mediaapi.h"

class CAudDocument;
class CAudioFileRenderer;
class CVideoClipTrack;
class IMediaSeeking;

class CVideoGraph {
 public:
  // A null track is the document's; builder may be null (the graph makes its own when it connects).
  CVideoGraph(CAudDocument* document, IGraphBuilder* builder, CVideoTrack* track, HRESULT* result);
  explicit CVideoGraph(CVideoTrack* track = nullptr);
  ~CVideoGraph();
  CVideoGraph(const CVideoGraph&) = delete;
  CVideoGraph& operator=(const CVideoGraph&) = delete;

  // S_FALSE for a track without entries (no builder is made). allStreams keeps every stream of a
  // single clip and never joins it straight to a renderer.
  HRESULT Connect(BOOL allStreams);
  // E_UNEXPECTED unless stopped.
  HRESULT Disconnect();
  void Invalidate() { m_flags |= 1u; }
  // A name longer than 259 characters gives E_INVALIDARG and stores nothing.
  HRESULT SetCaptureParams(const GUID& captureType, const char* aviName, const char* wavName,
                           const CVideoPlayer::COMPRESSION_OPTIONS& options);

  // Reference time, or frames with TIME_FORMAT_FRAME. A position past the stop is the stop.
  HRESULT SetPosition(LONGLONG position, const GUID* timeFormat);
  HRESULT GetPosition(LONGLONG* position, const GUID* timeFormat);
  HRESULT Pause();
  HRESULT Stop();
  HRESULT Run();
  HRESULT GetState(long timeoutMs, FILTER_STATE* state);

  // With a reference, or null.
  IBaseFilter* GetVideoRenderer() const;
  IBaseFilter* GetMuxer() const;
  // The decoder the graph put in front of the renderer.
  IBaseFilter* GetDecoder() const;
  // The position of the connected graph's pictures, with a reference; null when not connected.
  IMediaSeeking* GetMediaSeeking() const;
  // E_NOINTERFACE without a builder.
  HRESULT GetMediaEvent(IMediaEvent** out) const;
  // Shows the picture at the remembered position in a stopped graph (a cut list stays paused).
  HRESULT RefreshVideo();
  // Whether the renderer's window shows the picture over the whole screen.
  int IsFullScreenVideo() const;
  CAudioFileRenderer* GetWAVRenderer() const { return m_pWavRenderer; }
  IGraphBuilder* GetGraphBuilder() const { return m_pBuilder; }

  CVideoTrack* GetTrack() const { return m_pTrack; }
  int ClipsPresent() const { return GetClipCount() > 0 ? TRUE : FALSE; }
  int GetClipCount() const;
  int IsUsingVideoCutlist() const { return m_bCutList; }
  void SetSuspended(int on) { m_bSuspended = on; }
  int IsSuspended() const { return m_bSuspended; }
  void SetAnimate(int on) { m_bAnimate = on; }
  int GetAnimate() const { return m_bAnimate; }
  void SetWaveWriterSplit(int on) { m_bSplit = on; }
  int IsCaptureGraph() const;
  int IsBuilt() const { return (m_flags & 2u) != 0 ? TRUE : FALSE; }
  int IsDirty() const { return (m_flags & 1u) != 0 ? TRUE : FALSE; }
  int GetState() const { return m_state; }
  int IsPaused() const { return m_bPaused; }

 private:
  CVideoClipTrack* Clips() const;
  HRESULT CreateGraphBuilder();
  HRESULT DoConnect(BOOL allStreams);
  HRESULT ConnectSingleVideoClip(const std::u16string& file, BOOL allStreams);
  HRESULT CreateVideoCutlist();
  HRESULT ConnectExport(IPin* video);
  HRESULT ConnectAudioCapture(IPin* audio);
  bool Active() const { return m_pBuilder != nullptr && IsBuilt() && !m_bSuspended; }
  void ReleaseAll();

  CAudDocument* m_pDocument;
  unsigned m_flags = 0;
  int m_bAnimate = TRUE;
  int m_bSuspended = FALSE;
  CVideoTrack* m_pTrack;
  IGraphBuilder* m_pBuilder = nullptr;
  bool m_bOwnBuilder = false;
  IBaseFilter* m_pSource = nullptr;
  IBaseFilter* m_pAudioSource = nullptr;
  IBaseFilter* m_pVideoRenderer = nullptr;
  IBaseFilter* m_pMuxer = nullptr;
  CAudioFileRenderer* m_pWavRenderer = nullptr;
  IMediaControl* m_pControl = nullptr;
  IMediaSeeking* m_pSeeking = nullptr;
  GUID m_capture = GUID_NULL;
  std::string m_avi;
  std::string m_wav;
  CVideoPlayer::COMPRESSION_OPTIONS m_options;
  int m_bSplit = FALSE;
  int m_bCutList = FALSE;
  LONGLONG m_position = 0;
  GUID m_timeFormat;
  int m_state = 0;  // FILTER_STATE
  int m_bPaused = FALSE;
};
