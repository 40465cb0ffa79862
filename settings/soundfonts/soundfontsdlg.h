// "SoundFont-Bänke": the bank table of a project, 0 to 127, with the actions that assign, remove
// and look up bank files.
#pragma once

#include "app/properties/gendialog.h"
#include "platform/ui/afxctl.h"

class CKorvantaDoc;

class CSoundFontList : public CListBox {
 public:
  explicit CSoundFontList(CKorvantaDoc* doc) : m_pDoc(doc) {}
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  void MeasureItem(LPMEASUREITEMSTRUCT item) override;
  static int RowHeight();

 private:
  CKorvantaDoc* m_pDoc;
};

class CSoundFontsDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 287;
  static constexpr int kListId = 1144, kAddId = 1378, kRemoveId = 1379, kFoldersId = 1380, kHelpId = 57670;

  CSoundFontsDlg(CKorvantaDoc* doc, CWnd* parent);
  BOOL OnInitDialog() override;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void OnSelectionChanged();
  void Browse();

  CKorvantaDoc* m_pDoc;
  CSoundFontList m_list;
};

// Runs the dialog for the document, then sends it hint 23.
void RunSoundFontsDlg(CKorvantaDoc* doc);
