// Widget groups (members moving together through their sub-ranges) and radio groups (one member
// on at a time), and the copy of a widget that joins the source's rings.
#include <cstdint>

#include "panels/actions/action.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"

namespace {

// Products of two ranges need more than 32 bits; the result is what the sub-range arithmetic
// keeps.
std::int32_t Narrow(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

void ControlEnds(const CWidget* w, std::int32_t* r1, std::int32_t* r2) {
  if (CWidgetCtl* c = w->GetControl()) {
    *r1 = c->GetLow();
    *r2 = c->GetHigh();
  } else {
    *r1 = -1;
    *r2 = -1;
  }
}

// The sub-range runs the same way as the control's range.
bool Agrees(const CWidget* w) {
  std::int32_t r1 = 0, r2 = 0;
  ControlEnds(w, &r1, &r2);
  const bool up = w->GetGroupLow() <= w->GetGroupHigh();
  return up == (r1 <= r2);
}

bool Usable(const CWidget* w) { return w->GetControl() != nullptr && w->GetControl()->IsEnabled(); }

}  // namespace

std::int32_t LinearMap(std::int32_t x, std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1) {
  if (x0 == x1 || y0 == y1) return y0;
  return Narrow((static_cast<std::int64_t>(y1) - y0) * (static_cast<std::int64_t>(x) - x0) /
                    (static_cast<std::int64_t>(x1) - x0) +
                y0);
}

std::int32_t ClampToRange(std::int32_t a, std::int32_t v, std::int32_t b) {
  const std::int32_t low = a < b ? a : b;
  const std::int32_t high = a < b ? b : a;
  return v < low ? low : (v > high ? high : v);
}

std::int32_t SolveGroupLow(std::int32_t ov, std::int32_t olo, std::int32_t ohi, std::int32_t v, std::int32_t lo,
                           std::int32_t hi) {
  if (ohi == ov) return lo;
  return Narrow(static_cast<std::int64_t>(hi) - (static_cast<std::int64_t>(ohi) - olo) *
                                                    (static_cast<std::int64_t>(hi) - v) /
                                                    (static_cast<std::int64_t>(ohi) - ov));
}

std::int32_t SolveGroupHigh(std::int32_t ov, std::int32_t olo, std::int32_t ohi, std::int32_t v, std::int32_t lo,
                            std::int32_t hi) {
  if (olo == ov) return hi;
  return Narrow((static_cast<std::int64_t>(ohi) - olo) * (static_cast<std::int64_t>(v) - lo) /
                    (static_cast<std::int64_t>(ov) - olo) +
                lo);
}

// ---- groups ----

int CWidget::GetGroupSize() const {
  int n = 1;
  for (const CWidget* w = m_pGangNext; w != this; w = w->m_pGangNext) ++n;
  return n;
}

bool CWidget::IsInGroup(const CWidget* widget) const {
  const CWidget* w = this;
  do {
    if (w == widget) return true;
    w = w->m_pGangNext;
  } while (w != this);
  return false;
}

bool CWidget::FindOtherGroupMember(const CWidget* except, CWidget** out) const {
  const CWidget* w = this;
  do {
    if (w != except) {
      if (out) *out = const_cast<CWidget*>(w);
      return true;
    }
    w = w->m_pGangNext;
  } while (w != this);
  return false;
}

void CWidget::FixGroupDirection() {
  CWidget* w = this;
  do {
    if (Agrees(w)) return;
    w = w->m_pGangNext;
  } while (w != this);
  do {
    const std::int32_t low = w->m_groupLow;
    w->m_groupLow = w->m_groupHigh;
    w->m_groupHigh = low;
    w = w->m_pGangNext;
  } while (w != this);
}

// Pushes one end of the sub-range of the member with the least headroom at that end to its
// control's end, and solves every member's same end so that the member's value keeps its place.
void CWidget::NormalizeGroupEnd(bool high) {
  CWidget* anchor = nullptr;
  std::int64_t best = 0;
  CWidget* w = this;
  do {
    if (w->m_groupLow != w->m_groupHigh) {
      std::int32_t r1 = 0, r2 = 0;
      ControlEnds(w, &r1, &r2);
      const bool up = w->m_groupLow < w->m_groupHigh;
      std::int64_t room = 0;
      if (!high) {
        const std::int64_t low = w->m_groupLow;
        room = r1 < r2 ? (up ? low - r1 : r2 - low) : (up ? low - r2 : r1 - low);
      } else {
        const std::int64_t top = w->m_groupHigh;
        room = r1 < r2 ? (up ? r2 - top : top - r1) : (up ? r1 - top : top - r2);
      }
      // On equal headroom the later member wins.
      if (anchor == nullptr || room <= best) {
        anchor = w;
        best = room;
      }
    }
    w = w->m_pGangNext;
  } while (w != this);
  if (anchor == nullptr) return;
  std::int32_t r1 = 0, r2 = 0;
  ControlEnds(anchor, &r1, &r2);
  const bool agrees = Agrees(anchor);
  if (high)
    anchor->m_groupHigh = agrees ? r2 : r1;
  else
    anchor->m_groupLow = agrees ? r1 : r2;
  const std::int32_t av = anchor->m_value, alo = anchor->m_groupLow, ahi = anchor->m_groupHigh;
  w = this;
  do {
    if (high)
      w->m_groupHigh = SolveGroupHigh(av, alo, ahi, w->m_value, w->m_groupLow, w->m_groupHigh);
    else
      w->m_groupLow = SolveGroupLow(av, alo, ahi, w->m_value, w->m_groupLow, w->m_groupHigh);
    w = w->m_pGangNext;
  } while (w != this);
}

void CWidget::JoinGroup(CWidget* widget, bool adjust) {
  if (widget == nullptr || widget == this) return;
  if (widget->m_pGangNext != widget) widget->LeaveGroup(widget, true);
  widget->FixGroupDirection();
  FixGroupDirection();
  widget->m_pGangNext = m_pGangNext;
  m_pGangNext = widget;
  if (!adjust) return;
  std::int32_t min = 0, max = 0;
  ControlEnds(widget, &min, &max);
  CWidget* other = nullptr;
  if (FindOtherGroupMember(widget, &other)) {
    widget->m_groupLow = min;
    widget->m_groupHigh =
        SolveGroupHigh(other->m_value, other->m_groupLow, other->m_groupHigh, widget->m_value, min, max);
    NormalizeGroupHigh();
  } else {
    widget->m_groupLow = min;
    widget->m_groupHigh = max;
  }
}

bool CWidget::LeaveGroup(CWidget* widget, bool adjust) {
  if (widget == nullptr) return false;
  std::int32_t r1 = 0, r2 = 0;
  ControlEnds(widget, &r1, &r2);
  if (widget->m_pGangNext == widget) {
    if (widget != this) return false;
    widget->m_groupLow = r1;
    widget->m_groupHigh = r2;
    return true;
  }
  CWidget* before = this;
  while (before->m_pGangNext != widget) {
    before = before->m_pGangNext;
    if (before == this) return false;
  }
  before->m_pGangNext = widget->m_pGangNext;
  widget->m_pGangNext = widget;
  const std::int32_t oldLow = widget->m_groupLow, oldHigh = widget->m_groupHigh;
  widget->m_groupLow = r1;
  widget->m_groupHigh = r2;
  if (adjust) {
    if (oldLow == r1 || oldLow == r2) before->NormalizeGroupLow();
    if (oldHigh == r1 || oldHigh == r2) before->NormalizeGroupHigh();
    before->FixGroupDirection();
  }
  return true;
}

void CWidget::SetGroupValue(std::int32_t value, int force, bool skipSelf) {
  if (m_pOwner == nullptr) return;
  const std::int32_t low = m_groupLow, high = m_groupHigh;
  CWidget* w = this;
  do {
    CWidget* next = w->m_pGangNext;
    if (!(skipSelf && w == this) && Usable(w)) {
      CWidgetCtl* c = w->m_pControl;
      const std::int32_t v = ClampToRange(c->GetLow(), LinearMap(value, low, high, w->m_groupLow, w->m_groupHigh),
                                          c->GetHigh());
      if (v != w->m_value || force) w->SetValue(v, 1, this, force);
    }
    w = next;
  } while (w != this);
}

std::int32_t CWidget::StepUp(std::int32_t value, std::int32_t step) const {
  const std::int64_t v = value;
  if (m_groupLow <= m_groupHigh) return static_cast<std::int32_t>(v + step < m_groupHigh ? v + step : m_groupHigh);
  return static_cast<std::int32_t>(v - step > m_groupHigh ? v - step : m_groupHigh);
}

std::int32_t CWidget::StepDown(std::int32_t value, std::int32_t step) const {
  const std::int64_t v = value;
  if (m_groupLow <= m_groupHigh) return static_cast<std::int32_t>(v - step > m_groupLow ? v - step : m_groupLow);
  return static_cast<std::int32_t>(v + step < m_groupLow ? v + step : m_groupLow);
}

// ---- radio groups ----

void CWidget::JoinRadioGroup(CWidget* widget) {
  if (widget == nullptr || widget == this) return;
  if (widget->m_pRadioNext != widget) widget->LeaveRadioGroup(widget);
  widget->m_restValue = widget->m_value;
  widget->m_pRadioNext = m_pRadioNext;
  m_pRadioNext = widget;
}

bool CWidget::LeaveRadioGroup(CWidget* widget) {
  if (widget == nullptr) return false;
  if (widget->m_pRadioNext == widget) return widget == this;
  CWidget* before = this;
  while (before->m_pRadioNext != widget) {
    before = before->m_pRadioNext;
    if (before == this) return false;
  }
  before->m_pRadioNext = widget->m_pRadioNext;
  widget->m_pRadioNext = widget;
  return true;
}

bool CWidget::IsInRadioGroup(const CWidget* widget) const {
  const CWidget* w = this;
  do {
    if (w == widget) return true;
    w = w->m_pRadioNext;
  } while (w != this);
  return false;
}

int CWidget::GetRadioGroupSize() const {
  int n = 1;
  for (const CWidget* w = m_pRadioNext; w != this; w = w->m_pRadioNext) ++n;
  return n;
}

void CWidget::ResetRadioGroup(CWidget* origin) {
  for (CWidget* w = m_pRadioNext; w != this; w = w->m_pRadioNext) {
    if (!Usable(w)) continue;
    const std::int32_t value = ClampToRange(w->m_pControl->GetLow(), w->m_restValue, w->m_pControl->GetHigh());
    if (value != w->m_value) w->SetValue(value, 1, origin, 0);
  }
}

// ---- copies ----

void CWidget::CopyFrom(CWidget& source) {
  CWidgetCtl* control = source.m_pControl ? source.m_pControl->Clone(this) : nullptr;
  delete m_pControl;
  m_pControl = control;
  if (source.m_portMode != 0) {
    SetTrackText(nullptr);
    SetPortText(source.m_pPortText);
  } else {
    SetPortText(nullptr);
    SetTrackText(source.m_pTrackText);
  }
  m_portMode = source.m_portMode;
  m_pPrimary->CopyFrom(source.m_pPrimary, this);
  m_pMinimum->CopyFrom(source.m_pMinimum, this);
  m_value = source.m_value;
  m_groupLow = source.m_groupLow;
  m_groupHigh = source.m_groupHigh;
  m_restValue = source.m_restValue;
  if (source.m_pGangNext != &source && m_pGangNext == this) {
    m_pGangNext = source.m_pGangNext;
    source.m_pGangNext = this;
  }
  if (source.m_pRadioNext != &source && m_pRadioNext == this) {
    m_pRadioNext = source.m_pRadioNext;
    source.m_pRadioNext = this;
  }
  SetAliasText(source.m_pAliasText);
}
