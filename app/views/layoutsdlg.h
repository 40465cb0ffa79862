// The window layouts dialog: the layout files of the user's layout folder, adding the current
// arrangement as a layout, deleting and renaming layouts, choosing one to load, and the two
// options of the feature ("LoadFromWorkFiles", "OnLoadCloseOld").
#pragma once

#include <string>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "platform/ui/afxctl.h"

class CBaseDocument;

class CWindowLayoutsDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 255;
  static constexpr int kListId = 1268;
  static constexpr int kAddId = 1271;
  static constexpr int kDeleteId = 1184;
  static constexpr int kRenameId = 1272;
  static constexpr int kHelpId = 57670;
  static constexpr int kLoadFromProjectId = 1274;
  static constexpr int kCloseOldId = 1275;
  // List item data.
  static constexpr int kLayout = 1;
  static constexpr int kPanel = 2;

  CWindowLayoutsDlg(CBaseDocument* document, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Lists the layout files; selects `name` when given and present (case counts), else the
  // first entry.
  void FillList(const char* name);
  void OnAdd();
  void OnDelete();
  void OnRename();

  // The file of a layout of that kind.
  static CString LayoutPath(const CString& name, int kind);

  CPropBool m_closeOld;
  CPropBool m_loadFromProject;
  CListBox m_list;
  CString m_strName;
  int m_nKind = 0;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void UpdateLoadButton();
  void Warn(UINT stringId, const CString& argument);
  bool Confirm(UINT stringId, const CString& argument);
  // Asks for a name; false when cancelled or empty, or after warning about an invalid one.
  bool AskName(UINT captionId, UINT promptId, UINT helpId, CString& name);
  void DrawItem(const DRAWITEMSTRUCT* item);

  CBaseDocument* m_pDocument;
};

// The View menu's command: runs the dialog with the two options and loads the chosen layout,
// closing the document's views first when the options say so. FALSE when nothing was loaded.
BOOL OnViewWindowLayouts(CBaseDocument* document);

// Writes a "Window Layouts" DWORD setting.
void WriteWindowLayoutSetting(const char* name, DWORD value);
// Reads both settings into their switches (default 1 each).
void LoadWindowLayoutSettings();
