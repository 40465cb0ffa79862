#include "app/shell/appcommands.h"

#include <sys/stat.h>

#include <utility>

#include "base/modversion.h"
#include "base/pathutil.h"

namespace {

AppCommandHooks WithDefaults(AppCommandHooks h);

AppCommandHooks& H() {
  static AppCommandHooks hooks = WithDefaults({});
  return hooks;
}

bool IsFile(const CString& path) {
  struct stat st {};
  return !path.IsEmpty() && ::stat(path.GetString(), &st) == 0 && S_ISREG(st.st_mode);
}

// folder + separator when missing + name.
CString InFolder(const CString& folder, const char* name) {
  CString path = folder;
  if (!path.IsEmpty() && path[path.GetLength() - 1] != '/' && path[path.GetLength() - 1] != '\\') path += "/";
  path += name;
  return path;
}

void DefaultApplyExtension(CString& path, const char* extension, bool replace) {
  const CString old = GetExtensionWithDot(path);
  const bool known = old.CompareNoCase(kTemplateExtension) == 0 || old.CompareNoCase(kOldTemplateExtension) == 0;
  if (known && !replace) return;
  if (known) ReplaceExtension(path, extension, nullptr);
  else path += extension;
}

CDocument* NewFilledDocument(const CString& path) {
  CDocument* doc = H().openNewDocument();
  if (doc && H().isProjectDocument(doc)) {
    if (!path.IsEmpty()) H().fillFromTemplate(doc, path);
    else H().initNewAutomation(doc);
  }
  return doc;
}

AppCommandHooks WithDefaults(AppCommandHooks h) {
  if (!h.openNewDocument) h.openNewDocument = []() -> CDocument* { return nullptr; };
  if (!h.isProjectDocument) h.isProjectDocument = [](CDocument*) { return true; };
  if (!h.fillFromTemplate) h.fillFromTemplate = [](CDocument*, const CString&) { return false; };
  if (!h.initNewAutomation) h.initNewAutomation = [](CDocument*) {};
  if (!h.activeDocument) h.activeDocument = []() -> CDocument* { return nullptr; };
  if (!h.openDocumentFile) h.openDocumentFile = [](const CString&) -> CDocument* { return nullptr; };
  if (!h.templateFolder) h.templateFolder = [] { return CString(); };
  if (!h.programFolder) h.programFolder = [] { return CString(); };
  if (!h.applyExtension) h.applyExtension = DefaultApplyExtension;
  if (!h.runNewDialog) h.runNewDialog = [](const CString&, const CString&, NewProjectChoice&) { return false; };
  if (!h.engineAudioDataFolder) h.engineAudioDataFolder = [] { return CString(); };
  if (!h.audioDataFolder) h.audioDataFolder = [](CDocument*) { return CString(); };
  if (!h.setAudioDataFolder) h.setAudioDataFolder = [](CDocument*, const CString&) {};
  if (!h.setWriterVersion) h.setWriterVersion = [](CDocument*, const CString&) {};
  if (!h.openPanelView) h.openPanelView = [](CDocument*) {};
  if (!h.runOpenDialog) h.runOpenDialog = [](CString&, int&) { return false; };
  if (!h.rememberFolder) h.rememberFolder = [](OpenedKind, const CString&) {};
  if (!h.clearLayoutName) h.clearLayoutName = [] {};
  if (!h.warn) h.warn = [](const char*) {};
  return h;
}

}  // namespace

void SetAppCommandHooks(AppCommandHooks hooks) { H() = WithDefaults(std::move(hooks)); }

CString DefaultTemplatePath(const CString& templateFolder, const CString& programFolder) {
  if (const CString path = InFolder(templateFolder, kDefaultTemplateName); IsFile(path)) return path;
  if (const CString path = InFolder(programFolder, kProgramTemplateName); IsFile(path)) return path;
  return {};
}

CString ChosenTemplatePath(const CString& templateFolder, const CString& programFolder, const CString& name) {
  if (!name.IsEmpty() && name.CompareNoCase(kNormalTemplate) != 0) {
    CString path = InFolder(templateFolder, name.GetString());
    H().applyExtension(path, kTemplateExtension, true);
    if (!IsFile(path)) H().applyExtension(path, kOldTemplateExtension, true);
    return path;
  }
  if (const CString path = InFolder(templateFolder, kDefaultTemplateName); IsFile(path)) return path;
  CString path = InFolder(programFolder, kNormalTemplate);
  H().applyExtension(path, kOldTemplateExtension, true);
  return path;
}

CDocument* OnFileNewDefault() {
  return NewFilledDocument(DefaultTemplatePath(H().templateFolder(), H().programFolder()));
}

CDocument* OnFileNewFromDialog() {
  NewProjectChoice choice;
  if (!H().runNewDialog(H().templateFolder(), H().engineAudioDataFolder(), choice)) return nullptr;
  if (choice.name == kPanelTemplate) {
    CDocument* active = H().activeDocument();
    if (active) H().openPanelView(active);
    else H().warn(kPanelNeedsProject);
    return nullptr;
  }
  const CString path = ChosenTemplatePath(H().templateFolder(), H().programFolder(), choice.name);
  CDocument* doc = H().openNewDocument();
  if (!doc || !H().isProjectDocument(doc)) return doc;
  H().fillFromTemplate(doc, path);
  if (choice.audioDataFolder.CompareNoCase(H().audioDataFolder(doc)) != 0) H().setAudioDataFolder(doc, choice.audioDataFolder);
  CString version;
  GetModuleVersionString(nullptr, "FileVersion", version);
  H().setWriterVersion(doc, version);
  return doc;
}

CDocument* OnFileOpenProject() {
  CString path;
  int filter = 1;
  if (!H().runOpenDialog(path, filter)) return nullptr;
  if (filter >= 1 && filter <= 3) H().rememberFolder(static_cast<OpenedKind>(filter), GetFolderPart(path));
  H().clearLayoutName();
  const CString suffix = ".KorvantaConsolux";
  if (path.GetLength() >= suffix.GetLength() && path.Right(suffix.GetLength()).CompareNoCase(suffix) == 0) {
    H().warn(kPanelFileRefused);
    return nullptr;
  }
  return H().openDocumentFile(path);
}

bool IsFileCommandEnabled(bool singleDocumentMode, bool playing) { return !(singleDocumentMode && playing); }
