// The preset audition property sheet: a modal sheet of the given pages under a preset key.
#pragma once

#include <vector>

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

class CEvtFiltPropPage;
class CKorvantaDoc;

class CPresetAuditionPropertySheet {
 public:
  CPresetAuditionPropertySheet(CKorvantaDoc* document, const GUID& presetKey, int, int, int, int)
      : m_pDocument(document), m_presetKey(presetKey) {}
  virtual ~CPresetAuditionPropertySheet() = default;
  void AddPage(CEvtFiltPropPage* page) { m_pages.push_back(page); }
  void SetTitle(const char* title) { m_title = title; }
  const CString& GetTitle() const { return m_title; }
  const GUID& GetPresetKey() const { return m_presetKey; }
  const std::vector<CEvtFiltPropPage*>& GetPages() const { return m_pages; }
  // IDOK (1) or IDCANCEL (2). Runs the installed runner; without one the sheet is cancelled.
  INT_PTR DoModal();

  using Runner = INT_PTR (*)(CPresetAuditionPropertySheet* sheet);
  static void InstallRunner(Runner runner);

 private:
  CKorvantaDoc* m_pDocument;
  GUID m_presetKey;
  CString m_title;
  std::vector<CEvtFiltPropPage*> m_pages;
};
