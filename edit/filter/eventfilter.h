// The program-wide event filters (0 is the select filter, 1 and 2 serve the edit commands) and
// their property page.
#pragma once

#include <bitset>

#include "app/properties/gendialog.h"
#include "platform/win/types.h"

class CEvent;
class CSeq;

// One event filter. At its defaults it passes every event.
class CEventFilter {
 public:
  // Excludes or readmits events of a folded kind (CEvent::GetKind).
  void SetKindExcluded(int kind, bool excluded) { m_excluded.set(static_cast<std::size_t>(kind & 0xFF), excluded); }
  bool Matches(const CEvent& event) const;
  void Reset() { m_excluded.reset(); }

 private:
  std::bitset<256> m_excluded;
};

// Filter n of the program-wide filter object (0..2); null for other numbers.
CEventFilter* GetEventFilter(int number);
// Whether the event passes filter n; numbers outside 0..2 always pass.
bool EventMatchesFilter(int number, const CEvent* event);

// The event filter page on a filter of the program-wide object; its apply step stores the page's
// settings into the filter. Its controls come with the page's own editing; until then the page
// (dialog 351) is empty.
class CEvtFiltPropPage : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 351;
  CEvtFiltPropPage(CSeq* seq, CEventFilter* filter, int flags);
  ~CEvtFiltPropPage() override = default;
  // Stores the settings edited on the page into the filter.
  virtual void Apply() {}
  CEventFilter* GetFilter() const { return m_pFilter; }
  CSeq* GetSeq() const { return m_pSeq; }

 private:
  CSeq* m_pSeq;
  CEventFilter* m_pFilter;
  int m_nFlags;
};
