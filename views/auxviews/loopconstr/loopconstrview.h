// The loop manager: one audio clip of the project made into a groove clip, its beats, tempo,
// pitch and timing markers, its slip-edit bounds, and its loop heard through a preview stream of
// the project's engine. Every change of the clip is one undoable loop-remix step; a running
// preview is stopped around each and started again afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/kvcomptr.h"
#include "platform/ui/docview.h"
#include "platform/win/types.h"
#include "views/auxviews/loopconstr/loopviewdata.h"
#include "views/auxviews/loopconstr/loopzoom.h"

class CAudEvent;
class CChkBit;
class CLoopConstrPaneWnd;
class CLoopConstrRulerWnd;
class CScrollBar;
class CZoomFader;
class CCmdUI;
class CKorvantaDoc;
class CLoopMarkerManager;
class CSeq;
class CStream;
class CStreamLoopRemix;
class IAudFilterGraph;

// What the view asks of the frame's tool bars.
class ILoopConstrBars {
 public:
  virtual ~ILoopConstrBars() = default;
  virtual void ReloadToolBar() = 0;
  virtual void ShowOriginalTempo(double tempo) = 0;
  // The beats, original tempo, coarse pitch and fine tuning fields and the reference-note list.
  virtual void EnableField(UINT id, BOOL on) = 0;
};

namespace kv::loopconstr {
constexpr UINT kCmdLoopEnable = 33585;
constexpr UINT kCmdStretchEnable = 33586;
constexpr UINT kCmdFollowPitch = 33587;
constexpr UINT kCmdSelectTool = 32810;
constexpr UINT kCmdEraseTool = 33483;
constexpr UINT kCmdDefaultMarkers = 33484;
constexpr UINT kCmdPreviewLoop = 33485;
constexpr UINT kCmdStopPreview = 33482;
constexpr UINT kCmdZoomIn = 32940;
constexpr UINT kCmdZoomOut = 32941;
constexpr UINT kFieldBeats = 33590;
constexpr UINT kFieldTempo = 33592;
constexpr UINT kListRefNote = 33593;
constexpr UINT kFieldCoarse = 33594;
constexpr UINT kFieldFine = 33595;
// A slip bound keeps this many UTicks from the other.
constexpr LONGLONG kMinSlipLength = 1000000;
// The tempo a beat count gives a loop of that many samples.
double TempoOfBeats(int beats, LONGLONG loopSamples, LONG sampleRate);
// The pitch factor of a transposition: 2^(1/12) to each power separately.
double PitchRatio(int semitones, double cents);
// Whether a clip shows audio in its visible range (always for a groove clip).
bool ShowsAudio(CStream* clip);
}  // namespace kv::loopconstr

class CLoopConstrView : public CView {
  DECLARE_DYNCREATE(CLoopConstrView)
 public:
  enum Tool { kSelect = 0, kErase = 1 };
  enum RulerMode { kRulerBeats = 0, kRulerSamples = 2 };

  CLoopConstrView();
  ~CLoopConstrView() override;

  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
  void OnDraw(CDC* dc) override;

  CKorvantaDoc* GetKorvantaDoc() const;
  void SetBars(ILoopConstrBars* bars) { m_pBars = bars; }

  // ---- the clip ----
  CStream* GetCurrentClip() const { return m_pClip; }
  CStreamLoopRemix* GetLoopData() const { return m_pLoop; }
  CLoopMarkerManager* GetMarkers() const { return m_pMarkers; }
  bool IsGroove() const;
  bool IsLooping() const;
  void SelectCurrentClip();
  void RefindCurrentClip();
  void AttachLoopData();
  void RefreshLoopState();
  LONG GetSampleRate() const { return m_nSampleRate; }
  // UTicks per sample of the clip (2000 without one).
  double UTicksPerSample() const;
  // Samples the pane's content covers.
  LONGLONG ContentLength() const;

  // ---- switches ----
  void OnLoopEnable();
  void OnUpdateLoopEnable(CCmdUI* cmd);
  void OnStretchEnable();
  void OnUpdateStretchEnable(CCmdUI* cmd);
  void OnFollowProjectPitch();
  void OnUpdateFollowProjectPitch(CCmdUI* cmd);

  // ---- values of the fields (1 when an edit ran) ----
  int SetBeatsInClip(int beats);
  int SetOriginalTempo(double tempo);
  void SetReferenceNote(int index);
  int SetPitch(int semitones, double cents);
  void SetMarkerOptions(int resolution, int threshold);
  // While a slider moves: the markers shown for the value, with no edit.
  void PreviewMarkerResolution(int code);
  void PreviewTransientThreshold(int percent);

  // ---- markers (pixels of the pane) ----
  void AddMarkerAt(int x);
  void EnableMarker(int index);
  void MoveMarkerTo(int index, int x);
  void EraseMarker(int index);
  void OnDefaultMarkers();
  int GetTool() const { return m_nTool; }
  void SetTool(int tool) { m_nTool = tool; }

  // ---- slip edits (UTicks of the clip's contents) ----
  void SlipStartTo(LONGLONG start);
  void SlipEndTo(LONGLONG end);

  // ---- preview ----
  void OnPreviewLoop();
  void OnStopPreview();
  bool IsPreviewing() const { return m_bPreviewing; }
  bool IsPreviewRunning() const { return m_bPreviewRunning; }
  void SetPreviewBus(int bus);
  long GetPreviewStreamId() const { return m_nPreviewId; }
  int StartPreview();
  int StopPreview();
  void BuildPreviewEvents();
  const std::vector<CAudEvent*>& GetPreviewEvents() const { return m_previewEvents; }
  // Gives the preview's clones and their files up.
  void RemovePreviewStream();

  // ---- zoom and ruler ----
  CLoopZoomState& Zoom() { return m_zoom; }
  int GetRulerMode() const { return m_nRulerMode; }
  void SetRulerMode(int mode);
  void ZoomIn(bool shift);
  void ZoomOut(bool shift);

  // ---- the window: ruler, pane, scroll bar, size grip, zoom buttons and fader ----
  CLoopConstrRulerWnd* GetRuler() const { return m_ruler.get(); }
  CLoopConstrPaneWnd* GetPane() const { return m_pane.get(); }
  CScrollBar* GetScrollBar() const { return m_scroll.get(); }
  CWnd* GetSizeGrip() const;
  int PaneWidth() const;
  // The extent after a clip change or a view-data load, the scroll bar and the fader with it.
  void RecalcExtent();
  void UpdateScrollBar();
  void CentreAnchor();
  // The pane's mouse (also what the ruler passes on).
  void PaneButtonDown(CPoint point);
  void PaneMouseMove(CPoint point);
  void PaneButtonUp(CPoint point);
  bool IsSlipDragging() const { return m_bDragStart || m_bDragEnd; }
  // The inverted line across the pane that follows a dragged marker; drawn twice it is gone.
  void InvertDragLine(int x);
  // The slip line under x (1 start, 2 end, 0 none).
  int HitSlipLine(CPoint point) const;

  // ---- drawing (into off-screen bitmaps of the pane and the ruler) ----
  // The waveform pane: the clip's audio events one after another, then its markers or its slip
  // bounds.
  void DrawPane(CDC* dc, const CRect& client);
  // The ruler: the scale in beats or samples (labels as wide as `textWidth` for "B888"), the
  // markers as triangles in the band above it.
  void DrawRuler(CDC* dc, const CRect& client, int textWidth);
  // Whether waveforms are drawn while the transport plays ("DrawPlayingAudio").
  void SetDrawPlayingAudio(bool on) { m_bDrawPlayingAudio = on; }
  // The marker under a drag or an erase click (drawn hollow), and where a dragged one follows
  // the mouse; -1 when none.
  void SetRulerGesture(int markerIndex, int dragX) {
    m_nGestureMarker = markerIndex;
    m_nDragX = dragX;
  }
  // Slip bounds shown while a bound is dragged (UTicks of the contents); both -1 when none.
  void SetLiveSlip(LONGLONG start, LONGLONG end) {
    m_liveStart = start;
    m_liveEnd = end;
  }
  // The marker band's height m and the ruler unit b.
  static int MarkerBand();
  static int RulerUnit();

  // ---- stored view data (the frame adds its placement) ----
  LoopViewData GetViewData() const;
  // Takes a record that was read: the ruler mode only while no clip is shown, the zoom within
  // its limits; the preview stream is made afresh on the view's own bus.
  void ApplyViewData(const LoopViewData& data);
  LONG GetSnapInterval() const { return m_nSnapInterval; }
  bool GetSnapFlag() const { return m_bSnap; }
  bool GetBufferFlag() const { return m_bBuffer; }

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnZoomInCmd();
  afx_msg void OnZoomOutCmd();
  afx_msg void OnZoomFader();
  afx_msg void OnDestroy();
  afx_msg void OnLoopEnableCmd() { OnLoopEnable(); }
  afx_msg void OnStretchEnableCmd() { OnStretchEnable(); }
  afx_msg void OnFollowPitchCmd() { OnFollowProjectPitch(); }
  afx_msg void OnSelectTool() { m_nTool = kSelect; }
  afx_msg void OnUpdateSelectTool(CCmdUI* cmd);
  afx_msg void OnEraseTool() { m_nTool = kErase; }
  afx_msg void OnUpdateEraseTool(CCmdUI* cmd);
  afx_msg void OnDefaultMarkersCmd() { OnDefaultMarkers(); }
  afx_msg void OnPreviewLoopCmd() { OnPreviewLoop(); }
  afx_msg void OnUpdatePreviewLoop(CCmdUI* cmd);
  afx_msg void OnStopPreviewCmd() { OnStopPreview(); }
  afx_msg void OnUpdateStopPreview(CCmdUI* cmd);
  DECLARE_MESSAGE_MAP()

 private:
  CSeq* GetSeq() const;
  KVComPtr<IAudFilterGraph> Graph() const;
  // Stops the preview, runs the edit and starts the preview again when it ran.
  BOOL Bracketed(const std::function<BOOL()>& edit);
  void Reload();
  // The marker time limit in UTicks, and the time of a pane pixel.
  LONGLONG MarkerLimit() const;
  LONGLONG SampleAt(int x) const;
  void Message(const std::string& text, UINT type = 0);
  void FreePreviewEvents();
  void DrawWaveSegment(CDC* dc, CAudEvent* audio, LONGLONG from, LONGLONG to, int x0, int x1, int height, COLORREF colour);
  void DrawTriangle(CDC* dc, int x, COLORREF colour, bool hollow);
  void Redraw();

  CStream* m_pClip = nullptr;
  CStreamLoopRemix* m_pLoop = nullptr;
  CLoopMarkerManager* m_pMarkers = nullptr;
  ILoopConstrBars* m_pBars = nullptr;
  LONG m_nSampleRate = 44100;
  int m_nPreviewBus = 0;
  long m_nPreviewId = 0;
  std::vector<CAudEvent*> m_previewEvents;
  std::vector<std::string> m_previewFiles;
  bool m_bPreviewRunning = false;
  bool m_bPreviewing = false;
  int m_nPreviewClock = 0;
  int m_nTool = kSelect;
  int m_nRulerMode = kRulerBeats;
  GUID m_clipId{};
  bool m_bHint16 = false;
  LONGLONG m_anchor = -1;
  LONG m_nSnapInterval = 960 * 4;
  bool m_bSnap = false;
  bool m_bBuffer = true;
  bool m_bDrawPlayingAudio = true;
  int m_nGestureMarker = -1;
  int m_nDragX = -1;
  LONGLONG m_liveStart = -1;
  LONGLONG m_liveEnd = -1;
  bool m_bDragStart = false;
  bool m_bDragEnd = false;
  LONGLONG m_dragOriginStart = 0;
  LONGLONG m_dragOriginEnd = 0;
  std::unique_ptr<CLoopConstrRulerWnd> m_ruler;
  std::unique_ptr<CLoopConstrPaneWnd> m_pane;
  std::unique_ptr<CScrollBar> m_scroll;
  std::unique_ptr<CScrollBar> m_grip;
  std::unique_ptr<CChkBit> m_zoomInButton;
  std::unique_ptr<CChkBit> m_zoomOutButton;
  std::unique_ptr<CZoomFader> m_fader;
  std::int32_t m_nCarried = 0;
  CLoopZoomState m_zoom;
};
