// The big time view: the project's now time in a large font, readable from a distance, as
// measure:beat:tick or as time code (a left click switches), in a face, size and colour kept
// under "Big Time" (a right click chooses them). The view sizes its frame to fit the text.
#pragma once

#include <string>

#include "app/framework/commandids.h"
#include "app/shell/appframes.h"
#include "app/views/emptyviewframe.h"
#include "platform/ui/docview.h"
#include "core/xtime.h"
#include "platform/ui/gdi.h"

class CSeq;

KV_GUID(CLSID_BigTimeView, 0x1464678B, 0xF781, 0x11CF, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);

class CBigTimeView : public CView, public CAppView {
  DECLARE_DYNCREATE(CBigTimeView)

 public:
  CBigTimeView();
  ~CBigTimeView() override;

  CBaseAppViewFactory* GetFactory() override;
  // "<document title> - Zeitanzeige".
  void GetTitle(CString& title) override;
  // The parent frame's 44-byte placement; 0 when the file refuses it.
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;

  void OnDraw(CDC* dc) override;
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;

  // Reads "FontName", "FontSize" and "FontColor".
  void LoadSettings();
  // Writes the three values.
  void SaveSettings() const;
  // Makes the font (falling back to 8-point "MS Sans Serif" when it cannot be made), measures the
  // fitting frame size and, with resizeFrame, sizes the parent frame to it.
  void CreateBigTimeFont(BOOL resizeFrame);
  // The font picker; on OK the choice is kept and written.
  void ChooseBigTimeFont();
  // Draws the time into the rectangle as the view shows it (the minimised form or the big text).
  void DrawTime(CDC* dc, const RECT& client);
  // The text of the now time in the display format.
  std::string FormatNow();

  // Makes fonts; tests install one that fails. Null puts the system's back.
  using FontMaker = HFONT (*)(const LOGFONTA* font);
  static void SetFontMaker(FontMaker maker);
  // The now time in ticks; tests and views without a document set it.
  void SetNowTicks(TIME ticks) { m_nowOverride = ticks, m_bNowOverride = TRUE; }
  // The sequence whose meter map and tempo the text follows when the view has no document.
  void SetSeq(CSeq* seq) { m_pSeq = seq; }

  HFONT m_hFont = nullptr;
  int m_nFontSize = 30;
  COLORREF m_crFontColor = RGB(255, 0, 0);
  int m_nDisplayFormat = 0;  // 0 measure:beat:tick, 1 hours:minutes:seconds:frames
  BOOL m_bMinimized = FALSE;
  CString m_strFontName;
  int m_nFrameWidth = 0;
  int m_nFrameHeight = 0;
  int m_nLastMeasure = -1;
  int m_nLastBeat = -1;
  // How often the view asked to be repainted (invalidations).
  int m_nInvalidations = 0;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  CSeq* Seq();
  TIME NowTicks();
  void MeasureAndBeat(TIME ticks, int* measure, int* beat);
  void Repaint(BOOL erase);
  LOGFONTA MakeLogFont() const;

  CBaseDocument* m_pBaseDoc = nullptr;
  TIME m_nowOverride = 0;
  BOOL m_bNowOverride = FALSE;
  CSeq* m_pSeq = nullptr;
};

class CBigTimeViewFactory final : public CFixedViewFactory {
 public:
  CBigTimeViewFactory();
  UINT GetAltIconID() override { return 421; }
};
// The static factory; the program does not enter it in the view-factory registry.
CBigTimeViewFactory& GetBigTimeViewFactory();

class CBigTimeViewMDIFrame : public CChildFrame {
  DECLARE_DYNCREATE(CBigTimeViewMDIFrame)
 public:
  CBigTimeViewMDIFrame();
  void OnFloatRequest(const RECT& rect) override;
};

class CBigTimeViewFloatingFrame : public CFloatingFrame {
  DECLARE_DYNCREATE(CBigTimeViewFloatingFrame)
 public:
  CBigTimeViewFloatingFrame() : CFloatingFrame(&GetBigTimeViewFactory()) {}
  void OnDockRequest() override;
};
