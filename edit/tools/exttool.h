// The Tools menu: external programs that installers registered under the machine's
// "SOFTWARE\Korvanta Music Software\Tools Menu" key, one subkey each. A generic tool starts with
// arguments from a template that can name the project file; a wave editor gets the selected audio
// events one by one as temporary wave files, each watched (CWaveWatcher) so that a changed file
// can be loaded back as an undoable change when the application becomes active again.
//
// Programs start without a shell: the argument template is split into arguments first and the
// placeholders are replaced inside them, so a path with blanks or quotes stays one argument.
// Temporary files lie in a private folder of the run (mode 0700) and are created exclusively.
//
// User-interface thread only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "app/framework/commandids.h"
#include "app/selection/selection.h"
#include "core/stream.h"
#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

class CMenu;
class CStream;
class CTrkEvtSelection;

namespace kv::tools {
constexpr UINT kFirstToolId = kToolIds.first;
constexpr UINT kLastToolId = kToolIds.last;
constexpr UINT kActivateMessage = 0x806E;  // WM_APP + 0x6E: the main frame polls the watchers
}  // namespace kv::tools

class CExtTool {
 public:
  virtual ~CExtTool() = default;
  // Whether the tool's command is enabled.
  virtual BOOL CanRun(CSelection* selection, BOOL playing) = 0;
  // Starts the tool on the selection; TRUE when it started.
  virtual BOOL Run(CSelection* selection) = 0;

  // Appends an item per registered tool to the Tools popup, once per run (retried while the key
  // cannot be read). Ids from 56065; tools past 56319 get no item.
  static void BuildToolsMenu(CMenu* popup);
  // The enable state of a tool command: off while recording, for an unknown id, else CanRun.
  static BOOL UpdateCommand(UINT id, CSelection* selection, BOOL playing);
  // Runs the tool of the command id (nothing for an unknown id or without a temporary folder).
  static void RunCommand(CSelection* selection, UINT id);
  // The tool of a command id, null when none.
  static CExtTool* FindTool(UINT id);

  CString m_strExePath;
  CString m_strCurrentDirectory;  // empty: the exe path's folder
  CString m_strHelpFilePath;      // kept
  int m_nHelpFileTopic = -1;      // kept
  CString m_strStatusBarText;     // kept

 protected:
  // The folder the process starts in.
  std::string WorkingDirectory() const;
};

class CGenericTool : public CExtTool {
 public:
  BOOL CanRun(CSelection*, BOOL) override { return TRUE; }
  // Starts the program with the template's arguments, the project file's placeholders replaced.
  BOOL Run(CSelection* selection) override;

  CString m_strArgs;
};

class CWaveTool : public CExtTool, public IForEachEvent {
 public:
  // Not while playing; only with a selected audio event.
  BOOL CanRun(CSelection* selection, BOOL playing) override;
  // A check pass (a groove clip stops everything with a warning), then a work pass that hands
  // every selected audio event to the editor.
  BOOL Run(CSelection* selection) override;
  int Visit(CSelection* selection, CStream* stream, int eventIndex) override;

  int m_nPass = 0;            // 1 during the check pass
  int m_bShortFileName = 0;   // "TOOL%04X.wav" names
  int m_bRegionFlag = 1;      // pass the selected region
};

class CWatcher {
 public:
  virtual ~CWatcher() = default;
  // TRUE: keep watching.
  virtual BOOL Poll() = 0;
};

// Watches the temporary file of one audio event handed to an editor, and the editor process.
class CWaveWatcher : public CWatcher, public IStreamAdviseSink, public IStreamEventsAdviseSink {
 public:
  CWaveWatcher(const char* path, CStream* stream, int eventIndex);
  // Unregisters from the stream, deletes the temporary file; the editor itself runs on.
  ~CWaveWatcher() override;
  CWaveWatcher(const CWaveWatcher&) = delete;
  CWaveWatcher& operator=(const CWaveWatcher&) = delete;

  void SetProcess(pid_t process) { m_process = process; }
  // Asks about a changed file (and loads it back as an undoable change); FALSE once the event or
  // its stream went away or the editor has ended.
  BOOL Poll() override;

  void OnStreamDestroyed(CStream* stream) override;
  void OnEventsInserted(CStream* stream, int index, int count) override;
  void OnEventsRemoved(CStream* stream, int index, int count) override;
  void OnEventsSwapped(CStream* stream, int a, int b) override;

  CStream* GetStream() const { return m_pStream; }
  int GetEventIndex() const { return m_nEvent; }
  const CString& GetPath() const { return m_strPath; }

 private:
  void Load(const CEvent& original);

  CStream* m_pStream;
  int m_nEvent;
  CString m_strPath;
  struct timespec m_lastWrite {};
  bool m_bHaveTime = false;
  pid_t m_process = -1;
};

// Polls every watcher once (not again from inside a question); those that answer FALSE go.
void PollWatchers();

namespace kv::tools {

// The run's folder for temporary tool files: the INI entry "ToolTempFileDir" when set, else a
// private folder (0700) made under the system's temporary folder, else one in the user's cache
// folder. FALSE when none can be had. Kept for the rest of the run.
BOOL GetToolTempDir(std::string* folder);

// The argument template split into arguments (blanks separate, double quotes group and are
// removed), then "$(FILEBASE" and "$(FILE" placeholders (any case, up to the next ")") replaced
// inside each argument; any other placeholder gives nothing, and an unquoted argument that ends
// up empty is dropped.
std::vector<std::string> ExpandToolArguments(const std::string& templ, const std::string& file,
                                             const std::string& fileBase);

// The file-name-safe copy of an audio event's name ("Audio Event" for an empty one).
std::string SafeEventName(const std::string& name);

// Starts the program with the arguments (no shell, no inherited descriptors, in the folder); the
// process id, or -1.
pid_t StartToolProcess(const std::string& exe, const std::vector<std::string>& args, const std::string& folder);

// The live watchers, newest first.
std::vector<CWatcher*> GetWatchers();
// Deletes every watcher with its file and removes the private folder; the application calls it
// at exit before its documents close. Files of watchers left at the process's end are deleted
// then all the same.
void ExitTools();
// Forgets the tools, the built flag and the temporary folder (tests).
void ResetToolsForTesting();

}  // namespace kv::tools
