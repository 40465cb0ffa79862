// The MIDI devices dialog "MIDI-Geräte": which installed inputs and outputs the program opens as
// its ports, and the order of the output ports; and the two warnings shown when no output or no
// input port is in use although such devices are installed.
#pragma once

#include "app/properties/gendialog.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/afxdlg.h"

class CMidiPortsDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 260;
  enum : int { kIdInputs = 1282, kIdOutputs = 1283, kIdMoveUp = 445 };

  explicit CMidiPortsDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;

  // "Ausgewählte Geräte nach &oben": the selected outputs gather at the top in their order.
  void MoveSelectedUp();

  CListBox m_inputs;
  CListBox m_outputs;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

class CNoMidiInPortsDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 263;
  explicit CNoMidiInPortsDlg(CWnd* parent = nullptr);
};

class CNoMidiOutPortsDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 264;
  explicit CNoMidiOutPortsDlg(CWnd* parent = nullptr);
};

// With an input (output) device installed: the exclamation beep and the warning; 1 when the user
// chose to pick one now. 0 without a dialog when no such device is installed.
int WarnNoMidiInPorts(CWnd* parent = nullptr);
int WarnNoMidiOutPorts(CWnd* parent = nullptr);

// After the main window is shown: the warnings for outputs, then inputs, each leading to the
// devices dialog when the user asks for it.
void CheckMidiPortsAtStartup(CWnd* parent);

// The SoundFont support selects its device again: nothing until that part of the program exists.
void ReselectSoundFontDevice();
