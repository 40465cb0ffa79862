// Step recording: a modal dialog that drives the MIDI engine's step recorder while the transport
// is stopped. Every chord played on a MIDI keyboard lands at the dialog's position in a stream of
// its own in the current track; when its last key is released the recorder posts kStepDone and the
// dialog moves the position on by the step size, following the rhythm figure (digits are note
// steps, '.' rests). "Speichern" keeps the stream as one undo action, "Schließen" / "Abbrechen"
// throws it (and a track made for it) away.
//
// Threads: the recorder writes into the stream on the MIDI input thread under its own lock; the
// dialog, on the user-interface thread, reads the stream's count when a step's message arrives
// and removes the last step's events when the user asks, between the player's chords.
#pragma once

#include <cstdint>
#include <string>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "app/undo/streamundo.h"
#include "app/undo/undoaction.h"
#include "platform/ui/afxctl.h"

class CKorvantaDoc;
class CSeq;
class CStream;
class CTrack;

class CStepRecordDlg : public CGenDialog {
 public:
  enum ETimeValue : std::int32_t {
    kWhole = 0,
    kHalf = 1,
    kQuarter = 2,
    kTripletQuarter = 3,
    kEighth = 4,
    kTripletEighth = 5,
    kSixteenth = 6,
    kTripletSixteenth = 7,
    k32nd = 8,
    kTriplet32nd = 9,
    kCustom = 10,
    kLikeStepSize = 11,
  };

  static constexpr UINT kTemplateId = 290;
  static constexpr int kFigureId = 1255;
  static constexpr int kTrackId = 1021;
  static constexpr int kDeleteId = 1184;
  static constexpr int kFirstStepId = 1387;    // .. 1397 (custom)
  static constexpr int kOtherStepId = 1398;
  static constexpr int kCustomStepLabelId = 1399;
  static constexpr int kDottedId = 1400;
  static constexpr int kFirstLengthId = 1401;  // .. 1411 (custom)
  static constexpr int kOtherLengthId = 1412;
  static constexpr int kCustomLengthLabelId = 1413;
  static constexpr int kLikeStepId = 1414;
  static constexpr int kNextId = 1415;
  static constexpr int kAutoAdvanceId = 1416;
  static constexpr int kScrollId = 1417;
  static constexpr int kPositionId = 1418;
  static constexpr UINT kStepDone = 0x8064;
  static constexpr int kMaxFigure = 64;

  // Note values' lengths at 960 ticks a quarter.
  static constexpr std::int32_t kTicks[10] = {3840, 1920, 960, 640, 480, 320, 240, 160, 120, 80};

  CStepRecordDlg(CKorvantaDoc* document, CWnd* parent = nullptr);
  ~CStepRecordDlg() override;

  // Runs the dialog; the sequence's now tick is put back afterwards, and a kept recording sends
  // hint 14 for its track.
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnOK() override;
  void OnCancel() override;
  CSeq* GetBoundSeq() override;

  // Project ticks (the time server's timebase) and the dialog's 960 a quarter, both truncating.
  static std::int32_t ToProjectTicks(CSeq* seq, std::int32_t ticks);
  static std::int32_t ToInternalTicks(CSeq* seq, std::int32_t value);
  // The figure as typed made of note steps (the digit of each position, (i + 1) mod 10) and rests
  // ('.'): blanks, 'R' and 'r' become rests, anything else the position's digit; a figure with
  // no note step gets the next digit appended. `changed` tells whether the text differs.
  static std::string NormalizeFigureText(const std::string& text, bool* changed);

  // ---- state (read by tests and the window) ----
  TIME GetPosition() const { return static_cast<TIME>(m_position.m_value >> 16); }
  std::int32_t GetStepTicks() const { return m_stepTicks; }
  std::int32_t GetLengthTicks() const { return m_lengthTicks; }
  int GetTrackIndex() const { return m_trackIndex; }
  CStream* GetStream() const { return m_pStream; }
  const std::string& GetFigure() const { return m_figure; }
  int GetFigurePosition() const { return m_figurePos; }
  bool GetOrderFlag() const { return m_bOrder; }

  CPropEnum<ETimeValue> m_stepSize{kQuarter, kWhole, kCustom};
  CPropEnum<ETimeValue> m_noteLength{kLikeStepSize, kWhole, kLikeStepSize};
  CPropBool m_dotted{0};
  CPropBool m_autoAdvance{1};
  CPropMBT m_position;
  std::int32_t m_customStep = 960;
  std::int32_t m_customLength = 960;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnPositionEdited();
  void OnOtherStepSize();
  void OnOtherDuration();
  void OnDeleteStep();
  void OnNextStep();
  void OnStepRadio();
  void OnLengthRadio();
  void OnHScroll(int code);
  void OnFigureChanged();
  void OnFigureKillFocus();
  void OnStepEntered();
  void OnFigureRightClick(bool doubleClick, MSG* msg);

  // Properties into the controls (the recorder hears the new position through the exchange).
  void Refresh();
  void ReadControls();
  void PassParams();
  void UpdateScrollBar();
  void UpdateDottedEnable();
  void NormalizeFigure();
  void WriteFigure();
  void SelectFigurePosition();
  void FocusStepRadio();
  // A custom step size or note length: its radio becomes the choice, the value is asked in
  // project ticks and, on OK, kept in 960 a quarter and shown beside the radio.
  struct CustomValue {
    int firstRadio;
    int lastRadio;
    int customRadio;
    std::int32_t* ticks;
    std::int32_t minimum;
    UINT promptId;
    const char* prompt;
    UINT helpId;
    int labelId;
  };
  void AskCustom(const CustomValue& which);
  // The stream, and a track made for it, go; hints 14 and 17 tell the views.
  void Discard(bool hints);
  bool FigureIsRest(int position) const;

  CKorvantaDoc* m_pDoc;
  TIME m_nowAtOpen = 0;
  std::int32_t m_stepTicks = 960;
  std::int32_t m_lengthTicks = 960;
  int m_trackIndex = 0;
  CTrack* m_pMadeTrack = nullptr;
  CStream* m_pStream = nullptr;
  bool m_bRecording = false;
  bool m_bOrder = false;
  TIME m_previousPosition = 0;
  int m_countAfterStep = 0;
  int m_countAtStepStart = 0;
  std::string m_figure;
  int m_figurePos = 0;
  DWORD m_figureSel = 0;
  bool m_bFigureSelSaved = false;
  // Set while the dialog writes into its controls: their notifications are not the user's.
  int m_writing = 0;
  CEdit m_figureEdit;
  CScrollBar m_scroll;
};

// A kept step recording: undo parks the recorded stream in a sequence of its own (and removes a
// track made for it), redo puts both back under the same index. State 0 done, 1 undone.
class CUndoStepRecording : public CUndoAction {
 public:
  CUndoStepRecording(CKorvantaDoc* document, CStream* stream, bool madeTrack);
  ~CUndoStepRecording() override;
  std::string GetName() override;
  BOOL CanUndo() override { return m_state == 0 ? TRUE : FALSE; }
  BOOL CanRedo() override { return m_state == 1 ? TRUE : FALSE; }
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  CKorvantaDoc* m_pDocument;
  CStream* m_pStream;
  bool m_bMadeTrack;
  kv::undo::ParkingPlace m_parking;
};

// Command 32899: the dialog on the document.
INT_PTR RunStepRecording(CKorvantaDoc* document);
