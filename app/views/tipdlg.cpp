#include "app/views/tipdlg.h"

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "app/dialogs/smalldlgs.h"
#include "app/framework/baseapp.h"
#include "app/views/viewstrings.h"
#include "base/pathutil.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"

namespace {

constexpr const char* kSection = "Tip";
CString g_tipPathForTesting;

void RegisterTipTemplate() {
  RegisterDialogTemplateOnce(
      CTipDlg::kTemplateId, "Tip des Tages", 231, 178,
      {MakeDialogItem(CTipDlg::kFrameId, "STATIC", "", SS_LEFT, 7, 7, 217, 126),
       MakeDialogItem(CTipDlg::kTipId, "STATIC", "", SS_LEFT, 20, 40, 196, 88),
       // A row of its own: beside the buttons its text would run under them.
       MakeDialogItem(CTipDlg::kStartUpId, "BUTTON", "&Tips beim Programmstart anzeigen",
                      BS_AUTOCHECKBOX | WS_TABSTOP, 7, 140, 217, 12),
       MakeDialogItem(CTipDlg::kNextTipId, "BUTTON", "&Nächster Tip", BS_PUSHBUTTON | WS_TABSTOP, 116, 157, 50, 14),
       MakeDialogItem(IDOK, "BUTTON", "&Schließen", BS_DEFPUSHBUTTON | WS_TABSTOP, 174, 157, 50, 14)});
}

int IniInt(const char* key, int fallback) {
  CBaseApp* app = GetBaseApp();
  return app != nullptr ? app->GetIniInt(key, fallback, kSection) : fallback;
}

CString IniString(const char* key) {
  CString value;
  if (CBaseApp* app = GetBaseApp()) app->GetIniString(value, key, "", kSection);
  return value;
}

void WriteIni(const char* key, const char* value) {
  if (CBaseApp* app = GetBaseApp()) app->WriteIniString(key, value, kSection);
}

// The file's modification time as ctime writes it, without the new line.
std::string ModificationText(std::FILE* file) {
  struct stat st {};
  if (::fstat(::fileno(file), &st) != 0) return std::string();
  char buffer[64] = {};
  const std::time_t when = st.st_mtime;
  if (::ctime_r(&when, buffer) == nullptr) return std::string();
  std::string text = buffer;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void WarnDamaged() { AfxMessageBox(kv::ui::LoadResString(kIdsTipFileDamaged), MB_OK | MB_ICONEXCLAMATION); }

// Reads the tip file a character at a time, going on at its start at the end; a second end in
// one tip means the file holds no tip to finish.
class TipReader {
 public:
  explicit TipReader(std::FILE* file) : m_file(file) {}
  int Next() {
    if (m_pending != EOF) {
      const int c = m_pending;
      m_pending = EOF;
      return c;
    }
    int c = std::fgetc(m_file);
    if (c != EOF) return c;
    if (++m_ends > 1) return EOF;
    if (std::fseek(m_file, 0, SEEK_SET) != 0) {
      m_rewindFailed = true;
      return EOF;
    }
    return std::fgetc(m_file);
  }
  void Unread(int c) { m_pending = c; }
  // Skips "\r\n" or "\n" when one comes next.
  void SkipLineBreaks(bool many) {
    for (;;) {
      int c = Next();
      if (c == '\r') c = Next();
      if (c != '\n') {
        Unread(c);
        return;
      }
      if (!many) return;
    }
  }
  bool NextIsLineBreak() {
    int c = Next();
    if (c == '\r') {
      const int d = Next();
      if (d == '\n') return true;
      Unread(d);
      return true;
    }
    if (c == '\n') return true;
    Unread(c);
    return false;
  }
  bool RewindFailed() const { return m_rewindFailed; }

 private:
  std::FILE* m_file;
  int m_pending = EOF;
  int m_ends = 0;
  bool m_rewindFailed = false;
};

}  // namespace

CString CTipDlg::GetTipFilePath() {
  if (!g_tipPathForTesting.IsEmpty()) return g_tipPathForTesting;
  char path[4096] = {};
  if (!GetModuleDirFile(nullptr, path, sizeof path, "TipOfTheDay.txt")) return CString();
  return CString(path);
}

void CTipDlg::SetTipFilePathForTesting(const char* path) { g_tipPathForTesting = path != nullptr ? path : ""; }

CTipDlg::CTipDlg(CWnd* parent) : CGenDialog((RegisterTipTemplate(), kTemplateId), parent) {
  RegisterViewStrings();
  m_bStartUp = IniInt("StartUp", 1);
  long position = IniInt("FilePos", 0);
  const CString path = GetTipFilePath();
  m_pFile = path.IsEmpty() ? nullptr : std::fopen(path, "rb");
  if (m_pFile == nullptr) {
    m_strTip = kv::ui::LoadResString(kIdsTipFileMissing);
    return;
  }
  const std::string stamp = ModificationText(m_pFile);
  if (stamp != IniString("TimeStamp").GetString()) {
    position = 0;
    WriteIni("TimeStamp", stamp.c_str());
  }
  if (position < 0 || std::fseek(m_pFile, position, SEEK_SET) != 0) {
    WarnDamaged();
  } else {
    GetNextTipString(m_strTip);
  }
}

CTipDlg::~CTipDlg() {
  if (m_pFile == nullptr) return;
  WriteIni("FilePos", std::to_string(std::ftell(m_pFile)).c_str());
  std::fclose(m_pFile);
}

void CTipDlg::GetNextTipString(CString& out) {
  out.Empty();
  if (m_pFile == nullptr) return;
  TipReader reader(m_pFile);
  std::string tip;
  bool inside = false;
  bool finished = false;
  while (!finished) {
    const int c = reader.Next();
    if (c == EOF) {
      if (reader.RewindFailed()) {
        WarnDamaged();
      } else {
        // A whole pass without an ended tip: the file holds none.
        tip = kv::ui::LoadResString(kIdsTipFileDamaged).GetString();
      }
      out = tip.c_str();
      return;
    }
    if (!inside) {
      if (c == '>') {
        inside = true;
        reader.SkipLineBreaks(false);
      }
      continue;
    }
    switch (c) {
      case '>':
        break;
      case '\r':
        break;
      case '\n':
        tip += ' ';
        break;
      case '\\': {
        const int d = reader.Next();
        if (d == 'n') {
          tip += "\r\n";
          reader.SkipLineBreaks(true);
        } else if (d == 'p') {
          tip += "\r\n\r\n";
          reader.SkipLineBreaks(true);
        } else {
          tip += '\\';
          reader.Unread(d);
        }
        break;
      }
      case '<':
        if (reader.NextIsLineBreak()) finished = true;
        break;
      default:
        tip += static_cast<char>(c);
        break;
    }
  }
  while (!tip.empty() && (tip.back() == ' ' || tip.back() == '\t')) tip.pop_back();
  out = tip.c_str();
}

BOOL CTipDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  if (m_pFile == nullptr) {
    if (CWnd* next = GetDlgItem(kNextTipId)) next->EnableWindow(FALSE);
  }
  if (CWnd* close = GetDlgItem(IDOK)) {
    close->SetFocus();
    // The dialog is not shown yet: the focus moves again once it is.
    PostMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(close->GetSafeHwnd()), TRUE);
  }
  return FALSE;
}

void CTipDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  DDX_Check(dx, kStartUpId, m_bStartUp);
  DDX_Text(dx, kTipId, m_strTip);
}

void CTipDlg::OnOK() {
  CGenDialog::OnOK();
  WriteIni("StartUp", m_bStartUp ? "1" : "0");
}

BOOL CTipDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kNextTipId && HIWORD(wParam) == BN_CLICKED) {
    GetNextTipString(m_strTip);
    SetDlgItemText(kTipId, m_strTip);
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

LRESULT CTipDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC &&
      reinterpret_cast<HWND>(lParam) == ::GetDlgItem(m_hWnd, kTipId)) {
    ::SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
    return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
  }
  if (message == WM_PAINT) {
    const LRESULT result = CGenDialog::WindowProc(message, wParam, lParam);
    Paint();
    return result;
  }
  return CGenDialog::WindowProc(message, wParam, lParam);
}

void CTipDlg::Paint() {
  CWnd* frame = GetDlgItem(kFrameId);
  if (frame == nullptr) return;
  CRect rect;
  frame->GetWindowRect(&rect);
  ScreenToClient(&rect);
  CClientDC dc(this);
  dc.FillSolidRect(&rect, RGB(255, 255, 255));
  int bitmapWidth = 0, bitmapHeight = 24;
  if (HBITMAP bitmap = ::LoadBitmapA(nullptr, MAKEINTRESOURCEA(893))) {
    BITMAP info{};
    ::GetObjectA(bitmap, sizeof info, &info);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = ::SelectObject(memory.GetSafeHdc(), bitmap);
    bitmapWidth = info.bmWidth;
    bitmapHeight = info.bmHeight;
    dc.BitBlt(rect.left, rect.top, rect.Width(), bitmapHeight, &memory, 0, 0, SRCCOPY);
    ::SelectObject(memory.GetSafeHdc(), old);
    ::DeleteObject(bitmap);
  }
  CRect text(rect.left + bitmapWidth + 4, rect.top, rect.right, rect.top + bitmapHeight);
  dc.SetBkMode(TRANSPARENT);
  const CString caption = kv::ui::LoadResString(kIdsDidYouKnow);
  dc.DrawText(caption.GetString(), caption.GetLength(), &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}
