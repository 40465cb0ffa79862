#include "views/auxviews/video/videoexport.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "app/dialogs/smalldlgs.h"
#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/framework/userpath.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/menutext.h"
#include "audio/mix/floattype.h"
#include "audio/mix/video/videoclip.h"
#include "base/strres.h"
#include "base/waitcursor.h"
#include "core/seq.h"
#include "edit/audio/mixdowncmds.h"
#include "edit/audio/mixdowndlg.h"
#include "midi/transport.h"
#include "platform/com/comobject.h"
#include "platform/media/compressapi.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/ui/app.h"
#include "views/auxviews/video/videoimport.h"

namespace {

using kv::video::ExportUser;
using D = CVideoFileSaveDlg;

constexpr UINT kIdsFilter = 16949;
constexpr UINT kIdsDefExt = 16950;
constexpr UINT kIdsStandardCodec = 16955;
constexpr UINT kIdsNoMemory = 17146;
constexpr UINT kIdsCannotExport = 17364;
constexpr UINT kIdsOtherCodec = 18096;
constexpr UINT kExportCommand = 33135;
constexpr UINT kHelpId = 575;

std::string Text(UINT id, const char* fallback) { return kv::doc::Text(id, fallback).GetString(); }

ExportUser& User() {
  static ExportUser user;
  return user;
}

void Warn(const std::string& text) {
  if (User().warn) return User().warn(text);
  if (CBaseApp* app = GetBaseApp()) app->ShowWarning(text.c_str(), 0);
}

bool AskOtherCodec(const std::string& text) {
  if (User().askOtherCodec) return User().askOtherCodec(text);
  CWnd* main = AfxGetMainWnd();
  return ::MessageBoxA(main != nullptr ? main->GetSafeHwnd() : nullptr, text.c_str(), "",
                       MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION) == IDYES;
}

using kv::video::AudioOf;
using kv::video::TrackOf;

// The dialog's filter in the file dialog's "|" form.
std::string FilterText() {
  std::string filter = Text(kIdsFilter, "Video für Windows^*.avi");
  for (char& c : filter) c = c == '^' ? '|' : c;
  return filter + "||";
}

void RegisterSaveTemplate() {
  constexpr DWORD kList = CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP;
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
  RegisterDialogTemplateOnce(
      D::kTemplateId, "", 300, 96,
      {MakeDialogItem(0xFFFF, "STATIC", "&Video-Codec", SS_LEFT, 7, 4, 60, 9),
       MakeDialogItem(D::kVideoCodecId, "COMBOBOX", "", kList, 70, 2, 160, 80),
       MakeDialogItem(D::kVideoPropsId, "BUTTON", "&Eigensch...", kButton, 236, 2, 57, 13),
       MakeDialogItem(0xFFFF, "STATIC", "Audio-&Codec", SS_LEFT, 7, 20, 60, 9),
       MakeDialogItem(D::kAudioCodecId, "COMBOBOX", "", kList, 70, 18, 160, 80),
       MakeDialogItem(D::kAudioPropsId, "BUTTON", "E&igensch...", kButton, 236, 18, 57, 13),
       MakeDialogItem(0xFFFF, "STATIC", "&Keyframe-Rate", SS_LEFT, 7, 37, 60, 9),
       MakeDialogItem(D::kKeyFrameId, "EDIT", "", kEdit, 70, 35, 50, 12),
       MakeDialogItem(0xFFFF, "STATIC", "Frames", SS_LEFT, 124, 37, 40, 9),
       MakeDialogItem(0xFFFF, "STATIC", "&Datenrate", SS_LEFT, 7, 53, 60, 9),
       MakeDialogItem(D::kDataRateId, "EDIT", "", kEdit, 70, 51, 50, 12),
       MakeDialogItem(0xFFFF, "STATIC", "K/Sek.", SS_LEFT, 124, 53, 40, 9),
       MakeDialogItem(0xFFFF, "STATIC", "&Qualität (0-100)", SS_LEFT, 7, 69, 60, 9),
       MakeDialogItem(D::kQualityId, "msctls_trackbar32", "", WS_TABSTOP, 70, 67, 110, 14),
       MakeDialogItem(D::kQualityTextId, "STATIC", "", SS_LEFT, 184, 69, 40, 9),
       MakeDialogItem(D::kChangeSettingsId, "BUTTON", "&AVI-Einstellungen ändern", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 83,
                      120, 10),
       MakeDialogItem(D::kMixOptionsId, "BUTTON", "&Mix-Optionen", kButton, 236, 80, 57, 13),
       MakeDialogItem(D::kSourcesId, "LISTBOX", "", LBS_EXTENDEDSEL | LBS_HASSTRINGS, 0, 0, 1, 1)});
}

// The filter the moniker makes, or null (the standard codec, or one that cannot be made).
IBaseFilter* Bind(IMoniker* moniker) {
  IBaseFilter* filter = nullptr;
  if (moniker == nullptr || FAILED(moniker->BindToObject(IID_IBaseFilter, reinterpret_cast<void**>(&filter)))) return nullptr;
  return filter;
}

template <class I>
kv::ComPtr<I> Query(IUnknown* object) {
  kv::ComPtr<I> out;
  if (object != nullptr) object->QueryInterface(kv::IidOf<I>(), reinterpret_cast<void**>(out.AsOut()));
  return out;
}

IMoniker* SelectedMoniker(CWnd* dialog, int comboId, int* position) {
  const LRESULT at = dialog->SendDlgItemMessage(comboId, CB_GETCURSEL);
  if (position != nullptr) *position = static_cast<int>(at);
  if (at == CB_ERR) return nullptr;
  const LRESULT data = dialog->SendDlgItemMessage(comboId, CB_GETITEMDATA, static_cast<WPARAM>(at));
  return data == CB_ERR ? nullptr : reinterpret_cast<IMoniker*>(data);
}

void FreeList(CCompressorList& list) {
  for (int i = 0; i < list.GetCount(); ++i) {
    IMoniker* moniker = nullptr;
    CString* name = nullptr;
    if (!list.GetEntryAt(i, &moniker, &name)) continue;
    delete name;
    if (moniker != nullptr) moniker->Release();
  }
  list.RemoveAll();
}

}  // namespace

// ---- the save dialog -----------------------------------------------------------------------------

CVideoFileSaveDlg::CVideoFileSaveDlg(CKorvantaDoc* doc, LPCSTR fileName, CWnd* parent)
    : CGenFileDialog(FALSE, nullptr, fileName,
                     OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_SHOWHELP | OFN_HIDEREADONLY |
                         OFN_OVERWRITEPROMPT,
                     FilterText().c_str(), parent),
      m_pDoc(doc),
      m_pBounce(std::make_unique<CCmdAudBounceToFile>()) {
  RegisterSaveTemplate();
  SetDefExt(Text(kIdsDefExt, "avi").c_str());
  m_ofn.lpTemplateName = MAKEINTRESOURCEA(kTemplateId);
  m_initialDir = kv::video::VideoFileFolder().GetWorkingPath().GetString();
  m_ofn.lpstrInitialDir = m_initialDir.c_str();
  m_title = kv::undo::CleanMenuText(kv::undo::MainMenuText(kExportCommand), false);
  if (m_title.empty()) m_title = "Video als AVI exportieren";
  m_ofn.lpstrTitle = m_title.c_str();
  m_nIDHelp = kHelpId;
  CMixdownParams& mix = m_pBounce->GetParams();
  mix.bitDepth = 16;
  mix.channelFormat = 0;
  mix.fileType = 1;
  mix.eachSourceOwnMix = 0;
}

CVideoFileSaveDlg::~CVideoFileSaveDlg() { ReleaseCompressors(); }

void CVideoFileSaveDlg::ReleaseCompressors() {
  if (m_pVideoCompressor != nullptr) std::exchange(m_pVideoCompressor, nullptr)->Release();
  if (m_pAudioCompressor != nullptr) std::exchange(m_pAudioCompressor, nullptr)->Release();
}

CVideoPlayer::COMPRESSION_OPTIONS CVideoFileSaveDlg::TakeOptions() {
  CVideoPlayer::COMPRESSION_OPTIONS options =
      kv::video::MakeCompressionOptions(m_pVideoCompressor, m_pAudioCompressor, m_keyFrameRate.m_value,
                                        m_dataRate.m_value, m_quality.m_value, m_bChangeSettings);
  m_pVideoCompressor = nullptr;
  m_pAudioCompressor = nullptr;
  return options;
}

void CVideoFileSaveDlg::OnInitDone() {
  CGenFileDialog::OnInitDone();
  m_bFilling = TRUE;
  if (CWnd* quality = GetDlgItem(kQualityId)) {
    quality->SendMessage(TBM_SETRANGEMIN, FALSE, 0);
    quality->SendMessage(TBM_SETRANGEMAX, TRUE, 100);
  }
  FillCodecCombo(m_pVideoList, kVideoCodecId);
  if (m_bCutList) {
    if (CWnd* combo = GetDlgItem(kVideoCodecId)) combo->EnableWindow(FALSE);
  }
  FillCodecCombo(m_pAudioList, kAudioCodecId);
  CheckDlgButton(kChangeSettingsId, m_bChangeSettings ? BST_CHECKED : BST_UNCHECKED);
  m_bFilling = FALSE;
  OnVideoCodecChange();
  OnAudioCodecChange();
  UpdateQualityText();
  // Every source the project mixes; the mixdown options may narrow them, and a second showing
  // keeps what they chose.
  CListBox sources;
  CWnd* list = GetDlgItem(kSourcesId);
  if (list != nullptr) list->ShowWindow(SW_HIDE);
  if (list != nullptr && !m_bSourcesChosen) {
    m_bSourcesChosen = TRUE;
    sources.Attach(list->GetSafeHwnd());
    CMixDlgHlpr::FillSourceList(m_pDoc, sources);
    CDict<int, int>& chosen = m_pBounce->GetParams().sources;
    chosen.RemoveAll();
    for (int i = 0; i < sources.GetCount(); ++i) {
      const int bus = static_cast<int>(sources.GetItemData(i));
      chosen.SetAt(bus, bus);
    }
    sources.Detach();
  }
}

void CVideoFileSaveDlg::FillCodecCombo(CCompressorList* list, int comboId) {
  CWnd* combo = GetDlgItem(comboId);
  if (combo == nullptr || list == nullptr) return;
  std::string standard;
  const LRESULT count = combo->SendMessage(CB_GETCOUNT);
  if (count > 0 && count != CB_ERR) {
    const LRESULT length = combo->SendMessage(CB_GETLBTEXTLEN, 0);
    std::string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
    combo->SendMessage(CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text.data()));
    standard = text.c_str();
    combo->SendMessage(CB_RESETCONTENT);
  } else {
    standard = Text(kIdsStandardCodec, "Standard-Codec");
  }
  for (int i = 0; i < list->GetCount(); ++i) {
    IMoniker* moniker = nullptr;
    CString* name = nullptr;
    if (!list->GetEntryAt(i, &moniker, &name)) break;
    if (moniker == nullptr) continue;
    const LRESULT at = combo->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name != nullptr ? name->GetString() : ""));
    if (at < 0) break;
    if (combo->SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(moniker)) == CB_ERR) break;
  }
  const LRESULT first = combo->SendMessage(CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(standard.c_str()));
  if (first >= 0) combo->SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(first), 0);
  combo->SendMessage(CB_SETCURSEL, 0);
}

void CVideoFileSaveDlg::OnVideoCodecChange() {
  int position = CB_ERR;
  IMoniker* moniker = SelectedMoniker(this, kVideoCodecId, &position);
  if (position == CB_ERR) return;
  m_nVideoCodec = position;
  if (m_pVideoCompressor != nullptr) std::exchange(m_pVideoCompressor, nullptr)->Release();
  m_pVideoCompressor = Bind(moniker);
  IBaseFilter* filter = m_pVideoCompressor;
  if (CWnd* props = GetDlgItem(kVideoPropsId)) props->EnableWindow(Query<ISpecifyPropertyPages>(filter) ? TRUE : FALSE);
  for (int id : {kKeyFrameId, kDataRateId, kQualityId}) {
    if (CWnd* field = GetDlgItem(id)) field->EnableWindow(filter != nullptr ? TRUE : FALSE);
  }
  ReadCompressorValues();
  WriteFields();
  UpdateQualityText();
}

// The bound video compressor's data rate, key frames and quality, as it reports them; a quality it
// leaves to itself (negative) is the untouched value.
void CVideoFileSaveDlg::ReadCompressorValues() {
  IBaseFilter* filter = m_pVideoCompressor;
  if (filter == nullptr) return;
  if (kv::ComPtr<IAMStreamConfig> config = Query<IAMStreamConfig>(filter)) {
    AM_MEDIA_TYPE* type = nullptr;
    if (SUCCEEDED(config->GetFormat(&type)) && type != nullptr) {
      if (type->pbFormat != nullptr && type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
        m_dataRate.m_value = static_cast<std::int32_t>(info->dwBitRate / 1000);
      }
      DeleteMediaType(type);
    }
  }
  if (kv::ComPtr<IAMVideoCompression> compression = Query<IAMVideoCompression>(filter)) {
    long caps = 0;
    if (SUCCEEDED(compression->GetInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &caps))) {
      long rate = 0;
      if ((caps & CompressionCaps_CanKeyFrame) != 0 && SUCCEEDED(compression->get_KeyFrameRate(&rate))) {
        m_keyFrameRate.m_value = static_cast<std::int32_t>(rate);
      }
      double quality = 0;
      if ((caps & CompressionCaps_CanQuality) != 0 && SUCCEEDED(compression->get_Quality(&quality))) {
        m_quality.m_value = quality < 0 ? -1 : static_cast<std::int32_t>(quality * 100);
      }
    }
  }
}

void CVideoFileSaveDlg::OnAudioCodecChange() {
  int position = CB_ERR;
  IMoniker* moniker = SelectedMoniker(this, kAudioCodecId, &position);
  if (position == CB_ERR) return;
  if (m_pAudioCompressor != nullptr) std::exchange(m_pAudioCompressor, nullptr)->Release();
  m_pAudioCompressor = Bind(moniker);
  if (CWnd* props = GetDlgItem(kAudioPropsId)) {
    props->EnableWindow(Query<ISpecifyPropertyPages>(m_pAudioCompressor) ? TRUE : FALSE);
  }
}

void CVideoFileSaveDlg::UpdateQualityText() {
  char text[24];
  std::snprintf(text, sizeof text, "%d%%", static_cast<int>(m_quality.m_value));
  SetDlgItemText(kQualityTextId, text);
}

void CVideoFileSaveDlg::ReadFields() {
  m_bChangeSettings = IsDlgButtonChecked(kChangeSettingsId) == BST_CHECKED ? TRUE : FALSE;
  for (auto [id, value] : {std::pair<int, CPropInt*>{kKeyFrameId, &m_keyFrameRate}, {kDataRateId, &m_dataRate}}) {
    CString text;
    GetDlgItemText(id, text);
    CPropInt typed = *value;
    if (!text.IsEmpty() && typed.Parse(text.GetString(), nullptr)) value->m_value = typed.m_value;
  }
  if (CWnd* quality = GetDlgItem(kQualityId); quality != nullptr && quality->IsWindowEnabled()) {
    const auto pos = static_cast<std::int32_t>(quality->SendMessage(TBM_GETPOS));
    // The bar cannot show the untouched -1 (it stands at 0): that value stays until the bar moves.
    if (m_quality.m_value >= 0 || pos != 0) m_quality.m_value = pos < -1 ? -1 : pos > 100 ? 100 : pos;
  }
}

void CVideoFileSaveDlg::WriteFields() {
  m_bFilling = TRUE;
  SetDlgItemInt(kKeyFrameId, static_cast<UINT>(m_keyFrameRate.m_value), TRUE);
  SetDlgItemInt(kDataRateId, static_cast<UINT>(m_dataRate.m_value), TRUE);
  if (CWnd* quality = GetDlgItem(kQualityId)) quality->SendMessage(TBM_SETPOS, TRUE, m_quality.m_value < 0 ? 0 : m_quality.m_value);
  CheckDlgButton(kChangeSettingsId, m_bChangeSettings ? BST_CHECKED : BST_UNCHECKED);
  m_bFilling = FALSE;
}

void CVideoFileSaveDlg::ShowCompressorPages(IBaseFilter* filter) {
  kv::ComPtr<ISpecifyPropertyPages> pages = Query<ISpecifyPropertyPages>(filter);
  if (!pages) return;
  CAUUID list{0, nullptr};
  if (FAILED(pages->GetPages(&list))) return;
  IUnknown* object = filter;
  ShowPropertyFrame(GetSafeHwnd(), 100, 100, nullptr, 1, &object, list.cElems, list.pElems);
  CoTaskMemFree(list.pElems);
}

BOOL CVideoFileSaveDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (id == kVideoCodecId && code == CBN_SELCHANGE) {
    OnVideoCodecChange();
    return TRUE;
  }
  if (id == kAudioCodecId && code == CBN_SELCHANGE) {
    OnAudioCodecChange();
    return TRUE;
  }
  if ((id == kChangeSettingsId && code == BN_CLICKED) || ((id == kKeyFrameId || id == kDataRateId) && code == EN_CHANGE)) {
    if (!m_bFilling) ReadFields();
    return TRUE;
  }
  if (code == BN_CLICKED && (id == kVideoPropsId || id == kAudioPropsId)) {
    ShowCompressorPages(id == kVideoPropsId ? m_pVideoCompressor : m_pAudioCompressor);
    // What the pages set is what the export passes on, so the fields show it.
    if (id == kVideoPropsId && m_pVideoCompressor != nullptr) {
      ReadCompressorValues();
      WriteFields();
      UpdateQualityText();
    }
    return TRUE;
  }
  if (id == kMixOptionsId && code == BN_CLICKED) {
    CMixdownOptionsDlg options(m_pDoc, &m_pBounce->GetParams(), this);
    options.DoModal();
    return TRUE;
  }
  return CGenFileDialog::OnCommand(wParam, lParam);
}

LRESULT CVideoFileSaveDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HSCROLL) {
    ReadFields();
    UpdateQualityText();
  }
  return CGenFileDialog::WindowProc(message, wParam, lParam);
}

// ---- the export ----------------------------------------------------------------------------------

namespace kv::video {

CVideoPlayer::COMPRESSION_OPTIONS MakeCompressionOptions(IBaseFilter* video, IBaseFilter* audio, std::int32_t keyFrameRate,
                                                         std::int32_t dataRate, std::int32_t quality, BOOL changeSettings) {
  CVideoPlayer::COMPRESSION_OPTIONS options;
  options.pVideoCompressor = video;
  options.pAudioCompressor = audio;
  options.lKeyFrameRate = keyFrameRate;
  options.lDataRate = dataRate < 0 ? -1 : static_cast<long>(static_cast<LONGLONG>(dataRate) * 1000);
  options.dQuality = quality < 0 ? -1.0 : quality * 0.01;
  options.bShowMuxProps = changeSettings;
  return options;
}

void InstallExportUser(ExportUser user) { User() = std::move(user); }

}  // namespace kv::video

BOOL CanExportVideo(CKorvantaDoc* doc) {
  CVideoClipTrack* track = TrackOf(AudioOf(doc));
  return track != nullptr && track->GetClipCount(TRUE) > 0 ? TRUE : FALSE;
}

BOOL ExportVideoAVI(CKorvantaDoc* doc) {
  CAudDocument* audio = AudioOf(doc);
  CVideoClipTrack* track = TrackOf(audio);
  if (track == nullptr) return FALSE;
  CCompressorList videoList, audioList;
  struct ListsFreed {
    CCompressorList& a;
    CCompressorList& b;
    ~ListsFreed() {
      FreeList(a);
      FreeList(b);
    }
  } freed{videoList, audioList};
  CVideoFileSaveDlg dialog(doc, nullptr, nullptr);
  auto* none = new (std::nothrow) CString();
  auto* noneToo = new (std::nothrow) CString();
  if (none == nullptr || noneToo == nullptr || !videoList.Add(nullptr, none) || !audioList.Add(nullptr, noneToo)) {
    delete none;
    delete noneToo;
    return FALSE;
  }
  if (FAILED(CVideoPlayer::EnumerateCompressors(videoList, audioList))) return FALSE;
  dialog.SetCompressorLists(&videoList, &audioList);
  dialog.SetKeyFrameRange(-1, track->GetFrameCount(FALSE));
  dialog.SetQualityRange(-1, 100);
  if (TheVideoPlayer().IsUsingCutList(audio)) dialog.SetCutList(TRUE);

  const CVideoClip* clip = track->GetClip(track->GetActiveClip());
  const AM_MEDIA_TYPE* source = clip != nullptr ? clip->GetSourceMediaType() : nullptr;
  const bool mpeg = source != nullptr && source->subtype == MEDIASUBTYPE_MPEG1System;
  for (;;) {
    if (dialog.DoModal() != IDOK) return FALSE;
    if (!mpeg || dialog.GetVideoCodecIndex() != 0) break;
    const std::string question =
        Text(kIdsOtherCodec, "Warnung: Mit dem 'Standard'-Codec erzeugte AVI-Dateien werden eventuell unter Windows "
                             "nicht korrekt geladen, wenn das Video als MPEG vorliegt.\n\nMöchten Sie einen anderen  "
                             "Video-Codec wählen?");
    if (!AskOtherCodec(question)) break;
  }

  kv::CWaitCursorScope wait;
  const std::string path = dialog.GetPathName().GetString();
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) kv::video::VideoFileFolder().SetWorkingPath(path.substr(0, slash == 0 ? 1 : slash).c_str());
  CVideoPlayer::COMPRESSION_OPTIONS options = dialog.TakeOptions();

  // The mixdown goes into a file of the engine's naming that only the export reads.
  CString mix;
  CCmdAudBounceToFile& bounce = dialog.GetBounce();
  if (bounce.GetParams().sources.GetCount() > 0) {
    bounce.GetParams().filePath.Empty();
    BOOL bounced = FALSE;
    if (User().bounce) {
      bounced = User().bounce(bounce, doc);
    } else {
      CDocSelection* holder = doc->GetDocSelection();
      CSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
      bounced = selection != nullptr ? bounce.ExecuteWithoutDialog(selection) : FALSE;
    }
    if (bounced) mix = bounce.GetParams().filePath;
  }
  const HRESULT hr = User().exportAvi ? User().exportAvi(audio, path.c_str(), options, mix)
                                      : TheVideoPlayer().ExportAVI(audio, path.c_str(), options,
                                                                   CTransport::GetSoftSynthPump(), mix);
  // Whatever the export left, the compressors are not the dialog's any more.
  if (options.pVideoCompressor != nullptr) options.pVideoCompressor->Release();
  if (options.pAudioCompressor != nullptr) options.pAudioCompressor->Release();
  if (!mix.IsEmpty()) std::remove(mix.GetString());
  if (SUCCEEDED(hr)) return TRUE;
  if (hr == E_ABORT) return FALSE;
  if (hr == E_OUTOFMEMORY) {
    Warn(Text(kIdsNoMemory, "Kein Arbeitsspeicher verfügbar."));
    return FALSE;
  }
  char reason[81] = {};
  AudGetDXErrorText(hr, reason, sizeof reason);
  Warn(Text(kIdsCannotExport, "Video kann nicht exportiert werden. Die Festplatte kann voll sein, oder es ist bei der "
                              "Verarbeitung ein Fehler aufgetreten.\nWenn Sie Kompression verwenden, kann es sein, daß "
                              "ein ausgewählte Kompressor inkompatibel ist.") +
       "\n" + reason);
  return FALSE;
}
