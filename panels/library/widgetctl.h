// The appearance half of a widget as far as the widget's value change uses it: its range, its
// enabled, visible and shadow states, and its redraw for a new value. The widget kinds build on it.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

class CWidget;

class CWidgetCtl {
 public:
  explicit CWidgetCtl(CWidget* owner = nullptr) : m_pOwner(owner) {}
  CWidgetCtl(const CWidgetCtl&) = delete;
  CWidgetCtl& operator=(const CWidgetCtl&) = delete;
  virtual ~CWidgetCtl() = default;

  // 0 for a cluster's control.
  virtual int GetType() const { return 1; }
  // Redraws at once for the new value (the old one given) in the panel window.
  virtual void OnValueChanged(std::int32_t /*oldValue*/) {}
  // The frame in panel coordinates.
  virtual RECT GetFrame() const { return m_frame; }

  // The range as stored (possibly inverted) and its ends.
  void SetRange(std::int32_t low, std::int32_t high) {
    m_low = low;
    m_high = high;
  }
  std::int32_t GetLow() const { return m_low; }
  std::int32_t GetHigh() const { return m_high; }
  std::int32_t RangeLow() const { return m_low < m_high ? m_low : m_high; }
  std::int32_t RangeHigh() const { return m_low < m_high ? m_high : m_low; }

  int IsEnabled() const { return m_enabled; }
  void SetEnabled(int on) { m_enabled = on ? 1 : 0; }
  int IsVisible() const { return m_visible; }
  virtual void SetVisible(int on) { m_visible = on ? 1 : 0; }
  // Visible, and its widget shown.
  int IsShown() const;
  int HasShadow() const { return m_shadow; }
  void SetShadow(int on) { m_shadow = on ? 1 : 0; }
  void SetFrame(const RECT& frame) { m_frame = frame; }
  CWidget* GetOwner() const { return m_pOwner; }
  void SetOwner(CWidget* owner) { m_pOwner = owner; }

 protected:
  CWidget* m_pOwner;
  std::int32_t m_low = 0;
  std::int32_t m_high = 127;
  int m_enabled = 1;
  int m_visible = 1;
  int m_shadow = 0;
  RECT m_frame{0, 0, 0, 0};
};
