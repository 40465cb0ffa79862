// The console controls without a window of their own, drawn by their owner strip into its client
// area: a two-state button, the record-arm button (whose parameter changes arrive from other
// threads) and a thin horizontal slider for aux send levels.
#pragma once

#include <atomic>
#include <mutex>

#include "views/console/controls/consolecontrol.h"

class CBitmap;
class CDC;

class CConsolePaintedButton : public CKorvConsoleControl {
 public:
  CConsolePaintedButton();
  ~CConsolePaintedButton() override { Unbind(); }

  // Clamped into the range; the owner hears of it with code 2 (source 3), 3 (other sources) or
  // not at all (source 2).
  float SetValue(float value, int source) override;
  float GetValue() override { return m_fValue.load(); }
  // Both ends are clamped into 0..1.
  void SetRangeOnce(float minimum, float maximum) override;
  void SetRange(float minimum, float maximum) override;
  void GetControlRange(float* minimum, float* maximum) override;
  void SetDefaultValue(float) override {}
  float GetDefaultValue() override { return 0.0f; }

 protected:
  std::atomic<float> m_fValue{0.0f};
  float m_fMax = 1.0f;
  float m_fMin = 0.0f;
};

// Registered with the process's CDeferredNotify from construction to destruction: the first
// parameter value is taken silently, an equal one is ignored and a different one reaches the
// owner once, on the user-interface thread.
class CConsoleArmButton : public CConsolePaintedButton {
 public:
  CConsoleArmButton();
  ~CConsoleArmButton() override;

  void GetControlRange(float* minimum, float* maximum) override;

 protected:
  HRESULT AdviseSetValue(float value) override;
  HRESULT AdviseDeferred() override;

 private:
  std::mutex m_lock;
  float m_fPending = 0.0f;
  BOOL m_bFirstValue = TRUE;
};

class CConsolePaintedHorizontalFader : public CKorvConsoleControl {
 public:
  CConsolePaintedHorizontalFader();
  ~CConsolePaintedHorizontalFader() override;

  float SetValue(float value, int source) override;
  float GetValue() override { return m_fValue.load(); }
  void SetRangeOnce(float minimum, float maximum) override;
  void GetControlRange(float* minimum, float* maximum) override;
  void SetDefaultValue(float) override {}
  float GetDefaultValue() override { return m_fDefault; }
  // Tints the thumb and repaints the control in its owner.
  void SetGangColor(COLORREF colour) override;
  void SetHighlight(BOOL highlight) override;
  BOOL GetHighlight() override { return m_bHighlight; }
  BOOL GetLock() override { return m_bHighlight; }
  void SetLock(BOOL lock) override { SetHighlight(lock); }
  void SetFocus() override;

  void SetPalette(HPALETTE palette) { m_hPalette = palette; }
  HPALETTE GetPalette() const { return m_hPalette; }
  COLORREF GetThumbColor() const { return m_crThumb; }
  // The thumb's x in the owner's client area.
  int ValueToPixel();
  // The value at an x of the owner's client area, clamped to the travel; set as from the user.
  void SetValueFromPixel(int x);
  // Draws at the context's origin, measured from the control rectangle.
  void Paint(CDC* dc);

 private:
  CBitmap* m_pThumb = nullptr;  // from the tinted-thumb cache
  std::atomic<float> m_fValue{0.0f};
  float m_fMax = 0.0f;
  float m_fMin = 0.0f;
  float m_fDefault = 0.0f;
  BOOL m_bHighlight = FALSE;
  HPALETTE m_hPalette = nullptr;
  COLORREF m_crThumb = kNoGangColour;
};
