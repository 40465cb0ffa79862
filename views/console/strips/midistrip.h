// The console strip of one MIDI track: the name, the track's MIDI effects bin, the output port,
// channel, bank and patch rows, chorus and reverb faders, mute, solo and arm, pan, volume and the
// record input row. The rows change the track directly; each change the user makes through a
// menu, an arrow key or the patch browser is one step of the project's history, whose undo and
// redo store the old and the new value again and send the same hint as the row did.
#pragma once

#include <functional>
#include <map>

#include "app/framework/commandids.h"
#include "edit/commands/docautomation.h"
#include "views/console/controls/consolecontrol.h"
#include "views/console/controls/paintedcontrols.h"
#include "views/console/controls/patchpoint.h"
#include "views/console/strips/trackstrips.h"

class CKorvantaDoc;
class IInstrument;

class CMidiTrackStrip : public CTrackStrip {
 public:
  // Menu command ids, in the order OnCommand decodes them.
  enum : UINT {
    kInputNone = kMidiInputMenuIds.first,
    kInputOmni = 50825,
    kInputChannel = 50826,
    kInputLast = kMidiInputMenuIds.last,
    kPortFirst = kMidiPortMenuIds.first,
    kPortLast = kMidiPortMenuIds.last,
    kChannelNone = kMidiChannelMenuIds.first,
    kChannelFirst = kChannelNone + 1,
    kChannelLast = kMidiChannelMenuIds.last,
    kBankNone = kMidiBankMenuIds.first,
    kBankFirst = kBankNone + 1,
    kBankLast = kMidiBankMenuIds.last,
    kPatchNone = kMidiPatchMenuIds.first,
    kPatchFirst = kPatchNone + 1,
    kPatchLast = kMidiPatchMenuIds.last,
  };
  // Input kinds of SetInput.
  enum : int { kNoInput = 0, kOmniInput = 2, kChannelInput = 3 };
  static constexpr DWORD kOmniFlag = 0x80000000u;
  static constexpr int kStripWidth = 60;

  CMidiTrackStrip(CBaseConsoleView* view, int trackIndex);
  ~CMidiTrackStrip() override;

  BOOL CreateControls(BOOL withTitle) override;
  void SetIndex(int index) override;
  void OnUpdate(CWnd* sender, DWORD hint, DWORD parameter) override;
  void MoveStrip(int x, int y, BOOL resize) override;
  void UpdateTitleWidth() override;
  // The volume fader takes the colour; the strip is painted again.
  void SetBackgroundColor(COLORREF colour) override;
  void FocusStrip(BOOL first) override;
  BOOL FocusNext(EStripControlIds current) override;
  BOOL FocusPrevious(EStripControlIds current) override;
  void CollectContinuousControls(std::vector<CBaseConsoleControl*>& list) override;
  CBaseConsoleControl* GetControl(EStripControlIds id) override;
  CPatchPointCtrl* GetPatchPoint() override { return m_bin.GetSafeHwnd() != nullptr ? &m_bin : nullptr; }
  BOOL GetToolText(EStripControlIds id, CString& text) override;
  // Volume, pan, mute, solo, arm, chorus and reverb leave their groups.
  void OnDestroyStrip() override;
  BOOL GetMainSectionRect(RECT* rect) override;
  BOOL ClickButton(EStripControlIds id) override { return ToggleButton(id); }

  // ---- the bound controls ----
  // Binds volume, pan, mute, solo, arm, chorus and reverb in this order; stops at the first
  // failure.
  HRESULT BindControls();
  CString GetModuleName() const;
  // Flag 1 writes the parameter, flag 2 moves the control without writing.
  void SetChorus(float value, DWORD flags);
  void SetReverb(float value, DWORD flags);
  void SetVolume(float value, DWORD flags);
  void SetPan(float value, DWORD flags);

  // ---- the selection rows ----
  // Flags: 1 changes the track and sends the hint, 2 refreshes the rows; -1 is none.
  void SetPort(int port, int channel, DWORD flags);
  void SetChannel(int channel, DWORD flags);
  void SetBank(int bank, DWORD flags);
  void SetPatch(int patch, DWORD flags);
  // Kind 0 none, 2 omni, 3 the channel index; changes the track and sends hint 6.
  void SetInput(int kind, int channel);
  // The Up and Down keys on a selected row.
  void StepPrevious(EStripControlIds row);
  void StepNext(EStripControlIds row);
  // The row's menu, owned by the caller; null when the row is missing (or, for the input,
  // while the transport plays or records).
  HMENU BuildRowMenu(EStripControlIds row);
  // Opens the row's menu at its bottom-left corner and carries out the choice.
  void ShowRowMenu(EStripControlIds row);
  // A menu command of a row; FALSE for ids outside the ranges.
  BOOL RunRowCommand(UINT id);
  // A chosen bank and patch of the patch browser, each one step.
  void ApplyBrowsedPatch(int bank, int patch);

  CString FormatPortText(int port, int channel);
  void UpdatePortText(int port);
  void UpdateChannelText(int channel);
  void UpdateBankText(int bank, int port, int channel);
  // n is the patch + 1 (0 for none).
  void UpdatePatchText(int port, int channel, int bank, int n);
  void UpdateInputDisplay();
  int GetShownBank() const { return m_nShownBank; }
  // The row's text and tool tip; empty without the row.
  CString GetRowText(EStripControlIds row) const;
  CString GetRowTip(EStripControlIds row) const;

  // What the menus and the undo steps run: the track's setting of a row stored with the hint
  // the row sends (channel: the patch again on the new channel, the echo settings). FALSE when
  // the track is gone.
  static BOOL StoreRowValue(CKorvantaDoc* doc, int trackIndex, EStripControlIds row, int value, int hint);

  // The output ports as the rows see them (tests give their own; empty: the sequence's).
  struct PortList {
    std::function<int()> count;
    std::function<BOOL(int)> hardware;
    std::function<BOOL(int)> softSynth;
    std::function<CString(int)> name;
  };
  static void SetPortsForTesting(PortList ports);
  // The patch browser over an instrument: TRUE with the chosen bank and patch (null: the dialog).
  using PatchBrowser = BOOL (*)(IInstrument* instrument, CTrack* track, CWnd* parent, int* bank, int* patch);
  static void InstallPatchBrowser(PatchBrowser browser);
  // The screen rows a menu column holds (0: the screen's).
  static void SetMenuRowsForTesting(int rows);

  CKorvConsoleHorzFader& Chorus() { return m_chorus; }
  CKorvConsoleHorzFader& Reverb() { return m_reverb; }
  CKorvConsoleFader& Volume() { return m_volume; }
  CKorvConsolePanFader& Pan() { return m_pan; }
  CConsolePaintedButton& Mute() { return m_mute; }
  CConsolePaintedButton& Solo() { return m_solo; }
  CConsoleArmButton& Arm() { return m_arm; }
  // The channel and patch rows as the document's automation reaches them.
  kv::docauto::IConsoleSelector* GetSelector(EStripControlIds id) override;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  // The release goes on to the view.
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnChar(UINT c, UINT repeat, UINT flags);
  afx_msg void OnKillFocus(CWnd* next);
  DECLARE_MESSAGE_MAP()

 private:
  CKorvantaDoc* GetProject() const;
  CSeq* GetSeq() const;
  IInstrument* InstrumentFor(int port, int channel) const;
  void SetRowText(EStripControlIds row, const CString& text, const CString& tip);
  void RepaintRow(EStripControlIds row);
  // A row change the user made: the setter with flags 3, then one history step when the track's
  // value changed.
  void ChangeRow(EStripControlIds row, int value);
  void ChangeInputFlags(DWORD flags, int hint);
  DWORD GetInputFlags() const;
  int TrackValue(EStripControlIds row) const;
  void SelectRecord(EStripControlIds id);
  // Mute (not on an archived track), solo or arm flipped from a click or Enter; FALSE when
  // nothing changed.
  BOOL ToggleButton(EStripControlIds id);
  // One step of the keyboard walk; FALSE when it left the strip.
  BOOL Walk(EStripControlIds current, bool forward);
  void BrowsePatch();
  void Notify(int hint);

  // A row of "keiner" and then its values from 0: a choice is a change the user made.
  class RowSelector final : public kv::docauto::IConsoleSelector {
   public:
    RowSelector(CMidiTrackStrip* strip, EStripControlIds row, int values) : m_pStrip(strip), m_nRow(row), m_nValues(values) {}
    int GetCount() const override { return m_nValues + 1; }
    int GetCurSel() const override { return m_pStrip->TrackValue(m_nRow) + 1; }
    std::string GetItemText(int index) const override;
    BOOL SetCurSel(int index) override;

   private:
    CMidiTrackStrip* m_pStrip;
    EStripControlIds m_nRow;
    int m_nValues;
  };
  RowSelector m_channelSelector{this, kMidiChannel, 16};
  RowSelector m_patchSelector{this, kPatchRow, 128};
  CKorvConsoleHorzFader m_chorus;
  CKorvConsoleHorzFader m_reverb;
  CKorvConsoleFader m_volume;
  CKorvConsolePanFader m_pan;
  CConsolePaintedButton m_mute;
  CConsolePaintedButton m_solo;
  CConsoleArmButton m_arm;
  CPatchPointCtrl m_bin;
  int m_nShownBank = -1;
  int m_nRowHeight = 15;
  DWORD m_dwTimeStamp = 0;
};
