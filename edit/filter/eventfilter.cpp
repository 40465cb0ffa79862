#include "edit/filter/eventfilter.h"

#include <array>
#include <utility>

#include "core/event.h"
#include "platform/ui/resource.h"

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

namespace {
UINT RegisterPageTemplate() {
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(CEvtFiltPropPage::kTemplateId)) == nullptr) {
    kv::ui::DialogTemplate t;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    t.caption = "Event-Filter - Suchen";
    t.cx = 250, t.cy = 150;
    kv::ui::RegisterDialogTemplate(nullptr, CEvtFiltPropPage::kTemplateId, std::move(t));
  }
  return CEvtFiltPropPage::kTemplateId;
}
}  // namespace

CEvtFiltPropPage::CEvtFiltPropPage(CSeq* seq, CEventFilter* filter, int flags)
    : CGenPropertyPage(RegisterPageTemplate()), m_pSeq(seq), m_pFilter(filter), m_nFlags(flags) {}

bool EventMatchesFilter(int number, const CEvent* event) {
  const CEventFilter* filter = GetEventFilter(number);
  if (filter == nullptr || event == nullptr) return true;
  return filter->Matches(*event);
}
