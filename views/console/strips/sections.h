// The horizontal bands a console strip is built from: the effects bin, rows of buttons, a pair of
// zoom faders with their labels, the fader-and-meter block and the aux-send row. A section knows
// its rectangle in the strip's client area, whether it shows, and its width rules; it moves the
// strip's windows that it is given and never owns them.
#pragma once

#include "platform/ui/wnd.h"

class CBaseSection {
 public:
  // width -1: the minimum; minimum -1: none.
  CBaseSection(int width, int minWidth) : m_nWidth(width), m_nMinWidth(minWidth) {}
  CBaseSection(const CBaseSection&) = delete;
  CBaseSection& operator=(const CBaseSection&) = delete;
  virtual ~CBaseSection() = default;

  // Never below the minimum; lays the section out again.
  virtual void SetWidth(int width);
  virtual void Recalc() = 0;
  // Relative to the anchor's rectangle when there is one.
  virtual void MoveTo(POINT point);
  // A hidden section reports bottom 0.
  virtual void GetRect(RECT* rect);
  virtual void Show() { m_bVisible = TRUE; }
  virtual void Hide() { m_bVisible = FALSE; }
  virtual BOOL IsVisible() { return m_bVisible; }
  virtual BOOL IsApplicable() = 0;
  virtual int GetWidth() { return m_nWidth; }
  virtual int GetMinWidth() { return m_nMinWidth; }
  virtual void Layout() = 0;

  void SetAnchor(CBaseSection* anchor) { m_pAnchor = anchor; }
  CBaseSection* GetAnchor() const { return m_pAnchor; }

 protected:
  // The wanted width raised to the minimum (which it replaces when -1).
  int EffectiveWidth();
  static void Place(CWnd* window, int x, int y, int cx, int cy);

  int m_nWidth;
  int m_nMinWidth;
  BOOL m_bVisible = FALSE;
  RECT m_rect{0, 0, 0, 0};
  DWORD m_dwReserved = 0;
  CBaseSection* m_pAnchor = nullptr;
};

// The effects bin, 50 pixels high.
class CPatchSection : public CBaseSection {
 public:
  CPatchSection(CWnd* bin, int width, int minWidth);
  void Recalc() override { Layout(); }
  BOOL IsApplicable() override { return TRUE; }
  void Layout() override;
  void Show() override;
  void Hide() override;

 private:
  CWnd* m_pBin;
};

// A row of one or two drawn buttons meeting at the centre.
class CMutePhaseSection : public CBaseSection {
 public:
  CMutePhaseSection(int buttonWidth, int buttonHeight, int width, BOOL hasFirst, BOOL hasSecond);
  void Recalc() override { Layout(); }
  BOOL IsApplicable() override { return TRUE; }
  void Layout() override;
  const RECT& GetFirstRect() const { return m_rcFirst; }
  const RECT& GetSecondRect() const { return m_rcSecond; }

 private:
  RECT m_rcFirst{};
  RECT m_rcSecond{};
  int m_nButtonWidth;
  int m_nButtonHeight;
  BOOL m_bFirst;
  BOOL m_bSecond;
};

// A row of up to three drawn buttons: first left, third centre, second right.
class CMutePhaseSoloSection : public CBaseSection {
 public:
  CMutePhaseSoloSection(int buttonWidth, int buttonHeight, int width, BOOL hasFirst, BOOL hasSecond, BOOL hasThird);
  void Recalc() override { Layout(); }
  BOOL IsApplicable() override { return TRUE; }
  void Layout() override;
  const RECT& GetFirstRect() const { return m_rcFirst; }
  const RECT& GetSecondRect() const { return m_rcSecond; }
  const RECT& GetThirdRect() const { return m_rcThird; }

 private:
  RECT m_rcFirst{};
  RECT m_rcSecond{};
  RECT m_rcThird{};
  int m_nButtonWidth;
  int m_nButtonHeight;
  BOOL m_bFirst;
  BOOL m_bSecond;
  BOOL m_bThird;
};

// Two zoom faders side by side, each with a value label below.
class CZoomFaderLabelPairSection : public CBaseSection {
 public:
  CZoomFaderLabelPairSection(CWnd* first, CWnd* second, int labelHeight, int faderHeight, int width, int minWidth);
  void Recalc() override { Layout(); }
  BOOL IsApplicable() override { return m_pFirst != nullptr && m_pSecond != nullptr ? TRUE : FALSE; }
  void Layout() override;
  const RECT& GetFirstLabelRect() const { return m_rcFirstLabel; }
  const RECT& GetSecondLabelRect() const { return m_rcSecondLabel; }

 private:
  CWnd* m_pFirst;
  CWnd* m_pSecond;
  RECT m_rcFirstLabel{};
  RECT m_rcSecondLabel{};
  int m_nLabelHeight;
  int m_nFaderHeight;
};

// The fader with its level meter or its pair of peak indicators, 191 pixels high.
class CTrackMainSection : public CBaseSection {
 public:
  CTrackMainSection(CWnd* fader, CWnd* meter, CWnd* leftPeak, CWnd* rightPeak, int width, int minWidth, DWORD value);
  void Recalc() override { Layout(); }
  BOOL IsApplicable() override { return m_pFader != nullptr ? TRUE : FALSE; }
  void Layout() override;
  // The base's flag only: the strips call ShowWithMeters.
  void Show() override { CBaseSection::Show(); }
  void Hide() override;

  void ShowWithMeters(BOOL meters);
  void SetMeter(CWnd* meter);
  void SetPeaks(CWnd* left, CWnd* right);
  void ShowMeters();
  DWORD GetValue() const { return m_dwValue; }

 private:
  CWnd* m_pFader;
  CWnd* m_pMeter;
  CWnd* m_pLeftPeak;
  CWnd* m_pRightPeak;
  DWORD m_dwValue;
};

// The aux-send row: the pre/post picture and a small window, 23 pixels high.
class CTrackAuxSection : public CBaseSection {
 public:
  CTrackAuxSection(CWnd* window, DWORD value, int width, int minWidth);
  void Recalc() override { Layout(); }
  BOOL IsApplicable() override { return TRUE; }
  void Layout() override;
  const RECT& GetPictureRect() const { return m_rcPicture; }
  const RECT& GetWindowRect() const { return m_rcWindow; }
  DWORD GetValue() const { return m_dwValue; }

 private:
  CWnd* m_pWindow;
  DWORD m_dwValue;
  RECT m_rcPicture{};
  RECT m_rcWindow{};
};
