// The panel host: what a panel asks of the program, answered for the panel view that owns it;
// the two undoable steps it runs on the project for panels (the widget snapshot and the recorded
// widget movements); the host's settings and the program-wide widget-touch flag.
#pragma once

#include <string>

#include "app/undo/command.h"
#include "panels/library/host.h"

class CPanelView;
class CKorvantaDoc;
class CSelection;

namespace kv::panelhost {
// Set while a widget is being touched; the transport's Record command shows checked with it.
BOOL IsWidgetTouchActive();
void SetWidgetTouchActive(BOOL on);
// The name the command that opens a panel gives it (empty for ordinary opens).
void SetPanelOpenName(const char* name);
const char* GetPanelOpenName();
// The settings, read anew on every call: the application's registry key first, then the INI
// file's application section with the registry value as the default.
int ReadHostSetting(const char* name, int builtIn, BOOL createKey = FALSE);
// The selection time in ticks from its UTicks: shifted right by 16, bit 15 rounding up.
std::int32_t RoundUTicks(LONGLONG uticks);
}  // namespace kv::panelhost

// Every track's streams of the selection's sequence duplicated (a track without streams as a
// track): the panel commands change any track in one step.
BOOL DupeAllTracks(CSelection* selection, CDuperSwapper* snapshot);

class CCmdWidgetSnapShot final : public CCommand {
 public:
  explicit CCmdWidgetSnapShot(CPanel* panel) : m_pPanel(panel) {}
  std::string GetName() override { return "Snapshot"; }
  UINT GetCommandId() override { return static_cast<UINT>(-1); }
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override {
    return DupeAllTracks(selection, snapshot);
  }
  // Every widget's value written as events at the now time; without a panel nothing changes.
  BOOL DoIt(CSelection* working) override;

 private:
  CPanel* m_pPanel;
};

// The touches of one playback written into the tracks as one step "Aufnehmen".
class CCmdWidgetRecord final : public CCommand {
 public:
  explicit CCmdWidgetRecord(WidgetTouchRecord* chain) : m_pChain(chain) {}
  std::string GetName() override;
  UINT GetCommandId() override { return static_cast<UINT>(-1); }
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override {
    return DupeAllTracks(selection, snapshot);
  }
  BOOL DoIt(CSelection* working) override;

 private:
  WidgetTouchRecord* m_pChain;  // newest first, not owned
};

class CConsoluxHostApp final : public IConsoluxHostApp {
 public:
  explicit CConsoluxHostApp(CPanelView* view) : m_pView(view) {}
  virtual ~CConsoluxHostApp() = default;

  void NotifyTrackChanged(int trackIndex) override;
  void RefreshFrameTitle() override;
  void OnWidgetInserted() override {}
  void StorePanelViewState() override;
  void RestorePanelViewState() override;
  int RunScript(const char* text, char* message, int messageSize, const char* variableName,
                std::int32_t* value) override;
  int ExecuteCommand(std::int32_t* code) override;
  void FillCommandList(HWND comboBox, const std::int32_t* current) override;
  void ReadCommandList(HWND comboBox, std::int32_t* chosen) override;
  HWND GetActiveWindow() override;
  int GetCurrentTrack() override;
  BOOL EnsureTrack(int trackIndex) override;
  BOOL HandleKey(UINT) override { return FALSE; }
  void SetProjectModified() override;
  const char* GetOpenName() override { return kv::panelhost::GetPanelOpenName(); }
  BOOL IsPlaying() override;
  BOOL IsRecording() override;
  void SetTouchActive(int flag) override { kv::panelhost::SetWidgetTouchActive(flag != 0); }
  int GetInputState() override;
  void SendSurfaceCommand(const char* name, std::int32_t value) override;
  const char* GetPanelFolder() override;
  int GetMaxUndoSteps() override;
  int GetBaseOctave() override;
  BOOL GetShowWidgetBitmaps() override;
  void Reserved24() override {}
  void RecordWidgetMoves(WidgetTouchRecord* chain) override;
  BOOL ShowProgress(int done, int total, const char* text, int cancelAllowed) override;
  int Reserved27() override { return 0; }
  BOOL IsCompilationEnabled() override;
  void GetSelectionStart(std::int32_t* ticks) override;
  void GetSelectionEnd(std::int32_t* ticks) override;
  BOOL MayRunPanelCommand(CPanel* panel, int actionKind) override;

  // Runs a command on the project's current selection and files it as one undo step; the
  // command is deleted when it cannot run.
  void RunCommand(CCommand* command);

 private:
  CKorvantaDoc* Doc() const;
  // Whether code outside the panel may run now: only while the user touches the panel, and for
  // a panel loaded from a project or a file once the user allowed it.
  bool MayRunOutsideCode();
  void SelectionTicks(bool end, std::int32_t* ticks);

  CPanelView* m_pView;
  std::string m_folder;
  // 0 not asked yet, 1 allowed, 2 refused; kept while the panel is open.
  int m_trust = 0;
};
