// The project document: it owns the project's sequence, the selection holder and the undo
// history, tells every view what changed through update hints, keeps the modified flag (which
// other threads may set), the track map and the current track, runs commands and decides when an
// autosave is due.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/document/docfile.h"
#include "app/document/hints.h"
#include "app/framework/basedoc.h"
#include "app/undo/undohistory.h"
#include "automation/automation.h"
#include "base/kvcomptr.h"
#include "base/threadmsg.h"
#include "platform/ui/afxole.h"
#include "platform/ui/docfile.h"

class CCommand;
class CDocSelection;
class CEnvelopeManager;
class CStream;
class CTrack;
class CView;

// What views receive as the hint object of an update: the code and its typed payload.
class CHintObject : public CObject {
 public:
  CHintObject(int hint, kv::hint::Payload payload) : m_hint(hint), m_payload(std::move(payload)) {}
  int GetHint() const { return m_hint; }
  const kv::hint::Payload& GetPayload() const { return m_payload; }

 private:
  int m_hint;
  kv::hint::Payload m_payload;
};

// A hint's LONG parameter, -1 without one.
inline LONG HintLong(CObject* hintObject) {
  if (auto* hint = dynamic_cast<CHintObject*>(hintObject)) {
    if (const LONG* value = std::get_if<LONG>(&hint->GetPayload())) return *value;
  }
  return -1;
}

class CKorvantaDoc : public COleServerDoc, public CBaseDocument, public CThreadMsg {
  DECLARE_DYNCREATE(CKorvantaDoc)

 public:
  // The most audio tracks a project holds.
  static constexpr int kMaxAudioTracks = 8;

  CKorvantaDoc();
  ~CKorvantaDoc() override;
  CKorvantaDoc(const CKorvantaDoc&) = delete;
  CKorvantaDoc& operator=(const CKorvantaDoc&) = delete;

  // Makes a document's sequence, modelled on the old one when it is replaced (null at first).
  // The default is the sequence factory; tests install sequences on their fake engine. Null puts
  // the default back.
  using SeqMaker = CSeq* (*)(CSeq* model);
  static void InstallSeqMaker(SeqMaker maker);
  static CSeq* MakeSeq(CSeq* model);

  // The open document whose sequence this is; null when none.
  static CKorvantaDoc* FromSeq(CSeq* seq) {
    if (seq == nullptr) return nullptr;
    for (CKorvantaDoc* doc : Documents()) {
      if (doc->GetSeq() == seq) return doc;
    }
    return nullptr;
  }
  // Every open document, oldest first.
  static std::vector<CKorvantaDoc*> GetDocuments() { return Documents(); }

  CSeq* GetSeq() override { return m_pSeq; }
  CBaseSelection* GetSelection() override;

  // Whether selecting a clip also selects the track envelope nodes in its span; on by default.
  virtual BOOL GetSelectEnvelopesWithClips() { return m_bSelectEnvelopesWithClips; }
  void SetSelectEnvelopesWithClips(BOOL on) { m_bSelectEnvelopesWithClips = on ? TRUE : FALSE; }
  // The document's one envelope manager, made with it.
  virtual CEnvelopeManager* GetEnvelopeManager() { return m_pEnvelopes.get(); }
  // Whether new track envelopes are one linear shape to the sequence's end (else one jump at
  // their start); on for a new document, toggled by command 33653.
  BOOL GetLinearTrackEnvelopes() const { return m_bLinearTrackEnvelopes; }
  void SetLinearTrackEnvelopes(BOOL on) { m_bLinearTrackEnvelopes = on ? TRUE : FALSE; }
  // The selection holder; null while the document has none.
  virtual CDocSelection* GetDocSelection() { return m_pHolder.get(); }
  CUndoHistory& GetUndoHistory() { return m_undo; }

  // Whether the project's auto-send system-exclusive banks may go out; asked once while it is open.
  enum class AutoSendAnswer { kNotAsked = 0, kNo = 1, kYes = 2 };
  AutoSendAnswer GetAutoSendAnswer() const { return m_autoSendAnswer; }
  void SetAutoSendAnswer(AutoSendAnswer answer) { m_autoSendAnswer = answer; }

  // A state the play list leaves on a project it opened as a song (2); 0 otherwise.
  int GetSongState() const { return m_songState; }
  void SetSongState(int state) { m_songState = state; }

  // ---- update hints ----
  // Sends an update hint to every view of the document (the holder sees it first).
  virtual void NotifyViews(CView* sender, int hint, kv::hint::Payload payload);
  static void NotifyAllDocuments(int hint, kv::hint::Payload payload);
  // What stands above the projects and belongs to none of them (the main window) hears every hint
  // a project sends its views, after them; an empty relay hears nothing.
  using HintRelay = std::function<void(CKorvantaDoc* document, int hint, const kv::hint::Payload& payload)>;
  static void SetHintRelay(HintRelay relay);
  // Unless this is the main window's active document, the MDI child frame of its first view that
  // has one comes to the front (a floating view's project follows it).
  void ActivateDocFrame();
  // While off, hints reach only the selection holder and mark nothing.
  // The framework document's view-update flag.
  void SetViewUpdates(BOOL on) { m_nViewUpdate = on ? 1 : 0; }
  BOOL GetViewUpdates() const { return m_nViewUpdate != 0 ? TRUE : FALSE; }
  // Set by hint 14: the project's contents changed since the mark was last cleared.
  BOOL GetContentChanged() const { return m_bContentChanged; }
  void ClearContentChanged() { m_bContentChanged = FALSE; }

  // ---- modified flag ----
  // Any thread. On another thread the change is counted and the document's thread woken; the
  // caller never waits and no call is lost.
  void SetModifiedFlag(BOOL modified = TRUE) override;
  // On the document's thread, what other threads left pending counts first.
  BOOL IsModified() override;
  virtual void OnThreadSetModified(BOOL modified);
  // Applies what other threads left pending; the thread message does this by itself.
  void ApplyPendingModifications();
  unsigned GetModificationCount() const { return m_modifications; }
  void OnMessage(WPARAM wParam, LPARAM lParam) override;

  // ---- punch range ----
  // The sequence's punch-in and punch-out times (UTicks); 0 without a sequence.
  LONGLONG GetPunchIn();
  LONGLONG GetPunchOut();
  // Sets the sequence's auto-punch flag, also in its audio document, and marks the document
  // modified.
  void SetAutoPunch(BOOL on);

  // ---- automation switches (E_FAIL without an automation document) ----
  // Refused with E_FAIL while recording.
  HRESULT SetRecordMode(int mode);
  HRESULT GetRecordMode(int* mode);
  // Times in UTicks on the sequence's time server; the automation document keeps reference time.
  HRESULT SetAutomationPunchIn(LONGLONG uticks);
  HRESULT SetAutomationPunchOut(LONGLONG uticks);
  HRESULT GetAutomationPunchIn(LONGLONG* uticks);
  HRESULT GetAutomationPunchOut(LONGLONG* uticks);
  // Some connection group of the automation document is armed for recording.
  BOOL IsAutomationArmed();

  // ---- tracks ----
  const std::map<int, CTrack*>& GetTrackMap();
  void RebuildTrackMap();
  // The position of the index among the map's entries, -1 when it has none.
  int FindTrackPosition(int index);
  CTrack* GetMainsTrack();
  BOOL CanAddAudioTrack();
  int GetCurrentTrack() override { return m_currentTrack; }
  // Returns the old index; an index that is negative, or neither 0 nor below the map's count,
  // changes nothing.
  int SetCurrentTrack(int index, BOOL notify) override;
  void UpdateMidiEchoTrack(int index);
  int GetMidiEchoTrack() const { return m_midiEchoTrack; }

  // ---- commands ----
  // Runs the command on the current selection and files it; deletes what cannot be filed.
  void ExecuteCommand(CCommand* command);
  // The document's command map asks the installed router first (the command layer installs it).
  using CommandRouter = BOOL (*)(CKorvantaDoc* doc, UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* info);
  static void InstallCommandRouter(CommandRouter router);
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  // The hardware-mixer console instance the console view command opens next (-1: none).
  int GetConsoleInstance() const { return m_consoleInstance; }
  void SetConsoleInstance(int instance) { m_consoleInstance = instance; }
  // The class ids of the hardware systems whose consoles this project opened, in first-opened
  // order (in memory only): a console's chunks carry its position + 1.
  std::vector<GUID>& GetHardwareClsids() { return m_hardwareClsids; }
  // The position of the class id, appended when missing.
  int FindOrAddHardwareClsid(const GUID& clsid);
  // The hardware consoles' answer whether their systems changed (also TRUE when a system cannot
  // be asked); none until installed.
  static void InstallHardwareModifiedHook(BOOL (*hook)(CKorvantaDoc* doc));
  // The track the sequence holds under the index, hidden tracks included; null without.
  CTrack* FindSeqTrack(int index);

  // ---- punch positions in samples (the record commands set them) ----
  // Sets the sequence's punch-in (out) time (UTicks, through its time server) and the audio
  // document's position.
  void SetPunchInSamples(LONGLONG samples);
  void SetPunchOutSamples(LONGLONG samples);
  LONG GetPunchInSamples() const { return m_punchInSamples; }
  LONG GetPunchOutSamples() const { return m_punchOutSamples; }

  // ---- streams ----
  // The first stream of the track of that content type (or an empty one), made with the track
  // when missing (under a transport edit guard). Null when the track or stream cannot be made.
  static CStream* FindOrCreateTrackStream(CSeq* seq, int index, int contentType, BOOL warn, BOOL notify,
                                          BOOL* created);
  // The first envelope of the track for the parameter (number -1: any); container id, GUID and
  // number are compared only when given (a null GUID matches any).
  static CStream* FindEnvelopeStream(CTrack* track, const GUID* parameter, LONG parameterNumber,
                                     const GUID* containerId, const GUID* containerGuid, const INT* containerNumber);

  // ---- automation ----
  // Starts the sequence's automation document afresh and makes the 24 default gangs "A" to "X"
  // when it has none.
  BOOL InitNewAutomation();
  // Stores the flag, switches the envelope offset mode off and has the audio graph rebuilt on the
  // next play.
  void SetAutomationReady(BOOL ready);
  // Sets the envelope offset mode of the automation groups (the command layer installs it).
  using OffsetModeSetter = void (*)(CKorvantaDoc* doc, BOOL mode);
  static void InstallOffsetModeSetter(OffsetModeSetter setter);
  BOOL IsAutomationReady() const { return m_bAutomationReady; }

  // ---- a console's own automation document (the hardware console's) ----
  // Its 24 default gangs when it has none; the document holds them until ReleaseGangsOf.
  BOOL PrepareDefaultGangs(IUnknown* automation);
  // Its gangs let go of their connection groups and are no longer held.
  void ReleaseGangsOf(IUnknown* automation);

  // ---- older console groups ----
  // Turns the stored groups of the named block (null: "Console View Groups") into gangs of the
  // automation document and deletes the block. S_FALSE without the block.
  HRESULT ConvertConsoleGroups(IUnknown* automation, const char* blockName);
  // The connection group of one stored control, or none (S_FALSE, E_UNEXPECTED, E_FAIL).
  HRESULT FindLegacyControlGroup(int kind, int control, int strip, IParamConnectionGroups* groups,
                                 IParamConnectionGroup** out);
  // The audio configuration's count of virtual main buses; without one there are none.
  static void SetVirtualMainCountProvider(int (*provider)());

  // ---- autosave ----
  // "AutoSaveMinutes" and "AutoSaveChanges" as the application settings give them.
  static void SetAutosaveSettings(int minutes, int changes);
  // Timer 1 only, while the transport does not play: marks the documents whose autosave is due.
  static void CheckAutosave(UINT timerId);
  BOOL IsAutosaveDue() const { return m_bAutosaveDue; }
  void ClearAutosaveDue() { m_bAutosaveDue = FALSE; }

  // Marks the documents whose autosave is due and, from idle while the transport is stopped,
  // gives each its autosave step.
  static void RunPendingAutosaves();

  COleServerItem* OnGetEmbeddedItem() override;

  // ---- files (docfile.cpp) ----
  // Loads the sequence from the archive's file, or writes it; a failed status throws
  // CSeqFileException.
  void Serialize(CArchive& archive) override;
  // A new sequence modelled on the old one, an empty history and a new selection holder.
  void DeleteContents() override;
  BOOL OnNewDocument() override;
  BOOL OnOpenDocument(LPCSTR path) override;
  // The save command: path null (or empty) asks with the Save As dialog.
  BOOL DoSave(LPCSTR path, BOOL replace = TRUE) override;
  virtual BOOL Save(LPCSTR path, BOOL replace) { return DoSave(path, replace); }
  void SetPathName(LPCSTR path, BOOL addToMRU = TRUE) override;
  void ReportSaveLoadException(LPCSTR path, const CException* e, BOOL saving, UINT defaultId) override;
  // The last view of a document whose sequence plays or records cannot close.
  BOOL CanCloseFrame(CFrameWnd* frame) override;
  // The program lets go of what it holds for the project first (the close hook), then the
  // project closes.
  void OnCloseDocument() override;
  // What the program does as a project closes (the workspace bar, the hardware hand-off); none
  // until installed.
  static void InstallCloseHook(std::function<void(CKorvantaDoc*)> hook);
  // A new project from a template file; a missing "NORMAL.KVT" or "NORMAL.TPL", or one that
  // does not open, gives a plain new project.
  BOOL NewFromTemplate(LPCSTR path);
  // The hidden track 2047 that holds the buses' automation.
  static void CreateMainsTrack(CSeq* seq);
  // The author from "User Name", the file version and, in Japanese mode, the copyright line.
  void ApplyNewProjectDefaults();
  // The sequence's name, else the title, else the file title.
  CString GetProjectName();
  // The file-name part of the path; empty for an untitled project.
  const CString& GetFileTitle() const { return m_strFileTitle; }
  // "(Unbenannt)".
  static CString GetUntitledName();
  // The project file's name without folder and extension; the untitled name without a file.
  CString GetFileBaseName();

  // The Save As dialog on the proposed path: the chosen path and file-type entry (1 to 10 in the
  // order of the save formats); FALSE on Cancel. Without one installed the save dialog runs.
  using SaveDialogRunner = std::function<BOOL(CKorvantaDoc* doc, CString& path, int& entry)>;
  static void InstallSaveDialog(SaveDialogRunner runner);
  // The project information notice before a project is first saved; TRUE when its "do not show
  // again" box was ticked. None is shown until one is installed.
  static void InstallProjectInfoPrompt(std::function<BOOL()> prompt);
  // The bundle writer; without one a bundle cannot be written.
  static void InstallBundleWriter(std::function<BOOL(CKorvantaDoc* doc, LPCSTR path)> writer);
  // The same for a sequence without its document (an extract); non-zero when it was written.
  static void InstallSeqBundleWriter(std::function<int(CSeq* seq, LPCSTR path)> writer);
  // The main frame's panel state kept in the project: read after a project opened, stored into
  // the sequence before it is written. Nothing is kept until installed.
  using PanelStateHook = std::function<void(CKorvantaDoc* doc)>;
  static void InstallPanelStateHooks(PanelStateHook load, PanelStateHook save);
  // Asks about the project's auto-send system-exclusive banks right after it was opened.
  static void InstallAutoSendQuestion(PanelStateHook ask);
  // Opens the file-information view when the sequence asks for it on opening and none is open
  // on this document yet; TRUE when it opened one.
  BOOL ShowFileInfoIfAsked();

  // ---- merge and extract through the sequence clipboard ----
  // Loads a file (path null: asked for) into the clipboard with its whole range.
  BOOL Merge(LPCSTR path);
  // Writes the clipboard into a file (path null: asked for); a bare name goes into the working
  // folder, the extension gives the kind.
  static BOOL Extract(CKorvantaDoc* doc, LPCSTR path);

  // ---- file statistics, autosave and the save prompt ----
  // Adds the editing time since the last update and, with count on a modified document, a
  // revision; makes the "FILESTATS" block when it is missing.
  void UpdateFileStats(BOOL countRevision);
  void PrepareForSave();
  // FALSE without a block with data; fills the outputs given.
  BOOL GetFileStats(DWORD* created, DWORD* seconds, DWORD* revisions);
  // The statistics message; the text it shows is returned (empty when nothing was shown).
  CString ShowFileStats();
  static ULONG CountAllEvents(CSeq* seq);
  // Runs the autosave when it is due and the document is modified.
  BOOL AutosaveStep();
  // Writes the autosave copy into the working folder; the document stays modified.
  BOOL Autosave();
  // The path Autosave writes to.
  CString GetAutosavePath();
  // Asks to save a modified document: OK saves, Cancel refuses.
  BOOL AskSaveIfModified();
  // The working folder autosaves and Save As dialogs start in ("WorkFolder").
  static CString GetWorkingFolder();
  static void SetWorkingFolder(LPCSTR folder);
  // Test seam for the editing-time clock; null puts the system tick count back.
  static void SetFileStatsClock(DWORD (*clock)());
  // Test seam for the creation time of new statistics; null puts the system clock back.
  static void SetFileStatsTime(DWORD (*now)());

 private:
  void SetPunchSamples(LONGLONG samples, BOOL in);
  // Every gang of the automation document lets go of its connection groups.
  void DetachGangs();
  // The 24 default gangs when the automation document has none.
  BOOL EnsureDefaultGangs();
  static BOOL MakeDefaultGangs(IUnknown* automation, std::vector<KVComPtr<IParamGang>>* held);
  static void DetachGangsOf(IUnknown* automation);
  CString m_strFileTitle;
  static std::vector<CKorvantaDoc*>& Documents() {
    static std::vector<CKorvantaDoc*> documents;
    return documents;
  }

  CSeq* m_pSeq = nullptr;
  std::unique_ptr<CDocSelection> m_pHolder;
  CUndoHistory m_undo;
  // The default gangs the document made; the server keeps a gang only while it is held.
  std::vector<KVComPtr<IParamGang>> m_gangs;
  // The same for the consoles' own automation documents.
  std::map<IUnknown*, std::vector<KVComPtr<IParamGang>>> m_consoleGangs;
  std::map<int, CTrack*> m_trackMap;
  BOOL m_bSelectEnvelopesWithClips = TRUE;
  BOOL m_bLinearTrackEnvelopes = TRUE;
  std::unique_ptr<CEnvelopeManager> m_pEnvelopes;
  BOOL m_bContentChanged = FALSE;
  BOOL m_bAutomationReady = FALSE;
  int m_currentTrack = 0;
  int m_consoleInstance = -1;
  std::vector<GUID> m_hardwareClsids;
  LONG m_punchInSamples = 0;
  LONG m_punchOutSamples = 0;
  int m_midiEchoTrack = -1;
  AutoSendAnswer m_autoSendAnswer = AutoSendAnswer::kNotAsked;
  int m_songState = 0;
  unsigned m_modifications = 0;
  // Left by other threads for the document's thread.
  std::atomic<unsigned> m_pendingSets{0};
  std::atomic<bool> m_pendingClear{false};
  std::atomic<bool> m_wakePosted{false};
  DWORD m_autosaveLastTick = 0xFFFFFFFF;
  int m_autosaveCountBase = 0;
  BOOL m_bAutosaveDue = FALSE;
};
