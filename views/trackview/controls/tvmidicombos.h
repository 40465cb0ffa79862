// The channel, bank and patch fields of a MIDI track's strip: drop-down fields whose menus come
// from the instrument of the track's port and channel. Unlike the routing fields they open an
// in-place number editor on Enter, F2 and a double click, stay usable while recording, and a
// right click on the bank or patch field opens the patch browser. Each change is one step of the
// document's history.
#pragma once

#include "views/trackview/controls/tvcombocontrol.h"

class IInstrument;

class CTVChannelControl : public CTVComboControl {
 public:
  explicit CTVChannelControl(CTVControlSite* site);
  void DropDown() override;
  void OnMenuChoice(UINT id) override;
  void BuildMenu(CMenu* menu) override;
  CString GetValueText() override;
  void SelectNext() override;
  void SelectPrevious() override;
  void GetHintText(CString& text) override;
  // -1 none, 0..15.
  virtual void ApplyValue(int channel);
};

class CTVBankControl : public CTVComboControl {
 public:
  explicit CTVBankControl(CTVControlSite* site);
  void DropDown() override;
  void OnMenuChoice(UINT id) override;
  void BuildMenu(CMenu* menu) override;
  CString GetValueText() override { return m_strShown; }
  void SelectNext() override;
  void SelectPrevious() override;
  void GetHintText(CString& text) override;
  void UpdateFromModel() override { UpdateTexts(); }
  void OnRButtonUp(UINT flags, const POINT* point) override;
  // -1 none, 0..16383.
  virtual void ApplyValue(int bank);
  // The full text (number and list name) and the one shown, shortened when the field is too narrow.
  void UpdateTexts();
  const CString& GetFullText() const { return m_strFull; }

 private:
  CString m_strFull;
  CString m_strShown;
};

class CTVPatchControl : public CTVComboControl {
 public:
  explicit CTVPatchControl(CTVControlSite* site);
  void DropDown() override;
  void OnMenuChoice(UINT id) override;
  void BuildMenu(CMenu* menu) override;
  CString GetValueText() override;
  void SelectNext() override;
  void SelectPrevious() override;
  void GetHintText(CString& text) override;
  void OnRButtonUp(UINT flags, const POINT* point) override;
  // -1 none, 0..127.
  virtual void ApplyValue(int patch);
};

namespace kv::trackview {
// The patch browser over the instrument, trying bank and patch on the track; TRUE with the choice
// when the user confirmed one. Tests install their own (null: the dialog).
using PatchBrowser = BOOL (*)(IInstrument* instrument, CTrack* track, CWnd* parent, int* bank, int* patch);
void InstallPatchBrowser(PatchBrowser browser);
// Whether long popup menus are broken into columns: the application setting "MultiCol Menus".
BOOL MultiColumnMenus();
}  // namespace kv::trackview
