#include "audio/ui/missingfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "audio/base/audapi.h"
#include "audio/base/audstrings.h"
#include "audio/base/filesys.h"
#include "platform/ui/app.h"
#include "platform/ui/copyprogress.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr UINT kMissingTemplate = 129;
constexpr UINT kFindTemplate = 147;
constexpr int kPathItem = 1003;
constexpr int kNoToAllButton = 1002;
constexpr int kCopyRadio = 1055;
constexpr int kMoveRadio = 1056;
// The move's progress title; its number is taken by the bit-depth list of the engine's strings.
constexpr const char* kMoveTitle = "Verschieben der Datei";

void RegisterTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    using kv::ui::MakeDialogItem;
    kv::ui::DialogTemplate missing;
    missing.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    missing.caption = "Audiodatei fehlt!";
    missing.cx = 336;
    missing.cy = 69;
    missing.items = {
        MakeDialogItem(IDOK, "BUTTON", "Ja", BS_DEFPUSHBUTTON | WS_TABSTOP, 79, 48, 50, 14),
        MakeDialogItem(IDCANCEL, "BUTTON", "Nein", BS_PUSHBUTTON | WS_TABSTOP, 143, 48, 50, 14),
        MakeDialogItem(kNoToAllButton, "BUTTON", "Nein f\xC3\xBCr alle", BS_PUSHBUTTON | WS_TABSTOP, 207, 48, 50, 14),
        MakeDialogItem(kPathItem, "STATIC", "'%s'", SS_CENTER, 7, 19, 322, 8),
        MakeDialogItem(static_cast<UINT>(-1), "STATIC", "Die folgende Datei kann nicht gefunden werden:", SS_CENTER, 7, 7,
                       322, 8),
        MakeDialogItem(static_cast<UINT>(-1), "STATIC", "M\xC3\xB6" "chten Sie nach ihr suchen?", SS_CENTER, 7, 31, 322, 8),
    };
    kv::ui::RegisterDialogTemplate(kv::audio::AudModule(), kMissingTemplate, missing);

    kv::ui::DialogTemplate find;
    find.style = WS_CHILD | WS_VISIBLE | DS_CONTROL;
    find.cx = 244;
    find.cy = 70;
    find.items = {
        MakeDialogItem(1119, "BUTTON", "", BS_GROUPBOX, 7, 2, 230, 40),
        MakeDialogItem(kCopyRadio, "BUTTON", "In das Projektverzeichnis &kopieren", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP,
                       14, 12, 200, 10),
        MakeDialogItem(kMoveRadio, "BUTTON", "In das Projektverzeichnis &verschieben", BS_AUTORADIOBUTTON, 14, 26, 200, 10),
    };
    kv::ui::RegisterDialogTemplate(kv::audio::AudModule(), kFindTemplate, find);
  });
}

struct SearchState {
  bool skipAll = false;
  std::string lastFound;
  int transfer = 0;
};
SearchState& Search() {
  static SearchState* state = new SearchState();
  return *state;
}

// Folder and file name, split at either separator (names saved on other systems use "\").
std::string FolderOf(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}
std::string NameOf(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}
std::string TitleOf(const std::string& path) {
  std::string name = NameOf(path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}
bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The same file by canonical name, compared exactly.
bool SamePath(const std::string& a, const std::string& b) {
  IFileSys* fs = kv::audio::AudFileSys();
  char ca[260], cb[260];
  if (fs != nullptr && SUCCEEDED(fs->GetCanonName(a.c_str(), ca, sizeof(ca))) &&
      SUCCEEDED(fs->GetCanonName(b.c_str(), cb, sizeof(cb)))) {
    return std::strcmp(ca, cb) == 0;
  }
  return a == b;
}

}  // namespace

// ---- the question ------------------------------------------------------------------------------

CMissingAudioDialog::CMissingAudioDialog(const CString& expectedPath, CWnd* parent) : m_strExpected(expectedPath) {
  RegisterTemplates();
  m_pParentWnd = parent;
}

const kv::ui::DialogTemplate* CMissingAudioDialog::GetTemplate() const {
  return kv::ui::FindDialogTemplate(kv::audio::AudModule(), MAKEINTRESOURCEA(kMissingTemplate));
}

BOOL CMissingAudioDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  char format[81] = {0};
  ::GetDlgItemTextA(m_hWnd, kPathItem, format, sizeof(format));
  char text[256] = {0};
  std::snprintf(text, sizeof(text), format, m_strExpected.GetString());
  ::SetDlgItemTextA(m_hWnd, kPathItem, text);
  return TRUE;
}

BOOL CMissingAudioDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case IDOK:
      EndDialog(kYes);
      return TRUE;
    case IDCANCEL:
      EndDialog(kNo);
      return TRUE;
    case kNoToAllButton:
      EndDialog(kNoToAll);
      return TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}

// ---- the file dialog ---------------------------------------------------------------------------

CFindMissingFileDlg::CFindMissingFileDlg(BOOL open, const char* defaultExtension, const char* fileName, DWORD flags,
                                         const char* filter, CWnd* parent)
    : CFileDialog(open, defaultExtension, fileName, flags | OFN_ENABLETEMPLATE,
                  filter != nullptr ? filter : "All Files (*.*)|*.*||", parent),
      m_title(kv::audio::AudString(IDS_AUD_FIND_MISSING_TITLE)) {
  RegisterTemplates();
  if (m_title.size() > 64) m_title.resize(64);
  m_ofn.hInstance = kv::audio::AudModule();
  m_ofn.lpTemplateName = MAKEINTRESOURCEA(kFindTemplate);
  m_ofn.lpstrTitle = m_title.c_str();
}

BOOL CFindMissingFileDlg::OnInitDialog() {
  const BOOL result = CFileDialog::OnInitDialog();
  UpdateData(FALSE);
  return result;
}

void CFindMissingFileDlg::DoDataExchange(CDataExchange* dx) {
  CFileDialog::DoDataExchange(dx);
  if (dx->PrepareCtrl(kCopyRadio) != nullptr) DDX_Radio(dx, kCopyRadio, m_nTransfer);
}

BOOL CFindMissingFileDlg::OnFileNameOK() {
  UpdateData(TRUE);
  return FALSE;
}

// ---- the search ----------------------------------------------------------------------------------

namespace kv::audio {

int GetMissingFileTransfer() { return Search().transfer; }
void SetMissingFileTransfer(int transfer) { Search().transfer = transfer == 1 ? 1 : 0; }

bool CopyToNewFile(const std::string& source, const std::string& target, const CopyStep& step) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         (st.st_mode & 0777) | S_IWUSR | S_IRUSR);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buffer[1 << 16];
  const auto total = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t copied = 0;
  if (step) ok = step(0, total);
  while (ok) {
    const ssize_t got = ::read(in, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      ok = put > 0;
      if (ok) done += put;
    }
    copied += static_cast<std::uint64_t>(got);
    if (ok && step) ok = step(copied, total);
  }
  ::close(in);
  if (::fchmod(out, (st.st_mode & 0777) | S_IWUSR) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(target.c_str());
  return ok;
}

bool MoveToNewFile(const std::string& source, const std::string& target, const CopyStep& step) {
  // A hard link never replaces a file; the source name goes once the target holds the data.
  if (::link(source.c_str(), target.c_str()) == 0) {
    ::unlink(source.c_str());
    ::chmod(target.c_str(), 0644 | S_IWUSR);
    return true;
  }
  if (errno == EEXIST) return false;
  if (!CopyToNewFile(source, target, step)) return false;
  ::unlink(source.c_str());
  return true;
}

void ResetMissingFileAsking() {
  Search().skipAll = false;
  Search().lastFound.clear();
}

BOOL FindMissingFileAsking(CEventArchive*, char* path, int size, bool storedExternal) {
  SearchState& s = Search();
  if (path == nullptr || size <= 0 || s.skipAll) return FALSE;
  const std::string expected = path;
  const std::string expectedName = NameOf(expected);
  std::string candidate = expected;
  bool found = false;
  if (!s.lastFound.empty()) {
    candidate = Join(FolderOf(s.lastFound), expectedName);
    found = FileExists(candidate);
  }
  if (!found) {
    CMissingAudioDialog question(CString(expected.c_str()), nullptr);
    const INT_PTR answer = question.DoModal();
    if (answer == CMissingAudioDialog::kNoToAll) s.skipAll = true;
    if (answer != CMissingAudioDialog::kYes) return FALSE;
    const std::string filter = AudString(IDS_AUD_FIND_MISSING_FILTER);
    for (;;) {
      CFindMissingFileDlg dialog(TRUE, "wav", candidate.c_str(),
                                 OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_SHOWHELP | OFN_HIDEREADONLY,
                                 filter.c_str(), nullptr);
      dialog.m_nTransfer = s.transfer;
      if (dialog.DoModal() != IDOK) return FALSE;
      s.transfer = dialog.m_nTransfer == 1 ? 1 : 0;
      candidate = dialog.GetPathName().GetString();
      if (EqualNoCase(TitleOf(candidate), TitleOf(expected)) && FileExists(candidate)) break;
      if (!EqualNoCase(TitleOf(candidate), TitleOf(expected))) {
        MessageBoxA(nullptr, AudString(IDS_AUD_WRONG_FILE), AudString(IDS_AUD_WRONG_FILE_CAPTION), MB_OK | MB_ICONEXCLAMATION);
      }
      candidate = Join(FolderOf(candidate), expectedName);
    }
  }
  s.lastFound = candidate;
  std::string used = candidate;
  if (!SamePath(candidate, expected) && !storedExternal) {
    // Into the data folder under the stored name only, never over a file there, with the
    // progress window owned by the main window.
    const bool move = s.transfer == 1;
    const char* title = move ? kMoveTitle : AudString(IDS_AUD_COPY_FILE);
    bool done = false;
    {
      CWnd* main = AfxGetMainWnd();
      kv::ui::CopyProgress progress(main != nullptr ? main->GetSafeHwnd() : nullptr, title, NameOf(candidate));
      const CopyStep step = [&progress](std::uint64_t copied, std::uint64_t total) { return progress.Step(copied, total); };
      done = move ? MoveToNewFile(candidate, expected, step) : CopyToNewFile(candidate, expected, step);
    }
    if (done) {
      used = expected;
    } else {
      char text[1024];
      std::snprintf(text, sizeof(text), AudString(IDS_AUD_TRANSFER_FAILED), title, expected.c_str());
      MessageBoxA(nullptr, text, title, MB_OK | MB_ICONEXCLAMATION);
      s.lastFound.clear();
    }
  }
  CopyText(path, size, used.c_str());
  return TRUE;
}

}  // namespace kv::audio
