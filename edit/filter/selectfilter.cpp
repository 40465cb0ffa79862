#include "edit/filter/selectfilter.h"

#include "app/selection/selectfilter.h"
#include "edit/filter/eventfilter.h"
#include "edit/plugins/presetaudition.h"

namespace {

// {FDEA90C0-FCFC-11CF-953F-00AA00A76449}
constexpr GUID kSelectFilterPresets = {0xFDEA90C0, 0xFCFC, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};

class CEventSelectFilter final : public ISelectFilter {
 public:
  BOOL Matches(const CEvent* event, CSeq* seq) override { return EventMatchesFilter(0, event, seq) ? TRUE : FALSE; }
  BOOL Edit(CKorvantaDoc* doc, CSeq* seq, LPCSTR title) override {
    // The page outlives the sheet that shows it.
    CEvtFiltPropPage page(seq, &GetEventFilterPropertySet(), kv::filter::kSelect);
    CPresetAuditionPropertySheet sheet(doc, &kSelectFilterPresets, nullptr, nullptr, nullptr, 0);
    sheet.AddPage(&page);
    sheet.SetTitle(title);
    if (sheet.DoModal() != 1) return FALSE;
    page.FinishFilter();
    return TRUE;
  }
};

}  // namespace

void InstallSelectFilter() {
  static CEventSelectFilter filter;
  SetSelectFilter(&filter);
}
