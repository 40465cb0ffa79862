#include "settings/cleandisk/cleandisk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <utility>

#include "app/dialogs/percentdone.h"
#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "app/framework/basedoc.h"
#include "app/dialogs/smalldlgs.h"
#include "audio/base/filesys.h"
#include "base/waitcursor.h"
#include "platform/media/mci.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "platform/win/profile.h"
#include "projfile/bundle.h"
#include "projfile/workfile.h"

namespace {

using kv::settings::AudioSearchEnd;
using kv::settings::ProjectRead;
using kv::ui::MakeDialogItem;

void RegisterCleanAudioDiskTemplate() {
  RegisterDialogTemplateOnce(
      CCleanAudioDiskDlg::kTemplateId, "Audio-Festplatte aufräumen", 320, 196,
      {MakeDialogItem(static_cast<UINT>(-1), "STATIC",
                      "Klicken Sie 'Finden', um eine Liste der Audio-Dateien zu erzeugen, die nicht mehr von ZARVO "
                      "Start-Dateien (*.kvp,*.kvt,*.kvw,*.tpl) verwendet werden. Sie können diese Dateien mit 'Löschen' "
                      "gefahrlos entfernen.",
                      SS_LEFT, 7, 7, 240, 34),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC", "Warnung:", SS_LEFT, 7, 44, 40, 10),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC",
                      "Löschen Sie diese Dateien nicht außerhalb von ZARVO Start. Die einzige sichere Methode besteht "
                      "darin, sie in diesem Dialogfeld zu löschen.",
                      SS_LEFT, 50, 44, 197, 26),
       MakeDialogItem(CCleanAudioDiskDlg::kListId, "LISTBOX", "",
                      LBS_SORT | LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP, 7, 74,
                      240, 100),
       MakeDialogItem(CCleanAudioDiskDlg::kFindId, "BUTTON", "&Finden", BS_DEFPUSHBUTTON | WS_TABSTOP, 256, 7, 57, 14),
       MakeDialogItem(CCleanAudioDiskDlg::kPlayId, "BUTTON", "&Wiedergeben", BS_PUSHBUTTON | WS_TABSTOP, 256, 74, 57, 14),
       MakeDialogItem(CCleanAudioDiskDlg::kDeleteId, "BUTTON", "&Löschen", BS_PUSHBUTTON | WS_TABSTOP, 256, 92, 57, 14),
       MakeDialogItem(CCleanAudioDiskDlg::kDeleteAllId, "BUTTON", "&Alle Löschen", BS_PUSHBUTTON | WS_TABSTOP, 256, 110, 57,
                      14),
       MakeDialogItem(57670, "BUTTON", "&Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 256, 160, 57, 14),
       MakeDialogItem(IDOK, "BUTTON", "&Schließen", BS_PUSHBUTTON | WS_TABSTOP, 400, 400, 57, 14),
       MakeDialogItem(CCleanAudioDiskDlg::kStatusId, "STATIC", "", SS_LEFT | SS_SUNKEN, 7, 180, 306, 10)});
}

CString Str(UINT id, const char* fallback) {
  const CString text = kv::ui::LoadResString(id);
  return text.IsEmpty() ? CString(fallback) : text;
}

bool LessNoCase(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; }

bool IsProjectName(const std::string& name, const char* extension) {
  const size_t length = std::char_traits<char>::length(extension);
  return name.size() > length && ::strcasecmp(name.c_str() + name.size() - length, extension) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The folders of one folder (links left out) on its own file system.
std::vector<std::string> SubFolders(const std::string& folder, dev_t device) {
  std::vector<std::string> folders;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return folders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    const std::string path = Join(folder, name);
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == device) folders.push_back(path);
  }
  ::closedir(dir);
  return folders;
}

class ProjectWalk {
 public:
  ProjectWalk(const kv::settings::AudioReferenceReader& read, const kv::settings::ScanProgress& progress,
              const kv::settings::FolderEntered& entered, std::vector<std::string>* referenced)
      : read_(read), progress_(progress), entered_(entered), referenced_(referenced) {}

  AudioSearchEnd Root(const std::string& root, int* done, int total) {
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return AudioSearchEnd::kDone;
    device_ = st.st_dev;
    AudioSearchEnd end = Files(root);
    if (end != AudioSearchEnd::kDone) return end;
    for (const std::string& folder : SubFolders(root, device_)) {
      if (progress_ && !progress_(*done, total)) return AudioSearchEnd::kCancelled;
      end = Folder(folder);
      ++*done;
      if (end != AudioSearchEnd::kDone) return end;
    }
    return AudioSearchEnd::kDone;
  }

  std::string failed;

 private:
  AudioSearchEnd Folder(const std::string& folder) {
    if (entered_) entered_(folder);
    AudioSearchEnd end = Files(folder);
    if (end != AudioSearchEnd::kDone) return end;
    for (const std::string& sub : SubFolders(folder, device_)) {
      end = Folder(sub);
      if (end != AudioSearchEnd::kDone) return end;
    }
    return AudioSearchEnd::kDone;
  }

  // The folder's project files, pattern by pattern.
  AudioSearchEnd Files(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
      ::closedir(dir);
    }
    for (const char* extension : {".kvp", ".kvt", ".kvw", ".tpl"}) {
      for (const std::string& name : names) {
        if (!IsProjectName(name, extension)) continue;
        const std::string path = Join(folder, name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) continue;
        const ProjectRead result = read_(path, referenced_);
        if (result == ProjectRead::kRead) continue;
        failed = path;
        return result == ProjectRead::kCannotOpen ? AudioSearchEnd::kCannotOpen : AudioSearchEnd::kCannotRead;
      }
    }
    return AudioSearchEnd::kDone;
  }

  const kv::settings::AudioReferenceReader& read_;
  const kv::settings::ScanProgress& progress_;
  const kv::settings::FolderEntered& entered_;
  std::vector<std::string>* referenced_;
  dev_t device_ = 0;
};

}  // namespace

namespace kv::settings {

ProjectRead ReadAudioReferences(const std::string& path, std::vector<std::string>* names, bool includeSecond) {
  CFile file;
  if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone)) return ProjectRead::kCannotOpen;
  KVArray<CString*> found;
  int status = 0;
  try {
    status = kv::projfile::ScanAudioReferences(&file, &found, includeSecond ? 1 : 0);
  } catch (...) {
    status = 0;
  }
  for (int i = 0; i < found.GetCount(); ++i) {
    names->emplace_back(found.GetItem(i)->GetString());
    delete found.GetItem(i);
  }
  return status == kv::projfile::kWorkStatusOk ? ProjectRead::kRead : ProjectRead::kCannotRead;
}

std::vector<std::string> WaveFolderFiles() {
  std::vector<std::string> files;
  char folder[260] = {};
  if (!CAudFileSys::GetWaveFileDir(folder, sizeof folder) || folder[0] == '\0') return files;
  if (!CAudFileSys::SetCurrentDir(folder)) return files;
  CAudEnumFiles* enumerator = nullptr;
  if (!CAudFileSys::CreateEnumerator(&enumerator) || enumerator == nullptr) return files;
  for (BOOL more = enumerator->First(); more; more = enumerator->Next()) {
    if (enumerator->IsDirectory()) continue;
    const std::string path = Join(folder, enumerator->GetName());
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_size == 0) continue;
    if (std::none_of(files.begin(), files.end(), [&](const std::string& f) { return SameNoCase(f, path); })) {
      files.push_back(path);
    }
  }
  CAudFileSys::DestroyEnumerator(enumerator);
  return files;
}

AudioSearchResult FindUnreferencedAudio(const std::vector<std::string>& candidates, const std::vector<ScanRoot>& roots,
                                        int startRoot, const AudioReferenceReader& read, const ScanProgress& progress,
                                        const FolderEntered& entered) {
  AudioSearchResult result;
  std::vector<std::string> referenced;
  ProjectWalk walk(read, progress, entered, &referenced);
  int total = 0;
  for (size_t i = startRoot < 0 ? 0 : static_cast<size_t>(startRoot); i < roots.size(); ++i) {
    struct stat st {};
    if (::lstat(roots[i].path.c_str(), &st) == 0) total += static_cast<int>(SubFolders(roots[i].path, st.st_dev).size());
  }
  int done = 0;
  for (size_t i = startRoot < 0 ? 0 : static_cast<size_t>(startRoot); i < roots.size(); ++i) {
    const AudioSearchEnd end = walk.Root(roots[i].path, &done, total);
    if (end != AudioSearchEnd::kDone) {
      result.end = end;
      result.failedPath = walk.failed;
      return result;
    }
  }
  std::vector<std::string> sorted = candidates;
  std::sort(sorted.begin(), sorted.end(), LessNoCase);
  std::sort(referenced.begin(), referenced.end(), LessNoCase);
  auto used = referenced.begin();
  for (const std::string& candidate : sorted) {
    while (used != referenced.end() && LessNoCase(*used, candidate)) ++used;
    if (used != referenced.end() && SameNoCase(*used, candidate)) continue;
    result.unreferenced.push_back(candidate);
  }
  return result;
}

}  // namespace kv::settings

CCleanAudioDiskDlg::CCleanAudioDiskDlg(CWnd* parent)
    : CGenDialog((RegisterCleanAudioDiskTemplate(), kTemplateId), parent) {}

BOOL CCleanAudioDiskDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  EnableFileButtons(FALSE);
  return TRUE;
}

void CCleanAudioDiskDlg::EnableFileButtons(BOOL on) {
  for (int id : {kPlayId, kDeleteId, kDeleteAllId}) {
    if (CWnd* button = GetDlgItem(id)) button->EnableWindow(on);
  }
}

void CCleanAudioDiskDlg::SetStatus(const CString& text) { ::SetDlgItemTextA(m_hWnd, kStatusId, text.GetString()); }

BOOL CCleanAudioDiskDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case kFindId:
        OnFind();
        return TRUE;
      case kPlayId:
        OnPlay();
        return TRUE;
      case kDeleteId:
        OnDelete();
        return TRUE;
      case kDeleteAllId:
        OnDeleteAll();
        return TRUE;
      default:
        break;
    }
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

void CCleanAudioDiskDlg::OnFind() {
  const CString question = Str(102,
                               "Warnung: Dieser Befehl löscht die Zwischenablage und das Rückgängig-Protokoll und kann nicht "
                               "rückgängig gemacht werden.\n\nMöchten Sie fortfahren?");
  const std::vector<CKorvantaDoc*> documents = CKorvantaDoc::GetDocuments();
  for (CKorvantaDoc* document : documents) {
    if (!document->SaveModified()) {
      OnCancel();
      return;
    }
  }
  if (AfxMessageBox(question.GetString(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
    OnCancel();
    return;
  }
  kv::CWaitCursorScope wait;
  // Deleted audio must not come back through an undo or a paste.
  for (CKorvantaDoc* document : documents) document->GetUndoHistory().Clear();
  CSeqClipboard::Get().Clear();
  Search();
}

void CCleanAudioDiskDlg::Search() {
  const std::vector<std::string> candidates = kv::settings::WaveFolderFiles();
  char folder[260] = {};
  if (!CAudFileSys::GetWaveFileDir(folder, sizeof folder) || folder[0] == '\0') return;
  const int start = static_cast<int>(::GetPrivateProfileIntA("CleanAudioDisk", "DriveScanStart", 0, "KORVANTA.INI"));
  kv::settings::AudioReferenceReader read = m_read;
  if (!read) {
    const CDocument* active = ::GetActiveDocument();
    const std::string activePath = active != nullptr ? active->GetPathName().GetString() : "";
    read = [activePath](const std::string& path, std::vector<std::string>* names) {
      return kv::settings::ReadAudioReferences(path, names, !activePath.empty() && kv::settings::SameNoCase(path, activePath));
    };
  }
  kv::settings::AudioSearchResult result;
  {
    CPercentDoneDlg window("Audio-Festplatte aufräumen", TRUE, this, FALSE);
    result = kv::settings::FindUnreferencedAudio(
        candidates, kv::settings::ScanRoots(), start, read,
        [&window](int done, int total) { return window.SetProgress(done, total > 0 ? total : 1) == FALSE; },
        [this](const std::string& folder) { SetStatus(folder.c_str()); });
  }
  if (result.end == kv::settings::AudioSearchEnd::kCannotOpen) {
    AfxMessageBox((Str(16417, "Datei kann nicht gefunden oder geöffnet werden.") + " " + result.failedPath.c_str()).GetString(),
                  MB_ICONEXCLAMATION);
    return;
  }
  if (result.end == kv::settings::AudioSearchEnd::kCannotRead) {
    const CString text = Str(16872,
                             "Diese Datei konnte von Korvanta nicht gelesen werden. Wenn Sie nicht von einem anderen Programm "
                             "erzeugt wurde, sollten Sie eine Sicherheitskopie dieser Datei einspielen, bevor Sie mit dem "
                             "Aufräumen der Audio-Festplatte fortfahren. Drücken Sie Hilfe für weitere Informationen.\n\n");
    AfxMessageBox((text + result.failedPath.c_str()).GetString(), MB_ICONEXCLAMATION);
    return;
  }
  if (result.end == kv::settings::AudioSearchEnd::kCancelled) return;
  ::SendDlgItemMessageA(m_hWnd, kListId, LB_RESETCONTENT, 0, 0);
  for (const std::string& path : result.unreferenced) {
    ::SendDlgItemMessageA(m_hWnd, kListId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path.c_str()));
  }
  const int count = static_cast<int>(result.unreferenced.size());
  if (count > 0) ::SendDlgItemMessageA(m_hWnd, kListId, LB_SETCURSEL, 0, 0);
  EnableFileButtons(count > 0 ? TRUE : FALSE);
  CString status;
  status.Format(Str(16893, "%d Dateien gefunden.").GetString(), count);
  SetStatus(status);
}

void CCleanAudioDiskDlg::EndPlayback() {
  m_bPlaying = FALSE;
  ::mciSendStringA("close wave", nullptr, 0, nullptr);
  ::SetDlgItemTextA(m_hWnd, kPlayId, Str(16799, "&Wiedergeben").GetString());
  for (int id : {kFindId, kDeleteId, kDeleteAllId}) {
    if (CWnd* button = GetDlgItem(id)) button->EnableWindow(TRUE);
  }
}

void CCleanAudioDiskDlg::OnPlay() {
  if (m_bPlaying) {
    ::mciSendStringA("stop wave notify", nullptr, 0, m_hWnd);
  } else {
    const LRESULT selected = ::SendDlgItemMessageA(m_hWnd, kListId, LB_GETCURSEL, 0, 0);
    if (selected >= 0) {
      char path[1024] = {};
      const LRESULT length = ::SendDlgItemMessageA(m_hWnd, kListId, LB_GETTEXTLEN, static_cast<WPARAM>(selected), 0);
      if (length >= 0 && length < static_cast<LRESULT>(sizeof path)) {
        ::SendDlgItemMessageA(m_hWnd, kListId, LB_GETTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(path));
      }
      m_bPlaying = TRUE;
      ::SetDlgItemTextA(m_hWnd, kPlayId, Str(16841, "&Stop").GetString());
      for (int id : {kFindId, kDeleteId, kDeleteAllId}) {
        if (CWnd* button = GetDlgItem(id)) button->EnableWindow(FALSE);
      }
      const std::string open = std::string("open waveaudio!") + path + " alias wave";
      if (::mciSendStringA(open.c_str(), nullptr, 0, m_hWnd) != 0) {
        AfxMessageBox(Str(16601, "Wave-Datei kann nicht abgespielt werden.").GetString(), MB_ICONEXCLAMATION);
        EndPlayback();
      } else if (::mciSendStringA("play wave notify", nullptr, 0, m_hWnd) != 0) {
        EndPlayback();
      }
    }
  }
  if (CWnd* list = GetDlgItem(kListId)) list->SetFocus();
}

LRESULT CCleanAudioDiskDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == MM_MCINOTIFY) {
    if (m_bPlaying) EndPlayback();
    return 0;
  }
  return CGenDialog::WindowProc(message, wParam, lParam);
}

BOOL CCleanAudioDiskDlg::DeleteEntry(int index) {
  char path[1024] = {};
  const LRESULT length = ::SendDlgItemMessageA(m_hWnd, kListId, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0 || length >= static_cast<LRESULT>(sizeof path)) return FALSE;
  ::SendDlgItemMessageA(m_hWnd, kListId, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(path));
  if (!CAudFileSys::Delete(path)) {
    CString text;
    text.Format("%s\"%s\"", Str(17070, "Datei kann nicht gelöscht werden: ").GetString(), path);
    AfxMessageBox(text.GetString(), MB_ICONEXCLAMATION);
    return FALSE;
  }
  ::SendDlgItemMessageA(m_hWnd, kListId, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
  return TRUE;
}

void CCleanAudioDiskDlg::OnDelete() {
  const LRESULT selected = ::SendDlgItemMessageA(m_hWnd, kListId, LB_GETCURSEL, 0, 0);
  if (selected >= 0 && DeleteEntry(static_cast<int>(selected))) {
    const LRESULT count = ::SendDlgItemMessageA(m_hWnd, kListId, LB_GETCOUNT, 0, 0);
    if (count <= 0) {
      EnableFileButtons(FALSE);
    } else {
      ::SendDlgItemMessageA(m_hWnd, kListId, LB_SETCURSEL, static_cast<WPARAM>(std::min<LRESULT>(selected, count - 1)), 0);
    }
  }
  if (CWnd* list = GetDlgItem(kListId)) list->SetFocus();
}

void CCleanAudioDiskDlg::OnDeleteAll() {
  if (AfxMessageBox(Str(103, "Alle aufgelisteten Dateien löschen?").GetString(), MB_OKCANCEL | MB_ICONEXCLAMATION | MB_HELP) ==
      IDCANCEL) {
    return;
  }
  BOOL failed = FALSE;
  for (LRESULT i = ::SendDlgItemMessageA(m_hWnd, kListId, LB_GETCOUNT, 0, 0) - 1; i >= 0; --i) {
    if (!DeleteEntry(static_cast<int>(i))) failed = TRUE;
  }
  EnableFileButtons(failed);
  SetFocus();
}

void CCleanAudioDiskDlg::OnOK() { OnCancel(); }

void CCleanAudioDiskDlg::OnCancel() {
  if (m_bPlaying) ::mciSendStringA("stop wave", nullptr, 0, nullptr);
  m_bPlaying = FALSE;
  ::mciSendStringA("close wave", nullptr, 0, nullptr);
  CGenDialog::OnCancel();
}
