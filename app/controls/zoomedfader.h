// The popups a zoom fader opens on a press in popup mode. CZoomedFader ("CC:ZoomedFader") shows a
// large fader, 200 pixels long, with the zoom fader's markings and bar, confines the pointer to
// itself and sets the zoom fader's value from the pointer while a button is held. CJogFader
// ("CC:JogFader") confines the pointer to a thin vertical track whose height sets the value.
// Both tell the zoom fader through posted WM_COMMAND: 0x8001 value changed, 0x8005 mouse moved,
// 0x8000 released, 0x8006 cancelled (Esc, WM_CANCELMODE, lost capture); the zoom fader deletes
// them. The pointer is freed at every end. UI thread only.
#pragma once

#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

class CZoomFader;

class CZoomPopup : public CWnd {
 public:
  explicit CZoomPopup(CZoomFader* fader, bool jog);
  ~CZoomPopup() override;
  BOOL Create(CZoomFader* owner, const RECT& rect, UINT id, DWORD style);

  BOOL IsHorizontal() const { return m_bHorizontal; }
  const std::vector<int>& MarkingPositions() const { return m_markingPositions; }

  CZoomFader* m_pFader;
  CRect m_rcWindow{0, 0, 0, 0};
  BOOL m_bFirstPaint = TRUE;
  HCURSOR m_hCursor;
  CFont* m_pLabelFont = nullptr;
  CFont* m_pMarkingFont = nullptr;
  LOGFONTA m_lf{};
  CString m_strCaption;
  COLORREF m_crBar;
  std::vector<int> m_markingPositions;
  int m_nThickness;
  int m_nLength = 200;
  int m_nTrackLine;
  int m_nLabelLine;
  int m_nTrackStart;
  int m_nTrackTop = 15;
  int m_nTrackLength;
  BOOL m_bHorizontal;

 protected:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void Notify(UINT code);
  void End(UINT code);
  // The value of a drag point (client coordinates); FALSE when the popup sets nothing.
  virtual BOOL ValueAt(CPoint point, float* value) = 0;
  virtual void Confine() = 0;
  void PaintFrameAndTrack(CDC& dc);
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnCancelMode();
  afx_msg void OnCaptureChanged(CWnd* wnd);
  afx_msg void OnDestroy();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  DECLARE_MESSAGE_MAP()

 private:
  bool m_bJog;
  bool m_bEnded = false;
  bool m_bConfined = false;
  friend class CZoomedFader;
  friend class CJogFader;
};

class CZoomedFader : public CZoomPopup {
 public:
  static constexpr const char* kClassName = "CC:ZoomedFader";
  explicit CZoomedFader(CZoomFader* fader) : CZoomPopup(fader, false) {}

 protected:
  BOOL ValueAt(CPoint point, float* value) override;
  void Confine() override;
  afx_msg void OnPaint();
  DECLARE_MESSAGE_MAP()
};

class CJogFader : public CZoomPopup {
 public:
  static constexpr const char* kClassName = "CC:JogFader";
  explicit CJogFader(CZoomFader* fader) : CZoomPopup(fader, true) {}
  // The track band in screen coordinates.
  CRect Band() const;

 protected:
  BOOL ValueAt(CPoint point, float* value) override;
  void Confine() override;
  afx_msg void OnPaint();
  DECLARE_MESSAGE_MAP()
};
