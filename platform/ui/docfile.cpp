// The file side of documents: open, save, the save question and the file commands.
#include "platform/ui/docfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "platform/ui/docview.h"
#include "platform/win/path.h"

namespace kv::ui {

namespace {
std::mutex& FaultMutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void(const std::string&)>& Fault() {
  static std::function<void(const std::string&)> fault;
  return fault;
}
// A replacing write's temporary file: the target's name, this mark and six letters or digits.
// The mark keeps a user's own "song.kvp.backup" from ever being taken for one.
constexpr char kTempMark[] = ".~kvsave-";
constexpr std::size_t kTempRandom = 6;

// A write killed half-way leaves its temporary file beside the target; the next write of the
// same target removes those, and only those.
void RemoveStaleTemps(const std::string& target) {
  const std::filesystem::path path(target);
  const std::string prefix = path.filename().string() + kTempMark;
  auto isTemp = [&prefix](const std::string& entry) {
    return entry.size() == prefix.size() + kTempRandom && entry.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(), [](char c) {
             return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
  };
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  std::vector<std::filesystem::path> stale;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code kind;
    if (entry.is_regular_file(kind) && !entry.is_symlink(kind) && isTemp(entry.path().filename().string())) {
      stale.push_back(entry.path());
    }
  }
  for (const auto& file : stale) std::filesystem::remove(file, ec);
}
}  // namespace

void SetReplacingWriteFault(std::function<void(const std::string& path)> fault) {
  std::lock_guard lock(FaultMutex());
  Fault() = std::move(fault);
}

void WriteFileReplacing(const std::string& path, const std::function<void(CFile& file)>& write) {
  const std::string target = kv::path::ToPosix(path);
  if (target.empty()) throw CFileException(CFileException::badPath, -1, path.c_str());
  RemoveStaleTemps(target);
  std::string temp = target + kTempMark + std::string(kTempRandom, 'X');
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    throw CFileException(errno == ENOSPC ? CFileException::diskFull : CFileException::accessDenied, -1, path.c_str());
  }
  struct stat old {};
  ::fchmod(fd, ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
  ::close(fd);
  try {
    CFile file(temp.c_str(), CFile::modeReadWrite);
    write(file);
    std::function<void(const std::string&)> fault;
    {
      std::lock_guard lock(FaultMutex());
      fault = Fault();
    }
    if (fault) fault(path);
    file.Flush();
    file.Close();
  } catch (...) {
    std::remove(temp.c_str());
    throw;
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    std::remove(temp.c_str());
    throw CFileException(CFileException::accessDenied, -1, path.c_str());
  }
}

}  // namespace kv::ui

// ---- CDocument ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
ON_COMMAND(ID_FILE_CLOSE, OnFileClose)
ON_COMMAND(ID_FILE_SAVE, OnFileSave)
ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
END_MESSAGE_MAP()

namespace {
// The name a document is known by in questions: its file name, else its title.
CString DisplayName(const CString& path, const CString& title) {
  if (path.IsEmpty()) return title.IsEmpty() ? CString("Unbenannt") : title;
  const std::string p = path.GetString();
  const size_t slash = p.find_last_of("/\\");
  return CString(slash == std::string::npos ? p.c_str() : p.substr(slash + 1).c_str());
}
}  // namespace

void CDocument::Serialize(CArchive&) {}

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.Empty();
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnOpenDocument(LPCSTR path) {
  CFile file;
  CFileException error;
  if (path == nullptr || !file.Open(path, CFile::modeRead | CFile::shareDenyWrite, &error)) {
    ReportSaveLoadException(path, &error, FALSE, 0);
    return FALSE;
  }
  DeleteContents();
  // Modified while it loads, so that a failed load is not taken for a clean document.
  SetModifiedFlag(TRUE);
  try {
    CArchive archive(&file, CArchive::load);
    archive.m_pDocument = this;
    Serialize(archive);
    file.Close();
  } catch (const CException& e) {
    file.Abort();
    DeleteContents();
    ReportSaveLoadException(path, &e, FALSE, 0);
    return FALSE;
  }
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnSaveDocument(LPCSTR path) {
  try {
    if (path == nullptr) throw CFileException(CFileException::badPath);
    kv::ui::WriteFileReplacing(path, [this](CFile& file) {
      CArchive archive(&file, CArchive::store);
      archive.m_pDocument = this;
      Serialize(archive);
      archive.Flush();
    });
  } catch (const CException& e) {
    ReportSaveLoadException(path, &e, TRUE, 0);
    return FALSE;
  }
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::PromptSaveFileName(CString& path) {
  CFileDialog dialog(FALSE, nullptr, path.IsEmpty() ? nullptr : path.GetString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     "Alle Dateien (*.*)|*.*||");
  if (dialog.DoModal() != IDOK) return FALSE;
  path = dialog.GetPathName();
  return TRUE;
}

BOOL CDocument::DoSave(LPCSTR path, BOOL replace) {
  CString name = path != nullptr ? CString(path) : CString();
  if (name.IsEmpty()) {
    name = m_strPathName;
    if (name.IsEmpty()) name = m_strTitle;
    if (!PromptSaveFileName(name)) return FALSE;
  }
  // The write replaces the target only when complete, so a failure leaves nothing to clean up.
  if (!OnSaveDocument(name)) return FALSE;
  if (replace) SetPathName(name);
  return TRUE;
}

BOOL CDocument::DoFileSave() {
  if (m_strPathName.IsEmpty()) return DoSave(nullptr);
  CFileStatus status{};
  // A read-only file is saved under a new name.
  if (CFile::GetStatus(m_strPathName, status) && (status.m_attribute & 0x01) != 0) return DoSave(nullptr);
  return DoSave(m_strPathName);
}

BOOL CDocument::SaveModified() {
  if (!IsModified()) return TRUE;
  CString prompt;
  prompt.Format("Änderungen an %s speichern?", DisplayName(m_strPathName, m_strTitle).GetString());
  switch (AfxMessageBox(prompt, MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDCANCEL:
      return FALSE;
    case IDYES:
      return DoFileSave();
    default:
      return TRUE;
  }
}

BOOL CDocument::CanCloseFrame(CFrameWnd* frame) {
  for (CView* view : m_viewList) {
    if (view->GetParentFrame() != frame) return TRUE;
  }
  return SaveModified();
}

void CDocument::ReportSaveLoadException(LPCSTR path, const CException* e, BOOL saving, UINT defaultId) {
  if (dynamic_cast<const CUserException*>(e) != nullptr) return;
  CString text;
  if (e != nullptr && dynamic_cast<const CFileException*>(e) != nullptr) {
    text = e->what();
  } else if (defaultId != 0) {
    text = kv::ui::LoadResString(defaultId);
  }
  if (text.IsEmpty()) {
    text.Format(saving ? "Fehler beim Speichern von %s." : "Fehler beim Öffnen von %s.",
                path != nullptr ? path : DisplayName(m_strPathName, m_strTitle).GetString());
  }
  AfxMessageBox(text, MB_ICONEXCLAMATION);
}

void CDocument::OnFileClose() {
  if (!SaveModified()) return;
  OnCloseDocument();
}

void CDocument::OnFileSave() { DoFileSave(); }

void CDocument::OnFileSaveAs() { DoSave(nullptr); }
