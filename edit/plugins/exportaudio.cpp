#include "edit/plugins/exportaudio.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "app/dialogs/smalldlgs.h"
#include "app/document/korvantadoc.h"
#include "app/framework/userpath.h"
#include "audio/base/auddocument.h"
#include "base/strres.h"
#include "core/seq.h"
#include "platform/ui/resource.h"

namespace {

using D = CFileExportAudioDlg;
using kv::ui::MakeDialogItem;

constexpr UINT kIdsFilter = 17107;
constexpr UINT kIdsTitle = 18038;
constexpr UINT kIdsExport = 18044;
constexpr UINT kIdsStereo = 18072, kIdsSeparate = 18073, kIdsMono = 18074;
constexpr UINT kIdsMp3 = 16954, kIdsWindowsMedia = 17435, kIdsRealAudio = 17053;
constexpr UINT kIdsFilesMade = 17050, kIdsReplaceOne = 17051, kIdsExisting = 17052;


CString Str(UINT id) { return kv::ui::LoadResString(id); }

void RegisterExportResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {kIdsFilter, "Wave|*.wav|Real Audio|*.rm|Windows Media Advanced Streaming Format|*.wma|MP3|*.mp3||"},
        {kIdsTitle, "Audio exportieren"},
        {kIdsExport, "Exportieren"},
        {kIdsStereo, "In Stereodatei(en) exportieren"},
        {kIdsSeparate, "In separate linke und rechte Dateien exportieren"},
        {kIdsMono, "In Monodatei(en) exportieren"},
        {kIdsMp3, "MP3-Kodierung ist nur für Projekte mit einer Abtastrate von 32, 44,1 oder 48 kHz und einer Bit-Tiefe von 8 "
                  "oder 16 Bit pro Sample möglich."},
        {kIdsWindowsMedia, "Die Windows-Media-Kodierung kann nur für Projekte erfolgen, deren Abtastrate 48 kHz oder weniger und "
                           "deren Bit-Tiefe 8 oder 16 Bit pro Sample betragen."},
        {kIdsRealAudio, "Real-Audio-Kodierung ist nur für Projekte mit einer Abtastrate von 44,1 kHz oder weniger und einer "
                        "Bit-Tiefe von 8 oder 16 Bit pro Sample möglich."},
        {kIdsFilesMade, "Von diesem Befehl werden die folgenden Dateien erzeugt:\n%s\n%s\nMöchten Sie fortfahren?"},
        {kIdsReplaceOne, "Vorhandene Datei \"%s\" überschreiben?"},
        {kIdsExisting, "\nDie mit einem vorangehenden (!) markierten Dateien existieren bereits und werden überschrieben!\n"}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
  constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
  kv::ui::DialogTemplate t;
  t.style = WS_CHILD | WS_CLIPSIBLINGS | DS_3DLOOK | DS_CONTROL | DS_SETFONT;
  t.cx = 300, t.cy = 130;
  t.items = {
      MakeDialogItem(0xFFFF, "STATIC", "&Format:", SS_LEFT, 7, 9, 50, 9),
      MakeDialogItem(D::kFormatId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 60, 7, 150, 80),
      MakeDialogItem(0xFFFF, "STATIC", "Bit-&Tiefe:", SS_LEFT, 220, 9, 40, 9),
      MakeDialogItem(D::kBitDepthId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 262, 7, 31, 60),
      MakeDialogItem(0xFFFF, "STATIC", "&Quellbus(se):", SS_LEFT, 7, 26, 80, 9),
      MakeDialogItem(CMixDlgHlpr::kSourceListId, "LISTBOX", "",
                     LBS_EXTENDEDSEL | LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 37, 110, 70),
      MakeDialogItem(CMixDlgHlpr::kEachSourceId, "BUTTON", "&Jede Quelle als eigene Mischung", kCheck, 7, 111, 130, 10),
      MakeDialogItem(0xFFFF, "BUTTON", "Mischung verwendet", BS_GROUPBOX, 125, 26, 168, 98),
      MakeDialogItem(1908, "BUTTON", "Spur stu&mm/solo", kCheck, 131, 38, 78, 10),
      MakeDialogItem(1905, "BUTTON", "Spur-&Automation", kCheck, 131, 52, 78, 10),
      MakeDialogItem(1904, "BUTTON", "&Clip-Automation", kCheck, 131, 66, 78, 10),
      MakeDialogItem(2027, "BUTTON", "Au&x-Automation", kCheck, 131, 80, 78, 10),
      MakeDialogItem(2028, "BUTTON", "Effe&kt-Automation", kCheck, 131, 94, 78, 10),
      MakeDialogItem(2030, "BUTTON", "S&ummen-Automation", kCheck, 131, 108, 78, 10),
      MakeDialogItem(1903, "BUTTON", "S&pureffekte", kCheck, 212, 38, 78, 10),
      MakeDialogItem(1910, "BUTTON", "Aux-&Rückwege", kCheck, 212, 52, 78, 10),
      MakeDialogItem(1911, "BUTTON", "&Summeneffekte", kCheck, 212, 66, 78, 10),
  };
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(D::kPanelTemplateId)) == nullptr) {
    kv::ui::RegisterDialogTemplate(nullptr, D::kPanelTemplateId, std::move(t));
  }
}

std::string FilterText() {
  RegisterExportResources();
  return Str(kIdsFilter).GetString();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

CFileExportAudioDlg::CFileExportAudioDlg(CKorvantaDoc* document, CMixdownParams* options, CWnd* parent)
    : CFileDlgWithEditHook(4, TRUE, "wav", nullptr,
                           OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_SHOWHELP | OFN_ENABLETEMPLATE,
                           FilterText().c_str(), parent),
      CMixDlgHlpr(options, document) {
  static const char* const kExtensions[] = {".wav", ".rm", ".wma", ".mp3"};
  for (int i = 0; i < 4; ++i) SetDefExt(kExtensions[i], i);
  m_ofn.lpTemplateName = MAKEINTRESOURCEA(kPanelTemplateId);
  m_title = Str(kIdsTitle).GetString();
  m_ofn.lpstrTitle = m_title.c_str();
  m_initialDir = CUserPath(0, "WorkFolder", nullptr).GetWorkingPath().GetString();
  m_ofn.lpstrInitialDir = m_initialDir.c_str();
  m_nIDHelp = kHelpId;
}

void CFileExportAudioDlg::OnInitDone() {
  CFileDlgWithEditHook::OnInitDone();
  m_pDialog = this;
  CWnd* format = GetDlgItem(kFormatId);
  CWnd* depth = GetDlgItem(kBitDepthId);
  if (format != nullptr) {
    for (UINT id : {kIdsStereo, kIdsSeparate, kIdsMono}) format->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Str(id).GetString()));
    format->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(std::clamp(m_pParams->channelFormat, 0, 2)));
  }
  if (depth != nullptr) {
    depth->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("16"));
    depth->SendMessage(CB_SETCURSEL, 0);
  }
  CheckDlgButton(kEachSourceId, m_pParams->eachSourceOwnMix != 0 ? BST_CHECKED : BST_UNCHECKED);
  for (const MixdownSwitch& s : kMixdownSwitches) CheckDlgButton(s.id, m_pParams->*s.option != 0 ? BST_CHECKED : BST_UNCHECKED);
  SetControlText(IDOK, Str(kIdsExport).GetString());
  m_sourceList.SubclassDlgItem(kSourceListId, this);
  if (!InitSources()) {
    ShowWindow(SW_HIDE);
    PostMessage(WM_COMMAND, IDCANCEL, 0);
  }
}

BOOL CFileExportAudioDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (id == kSourceListId && HIWORD(wParam) == LBN_KILLFOCUS) {
    OnSourceSelChange();
    return TRUE;
  }
  if (id == kEachSourceId && HIWORD(wParam) == BN_CLICKED) {
    CFileDlgWithEditHook::OnCommand(wParam, lParam);
    OnEachSourceClicked();
    return TRUE;
  }
  return CFileDlgWithEditHook::OnCommand(wParam, lParam);
}

void CFileExportAudioDlg::ReadOptions() {
  const LRESULT format = SendDlgItemMessage(kFormatId, CB_GETCURSEL);
  if (format >= 0) m_pParams->channelFormat = static_cast<std::int32_t>(format);
  m_pParams->bitDepth = 16;
  m_pParams->eachSourceOwnMix = IsDlgButtonChecked(kEachSourceId) == BST_CHECKED ? 1 : 0;
  for (const MixdownSwitch& s : kMixdownSwitches) m_pParams->*s.option = IsDlgButtonChecked(s.id) == BST_CHECKED ? 1 : 0;
  ReadSources();
}

CString CFileExportAudioDlg::FormatProblem(int type) const {
  CSeq* seq = m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr;
  const int rate = seq != nullptr && seq->m_pAudDoc != nullptr ? seq->m_pAudDoc->GetSampleRate() : 0;
  const bool depthOk = m_pParams->bitDepth == 8 || m_pParams->bitDepth == 16;
  auto among = [rate](std::initializer_list<int> rates) { return std::find(rates.begin(), rates.end(), rate) != rates.end(); };
  switch (type) {
    case kMp3: return among({32000, 44100, 48000}) && depthOk ? CString() : Str(kIdsMp3);
    case kWindowsMedia:
      return among({48000, 44100, 32000, 22050, 16000, 11025, 8000}) && depthOk ? CString() : Str(kIdsWindowsMedia);
    case kRealAudio: return among({44100, 32000, 22050, 16000, 11025, 8000}) && depthOk ? CString() : Str(kIdsRealAudio);
    default: return CString();
  }
}

std::vector<std::string> CFileExportAudioDlg::PlannedFiles(const CString& pattern) const {
  std::vector<std::string> files;
  CSeq* seq = m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr;
  CAudDocument* audio = seq != nullptr ? seq->m_pAudDoc : nullptr;
  auto add = [&](int bus, BOOL right) {
    CString name = pattern;
    MakeMixdownFileName(name, audio, *m_pParams, bus, right);
    files.emplace_back(name.GetString());
  };
  const bool separate = m_pParams->channelFormat == 1;
  if (m_pParams->eachSourceOwnMix != 0) {
    const int buses = audio != nullptr ? audio->GetVirtualBusCount() : 0;
    for (int bus = 0; bus < buses; ++bus) {
      int ignored = 0;
      if (!m_pParams->sources.Lookup(bus, &ignored)) continue;
      add(bus, FALSE);
      if (separate) add(bus, TRUE);
    }
  } else if (separate) {
    add(0, FALSE);
    add(0, TRUE);
  } else {
    files.emplace_back(pattern.GetString());
  }
  return files;
}

BOOL CFileExportAudioDlg::OnFileNameOK() {
  if (CFileDlgWithEditHook::OnFileNameOK()) return TRUE;
  ReadOptions();
  CString path = GetPathName();
  CUserPath(0, "WorkFolder", nullptr).SetPath(GetFolderPath().GetString(), TRUE);
  m_pParams->fileType = static_cast<std::int32_t>(m_ofn.nFilterIndex);
  const CString problem = FormatProblem(m_pParams->fileType);
  if (!problem.IsEmpty()) {
    AfxMessageBox(problem.GetString(), MB_ICONEXCLAMATION);
    return TRUE;
  }
  if (m_pParams->eachSourceOwnMix != 0 || m_pParams->channelFormat == 1) {
    const int dot = path.ReverseFind('.');
    const int slash = path.ReverseFind('/');
    if (dot > slash) path.Insert(dot, '*');
    else path += "*";
  }
  const std::vector<std::string> files = PlannedFiles(path);
  if (files.size() > 1) {
    CString list;
    bool anyExists = false;
    for (const std::string& file : files) {
      const bool exists = Exists(file);
      anyExists = anyExists || exists;
      list += exists ? "\n (!) " : "\n     ";
      list += file.c_str();
    }
    CString question;
    question.Format(Str(kIdsFilesMade).GetString(), list.GetString(), anyExists ? Str(kIdsExisting).GetString() : "");
    if (AfxMessageBox(question.GetString(), MB_OKCANCEL | (anyExists ? MB_ICONEXCLAMATION : MB_ICONINFORMATION)) != IDOK) {
      return TRUE;
    }
  } else if (files.size() == 1 && Exists(files.front())) {
    CString question;
    question.Format(Str(kIdsReplaceOne).GetString(), files.front().c_str());
    if (AfxMessageBox(question.GetString(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return TRUE;
  }
  m_pParams->filePath = path;
  return FALSE;
}
