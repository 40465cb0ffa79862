// The panel document, as far as the behaviour engine and the actions use it: the panel's
// sequence and host, its variables kept in name order without regard to case, its expressions,
// formulas and actions, the live flag and the load depth.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/collections.h"
#include "core/multistream.h"
#include "core/xtime.h"
#include "platform/win/types.h"

class CSeq;
class CVariable;
class CExpression;
class CFormula;
class CAction;
class CEvent;
class IConsoluxHostApp;
class CWidget;
class CSharedBitmap;
class IPanelEditor;
class CDependent;
class CTrack;
class CFile;
class CWidgetCtl;
class PanelWindow;

// The pictures a panel file carries, by key; the panel view keeps it.
class IPanelPictureTable {
 public:
  // Registers a loaded custom picture to be written with the panel; returns its key either way.
  virtual std::uint32_t RegisterPicture(const CSharedBitmap& picture) = 0;
  // The picture read with the panel under the key; false when the table has none.
  virtual bool LookUpPicture(std::uint32_t key, CSharedBitmap* picture) = 0;

 protected:
  ~IPanelPictureTable() = default;
};

// What routing compares first for an action: its event kind (-1: it matches nothing), its fixed
// channel (-1: decided by the action) and its fixed first number (kRouteAnyNumber: decided by the
// action). Only a key that fits is asked the action's own match.
struct PanelRouteKey {
  std::int32_t kind = -1;
  std::int32_t channel = -1;
  std::int32_t number = 0;
};
constexpr std::int32_t kRouteAnyNumber = INT32_MIN;

// The 44-byte frame placement a panel keeps for its host: eleven 32-bit fields.
using PanelPlacement = std::array<std::int32_t, 11>;

class CPanel {
 public:
  // The behaviour engine's panel alone: no root cluster, no library start-up (the engine, the
  // actions and the controls are tested on it).
  explicit CPanel(CSeq* seq = nullptr, IConsoluxHostApp* host = nullptr) : m_pSeq(seq), m_pHost(host) {}
  // The panel document: copies the host's settings into the library, starts the library with the
  // first panel, owns a root cluster (track number 1) and one event cursor per track of the
  // sequence. Defined with the document (kvpaneldoc).
  CPanel(IConsoluxHostApp* host, CSeq* seq);
  CPanel(const CPanel&) = delete;
  CPanel& operator=(const CPanel&) = delete;
  // A document leaves the panel list, drops its cursors and widgets, and the last one ends the
  // library.
  virtual ~CPanel();

  // ---- the document ----
  bool IsDocument() const { return m_document; }
  // The root cluster of a document.
  CWidget* GetRootCluster() const { return m_pRoot; }
  // The kinds of CDependent: 0 variable, 1 expression, 2 formula, 3 action, 4 widget; a null item
  // and other kinds are ignored.
  void Register(CDependent* item);
  void AddWidget(CWidget* widget);
  // Called by a widget's destructor: 0 for the root cluster (nothing else happens); otherwise the
  // widget gives up the capture, leaves its group and parent, is deselected and leaves the widget
  // set. Whether it was in the set.
  int OnWidgetDestroyed(CWidget* widget);
  int GetWidgetCount() const { return static_cast<int>(m_widgets.size()); }
  bool HasWidget(CWidget* widget) const;
  // Empties the registries and the selection and deletes the root's children.
  void ClearAll();
  CWidget* FindWidgetById(std::uint32_t id) const;
  CWidget* WidgetAt(int x, int y) const;
  // The innermost cluster at the point (skipping selected ones when asked); with rootWhenNone
  // the root cluster where no cluster holds the point.
  CWidget* ClusterAt(int x, int y, BOOL skipSelected, BOOL rootWhenNone = FALSE) const;
  // The widget tree is whole: every child's parent lists it, and only once.
  BOOL CheckConsistency() const;
  // The root cluster's rectangle; FALSE without a root control.
  BOOL GetExtent(RECT* out) const;
  // The root cluster and its descendants painted with the panel palette (clip in panel
  // coordinates, null for all).
  void Draw(HDC dc, const RECT* clip);
  void Deselect(CWidget* widget);
  const std::vector<CWidget*>& GetSelection() const { return m_selection; }
  // Adds at the end (the panel's reading and undo reselect in their own order).
  void AddToSelection(CWidget* widget);

  // ---- the selection, kept in the root cluster's order (defined with the document) ----
  int GetSelectionCount() const { return static_cast<int>(m_selection.size()); }
  CWidget* GetSelectedAt(int index) const;
  CWidget* GetFirstSelected() const { return m_selection.empty() ? nullptr : m_selection.front(); }
  BOOL IsDirectlySelected(const CWidget* widget) const;
  // The widget or one of its enclosing clusters is selected.
  BOOL IsSelected(const CWidget* widget) const;
  // TRUE when it selected the widget, FALSE when it deselected it (or the widget is null).
  BOOL ToggleSelect(CWidget* widget);
  void DeselectAll();
  // Deselects every widget inside the cluster.
  void DeselectChildren(CWidget* cluster);
  // Whether a comes before b in the root cluster's order (the cluster before its members, a
  // cluster's front child first).
  bool PrecedesInOrder(const CWidget* a, const CWidget* b) const;
  BOOL GetSelectionBounds(RECT* out) const;
  CWidget* SelectedWidgetAt(int x, int y) const;

  // ---- edits of the selection ----
  void DeleteSelection();
  void ArrangeSelection(BOOL front);
  void GroupSelection(BOOL radio);
  // Each colour given (non-null) goes to every selected widget.
  void SetSelectionColors(const COLORREF* fore, const COLORREF* back);
  // Moves (or with copy, copies) the selection by the offsets and changes its size; a widget
  // lands in the innermost cluster at its new top-left corner. A copy keeps the widget's id at
  // the old place, the moved one gets a fresh id.
  void MoveSelection(int dx, int dy, int dw, int dh, BOOL copy);
  // A proposed edge offset in, the offset every selected widget allows out: a widget stays at
  // least 4 pixels wide and high, a cluster does not shrink past its members.
  int ClampDragLeft(int delta) const;
  int ClampDragRight(int delta) const;
  int ClampDragTop(int delta) const;
  int ClampDragBottom(int delta) const;

  // ---- the clipboard (the format registered by the library) ----
  BOOL CanCopy() const { return m_selection.empty() ? FALSE : TRUE; }
  BOOL CanPaste() const;
  // FALSE when nothing went on the clipboard.
  BOOL Copy();
  // Deletes the selection only after it went on the clipboard.
  BOOL Cut();
  // Replaces the selection with the widgets on the clipboard; TRUE when they were pasted.
  BOOL Paste();

  // Deferred re-evaluation: the root recomputes its values when the outermost bracket ends.
  void BeginDefer() { ++m_deferCount; }
  void EndDefer();
  void ReevaluateIfIdle();
  int GetDeferCount() const { return m_deferCount; }
  void SetEvaluationEnabled(BOOL on) { m_evaluationEnabled = on; }
  BOOL IsEvaluationEnabled() const { return m_evaluationEnabled; }
  BOOL IsEditMode() const { return m_editMode; }
  // Design mode: the window takes the edit-mode handlers from the next message on, and widgets
  // draw their pictures meanwhile.
  void SetEditMode(BOOL on);

  void SetModified();
  void ClearModified();
  void ClearFileDirty();
  BOOL IsModified() const { return m_modified; }
  BOOL IsFileDirty() const { return m_fileDirty; }
  void RefreshCaption();
  void SetTitle(const char* text);
  const char* GetTitle() const { return m_title.c_str(); }
  // Leading spaces are skipped. The panel keeps only a salted hash of the text; "" clears it.
  void SetPassword(const char* text);
  // Whether the text is the author password (any text when there is none).
  bool CheckPassword(const char* text) const;
  // TRUE when the panel may be saved or designed: no password, unlocked, or the right password
  // given now in "PANEL_PASSWORD" (asked again after a wrong one); FALSE when cancelled.
  BOOL CheckPassword();
  // Asks for the name and a new password ("PANEL_SAVE") and writes the panel file into the
  // host's panel folder; TRUE when written (a failed save keeps the old title and password).
  BOOL SaveAs();
  // Checks the name, asks before replacing a file and writes "<folder>/<name>.KorvantaConsolux";
  // reports failures in message boxes.
  BOOL SaveToFolder(const char* folder, const char* name);
  bool HasPassword() const { return !m_password.empty(); }
  // The stored form: empty, or the salted hash as a printable text. Setting a text that is not
  // such a hash (older files kept the password itself) hashes it.
  const std::string& GetPasswordHash() const { return m_password; }
  void SetPasswordHash(const std::string& stored);
  BOOL IsUnlocked() const { return m_unlocked; }
  void SetUnlocked(BOOL on) { m_unlocked = on; }
  void SetPlacement(const PanelPlacement& placement) { m_placement = placement; }
  const PanelPlacement& GetPlacement() const { return m_placement; }
  void SetModes(int recordMode, int updateMode) {
    m_recordMode = recordMode;
    m_updateFromInput = updateMode;
  }
  void GetModes(int* recordMode, int* updateMode) const {
    if (recordMode) *recordMode = m_recordMode;
    if (updateMode) *updateMode = m_updateFromInput;
  }

  // ---- the track table ----
  // Enters the id with its track when the sequence has it (an unknown id is dropped).
  void AddTrackById(int id);
  int GetTrackTableCount() const { return static_cast<int>(m_trackTable.size()); }
  // The id at a position of the table (ascending), -1 outside it.
  int GetTrackIdAt(int index) const;
  void ClearTrackTable() { m_trackTable.clear(); }

  // ---- following the tracks ----
  // One event cursor over all streams of one track.
  struct TrkStreams {
    TrkStreams(int id, CTrack* track);
    TrkStreams(const TrkStreams&) = delete;
    TrkStreams& operator=(const TrkStreams&) = delete;
    CDict<int, CTrack*> tracks;
    CMultiStreamIter cursor;
    int lastCount = 0;
    BOOL changed = TRUE;
    TIME time = 0;
  };
  void RebuildTrackStreams();
  void DeleteTrackStreams();
  // TRUE when the track id has a cursor; the count is its events up to the last chase when they
  // changed, else -1.
  BOOL GetTrackStreams(int id, CMultiStreamIter** cursor, int* count);
  void ChaseTracks(TIME now, BOOL force);
  // Lets every widget follow its track's events up to now (nothing in update mode 0).
  void UpdateFromTracks(TIME now, BOOL force);
  TIME GetLastUpdateTime() const { return m_lastUpdateTime; }

  // ---- touches (defined with the actions) ----
  // Opens a touch when the panel has a host, is in record mode, and the transport plays without
  // recording, and no touch is open.
  bool BeginWidgetTouch(CWidget* widget);
  // False when no touch was open.
  bool EndWidgetTouch();
  // Ends the touch and hands the chain to the host, then frees it.
  void FlushWidgetTouches();
  // A complete system-exclusive message for the actions (update mode only).
  void OnSysexInput(const BYTE* bytes, int length) { RouteSysx(bytes, length); }

  // ---- default panels ----
  BOOL BuildTrackPanel(const std::vector<CTrack*>& tracks);
  BOOL BuildAliasOverview();

  // ---- panel data and panel files ----
  BOOL Save(CFile* file);
  // Reads `length` bytes of panel data into a fresh document that replaces this panel's content
  // only when all of it is valid; restore mode 1 (panel file) keeps the track table, takes the
  // title from the host and clears fileDirty, mode 0 (project) rebuilds the track table.
  BOOL Load(CFile* file, const GUID& tag, std::uint32_t length, int mode);
  BOOL WritePanelDataRecord(CFile* file);
  BOOL WriteHostValueRecord(CFile* file);
  BOOL WritePanelFile(CFile* file);
  // Written under a temporary name and renamed, so a failure leaves an existing file as it was.
  BOOL SaveToFile(const char* path);
  // The selected widgets: their number, each one's entry (clusters with their members), then the
  // pictures they show; with an undo copy context active, the identifiers and top-level parents
  // go into its lists. FALSE when the file fails.
  BOOL WriteSelection(CFile* file);
  // Entries as WriteSelection writes them, each made in its parent (the copy context's parent,
  // else the root), selected, linked and its parent fitted to it; marks the panel modified.
  // FALSE when the data is damaged (what was read stays).
  BOOL ReadWidgets(CFile* file);

  CSeq* GetSeq() const { return m_pSeq; }
  IConsoluxHostApp* GetHost() const { return m_pHost; }

  // The live flag: 0 while widgets are created, pasted or edited; actions then perform nothing.
  void EnableOutput(std::int32_t flag) { m_live = flag; }
  std::int32_t IsOutputEnabled() const { return m_live; }
  // The load depth, raised while the panel reads its contents.
  void BeginLoad() { ++m_loadDepth; }
  void EndLoad() { --m_loadDepth; }
  int IsLoading() const { return m_loadDepth > 0 ? 1 : 0; }
  // The panel window's handle; none until the panel is shown in a window.
  HWND GetWindowHandle() const { return m_hWnd; }
  void SetWindowHandle(HWND hwnd) { m_hWnd = hwnd; }

  // Whether widgets draw their pictures: the host's setting or the panel's own picture flag.
  bool ShowsWidgetPictures() const;
  void SetPictureFlag(int on) { m_pictureFlag = on ? 1 : 0; }
  IPanelPictureTable* GetPictureTable() const { return m_pPictures; }
  void SetPictureTable(IPanelPictureTable* table) { m_pPictures = table; }
  // The widget holding the panel window's mouse capture, or null (kept here; the window's own
  // capture is taken by the controls' BeginCapture).
  CWidget* GetCaptureHolder() const { return m_pCaptureHolder; }
  void SetCaptureHolder(CWidget* widget) { m_pCaptureHolder = widget; }
  // The run mode's focused widget: target of keys and anchor of grouping clicks.
  CWidget* GetFocusedWidget() const { return m_pFocused; }
  void SetFocusedWidget(CWidget* widget) { m_pFocused = widget; }
  // The window object the panel shows itself in (owned), made for the host's view; null before.
  PanelWindow* CreatePanelWindow();
  PanelWindow* GetPanelWindow() const { return m_pWindow; }
  // The scroll origin of the panel window: panel point = client point + origin.
  POINT GetScrollOrigin() const { return m_scroll; }
  void SetScrollOrigin(POINT origin) { m_scroll = origin; }
  // The root cluster, once the panel has one.
  CWidget* GetRoot() const { return m_pRoot; }
  void SetRoot(CWidget* root) { m_pRoot = root; }
  // The panel window's editing layer (not owned); null while the panel is not being designed.
  IPanelEditor* GetEditor() const { return m_pEditor; }
  void SetEditor(IPanelEditor* editor) { m_pEditor = editor; }

  // The action set: every action owned by this panel. Null is ignored.
  void AddAction(CAction* action);
  void RemoveAction(CAction* action);
  int GetActionCount() const { return m_actions.GetCount(); }
  CAction* GetActionAt(int index) const { return m_actions.GetItem(index); }
  // The action's routing key, after it was defined.
  void SetRouteKey(CAction* action, const PanelRouteKey& key);
  // The option to update the widgets from track events and MIDI input; routing runs only
  // while it is on.
  void SetUpdateFromInput(int on) { m_updateFromInput = on; }
  // The update mode's entry points of MIDI input and track parameters.
  void OnMidiInput(const CEvent& event) { RouteMidiEvent(event); }
  void RefreshTrackParamActions(int trackIndex) { RouteTrackChanged(trackIndex); }
  int GetUpdateFromInput() const { return m_updateFromInput; }
  // Input routing to the action set (defined with the actions): a MIDI event, a
  // system-exclusive message, a change of a track's settings (track index, -1 for all).
  void RouteMidiEvent(const CEvent& event);
  void RouteSysx(const BYTE* bytes, int length);
  void RouteTrackChanged(int trackIndex);

  // Inserts before the first variable whose name is greater than or equal, ignoring case; null
  // is ignored.
  void AddVariable(CVariable* variable);
  // The first variable of that name ignoring case, else null; nameless variables are skipped.
  CVariable* FindVariable(const char* name) const;
  // FindVariable, or a new variable of that name; null only when memory runs out. Defined with
  // the variables, the one place where they are made.
  CVariable* GetVariable(const char* name);
  void RemoveVariable(CVariable* variable);
  int GetVariableCount() const { return m_variables.GetCount(); }
  // Null outside the collection.
  CVariable* GetVariableAt(int index) const;

  void AddExpression(CExpression* expression);
  void RemoveExpression(CExpression* expression);
  int GetExpressionCount() const { return m_expressions.GetCount(); }
  void AddFormula(CFormula* formula);
  void RemoveFormula(CFormula* formula);
  int GetFormulaCount() const { return m_formulas.GetCount(); }

 private:
  // The document's end (the library's last panel ends the library); the destructor reaches it
  // through the library state.
  void CloseDocument();

  CSeq* m_pSeq;
  IConsoluxHostApp* m_pHost;
  bool m_document = false;
  BOOL m_modified = FALSE;
  BOOL m_fileDirty = FALSE;
  std::string m_password;
  BOOL m_unlocked = FALSE;
  std::string m_title;
  int m_deferCount = 0;
  BOOL m_evaluationEnabled = TRUE;
  BOOL m_editMode = FALSE;
  int m_recordMode = 0;
  PanelPlacement m_placement{};
  std::vector<CWidget*> m_widgets;
  std::vector<CWidget*> m_selection;
  std::map<int, CTrack*> m_trackTable;
  std::map<int, TrkStreams*> m_trackStreams;
  TIME m_lastUpdateTime = 0x7FFFFFFF;
  std::int32_t m_live = 1;
  int m_loadDepth = 0;
  int m_updateFromInput = 1;
  HWND m_hWnd = nullptr;
  int m_pictureFlag = 0;
  IPanelPictureTable* m_pPictures = nullptr;
  CWidget* m_pCaptureHolder = nullptr;
  CWidget* m_pFocused = nullptr;
  PanelWindow* m_pWindow = nullptr;
  CWidget* m_pRoot = nullptr;
  IPanelEditor* m_pEditor = nullptr;
  POINT m_scroll{0, 0};
  KVArray<CAction*> m_actions;
  std::vector<PanelRouteKey> m_routeKeys;  // one per action, in the same order
  // The actions that can match an event (kind set), packed for routing: those with a fixed
  // number sorted by kind and number, the others by kind, each run in action-set order. Made
  // again after the action set or a key changed.
  struct PackedRoute {
    PanelRouteKey key;
    int order;
    CAction* action;
  };
  void PackRoutes();
  std::vector<PackedRoute> m_fixedRoutes;
  std::vector<PackedRoute> m_anyRoutes;
  bool m_routesDirty = true;
  KVArray<CVariable*> m_variables;
  KVArray<CExpression*> m_expressions;
  KVArray<CFormula*> m_formulas;
};

// Trims white space from both ends in place; false for an empty name or one holding a character
// a panel name may not hold.
bool IsValidPanelName(std::string* name);

// Whether a text has the form of a stored password hash.
bool IsPanelPasswordHash(const std::string& stored);

// Compares two names without regard to ASCII letter case: <0, 0 or >0.
int ComparePanelNames(const char* a, const char* b);
