// The one-time hint on saving a project file: the project file type against the bundle type.
// "ShowProjectInfo" under the per-user application key: missing means show, 0 never again.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "platform/win/types.h"

// The value without creating the key (1 when missing).
DWORD GetShowProjectInfo();
// Writes the value, creating the key when missing.
void SetShowProjectInfo(DWORD value);

class CProjInfoDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 647;
  static constexpr int kNoShowId = 1945;
  static constexpr int kIconId = 158;

  explicit CProjInfoDlg(CWnd* parent = nullptr);
  // Set by OK with the box ticked.
  BOOL GetNoShow() const { return m_noShow.m_value != 0 ? TRUE : FALSE; }

 private:
  CPropBool m_noShow;
};

// Shows the hint modally; TRUE when the user asked not to see it again. The document's Save As
// calls it for the project file type while GetShowProjectInfo is not 0, and then writes 0.
BOOL RunProjInfoPrompt();
