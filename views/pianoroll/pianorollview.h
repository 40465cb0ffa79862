// CPianoRollView: the note grid of the piano roll. It paints the notes of the frame's shown MIDI
// tracks as bars on a pitch-by-time grid and offers the geometry that the tools, the keyboard
// column and the controller pane share (row height, key at y, x of a time, hit testing, note
// rectangles). It holds no model data; it reads its document's sequence on every paint.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "edit/commands/docautomation.h"
#include "base/kvcomptr.h"
#include "core/multistream.h"

#include "platform/ui/docview.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "views/pianoroll/pianorollframe.h"
#include "views/pianoroll/notetools.h"

class CPianoRollView;
class CPianoRollViewFrame;
class CSeq;
class CStream;
class CTimeRulerView;
class CEvent;
class CNotePropsDlg;
class CNoteNameListDlg;
class CNameList;
class CTrack;
class CTrkEvtSelection;
class CDocSelection;
class CKorvantaDoc;

// A scoped drawing object for notes: style 0 a bevelled bar, 1 a drum diamond, 2 a note being
// recorded. It restores the device context's pen and brush when it goes.
class CNotePainter {
 public:
  CNotePainter(CDC* dc, int style);
  ~CNotePainter();
  CNotePainter(const CNotePainter&) = delete;
  CNotePainter& operator=(const CNotePainter&) = delete;
  void SetFillColor(COLORREF colour);
  void Draw(int x1, int y1, int x2, int y2);

 private:
  CDC* m_pDC;
  int m_nStyle;
  CPen m_highlight;
  CPen m_shadow;
  CPen m_outline;
  CPen m_events;
  CBrush m_textBrush;
  CBrush m_fill;
  CPen* m_pOldPen = nullptr;
  CBrush* m_pOldBrush = nullptr;
};

class CPianoRollView : public CView, public kv::docauto::IAutomationView {
  DECLARE_DYNCREATE(CPianoRollView)

 public:
  struct Hit {
    int zone = 0;
    CStream* stream = nullptr;
    int index = -1;
    int time = 0;
  };

  // The shortest length a note is shown with; every drum note is this long.
  static constexpr int kMinNoteTicks = 120;

  CPianoRollView();
  ~CPianoRollView() override;

  // Tests work without a document: the frame, the ruler and the sequence are set directly.
  void Attach(CPianoRollViewFrame* frame, CTimeRulerView* ruler) {
    m_pFrame = frame;
    m_pRuler = ruler;
  }
  void SetSeq(CSeq* seq) { m_pSeq = seq; }
  CSeq* GetSeq() const;
  CPianoRollViewFrame* GetFrame() const { return m_pFrame; }
  // Whether the track's instrument treats its bank and patch as drums; tests replace it.
  std::function<bool(CTrack*)> isDrumTrack;

  // ---- geometry ----
  // The line height LH of the rows: the program's text line height, at least 8.
  static int LineHeight();
  int RowHeight() const;
  int VisibleRows() const;
  int BottomKey() const;
  int TickToX(int ticks) const;
  int PixelsToTicks(int pixels) const;
  // x of a time in the client area (offset by the left time).
  int XOfTime(int ticks) const { return TickToX(ticks) - TickToX(LeftTime()); }
  int KeyAtY(int y) const;
  int GetDisplayLength(int length, CTrack* track) const;
  int GetScanBackTicks() const { return m_nScanBack * 960; }
  Hit HitTest(int x, int y) const;
  CRect GetNoteRect(CStream* stream, int index) const;
  int FitTopPitch() const;

  int GetTopPitch() const { return m_nTopPitch; }
  void SetTopPitch(int pitch);
  // The ruler owns the horizontal position once it has a window.
  int LeftTime() const;
  int GetLeftTime() const { return LeftTime(); }
  void SetLeftTime(int ticks) { m_nLeftTime = ticks; }
  void SetClientSize(int width, int height) { m_rcClient = CRect(0, 0, width, height); }
  const CRect& GetClientRectangle() const { return m_rcClient; }
  void SetScanBack(int quarters) { m_nScanBack = quarters; }
  void UpdateVScrollBar();

  // ---- painting ----
  void OnDraw(CDC* dc) override;
  void DrawNowLine(CDC* dc, int time);
  // Hint 13: the now line moves (it is hidden while the left button is down).
  void OnNowChanged(int now);
  // While recording into a shown track: the pass's notes recorded so far, each drawn up to the
  // now time. The next note to draw and its pass are kept program-wide; out of recording they
  // start over.
  void DrawRecordedNotes(CDC* dc, int oldNow, int now);
  static void ResetRecordedNotes();
  int GetNowTime() const { return m_nNowTime; }
  void SetSuppressNotes(bool suppress) { m_bSuppressNotes = suppress; }

  // ---- editing ----
  // Replaces the event through the undoable modify action; the selection stays on it. False
  // when the action could not be made.
  BOOL ModifyNote(CStream* stream, int index, CStream* newStream, const CEvent& event, CView* sender, int flag,
                  int* newIndex);
  // The note dialog on the note under the point: true when there was a note (OK replaces it as
  // one undo entry); false elsewhere.
  bool EditNoteAt(CPoint point);
  // Menu 571 with the MIDI effect pop-up in place of its placeholder; loaded once.
  CMenu* GetContextMenu();
  // Runs the note dialog; tests answer it.
  static std::function<int(CNotePropsDlg&)> s_runNoteDialog;

  // ---- defaults for new notes and the note-length commands ----
  int GetDefaultLength() const { return m_nDefaultLength; }
  void SetDefaultLength(int ticks) { m_nDefaultLength = ticks; }
  int GetDefaultVelocity() const { return m_nDefaultVelocity; }
  int GetDefaultChannel() const { return m_nDefaultChannel; }
  void SetDefaults(int velocity, int channel) {
    m_nDefaultVelocity = velocity;
    m_nDefaultChannel = channel;
  }
  static int NoteValueBase(UINT id);
  // The first checked note value (whole to 32nd), 0 when none.
  int CheckedBase() const;
  bool IsNoteValueChecked(UINT id) const;
  // Commands 32995-33002.
  void OnNoteValue(UINT id);
  bool IsDottedEnabled() const { return CheckedBase() != 0; }
  bool IsDottedChecked() const;
  bool IsTripletChecked() const;
  void OnCurrentTrackChanged();

  // ---- note names ----
  // Re-resolves the current track's note names at the tick from its instrument, for the bank
  // and patch in effect there; true when the list in use changed. A list the user picked stays.
  bool UpdateNoteNames(int time, bool resetChase);
  // The note-name dialog for the current track's port and channel; true when the choice changed.
  bool ChooseNoteNames();
  CNameList* GetNoteNames() const { return m_noteNames; }
  bool IsUsingInstrumentNames() const { return m_bInstrumentNames; }
  // The list names the notes itself (a drum map, say), unlike the plain pitch list.
  bool HasOwnNoteNames() const;
  // Runs the note-name dialog; tests answer it.
  static std::function<int(CNoteNameListDlg&)> s_runNameDialog;

  // ---- keys ----
  // The grid's own keys; false for a key it leaves to the default handling.
  bool HandleKeyDown(UINT key);
  bool HandleKeyUp(UINT key);

  // ---- tools ----
  CNoteTool* GetTool() const { return m_pTool.get(); }
  void SetTool(int kind);
  void SetZoomMode(bool on) { m_bZoomMode = on; }
  bool GetZoomMode() const { return m_bZoomMode; }
  int GetLassoKind() const { return m_nLassoKind; }
  void SetLassoKind(int kind) { m_nLassoKind = kind; }
  bool IsZoomKeyHeld() const { return m_bZoomKeyHeld; }
  bool IsSuppressingNotes() const { return m_bSuppressNotes; }

  // ---- what the tools use ----
  // The unsnapped time at a client x.
  int TimeAtX(int x) const { return LeftTime() + PixelsToTicks(x); }
  // A time clamped to 0 and snapped by the ruler's grid (unchanged when the grid is off).
  int SnapTime(int ticks) const;
  int SnapXToTime(int x) const { return SnapTime(TimeAtX(x)); }
  // The grid is on at a resolution of 2 or more.
  bool IsSnapping() const;
  // The ruler's snap mode: move-to (the default), else move-by.
  bool IsMoveToMode() const;
  void InvalidateNote(CStream* stream, int index);
  void InvalidateSelectedNotes();
  // Deletes the selected events without a dialog as one step; false when none is selected.
  bool DeleteSelection();
  // Removes the note under the point undoably; false when there was none.
  bool EraseAt(CPoint point);
  void ShowPositionInfo(int time, int key, bool force);
  void ShowDurationInfo(bool show, int length);
  // The corner pane's text as last set.
  const std::string& GetCornerText() const { return m_cornerText; }
  void SetCornerText(const std::string& text);
  // One line through the parent splitter (-1 leaves a direction alone); true when it scrolled.
  bool ScrollLine(int horizontal, int vertical);
  CKorvantaDoc* GetKorvantaDoc() const;
  CDocSelection* GetDocSelection() const;
  CTrkEvtSelection* GetSelection() const;
  // Calls f(track, stream, index, time, key, display length, drum) for each note of the shown
  // tracks (first listed last) between the scan start and the right edge, inside its clip;
  // editableOnly skips the greyed ones.
  template <typename F>
  void ForEachNote(bool editableOnly, F&& f) const;
  // The same from the tick `from` until before `to`.
  template <typename F>
  void ForEachNoteBetween(bool editableOnly, int from, int to, F&& f) const;
  // The x of the right edge's time and of the scan start, for the tools' scans.
  int RightTime() const { return LeftTime() + PixelsToTicks(m_rcClient.Width()); }
  bool IsDrum(CTrack* track) const;

  // ---- the view's share of the stored layout ----
  void SaveViewData(BYTE* record) const;
  void RestoreViewData(const BYTE* record, int mode);

  // ---- position text and automation ----
  // "<time>\n<name> (<key>)", or the time alone for key -1; a negative time shows as 0.
  std::string PositionText(int time, int key) const;
  // The text for the cursor's place in the grid.
  std::string GetPositionInfoText();
  int GetAutomationKind() const override { return kPianoRoll; }
  kv::docauto::IZoomControl* GetZoomControl(int which) override;
  std::string GetReadout() override { return GetPositionInfoText(); }

  // ---- update hints ----
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  void OnInitialUpdate() override;
  BOOL OnScroll(UINT scrollCode, UINT pos, BOOL doScroll = TRUE) override;

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnContextMenu(CWnd* wnd, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  CPianoRollViewFrame* m_pFrame = nullptr;
  CTimeRulerView* m_pRuler = nullptr;
  CSeq* m_pSeq = nullptr;
  int m_nLeftTime = 0;
  int m_nNowTime = 0;
  CRect m_rcClient;
  int m_nScanBack = 256;
  int m_nTopPitch = 72;
  int m_nDefaultLength = 960;
  int m_nDefaultVelocity = 100;
  int m_nDefaultChannel = 0;
  std::unique_ptr<CNoteTool> m_pTool;
  bool m_bSuppressNotes = false;
  bool m_bZoomMode = false;
  bool m_bButtonDown = false;
  bool m_bZoomKeyHeld = false;
  int m_nLassoKind = 0;
  std::string m_cornerText;
  std::unique_ptr<kv::docauto::IZoomControl> m_zooms[2];
  CMenu m_contextMenu;
  bool m_bInstrumentNames = true;
  KVComPtr<CNameList> m_noteNames;
  CPatchChase m_patchChase;
};

template <typename F>
inline void CPianoRollView::ForEachNote(bool editableOnly, F&& f) const {
  ForEachNoteBetween(editableOnly, std::max(0, LeftTime() - GetScanBackTicks()), RightTime(), f);
}

template <typename F>
inline void CPianoRollView::ForEachNoteBetween(bool editableOnly, int from, int to, F&& f) const {
  if (m_pFrame == nullptr) return;
  CTrack* drumsOf = nullptr;
  bool drum = false;
  CStream* endOf = nullptr;
  TIME clipEnd = 0;
  ForEachListedEvent(*m_pFrame, GetSeq(), editableOnly, from, to,
                     [&](int index, CTrack* track, CStream* stream, int i, TIME time, const CEvent& event) {
                       if (event.GetKind() != CEvent::kNote) return;
                       if (track != drumsOf) {
                         drumsOf = track;
                         drum = IsDrum(track);
                       }
                       if (stream != endOf) {
                         endOf = stream;
                         clipEnd = stream->GetEnd().GetTIME();
                       }
                       const int length = std::min<LONGLONG>(event.GetDuration(), static_cast<LONGLONG>(clipEnd) - time);
                       const int display = drum ? CPianoRollView::kMinNoteTicks : std::max(length, CPianoRollView::kMinNoteTicks);
                       f(index, track, stream, i, time, event.GetDataByte(0) & 127, display, drum);
                     });
}
