// The percussion bindings page: which input note of a track is drawn at which staff position with
// which notehead. Its stored form (presets) is built; its controls are still to come.
#pragma once

#include "app/properties/gendialog.h"

class CPercLayout;
class CStaffView;
class CXStrip;

class CPercussionBindingsPropPage : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 274;

  // The page's identity in the preset store.
  static const CLSID kClassId;

  CPercussionBindingsPropPage(CWnd* parentDialog, CStaffView* view)
      : CGenPropertyPage(kTemplateId), m_pParentDialog(parentDialog), m_pView(view) {}

  // The base page's data, a 32-bit little-endian length and the layout's packed form. Loading
  // changes the layout only when the whole form was read and every entry taken (else E_FAIL).
  HRESULT GetClassID(CLSID* id) override;
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

  CWnd* m_pParentDialog;
  CStaffView* m_pView;
  // The layout being edited and the strip whose instrument names the notes.
  CPercLayout* m_pLayout = nullptr;
  CXStrip* m_pStrip = nullptr;
};
