// The level meters: bars of one or two channels over a dB scale, with a peak marker, a held-peak
// line, a clip indicator per channel and a context menu of ranges; and a peak LED. A meter
// computes no levels: each tick its owner calls Update, which pulls the values from the owner's
// engine meter (IVUMeter), turns them into pixel positions and invalidates only what changed.
//
// Update runs on the thread of the refresh ticks; painting, layout, the setters and the mouse on
// the user-interface thread. The meter's state is guarded by its own lock, and Update publishes
// the values of both channels at once, so a paint never shows one channel's new values beside
// the other's old ones. Invalidation happens outside that lock.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>

#include "app/controls/knob.h"
#include "app/framework/commandids.h"
#include "audio/mix/ivumeter.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

class CMeterCtrl;

// The owner of a meter.
class CMeterCtrlHost {
 public:
  // The range was chosen in the meter's context menu; the owner reads it from the meter.
  virtual void OnMeterRangeChanged() = 0;
  // The owner's engine meter with a reference for the caller, or null.
  virtual IVUMeter* GetVUMeter() = 0;

 protected:
  ~CMeterCtrlHost() = default;
};

class CMeterCtrl : public CWnd {
 public:
  // The context menu of ranges and its commands (12, 24, 42, 60, 78, 90 dB).
  static constexpr UINT kRangeMenu = 886;
  static constexpr UINT kFirstRangeCommand = kStripMenuCommandIds.first;
  static constexpr int kRanges[6] = {12, 24, 42, 60, 78, 90};
  // Display flags.
  static constexpr DWORD kShowScale = 1;
  static constexpr DWORD kShowHeldPeak = 2;
  // Enable flags of the engine meter.
  static constexpr DWORD kPeakMetering = 1;
  static constexpr DWORD kRmsMetering = 2;

  CMeterCtrl(CFont* font, CMeterCtrlHost* host);
  ~CMeterCtrl() override;

  virtual void Update();
  virtual void ResetLevels();

  void SetRangeDb(int range);
  int GetRangeDb() const { return m_nRange; }
  int GetScaleStep() const { return m_nScaleStep; }
  void SetTopDb(float top);
  float GetTopDb() const { return m_fTop; }
  float GetFloorDb() const { return m_fFloor; }
  void SetSplit(BOOL split);
  BOOL GetSplit() const { return m_bSplit; }
  void SetStereo(BOOL stereo);
  BOOL GetStereo() const { return m_bStereo; }
  void SetBarColors(COLORREF unlitLow, COLORREF litLow, COLORREF unlitHigh, COLORREF litHigh);
  void SetFrameColors(COLORREF shadow, COLORREF highlight);
  void Reset(BOOL clipOnly);
  void ResetPeaks();

  // The scale's labels: step, 2 x step, ... strictly below the range.
  int GetScaleLabelCount() const;
  int GetScaleLabel(int index) const { return m_nScaleStep * (index + 1); }
  // What Update published (tests and painting).
  struct Shown {
    int peak[2], rms[2], held[2];
    float peakDb[2], heldDb[2];
    BOOL clip[2];
    DWORD enable;
  };
  Shown GetShown();
  RECT GetBarRect(int channel) const { return m_rcBar[channel & 1]; }
  RECT GetBarArea() const { return m_rcBarArea; }
  RECT GetClipRect(int channel) const { return m_rcClip[channel & 1]; }
  int LevelToPixelNow(float level);

  // Written directly by the owner, which then invalidates. The flags are atomic: an owner may
  // write them on the user-interface thread while ticks read them on another.
  std::atomic<DWORD> m_dwDisplayFlags{0};
  HPALETTE m_hPalette = nullptr;

  // Tests: the number of living meters (the shared pens exist while it is above 0).
  static int LivingMetersForTesting();

 protected:
  virtual void DrawBars(CDC* dc, const Shown& shown) = 0;
  virtual void DrawScale(CDC* dc) = 0;
  virtual void Layout() = 0;
  virtual void LayoutClipIndicators(int width, int height) = 0;
  virtual void LayoutBars(int width, int height) = 0;
  virtual int LevelToPixel(float level) = 0;
  virtual RECT GetLevelChangeRect(int channel, float oldLevel, float newLevel) = 0;
  virtual RECT GetPeakChangeRect(int channel, float oldLevel, float newLevel) = 0;
  virtual void UpdatePositions();
  virtual void OnRangeChanged();

  // Calls draw(offset along the bar, text, length, text size) for each label, spaced evenly over
  // the bar's length, with the meter's font and a transparent background. A label whose band,
  // band(offset), misses the rectangle being drawn is skipped: a tick repaints only what moved.
  template <class Band, class Draw>
  void ForEachLabel(CDC* dc, int barLength, Band band, Draw draw) {
    const int ticks = m_nScaleStep > 0 ? m_nRange / m_nScaleStep : 0;
    if (ticks <= 0) return;
    CFont* oldFont = nullptr;
    int oldMode = 0;
    bool selected = false;
    const double spacing = static_cast<double>(barLength) / ticks;
    char text[16];
    for (int i = 0; i < GetScaleLabelCount(); ++i) {
      const double offset = spacing * (i + 1);
      const RECT r = band(offset);
      RECT visible{};
      if (!::IntersectRect(&visible, &r, &m_rcDraw)) continue;
      if (!selected) {
        oldFont = m_pFont != nullptr ? dc->SelectObject(m_pFont) : nullptr;
        oldMode = dc->SetBkMode(TRANSPARENT);
        selected = true;
      }
      const int length = std::snprintf(text, sizeof text, "%d", GetScaleLabel(i));
      draw(offset, text, length, dc->GetTextExtent(text, length));
    }
    if (!selected) return;
    dc->SetBkMode(oldMode);
    if (oldFont != nullptr) dc->SelectObject(oldFont);
  }
  float LevelToFraction(float level) const;
  // A fraction of a bar length in whole pixels, 0 for not-a-number.
  static int FractionToPixels(float fraction, int length);
  void MeasureLabel();
  void DrawFrames(CDC* dc);
  // Filled where it meets the rectangle being drawn.
  void Fill(CDC* dc, const RECT& r, COLORREF colour);
  void DrawZone(CDC* dc, const RECT& bar, int from, int to, COLORREF colour, bool vertical);
  void FillBars(CDC* dc, const Shown& shown, bool vertical);
  void SetStereoLocked(BOOL stereo);
  CPen* HeldPen(float held) const;

  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnRangeCommand(UINT id);
  DECLARE_MESSAGE_MAP()

  CMeterCtrlHost* m_pHost;
  CFont* m_pFont;
  BOOL m_bStereo = TRUE;
  BOOL m_bSplit = FALSE;
  int m_nScaleStep = 6;
  int m_nRange = 90;
  float m_fFloor = -90.0f;
  float m_fTop = 0.0f;
  VUMeterVal m_levels[2]{};
  VUMeterVal m_previous[2]{};
  VUMeterVal m_peaks[2]{};
  DWORD m_dwEnable = 7;
  int m_nPeakPos[2]{};
  int m_nRmsPos[2]{};
  int m_nHeldPos[2]{};
  SIZE m_sizeLabel{0, 0};
  int m_nSplitGap = 0;
  int m_nBarThickness = 0;
  BOOL m_bClip[2]{};
  COLORREF m_crLitLow = RGB(0, 255, 96);
  COLORREF m_crUnlitLow = RGB(0, 128, 0);
  COLORREF m_crLitHigh = RGB(255, 64, 0);
  COLORREF m_crUnlitHigh = RGB(128, 32, 0);
  COLORREF m_crLitClip = RGB(255, 32, 64);
  COLORREF m_crUnlitClip = RGB(128, 0, 0);
  COLORREF m_crShadow;
  COLORREF m_crHighlight;
  RECT m_rcClip[2]{};
  RECT m_rcClient{};
  RECT m_rcBarArea{};
  RECT m_rcBar[2]{};
  // What a paint draws: its update region's bounds, everything otherwise.
  RECT m_rcDraw{-0x40000000, -0x40000000, 0x40000000, 0x40000000};
  // Guards everything Update writes and painting reads.
  std::mutex m_lock;
};

class CVerticalMeterCtrl : public CMeterCtrl {
 public:
  CVerticalMeterCtrl(CFont* font, CMeterCtrlHost* host);

 protected:
  void DrawBars(CDC* dc, const Shown& shown) override;
  void DrawScale(CDC* dc) override;
  void Layout() override;
  void LayoutClipIndicators(int width, int height) override;
  void LayoutBars(int width, int height) override;
  int LevelToPixel(float level) override;
  RECT GetLevelChangeRect(int channel, float oldLevel, float newLevel) override;
  RECT GetPeakChangeRect(int channel, float oldLevel, float newLevel) override;
};

class CHorizontalMeterCtrl : public CMeterCtrl {
 public:
  CHorizontalMeterCtrl(CFont* font, CMeterCtrlHost* host);

 protected:
  void DrawBars(CDC* dc, const Shown& shown) override;
  void DrawScale(CDC* dc) override;
  void Layout() override;
  void LayoutClipIndicators(int width, int height) override;
  void LayoutBars(int width, int height) override;
  int LevelToPixel(float level) override;
  RECT GetLevelChangeRect(int channel, float oldLevel, float newLevel) override;
  RECT GetPeakChangeRect(int channel, float oldLevel, float newLevel) override;
};

// A lamp that lights when a channel's highest peak since the engine's last peak reset reaches
// the threshold, and goes dark on the first paint after more than 20 ticks below it.
class CPeakIndicator : public CMFC_LEDIndicator {
 public:
  explicit CPeakIndicator(float threshold);
  void Update(IVUMeter* meter, int channel);
  void Reset() { SetLit(FALSE); }
  int GetFallOff() const { return m_nFallOff.load(); }

 protected:
  afx_msg void OnPaint();
  DECLARE_MESSAGE_MAP()

 private:
  float m_fThreshold;
  // Counted by the ticks and by the paints.
  std::atomic<int> m_nFallOff{0};
};
