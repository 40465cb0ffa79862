// The drop-down fields of the strips: a short label, a framed value and a drop arrow. A click on
// the arrow opens a popup menu of the possible values, the plus and minus keys step through them,
// and the choice goes straight into the project. The six routing members show the record input
// and output bus of an audio track, the input channels and output port of a MIDI track and the
// hardware output of a main bus; while recording, all routing menus but the MIDI port's are
// greyed and their setters change nothing. Each change of a track's routing is one step of the
// document's history; a main bus output is one too.
#pragma once

#include "views/trackview/controls/tvcontrol.h"

class CMenu;
class CTrack;

class CTVComboControl : public CTVControl {
 public:
  // The drop arrow's bitmap, measured once when the first drop-down field is made.
  static constexpr UINT kArrowBitmap = 393;

  explicit CTVComboControl(CTVControlSite* site);

  virtual void SetControlSize(int cx, int cy, BOOL redraw);
  virtual void DropDown() = 0;
  // The base only ends tracking.
  virtual void OnMenuChoice(UINT id);
  virtual void BuildMenu(CMenu* menu) = 0;
  virtual CString GetValueText() = 0;
  virtual void SelectNext() = 0;
  virtual void SelectPrevious() = 0;
  virtual void RecalcLayout();

  // Builds the menu, tracks it right-aligned at the control's bottom-right corner and applies the
  // choice.
  void ShowMenu();

  void Draw(CDC* dc) override;
  void SetPosition(const POINT* point, BOOL redraw) override;
  HRESULT OnLButtonDown(UINT flags, const POINT* point) override;
  void OnLButtonDblClk(UINT flags, const POINT* point) override;
  int OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  // Drop-down fields are not automatable.
  HRESULT BeginTouch() override { return 0; }
  HRESULT EndTouch() override { return 0; }

  const RECT& GetLabelRect() const { return m_rcLabel; }
  const RECT& GetValueRect() const { return m_rcValue; }
  const RECT& GetArrowRect() const { return m_rcArrow; }
  static SIZE GetArrowSize();

 protected:
  // Tracks the popup at a screen point, owned by the strip window; the chosen id, 0 for none.
  virtual UINT TrackMenu(CMenu* menu, POINT screen);
  CTrack* GetTrack() const;
  // Edits a whole number in place over the control grown by 2 pixels at the top and bottom;
  // TRUE when the user changed it.
  BOOL EditNumber(int* value, int minimum, int maximum);
  // After a change: the control (or the whole strip) repainted, the hint sent with its value, the
  // status text shown.
  void AfterChange(int hint, int value, BOOL wholeStrip);

  RECT m_rcLabel{0, 0, 0, 0};
  RECT m_rcValue{0, 0, 0, 0};
  RECT m_rcArrow{0, 0, 0, 0};
};

// Input mask index: 0 none, 1 omni, 2..17 channels 1..16; -1 for a mask of no known input.
int InputMaskToIndex(DWORD mask);
DWORD IndexToInputMask(int index);

// An audio track's record input: -1 none, else an input of the audio device.
class CTVAudioSourceCtrl : public CTVComboControl {
 public:
  explicit CTVAudioSourceCtrl(CTVControlSite* site);
  void DropDown() override { ShowMenu(); }
  void OnMenuChoice(UINT id) override;
  void BuildMenu(CMenu* menu) override;
  CString GetValueText() override;
  void SelectNext() override;
  void SelectPrevious() override;
  void GetHintText(CString& text) override;
  // Nothing while recording.
  void SelectInput(int input);
};

// An audio track's output bus as a port: -1 main bus 0, -2 bus 1, ...
class CTVAudioPortCtrl : public CTVComboControl {
 public:
  explicit CTVAudioPortCtrl(CTVControlSite* site);
  void DropDown() override { ShowMenu(); }
  void OnMenuChoice(UINT id) override;
  void BuildMenu(CMenu* menu) override;
  CString GetValueText() override;
  void SelectNext() override;
  void SelectPrevious() override;
  void GetHintText(CString& text) override;
  void SelectPort(int port);
};

// The hardware output of a main bus (-1 none).
class CTVMainAudioPortCtrl : public CTVComboControl {
 public:
  CTVMainAudioPortCtrl(CTVControlSite* site, int busIndex);
  void DropDown() override { ShowMenu(); }
  void OnMenuChoice(UINT id) override;
  void BuildMenu(CMenu* menu) override;
  CString GetValueText() override;
  void SelectNext() override;
  void SelectPrevious() override;
  void GetHintText(CString& text) override;
  void SelectOutput(int output);
  int GetBusIndex() const { return m_nBus; }

  // The bus's output; false when the project cannot report it.
  static BOOL ReadOutput(CKorvantaDoc* document, int bus, int* output);
  // Sets it; false when that fails.
  static BOOL StoreOutput(CKorvantaDoc* document, int bus, int output);

 private:
  int m_nBus;
};

// A MIDI track's input channel mask: 0 none, bit 31 omni, bit c - 1 channel c. Enter, F2 and a
// double click edit its index in place.
class CTVMidiSourceCtrl : public CTVComboControl {
 public:
  explicit CTVMidiSourceCtrl(CTVControlSite* site);
  void DropDown() override;
  void OnMenuChoice(UINT id) override;
  void BuildMenu(CMenu* menu) override;
  CString GetValueText() override;
  void SelectNext() override;
  void SelectPrevious() override;
  void GetHintText(CString& text) override;
  // Replaces the mask; nothing while recording.
  void SelectInputMask(DWORD mask);
};

// A MIDI track's output port over the sequence's ports (hardware, then soft synths).
class CTVMidiPortCtrl : public CTVComboControl {
 public:
  explicit CTVMidiPortCtrl(CTVControlSite* site);
  void DropDown() override { ShowMenu(); }
  void OnMenuChoice(UINT id) override;
  void BuildMenu(CMenu* menu) override;
  CString GetValueText() override;
  void SelectNext() override;
  void SelectPrevious() override;
  void GetHintText(CString& text) override;
  // Also while recording: resends bank and patch on the new port.
  void SelectPort(int port);
  // "<n>-" and the instrument's name on a hardware port whose channel has one other than the
  // default instrument, else the port's name.
  CString GetPortEntryText(int port);
};

// The output bus of an aux bus, as a port (-1 main bus 0, ...); shown and changed only when the
// site is an aux bus strip.
class CTVAuxPortCtrl : public CTVComboControl {
 public:
  CTVAuxPortCtrl(CTVControlSite* site, int auxIndex);
  void DropDown() override { ShowMenu(); }
  void OnMenuChoice(UINT id) override;
  void BuildMenu(CMenu* menu) override;
  CString GetValueText() override;
  void SelectNext() override;
  void SelectPrevious() override;
  void GetHintText(CString& text) override;
  // Routes the aux bus to port -n; also while recording.
  virtual void ApplyValue(int n);
  int GetAuxIndex() const { return m_nAux; }

 private:
  BOOL IsAuxStrip() const;
  int m_nAux;
};
