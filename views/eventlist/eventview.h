// CEventView: the event list. Every event of the shown tracks is one row of nine fixed-width text
// columns, ordered by time; a current cell moves with keys and clicks, and the now time follows
// it. The view holds no copy of the model: rows come from its cursor, which it rebuilds when the
// document's hints say the events changed, and every paint reads the streams again.
//
// The kind filter belongs to the view (each view filters on its own); the shown tracks and the
// frame's placement are its view data. User-interface thread only.
#pragma once

#include <string>

#include "edit/commands/docautomation.h"
#include "base/collections.h"
#include "platform/ui/afxprint.h"
#include "platform/ui/docview.h"
#include "platform/ui/gdi.h"
#include "views/eventlist/eventcursor.h"

class CBaseDocument;
class CFile;
class IInstrument;
class CProperty;
class CSeq;
class CStream;
class CTrack;
class CTimeServer;

class CEventView : public CView, public kv::docauto::IAutomationView {
  DECLARE_DYNCREATE(CEventView)

 public:
  struct Column {
    int width;
    const char* header;
    int start;
  };
  static constexpr int kColumns = 9;
  static constexpr int kKinds = 18;
  static constexpr int kViewDataHead = 48;

  CEventView();
  ~CEventView() override;

  // The column table: widths (wider in the Japanese edition) and starts one gap apart.
  static void ComputeColumns(bool japanese);
  static const Column& GetColumn(int column) { return s_columns[column]; }
  // 0..17 for a kind code; every code not listed gives 1.
  static int KindIndex(int code);
  static const char* KindName(int index);
  static int KindColor(int index);
  // The spelling key of a key signature for a track's key offset.
  static int SpellingKey(int keySig, int keyOffset);
  // The key of the meter/key map at the tick, spelled for the track's key offset.
  static int SpellingKeyAt(CSeq* seq, CTrack* track, TIME tick);
  // The sequence's instrument for the track's port and channel (the event's own channel when the
  // track's is -1); null when there is none.
  static IInstrument* InstrumentOf(CSeq* seq, CTrack* track, int eventChannel);

  // The text of a cell; its length, 0 for an empty cell.
  int GetCellText(CStream* stream, int index, int column, CString& text, bool* rightAligned, bool* clipped);

  // ---- shown tracks and view data ----
  virtual void InitTracks();
  void SetTracks(const int* indexes, int count);
  // Every shown track gives way to the next (+1) or previous (-1) index; with none left +1 shows
  // track 0 and -1 the track at (entries - 2).
  void ShiftTracks(int direction);
  void SelectTracks();
  CDict<int, CTrack*>& GetShownTracks() { return m_tracks; }
  void GetTitle(CString& title);
  BOOL GetTracks(int mode, CSet<CTrack*>& tracks);
  // WINDOWPLACEMENT and the count as one 48-byte block, then each shown track's index.
  BOOL SaveViewData(CFile* file);
  // The whole record is read and checked first (48 + 4 x count bytes, every index 0..2047, the
  // placement's length 44); a refused record changes nothing.
  BOOL RestoreViewData(CFile* file, DWORD size, BOOL merge);

  // ---- filter ----
  void ToggleKind(int code, bool refresh);
  void SetKindShown(int code, bool show, bool refresh);
  void ToggleShowOutside();
  CEventListCursor& GetCursor() { return m_cursor; }

  // Commands 33183..33199 and 33427 toggle a kind; 33545 the events outside their clips.
  afx_msg void OnKindCommand(UINT id);
  afx_msg void OnUpdateKindCommand(CCmdUI* cmdUI);
  afx_msg void OnShowOutside();
  afx_msg void OnUpdateShowOutside(CCmdUI* cmdUI);
  afx_msg void OnEventManager();
  afx_msg void OnInsertEvent();
  afx_msg void OnDeleteEvent();
  afx_msg void OnSelectTracks();

  // ---- current cell and scrolling ----
  int GetRowCount() const { return m_cursor.GetTotal(); }
  int GetTopRow() const { return m_nTopRow; }
  int GetCurrentRow() const { return m_nCurRow; }
  int GetCurrentColumn() const { return m_nCurCol; }
  int GetFirstColumn() const { return m_nFirstCol; }
  void SetFirstColumn(int column) { m_nFirstCol = column < 0 ? 0 : column > 8 ? 8 : column; }
  int GetRowHeight() const { return m_nRowHeight; }
  int GetCharWidth() const { return m_nCharWidth; }
  bool SetCurrentCellAt(int x, int y, RECT* cell);
  // Sends the current event through its track's output (with note off: a note's velocity 0);
  // false with a beep on the empty last row.
  bool PreviewEvent(bool noteOff);
  // Selects (or deselects) the events of the rows first..last (clamped); the change is told.
  void SelectRows(int first, int last, bool select, bool onlyAdd);
  bool IsRowSelected(int row);
  void MoveByKey(UINT key);
  void AdjustTopRow(bool centre);
  void UpdateVScroll();
  void UpdateHScroll();
  void DrawFocusCell(CDC* dc);
  void HideFocus();
  void ShowFocus();
  // Scroll requests as OnScroll takes them (low byte horizontal, high byte vertical, 0xFF none).
  BOOL DoScroll(UINT code, UINT pos, BOOL doScroll);

  // ---- editing ----
  // Enter (13) opens the in-place editor with the typed character (0: none); '+' and '-' nudge
  // a small step, ']' and '[' a large one. Every apply is one undo step.
  void EditCell(UINT key, UINT ch);
  bool EditProperty(UINT key, UINT ch, CProperty* property, bool fullWidth);
  // Replaces the event through the undo history; a selected event stays selected.
  bool ReplaceEvent(CStream* source, int index, CStream* target, const CEvent& event, int flag, int* newIndex);
  // The kind dialog; true when the kind changed.
  bool ChooseKind(CTrack* track, CEvent* event);
  void InsertEvent();
  void DeleteEvent();

  // The in-place editor: TRUE when a value was committed; *exitKey the key that ended it. Tests
  // install their own; null puts the cell editor back.
  using EditorRunner = BOOL (*)(CEventView* view, CProperty* property, const RECT& cell, UINT firstChar, UINT* exitKey);
  static void SetEditorRunner(EditorRunner runner);
  // The kind dialog: the new kind code, -1 when cancelled. Null puts the dialog back.
  using KindChooser = int (*)(int code, BOOL allowAudio);
  static void SetKindChooser(KindChooser chooser);

  // ---- printing ----
  BOOL OnPreparePrinting(CPrintInfo* info) override;
  void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;
  void OnPrint(CDC* dc, CPrintInfo* info) override;
  void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
  // The print font for the printer DC from the LOGFONT and the point size; false on failure.
  bool CreatePrintFont(CDC* printerDC);
  // The rows a page holds for a printer of that height and resolution and a font line height.
  static int RowsPerPage(int vertRes, int logPixelsY, int lineHeight);
  void SetPrintPointSize(int points) { m_nPrintPointSize = points; }
  int GetPrintPointSize() const { return m_nPrintPointSize; }
  bool IsPrintFontChosen() const { return m_bPrintFontChosen != 0; }
  const LOGFONTA& GetPrintLogFont() const { return m_printLogFont; }
  // The font dialog on the print font, for the application's default printer (command 33117).
  void ChoosePrintFont();
  afx_msg void OnChoosePrintFont() { ChoosePrintFont(); }
  int GetLastPage() const { return m_nLastPage; }
  afx_msg void OnUpdateFilePrint(CCmdUI* cmdUI);
  // The preview takes the main window's client area; the list goes back to its frame.
  afx_msg void OnFilePrintPreview();

  // ---- dump ----
  // "Event View Dump:", then per row the non-empty cells from the first visible column, each
  // followed by a space, lines ending in CRLF.
  std::string DumpText();
  int GetAutomationKind() const override { return kEventList; }
  std::string GetDump() override { return DumpText(); }
  // Writes the dump through the document's DumpEventList: a new file of that name (default
  // "EventViewDump.txt") in the user's dump folder; 0, or -1 on any error or when this view is
  // not the document's active event list.
  LONG Dump(const char* name = nullptr);

  // ---- CView ----
  void OnDraw(CDC* dc) override;
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;

  CSeq* GetSeq();
  // Tests and views without a document name their sequence.
  void SetSeq(CSeq* seq) { m_pSeq = seq; }
  // Whether the transport plays: the application's flag unless a test sets its own answer.
  static bool (*s_isPlaying)();
  bool Playing();

  // The process-wide screen-reader flag, made afresh by every construction.
  static bool IsScreenReader() { return s_screenReader; }

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg UINT OnGetDlgCode();
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  DECLARE_MESSAGE_MAP()

 private:
  // Rebuild, seek to tick 0, clamp the current row, AdjustTopRow, repaint.
  void FullRefresh();
  void RefreshAtNow(bool resetTop);
  void FollowNow(TIME now);
  bool IsShownTrack(LONG index) const;
  TIME RowTick(int row);
  int VisibleRows() const;
  RECT CellRect(int row, int column) const;
  void ComputeFontMetrics();
  void CloseFrame();
  // After an edit that moved an event: the list follows it to its new row.
  void FollowEvent(CStream* stream, int index, TIME tick);
  void EndValueDrag();
  void DragSelection(CPoint point);
  CBaseDocument* BaseDocument();

  static Column s_columns[kColumns];
  static bool s_screenReader;

  CDict<int, CTrack*> m_tracks{16, 0, FALSE};
  CEventListCursor m_cursor{&m_tracks};
  int m_nTopRow = 0;
  int m_nCurRow = 0;
  int m_nCurCol = 2;
  int m_nFirstCol = 0;
  int m_bFocusShown = 1;
  int m_nMouseMode = 0;
  RECT m_dragCell{};
  int m_nDragLastY = -1;
  // A drag in the marker strip: whether it selects the rows passed over, and the last one.
  int m_bDragSelects = 0;
  int m_nDragLastRow = 0;
  int m_bPreviewing = 0;
  CFont m_listFont;
  int m_nRowHeight = 16;
  int m_nCharWidth = 8;
  CSeq* m_pSeq = nullptr;
  // The LOGFONT before any choice: Courier New, fixed pitch.
  void ResetPrintLogFont();
  CFont m_printFont;
  int m_bPrintOk = 0;
  int m_nLastPage = -1;
  LOGFONTA m_printLogFont{};
  int m_nPrintPointSize = 10;
  int m_bPrintFontChosen = 0;
};

// The kind commands of the menus and the tool bar, in the order of their ids 33183..33199.
extern const int kEventKindCommandCodes[17];
