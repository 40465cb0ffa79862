// CStaffView: the page the staff view shows, that is which tracks sit on which staves and the
// measures laid out for them. The records of a page live in the view's private heap. This file
// holds the view's data, the staff assignment (staffview.cpp), the notation layout (layout.cpp)
// and the written note values (notevalues.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/collections.h"
#include "core/event.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/messages.h"
#include "platform/mfc/cstring.h"
#include "platform/win/types.h"
#include "views/staff/staffdoc.h"
#include "views/staff/staffheap.h"

class CKorvantaDoc;
class CPercLayout;
class CWnd;
class CDC;
class CSeq;
class CStream;
class CTrack;
class CPrintInfo;
class CFile;
class CStaffTool;
class CStaffPaletteButton;
class CTrkEvtSelection;

constexpr int kMaxStaves = 24;
constexpr int kMeasureSlots = 32;
constexpr int kMaxShownMeasures = 30;
// Clef codes: the top line's diatonic step above middle C.
constexpr int kClefTreble = 10, kClefBass = -2, kClefAlto = 4, kClefTenor = 2, kClefTrebleDown = 3,
              kClefBassDown = -9, kClefPercOneLine = 126, kClefPerc = 127, kClefSplit = -127;
// Note flags.
constexpr BYTE kTiedToNext = 8, kTiedFromPrevious = 16;
// String ids.
constexpr int kIdsNoMemory = 17146;
constexpr int kIdsTooManyStaves = 16584;
// Not a resource: the view's own text for a printer that cannot print graphics.
constexpr int kIdsNotGraphicPrinter = -2;
constexpr int kIdsMeasureTooWide = 16540;
constexpr int kIdsTooManyStavesForPage = 16539;
constexpr int kIdsFirstTiedHead = 16620;

struct StaffNote {
  StaffNote* next;
  BYTE step;        // diatonic step, middle C 35
  BYTE accidental;  // ' ', '#', 'b', 'x', '"'; bit 7 set: not printed
  CStream* stream;
  std::int32_t eventIndex;
  BYTE head;
  BYTE flags;
  BYTE channel;
};

struct StaffColumn {
  StaffColumn* next;
  // Tick form while events are collected.
  std::int32_t ticks;
  // Note-value form after quantisation: written length in 32nds and grid 32 (' ') or 48 ('0').
  BYTE len32;
  BYTE grid;
  StaffNote* notes;  // none: a rest
  StaffColumn* mergedRest;
  BYTE restShare;
  BYTE restRank;
};

struct StaffVoice {
  StaffVoice* next;
  StaffColumn* columns;
  std::int32_t channel;  // -1 none yet
};

struct StaffMark {
  StaffMark* next;
  CStream* stream;
  std::int32_t eventIndex;
  std::int32_t offset;
  BYTE kind;
};

struct StaffTrackEntry {
  std::int16_t track;
  std::int8_t firstStaff;
  BYTE splitKey;
};

struct StaffCarried {
  CStream* stream;
  std::int32_t eventIndex;  // -1 none
  BYTE flag;
};

struct StaffRecord {
  std::int32_t y;
  BYTE topLineStep;
  std::int8_t clefCode;
  std::int32_t topExtent;
  std::int32_t bottomExtent;
  StaffCarried carriedLyric;
  StaffCarried carriedExpression;
  std::int32_t spaceAbove;
  std::int32_t spaceBelow;
};

struct MeasureSlot {
  StaffVoice* voices[kMaxStaves];
  StaffMark* marks[kMaxStaves];
  std::int32_t startX;
  std::int32_t leadIn;
  std::int32_t pxPerWhole;
  std::int8_t beatsPerMeasure;
  std::int8_t beatLength32;
  BYTE measureFlags;
  std::int8_t keySig[kMaxStaves];
  BYTE keySigShown[kMaxStaves];

  int Length32() const { return beatLength32 * beatsPerMeasure; }
  int LengthTicks() const { return (CStaffDoc::kTicksPerQuarter / 8) * beatLength32 * beatsPerMeasure; }
  bool Compound() const { return (measureFlags & 2) != 0; }
};

// Column positions inside a measure are counted in thirds of a thirty-second: a column of
// written length n spans 3n, a triplet column (grid 48) 2n, so normal and triplet columns meet.
inline int ColumnSpan(const StaffColumn* c) { return c->grid == 48 ? 2 * c->len32 : 3 * c->len32; }
// x of the column at a position in thirds (page coordinates).
inline int ColumnX(const MeasureSlot& slot, int thirds) { return slot.startX + (thirds * slot.pxPerWhole + 48) / 96; }

// x of a mark at a tick offset in its measure (page coordinates).
inline int MarkX(const MeasureSlot& slot, int noteUnit, int offset) {
  return slot.startX + noteUnit / 2 + (slot.pxPerWhole * offset + 2 * CStaffDoc::kTicksPerQuarter) / (4 * CStaffDoc::kTicksPerQuarter);
}

// Text extents of the layout's fonts (the lyric and chord fonts); the view's device context or
// the printer's.
class IStaffTextMeasure {
 public:
  virtual int TextWidth(int font, const char* text, int length) = 0;

 protected:
  ~IStaffTextMeasure() = default;
};

// What lies under the pointer (hittest.cpp).
struct StaffHit {
  StaffColumn column{};
  StaffNote item{};
  std::int16_t trackEntry = 0;
  BYTE staff = 0;
  std::int16_t measureColumn = 1;
  std::int16_t tickInMeasure = 0;
  CTrack* track = nullptr;
  std::int32_t anchorX = 0, anchorY = 0;
  TIME time = 0;
  std::int32_t pitch = 0;
  std::int32_t headLeft = 0, headRight = 0, headShift = 0;
  // The kind of the hit mark (0 for notes and free positions) and the hit's position on the
  // insertion grid (32nds, or 48ths of a whole note on the triplet grid).
  BYTE markKind = 0;
  std::int32_t gridPosition = 0;
};
enum StaffHitCode {
  kHitNote = 1, kHitTiedNote = 2, kHitFree = 3, kHitLyric = 4, kHitLyricNote = 5, kHitChord = 6, kHitChordFree = 7,
  kHitExpression = 8, kHitExpressionFree = 9, kHitHairpin = 10, kHitHairpinFree = 11, kHitPedal = 12, kHitPedalFree = 13,
  kHitNoNote = 14, kHitNothing = 16, kHitLeft = 17, kHitRight = 18
};
constexpr std::int32_t kNoX = static_cast<std::int32_t>(0x80000000u);

// What a selection covers, for its outline: the time range, the top and bottom track entries and
// on each its extreme rows. A row is a pitch, or kRowExpression, kRowPedal, kRowLyric, kRowChord
// (a chord name) or kRowChordGrid; kNoRow when the selection has none of that kind.
struct StaffSelectionExtent {
  static constexpr int kRowExpression = -3, kRowPedal = -2, kRowLyric = -1, kRowChord = 128, kRowChordGrid = 129,
                       kNoRow = 1000;
  TIME firstTime = 0, lastTime = 0;
  int topEntry = 0, bottomEntry = 0;
  // On the top entry: its highest note, its highest other item, its pedal marks.
  int topNote = kNoRow, topOther = kNoRow, topPedal = kNoRow;
  // On the bottom entry: its lowest note, its lowest other item, its pedal marks.
  int bottomNote = kNoRow, bottomOther = kNoRow, bottomPedal = kNoRow;
  // The lowest and highest pitch of its notes (kNoRow without notes).
  int lowestPitch = kNoRow, highestPitch = kNoRow;
};

// A hollow rectangle drawn in inverting mode: drawing again takes it away.
class CStaffXorFrame {
 public:
  // The outline is solid and 3 pixels wide, the rubber band dotted and 1 pixel wide.
  explicit CStaffXorFrame(bool dotted) : m_dotted(dotted) {}
  void Draw(HDC dc, const RECT& rect);
  void Erase(HDC dc);
  bool IsShown() const { return m_shown; }
  const RECT& Rect() const { return m_rect; }

 private:
  void Toggle(HDC dc) const;
  bool m_dotted;
  bool m_shown = false;
  RECT m_rect{};
};

class CStaffView {
 public:
  using TrackSet = CDict<int, CTrack*>;

  CStaffView();
  ~CStaffView();
  CStaffView(const CStaffView&) = delete;
  CStaffView& operator=(const CStaffView&) = delete;

  // ---- collaborators (the window and document parts set them) ----
  CSeq* seq = nullptr;
  CStaffDoc* staffDoc = nullptr;
  IStaffTextMeasure* textMeasure = nullptr;
  // Whether the instrument of the track's port and channel takes its bank and patch as drums.
  std::function<bool(CTrack*)> isDrumTrack;
  // The track's first MIDI stream, made when missing; null when it cannot be made.
  std::function<CStream*(CSeq*, int)> findOrCreateStream;
  // Shows a warning by string id (with an optional number for %d).
  std::function<void(int, int)> showWarning;
  // Asks the frame to close.
  std::function<void()> closeFrame;
  // Marks the project modified.
  std::function<void()> markModified;
  // The Format dialog's collaborators: the percussion sheet (IDOK when accepted), the font
  // dialog, the fonts made again, the pedal setting told to the other staff views, the document's
  // views told of the new format, and the MIDI echo brought up to date.
  std::function<INT_PTR(CWnd*, CTrack*)> runPercussionSheet;
  std::function<BOOL(CWnd*, StaffFontDesc*)> chooseFont;
  std::function<void()> recreateFonts;
  std::function<void()> pedalDisplayChanged;
  std::function<void()> formatApplied;
  std::function<void()> updateMidiEcho;
  CKorvantaDoc* document = nullptr;
  int preScanMeasures = 16;

  // ---- staff assignment ----
  // Takes ownership of the set; false when a track's stream cannot be made.
  BOOL AssignStaves(TrackSet* tracks);
  // The automatic clef: stores the choice in the track the first time; returns the stored clef and
  // split key. *drumNote gets the single drum note of a one-line percussion choice, else -1.
  static int ChooseTrackClef(CTrack* track, int* splitKey, int* drumNote, const std::function<bool(CTrack*)>& isDrum);
  static CPercLayout* CreateDefaultPercLayout(int lines);
  // A head byte: the shape, the mark and the circle of a percussion mapping, the parentheses bit
  // of kept, and parentheses for a soft velocity (below 32).
  static BYTE HeadByte(BYTE kept, int head, int mark, int circle, int velocity);
  static int GetPercDisplayKey(CTrack* track, int inputKey, StaffNote* note, int velocity);
  static int GetPercInputNote(CTrack* track, int displayKey, int index, StaffNote* note, int velocity);
  static int GetDiatonicStep(int pitch, int keySig, int spelling);
  static int GetEventKey(const CEvent& event) { return event.GetDataByte(0) & 127; }
  TrackSet* GetTrackSet() const { return trackSet; }

  // ---- the Format dialog's choices (staffformat.cpp) ----
  // The clef list's index for a track entry.
  int ClefListIndex(int entry) const;
  // Applies clef list index 0..8 to a track entry at once; FALSE when nothing changed.
  BOOL ApplyClefChoice(int entry, int index);
  // The split field's key for a split entry (0 becomes 1).
  void CommitSplitKey(int entry, int key);
  // The Format dialog; its result.
  INT_PTR RunFormatDialog(CWnd* parent);

  // ---- notation layout ----
  // Text extents come from textMeasure when set, else from printDC or a screen context.
  int LayoutMeasures(int trackFilter, int firstMeasure, int lineWidth, CDC* printDC);
  void LayoutStavesVertically(int* changed);
  void FreeLayout();
  int FindEntryOfStaff(int staff) const;

  // ---- note values ----
  void RunMeasurePasses(int staff, int slot);
  static int FirstNotatableLength(int p, int L, int g, int c, int b, int chord);

  // ---- fonts and glyph metrics (render.cpp) ----
  enum StaffFont { kNoteFont, kTrackNameFont, kMeasNumFont, kTupletFont, kLyricFont, kExprFont, kDynamicsFont, kChordFont,
                   kParenFont, kStaffFontCount };
  // The font set for dc (the printer's when printing, else one of the view's window) at pointSize
  // on screen or printSize when printing. FALSE, with the remaining fonts unmade, on failure; on
  // a device that cannot copy bitmaps a warning is shown and no font is made.
  BOOL CreateStaffFonts(HDC dc, bool printing, int printSize = 0);
  void DeleteStaffFonts();
  // noteUnit, lineGap and the other glyph widths from the note font selected into dc.
  void MeasureNoteGlyphs(HDC dc);
  // A text font of a description, scaled with the staff.
  void MakeTextFont(const StaffFontDesc& desc, LOGFONTA* font) const;
  // Stores the glyph proportions of the music font in the staff settings (measured on the screen).
  static BOOL ComputeGlyphProportions(CStaffDoc* doc);
  HFONT GetStaffFont(int which) const { return staffFonts[which]; }
  // A quarter note with head byte head at x (left edge) on a staff whose middle line lies at
  // middleY, in the dc's text colour: the percussion page's preview.
  void DrawPreviewNote(HDC dc, int x, int middleY, int staffPitch, int head, bool oneLine) const;
  // The draw tool's note: a head of the value (in 32nds, dotted ones included) centred on page x
  // at a step of a staff, with its ledger lines, dot, stem and flags, in the dc's colours.
  void DrawNote(HDC dc, int staff, int x, int step, int value32);
  // ---- drawing rules (render.cpp) ----
  BOOL ChooseStemDirection(int lowStep, int highStep, int staff) const;
  // The head rectangle of a note at column x; returns the horizontal shift of a displaced head.
  int GetNoteHeadRect(int x, const StaffNote* note, int value32, int staff, RECT* rect) const;
  // What a beam group search knows of its slot, staff and voice.
  struct BeamState {
    int beatLength32 = 8;
    int beatsPerMeasure = 4;
    bool compound = false;
    int staff = 0;
    int voiceCount = 1;
    int voiceIndex = 0;
    int restStep = 41;
  };
  struct BeamGroup {
    int groupEnd = 0;  // position (32nds) where the group must end
    StaffColumn* last = nullptr;
    int columns = 0;
    BOOL stemUp = TRUE;
    int beamY = 0;
    int shortest = 8;
  };
  // Whether a beam group starts at the column at position p (32nds from the measure's first beat).
  BOOL FindBeamGroup(int p, StaffColumn* column, BeamGroup* group, const BeamState& state) const;
  // ---- colours (render.cpp) ----
  // Whether the document's selection holds the event; entries of the program's colour table.
  std::function<bool(CStream*, int)> isEventSelected;
  std::function<COLORREF(int)> screenColor;
  bool printing = false;
  // Playback or scrubbing runs: sounding events are highlighted.
  bool playing = false;
  COLORREF GetNoteColor(CStream* stream, int eventIndex, TIME now, TIME markEnd, int dragShade) const;
  // The expression and pedal layers; with full set every mark is drawn, else only those whose
  // colour at toTime differs from that at fromTime.
  void DrawExpressions(HDC dc, TIME fromTime, TIME toTime, bool full);
  void DrawHairpin(HDC dc, int slot, int staff, const StaffMark& mark, TIME fromTime, TIME toTime, bool full);
  // Syllables with their hyphens and extender lines, below the staff.
  void DrawLyrics(HDC dc, TIME fromTime, TIME toTime, bool full);
  // Chord names (and grids) above the staff.
  void DrawChordSymbols(HDC dc, TIME fromTime, TIME toTime, bool full);
  // The first tick of a laid-out slot's measure.
  TIME SlotStartTick(int slot) const;
  void DrawPedalMarks(HDC dc, TIME fromTime, TIME toTime, bool full);
  // ---- hit test (hittest.cpp) ----
  // What the pointer at client (x, y) meets in the mode hitMode (an event kind: notes, lyrics,
  // chords, expressions, hairpins, pedal controllers); with wantItems marks are looked for too.
  int HitTest(int firstMeasure, int x, int y, StaffHit* hit, bool chromatic, bool snap, bool wantItems = false);
  bool IsOnOtherStaff(int trackEntry, int staff, int pitch) const;
  // Page x of a time, kNoX when it is not on the screen (with scrollIntoView the page moves to it
  // first); the measure column and the position on the insertion grid go out.
  std::int32_t TimeToX(TIME time, bool scrollIntoView, int* column = nullptr, int* position = nullptr);
  // TimeToX without scrolling; a time off the screen gives the scroll x - 1 before the page, else its right edge.
  std::int32_t TimeToXClamped(TIME time);
  // The time under client x; the hit test's code.
  int XToTime(TIME* time, int x, bool snap);
  // Whether a time lies more than a beat of the first shown measure from the layout start.
  bool IsFarFromStart(TIME time) const;
  // The first shown measure (the measure of the layout start).
  int FirstShownMeasure() const;
  // The outline of a selection in page coordinates.
  RECT ComputeSelectionOutline(const StaffSelectionExtent& extent);
  BYTE hitMode = 0x90;
  // The page moved to a new layout start: the view and the time ruler are repainted.
  std::function<void()> invalidatePage;
  std::int32_t clientWidth = 0;
  std::int32_t clientHeight = 0;
  // ---- printing (printing.cpp) ----
  // The framework's printing slots; the window's overrides call them (OnPrepareDC after the
  // framework's own). OnBeginPrinting answers FALSE, leaving no print state, when the printer
  // cannot take the staff fonts.
  BOOL OnBeginPrinting(CDC* dc, CPrintInfo* info);
  void OnPrepareDC(CDC* dc, CPrintInfo* info);
  void OnPrint(CDC* dc, CPrintInfo* info);
  void OnEndPrinting(CDC* dc, CPrintInfo* info);
  // Print mode: printer fonts, the page from measure 1 on; LeavePrintMode brings the screen back.
  BOOL EnterPrintMode(HDC dc, CPrintInfo* info);
  void LeavePrintMode();
  // Lays out (and with draw, draws) the systems of one page from *measure at *y down to bottom;
  // advances *measure and *y. 0 when printing ends with this page.
  int PaintStaffPage(HDC dc, bool draw, int page, int* measure, int* lastMeasure, int* x, int* y, int lineWidth, int bottom);
  // How far each staff of a printed page's systems moves down to spread the room left below
  // them: `entryStaves` holds each track entry's staves (1 or 2), the answer one offset per staff
  // per system, systems one after another. All 0 when there is nothing to spread.
  static std::vector<int> SpreadOffsets(int systems, const std::vector<int>& entryStaves, int room);
  // The piece's last measure when it lies in the laid-out system, else -1.
  int FindLastPrintedMeasure() const;
  // One header line in font at *y (alignment 0 left, 1 centred, 2 right); its length.
  static int PrintHeaderLine(HDC dc, HFONT font, bool draw, int left, int* y, int pageWidth, int margin, const char* text,
                             int alignment);
  // The project name and the frame's title for the first page's header.
  std::function<CString()> projectName;
  std::function<CString()> frameTitle;
  // Prints the whole piece into a printer DC (between StartDoc and EndDoc) at a rastral index,
  // with the title on the first page. Answers the number of pages, 0 when printing cannot start.
  int PrintPiece(HDC dc, int rastralIndex, const char* title);
  // The print configuration dialog on the staff settings' rastral; its result.
  INT_PTR OnPrintConfig(CWnd* parent);
  // Whether a print preview of the view is showing.
  std::function<bool()> previewShowing;
  // The first measure of each page of the last print.
  std::vector<std::int32_t> printedPageStarts;
  // Stretches the laid-out measures so that the last one ends at lineWidth (page x from the scroll x).
  void JustifySystem(int lineWidth);
  // ---- painting (render.cpp) ----
  // The page: headers, staff lines, notes. dc has the note font's metrics taken already.
  void DrawStaves(HDC dc, int firstMeasureNumber, int clipLeft, int clipWidth, BOOL pieceEnds, bool printing = false);
  void DrawMeasureHeaders(HDC dc, int firstMeasureNumber, int clipLeft, int clipWidth, BOOL pieceEnds);
  void DrawNotes(HDC dc);
  // The y range that a staff's notes and stems reach, before any is drawn: a line gap beyond its lines.
  void ResetStaffExtents(int staff);
  // x of the next piece of the same tied note right of x, or -1.
  int FindTieTarget(int staff, int slot, const StaffNote* note, int x) const;
  // Redraws the heads and marks whose colour differs between two "now" times (every one with full).
  void RepaintChangedNotes(HDC dc, TIME fromTime, TIME toTime, bool full, bool marksOnly);
  // ---- the shared settings of the document's staff views ----
  // Finds or makes the document's CStaffDoc and registers the view with it; the view's point size
  // follows the document's display size. The settings belong to `owner` when given (the
  // framework document of the window), else to doc.
  CStaffDoc* AttachStaffDoc(CKorvantaDoc* doc, const void* owner = nullptr);
  // Unregisters the view; the CStaffDoc goes with the document's last staff view.
  void DetachStaffDoc();
  CStaffDoc* GetStaffDoc() const { return staffDoc; }
  // The number of documents with staff settings (tests).
  static int GetStaffDocCount();

  // ---- the page in its window (viewstate.cpp) ----
  // What the window does for the page: the view and ruler invalidated (with the ruler repainted
  // at once), a band of rows invalidated, the frame's title renewed, a scroll bar set (SB_HORZ or
  // SB_VERT; disabled when max < min), the inverted now line moved from one x to another (kNoX
  // none), the frame closed (sent when wait is set, else posted), the size fader set.
  std::function<void()> invalidateAll;
  std::function<void(int top, int bottom)> invalidateBand;
  std::function<void()> updateTitle;
  std::function<void(int bar, int minimum, int maximum, int position)> setScrollBar;
  std::function<void(int oldX, int newX)> moveNowLine;
  std::function<void(bool wait)> closeFrameHow;
  std::function<void(int size)> setSizeFader;
  // Whether the view or its ruler has the keyboard focus, and whether Scroll Lock is on.
  std::function<bool()> focusInView;
  std::function<bool()> scrollLockOn;
  // Whether the transport plays (tests answer themselves; else the program's flag).
  std::function<bool()> transportPlaying;
  // The only way the page is laid out again: from the measure of layoutStartTick over the client
  // width, for all tracks (-1) or one; the band (top, bottom) given is invalidated alone unless the
  // layout took every track. The layout's result (-2 failed).
  int Relayout(int trackFilter, const int* band = nullptr);
  // Takes ownership of the set: staves, layout, title, scroll bar, invalidation.
  void SetTracks(TrackSet* tracks);
  // The tracks next to the shown ones (+1) or before them (-1); wraps to the first or last one.
  void ShowNeighbourTracks(int delta);
  // Kind 0: the shown track with the lowest number; any other: every shown track.
  BOOL GetTracks(int kind, CSet<CTrack*>& tracks) const;
  // The entry showing the stream's track, 0xFFFF when it is not shown.
  std::uint16_t FindTrackEntry(const CStream* stream) const;
  // Whether the track is shown; with a band its staves' rows on the screen (top, bottom) go out.
  bool IsTrackShown(int track, int* top = nullptr, int* bottom = nullptr) const;
  // A meter whose measure is 128 thirty-seconds or longer; warns with 16538 once when found.
  static bool HasTooLongMeter(CSeq* seq, const std::function<void(int, int)>& warn);
  void UpdateHorzScrollBar(int measure);
  void UpdateVertScrollBar(int position);
  // The scroll bar codes (SB_LINEUP ... SB_BOTTOM); whether the page moved.
  bool ScrollHorz(int code, int position);
  bool ScrollVert(int code, int position);
  // The scroll position of a staff's top edge, and the first staff reaching a position.
  int StaffScrollPosition(int staff) const;
  int StaffAtPosition(int position) const;
  int VertScrollPosition() const { return scrollOrigin[1] / 8; }
  // Closes the frame with layouts held back meanwhile.
  void CloseFrame(bool wait);
  // A document update hint: its code, its number (track, time, first and offset), a stream
  // (hint 16) or a renumbering table (hint 19).
  void OnHint(int hint, LONG value, const CStream* stream = nullptr, const std::int16_t* table = nullptr);
  // Hint 13: the now line, and the page turned while playing when the time leaves it.
  void OnNowChanged(TIME now);
  // The stored record: 76 bytes and 4 per shown track; older records lack the first visible
  // staff and the point size (68 bytes and 4 per track).
  static constexpr DWORD kViewDataHeader = 76, kOlderViewDataHeader = 68;
  // The frame's placement, then the view's settings and shown tracks; FALSE when writing fails.
  BOOL SaveViewData(CFile* file, const WINDOWPLACEMENT& placement) const;
  // The whole record is read and checked before anything changes: its length, and every track
  // number within 0..2047 and present. The placement read goes out for the frame. FALSE when the
  // record is refused or the staves or layout fail.
  BOOL RestoreViewData(CFile* file, bool older, DWORD length, bool skipTracks, WINDOWPLACEMENT* placement);
  // Set while nothing may be stored (the view data writer stores nothing then).
  static inline bool skipStaffViewData = false;
  // The mouse tool: 0 select, 1 draw, 2 erase, 3 scrub.
  int toolCode = 1;

  // ---- insertion settings and the note information (insertion.cpp) ----
  // The key signature a staff shows: none on percussion, else moved by the track's transposition.
  static int ShownKey(int key, int clefCode, CTrack* track);
  // The snap step in ticks for a note value in 32nds (-1: the insertion settings').
  int NoteValueSnap(int value) const;
  void AdaptSnapToInsertion();
  // Takes the insertion settings from a note under the pointer (hit code 1) or the grid position
  // of another place; the palette's note value and the dotted flag follow the duration.
  void PickUpInsertSettings(int code, const StaffHit& hit);
  // The resolution of the shared settings changed: the insertion value fits it again.
  void ApplyResolution();
  // The read-out: the time alone for pitch -1, else "time  pitch (number)" in the staff's key.
  CString FormatNoteInfo(TIME time, int staff, int pitch) const;
  // Writes the read-out unless time and pitch are those shown last.
  void ShowNoteInfo(TIME time, int staff, int pitch);
  std::function<void(const CString&)> setNoteInfoText;
  // The snap grid: value in ticks and on/off; a new grid has no value yet (below 1 snaps to
  // single ticks) and is on.
  std::int32_t snapValue = -1;
  bool snapGridOn = true;
  // The palette's note value in 32nds (the quarter-note button at start).
  int paletteValue32 = 8;

  // ---- editing one event (eventedit.cpp) ----
  // The property dialog of the hit's note, expression mark, hairpin or pedal mark; the edit is
  // one undoable change. False when cancelled, for other items, or when it could not be stored
  // (warning 17146, the frame closes).
  bool EditEventProperties(int code, const StaffHit& hit, CWnd* parent);
  // The draw tool's templates that edits renew.
  static CEvent& HairpinTemplate();
  static CEvent& PedalDownTemplate();

  // ---- settings through the shared document ----
  int GetResolution() const { return staffDoc != nullptr ? staffDoc->resolution : 2; }
  int StepTicks() const { return CStaffDoc::kTicksPerQuarter >> GetResolution(); }
  int HalfStepTicks() const { return CStaffDoc::kTicksPerQuarter >> (GetResolution() + 1); }
  bool DurationFill() const { return staffDoc == nullptr || staffDoc->durationFill != 0; }
  bool DurationTrim() const { return staffDoc == nullptr || staffDoc->durationTrim != 0; }
  bool ChanSeparateVoices() const { return staffDoc == nullptr || staffDoc->chanSeparateVoices != 0; }
  bool ShowPedalEvents() const { return staffDoc == nullptr || staffDoc->showPedalEvents != 0; }
  bool ShowChordGrids() const { return staffDoc == nullptr || staffDoc->showChordGrids != 0; }

  // ---- fields ----
  TIME nowTick = 0;
  BYTE insertPosition32 = 0;
  BYTE insertValue32 = 8;
  bool insertDotted = false;
  bool insertExtended = false;
  char insertGrid = ' ';
  std::int32_t insertDuration = 960;
  BYTE insertChannel = 0;
  BYTE insertVelocity = 100;
  std::int32_t nowMarkerX = static_cast<std::int32_t>(0x80000000u);
  std::int32_t snapEnabled = 1;
  std::int16_t trackEntryCount = 0;
  StaffTrackEntry trackEntries[kMaxStaves] = {};
  BYTE staffCount = 0;
  StaffRecord staves[kMaxStaves] = {};
  std::int16_t measureCount = 0;
  MeasureSlot measures[kMeasureSlots] = {};
  CStaffHeap heap;
  TrackSet* trackSet = nullptr;
  CStream* pickedStream = nullptr;
  std::int32_t pickedEventIndex = -1;
  std::int32_t rulerDragMarker = -1;
  std::int32_t rulerPressX = -1;
  std::int32_t rulerDragX = -1;
  std::int32_t rulerDragKind = 0;
  bool scrubbing = false;
  bool swallowRightButtonUp = false;
  bool durationCommandUsed = false;
  bool drawingSuspended = false;
  bool paintPending = false;
  std::int32_t shownDuration = 0;
  std::int32_t shownSnap = 0;
  std::int32_t infoPitch = -2;
  TIME infoTime = 0x7FFFFFFF;
  TIME layoutStartTick = 0;
  std::int32_t scrollOrigin[2] = {0, 0};
  std::int32_t firstVisibleStaff = 0;
  bool pageAligned = true;
  std::int16_t pointSize = 26;
  // Music-font metrics (measured from the font by the renderer).
  std::int16_t noteUnit = 12;
  std::int16_t lineGap = 10;
  std::int16_t halfHeadWidth = 12;
  std::int16_t wholeHeadWidth = 16;
  std::int16_t sharpWidth = 8;
  std::int16_t doubleFlatWidth = 14;
  std::int16_t clefWidth = 24;
  std::int16_t pedalWidth = 16;
  std::int16_t pedalHeight = 10;
  // Text heights measured once per font set (the height of "M" in the expression and lyric fonts); 0 unknown.
  std::int32_t exprTextHeight = 0;
  std::int32_t lyricTextHeight = 0;
  HFONT staffFonts[kStaffFontCount] = {};
  std::int32_t pageHeight = 0;
  bool initialized = false;
  bool closing = false;
  // The print mode's saved screen state.
  struct PrintModeSaved {
    bool active = false;
    bool pageAligned = true;
    std::int32_t firstVisibleStaff = 0;
    TIME layoutStartTick = 0;
    std::int32_t scrollOrigin[2] = {0, 0};
  } printSaved;
  int warnedPage = -1;
  bool previewing = false;
  // Set while a staff frame is being closed: layouts are suppressed.
  static inline bool staffCloseInProgress = false;

  // ---- the mouse tools and the palette (stafftool.cpp, staffpalette.cpp) ----
  // What the tools need of the window; unset hooks do nothing (the page alone in tests).
  struct ToolHooks {
    std::function<bool()> hasCapture;
    std::function<void(bool take)> capture;
    std::function<void(UINT_PTR id, UINT ms)> setTimer;
    std::function<void(UINT_PTR id)> killTimer;
    // Puts the pointer at a client point.
    std::function<void(int x, int y)> movePointer;
    // A cursor resource by name; null: the current tool's own.
    std::function<void(const char* name)> showCursor;
    std::function<void()> beep;
    // Whether a key (VK_CONTROL, VK_SHIFT) is held now.
    std::function<bool(int key)> keyHeld;
    // The pointer in client coordinates; false when unknown.
    std::function<bool(POINT*)> pointer;
    // An event sounded on its track's output at once (the draw tool's note, the scrub).
    std::function<void(CTrack*, const CEvent&)> preview = PreviewEvent;
    // A status-bar text by string id.
    std::function<void(int id)> showStatus;
    // The move or copy of the selected events (offsets in ticks, tracks and pitch; the drop's flags).
    std::function<void(TIME timeDelta, int trackDelta, int pitchDelta, int flags)> dragDrop;
    std::function<void()> deleteSelection;
    // An inverted frame in client coordinates, 3 pixels wide (drawn twice it is gone).
    std::function<void(const RECT&)> xorFrame;
    // The selection changed: repaint of the changed notes, the ruler and the document told.
    std::function<void()> selectionChanged;
    // The inverted scrub line moved (kNoX none).
    std::function<void(int oldX, int newX)> scrubLine;
    // The sounding highlight between two times repainted (the notes too unless notesUnchanged).
    std::function<void(TIME from, TIME to, bool notesUnchanged)> repaintHighlight;
    // The duration field and the snap pane.
    std::function<void(int ticks)> setDurationField;
    std::function<void(int ticks)> setSnapPane;
    // The draw tool's note shown over a column of the client area whose screen is kept, and that
    // screen given back.
    std::function<void(const RECT& column, int staff, int x, int step, int value32)> showNote;
    std::function<void()> hideNote;
    // While the button stays down past an edge, a mouse move comes again after 100 ms.
    std::function<void()> delayDragStart;
    // Text typed in a box below a note (client coordinates; the window fits its height and keeps
    // it inside the client area), starting from *text: false when Esc cancelled it, else the text
    // and the key that ended it (0 for a click outside); a syllable ended by "-" keeps the hyphen.
    std::function<bool(const RECT& box, bool expression, CString* text, UINT* endKey)> editText;
    // At the end of a typed entry: the keyboard focus, when the view holds it, goes to its frame.
    std::function<void()> handFocusToFrame;
  } tool;
  std::function<CTrkEvtSelection*()> selection;
  std::unique_ptr<CStaffTool> currentTool;
  std::unique_ptr<CStaffPaletteButton> paletteButton;
  // Sounds an event on its track's port and channel, as played.
  static void PreviewEvent(CTrack* track, const CEvent& event);
  // The draw tool with the quarter note, made once with the view.
  void InstallFirstTool();
  // A tool command: the running action cancelled, the new tool current, its text shown.
  void ChooseTool(UINT command);
  // The palette commands (note values, dot, triplet, the marks); the update handlers' answers.
  void OnPaletteCommand(UINT command);
  bool IsCommandEnabled(UINT command) const;
  bool IsCommandChecked(UINT command) const;
  // The note value of the palette applied to the insertion settings.
  void ApplyNoteValue();
  // Fill (33009) or trim (33010) inverted and saved; the other views are told by the window.
  void ToggleDurationSetting(UINT command);
  // The display size after the smaller (33018) or larger (33019) button, Shift jumping to the end.
  static int NextDisplaySize(int size, UINT command, bool shift);
  // Replaces an event by another in a stream (the same or another) as one undoable change; the
  // selection follows it. False when that fails.
  bool ModifyEvent(CStream* oldStream, int oldIndex, CStream* newStream, const CEvent& event);
  // The clip of the track at an absolute time, made when there is none; null when it cannot be.
  static CStream* FindOrCreateClipAt(CTrack* track, TIME time);
  // The warning 17146 and the frame closed: a change could not be stored.
  void FailEdit();
  int insertGridValue() const { return insertGrid == '0' ? 48 : 32; }

 private:
  friend class CStaffLayout;
  friend class CStaffPasses;
  void ResetVoices(int staff, int slot, bool noteValueForm);
  void FreeVoiceChain(StaffVoice* voice);
  void FreeColumn(StaffColumn* column);
  int m_layoutPreviousMeasure = 0;
  void DrawRest(HDC dc, int staff, int x, int len32, int step, bool wholeMeasure);
  void DrawHead(HDC dc, int staff, const StaffNote* note, int value32, int x, int secondShift, BOOL stemUp = TRUE);
  // The cross (1), triangle (2), square (3) or diamond (4) head in the text colour; filled when black.
  void DrawPercussionHead(HDC dc, int shape, int hx, int y, int w, bool black) const;
  // The percussion mark, the circle and the parentheses of a head byte.
  void DrawHeadMarks(HDC dc, int head, int hx, int y, int w, BOOL stemUp) const;
  // The last column of the triplet starting at column and its count (usually 3).
  static StaffColumn* FindTripletEnd(StaffColumn* column, int* count);
  // The triplet's number over (or under) its columns from x1 to x2, with a bracket when asked.
  void DrawTupletNumber(HDC dc, int staff, int count, int x1, int x2, bool above, int top, int bottom, bool bracket);
  void DrawStemAndFlags(HDC dc, int x, int headY, int endY, int value32, BOOL stemUp);
};
