#include "views/auxviews/video/videoprops.h"

#include <cstdio>
#include <new>
#include <utility>

#include "app/dialogs/smalldlgs.h"
#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/undo/undohistory.h"
#include "audio/engine/videoplayer.h"
#include "audio/mix/video/videoclip.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "midi/transportedit.h"
#include "platform/media/videowindow.h"
#include "views/auxviews/video/videoimport.h"
#include "views/auxviews/video/videoview.h"

namespace {

using kv::video::ClipPlacement;
using kv::video::PropsUser;

constexpr UINT kIdsCaption = 17352;
constexpr UINT kIdsTrimOrder = 17357;
constexpr int kHintTracks = 14;

std::string Text(UINT id, const char* fallback) { return kv::doc::Text(id, fallback).GetString(); }

PropsUser& User() {
  static PropsUser user;
  return user;
}

using kv::video::AudioOf;
using kv::video::TrackOf;

HRESULT Rebuild(CAudDocument* audio) {
  return User().rebuild ? User().rebuild(audio) : TheVideoPlayer().OnModifyTrack(audio);
}

void RegisterTemplates() {
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  RegisterDialogTemplateOnce(
      CVideoSettingsPropPage::kTemplateId, "Video-Einstellungen", 220, 90,
      {MakeDialogItem(0xFFFF, "BUTTON", "Position und Länge", BS_GROUPBOX, 7, 7, 206, 58),
       MakeDialogItem(0xFFFF, "STATIC", "&Startzeit", SS_LEFT, 14, 20, 70, 9),
       MakeDialogItem(CVideoSettingsPropPage::kStartId, "EDIT", "", kEdit, 90, 18, 80, 12),
       MakeDialogItem(0xFFFF, "STATIC", "&Einstiegszeit", SS_LEFT, 14, 34, 70, 9),
       MakeDialogItem(CVideoSettingsPropPage::kTrimInId, "EDIT", "", kEdit, 90, 32, 80, 12),
       MakeDialogItem(0xFFFF, "STATIC", "&Ausstiegszeit", SS_LEFT, 14, 48, 70, 9),
       MakeDialogItem(CVideoSettingsPropPage::kTrimOutId, "EDIT", "", kEdit, 90, 46, 80, 12),
       MakeDialogItem(CVideoSettingsPropPage::kDecoderId, "BUTTON", "Decoder...", BS_PUSHBUTTON | WS_TABSTOP, 7, 71, 60,
                      13)});
  RegisterDialogTemplateOnce(
      CVideoInfoPropPage::kTemplateId, "Info", 260, 150,
      {MakeDialogItem(0xFFFF, "BUTTON", "Clip-Details", BS_GROUPBOX, 7, 7, 246, 70),
       MakeDialogItem(0xFFFF, "STATIC", "Dauer (S:M:S:F)", SS_LEFT, 14, 18, 70, 9),
       MakeDialogItem(CVideoInfoPropPage::kDurationId, "STATIC", "", SS_LEFT, 90, 18, 60, 9),
       MakeDialogItem(0xFFFF, "STATIC", "(Frames)", SS_LEFT, 152, 18, 40, 9),
       MakeDialogItem(CVideoInfoPropPage::kFramesId, "STATIC", "", SS_LEFT, 194, 18, 50, 9),
       MakeDialogItem(0xFFFF, "STATIC", "Clip-Dateiname:", SS_LEFT, 14, 29, 70, 9),
       MakeDialogItem(CVideoInfoPropPage::kFileId, "STATIC", "", SS_LEFT | SS_PATHELLIPSIS, 90, 29, 156, 9),
       MakeDialogItem(0xFFFF, "STATIC", "Format:", SS_LEFT, 14, 40, 70, 9),
       MakeDialogItem(CVideoInfoPropPage::kFormatId, "STATIC", "Unbekannt", SS_LEFT, 90, 40, 156, 9),
       MakeDialogItem(0xFFFF, "STATIC", "Attribute:", SS_LEFT, 14, 51, 70, 9),
       MakeDialogItem(CVideoInfoPropPage::kAttributesId, "STATIC", "%ld Hz, %d Bits, %s", SS_LEFT, 90, 51, 156, 9),
       MakeDialogItem(0xFFFF, "STATIC", "Dateilänge:", SS_LEFT, 14, 62, 70, 9),
       MakeDialogItem(CVideoInfoPropPage::kLengthId, "STATIC", "%ld Frames (%ld.%.02d Sekunden)", SS_LEFT, 90, 62, 156,
                      9),
       MakeDialogItem(0xFFFF, "BUTTON", "Video-Details", BS_GROUPBOX, 7, 82, 246, 60),
       MakeDialogItem(0xFFFF, "STATIC", "Aktuelles Frame", SS_LEFT, 14, 93, 70, 9),
       MakeDialogItem(CVideoInfoPropPage::kCurrentFrameId, "STATIC", "", SS_LEFT, 90, 93, 60, 9),
       MakeDialogItem(0xFFFF, "STATIC", "Frames pro Sek.", SS_LEFT, 14, 104, 70, 9),
       MakeDialogItem(CVideoInfoPropPage::kRateId, "STATIC", "", SS_LEFT, 90, 104, 60, 9),
       MakeDialogItem(0xFFFF, "STATIC", "Bildgröße (Original)", SS_LEFT, 14, 115, 74, 9),
       MakeDialogItem(CVideoInfoPropPage::kNativeSizeId, "STATIC", "", SS_LEFT, 90, 115, 60, 9),
       MakeDialogItem(0xFFFF, "STATIC", "(Aktuell)", SS_LEFT, 152, 115, 40, 9),
       MakeDialogItem(CVideoInfoPropPage::kCurrentSizeId, "STATIC", "", SS_LEFT, 194, 115, 50, 9),
       MakeDialogItem(CVideoInfoPropPage::kMoreId, "BUTTON", "Mehr...", BS_PUSHBUTTON | WS_TABSTOP, 193, 126, 53, 13)});
}

UINT SettingsTemplate() {
  RegisterTemplates();
  return CVideoSettingsPropPage::kTemplateId;
}
UINT InfoTemplate() {
  RegisterTemplates();
  return CVideoInfoPropPage::kTemplateId;
}

std::string ItemText(CWnd* page, int id) {
  CString text;
  page->GetDlgItemText(id, text);
  return text.GetString();
}

// A click on the button shows the pages of that part of the engine's graph.
bool ShowsEngineProps(WPARAM wParam, int buttonId, CKorvantaDoc* doc, CWnd* owner, CVideoPlayer::DISPLAY_PROPS_ENUM which) {
  if (LOWORD(wParam) != buttonId || HIWORD(wParam) != BN_CLICKED) return false;
  TheVideoPlayer().DisplayProperties(AudioOf(doc), owner->GetSafeHwnd(), which, nullptr, 100, 100, FALSE);
  return true;
}

}  // namespace

// ---- the pages -----------------------------------------------------------------------------------

CVideoSettingsPropPage::CVideoSettingsPropPage(CKorvantaDoc* doc, const CVideoClip* clip, int* activePage)
    : CGenPropertyPage(SettingsTemplate()), m_pDoc(doc), m_pClip(clip), m_pActivePage(activePage) {
  AddProperty(kStartId, &m_start);
  AddProperty(kTrimInId, &m_trimIn);
  AddProperty(kTrimOutId, &m_trimOut);
}

BOOL CVideoSettingsPropPage::OnSetActive() {
  const BOOL result = CGenPropertyPage::OnSetActive();
  if (m_pActivePage != nullptr) *m_pActivePage = 0;
  const BOOL avi = m_pClip != nullptr && m_pClip->GetClipType() == 1 ? TRUE : FALSE;
  for (int id : {kStartId, kTrimInId, kTrimOutId}) {
    if (CWnd* field = GetDlgItem(id)) field->EnableWindow(avi);
  }
  const HRESULT pages = TheVideoPlayer().DisplayProperties(AudioOf(m_pDoc), GetSafeHwnd(),
                                                           CVideoPlayer::DISPLAY_PROPS_DECODER, nullptr, 100, 100, TRUE);
  if (CWnd* decoder = GetDlgItem(kDecoderId)) decoder->EnableWindow(SUCCEEDED(pages) ? TRUE : FALSE);
  return result;
}

BOOL CVideoSettingsPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (ShowsEngineProps(wParam, kDecoderId, m_pDoc, this, CVideoPlayer::DISPLAY_PROPS_DECODER)) return TRUE;
  return CGenPropertyPage::OnCommand(wParam, lParam);
}

CVideoInfoPropPage::CVideoInfoPropPage(CKorvantaDoc* doc, const CVideoClip* clip, int* activePage)
    : CGenPropertyPage(InfoTemplate()), m_pDoc(doc), m_pClip(clip), m_pActivePage(activePage) {}

BOOL CVideoInfoPropPage::OnSetActive() {
  const BOOL result = CGenPropertyPage::OnSetActive();
  if (m_pActivePage != nullptr) *m_pActivePage = 1;
  if (m_pClip == nullptr) return result;
  if (!m_bTextsStored) {
    m_format = ItemText(this, kFormatId);
    m_attributes = ItemText(this, kAttributesId);
    m_length = ItemText(this, kLengthId);
    m_bTextsStored = true;
  }
  char text[128];
  SetDlgItemText(kDurationId, m_duration.c_str());
  std::snprintf(text, sizeof text, "%ld", m_nFrames);
  SetDlgItemText(kFramesId, text);
  SetDlgItemText(kFileId, m_pClip->GetClipFileName());
  const kv::video::ClipInfoText info = kv::video::DescribeClip(*m_pClip, m_format, m_attributes, m_length, true);
  SetDlgItemText(kFormatId, info.format.c_str());
  SetDlgItemText(kAttributesId, info.attributes.c_str());
  SetDlgItemText(kLengthId, info.length.c_str());
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(m_currentFrame));
  SetDlgItemText(kCurrentFrameId, text);
  std::snprintf(text, sizeof text, "%.3f", m_frameRate);
  SetDlgItemText(kRateId, text);
  std::snprintf(text, sizeof text, "%ldx%ld", m_nativeWidth, m_nativeHeight);
  SetDlgItemText(kNativeSizeId, text);
  std::snprintf(text, sizeof text, "%ldx%ld", m_width, m_height);
  SetDlgItemText(kCurrentSizeId, text);
  return result;
}

BOOL CVideoInfoPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (ShowsEngineProps(wParam, kMoreId, m_pDoc, this, CVideoPlayer::DISPLAY_PROPS_RENDERER)) return TRUE;
  return CGenPropertyPage::OnCommand(wParam, lParam);
}

// ---- the step ------------------------------------------------------------------------------------

CVideoCmdClipProps::CVideoCmdClipProps(CKorvantaDoc* doc, const ClipPlacement& before, const ClipPlacement& after)
    : m_pDoc(doc), m_before(before), m_after(after) {}

std::string CVideoCmdClipProps::GetName() { return kv::undo::ResourceName(kIdsCaption, "Video-Eigenschaften"); }

BOOL CVideoCmdClipProps::Undo() {
  if (FAILED(Apply(m_before, m_after))) return FALSE;
  m_state = kUndone;
  return TRUE;
}

BOOL CVideoCmdClipProps::Redo() {
  if (FAILED(Apply(m_after, m_before))) return FALSE;
  m_state = kDone;
  return TRUE;
}

HRESULT CVideoCmdClipProps::Apply(const ClipPlacement& to, const ClipPlacement& from) {
  CSeq* seq = m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr;
  CTransportEditGuard guard(seq);
  CAudDocument* audio = AudioOf(m_pDoc);
  CVideoClipTrack* track = TrackOf(audio);
  CVideoClip* clip = track != nullptr ? track->GetClip(track->GetActiveClip()) : nullptr;
  if (clip == nullptr) return E_FAIL;
  CVideoView* view = nullptr;
  const BOOL open = FindVideoView(m_pDoc, &view);
  bool detached = false;
  const auto restore = [&] {
    track->MoveClip(track->GetActiveClip(), from.position);
    clip->SetTrim(from.trimIn, from.trimOut);
    if (detached) Rebuild(audio);
  };
  HRESULT hr = track->MoveClip(track->GetActiveClip(), to.position);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = clip->SetTrim(to.trimIn, to.trimOut)) || (open && FAILED(hr = view->DetachVideoWindow()))) {
    restore();
    return hr;
  }
  detached = true;
  if (FAILED(hr = Rebuild(audio))) {
    restore();
  } else {
    m_pDoc->SetModifiedFlag(TRUE);
  }
  if (!open) return hr;
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  const LONGLONG samples =
      map != nullptr ? map->TicksToSamples(seq->GetNow(), static_cast<int>(seq->GetSampleRate())) : 0;
  TheVideoPlayer().SetVideoPosition(audio, samples, &TIME_FORMAT_SAMPLE);
  HRESULT shown = view->AttachVideoWindow(audio);
  if (SUCCEEDED(shown)) shown = TheVideoPlayer().RefreshWindow(audio);
  return FAILED(hr) ? hr : shown;
}

// ---- the sheet -----------------------------------------------------------------------------------

namespace kv::video {

void InstallPropsUser(PropsUser user) { User() = std::move(user); }

BOOL ShowVideoClipProperties(CKorvantaDoc* doc, CVideoView* view, int* lastPage) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  CAudDocument* audio = AudioOf(doc);
  CVideoClipTrack* track = TrackOf(audio);
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  const int active = track != nullptr ? track->GetActiveClip() : -1;
  CVideoClip* clip = track != nullptr ? track->GetClip(active) : nullptr;
  if (clip == nullptr || track->GetClipCount(TRUE) == 0 || map == nullptr) return FALSE;
  ClipPlacement before;
  clip->GetTrim(&before.trimIn, &before.trimOut);
  before.position = clip->GetPosition();
  const LONGLONG length = clip->GetDuration(TRUE);
  const std::int32_t lengthFrames = map->RefTimeToFrames(length);
  TIME startTick = 0;
  map->RefTimeToTicks(&startTick, before.position);

  int activePage = lastPage != nullptr ? *lastPage : 0;
  CVideoSettingsPropPage settings(doc, clip, &activePage);
  settings.m_start.m_value = startTick;
  for (auto [field, value] : {std::pair<CPropFrames*, LONGLONG>{&settings.m_trimIn, before.trimIn},
                              {&settings.m_trimOut, before.trimOut}}) {
    field->m_value = map->RefTimeToFrames(value);
    field->m_min = 0;
    field->m_max = lengthFrames;
  }

  CVideoInfoPropPage info(doc, clip, &activePage);
  char smpte[32] = {};
  TIME durationTick = 0;
  map->RefTimeToTicks(&durationTick, track->GetDuration(FALSE));
  map->FormatSmpte(durationTick, smpte, sizeof smpte);
  info.m_duration = smpte;
  info.m_nFrames = track->GetFrameCount(FALSE);
  TheVideoPlayer().GetVideoPosition(audio, &info.m_currentFrame, &TIME_FORMAT_FRAME);
  const LONGLONG fullDuration = track->GetDuration(TRUE);
  info.m_frameRate = fullDuration > 0 ? static_cast<double>(track->GetFrameCount(TRUE)) * 10'000'000.0 /
                                            static_cast<double>(fullDuration)
                                      : 0.0;
  if (view != nullptr && view->GetBasicVideo() != nullptr) {
    view->GetBasicVideo()->GetVideoSize(&info.m_nativeWidth, &info.m_nativeHeight);
  }
  if (view != nullptr && view->GetVideoWindow() != nullptr) {
    view->GetVideoWindow()->get_Width(&info.m_width);
    view->GetVideoWindow()->get_Height(&info.m_height);
  }

  const std::string caption = Text(kIdsCaption, "Video-Eigenschaften");
  ClipPlacement after;
  for (;;) {
    CGenPropertySheet sheet(caption.c_str(), view, static_cast<UINT>(activePage));
    sheet.AddPage(&settings);
    sheet.AddPage(&info);
    const bool ok = User().runSheet ? User().runSheet(sheet) : sheet.DoModal() == IDOK;
    if (lastPage != nullptr) *lastPage = activePage;
    if (!ok) return FALSE;
    const std::int32_t in = settings.m_trimIn.m_value;
    const std::int32_t out = settings.m_trimOut.m_value;
    if (in < out && in <= lengthFrames && out <= lengthFrames) {
      const TIME start = settings.m_start.m_value;
      if (start == startTick && in == map->RefTimeToFrames(before.trimIn) && out == map->RefTimeToFrames(before.trimOut)) {
        return FALSE;
      }
      const LONGLONG whole = map->FramesToRefTime(lengthFrames);
      after.position = map->TicksToRefTime(start);
      after.trimIn = map->FramesToRefTime(in);
      after.trimOut = map->FramesToRefTime(out);
      if (after.trimIn == whole) after.trimIn = length;
      if (after.trimOut == whole) after.trimOut = length;
      break;
    }
    if (User().warnId) {
      User().warnId(kIdsTrimOrder);
    } else if (CBaseApp* app = GetBaseApp()) {
      app->ShowWarningId(kIdsTrimOrder, 0);
    }
  }

  auto* step = new (std::nothrow) CVideoCmdClipProps(doc, before, after);
  if (step == nullptr) return FALSE;
  if (FAILED(step->Apply(after, before))) {
    delete step;
    return FALSE;
  }
  step->MarkDone();
  if (!doc->GetUndoHistory().Add(step)) delete step;
  return TRUE;
}

}  // namespace kv::video
