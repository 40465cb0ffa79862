// The modal sheet of the program's own parameter pages with a preset row above the pages (a
// combo box of named presets, Save and Delete) and, for a command that can audition, a button
// that plays the command's effect ("Hören") and stops it again ("Stop").
#pragma once

#include <memory>

#include "app/framework/colormenu.h"
#include "app/properties/gendialog.h"
#include "app/undo/command.h"
#include "edit/plugins/presetmanager.h"
#include "platform/win/types.h"

class CKorvantaDoc;

// Controls of the preset row and the audition button, shared with the plug-in dialog.
constexpr int kIdPresetLabel = 1447;
constexpr int kIdPresetCombo = 1448;
constexpr int kIdPresetSave = 1449;
constexpr int kIdPresetDelete = 1450;
constexpr int kIdPageTabs = 1451;
constexpr int kIdAudition = CCommand::kAuditionButtonId;
constexpr UINT kIdsAuditionStop = 17185;
constexpr UINT kIdsAuditionIdle = 17186;
constexpr UINT kIdsPresetSave = 17187;
constexpr UINT kIdsPresetDelete = 17188;
constexpr UINT kBitmapPresetSave = 331;
constexpr UINT kBitmapPresetDelete = 329;

// The texts of the string table with the program's own as fall-back.
CString PresetText(UINT id);
// Draws the Save or Delete button face (owner-drawn): the bitmap centred, a raised or pressed
// edge, and a focus rectangle on the focused button.
void DrawPresetButton(const DRAWITEMSTRUCT* item);
// Every direct child of `window` disabled (on) or enabled and repainted (off); the audition button
// reads "Stop" while on and `idleCaption` when off.
void SetAuditionControls(CWnd* window, BOOL on, const CString& idleCaption, bool repaint);

class CPresetAuditionPropertySheet : public CGenPropertySheet, public IAdviseNewPreset, public IAuditionOwner {
 public:
  // `presetClsid` null: no preset row; `command` null or unable to audition: no audition button.
  CPresetAuditionPropertySheet(CKorvantaDoc* document, const GUID* presetClsid, CCommand* command, LPCSTR caption,
                               CWnd* parent, UINT firstPage);
  ~CPresetAuditionPropertySheet() override;

  BOOL OnInitDialog() override;
  void SetAuditioning(BOOL on) override;
  void EnableAuditionButton() override;
  void AdviseNewPreset() override {}

  BOOL IsAuditioning() const { return m_bAuditioning; }
  CPresetManager* GetPresetManager() const { return m_pPresets.get(); }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void OnAudition();
  void OnSavePreset();
  // Places the preset row and the button column; returns FALSE when a control could not be made.
  BOOL Layout();

  CKorvantaDoc* m_pDocument;
  GUID m_presetClsid{};
  bool m_bHasPresets;
  CCommand* m_pCommand;
  CButton m_audition;
  CComboBox m_combo;
  CButton m_save;
  CButton m_delete;
  COurToolTipCtrl m_tips;
  BOOL m_bAuditioning = FALSE;
  std::unique_ptr<CPresetManager> m_pPresets;
};
