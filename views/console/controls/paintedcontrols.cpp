#include "views/console/controls/paintedcontrols.h"

#include <algorithm>
#include <cmath>

#include "app/controls/consolebitmaps.h"
#include "midi/deferrednotify.h"
#include "platform/ui/gdi.h"

namespace {

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// What a drawn control's new value tells its owner: nothing for the owner's own (2), code 2 for
// a value through the connection (3), code 3 for the user's.
void NotifyOwner(CBaseConsoleControl& control, int source) {
  if (control.m_pOwner == nullptr || source == 2) return;
  control.m_pOwner->ApplyButtonState(control.m_nId, source == 3 ? 2 : 3);
}

// A drawn control's SetValue: the source kept, the value clamped into the range and stored, the
// owner told.
float SetDrawnValue(CBaseConsoleControl& control, std::atomic<float>& stored, float value, int source) {
  control.CBaseConsoleControl::SetValue(value, source);
  float low = 0.0f, high = 0.0f;
  control.CBaseConsoleControl::GetRange(&low, &high);
  const float v = kv::ctl::ClampBetween(value, low, high);
  stored.store(v);
  NotifyOwner(control, source);
  return v;
}

}  // namespace

// ---- CConsolePaintedButton ----

CConsolePaintedButton::CConsolePaintedButton() {
  m_bIsSwitch = TRUE;
  m_fRangeMin = 0.0f;
  m_fRangeMax = 1.0f;
}

float CConsolePaintedButton::SetValue(float value, int source) { return SetDrawnValue(*this, m_fValue, value, source); }

void CConsolePaintedButton::SetRangeOnce(float minimum, float maximum) {
  minimum = Clamp01(minimum);
  maximum = Clamp01(maximum);
  CBaseConsoleControl::SetRangeOnce(minimum, maximum);
  m_fMin = minimum;
  m_fMax = maximum;
}

void CConsolePaintedButton::SetRange(float minimum, float maximum) {
  CKorvConsoleControl::SetRange(Clamp01(minimum), Clamp01(maximum));
}

void CConsolePaintedButton::GetControlRange(float* minimum, float* maximum) {
  *minimum = m_fMin;
  *maximum = m_fMax;
}

// ---- CConsoleArmButton ----

CConsoleArmButton::CConsoleArmButton() {
  if (CDeferredNotify* notify = CDeferredNotify::GetInstance()) notify->Add(GetAdvise());
}

CConsoleArmButton::~CConsoleArmButton() {
  Unbind();
  if (CDeferredNotify* notify = CDeferredNotify::GetInstance()) notify->Remove(GetAdvise());
}

void CConsoleArmButton::GetControlRange(float* minimum, float* maximum) {
  *minimum = 0.0f;
  *maximum = 1.0f;
}

HRESULT CConsoleArmButton::AdviseSetValue(float value) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_bFirstValue) {
      m_fValue.store(value);
      m_bFirstValue = FALSE;
      return S_OK;
    }
    if (value == m_fValue.load()) return S_OK;
    m_fPending = value;
  }
  // Not under the lock: on the user-interface thread the notifier calls back at once.
  if (CDeferredNotify* notify = CDeferredNotify::GetInstance()) notify->Notify(GetAdvise());
  return S_OK;
}

HRESULT CConsoleArmButton::AdviseDeferred() {
  float pending = 0.0f;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    pending = m_fPending;
  }
  // Several changes before the delivery reach the owner once, with the latest.
  if (pending != m_fValue.load()) SetValue(pending, 3);
  return S_OK;
}

// ---- CConsolePaintedHorizontalFader ----

CConsolePaintedHorizontalFader::CConsolePaintedHorizontalFader() {
  AcquireConsoleBitmaps();
  m_pThumb = GetTintedThumb(nullptr, kNoGangColour, 1);
}

CConsolePaintedHorizontalFader::~CConsolePaintedHorizontalFader() {
  Unbind();
  ReleaseConsoleBitmaps();
}

float CConsolePaintedHorizontalFader::SetValue(float value, int source) {
  return SetDrawnValue(*this, m_fValue, value, source);
}

void CConsolePaintedHorizontalFader::SetRangeOnce(float minimum, float maximum) {
  CBaseConsoleControl::SetRangeOnce(minimum, maximum);
  m_fMin = minimum;
  m_fMax = maximum;
}

void CConsolePaintedHorizontalFader::GetControlRange(float* minimum, float* maximum) {
  *minimum = m_fMin;
  *maximum = m_fMax;
}

void CConsolePaintedHorizontalFader::SetGangColor(COLORREF colour) {
  m_crThumb = colour;
  CDC memory;
  memory.CreateCompatibleDC(nullptr);
  HPALETTE old = m_hPalette != nullptr ? ::SelectPalette(memory.GetSafeHdc(), m_hPalette, TRUE) : nullptr;
  m_pThumb = GetTintedThumb(&memory, colour, 1);
  if (old != nullptr) ::SelectPalette(memory.GetSafeHdc(), old, TRUE);
  if (m_pOwner != nullptr && m_pOwner->m_hWnd != nullptr) m_pOwner->InvalidateRect(&m_rect, TRUE);
}

void CConsolePaintedHorizontalFader::SetHighlight(BOOL highlight) {
  m_bHighlight = highlight;
  if (m_pOwner != nullptr) m_pOwner->SetStripOption(m_nId);
}

void CConsolePaintedHorizontalFader::SetFocus() {
  if (m_pOwner != nullptr) m_pOwner->SelectControl(m_nId, TRUE);
}

int CConsolePaintedHorizontalFader::ValueToPixel() {
  const int left = m_rect.left + 5;
  const int span = (m_rect.right - 7) - left;
  if (m_fMin == m_fMax) return 0;
  return static_cast<int>(std::floor((m_fValue.load() - m_fMin) / (m_fMax - m_fMin) * span + left));
}

void CConsolePaintedHorizontalFader::SetValueFromPixel(int x) {
  x = std::max(static_cast<int>(m_rect.left) + 5, std::min(static_cast<int>(m_rect.right) - 7, x));
  const int travel = m_rect.right - m_rect.left - 12;
  // A fader too narrow to travel can only stand at its minimum.
  if (travel <= 0) {
    SetValue(m_fMin, 0);
    return;
  }
  const float value = static_cast<float>(x - (m_rect.left + 5)) / static_cast<float>(travel) * (m_fMax - m_fMin) + m_fMin;
  SetValue(value, 0);
}

void CConsolePaintedHorizontalFader::Paint(CDC* dc) {
  if (dc == nullptr) return;
  ConsoleBitmaps* set = GetConsoleBitmaps();
  if (set == nullptr) return;
  kv::ctl::PaintPalette palette(dc->GetSafeHdc(), m_hPalette);
  CDC source;
  source.CreateCompatibleDC(dc);
  const int width = m_rect.right - m_rect.left;
  const int height = m_rect.bottom - m_rect.top;
  HGDIOBJ old = nullptr;
  if (set->horzBackground.GetSafeHandle() != nullptr) {
    old = source.SelectObject(set->horzBackground.GetSafeHandle());
    dc->BitBlt(0, 0, width, height, &source, 0, 0, SRCCOPY);
  }
  const int p = ValueToPixel();
  if (set->horzLit.GetSafeHandle() != nullptr && p > 1) {
    HGDIOBJ prev = source.SelectObject(set->horzLit.GetSafeHandle());
    if (old == nullptr) old = prev;
    dc->BitBlt(1, 1, p - 1, 10, &source, 0, 0, SRCCOPY);
  }
  if (old != nullptr) source.SelectObject(old);
  if (m_bHasFocus) {
    RECT focus{m_rect.left + 1, m_rect.top + 1, m_rect.right - 1, m_rect.bottom - 2};
    dc->DrawFocusRect(&focus);
  }
  kv::ctl::DrawMaskedThumb(dc, &set->horzThumbMask, m_pThumb, p - 3, 1, 10, 11);
}
