// The horizontal level meter of the track view's strips: one bar per channel of its host's
// meter source, scaled over a range of 12 to 90 dB below full scale.
//
// Poll runs on the scheduler thread (the host's pane holds its strip lock): it asks the host for
// the source, reads the levels, stores them under the meter's own lock and invalidates the
// window, which the window layer posts to the window's thread. Everything else runs on the
// user-interface thread.
#pragma once

#include <mutex>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

class IVUMeter;

// What the meter asks of its owner.
class CMeterCtrlHost {
 public:
  // The meter's own menu changed its range.
  virtual void OnRangeChanged() = 0;
  // The meter source, add-referenced; null without one.
  virtual IVUMeter* GetVUMeter() = 0;

 protected:
  ~CMeterCtrlHost() = default;
};

class CMeterCtrl : public CWnd {
 public:
  static constexpr int kDefaultRange = 60;

  explicit CMeterCtrl(CMeterCtrlHost* host) : m_pHost(host) {}

  // 12 to 90 dB; any other range becomes 60.
  void SetRangeDb(int db);
  int GetRangeDb() const { return m_nRange; }
  void SetOptions(DWORD options) { m_dwOptions = options; }
  DWORD GetOptions() const { return m_dwOptions; }
  void SetFrameColors(COLORREF topLeft, COLORREF bottomRight);
  void SetColors(COLORREF low, COLORREF lowLit, COLORREF high, COLORREF highLit);
  void SetPalette(HPALETTE palette) { m_hPalette = palette; }
  // Reads the levels of the host's source; S_OK when the bars changed.
  HRESULT Poll();
  // Every level and peak drops to the floor (mode 0).
  void Reset(int mode);
  // Bar lengths 0..1 per channel, as the last poll left them.
  std::vector<float> GetLevels() const;

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()

  CMeterCtrlHost* m_pHost;
  int m_nRange = kDefaultRange;
  DWORD m_dwOptions = 1;
  HPALETTE m_hPalette = nullptr;
  COLORREF m_crFrame[2] = {RGB(128, 128, 128), RGB(255, 255, 255)};
  COLORREF m_crBars[4] = {RGB(0, 96, 0), RGB(0, 255, 0), RGB(96, 0, 0), RGB(255, 0, 0)};
  mutable std::mutex m_lock;
  std::vector<float> m_levels;
};

class CHorizontalMeterCtrl : public CMeterCtrl {
 public:
  CHorizontalMeterCtrl(CFont* font, CMeterCtrlHost* host) : CMeterCtrl(host), m_pFont(font) {}

 private:
  CFont* m_pFont;
};
