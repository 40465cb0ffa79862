// A small dialog that edits one property: a prompt, one field, OK, cancel and help. The caption
// and prompt come from the string table.
#pragma once

#include "app/properties/gendialog.h"

class CProperty;

class CSinglePropDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 471;
  static constexpr int kPromptId = 1427;
  static constexpr int kFieldId = 1428;

  CSinglePropDlg(CProperty* property, UINT captionId, UINT promptId, UINT helpId, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;

  UINT GetHelpID() const { return m_nHelpId; }

 private:
  UINT m_nCaptionId;
  UINT m_nPromptId;
  UINT m_nHelpId;
};
