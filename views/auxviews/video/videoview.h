// The video view: the picture of the project's video track in a window of its own, with the time
// read-out in a band above it. The picture is the engine's renderer window, which the view makes
// its child, sizes, centres and switches to full screen; while the transport stands the view
// keeps the video at the now time, and its keys step the video (and the now time) frame by frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/shell/appframes.h"
#include "app/views/emptyviewframe.h"
#include "core/xtime.h"
#include "platform/media/videowindow.h"
#include "platform/ui/docview.h"
#include "platform/ui/gdi.h"
#include "views/auxviews/placementframe.h"
#include "views/auxviews/video/videofollow.h"
#include "views/auxviews/video/videolayout.h"

class CAudDocument;
class CKorvantaDoc;
class CVideoClipTrack;

KV_GUID(CLSID_VideoView, 0x010332E3, 0x339B, 0x11D2, 0x97, 0x01, 0x00, 0xE0, 0x29, 0x0A, 0x03, 0x97);

class CVideoView : public CView, public IVideoFollower {
  DECLARE_DYNCREATE(CVideoView)
 public:
  static constexpr UINT kMsgGraphEvents = 0x8074;
  // The view's commands (its context menu).
  enum : UINT {
    kAnimate = 33223, kInsert = 33224, kDelete = 33225, kProperties = 33228, kFit = 33229, kProportions = 33230,
    kMultiple = 33231, kFullScreen = 33232, kOriginal = 33233, kSmpte = 33234, kMbt = 33235, kFrames = 33236,
    kNoTime = 33237, kFont = 33238, kBlack = 33240, kWhite = 33241
  };

  CVideoView();
  ~CVideoView() override;

  void OnDraw(CDC* dc) override;
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;

  HRESULT AttachVideoWindow(CAudDocument* audio);
  HRESULT DetachVideoWindow();
  void RecalcLayout();
  void DrawTimeNow(TIME now, CAudDocument* audio);
  int GetSizeMode() const { return m_nSizeMode; }
  int GetTimeFormat() const { return m_nTimeFormat; }
  int GetBackground() const { return m_nBackground; }
  int GetFrameSkipDelta() const { return m_nFrameSkipDelta; }
  BOOL IsAttached() const { return m_bAttached; }
  int GetBandHeight() const { return m_nBandHeight; }
  IVideoWindow* GetVideoWindow() const { return m_pVideoWindow; }
  IBasicVideo* GetBasicVideo() const { return m_pBasicVideo; }
  // The active clip's property sheet; TRUE when a change was applied.
  BOOL ShowVideoProperties();
  // The time font dialog: on OK the read-out takes the chosen face, size and colour.
  void ChooseTimeFont();
  const std::string& GetTimeFace() const { return m_face; }
  int GetTimeFontSize() const { return m_nFontSize; }
  COLORREF GetTimeColour() const { return m_textColour; }
  // Moves the video n frames and the now time with it (the keys' step); FALSE when refused.
  BOOL StepFrames(long n);
  // A scrub's picture: the frame at the time without stopping the video the scrub moves.
  void ShowFrameAt(TIME ticks) override;
  // After a scrub: with clips, the renderer's window attached again and the picture at the now
  // time; the view is redrawn in any case.
  void Refresh(BOOL erase) override;
  void SetSizeMode(int mode);
  void SetTimeFormat(int format);
  void SetBackground(int background);
  // The title "<document> - Video [<clip>]"; FALSE when it stays as it is.
  BOOL MakeTitle(CString& title);

  kv::video::ViewData GetViewData();
  // Takes a restored record; FALSE (nothing changed) for one the record reader refused.
  BOOL ApplyViewData(const std::uint8_t* bytes, std::size_t size);

  CKorvantaDoc* GetProject();
  CAudDocument* GetAudio();
  CVideoClipTrack* GetTrack();

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  afx_msg LRESULT OnGraphEvents(WPARAM, LPARAM);
  afx_msg LRESULT OnReleaseVideoWindow(WPARAM, LPARAM);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  void Follow();
  void FullScreen();
  void LeaveFullScreen();
  void PositionVideo(long left, long top, long width, long height);
  void PositionBelowBand();
  // The time font's description: the face and size, heavy, in the interface's character set.
  LOGFONTA TimeLogFont() const;
  void CreateTimeFont();
  void DrawTime(CDC* dc, TIME now, CAudDocument* audio);
  void EraseBackground(CDC* dc);
  void InvalidateBand(BOOL erase);
  void SetFrameTitle();
  void ShowContextMenu(CPoint point);
  BOOL CanStep();

  BOOL m_bAttached = FALSE;
  int m_nTimeFormat = kv::video::kMeasureBeatTick;
  int m_nSizeMode = kv::video::kOriginal;
  int m_nBackground = 0;
  int m_nFrameSkipDelta = 5;
  BOOL m_bFollowNow = TRUE;
  IVideoWindow* m_pVideoWindow = nullptr;
  IBasicVideo* m_pBasicVideo = nullptr;
  IMediaEventEx* m_pMediaEvents = nullptr;
  long m_nLastVideoWidth = 0, m_nLastVideoHeight = 0;
  std::string m_face;
  int m_nFontSize = 0;
  COLORREF m_textColour = 0;
  CFont m_font;
  int m_nTimeTextWidth = 0;
  int m_nBandHeight = 0;
  BOOL m_bMinimised = FALSE;
  // The time of the frame a scrub showed last, until the view is refreshed after it.
  std::optional<TIME> m_scrubTime;
  int m_nModeBeforeFullScreen = 0;
  BOOL m_bLayoutDirty = TRUE;
  int m_nLastPropertyPage = 0;
};

class CVideoViewMDIFrame : public CPlacementViewFrame {
  DECLARE_DYNCREATE(CVideoViewMDIFrame)
 public:
  CVideoViewMDIFrame() : CPlacementViewFrame(ID_VIEW_VIDEO, FALSE, "Video", TRUE) {}
  CBaseAppViewFactory* GetFactory() override;
  void GetTitle(CString& title) override;
  // The view's record: the frame's placement, the view's settings and its time font.
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;
  CVideoView* GetVideoView();
};

// The view floated out of the MDI area; it stores the same record as the MDI frame.
class CVideoViewFloatingFrame : public CFloatingFrame, public CAppView {
  DECLARE_DYNCREATE(CVideoViewFloatingFrame)
 public:
  CVideoViewFloatingFrame();
  CBaseAppViewFactory* GetFactory() override;
  void GetTitle(CString& title) override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  void OnDockRequest() override;
  CVideoView* GetVideoView();

 protected:
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  CBaseDocument* m_pDocument = nullptr;
};

class CVideoViewFactory final : public CFixedViewFactory {
 public:
  CVideoViewFactory();
  // The floating kind has a frame of its own; every other kind the MDI frame.
  const CRuntimeClass* GetFrameClass(const GUID* kind) override;
};
CVideoViewFactory& GetVideoViewFactory();

// The open video view of the project; FALSE when it has none.
BOOL FindVideoView(CKorvantaDoc* doc, CVideoView** view);
