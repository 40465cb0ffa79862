// The duplicate dialog: which parts of the current track the copy takes (events, properties,
// effects) and whether its clips stay linked to the source track's.
#pragma once

#include "app/properties/gendialog.h"

class CProperty;

class CCloneDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 235;
  static constexpr int kEventsId = 1441;
  static constexpr int kPropertiesId = 1442;
  static constexpr int kEffectsId = 1443;
  static constexpr int kLinkId = 1444;
  // The caller's four options (boolean properties), edited in place on OK.
  CCloneDlg(CProperty* events, CProperty* properties, CProperty* effects, CProperty* link, CWnd* parent = nullptr);
};
