// The console's strips over the project: the track strip base with the track's index and name,
// and the strips of aux buses (stacked in one container) and main buses (the MIDI track strip is
// in midistrip.h, the audio track strip in audiostrip.h). The strips' own controls come with
// their kinds; until then a strip shows its title and answers the view's questions about its
// index, kind and size.
#pragma once

#include <vector>

#include "views/console/strips/consolestrip.h"

class CKorvantaDoc;
class CTrack;

// The strip size of the kinds whose controls come later.
constexpr int kPlainStripWidth = 80;
constexpr int kPlainStripHeight = 320;

// The in-place edit over a strip's title: c is -1, Enter or F2 (start from the name) or a letter
// or digit (start from it); TRUE with the edited name.
BOOL EditStripTitle(CBaseConsoleStrip* strip, int c, CString* name);
// The title becomes the selected record and the strip takes the focus.
void SelectStripTitle(CBaseConsoleStrip* strip);

class CTrackStrip : public CKorvConsoleStrip {
 public:
  CTrackStrip(CBaseConsoleView* view, int kind, int trackIndex);
  BOOL CreateControls(BOOL withTitle) override;
  int GetIndex() override { return m_nModelIndex; }
  int GetModelIndex() override { return m_nModelIndex; }
  // The track of the index in the project's sequence; the name follows it ("Track %d" with the
  // track's id + 1 when it has none). An index without a track keeps the track and the name.
  void SetIndex(int index) override;
  virtual void SetViewOption(DWORD option) { m_dwViewOption = option; }
  DWORD GetViewOption() const { return m_dwViewOption; }
  // The rename edit over the title: c is -1, Enter or F2 (start from the name) or a letter or
  // digit (start from it); TRUE when the name changed.
  virtual BOOL BeginRename(int c);
  // Renames the track as one undo step (the project's history takes it).
  BOOL RenameTrack(const CString& name);
  // The setter both ways of the step run: the track's name, modified, hint 5 to every view.
  static BOOL SetTrackName(CKorvantaDoc* doc, int index, const CString& name);
  void OnUpdate(CWnd* sender, DWORD hint, DWORD parameter) override;
  // Arms or disarms (flags bit 0 the track with hint 6, bit 1 the display); nothing while the
  // transport plays or records, or when the state is the current one and force is FALSE. An
  // armed strip with an input is counted for the view's record metering.
  void SetArm(DWORD state, DWORD flags, BOOL force);
  ~CTrackStrip() override;
  // The record input, -1 none.
  virtual int GetInput() { return m_nInput; }
  void SetInputForTesting(int input) { m_nInput = input; }
  void SetArmedForTesting(DWORD armed) { m_nArmed = armed; }
  // On the scheduler thread under the strip lock, while armed with an input.
  virtual void UpdateRecordMeter() {}
  CTrack* GetTrack() const { return m_pTrack; }
  // A right press at the client point: the button menu on mute, solo or arm, the strip's menu
  // where no record lies, nothing on the other records.
  virtual void OnRightButton(UINT flags, int x, int y);
  // A left press at the client point that no row or title took: in the fader band the strip's
  // track becomes the view's current track; on a button record the button flips (ClickButton),
  // the record becomes the selected one and the strip takes the focus.
  void HandleLeftClick(UINT flags, int x, int y);
  // The band of the volume fader (and meters) in client coordinates; FALSE without one.
  virtual BOOL GetMainSectionRect(RECT* /*rect*/) { return FALSE; }
  // Flips the button of a clicked record; FALSE when nothing changed (no button, an archived
  // track's mute).
  virtual BOOL ClickButton(EStripControlIds /*id*/) { return FALSE; }
  // The bin's request (code 0x203): the properties of its selected effect, as a track's insert.
  // TRUE also when nothing is selected or the strip has no bin.
  BOOL OpenSelectedEffectProperties();

 protected:
  int m_nModelIndex;
  CTrack* m_pTrack = nullptr;
  DWORD m_dwViewOption = 1;
  int m_nInput = -1;
  BOOL m_bMetersRegistered = FALSE;
};

// A strip that the view made and that shows a bus.
class CBusStrip : public CKorvConsoleStrip {
 public:
  CBusStrip(CBaseConsoleView* view, int kind, int busIndex);
  BOOL CreateControls(BOOL withTitle) override;
  int GetModelIndex() override { return m_nBusIndex; }
  int GetBusIndex() const { return m_nBusIndex; }
  // The output record's tip names the output it shows; the controls' tips carry their values.
  BOOL GetToolText(EStripControlIds id, CString& text) override;

 protected:
  int m_nBusIndex;
};
