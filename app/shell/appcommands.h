// The file commands the application object handles itself: a new project from the default
// template, a new project from a template picked in the new-project dialog, and opening a file.
// What they need of the document template, the dialogs and the documents comes through hooks the
// application installs. User-interface thread only.
#pragma once

#include <functional>

#include "app/framework/commandids.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/docview.h"

constexpr UINT ID_FILE_NEW_DEFAULT = 57600;
constexpr UINT ID_FILE_NEW_DIALOG = 32947;
constexpr UINT ID_FILE_OPEN_PROJECT = 57601;

// The template file names and extensions of the file commands.
constexpr const char* kDefaultTemplateName = "NORMAL.KVT";
constexpr const char* kProgramTemplateName = "NORMAL.TPL";
constexpr const char* kTemplateExtension = ".kvt";
constexpr const char* kOldTemplateExtension = ".tpl";
constexpr const char* kNormalTemplate = "Normal";
constexpr const char* kPanelTemplate = "-- Consolux-Panel --";
constexpr const char* kPanelNeedsProject =
    "Um ein Consolux-Panel zu erzeugen, muß ein Projektfenster aktiv sein.\nDas Panel wird diesem Projekt zugeordnet.";
constexpr const char* kPanelFileRefused =
    "Korvanta Consolux Panels (*.KorvantaConsolux) werden von diesem Programm nicht unterstützt.";

// The open dialog's file kinds, by filter (1-based).
enum class OpenedKind { kProject = 1, kTemplate = 2, kPanel = 3 };

struct NewProjectChoice {
  CString name;             // the template's name; empty for the normal one
  CString audioDataFolder;  // as the dialog left it
};

struct AppCommandHooks {
  // A new visible document through the template; null when none came.
  std::function<CDocument*()> openNewDocument;
  // Whether the document is a project document. Default: yes.
  std::function<bool(CDocument*)> isProjectDocument;
  // Fills the document from a template file.
  std::function<bool(CDocument*, const CString& path)> fillFromTemplate;
  // An empty project's new automation state.
  std::function<void(CDocument*)> initNewAutomation;
  std::function<CDocument*()> activeDocument;
  // The application's OpenDocumentFile.
  std::function<CDocument*(const CString& path)> openDocumentFile;
  // "TplFolder" and the program's folder.
  std::function<CString()> templateFolder;
  std::function<CString()> programFolder;
  // The document's extension rule (replace set: a known extension is replaced, else appended).
  // Default: ".kvt" and ".tpl" are replaced, anything else gets the extension appended.
  std::function<void(CString& path, const char* extension, bool replace)> applyExtension;
  // The new-project dialog with the template folder and the engine's audio data folder; false on
  // Cancel.
  std::function<bool(const CString& templateFolder, const CString& audioDataFolder, NewProjectChoice& choice)> runNewDialog;
  std::function<CString()> engineAudioDataFolder;
  std::function<CString(CDocument*)> audioDataFolder;
  std::function<void(CDocument*, const CString&)> setAudioDataFolder;
  // Stores the version of the program that wrote the sequence.
  std::function<void(CDocument*, const CString& version)> setWriterVersion;
  // Opens the panel view (view command 32877) on the document.
  std::function<void(CDocument*)> openPanelView;
  // The open dialog: the chosen path and its filter (1-based); false on Cancel.
  std::function<bool(CString& path, int& filter)> runOpenDialog;
  // Remembers the folder as the work, template or panel folder.
  std::function<void(OpenedKind, const CString& folder)> rememberFolder;
  // Empties the current layout name.
  std::function<void()> clearLayoutName;
  // A warning box.
  std::function<void(const char* text)> warn;
};

// Installs the hooks (defaults for every unset member: nothing, no document, empty folders).
void SetAppCommandHooks(AppCommandHooks hooks);

// The default template: "NORMAL.KVT" in the template folder when it exists, else "NORMAL.TPL"
// in the program's folder when that exists, else empty.
CString DefaultTemplatePath(const CString& templateFolder, const CString& programFolder);
// The template the new-project dialog's name stands for.
CString ChosenTemplatePath(const CString& templateFolder, const CString& programFolder, const CString& name);

// 57600: a new project filled from the default template (an empty project without one).
CDocument* OnFileNewDefault();
// 32947: the new-project dialog; the panel entry opens a panel on the active project.
CDocument* OnFileNewFromDialog();
// 57601: the open dialog; panel files are refused.
CDocument* OnFileOpenProject();
// 57600, 32947, 57601 and the recent files: off while playing in single-document mode.
bool IsFileCommandEnabled(bool singleDocumentMode, bool playing);
