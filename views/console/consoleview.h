// The console of a project: one strip per MIDI and audio track in track order, a container of the
// aux strips, then one strip per main bus, in one scrollable row. It follows the document's
// update hints, meters from the scheduler thread while the transport, the settings and the
// active document call for it, and is the document's console for the automation methods.
//
// What the view reads of the project goes through the few virtual queries below, which the
// console of a real project answers from its document and engine.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "app/framework/commandids.h"
#include "edit/commands/docautomation.h"
#include "views/console/consolebase.h"
#include "views/console/consolechunks.h"
#include "views/console/strips/audiostrip.h"
#include "views/console/strips/auxstrips.h"
#include "views/console/strips/mainstrip.h"
#include "views/console/strips/midistrip.h"
#include "views/console/strips/trackstrips.h"

class CColorMenu;
class CManageTracksDlg;
class CKorvConsoleControl;
class CMidiAutomationHost;
struct IParamConnection;
class CDocument;
class CSeqBagSet;

class CKorvConsoleView : public CBaseConsoleView, public kv::docauto::IAutomationView {
  DECLARE_DYNCREATE(CKorvConsoleView)
 public:
  // ---- the document's automation methods ----
  int GetAutomationKind() const override { return kConsole; }
  // The control of (kind, control id, strip) as a value; null when none is bound there.
  kv::docauto::IConsoleParam* FindParam(int kind, int code, int strip) override;
  kv::docauto::IConsoleSelector* FindSelector(int kind, int code, int strip) override;
  // The display names of the effects in the bin of (kind, strip), joined with ",".
  BOOL GetPatchPointText(int kind, int strip, std::string* text) override;
  CPatchPointCtrl* FindPatchPoint(int kind, int stripIndex);
  // The strip of (kind, index) handed to `found` (the aux container for aux buses); nothing when none.
  void FindStrip(int kind, int stripIndex, const std::function<void(CBaseConsoleStrip*)>& found);
  DWORD FindControlData(int kind, int id, int stripIndex);

  explicit CKorvConsoleView(BOOL quadex = FALSE);
  ~CKorvConsoleView() override;

  // ---- the project as the view reads it ----
  struct TrackRow {
    int index;
    int port;  // negative: an audio track
    CString name;
  };
  struct MeterSources {
    bool hasAudio = false;   // the project has an audio document
    bool stopped = true;     // its filter graph is stopped
    int previewStreams = 0;  // preview streams of kind 0
    bool softSynths = false;
    bool liveInput = false;  // an enabled track source monitors a live input
  };
  // The ordinary tracks in index order, without the ones the running recording is making.
  virtual std::vector<TrackRow> GetTrackRows();
  // -1 without the engine's effect factory (then no aux container).
  virtual int GetAuxBusCount();
  // The main buses' descriptions; none without an audio document.
  virtual std::vector<CString> GetMainBuses();
  virtual MeterSources GetMeterSources();
  virtual int GetCurrentTrack();
  // Whether the track of an index exists and is an ordinary one (hint 14 with -1).
  virtual int GetTrackCount();
  virtual BOOL GetTrackRow(int index, TrackRow* row, BOOL* hidden);
  virtual BOOL IsRecordingFlag();

  // ---- CBaseConsoleView ----
  UINT GetAcceleratorID() override { return 508; }
  SIZE GetToolBarSize() override;
  void ShowStripMenu(CBaseConsoleStrip* strip, int x, int y) override;
  void ShowControlMenu(CBaseConsoleControl* control, int x, int y) override;
  void ShowButtonMenu(CBaseConsoleControl* control, int x, int y) override { ShowControlMenu(control, x, y); }
  CBaseConsoleControl* FindControl(int kind, int id, int stripIndex) override;
  void OnActiveDocumentChanged(CDocument* newDoc, CDocument* oldDoc) override;
  BOOL CreateStrips() override;
  void OnPlayStart() override;
  void OnPlayStop() override;
  BOOL IsTransportPlaying() override;
  void EnableMeters(BOOL on) override;
  void OnNowChanged(DWORD parameter) override;
  void BroadcastUpdate(CView* sender, DWORD hint, DWORD parameter, BOOL visibleOnly) override;
  void OnDestroyView() override;
  void OnStartupTimer(UINT_PTR timerId) override;
  void OnSchedule(int timerId) override;
  void ForgetStrip(CBaseConsoleStrip* strip) override;
  void SetDocumentModified() override;
  IAutomationDoc* GetAutomationDocument() override;

  // ---- CBaseAppView / CView ----
  CBaseAppViewFactory* GetFactory() override;
  UINT GetCommandID() override { return m_bQuadex ? ID_VIEW_QUADEXCONSOLE : ID_VIEW_CONSOLE; }
  void GetTitle(CString& title) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  // The hint with its value as the hints' payloads carry it (-1 for none).
  void HandleHint(CView* sender, int hint, DWORD parameter, const std::vector<std::int16_t>* remap = nullptr);

  // ---- strips ----
  int AddArmedStrip();
  int RemoveArmedStrip();
  int GetArmedStripCount() const { return m_nArmedStrips.load(); }
  CTrackStrip* GetCurrentTrackStrip() const { return m_pCurrentTrackStrip; }
  // Makes the strip's track the project's current track (hint 21: old index low, new high).
  void SetCurrentTrackStrip(CTrackStrip* strip);
  SStripInfo* FindStripInfoByTrack(int index);
  BOOL AddTrackStrips(int index);
  BOOL AddTrackStrip(int index);
  void RemoveTrackStrip(int index);
  void ShiftTrackStrips(int first, int shift);
  // `remap` holds a new index for every old one it covers.
  void RenumberTrackStrips(const std::vector<std::int16_t>& remap);
  void SortStrips();
  void ResetStripMeters(BOOL peaks);
  void UpdateRecordMeters();
  void UpdatePlaybackMeters();
  static CKorvConsoleView* FindConsoleView(CDocument* document);

  // ---- remote control of the context control ----
  // The assignment in the context control's group (S_OK), none (S_FALSE); E_POINTER without a
  // bound context control, E_FAIL without its connection.
  HRESULT FindRemoteConnection(IParamConnection** out);
  void AssignRemoteControl() override;
  void RemoveRemoteControl() override;
  // An older file's assignment for the control, from its remote-control settings.
  void AddLegacyRemote(CKorvConsoleControl* control);
  // The project's MIDI automation host; null without one.
  virtual CMidiAutomationHost* GetMidiAutomationHost();

  // ---- menus and commands ----
  // Menu 894 before it is pruned and shown: `menu` gets the loaded menu (the caller destroys it),
  // the answer is the pop-up; null without a strip or control or when the menu does not load. The
  // control menu's gang list goes into `gangs`, which must outlive the menu's use.
  HMENU PrepareStripMenu(CBaseConsoleStrip* strip, HMENU* menu);
  HMENU PrepareControlMenu(CBaseConsoleControl* control, HMENU* menu, CColorMenu* gangs);
  // The strip visibility dialog over all strips: on OK the records take the dialog's shown
  // flags; the dialog's answer.
  virtual void ManageTracks();
  INT_PTR RunTrackManager();
  // Runs the dialog made over the strips (modally).
  virtual INT_PTR RunTrackManagerDialog(CManageTracksDlg& dialog);
  // A new track of the kind (0 MIDI, 1 audio) at the index, or after it without `before`: one
  // undo step. FALSE (with a beep while the transport plays) when nothing was inserted.
  BOOL InsertTrack(int index, int kind, BOOL before);
  // The console's insert command (40071 audio, 40072 MIDI) from the context strip.
  void InsertTrackFromMenu(UINT id);
  // Called by a strip whose last (first) control loses the focus forwards (backwards).
  void FocusNextStrip(CBaseConsoleStrip* strip, BOOL inContainer);
  void FocusPreviousStrip(CBaseConsoleStrip* strip, BOOL inContainer);
  // The console tool bar's read-outs of a control's value.
  void ShowValueReadout(CBaseConsoleControl* control, int a, int b, int c);
  void ShowGainReadout(CBaseConsoleControl* control);
  // The view's commands on the context strip and control, by id.
  void HideContextStrip();
  void ToggleKindShown(int kind);
  void ToggleResizableElements();
  void MakeContextStripCurrent();
  void SetContextRangeStart();
  void SetContextRangeEnd();
  void SetContextDefault();
  void ToggleContextRecordArm();
  void SnapshotContextControl();
  // The one-letter keys: the command the character posts (0: none).
  static UINT CommandOfKey(UINT character);

  // ---- the stored layout (a name of null takes the chunk's own) ----
  // The project's chunks; null without a sequence.
  virtual CSeqBagSet* GetChunkBags();
  BOOL SaveVersion(const char* name = nullptr);
  BOOL LoadVersion(const char* name = nullptr);
  BOOL SaveStrips(const char* name = nullptr);
  BOOL LoadStrips16(const char* name = nullptr) { return LoadStrips(name, kOldStripRecordSize); }
  BOOL LoadStrips24(const char* name = nullptr) { return LoadStrips(name, kStripRecordSize); }
  // Older files' remote-control assignments become assignments; the chunk goes afterwards.
  void LoadRemoteControl(const char* name = nullptr);
  BOOL SaveRemoteControl(const char* = nullptr) { return TRUE; }
  void SaveControlConfigs(const char* name = nullptr);
  void LoadControlConfigs(const char* name = nullptr);
  void SaveToDocument();
  void BeforeSaveDocument() override { SaveToDocument(); }
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;
  // The pending records take their strips: flags, option word and (24-byte records of the newer
  // versions) the meter range; then the row is laid out again.
  void ApplyStripRecords();
  const std::vector<SStripInfoPersist>& GetPendingStripRecords() const { return m_pending; }
  // The index a strip is stored under.
  static int StoredStripIndex(CBaseConsoleStrip* strip);
  // The console's factory, which makes the frames (set by the factory).
  static void SetFactory(CBaseAppViewFactory* factory);

  DWORD m_dwStripOption = 1;
  BOOL m_bShowMidi = TRUE;
  BOOL m_bShowAudio = TRUE;
  BOOL m_bShowAux = TRUE;
  BOOL m_bShowMain = TRUE;
  BOOL m_bShowQuax = TRUE;

 protected:
  // A new track strip of the port's kind, or null; a new main strip.
  virtual CTrackStrip* NewTrackStrip(const TrackRow& row);
  virtual CMainStrip* NewMainStrip(int bus);
  // Creates the strip's window and controls; FALSE when the window cannot be made.
  BOOL CreateStripWindow(CBaseConsoleStrip* strip, const RECT& rect);
  // Makes the windows of the strips that have none and lays the row out once (strip lock held).
  void CreateAndPlaceStripWindows();
  void HandMeterSettings(CBaseConsoleStrip* strip);
  void InvalidateBorder(CBaseConsoleStrip* strip);
  static BOOL IsTrackStrip(CBaseConsoleStrip* strip);

  BOOL LoadStrips(const char* name, std::uint32_t recordSize);

  afx_msg void OnChar(UINT character, UINT repeat, UINT flags);
  afx_msg void OnHideStrip() { HideContextStrip(); }
  afx_msg void OnInsertTrack(UINT id) { InsertTrackFromMenu(id); }
  afx_msg void OnShowMidi() { ToggleKindShown(CBaseConsoleStrip::kMidiTrack); }
  afx_msg void OnShowAudio() { ToggleKindShown(CBaseConsoleStrip::kAudioTrack); }
  afx_msg void OnShowAux() { ToggleKindShown(CBaseConsoleStrip::kAuxContainer); }
  afx_msg void OnShowMain() { ToggleKindShown(CBaseConsoleStrip::kMainBus); }
  afx_msg void OnUpdateShowMidi(CCmdUI* ui);
  afx_msg void OnUpdateShowAudio(CCmdUI* ui);
  afx_msg void OnUpdateShowAux(CCmdUI* ui);
  afx_msg void OnUpdateShowMain(CCmdUI* ui);
  afx_msg void OnManageTracks() { ManageTracks(); }
  afx_msg void OnUpdateManageTracks(CCmdUI* ui);
  afx_msg void OnResizable() { ToggleResizableElements(); }
  afx_msg void OnUpdateResizable(CCmdUI* ui);
  afx_msg void OnMakeCurrent() { MakeContextStripCurrent(); }
  afx_msg void OnRangeStart() { SetContextRangeStart(); }
  afx_msg void OnRangeEnd() { SetContextRangeEnd(); }
  afx_msg void OnDefault() { SetContextDefault(); }
  afx_msg void OnRecordArm() { ToggleContextRecordArm(); }
  afx_msg void OnSnapshot() { SnapshotContextControl(); }
  DECLARE_MESSAGE_MAP()

  std::vector<SStripInfoPersist> m_pending;
  // The one value the automation methods hold at a time.
  class ParamAdapter : public kv::docauto::IConsoleParam {
   public:
    float GetValue() const override;
    void SetValue(float value, BOOL notify) override;
    CBaseConsoleControl* m_pControl = nullptr;
  };
  ParamAdapter m_param;
  std::atomic<int> m_nArmedStrips{0};
  CTrackStrip* m_pCurrentTrackStrip = nullptr;
  BOOL m_bQuadex;
};
