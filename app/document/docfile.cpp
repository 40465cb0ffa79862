// Opening and saving the project document, its file statistics, autosave and save prompt.
#include "app/document/docfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "app/framework/activeseq.h"
#include "app/framework/appsettings.h"
#include "app/framework/commandids.h"
#include "app/framework/userpath.h"
#include "app/selection/trkevtsel.h"
#include "app/views/appviews.h"
#include "app/views/filedlgs.h"
#include "audio/base/auddocument.h"
#include "base/modversion.h"
#include "core/seq.h"
#include "core/seqbag.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "platform/mfc/file.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/mdi.h"
#include "platform/ui/resource.h"
#include "platform/win/clock.h"
#include "platform/win/path.h"
#include "platform/win/registry.h"

namespace kv::doc {

CString Text(UINT id, const char* fallback) {
  CString text = kv::ui::LoadResString(id);
  return text.IsEmpty() ? CString(fallback) : text;
}

void ShowWarning(const char* text) { AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION); }

CString FileStatusText(int status) {
  switch (status) {
    case 0:
      return Text(16411, "Kein freier Arbeitsspeicher vorhanden.");
    case 2:
    case 11:
      return Text(16414, "Kein Korvanta-Dateiformat");
    case 3:
      return Text(16417, "Datei kann nicht gefunden oder geöffnet werden.");
    case 4:
      return Text(16419, "Datei kann nicht gelesen werden.");
    case 5:
      return Text(16420, "Datei kann nicht gespeichert werden -- evtl. ist die Festplatte voll.");
    case 6:
      return Text(17088, "Die Datei wurde mit einer Vorab-Version erzeugt - sie kann nicht gelesen werden");
    default:
      return Text(16413, "Allgemeiner Fehler");
  }
}

int WriteSeqFile(CSeq* seq, const char* path, int format) {
  const int kept = seq->GetLoadFormat();
  seq->SetLoadFormat(format);
  int status = kFileOk;
  try {
    kv::ui::WriteFileReplacing(path, [&](CFile& file) {
      status = seq->SaveFile(&file);
      if (status != kFileOk) throw CSeqFileException(status, nullptr);
    });
  } catch (const CSeqFileException& e) {
    status = e.m_nStatus;
  } catch (const CException&) {
    status = 3;
  }
  seq->SetLoadFormat(kept);
  return status;
}

void ReportFileStatus(int status) {
  if (status != kFileOk) ShowWarning(FileStatusText(status));
}

bool EndsWithNoCase(std::string_view text, std::string_view ending) {
  if (ending.size() > text.size()) return false;
  return std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

bool IsEmptyFile(const char* path) {
  if (path == nullptr) return false;
  CFile file;
  if (!file.Open(path, CFile::modeRead)) return false;
  return file.GetLength() == 0;
}


namespace {
std::string AppKey() { return AppRegistryKeyPath(); }
}  // namespace

CString ReadAppString(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, AppKey().c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  char buffer[512] = {};
  DWORD type = 0;
  DWORD size = sizeof buffer - 1;
  const LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return {};
  buffer[std::min<DWORD>(size, sizeof buffer - 1)] = '\0';
  return CString(buffer);
}

DWORD ReadAppDword(const char* name, DWORD fallback) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, AppKey().c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return fallback;
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  const LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : fallback;
}

void WriteAppDword(const char* name, DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, AppKey().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

}  // namespace kv::doc

using kv::doc::EndsWithNoCase;
using kv::doc::Text;

namespace {

struct FileHooks {
  CKorvantaDoc::SaveDialogRunner saveDialog;
  std::function<BOOL()> projectInfo;
  std::function<BOOL(CKorvantaDoc*, LPCSTR)> bundleWriter;
  CKorvantaDoc::PanelStateHook loadPanels;
  CKorvantaDoc::PanelStateHook savePanels;
  CKorvantaDoc::PanelStateHook autoSendQuestion;
  DWORD (*clock)() = nullptr;
  DWORD (*now)() = nullptr;
  CString workingFolder;
  bool workingFolderSet = false;
  // The start of the editing period the next statistics update adds; one for the process.
  DWORD editStart = 0;
  bool editStartSet = false;
};
FileHooks& Hooks() {
  static FileHooks hooks;
  return hooks;
}
DWORD Ticks() { return Hooks().clock != nullptr ? Hooks().clock() : GetTickCount(); }
DWORD EditStart() {
  if (!Hooks().editStartSet) {
    Hooks().editStart = Ticks();
    Hooks().editStartSet = true;
  }
  return Hooks().editStart;
}

constexpr const char* kFileStats = "FILESTATS";
// The File menu's "&Info..." command, which opens the file-information view.
constexpr UINT kFileInfoCommand = ID_FILE_INFO;

// The file-type entries of the Save As dialog: save format (-1 unchanged) and extension.
struct SaveEntry {
  int format;
  const char* extension;
};
constexpr SaveEntry kSaveEntries[] = {
    {CSeq::kFormatProject, ".kvp"},   {-1, ".kvt"},                   {-1, ".kvb"},
    {CSeq::kFormatMidi0, ".mid"},     {CSeq::kFormatMidi1, ".mid"},   {CSeq::kFormatRiffMidi0, ".rmi"},
    {CSeq::kFormatRiffMidi1, ".rmi"}, {CSeq::kFormatDmStyle, ".stp"}, {CSeq::kFormatDmSegment, ".sgp"},
    {CSeq::kFormatKaraoke, ".kar"},
};

bool IsMidiFormat(int format) { return format >= CSeq::kFormatMidi0 && format <= CSeq::kFormatRiffMidi1; }

bool FileExists(const CString& path) {
  CFileStatus status{};
  return CFile::GetStatus(path, status) != FALSE;
}
bool IsReadOnly(const CString& path) {
  CFileStatus status{};
  return CFile::GetStatus(path, status) && (status.m_attribute & 0x01) != 0;
}
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The replace question; TRUE for Yes.
bool ConfirmReplace(const CString& path) {
  CString text;
  text.Format("%s%s", path.GetString(), Text(104, "\nDiese Datei existiert bereits.\n\nWollen Sie sie ersetzen?").GetString());
  return AfxMessageBox(text, MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION, 104) == IDYES;
}


}  // namespace

// ---- hooks and small accessors ---------------------------------------------------------------------

void CKorvantaDoc::InstallSaveDialog(SaveDialogRunner runner) { Hooks().saveDialog = std::move(runner); }
void CKorvantaDoc::InstallProjectInfoPrompt(std::function<BOOL()> prompt) { Hooks().projectInfo = std::move(prompt); }
void CKorvantaDoc::InstallPanelStateHooks(PanelStateHook load, PanelStateHook save) {
  Hooks().loadPanels = std::move(load);
  Hooks().savePanels = std::move(save);
}
void CKorvantaDoc::InstallAutoSendQuestion(PanelStateHook ask) { Hooks().autoSendQuestion = std::move(ask); }

BOOL CKorvantaDoc::ShowFileInfoIfAsked() {
  CSeq* seq = GetSeq();
  if (seq == nullptr || !seq->m_bCopyrightFromFile) return FALSE;
  CBaseAppViewFactory* factory = nullptr;
  if (!ViewFactoryRegistry().Lookup(static_cast<int>(kFileInfoCommand), &factory) || factory == nullptr) return FALSE;
  // An open one is left as it stands, not brought forward.
  if (factory->LookupView(this) != nullptr) return FALSE;
  return CAppView::OpenView(this, kFileInfoCommand, TRUE) != nullptr ? TRUE : FALSE;
}

void CKorvantaDoc::InstallBundleWriter(std::function<BOOL(CKorvantaDoc*, LPCSTR)> writer) {
  Hooks().bundleWriter = std::move(writer);
}
void CKorvantaDoc::SetFileStatsClock(DWORD (*clock)()) {
  Hooks().clock = clock;
  Hooks().editStartSet = false;
}
void CKorvantaDoc::SetFileStatsTime(DWORD (*now)()) { Hooks().now = now; }

CString CKorvantaDoc::GetWorkingFolder() {
  if (!Hooks().workingFolderSet) {
    CUserPath work(0, "WorkFolder", nullptr);
    Hooks().workingFolder = work.GetWorkingPath();
    Hooks().workingFolderSet = true;
  }
  return Hooks().workingFolder;
}

void CKorvantaDoc::SetWorkingFolder(LPCSTR folder) {
  Hooks().workingFolder = folder != nullptr ? folder : "";
  Hooks().workingFolderSet = true;
}

CString CKorvantaDoc::GetUntitledName() { return Text(16707, "(Unbenannt)"); }

CString CKorvantaDoc::GetFileBaseName() {
  const std::string path = GetPathName().GetString();
  if (path.empty()) return GetUntitledName();
  const size_t slash = path.find_last_of("/\\");
  const std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = title.find_last_of('.');
  return CString((dot == std::string::npos ? title : title.substr(0, dot)).c_str());
}

CString CKorvantaDoc::GetProjectName() {
  if (GetSeq() != nullptr && !GetSeq()->m_title.IsEmpty() && GetSeq()->m_title != "untitled") return GetSeq()->m_title;
  if (!GetTitle().IsEmpty()) return GetTitle();
  return m_strFileTitle;
}

void CKorvantaDoc::SetPathName(LPCSTR path, BOOL addToMRU) {
  COleServerDoc::SetPathName(path, addToMRU);
  m_strFileTitle = FileNameOf(GetPathName().GetString()).c_str();
}

// ---- serialisation -----------------------------------------------------------------------------

void CKorvantaDoc::CreateMainsTrack(CSeq* seq) {
  if (seq == nullptr) return;
  CTrack* track = seq->GetTrack(CTrack::kHiddenIndex);
  if (track == nullptr) track = CTrack::Create(seq, CTrack::kHiddenIndex, 0);
  if (track != nullptr && !track->IsHidden()) track->SetHidden(1);
}

void CKorvantaDoc::Serialize(CArchive& archive) {
  CSeq* seq = GetSeq();
  CFile* file = archive.GetFile();
  if (archive.IsStoring()) {
    archive.Flush();
    const int status = seq->SaveFile(file);
    if (status != kv::doc::kFileOk) throw CSeqFileException(status, nullptr);
    return;
  }
  const CString name = file->GetFilePath();
  const int status = seq->LoadFile(file, name.GetString());
  const CSet<CSeq::FileResult>& warnings = seq->GetLoadWarnings();
  for (int i = 0; i < warnings.GetCount(); ++i) {
    static constexpr struct {
      int code;
      UINT id;
      const char* text;
    } kWarnings[] = {
        {12, 17147, "Einige externe Audio-Dateien wurden nicht gefunden. Die fehlenden Audio-Daten wurden durch Stille ersetzt."},
        {13, 17148, "Dieses Projekt enthält Spuren mit Schleifen, die nicht vollständig expandiert werden konnten."},
        {14, 17149,
         "Warnung: Korvanta hat in dieser Datei die Verweise auf Echtzeiteffekte gelöscht, die auf diesem Computer nicht "
         "vorhanden sind. Wenn Sie diese Datei überschreiben, sind die Effekte dauerhaft verloren."},
        {16, 17331,
         "Monophone DOV-Plug-Ins in den Effektschleifen wurden durch ihre aktualisierten Stereoversionen ersetzt. Die "
         "Einstellungen sind verloren gegangen."},
        {17, 17363, "Externe Video-Dateien wurden nicht gefunden. Das fehlende Video wurde durch ein leeres Video ersetzt."},
        {18, 18352,
         "Warnung: Eines oder mehrere Plug-Ins konnten nicht wieder so eingerichtet werden, wie sie beim Speichern des "
         "Projekts vorhanden waren."},
        {19, 18358,
         "Warnung: Korvanta hat Verweise auf Echtzeit-Audio-Effekte in dieser Datei entfernt. Die Anzahl der möglichen "
         "Audio-Effekte in dieser Datei wurde überschritten."},
        {20, 18359,
         "Warnung: Korvanta hat Verweise auf Echtzeit-MIDI-Effekte in dieser Datei entfernt. Die Anzahl der möglichen "
         "MIDI-Effekte in dieser Datei wurde überschritten."},
    };
    for (const auto& w : kWarnings) {
      if (w.code == warnings.GetAt(i)) kv::doc::ShowWarning(Text(w.id, w.text));
    }
  }
  // The reader's own text (the bus counts a project needs, a refused version) replaces the
  // status's; the sequence is gone by the time the failure is shown.
  if (status != kv::doc::kFileOk) throw CSeqFileException(status, seq->GetLoadMessage().GetString());
  seq->m_bags.Remove("Console View Control Configs", 1);
  CreateMainsTrack(seq);
  RebuildTrackMap();
  if (seq->m_pAudDoc != nullptr) EnsureDefaultGangs();
}

void CKorvantaDoc::DeleteContents() {
  m_undo.Clear();
  CSeq* old = m_pSeq;
  CSeq* fresh = MakeSeq(old);
  if (fresh != nullptr) {
    if (GetActiveSeq() == old) SetActiveSeq(fresh);
    m_pHolder.reset();
    DetachGangs();
    m_gangs.clear();
    m_pSeq = fresh;
    CSeq::Destroy(old);
    m_pHolder = std::make_unique<CDocSelection>(this);
  }
  m_trackMap.clear();
  m_currentTrack = 0;
  COleServerDoc::DeleteContents();
}

// ---- new and open --------------------------------------------------------------------------------

void CKorvantaDoc::ApplyNewProjectDefaults() {
  CSeq* seq = GetSeq();
  if (seq == nullptr) return;
  if (seq->m_author.IsEmpty()) seq->m_author = kv::doc::ReadAppString("User Name");
  CString version;
  GetModuleVersionString(nullptr, "FileVersion", version);
  seq->SetFileVersion(version);
  if (kv::app::Settings().IsJapanese() && seq->m_copyright.IsEmpty() && !seq->m_author.IsEmpty()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    const int year = localtime_r(&now, &local) != nullptr ? local.tm_year + 1900 : 1998;
    CString copyright;
    copyright.Format(Text(16711, "Copyright © %d bei ").GetString(), year);
    seq->m_copyright = copyright + seq->m_author;
  }
}

BOOL CKorvantaDoc::OnNewDocument() {
  if (!COleServerDoc::OnNewDocument()) return FALSE;
  CreateMainsTrack(GetSeq());
  RebuildTrackMap();
  ApplyNewProjectDefaults();
  return TRUE;
}

BOOL CKorvantaDoc::NewFromTemplate(LPCSTR path) {
  auto fallback = [this] { return OnNewDocument() && (InitNewAutomation() || GetSeq()->m_pAudDoc == nullptr) ? TRUE : FALSE; };
  if (path == nullptr) return fallback();
  // A file named in capitals is taken by its exact name; other names match without case.
  std::string file = kv::path::ToPosix(path);
  if (!std::filesystem::exists(file)) {
    const std::string name = FileNameOf(file);
    if (name == Text(16717, "NORMAL.TPL").GetString() || name == Text(17465, "NORMAL.KVT").GetString()) return fallback();
    std::error_code ec;
    const std::string folder = FolderOf(file).empty() ? "." : FolderOf(file);
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string candidate = entry.path().filename().string();
      if (candidate.size() == name.size() && EndsWithNoCase(candidate, name)) {
        file = entry.path().string();
        break;
      }
    }
  }
  if (!OnOpenDocument(file.c_str())) return fallback();
  // No template open follows to bring up the frames the template file's arrangement made.
  BringChildFramesToFront(dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd()));
  SetAutomationReady(TRUE);
  ApplyNewProjectDefaults();
  return TRUE;
}

BOOL CKorvantaDoc::OnOpenDocument(LPCSTR path) {
  if (kv::doc::IsEmptyFile(path)) {
    if (!OnNewDocument()) return FALSE;
    InitNewAutomation();
    SetPathName(path, TRUE);
    return TRUE;
  }
  if (!COleServerDoc::OnOpenDocument(path)) return FALSE;
  CSeq* seq = GetSeq();
  if (seq->m_nClock != CSeq::kClockAudio) seq->SetClock(CSeq::kClockInternal);
  if (CTempoMap* tempo = seq->GetTempoMap()) tempo->SetSmpteOffset(0);
  if (seq->GetTimeServer() != nullptr && seq->GetTimeServer()->GetTimebase() != 120) {
    seq->SetTimebase(120);
    if (CSeq* clipboard = CSeqClipboard::Get().GetSeq()) clipboard->SetTimebase(120);
  }
  CSeqInputProps input = seq->GetInputProps();
  input.m_dwReceiveMask = 127;
  seq->SetInputProps(input);
  CSeqOutputProps output = seq->GetOutputProps();
  output.m_bSendMmc = 0;
  seq->SetOutputProps(output);
  SetAutomationReady(TRUE);
  // The template brings the frames recreated here to the front once the document is registered.
  RestoreDocumentWindows(this);
  if (Hooks().loadPanels) Hooks().loadPanels(this);
  ShowFileInfoIfAsked();
  UpdateFileStats(FALSE);
  if (seq->GetBitDepth() > 16) {
    CString text;
    text.Format(Text(17463, "Tesmar does not support playback of projects with this bit depth (%d).").GetString(),
                seq->GetBitDepth());
    kv::doc::ShowWarning(text);
  }
  if (Hooks().autoSendQuestion) Hooks().autoSendQuestion(this);
  return TRUE;
}

void CKorvantaDoc::ReportSaveLoadException(LPCSTR path, const CException* e, BOOL saving, UINT defaultId) {
  const auto* file = dynamic_cast<const CSeqFileException*>(e);
  if (!saving && file != nullptr && file->m_nStatus == kv::doc::kFileNotProject && path != nullptr) {
    static constexpr struct {
      UINT extId;
      const char* ext;
      UINT id;
      const char* text;
    } kUnsupported[] = {
        {18361, ".set", 18363, "Korvanta-Wiedergabelisten (*.set) werden von diesem Programm nicht unterstützt."},
        {17039, ".KorvantaConsolux", 18365,
         "Korvanta Consolux Panels (*.KorvantaConsolux) werden von diesem Programm nicht unterstützt."},
    };
    for (const auto& u : kUnsupported) {
      if (EndsWithNoCase(path, Text(u.extId, u.ext).GetString())) {
        AfxMessageBox(Text(u.id, u.text), MB_OK);
        return;
      }
    }
  }
  COleServerDoc::ReportSaveLoadException(path, e, saving, defaultId);
}

// ---- saving --------------------------------------------------------------------------------------

BOOL CKorvantaDoc::DoSave(LPCSTR path, BOOL replace) {
  CSeq* seq = GetSeq();
  if (seq == nullptr) return FALSE;
  const bool saveAs = path == nullptr || *path == '\0';
  CString target = saveAs ? GetPathName() : CString(path);
  if (target.IsEmpty()) target = GetTitle().IsEmpty() ? GetUntitledName() : GetTitle();
  bool dialog = saveAs;
  int format = seq->GetLoadFormat();
  if (format == CSeq::kFormatProject) {
    if (EndsWithNoCase(target.GetString(), ".kvn") || EndsWithNoCase(target.GetString(), ".kvb") ||
        EndsWithNoCase(target.GetString(), ".kvw")) {
      kv::doc::ApplyFileExtension(target, ".kvp", true);
      dialog = true;
    } else if (EndsWithNoCase(target.GetString(), ".tpl")) {
      kv::doc::ApplyFileExtension(target, ".kvt", true);
      dialog = true;
    }
  }
  bool bundle = false;
  bool templ = false;
  while (dialog) {
    CString chosen = target;
    int entry = 1;
    BOOL ok = FALSE;
    if (Hooks().saveDialog) {
      ok = Hooks().saveDialog(this, chosen, entry);
    } else {
      CFileSaveDlg box(this, chosen);
      // The folder of this session's last save, which may differ from the stored one.
      box.SetInitialFolder(GetWorkingFolder());
      ok = box.DoModal() == IDOK ? TRUE : FALSE;
      chosen = box.GetPathName();
      entry = static_cast<int>(box.m_ofn.nFilterIndex);
    }
    if (!ok) return FALSE;
    if (entry < 1 || entry > 10) entry = 1;
    const SaveEntry& choice = kSaveEntries[entry - 1];
    if (entry == 1 && kv::doc::ReadAppDword("ShowProjectInfo", 1) != 0 && Hooks().projectInfo && Hooks().projectInfo()) {
      kv::doc::WriteAppDword("ShowProjectInfo", 0);
    }
    kv::doc::ApplyFileExtension(chosen, choice.extension, true);
    if (entry != 2) SetWorkingFolder(FolderOf(chosen.GetString()).c_str());
    if (FileExists(chosen)) {
      if (!ConfirmReplace(chosen)) continue;
      if (IsReadOnly(chosen)) {
        kv::doc::ShowWarning(Text(17441,
                                  "Die ausgewählte Datei ist schreibgeschützt. Bitte wählen Sie einen anderen Dateinamen "
                                  "aus, oder heben Sie den Schreibschutz der Datei auf, bevor Sie fortfahren."));
        continue;
      }
    }
    bool taken = false;
    for (CKorvantaDoc* other : GetDocuments()) {
      if (other != this && !other->GetPathName().IsEmpty() &&
          other->GetPathName().GetLength() == chosen.GetLength() && EndsWithNoCase(other->GetPathName().GetString(), chosen.GetString())) {
        taken = true;
      }
    }
    if (taken) {
      kv::doc::ShowWarning(Text(16877,
                                "Sie können diese Datei nicht unter demselben Namen wie eine andere geöffnete Sequenz "
                                "speichern. Wählen Sie einen anderen Namen, oder schließen Sie die andere Sequenz vor dem "
                                "Speichern."));
      continue;
    }
    target = chosen;
    templ = entry == 2;
    bundle = entry == 3;
    if (choice.format >= 0) format = choice.format;
    dialog = false;
  }
  if (!saveAs && !bundle && !templ) {
    if (EndsWithNoCase(target.GetString(), ".TMP")) {
      bundle = EndsWithNoCase(GetPathName().GetString(), ".kvb");
    } else if (EndsWithNoCase(target.GetString(), ".kvb")) {
      if (FileExists(target) && !ConfirmReplace(target)) return FALSE;
      bundle = true;
    }
  }
  if (kv::app::Settings().IsJapanese() && !seq->m_copyright.IsEmpty()) {
    CString text = Text(16946,
                        "Das Ändern oder Kopieren von urheberrechtlich geschütztem Material kann die Rechte des "
                        "Urheberrechtsinhabers verletzen. Sind Sie sicher, daß Sie diesen Song speichern möchten?") +
                   seq->m_copyright;
    if (AfxMessageBox(text, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL) return FALSE;
  }
  if (saveAs) seq->m_bags.Remove(kFileStats, 1);
  if (!bundle && !templ && IsMidiFormat(format) && seq->HasAudio()) {
    const int answer = AfxMessageBox(
        Text(18078,
             "Dieses Projekt enthält digitale Audiodaten, die in einer Standard-MIDI-Datei (.MID oder .RMI) nicht "
             "gespeichert werden können.\n\nWenn Sie Ihr Projekt in diesem Format speichern, werden die digitalen "
             "Audiodaten nicht gesichert. Möchten Sie wirklich fortfahren?"),
        MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONEXCLAMATION);
    if (answer != IDYES) {
      AfxMessageBox(Text(32773,
                         "Um Ihr Projekt ohne Verlust der digitalen Audiodaten zu speichern, verwenden Sie eine normale "
                         "(.KVP) oder eine Korvanta-Bundle-Datei (.KVB)."),
                    MB_OK | MB_ICONINFORMATION);
      return FALSE;
    }
  }
  PrepareForSave();
  if (bundle) {
    if (!Hooks().bundleWriter || !Hooks().bundleWriter(this, target)) return FALSE;
  } else {
    const int kept = seq->GetLoadFormat();
    seq->SetLoadFormat(templ ? CSeq::kFormatProject : format);
    BOOL saved = FALSE;
    if (IsMidiFormat(seq->GetLoadFormat())) {
      CTransportEditGuard guard(seq);
      saved = OnSaveDocument(target);
    } else {
      saved = OnSaveDocument(target);
    }
    // A template is written in the project format; the project keeps its own.
    if (templ || !saved) seq->SetLoadFormat(kept);
    // The write replaces the target only when complete, so a failed Save As leaves no partial
    // file to delete and keeps a file that was there.
    if (!saved) return FALSE;
  }
  if (replace) SetPathName(target, TRUE);
  return TRUE;
}

BOOL CKorvantaDoc::CanCloseFrame(CFrameWnd* frame) {
  ITransportControl& transport = kv::transport::Control();
  const bool busy = (transport.IsPlaying() || transport.IsRecording()) && GetActiveSeq() == GetSeq();
  // Views count only outside the closing frame: a frame of several panes holds the last views
  // as much as a frame of one.
  bool viewsRemain = false;
  for (CView* view : GetViews()) viewsRemain = viewsRemain || view->GetParentFrame() != frame;
  if (busy) return viewsRemain ? TRUE : FALSE;
  if (viewsRemain) return TRUE;
  return COleServerDoc::CanCloseFrame(frame);
}

// ---- file statistics -----------------------------------------------------------------------------

namespace {
struct FileStats {
  std::uint32_t size = 16;
  std::uint32_t created = 0;
  std::uint32_t seconds = 0;
  std::uint32_t revisions = 1;
};
void PutLE(BYTE* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}
std::uint32_t GetLE(const BYTE* in) {
  return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
         (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}
bool ReadStats(CSeqBag* bag, FileStats& stats) {
  if (bag == nullptr || bag->GetData() == nullptr || bag->GetSize() < 16) return false;
  const BYTE* data = bag->GetData();
  stats = {GetLE(data), GetLE(data + 4), GetLE(data + 8), GetLE(data + 12)};
  return true;
}
void WriteStats(CSeqBag* bag, const FileStats& stats) {
  BYTE data[16];
  PutLE(data, stats.size);
  PutLE(data + 4, stats.created);
  PutLE(data + 8, stats.seconds);
  PutLE(data + 12, stats.revisions);
  bag->SetData(data, sizeof data);
}
}  // namespace

void CKorvantaDoc::UpdateFileStats(BOOL countRevision) {
  CSeq* seq = GetSeq();
  if (seq == nullptr) return;
  const DWORD now = Ticks();
  CSeqBag* bag = nullptr;
  FileStats stats;
  if (seq->m_bags.Find(kFileStats, &bag) && ReadStats(bag, stats)) {
    stats.seconds += (now - EditStart()) / 1000;
    if (countRevision && IsModified()) ++stats.revisions;
    WriteStats(bag, stats);
  } else {
    if (bag != nullptr) seq->m_bags.Remove(kFileStats, 1);
    CSeqBag* fresh = CSeqBag::Create();
    if (fresh != nullptr) {
      fresh->SetName(kFileStats);
      stats.created = Hooks().now != nullptr ? Hooks().now() : static_cast<std::uint32_t>(std::time(nullptr));
      WriteStats(fresh, stats);
      if (!seq->m_bags.Add(fresh)) CSeqBag::Destroy(fresh);
    }
  }
  Hooks().editStart = now;
  Hooks().editStartSet = true;
}

void CKorvantaDoc::PrepareForSave() {
  UpdateFileStats(TRUE);
  // The views keep their state and the window arrangement goes into the project.
  SaveDocumentWindows(this);
  if (Hooks().savePanels) Hooks().savePanels(this);
}

BOOL CKorvantaDoc::GetFileStats(DWORD* created, DWORD* seconds, DWORD* revisions) {
  CSeqBag* bag = nullptr;
  FileStats stats;
  if (GetSeq() == nullptr || !GetSeq()->m_bags.Find(kFileStats, &bag) || !ReadStats(bag, stats)) return FALSE;
  if (created != nullptr) *created = stats.created;
  if (seconds != nullptr) *seconds = stats.seconds;
  if (revisions != nullptr) *revisions = stats.revisions;
  return TRUE;
}

ULONG CKorvantaDoc::CountAllEvents(CSeq* seq) {
  if (seq == nullptr) return 0;
  ULONG count = 0;
  auto* tracks = seq->GetChildren();
  for (int i = 0; i < tracks->GetCount(); ++i) {
    KVArray<CStream*>* streams = tracks->GetItem(i)->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) count += static_cast<ULONG>(streams->GetItem(s)->GetEventCount());
  }
  return count;
}

CString CKorvantaDoc::ShowFileStats() {
  CSeq* seq = GetSeq();
  CSeqBag* bag = nullptr;
  if (seq == nullptr || !seq->m_bags.Find(kFileStats, &bag)) return {};
  FileStats stats;
  if (!ReadStats(bag, stats)) {
    MessageBeep(0);
    return {};
  }
  const std::time_t created = stats.created;
  char when[64] = "\n";
  std::tm local{};
  if (localtime_r(&created, &local) != nullptr) asctime_r(&local, when);
  CString text;
  text.Format(Text(16669,
                   "Erstellt %s\nBearbeitungszeit:  %02d:%02d:%02d\nÜberarbeitung:  %lu\nEvents:  %lu\nAbtastrate: %lu "
                   "Hz\nBit-Tiefe: %d\nDateiversion: %s")
                  .GetString(),
              when, static_cast<int>(stats.seconds / 3600), static_cast<int>(stats.seconds / 60 % 60),
              static_cast<int>(stats.seconds % 60), static_cast<unsigned long>(stats.revisions),
              static_cast<unsigned long>(CountAllEvents(seq)), static_cast<unsigned long>(seq->GetSampleRate()),
              seq->GetBitDepth(), seq->GetFileVersion().GetString());
  AfxMessageBox(text, MB_OK);
  return text;
}

// ---- autosave and the save prompt --------------------------------------------------------------

namespace {
// The autosave copy's path without a number: working folder, prefix, stem, a foreign extension.
std::string AutosaveBase(CKorvantaDoc* doc) {
  std::string folder = CKorvantaDoc::GetWorkingFolder().GetString();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string title = doc->GetFileTitle().GetString();
  std::string stem = title.empty() ? std::string(CKorvantaDoc::GetUntitledName().GetString()) : title;
  std::string extension;
  if (const size_t dot = title.rfind('.'); dot != std::string::npos) {
    stem = title.substr(0, dot);
    extension = title.substr(dot);
  }
  std::string base = folder + Text(17361, "Automatische Sicherung von ").GetString() + stem;
  if (!extension.empty() && !EndsWithNoCase(extension, ".kvp")) base += " " + extension.substr(1);
  return base;
}
}  // namespace

CString CKorvantaDoc::GetAutosavePath() {
  // Open projects whose names give one copy would overwrite each other: the later ones are
  // numbered in the order they were opened.
  const std::string base = AutosaveBase(this);
  int same = 0;
  for (CKorvantaDoc* other : GetDocuments()) {
    if (other == this) break;
    if (AutosaveBase(other) == base) ++same;
  }
  std::string path = base + (same > 0 ? " (" + std::to_string(same + 1) + ")" : std::string()) + ".kvp";
  return CString(path.c_str());
}

BOOL CKorvantaDoc::Autosave() {
  CSeq* seq = GetSeq();
  if (seq == nullptr) return FALSE;
  const CString path = GetAutosavePath();
  PrepareForSave();
  const int status = kv::doc::WriteSeqFile(seq, path.GetString(), CSeq::kFormatProject);
  // The copy is no save of the project: it stays modified, counting from one.
  SetModifiedFlag(FALSE);
  SetModifiedFlag(TRUE);
  ClearAutosaveDue();
  if (status != 1) kv::doc::ReportFileStatus(status);
  return status == kv::doc::kFileOk ? TRUE : FALSE;
}

BOOL CKorvantaDoc::AutosaveStep() {
  if (!IsAutosaveDue() || !IsModified()) return FALSE;
  return Autosave();
}

void CKorvantaDoc::RunPendingAutosaves() {
  if (kv::transport::Control().IsPlaying()) return;
  const std::vector<CKorvantaDoc*> documents = GetDocuments();
  for (CKorvantaDoc* doc : documents) doc->AutosaveStep();
}

BOOL CKorvantaDoc::AskSaveIfModified() {
  if (!IsModified()) return TRUE;
  const bool untitled = GetPathName().IsEmpty();
  CString text;
  text.Format("%s %s", untitled ? GetUntitledName().GetString() : GetPathName().GetString(),
              Text(17209, " hat sich geändert. Speichern?").GetString());
  MessageBeep(MB_ICONEXCLAMATION);
  switch (AfxMessageBox(text, MB_OKCANCEL | MB_ICONEXCLAMATION)) {
    case IDOK:
      return untitled ? DoSave(nullptr, TRUE) : DoSave(GetPathName(), FALSE);
    case IDCANCEL:
      return FALSE;
    default:
      return TRUE;
  }
}
