// The percussion bindings page: which input note of a track is drawn at which staff position with
// which notehead. Declared here as an empty page; its controls come with the settings pages.
#pragma once

#include "app/properties/gendialog.h"

class CPercLayout;
class CStaffView;
class CXStrip;

class CPercussionBindingsPropPage : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 274;

  CPercussionBindingsPropPage(CWnd* parentDialog, CStaffView* view)
      : CGenPropertyPage(kTemplateId), m_pParentDialog(parentDialog), m_pView(view) {}

  CWnd* m_pParentDialog;
  CStaffView* m_pView;
  // The layout being edited and the strip whose instrument names the notes.
  CPercLayout* m_pLayout = nullptr;
  CXStrip* m_pStrip = nullptr;
};
