// A small dialog that edits one property: a prompt, one field, OK, cancel and help in one row.
// The caption and prompt come from the string table or are given as texts; the dialog widens
// to its prompt, and a text property gets a wider field than a number.
#pragma once

#include "app/properties/gendialog.h"
#include "platform/mfc/cstring.h"

class CProperty;

class CSinglePropDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 471;
  static constexpr int kPromptId = 1445;
  static constexpr int kFieldId = 1446;
  static constexpr int kHelpButtonId = 57670;

  CSinglePropDlg(CProperty* property, UINT captionId, UINT promptId, UINT helpId, CWnd* parent = nullptr);
  CSinglePropDlg(CProperty* property, const CString& caption, const CString& prompt, UINT helpId, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;

  UINT GetHelpID() const { return m_nHelpId; }

 private:
  // The widths and places of the prompt, the field and the buttons (see the header note).
  void Layout();

  CProperty* m_pProperty;
  CString m_strCaption;
  CString m_strPrompt;
  UINT m_nHelpId;
};
