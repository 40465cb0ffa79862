#include "edit/filter/eventfilter.h"

#include <array>

#include "core/event.h"

namespace {
std::array<CEventFilter, 3>& Filters() {
  static std::array<CEventFilter, 3> filters;
  return filters;
}
}  // namespace

bool CEventFilter::Matches(const CEvent& event) const { return !m_excluded.test(static_cast<std::size_t>(event.GetKind() & 0xFF)); }

CEventFilter* GetEventFilter(int number) {
  if (number < 0 || number > 2) return nullptr;
  return &Filters()[static_cast<std::size_t>(number)];
}

bool EventMatchesFilter(int number, const CEvent* event) {
  const CEventFilter* filter = GetEventFilter(number);
  if (filter == nullptr || event == nullptr) return true;
  return filter->Matches(*event);
}
