#include "settings/export/realaudio.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "app/dialogs/smalldlgs.h"
#include "base/helpfile.h"
#include "base/strres.h"
#include "base/waitcursor.h"
#include "core/seq.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"
#include "platform/win/path.h"
#include "settings/export/besideprogram.h"

namespace {

constexpr UINT kIdsNoEncoder = 17111, kIdsSheetCaption = 17113, kIdsNoTarget = 17114, kIdsEncodingFailed = 16960;
using E = CRealAudioExport;

void RegisterStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {kIdsNoEncoder, "RealAudio-DLLs wurden nicht richtig initialisiert.\nPrüfen Sie die Installation von PNC3250.dll."},
        {kIdsSheetCaption, "RealAudio-Einstellungen"},
        {kIdsNoTarget, "Wählen Sie mindestens ein Ziel."},
        {kIdsEncodingFailed, "Audio kann nicht exportiert werden, weil bei der Kodierung ein Fehler aufgetreten ist.\nEventuell ist "
                             "das gewählte Ausgabeformat nicht zu diesem Encoder kompatibel."}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

kv::ui::DialogItemTemplate Label(const char* text, int x, int y, int cx, int id = -1) {
  return MakeDialogItem(static_cast<UINT>(id), "STATIC", text, 0, x, y, cx, 10);
}
kv::ui::DialogItemTemplate Check(int id, const char* text, int x, int y, int cx = 160) {
  return MakeDialogItem(id, "BUTTON", text, BS_AUTOCHECKBOX | WS_TABSTOP, x, y, cx, 10);
}
kv::ui::DialogItemTemplate Radio(int id, const char* text, int x, int y, bool first) {
  return MakeDialogItem(id, "BUTTON", text, BS_AUTORADIOBUTTON | WS_TABSTOP | (first ? WS_GROUP : 0), x, y, 160, 10);
}
kv::ui::DialogItemTemplate Group(const char* text, int x, int y, int cx, int cy) {
  return MakeDialogItem(static_cast<UINT>(-1), "BUTTON", text, BS_GROUPBOX | WS_GROUP, x, y, cx, cy);
}

void RegisterTemplates() {
  RegisterDialogTemplateOnce(
      E::kSettingsTemplate, "Einstellungen", 230, 170,
      {Label("Dateiname:", 7, 9, 50), Label("", 60, 9, 163, E::kFileId), Label("&Titel:", 7, 27, 50),
       MakeDialogItem(E::kTitleId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 25, 163, 12), Label("&Autor:", 7, 43, 50),
       MakeDialogItem(E::kAuthorId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 41, 163, 12), Label("Copyright:", 7, 59, 50),
       MakeDialogItem(E::kCopyrightId, "EDIT", "", ES_MULTILINE | ES_AUTOVSCROLL | WS_BORDER | WS_TABSTOP, 60, 57, 163, 30),
       Group("Optionen", 7, 95, 216, 56), Check(E::kPerfectPlayId, "&Perfect Play aktivieren", 15, 107),
       Check(E::kMobilePlayId, "&Mobile Play aktivieren", 15, 121), Check(E::kSelectiveRecordId, "&Selective Record aktivieren", 15, 135)});
  RegisterDialogTemplateOnce(
      E::kFormatsTemplate, "Formate", 230, 190,
      {Group("Zieldatenrate", 7, 7, 216, 94), Check(1915, "28k-Modem", 15, 19), Check(1916, "56k-Modem", 15, 32),
       Check(1917, "Einfach-ISDN", 15, 45), Check(1918, "Dual-ISDN", 15, 58), Check(1919, "xDSL/Kabel-Modem", 15, 71),
       Check(1920, "Netzwerk (LAN)", 15, 84), Check(E::kStreamId, "RA 5.0 kompatiblen Stream einschließen", 7, 105, 216),
       Group("Art des Inhalts", 7, 119, 216, 64), Radio(1922, "Stimme", 15, 131, true),
       Radio(1923, "Stimme mit Hintergrundmusik", 15, 143, false), Radio(1924, "Musik/Gesang", 15, 155, false),
       Radio(1925, "Stereo-Musik", 15, 167, false)});
  RegisterDialogTemplateOnce(E::kProgressTemplate, "RealAudio(TM)-Kodierung", 200, 60,
                             {Label("Kodiere RA-Dateien...", 7, 7, 186, E::kProgressTextId),
                              MakeDialogItem(E::kProgressBarId, PROGRESS_CLASS, "", WS_BORDER, 7, 20, 186, 10),
                              MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 75, 38, 50, 14)});
}

std::string DialogText(HWND page, int id) {
  const int length = ::GetWindowTextLengthA(::GetDlgItem(page, id));
  std::string text(static_cast<std::size_t>(std::max(0, length)) + 1, '\0');
  ::GetDlgItemTextA(page, id, text.data(), static_cast<int>(text.size()));
  text.resize(std::strlen(text.c_str()));
  return text;
}
bool Checked(HWND page, int id) { return ::SendDlgItemMessageA(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void SetCheck(HWND page, int id, bool on) { ::SendDlgItemMessageA(page, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

// Copies at most `size` - 1 bytes, whole UTF-8 characters only; false when the text had to be cut.
bool CopyField(char* field, std::size_t size, const std::string& text) {
  std::size_t keep = std::min(text.size(), size - 1);
  while (keep > 0 && keep < text.size() && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  std::memcpy(field, text.data(), keep);
  field[keep] = '\0';
  return keep == text.size();
}

// The sheet's Help button, told to the active page.
bool IsHelp(LPARAM lParam) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  return header != nullptr && header->code == PSN_HELP;
}

class CSettingsPage final : public CPropertyPage {
 public:
  explicit CSettingsPage(CRealAudioExport* owner) : CPropertyPage(E::kSettingsTemplate), m_owner(owner) { m_psp.dwFlags |= PSP_HASHELP; }
  BOOL OnSetActive() override {
    HWND page = m_hWnd;
    ::SetDlgItemTextA(page, E::kFileId, m_owner->m_target != nullptr ? m_owner->m_target : "");
    if (!m_owner->m_title.empty()) ::SetDlgItemTextA(page, E::kTitleId, m_owner->m_title.c_str());
    if (!m_owner->m_author.empty()) ::SetDlgItemTextA(page, E::kAuthorId, m_owner->m_author.c_str());
    if (!m_owner->m_copyright.empty()) ::SetDlgItemTextA(page, E::kCopyrightId, m_owner->m_copyright.c_str());
    for (int id : {E::kTitleId, E::kAuthorId, E::kCopyrightId}) ::SendDlgItemMessageA(page, id, EM_SETMODIFY, FALSE, 0);
    SetCheck(page, E::kPerfectPlayId, m_owner->m_perfectPlay != 0);
    SetCheck(page, E::kMobilePlayId, m_owner->m_mobilePlay != 0);
    SetCheck(page, E::kSelectiveRecordId, m_owner->m_selectiveRecord != 0);
    return CPropertyPage::OnSetActive();
  }
  BOOL OnKillActive() override {
    HWND page = m_hWnd;
    const std::pair<int, std::string*> edits[] = {
        {E::kTitleId, &m_owner->m_title}, {E::kAuthorId, &m_owner->m_author}, {E::kCopyrightId, &m_owner->m_copyright}};
    for (const auto& [id, text] : edits) {
      if (::SendDlgItemMessageA(page, id, EM_GETMODIFY, 0, 0) == 0) continue;
      *text = DialogText(page, id);
      ::SendDlgItemMessageA(page, id, EM_SETMODIFY, FALSE, 0);
    }
    m_owner->m_perfectPlay = Checked(page, E::kPerfectPlayId) ? 1 : 0;
    m_owner->m_mobilePlay = Checked(page, E::kMobilePlayId) ? 1 : 0;
    m_owner->m_selectiveRecord = Checked(page, E::kSelectiveRecordId) ? 1 : 0;
    return TRUE;
  }

 protected:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (IsHelp(lParam)) {
      kv::ShowDialogHelp(m_hWnd, E::kSettingsTemplate);
      return TRUE;
    }
    return CPropertyPage::OnNotify(wParam, lParam, result);
  }

 private:
  CRealAudioExport* m_owner;
};

class CFormatsPage final : public CPropertyPage {
 public:
  explicit CFormatsPage(CRealAudioExport* owner) : CPropertyPage(E::kFormatsTemplate), m_owner(owner) { m_psp.dwFlags |= PSP_HASHELP; }
  BOOL OnSetActive() override {
    HWND page = m_hWnd;
    for (int i = 0; i < 6; ++i) SetCheck(page, E::kFirstTargetId + i, m_owner->m_targets[i] != 0);
    SetCheck(page, E::kStreamId, m_owner->m_streamFormat < 6);
    for (int i = 0; i < 4; ++i) SetCheck(page, E::kFirstContentId + i, i == m_owner->m_contentType);
    EnableStereo();
    return CPropertyPage::OnSetActive();
  }
  BOOL OnKillActive() override {
    HWND page = m_hWnd;
    for (int i = 0; i < 6; ++i) m_owner->m_targets[i] = Checked(page, E::kFirstTargetId + i) ? 1 : 0;
    m_owner->m_streamFormat = Checked(page, E::kStreamId) ? 5 : 6;
    m_owner->m_contentType = -1;
    for (int i = 0; i < 4; ++i) {
      if (Checked(page, E::kFirstContentId + i)) m_owner->m_contentType = i;
    }
    if (!m_owner->AnyTarget()) {
      AfxMessageBox(kv::ui::LoadResString(kIdsNoTarget).GetString(), MB_OK);
      return FALSE;
    }
    return TRUE;
  }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    const BOOL handled = CPropertyPage::OnCommand(wParam, lParam);
    EnableStereo();
    return handled;
  }
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (IsHelp(lParam)) {
      kv::ShowDialogHelp(m_hWnd, E::kFormatsTemplate);
      EnableStereo();
      return TRUE;
    }
    const BOOL handled = CPropertyPage::OnNotify(wParam, lParam, result);
    EnableStereo();
    return handled;
  }

 private:
  void EnableStereo() {
    if (m_hWnd != nullptr) ::EnableWindow(::GetDlgItem(m_hWnd, E::kFirstContentId + 3), m_owner->m_mono ? FALSE : TRUE);
  }
  CRealAudioExport* m_owner;
};

// Cancel sets the aborted flag and asks the running encoding to stop.
class CProgressWindow final : public CDialog {
 public:
  explicit CProgressWindow(RealAudioEncoder* encoder) : m_encoder(encoder) {}

 protected:
  void OnCancel() override {
    m_encoder->aborted = 1;
    if (m_encoder->doAbort != nullptr) m_encoder->doAbort();
  }
  void OnOK() override {}

 private:
  RealAudioEncoder* m_encoder;
};

std::string Cut127(const CString& text) {
  std::string s = text.GetString();
  std::size_t keep = std::min<std::size_t>(s.size(), 127);
  while (keep > 0 && keep < s.size() && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80) --keep;
  s.resize(keep);
  return s;
}

}  // namespace

CRealAudioExport::CRealAudioExport(const char* source, const char* target, const tWAVEFORMATEX* format, CSeq* seq,
                                   const char* libraryPath)
    : m_source(source), m_target(target) {
  RegisterStrings();
  const std::string path = libraryPath != nullptr ? libraryPath : ModuleBesideProgram(kRealAudioEncoderFile);
  m_encoder.module = ::LoadLibraryA(path.c_str());
  if (m_encoder.module != nullptr) {
    m_encoder.doInit = reinterpret_cast<RealAudioEncoder::Init>(::GetProcAddress(m_encoder.module, "DoInit"));
    m_encoder.doAbort = reinterpret_cast<RealAudioEncoder::Simple>(::GetProcAddress(m_encoder.module, "DoAbort"));
    m_encoder.doEnd = reinterpret_cast<RealAudioEncoder::Simple>(::GetProcAddress(m_encoder.module, "DoEnd"));
    m_encoder.doEncode = reinterpret_cast<RealAudioEncoder::Encode>(::GetProcAddress(m_encoder.module, "DoEncode"));
    if (m_encoder.doInit == nullptr || m_encoder.doAbort == nullptr || m_encoder.doEnd == nullptr || m_encoder.doEncode == nullptr) {
      ::FreeLibrary(m_encoder.module);
      m_encoder = RealAudioEncoder{};
    }
  }
  if (seq != nullptr) {
    m_title = Cut127(seq->m_title);
    m_author = Cut127(seq->m_author);
    m_copyright = Cut127(seq->m_copyright);
  }
  m_mono = format != nullptr && format->nChannels == 1 ? 1 : 0;
  if (m_mono) m_contentType = 2;
}

CRealAudioExport::~CRealAudioExport() {
  if (m_encoder.module != nullptr) ::FreeLibrary(m_encoder.module);
}

bool CRealAudioExport::AnyTarget() const {
  return std::any_of(std::begin(m_targets), std::end(m_targets), [](std::int32_t t) { return t != 0; });
}

INT_PTR CRealAudioExport::ShowOptions() {
  RegisterTemplates();
  // The pages outlive the sheet, which lets go of them when it goes.
  CSettingsPage settings(this);
  CFormatsPage formats(this);
  CPropertySheet sheet(kv::ui::LoadResString(kIdsSheetCaption).GetString(), AfxGetMainWnd(), 0);
  sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_HASHELP;
  sheet.AddPage(&settings);
  sheet.AddPage(&formats);
  return sheet.DoModal();
}

bool CRealAudioExport::BuildJob(RealAudioJob* job) const {
  std::memset(job, 0, sizeof *job);
  // A path is never cut: one that does not fit is refused.
  if (!CopyField(job->source, sizeof job->source, m_source != nullptr ? m_source : "")) return false;
  if (!CopyField(job->target, sizeof job->target, m_target != nullptr ? m_target : "")) return false;
  CopyField(job->title, sizeof job->title, m_title);
  CopyField(job->author, sizeof job->author, m_author);
  CopyField(job->copyright, sizeof job->copyright, m_copyright);
  std::copy(std::begin(m_targets), std::end(m_targets), job->targets);
  job->streamFormat = m_streamFormat;
  job->contentType = m_contentType;
  job->perfectPlay = m_perfectPlay;
  job->mobilePlay = m_mobilePlay;
  job->selectiveRecord = m_selectiveRecord;
  return true;
}

int CRealAudioExport::Encode() {
  if (!HasEncoder() || !AnyTarget()) return 2;
  auto job = std::make_unique<RealAudioJob>();
  if (!BuildJob(job.get())) return 2;
  RegisterTemplates();
  m_encoder.aborted = 0;
  CProgressWindow progress(&m_encoder);
  progress.Create(kProgressTemplate, AfxGetMainWnd());
  progress.ShowWindow(SW_SHOW);
  m_encoder.doInit(AfxGetMainWnd() != nullptr ? AfxGetMainWnd()->GetSafeHwnd() : nullptr);
  {
    kv::CWaitCursorScope wait;
    m_encoder.doEncode(::GetDlgItem(progress.GetSafeHwnd(), kProgressBarId), job.get());
  }
  progress.DestroyWindow();
  m_encoder.doEnd();
  return m_encoder.aborted != 0 ? 1 : 0;
}

int ExportMixdownToRealAudio(const char* source, const char* target, const tWAVEFORMATEX* format, CSeq* seq) {
  CRealAudioExport exporter(source, target, format, seq);
  if (!exporter.HasEncoder()) {
    AfxMessageBox(kv::ui::LoadResString(kIdsNoEncoder).GetString(), MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  if (exporter.ShowOptions() != IDOK) {
    if (target != nullptr) ::unlink(target);
    return 1;
  }
  const int result = exporter.Encode();
  if (result == 0) return 1;
  if (result == 2) {
    unsigned code = 0;
    LONG hr = 0;
    const AudStatus status = AudGetLastError(&code, &hr);
    if (status != 0 && status != 4) {
      AfxMessageBox(kv::ui::LoadResString(kIdsEncodingFailed).GetString(), MB_OK | MB_ICONEXCLAMATION);
    }
  }
  if (target != nullptr) ::unlink(target);
  return 0;
}
