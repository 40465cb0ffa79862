#include "views/auxviews/loopconstr/loopconstrview.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/audevent.h"
#include "audio/engine/audfiltergraph.h"
#include "core/envelope.h"
#include "core/event.h"
#include "core/loopmarkers.h"
#include "core/loopremix.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/doccmds/clipcmds.h"
#include "edit/doccmds/loopremix.h"
#include "app/shell/screencolor.h"
#include "base/ui/drawhelpers.h"
#include "app/shell/transportflags.h"
#include "audio/engine/audtransport.h"
#include "core/transport_services.h"
#include "app/controls/chkbit.h"
#include "app/controls/zoomfader.h"
#include "app/controls/zoomstrip.h"
#include "app/framework/baseapp.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/cursors.h"
#include "platform/ui/gdi.h"
#include "views/auxviews/loopconstr/looppanes.h"
#include "views/auxviews/loopconstr/loopruler.h"
#include "midi/transportedit.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/wndapi.h"

namespace kv::loopconstr {

double TempoOfBeats(int beats, LONGLONG loopSamples, LONG sampleRate) {
  if (loopSamples <= 0) return 0.0;
  return static_cast<double>(beats) * 60.0 * static_cast<double>(sampleRate) / static_cast<double>(loopSamples);
}

double PitchRatio(int semitones, double cents) {
  const double r = std::pow(2.0, 1.0 / 12.0);
  return std::pow(r, semitones) * std::pow(r, cents * 0.01);
}

namespace {
CAudEvent* FirstAudio(CStream* clip, int* index = nullptr) {
  for (int i = 0; i < clip->GetEventCount(); ++i) {
    if (CAudEvent* audio = clip->GetChildAt(i)->GetAudEvent()) {
      if (index != nullptr) *index = i;
      return audio;
    }
  }
  return nullptr;
}

// The start offset and the length of a plain clip in samples.
void ClipSamples(CStream* clip, LONGLONG* offset, LONGLONG* length) {
  const CXTime start(clip->GetStart());
  const CXTime offsetStart(clip->GetOffsetStart());
  *offset = clip->GetStartOffset().GetSamples(&start, 0);
  *length = clip->GetLength().GetSamples(&offsetStart, 0);
}
}  // namespace

bool ShowsAudio(CStream* clip) {
  if (clip == nullptr) return false;
  if (clip->IsGrooveClip() != 0) return true;
  CAudEvent* audio = FirstAudio(clip);
  if (audio == nullptr || clip->GetLength().GetUTicks(&clip->GetOffsetStart()) <= 0) return false;
  const LONGLONG from = clip->GetOffsetStart().GetSamples(nullptr, 0);
  const CXTime offsetStart(clip->GetOffsetStart());
  const LONGLONG to = from + clip->GetLength().GetSamples(&offsetStart, 0);
  CXTime eventStart;
  clip->GetClipStart(&eventStart);
  const LONGLONG first = eventStart.GetSamples(nullptr, 0);
  return first < to && first + audio->GetDuration() > from;
}

}  // namespace kv::loopconstr

using namespace kv::loopconstr;

namespace {
constexpr int kMinBeats = 1;
constexpr int kMaxBeats = 256;
constexpr double kMinTempo = 10.0;
constexpr double kMaxTempo = 250.0;
bool BeatsInRange(int beats) { return beats >= kMinBeats && beats <= kMaxBeats; }
bool TempoInRange(double tempo) { return tempo >= kMinTempo && tempo <= kMaxTempo; }
constexpr const char* kTempoOfBeatsOut = "Der Wert von 'Schläge in Clip' für dazu, daß 'Original BPM' außerhalb des gültigen Bereichs kommt.";
constexpr const char* kBigClip = "Dieser große Clip wird in den Arbeitsspeicher geladen. Möchten Sie fortfahren?";
template <class... Args>
std::string Format(const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}
int ScrollHeight() { return std::max(18, ::GetSystemMetrics(SM_CYHSCROLL)); }
constexpr UINT kFaderId = 33125;
constexpr UINT kRulerId = 1;
constexpr UINT kScrollId = 3;
constexpr UINT kPaneId = 4;
constexpr UINT kGripId = 5;
// The remembered ruler mode of the next view.
int g_rememberedRulerMode = 0;
}  // namespace

IMPLEMENT_DYNCREATE(CLoopConstrView, CView)
BEGIN_MESSAGE_MAP(CLoopConstrView, CView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_HSCROLL()
ON_WM_DESTROY()
ON_COMMAND(kCmdZoomIn, OnZoomInCmd)
ON_COMMAND(kCmdZoomOut, OnZoomOutCmd)
ON_CONTROL(CZoomFader::kNotifyChanged, kFaderId, OnZoomFader)
ON_COMMAND(kCmdLoopEnable, OnLoopEnableCmd)
ON_UPDATE_COMMAND_UI(kCmdLoopEnable, OnUpdateLoopEnable)
ON_COMMAND(kCmdStretchEnable, OnStretchEnableCmd)
ON_UPDATE_COMMAND_UI(kCmdStretchEnable, OnUpdateStretchEnable)
ON_COMMAND(kCmdFollowPitch, OnFollowPitchCmd)
ON_UPDATE_COMMAND_UI(kCmdFollowPitch, OnUpdateFollowProjectPitch)
ON_COMMAND(kCmdSelectTool, OnSelectTool)
ON_UPDATE_COMMAND_UI(kCmdSelectTool, OnUpdateSelectTool)
ON_COMMAND(kCmdEraseTool, OnEraseTool)
ON_UPDATE_COMMAND_UI(kCmdEraseTool, OnUpdateEraseTool)
ON_COMMAND(kCmdDefaultMarkers, OnDefaultMarkersCmd)
ON_COMMAND(kCmdPreviewLoop, OnPreviewLoopCmd)
ON_UPDATE_COMMAND_UI(kCmdPreviewLoop, OnUpdatePreviewLoop)
ON_COMMAND(kCmdStopPreview, OnStopPreviewCmd)
ON_UPDATE_COMMAND_UI(kCmdStopPreview, OnUpdateStopPreview)
END_MESSAGE_MAP()

CLoopConstrView::CLoopConstrView() : m_nRulerMode(g_rememberedRulerMode) {}

CLoopConstrView::~CLoopConstrView() { FreePreviewEvents(); }

CKorvantaDoc* CLoopConstrView::GetKorvantaDoc() const { return dynamic_cast<CKorvantaDoc*>(GetDocument()); }

CSeq* CLoopConstrView::GetSeq() const {
  CKorvantaDoc* doc = GetKorvantaDoc();
  return doc != nullptr ? doc->GetSeq() : nullptr;
}

KVComPtr<IAudFilterGraph> CLoopConstrView::Graph() const {
  CSeq* seq = GetSeq();
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return {};
  return seq->m_pAudDoc->GetFilterGraph();
}

bool CLoopConstrView::IsGroove() const { return m_pClip != nullptr && m_pClip->IsGrooveClip() != 0 && m_pClip->GetLoopRemix() != nullptr; }
bool CLoopConstrView::IsLooping() const { return IsGroove() && m_pClip->IsLoopEnabled() != 0; }

void CLoopConstrView::OnInitialUpdate() {
  if (CSeq* seq = GetSeq()) {
    if (const LONG rate = kv::SeqSampleRate(seq); rate > 0) m_nSampleRate = rate;
  }
  m_nSnapInterval = 960 * 4;
  m_bSnap = false;
  m_bBuffer = true;
  if (m_pane != nullptr && m_pane->GetSafeHwnd() != nullptr) m_pane->ShowWindow(SW_SHOW);
  if (m_anchor >= 0) return;
  SelectCurrentClip();
  m_anchor = 0;
  RefreshLoopState();
  CentreAnchor();
}

void CLoopConstrView::OnUpdate(CView*, LPARAM hint, CObject*) {
  switch (hint) {
    case 14:
      if (m_bHint16) {
        m_bHint16 = false;
        SelectCurrentClip();
      } else {
        RefindCurrentClip();
      }
      break;
    case 16:
      m_bHint16 = true;
      break;
    case 17:
      SelectCurrentClip();
      break;
    default:
      return;
  }
  RefreshLoopState();
}

void CLoopConstrView::OnDraw(CDC* dc) {
  if (IsIconic()) return;
  CRect client;
  GetClientRect(&client);
  const int w = std::max(18, ::GetSystemMetrics(SM_CXVSCROLL));
  const int h = std::max(18, ::GetSystemMetrics(SM_CYHSCROLL));
  dc->FillSolidRect(CRect(client.right - w, client.bottom - h, client.right, client.bottom), ::GetSysColor(COLOR_BTNFACE));
}

void CLoopConstrView::OnDestroy() {
  CView::OnDestroy();
  RemovePreviewStream();
}

// ---- the clip ----

void CLoopConstrView::SelectCurrentClip() {
  CKorvantaDoc* doc = GetKorvantaDoc();
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  CStream* found = nullptr;
  for (int i = 0; selection != nullptr && i < selection->GetEvtSelCount(); ++i) {
    CStream* stream = selection->GetSelectedStream(i);
    if (stream != nullptr && stream->GetAudioEventCount() > 0 && selection->IsStreamInSelection(stream)) {
      found = stream;
      break;
    }
  }
  if (found != nullptr && found != m_pClip) {
    SetRulerMode(found->IsLoopEnabled() != 0 ? kRulerBeats : kRulerSamples);
  }
  m_pClip = found;
  if (m_pClip != nullptr) m_pClip->GetClipId(&m_clipId);
  AttachLoopData();
}

void CLoopConstrView::RefindCurrentClip() {
  if (m_pClip == nullptr) return;
  CSeq* seq = GetSeq();
  // The clip object may be gone after the edit: only one still in the project is asked its id,
  // else the id it had when it became current is taken.
  bool present = false;
  for (int index = 0; seq != nullptr && index < 2048 && !present; ++index) {
    CTrack* track = seq->GetTrack(index);
    KVArray<CStream*>* streams = track != nullptr ? track->GetStreams() : nullptr;
    for (int i = 0; streams != nullptr && i < streams->GetCount() && !present; ++i) present = streams->GetItem(i) == m_pClip;
  }
  if (present) m_pClip->GetClipId(&m_clipId);
  CStream* found = nullptr;
  for (int index = 0; seq != nullptr && index < 2048; ++index) {
    CTrack* track = seq->GetTrack(index);
    if (track == nullptr) continue;
    KVArray<CStream*> linked;
    track->GetLinkedStreams(&m_clipId, &linked);
    for (int i = 0; i < linked.GetCount(); ++i) {
      if (linked.GetItem(i)->IsContentType(1)) {
        // Later tracks are searched with the id of the clip found here: the highest track wins.
        found = linked.GetItem(i);
        found->GetClipId(&m_clipId);
        break;
      }
    }
  }
  m_pClip = found;
  AttachLoopData();
}

void CLoopConstrView::AttachLoopData() {
  m_pLoop = IsGroove() ? m_pClip->GetLoopRemix() : nullptr;
  m_pMarkers = m_pLoop != nullptr ? &m_pLoop->GetMarkers() : nullptr;
  if (m_pMarkers == nullptr) return;
  // A fifteenth of a second keeps markers apart.
  const double window = m_pLoop->GetUTicksPerSample() * static_cast<double>(m_nSampleRate) * (1.0 / 15.0);
  m_pMarkers->SetMinGap(static_cast<std::int32_t>(window));
  m_pMarkers->RebuildUserAndDeletedLists();
}

void CLoopConstrView::RefreshLoopState() {
  AttachLoopData();
  Reload();
  RecalcExtent();
  Redraw();
}

double CLoopConstrView::UTicksPerSample() const {
  if (m_pClip == nullptr) return 2000.0;
  if (IsGroove()) return m_pLoop != nullptr ? m_pLoop->GetUTicksPerSample() : m_pClip->GetLoopRemix()->GetUTicksPerSample();
  CXTime start;
  m_pClip->GetClipStart(&start);
  const CXTime end = m_pClip->GetEventsEndTime(0, FALSE);
  const double samples = static_cast<double>(end.GetSamples(nullptr, 0) - start.GetSamples(nullptr, 0));
  if (samples <= 0.0) return 2000.0;
  return static_cast<double>(end.GetUTicks() - start.GetUTicks()) / samples;
}

LONGLONG CLoopConstrView::ContentLength() const {
  if (m_pClip == nullptr) return 0;
  if (IsGroove()) return m_pClip->GetLoopRemix()->GetLengthSamples(0);
  const CXTime end = m_pClip->GetEventsEndTime(0, FALSE);
  return end.GetSamples(nullptr, 0) - m_pClip->GetStart().GetSamples(nullptr, 0);
}

void CLoopConstrView::Reload() {
  if (m_pBars != nullptr) m_pBars->ReloadToolBar();
}

void CLoopConstrView::Redraw() {
  if (m_ruler != nullptr && m_ruler->GetSafeHwnd() != nullptr) m_ruler->Invalidate(FALSE);
  if (m_pane != nullptr && m_pane->GetSafeHwnd() != nullptr) m_pane->Invalidate(FALSE);
}

void CLoopConstrView::Message(const std::string& text, UINT type) { AfxMessageBox(text.c_str(), type); }

BOOL CLoopConstrView::Bracketed(const std::function<BOOL()>& edit) {
  const int was = StopPreview();
  const BOOL done = edit();
  if (was != 0) StartPreview();
  return done;
}

// ---- switches ----

void CLoopConstrView::OnLoopEnable() {
  if (m_pClip == nullptr || !ShowsAudio(m_pClip)) return;
  CKorvantaDoc* doc = GetKorvantaDoc();
  CStream* clip = m_pClip;
  if (clip->IsGrooveClip() == 0) {
    Bracketed([&] {
      int beats = 0;
      double tempo = 0.0;
      clip->GetLoopBeatsAndTempo(&beats, &tempo, 0);
      if (BeatsInRange(beats) && TempoInRange(tempo)) {
        kv::clips::SetClipLooping(clip, TRUE, doc);
        SetRulerMode(kRulerBeats);
        AttachLoopData();
      } else if (BeatsInRange(beats)) {
        Message(kTempoOfBeatsOut);
      } else {
        Message(Format("Der Wert von %ld für 'Schläge in Clip' liegt außerhalb der gültigen Bereichs. Mögliche Werte liegen von %d - %d.",
                       static_cast<long>(beats), kMinBeats, kMaxBeats));
      }
      return TRUE;
    });
    Reload();
  } else if (clip->IsLoopEnabled() != 0) {
    Bracketed([&] { return kv::clips::SetClipLooping(clip, FALSE, doc); });
  }
}

void CLoopConstrView::OnUpdateLoopEnable(CCmdUI* cmd) {
  const bool on = m_pClip != nullptr && ShowsAudio(m_pClip) && m_pClip->IsLoopEnabled() != 0;
  if (cmd != nullptr) cmd->SetCheck(on ? 1 : 0);
  if (m_pBars != nullptr) m_pBars->EnableField(kFieldBeats, on ? TRUE : FALSE);
}

void CLoopConstrView::OnStretchEnable() {
  if (m_pClip == nullptr || !ShowsAudio(m_pClip)) return;
  CKorvantaDoc* doc = GetKorvantaDoc();
  CStream* clip = m_pClip;
  if (clip->IsGrooveClip() == 0) {
    Bracketed([&] {
      int beats = 0;
      double tempo = 0.0;
      clip->GetLoopBeatsAndTempo(&beats, &tempo, 1);
      LONGLONG offset = 0, length = 0;
      ClipSamples(clip, &offset, &length);
      const LONGLONG seconds = m_nSampleRate > 0 ? length / m_nSampleRate : 0;
      if (seconds > 64 && AfxMessageBox(kBigClip, MB_YESNO) != IDYES) return FALSE;
      if (TempoInRange(tempo)) {
        kv::clips::SetClipStretching(clip, TRUE, doc);
        AttachLoopData();
      }
      return TRUE;
    });
    Reload();
  } else if (clip->IsLoopEnabled() == 0) {
    Bracketed([&] { return kv::clips::SetClipStretching(clip, FALSE, doc); });
  }
}

void CLoopConstrView::OnUpdateStretchEnable(CCmdUI* cmd) {
  const bool on = m_pClip != nullptr && ShowsAudio(m_pClip) && m_pClip->IsGrooveClip() != 0 && m_pClip->IsLoopEnabled() == 0;
  if (cmd != nullptr) cmd->SetCheck(on ? 1 : 0);
  if (m_pBars != nullptr) m_pBars->EnableField(kFieldTempo, on ? TRUE : FALSE);
}

void CLoopConstrView::OnFollowProjectPitch() {
  if (!IsGroove()) return;
  CStream* clip = m_pClip;
  const int on = clip->GetLoopRemix()->IsTransposable() != 0 ? 0 : 1;
  Bracketed([&] {
    LoopRemixParams p;
    p.followPitch = on;
    return kv::clips::RunLoopRemix(clip, p, CCmdLoopRemix::kFollowPitch, GetKorvantaDoc());
  });
}

void CLoopConstrView::OnUpdateFollowProjectPitch(CCmdUI* cmd) {
  const bool groove = IsGroove();
  const bool follow = groove && m_pClip->GetLoopRemix()->IsTransposable() != 0;
  if (cmd != nullptr) cmd->SetCheck(follow ? 1 : 0);
  if (m_pBars == nullptr) return;
  m_pBars->EnableField(kFieldCoarse, groove ? TRUE : FALSE);
  m_pBars->EnableField(kFieldFine, groove ? TRUE : FALSE);
  m_pBars->EnableField(kListRefNote, follow ? TRUE : FALSE);
}

// ---- values ----

int CLoopConstrView::SetBeatsInClip(int beats) {
  if (!IsGroove()) return 0;
  CStreamLoopRemix* loop = m_pClip->GetLoopRemix();
  if (static_cast<LONGLONG>(beats) == static_cast<LONGLONG>(loop->GetBeats())) return 0;
  // One formula for the range check and the stored tempo.
  const double tempo = TempoOfBeats(beats, loop->GetLengthSamples(1), m_nSampleRate);
  if (BeatsInRange(beats) && TempoInRange(tempo)) {
    if (m_pBars != nullptr) m_pBars->ShowOriginalTempo(tempo);
    CStream* clip = m_pClip;
    Bracketed([&] { return kv::clips::SetGrooveBeatsAndTempo(clip, beats, tempo, GetKorvantaDoc()); });
    return 1;
  }
  if (BeatsInRange(beats)) {
    Message(kTempoOfBeatsOut);
    return 0;
  }
  Message(Format("Der Wert von 'Schläge in Clip' liegt außerhalb der gültigen Bereichs. Mögliche Werte liegen von %d - %d.", kMinBeats,
                 kMaxBeats));
  return 0;
}

int CLoopConstrView::SetOriginalTempo(double tempo) {
  if (!IsGroove()) return 0;
  if (tempo == m_pClip->GetLoopRemix()->GetOrigBPM()) return 0;
  if (TempoInRange(tempo)) {
    CStream* clip = m_pClip;
    Bracketed([&] { return kv::clips::SetGrooveOriginalTempo(clip, tempo, GetKorvantaDoc()); });
    return 1;
  }
  Message(Format("Der Wert von 'Original BPM' liegt außerhalb des gültigen Bereichs. Mögliche Werte liegen von %5.1f - %5.1f.", kMinTempo,
                 kMaxTempo));
  return 0;
}

void CLoopConstrView::SetReferenceNote(int index) {
  if (!IsGroove()) return;
  CStream* clip = m_pClip;
  Bracketed([&] { return kv::clips::SetGrooveReferenceNote(clip, index, GetKorvantaDoc()); });
}

int CLoopConstrView::SetPitch(int semitones, double cents) {
  if (!IsGroove()) return 0;
  CStreamLoopRemix* loop = m_pClip->GetLoopRemix();
  if (semitones == loop->GetTransposeSemitones() && cents == loop->GetFineTuneCents()) return 0;
  if (semitones >= -24 && semitones <= 24 && cents >= -50.0 && cents <= 50.0) {
    const double ratio = PitchRatio(semitones, cents);
    CStream* clip = m_pClip;
    Bracketed([&] { return kv::clips::TransposeGrooveClip(clip, ratio, GetKorvantaDoc()); });
    return 1;
  }
  Reload();
  return 0;
}

void CLoopConstrView::SetMarkerOptions(int resolution, int threshold) {
  if (!IsGroove()) return;
  CStream* clip = m_pClip;
  Bracketed([&] { return kv::clips::SetGrooveMarkerParams(clip, resolution, threshold, GetKorvantaDoc()); });
}

void CLoopConstrView::PreviewMarkerResolution(int code) {
  if (!IsGroove() || m_pMarkers == nullptr) return;
  const int old = m_pLoop->GetSliceDivision();
  m_pLoop->SetSliceDivision(code);
  m_pMarkers->BuildGridList();
  m_pMarkers->RebuildMarkers();
  m_pLoop->SetSliceDivision(old);
  Redraw();
}

void CLoopConstrView::PreviewTransientThreshold(int percent) {
  if (!IsGroove() || m_pMarkers == nullptr) return;
  const int old = m_pLoop->GetTransientSensitivity();
  m_pLoop->SetTransientSensitivity(percent);
  m_pMarkers->BuildTransientList();
  m_pMarkers->RebuildMarkers();
  m_pLoop->SetTransientSensitivity(old);
  Redraw();
}

// ---- markers ----

LONGLONG CLoopConstrView::MarkerLimit() const {
  CStreamLoopRemix* loop = m_pClip->GetLoopRemix();
  if (IsLooping()) return loop->GetLengthUTicks();
  return static_cast<LONGLONG>(static_cast<double>(loop->GetLengthSamples(1)) * UTicksPerSample());
}

LONGLONG CLoopConstrView::SampleAt(int x) const { return m_zoom.UnitAt(x); }

void CLoopConstrView::AddMarkerAt(int x) {
  if (!IsGroove()) return;
  const LONGLONG sample = SampleAt(x);
  const auto time = static_cast<LONGLONG>(static_cast<double>(sample) * UTicksPerSample());
  if (time >= MarkerLimit()) {
    MessageBeep(0);
    return;
  }
  CStream* clip = m_pClip;
  // The command takes the place as samples of the clip's audio.
  Bracketed([&] {
    return kv::clips::AddTimingMarker(clip, static_cast<LONG>(sample), static_cast<LONG>(static_cast<ULONGLONG>(sample) >> 32),
                                      GetKorvantaDoc());
  });
}

void CLoopConstrView::EnableMarker(int index) {
  if (!IsGroove() || m_pMarkers == nullptr || index < 0 || index >= m_pMarkers->GetMarkerCount()) return;
  if (m_pMarkers->GetMarker(index).deleted == 0) return;
  CStream* clip = m_pClip;
  Bracketed([&] { return kv::clips::EnableTimingMarker(clip, index, GetKorvantaDoc()); });
}

void CLoopConstrView::MoveMarkerTo(int index, int x) {
  if (!IsGroove() || m_pMarkers == nullptr || index < 0 || index >= m_pMarkers->GetMarkerCount()) return;
  const LONGLONG sample = SampleAt(x);
  const auto time = static_cast<LONGLONG>(static_cast<double>(sample) * UTicksPerSample());
  if (time >= MarkerLimit()) {
    MessageBeep(0);
    return;
  }
  CStream* clip = m_pClip;
  // At or left of the loop start the move removes the marker.
  Bracketed([&] { return kv::clips::MoveTimingMarker(clip, index, time > 0 ? sample : 0, GetKorvantaDoc()); });
}

void CLoopConstrView::EraseMarker(int index) {
  if (!IsGroove() || m_pMarkers == nullptr || index < 0 || index >= m_pMarkers->GetMarkerCount()) return;
  CStream* clip = m_pClip;
  const bool user = m_pMarkers->GetMarker(index).kind == CLoopMarkerManager::kUser;
  Bracketed([&] {
    return user ? kv::clips::DeleteTimingMarker(clip, index, GetKorvantaDoc()) : kv::clips::DisableTimingMarker(clip, index, GetKorvantaDoc());
  });
}

void CLoopConstrView::OnDefaultMarkers() {
  if (!IsGroove()) return;
  CStream* clip = m_pClip;
  Bracketed([&] { return kv::clips::SetDefaultTimingMarkers(clip, GetKorvantaDoc()); });
}

// ---- slip edits ----

void CLoopConstrView::SlipStartTo(LONGLONG start) {
  if (m_pClip == nullptr || m_pClip->IsGrooveClip() != 0) return;
  const CXTime base(m_pClip->GetStart());
  const CXTime offsetStart(m_pClip->GetOffsetStart());
  const LONGLONG offset = m_pClip->GetStartOffset().GetUTicks(&base);
  const LONGLONG end = offset + m_pClip->GetLength().GetUTicks(&offsetStart);
  start = std::max<LONGLONG>(0, std::min(start, end - kMinSlipLength));
  CStream* clip = m_pClip;
  Bracketed([&] {
    const BOOL done = kv::clips::SetLoopClipExtent(clip, start, end - start, GetKorvantaDoc());
    Reload();
    if (CKorvantaDoc* doc = GetKorvantaDoc()) doc->NotifyViews(nullptr, 14, LONG{0});
    return done;
  });
}

void CLoopConstrView::SlipEndTo(LONGLONG end) {
  if (m_pClip == nullptr || m_pClip->IsGrooveClip() != 0) return;
  const CXTime base(m_pClip->GetStart());
  const LONGLONG start = m_pClip->GetStartOffset().GetUTicks(&base);
  end = std::max<LONGLONG>({0, end, start + kMinSlipLength});
  CStream* clip = m_pClip;
  Bracketed([&] {
    const BOOL done = kv::clips::SetLoopClipLength(clip, end - start, GetKorvantaDoc());
    Reload();
    if (CKorvantaDoc* doc = GetKorvantaDoc()) doc->NotifyViews(nullptr, 14, LONG{0});
    return done;
  });
}

// ---- preview ----

void CLoopConstrView::OnPreviewLoop() {
  if (m_pClip == nullptr) {
    m_bPreviewing = false;
    return;
  }
  if (m_bPreviewing) return;
  m_bPreviewing = true;
  StartPreview();
}

void CLoopConstrView::OnStopPreview() {
  if (m_pClip == nullptr) {
    m_bPreviewing = false;
    return;
  }
  if (!m_bPreviewing) return;
  m_bPreviewing = false;
  StopPreview();
}

void CLoopConstrView::OnUpdatePreviewLoop(CCmdUI* cmd) {
  cmd->Enable(TRUE);
  cmd->SetCheck(m_bPreviewing ? 1 : 0);
}

void CLoopConstrView::OnUpdateStopPreview(CCmdUI* cmd) { cmd->Enable(m_bPreviewing ? TRUE : FALSE); }
void CLoopConstrView::OnUpdateSelectTool(CCmdUI* cmd) { cmd->SetCheck(m_nTool == kSelect ? 1 : 0); }
void CLoopConstrView::OnUpdateEraseTool(CCmdUI* cmd) { cmd->SetCheck(m_nTool == kErase ? 1 : 0); }

void CLoopConstrView::SetPreviewBus(int bus) {
  m_nPreviewBus = bus;
  KVComPtr<IAudFilterGraph> graph = Graph();
  if (!graph) return;
  CTransportEditGuard guard(GetSeq());
  if (m_nPreviewId != 0) graph->RemoveStream(m_nPreviewId);
  m_nPreviewId = 0;
  graph->AddPreviewStream(bus, &m_nPreviewId);
}

void CLoopConstrView::RemovePreviewStream() {
  KVComPtr<IAudFilterGraph> graph = Graph();
  if (graph && m_nPreviewId != 0) {
    CTransportEditGuard guard(GetSeq());
    graph->RemoveStream(m_nPreviewId);
  }
  m_nPreviewId = 0;
  m_bPreviewRunning = false;
  FreePreviewEvents();
}

int CLoopConstrView::StartPreview() {
  KVComPtr<IAudFilterGraph> graph = GetKorvantaDoc() != nullptr ? Graph() : KVComPtr<IAudFilterGraph>();
  if (!graph) return 0;
  BuildPreviewEvents();
  std::vector<CAudClip*> clips;
  for (CAudEvent* event : m_previewEvents) {
    if (CAudClip* clip = CAudClip::From(event)) clips.push_back(clip);
  }
  // Without a stream (id 0) the graph is not asked.
  if (m_nPreviewId >= 0) return 0;
  graph->EnableStream(m_nPreviewId, TRUE);
  graph->SetStreamEvents(m_nPreviewId, clips);
  graph->EnableStream(m_nPreviewId, FALSE);
  CSeq* seq = GetSeq();
  m_nPreviewClock = seq != nullptr ? seq->GetClock() : 0;
  if (kv::midi::TransportServices().IsRunning() && m_nPreviewClock != CSeq::kClockAudio) {
    CTransportEditGuard guard(seq);
    graph->BeginPreviewStreaming();
  } else {
    graph->BeginPreviewStreaming();
  }
  m_bPreviewRunning = true;
  return 1;
}

int CLoopConstrView::StopPreview() {
  KVComPtr<IAudFilterGraph> graph = GetKorvantaDoc() != nullptr ? Graph() : KVComPtr<IAudFilterGraph>();
  if (!graph) return 0;
  const bool was = m_bPreviewRunning;
  if (m_nPreviewId < 0) graph->EnableStream(m_nPreviewId, TRUE);
  if (was) {
    if (m_nPreviewClock != CSeq::kClockAudio) {
      CTransportEditGuard guard(GetSeq());
      graph->EndPreviewStreaming();
    } else {
      graph->EndPreviewStreaming();
    }
  }
  m_bPreviewRunning = false;
  return was ? 1 : 0;
}

void CLoopConstrView::FreePreviewEvents() {
  for (CAudEvent* event : m_previewEvents) CAudEvent::Destroy(event);
  m_previewEvents.clear();
  // A written file goes with its clone.
  for (const std::string& file : m_previewFiles) ::unlink(file.c_str());
  m_previewFiles.clear();
}

void CLoopConstrView::BuildPreviewEvents() {
  FreePreviewEvents();
  if (m_pClip == nullptr) return;
  if (IsGroove()) {
    for (int i = 0; i < m_pClip->GetEventCount(); ++i) {
      CAudEvent* audio = m_pClip->GetChildAt(i)->GetAudEvent();
      if (audio == nullptr) continue;
      if (CAudEvent* clone = audio->CreateClone()) m_previewEvents.push_back(clone);
    }
    return;
  }
  CAudEvent* audio = FirstAudio(m_pClip);
  if (audio == nullptr) return;
  CAudEvent* clone = audio->CreateClone();
  if (clone == nullptr) return;
  m_previewEvents.push_back(clone);
  LONGLONG start = 0, length = 0;
  ClipSamples(m_pClip, &start, &length);
  const LONGLONG end = start + length;
  const LONGLONG d = clone->GetDuration();
  if (start < d) {
    if (end < d && clone->Delete(static_cast<LONG>(end), static_cast<LONG>(d)) == 0) return;
    if (start > 0 && clone->Delete(0, static_cast<LONG>(start)) == 0) return;
  }
  if (m_pClip->HasMultipleRegions() == 0) return;
  CSeq* seq = GetSeq();
  CAudDocument* audioDoc = seq != nullptr ? seq->m_pAudDoc : nullptr;
  if (audioDoc == nullptr) return;
  CString name;
  const HRESULT named = audioDoc->MakeTempName(name, nullptr, nullptr, nullptr);
  const std::string path = name.GetString();
  // Making the name reserves the file.
  if (!path.empty()) m_previewFiles.push_back(path);
  if (FAILED(named)) return;
  if (clone->ExportRiffWave(m_nSampleRate, path.c_str(), static_cast<unsigned short>(clone->GetInterleave())) == 0) return;
  clone->DeleteAll();
  clone->ImportRiffWave(audioDoc, path.c_str(), nullptr, 0, 0, 0, nullptr);
}

// ---- zoom and ruler ----

void CLoopConstrView::SetRulerMode(int mode) {
  m_nRulerMode = mode;
  g_rememberedRulerMode = mode;
  Redraw();
}

void CLoopConstrView::ZoomIn(bool shift) {
  if (shift) {
    m_zoom.SetZoom(CLoopZoomState::kMinSamplesPerPixel);
  } else {
    m_zoom.ZoomIn(1.2f);
  }
  UpdateScrollBar();
  if (m_fader != nullptr && m_fader->GetSafeHwnd() != nullptr) m_fader->SetPos(m_zoom.GetSamplesPerPixel(), FALSE);
  Redraw();
}

void CLoopConstrView::ZoomOut(bool shift) {
  if (shift) {
    m_zoom.ZoomOutToMaximum();
  } else {
    m_zoom.ZoomOut(1.2f);
  }
  UpdateScrollBar();
  if (m_fader != nullptr && m_fader->GetSafeHwnd() != nullptr) m_fader->SetPos(m_zoom.GetSamplesPerPixel(), FALSE);
  Redraw();
}

void CLoopConstrView::OnZoomInCmd() { ZoomIn(::GetKeyState(VK_SHIFT) < 0); }
void CLoopConstrView::OnZoomOutCmd() { ZoomOut(::GetKeyState(VK_SHIFT) < 0); }

void CLoopConstrView::OnZoomFader() {
  if (m_fader == nullptr || m_fader->GetPos() == m_zoom.GetSamplesPerPixel()) return;
  m_zoom.SetZoom(m_fader->GetPos());
  CentreAnchor();
}

// ---- the window ----

namespace {
int ScrollWidth() { return std::max(18, ::GetSystemMetrics(SM_CXVSCROLL)); }
// The cursors of the pane, drawn here: an eraser block, and brackets for the slip bounds.
void RegisterLoopCursors() {
  static bool done = false;
  if (done) return;
  done = true;
  const auto picture = [](int kind) {
    kv::ui::CursorPicture p;
    p.width = p.height = 16;
    p.argb.assign(16 * 16, 0);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        bool on = false;
        if (kind == 0) on = y >= 6 && y <= 12 && x >= 2 && x <= 13 && (y == 6 || y == 12 || x == 2 || x == 13 || x == 7);
        if (kind == 1) on = x == 7 || ((y == 0 || y == 15) && x >= 7 && x <= 11) || (y == 8 && x >= 9 && x <= 14);
        if (kind == 2) on = x == 8 || ((y == 0 || y == 15) && x >= 4 && x <= 8) || (y == 8 && x >= 1 && x <= 6);
        if (on) p.argb[static_cast<std::size_t>(y * 16 + x)] = 0xFF000000u;
      }
    }
    p.hotSpot = POINT{kind == 0 ? 2 : kind == 1 ? 7 : 8, kind == 0 ? 12 : 8};
    return p;
  };
  kv::ui::RegisterCursorResource("ERASER", picture(0));
  kv::ui::RegisterCursorResource("SLIPSTART", picture(1));
  kv::ui::RegisterCursorResource("SLIPEND", picture(2));
}
}  // namespace

int CLoopConstrView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  if (CSeq* seq = GetSeq()) {
    if (const LONG rate = kv::SeqSampleRate(seq); rate > 0) m_nSampleRate = rate;
  }
  g_rememberedRulerMode = 0;
  CBaseApp* app = GetBaseApp();
  m_bDrawPlayingAudio = app == nullptr || app->GetIniInt("DrawPlayingAudio", 1) != 0;
  RegisterLoopCursors();
  const CRect none(0, 0, 0, 0);
  m_scroll = std::make_unique<CScrollBar>();
  if (!m_scroll->Create(WS_CHILD | WS_VISIBLE | SBS_HORZ, none, this, kScrollId)) return -1;
  m_grip = std::make_unique<CScrollBar>();
  constexpr DWORD kSizeGrip = 0x0010;
  if (!m_grip->Create(WS_CHILD | WS_VISIBLE | kSizeGrip, none, this, kGripId)) return -1;
  m_ruler = std::make_unique<CLoopConstrRulerWnd>(this);
  if (!m_ruler->Create(this, kRulerId)) return -1;
  m_pane = std::make_unique<CLoopConstrPaneWnd>(this);
  if (!m_pane->Create(this, kPaneId, WS_CHILD | WS_BORDER)) return -1;
  m_zoomInButton = std::make_unique<CChkBit>();
  m_zoomOutButton = std::make_unique<CChkBit>();
  if (!m_zoomInButton->Create("", WS_CHILD | WS_VISIBLE | WS_BORDER, none, this, kCmdZoomIn, 504)) return -1;
  if (!m_zoomOutButton->Create("", WS_CHILD | WS_VISIBLE | WS_BORDER, none, this, kCmdZoomOut, 506)) return -1;
  m_zoomInButton->m_bAutoRepeat = TRUE;
  m_zoomOutButton->m_bAutoRepeat = TRUE;
  m_fader = kv::controls::MakeZoomFader(CLoopZoomState::kMinSamplesPerPixel, CLoopZoomState::kMaxSamplesPerPixel, 400.0f, 1);
  if (!m_fader->Create(none, this, kFaderId, WS_CHILD | WS_VISIBLE | WS_TABSTOP)) return -1;
  m_fader->SetPos(m_zoom.GetSamplesPerPixel(), FALSE);
  return 0;
}

void CLoopConstrView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (type == SIZE_MINIMIZED || m_pane == nullptr) return;
  const int w = ScrollWidth(), h = ScrollHeight(), b = RulerUnit(), m = MarkerBand();
  m_ruler->MoveWindow(0, 0, cx, m + b);
  m_scroll->MoveWindow(0, cy - h, std::max(0, cx - (3 * w + 9)), h);
  m_zoomOutButton->MoveWindow(cx - 3 * w - 8, cy - h, w, h);
  m_fader->MoveWindow(cx - 2 * w - 8, cy - h, 8, h);
  m_zoomInButton->MoveWindow(cx - 2 * w, cy - h, w, h);
  m_grip->MoveWindow(cx - w, cy - h, w, h);
  CFrameWnd* frame = GetParentFrame();
  m_grip->ShowWindow(frame == nullptr || !frame->IsZoomed() ? SW_SHOW : SW_HIDE);
  m_pane->MoveWindow(0, m + b, cx, std::max(0, cy - (m + b) - h));
  UpdateScrollBar();
  Redraw();
}

BOOL CLoopConstrView::OnEraseBkgnd(CDC*) { return TRUE; }

CWnd* CLoopConstrView::GetSizeGrip() const { return m_grip.get(); }

int CLoopConstrView::PaneWidth() const {
  if (m_pane == nullptr || m_pane->GetSafeHwnd() == nullptr) return 0;
  CRect client;
  m_pane->GetClientRect(&client);
  return client.Width();
}

void CLoopConstrView::RecalcExtent() {
  int average = 7;
  if (m_pane != nullptr && m_pane->GetSafeHwnd() != nullptr) {
    CClientDC dc(m_pane.get());
    TEXTMETRICA metrics{};
    if (::GetTextMetricsA(dc.GetSafeHdc(), &metrics)) average = metrics.tmAveCharWidth;
  }
  const LONGLONG margin = static_cast<LONGLONG>(std::floor(8.0 * average * m_zoom.GetSamplesPerPixel() + static_cast<double>(m_zoom.GetFirstVisible()) + 0.5)) +
                          std::max<LONGLONG>(0, m_anchor);
  m_zoom.Update(PaneWidth(), std::max(ContentLength(), margin));
  UpdateScrollBar();
  if (m_fader != nullptr && m_fader->GetSafeHwnd() != nullptr) m_fader->SetPos(m_zoom.GetSamplesPerPixel(), FALSE);
}

void CLoopConstrView::UpdateScrollBar() {
  m_zoom.Update(PaneWidth(), m_zoom.GetExtent());
  if (m_scroll == nullptr || m_scroll->GetSafeHwnd() == nullptr) return;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_POS;
  info.nMin = 0;
  info.nMax = m_zoom.GetScrollRange();
  info.nPos = m_zoom.ThumbPosition();
  m_scroll->SetScrollInfo(&info, TRUE);
  m_scroll->EnableWindow(m_zoom.IsScrollEnabled() ? TRUE : FALSE);
}

void CLoopConstrView::CentreAnchor() {
  m_zoom.Centre(std::max<LONGLONG>(0, m_anchor), PaneWidth());
  UpdateScrollBar();
  Redraw();
}

void CLoopConstrView::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
  if (bar != nullptr && bar != m_scroll.get()) return;
  const LONGLONG to = m_zoom.ScrollTarget(code, static_cast<int>(pos));
  if (to == m_zoom.GetFirstVisible()) return;
  m_zoom.SetFirstVisible(to);
  if (m_scroll != nullptr) m_scroll->SetScrollPos(m_zoom.ThumbPosition());
  Redraw();
}

int CLoopConstrView::HitSlipLine(CPoint point) const {
  if (m_pClip == nullptr || IsGroove() || m_pane == nullptr) return 0;
  CRect client;
  m_pane->GetClientRect(&client);
  if (point.y <= 0 || point.y >= client.Height()) return 0;
  const CXTime base(m_pClip->GetStart());
  const CXTime offsetStart(m_pClip->GetOffsetStart());
  const LONGLONG start = m_pClip->GetStartOffset().GetUTicks(&base);
  const LONGLONG end = start + m_pClip->GetLength().GetUTicks(&offsetStart);
  const double ups = UTicksPerSample();
  if (std::abs(point.x - m_zoom.PixelOf(static_cast<LONGLONG>(static_cast<double>(start) / ups))) < 3) return 1;
  if (std::abs(point.x - m_zoom.PixelOf(static_cast<LONGLONG>(static_cast<double>(end) / ups))) < 3) return 2;
  return 0;
}

void CLoopConstrView::PaneButtonDown(CPoint point) {
  if (m_pClip == nullptr || IsGroove()) return;
  m_pane->SetCapture();
  const int hit = HitSlipLine(point);
  if (hit == 0) return;
  const CXTime base(m_pClip->GetStart());
  const CXTime offsetStart(m_pClip->GetOffsetStart());
  m_dragOriginStart = m_pClip->GetStartOffset().GetUTicks(&base);
  m_dragOriginEnd = m_dragOriginStart + m_pClip->GetLength().GetUTicks(&offsetStart);
  m_bDragStart = hit == 1;
  m_bDragEnd = hit == 2;
  SetLiveSlip(m_dragOriginStart, m_dragOriginEnd);
}

void CLoopConstrView::PaneMouseMove(CPoint point) {
  if (m_pClip == nullptr) return;
  if (IsGroove()) {
    ::SetCursor(::LoadCursor(nullptr, m_nTool == kErase ? "ERASER" : IDC_ARROW));
    return;
  }
  const int hit = HitSlipLine(point);
  ::SetCursor(::LoadCursor(nullptr, hit == 1 ? "SLIPSTART" : hit == 2 ? "SLIPEND" : IDC_ARROW));
  if (!IsSlipDragging()) return;
  const auto time = static_cast<LONGLONG>(static_cast<double>(m_zoom.UnitAt(point.x)) * UTicksPerSample());
  if (m_bDragStart) m_liveStart = std::max<LONGLONG>(0, std::min(time, m_liveEnd - kMinSlipLength));
  if (m_bDragEnd) m_liveEnd = std::max<LONGLONG>({0, time, m_liveStart + kMinSlipLength});
  Redraw();
}

void CLoopConstrView::PaneButtonUp(CPoint) {
  if (::GetCapture() != nullptr) ::ReleaseCapture();
  if (m_pClip != nullptr) {
    if (IsGroove()) {
      if (m_ruler != nullptr && m_ruler->GetMarkerIndex() >= 0) {
        const int index = m_ruler->GetMarkerIndex();
        if (m_ruler->IsDragging()) {
          InvertDragLine(m_ruler->GetLastX());
          MoveMarkerTo(index, m_ruler->GetLastX());
        } else if (m_ruler->IsErasing()) {
          EraseMarker(index);
        }
      }
    } else if (m_bDragStart) {
      SlipStartTo(m_liveStart);
    } else if (m_bDragEnd) {
      SlipEndTo(m_liveEnd);
    }
  }
  m_bDragStart = m_bDragEnd = false;
  SetLiveSlip(-1, -1);
  SetRulerGesture(-1, -1);
  RecalcExtent();
  Redraw();
}

void CLoopConstrView::InvertDragLine(int x) {
  if (m_pane == nullptr || m_pane->GetSafeHwnd() == nullptr || GetSafeHwnd() == nullptr) return;
  const int width = PaneWidth();
  x = std::clamp(x, 0, width);
  CRect pane;
  m_pane->GetWindowRect(&pane);
  ScreenToClient(&pane);
  CClientDC dc(this);
  const int old = dc.SetROP2(R2_NOT);
  CPen black(PS_SOLID, 1, RGB(0, 0, 0));
  CPen* oldPen = dc.SelectObject(&black);
  dc.MoveTo(x, pane.top + 1);
  dc.LineTo(x, pane.top + pane.Height() + 1);
  dc.SelectObject(oldPen);
  dc.SetROP2(old);
}

// ---- stored view data ----

LoopViewData CLoopConstrView::GetViewData() const {
  LoopViewData d;
  d.rulerMode = m_nRulerMode;
  d.samplesPerPixel = m_zoom.GetSamplesPerPixel();
  d.snapInterval = m_nSnapInterval;
  d.ticksPerQuarter = 960;
  d.flags = (m_bSnap ? 1 : 0) | (m_bBuffer ? 2 : 0);
  d.carried = m_nCarried;
  d.previewBus = m_nPreviewBus;
  return d;
}

void CLoopConstrView::ApplyViewData(const LoopViewData& data) {
  if (m_pClip == nullptr) m_nRulerMode = data.rulerMode;
  m_nCarried = data.carried;
  m_zoom.SetZoom(data.samplesPerPixel);
  if (data.ticksPerQuarter > 0) m_nSnapInterval = data.SnapIntervalAt960();
  m_bSnap = (data.flags & 1) != 0;
  m_bBuffer = (data.flags & 2) != 0;
  // The stored bus is not used: the view keeps its own.
  SetPreviewBus(m_nPreviewBus);
  Redraw();
}

// ---- drawing ----

namespace {
constexpr int kPaneBackground = 32;
constexpr int kWaveBackground = 17;
constexpr int kCentreLine = 18;
constexpr int kRulerText = 1;
constexpr COLORREF kGenerated = RGB(204, 0, 0);
constexpr COLORREF kUserMarker = RGB(0, 0, 204);
bool PlaysOrRecords() { return g_bPlaying != FALSE || g_bRecording != FALSE; }
}  // namespace

int CLoopConstrView::RulerUnit() { return ScrollHeight() + ScrollHeight() / 12; }
int CLoopConstrView::MarkerBand() { return (2 * RulerUnit()) / 3 + 2; }

void CLoopConstrView::DrawPane(CDC* dc, const CRect& client) {
  dc->FillSolidRect(&client, GetScreenColor(kPaneBackground));
  if (m_pClip == nullptr) return;
  COLORREF colour = static_cast<COLORREF>(m_pClip->GetColor());
  if (m_pClip->GetColor() == -1) colour = GetCycleColor(m_pClip->GetTrack() != nullptr ? m_pClip->GetTrack()->GetTrackIndex() : 0);
  const LONGLONG from = m_zoom.UnitAt(client.left - 1);
  const LONGLONG to = m_zoom.UnitAt(client.right + 1) + 1;
  const bool looping = IsLooping();
  const LONGLONG loopTicks = looping ? static_cast<LONGLONG>(m_pClip->GetLoopRemix()->GetBeats()) * 960 : 0;
  LONGLONG start = 0;
  bool first = true;
  TIME firstTicks = 0;
  for (int i = 0; i < m_pClip->GetEventCount(); ++i) {
    CAudEvent* audio = m_pClip->GetChildAt(i)->GetAudEvent();
    if (audio == nullptr) continue;
    TIME ticks = 0;
    m_pClip->GetEventAtTicks(i, &ticks);
    if (first) firstTicks = ticks;
    // One loop is drawn: its repeats start a loop's beats after the first event.
    if (looping && !first && ticks - firstTicks >= loopTicks) break;
    first = false;
    const LONGLONG duration = audio->GetDuration();
    const LONGLONG a = std::max(start, from), b = std::min(start + duration, to);
    if (a < b) DrawWaveSegment(dc, audio, a - start, b - start, m_zoom.PixelOf(a), m_zoom.PixelOf(b), client.Height(), colour);
    start += duration;
  }
  const double ups = UTicksPerSample();
  if (IsGroove()) {
    CPen dotted(PS_DOT, 1, RGB(0, 0, 0));
    CPen* old = dc->SelectObject(&dotted);
    for (int i = 0; m_pMarkers != nullptr && i < m_pMarkers->GetMarkerCount(); ++i) {
      const int x = m_zoom.PixelOf(static_cast<LONGLONG>(static_cast<double>(m_pMarkers->GetMarker(i).time) / ups));
      if (x >= client.right) break;
      if (x < client.left) continue;
      dc->MoveTo(x, 0);
      dc->LineTo(x, client.Height());
    }
    dc->SelectObject(old);
    return;
  }
  const CXTime base(m_pClip->GetStart());
  const CXTime offsetStart(m_pClip->GetOffsetStart());
  LONGLONG slipStart = m_pClip->GetStartOffset().GetUTicks(&base);
  LONGLONG slipEnd = slipStart + m_pClip->GetLength().GetUTicks(&offsetStart);
  if (m_liveStart >= 0 || m_liveEnd >= 0) slipStart = m_liveStart, slipEnd = m_liveEnd;
  const int xs = m_zoom.PixelOf(static_cast<LONGLONG>(static_cast<double>(slipStart) / ups));
  const int xe = m_zoom.PixelOf(static_cast<LONGLONG>(static_cast<double>(slipEnd) / ups));
  CPatternBitmap dots(dc, 8, 8, 0, 0, 0, 60, 0);
  if (xs > client.left) dots.Fill(dc, CRect(client.left, client.top, std::min<int>(xs, client.right), client.bottom));
  if (xe < client.right) dots.Fill(dc, CRect(std::max<int>(xe, client.left), client.top, client.right, client.bottom));
  CPen black(PS_SOLID, 1, RGB(0, 0, 0));
  CPen* old = dc->SelectObject(&black);
  dc->MoveTo(xe, client.top);
  dc->LineTo(xe, client.bottom);
  if (slipStart > 0) {
    dc->MoveTo(xs, client.top);
    dc->LineTo(xs, client.bottom);
  }
  dc->SelectObject(old);
}

void CLoopConstrView::DrawWaveSegment(CDC* dc, CAudEvent* audio, LONGLONG from, LONGLONG to, int x0, int x1, int height,
                                      COLORREF colour) {
  const CRect segment(x0, 0, x1, height);
  dc->FillSolidRect(&segment, GetScreenColor(kWaveBackground));
  const int centre = height / 2;
  CPen centreLine(PS_SOLID, 1, GetScreenColor(kCentreLine));
  CPen* old = dc->SelectObject(&centreLine);
  dc->MoveTo(x0, centre);
  dc->LineTo(x1, centre);
  dc->SelectObject(old);
  if (audio->GetDuration() < 1 || x1 <= x0) return;
  if (!m_bDrawPlayingAudio && PlaysOrRecords()) {
    // A two-pixel checker in the waveform's colour stands for the waveform.
    const BYTE checker[16] = {0xCC, 0, 0x33, 0, 0xCC, 0, 0x33, 0, 0xCC, 0, 0x33, 0, 0xCC, 0, 0x33, 0};
    CBitmap bits;
    bits.CreateBitmap(8, 8, 1, 1, checker);
    CBrush brush;
    brush.CreatePatternBrush(&bits);
    const COLORREF oldText = dc->SetTextColor(colour);
    const COLORREF oldBk = dc->SetBkColor(GetScreenColor(kWaveBackground));
    const int inset = (height - 2) / 4;
    const CRect placeholder(x0 + 1, inset, x1 - 1, height - inset);
    dc->FillRect(&placeholder, &brush);
    dc->SetTextColor(oldText);
    dc->SetBkColor(oldBk);
    return;
  }
  const int columns = x1 - x0;
  const LONGLONG samples = to - from;
  const bool stereo = audio->GetInterleave() == 2;
  if (audio->GetInterleave() != 1 && !stereo) return;
  CPen wave(PS_SOLID, 1, colour);
  old = dc->SelectObject(&wave);
  std::vector<POINT> points;
  if (samples > columns) {
    std::vector<LONG> data(static_cast<std::size_t>(columns) * 2 + 2, 0);
    LONG_PTR pending = 0;
    const int ok = audio->GetWavePicture(static_cast<LONG>(from), static_cast<LONG>(to), m_zoom.GetSamplesPerPixel(), data.data(),
                                         static_cast<unsigned>(columns), &pending);
    if (PlaysOrRecords()) CAudTransport::PumpData();
    if (ok != FALSE && pending == 0) {
      for (int lane = 0; lane < (stereo ? 2 : 1); ++lane) {
        points.clear();
        const int laneHeight = stereo ? height / 2 : height;
        const int laneCentre = stereo ? laneHeight * lane + laneHeight / 2 : centre;
        for (int x = 0; x < columns; ++x) {
          LONGLONG low = 0, high = 0;
          if (stereo) {
            const auto* v = reinterpret_cast<const short*>(data.data());
            low = static_cast<LONGLONG>(v[4 * x + lane]) * (laneHeight - 2) / 65536;
            high = static_cast<LONGLONG>(v[4 * x + 2 + lane]) * (laneHeight - 2) / 65536;
          } else {
            low = static_cast<LONGLONG>(data[2 * x]) * (height - 2) / 4294967296LL;
            high = static_cast<LONGLONG>(data[2 * x + 1]) * (height - 2) / 4294967296LL;
          }
          points.push_back({x0 + x, static_cast<LONG>(laneCentre - high)});
          points.push_back({x0 + x, static_cast<LONG>(laneCentre - low)});
        }
        if (stereo) {
          CPen* line = dc->SelectObject(&centreLine);
          dc->MoveTo(x0, laneCentre);
          dc->LineTo(x1, laneCentre);
          dc->SelectObject(line);
        }
        dc->Polyline(points.data(), static_cast<int>(points.size()));
      }
    }
  } else if (samples > 0 && samples <= ::GetSystemMetrics(SM_CXVIRTUALSCREEN) + 1) {
    const auto n = static_cast<std::size_t>(samples);
    std::vector<LONG> data(stereo ? n : n, 0);
    std::vector<short> shorts(stereo ? 2 * n : 0, 0);
    const int ok = stereo ? audio->GetWaveDataShort(static_cast<LONG>(from), static_cast<LONG>(to), shorts.data())
                          : audio->GetWaveDataLong(static_cast<LONG>(from), static_cast<LONG>(to), data.data());
    if (PlaysOrRecords()) CAudTransport::PumpData();
    if (ok != FALSE) {
      for (int lane = 0; lane < (stereo ? 2 : 1); ++lane) {
        points.clear();
        const int laneHeight = stereo ? height / 2 : height;
        const int laneCentre = stereo ? laneHeight * lane + laneHeight / 2 : centre;
        for (std::size_t i = 0; i < n; ++i) {
          const LONGLONG value = stereo ? static_cast<LONGLONG>(shorts[2 * i + lane]) * (laneHeight - 2) / 65536
                                        : static_cast<LONGLONG>(data[i]) * (height - 2) / 4294967296LL;
          points.push_back({x0 + static_cast<LONG>(static_cast<double>(i) * columns / static_cast<double>(n)),
                            static_cast<LONG>(laneCentre - value)});
        }
        dc->Polyline(points.data(), static_cast<int>(points.size()));
      }
    }
  }
  dc->SelectObject(old);
}

void CLoopConstrView::DrawTriangle(CDC* dc, int x, COLORREF colour, bool hollow) {
  const int m = MarkerBand();
  const int t = 0;
  const int s = (m - t) / 2;
  const POINT a{x + 1 - s, t + 1}, b{x + 1, m - 2}, c{x + 1 + s, t + 1};
  CPen highlight(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  CPen shadow(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
  CBrush face(::GetSysColor(COLOR_BTNFACE));
  CPen* oldPen = dc->SelectObject(&highlight);
  CBrush* oldBrush = dc->SelectObject(&face);
  const POINT outer[3] = {a, b, c};
  dc->Polygon(outer, 3);
  dc->SelectObject(&shadow);
  if (hollow) {
    dc->MoveTo(c);
    dc->LineTo(a);
    dc->LineTo(b);
  } else {
    dc->MoveTo(b);
    dc->LineTo(c);
    const POINT a2{a.x + 3, a.y + 2}, b2{b.x, b.y - 3}, c2{c.x - 3, c.y + 2};
    CBrush fill(colour);
    dc->SelectObject(&fill);
    const POINT inner[3] = {a2, b2, c2};
    dc->Polygon(inner, 3);
    dc->MoveTo(b2);
    dc->LineTo(a2);
    dc->LineTo(c2);
    dc->SelectObject(&highlight);
    dc->MoveTo(b2);
    dc->LineTo(c2);
    dc->SelectObject(&face);
  }
  dc->SelectObject(oldPen);
  dc->SelectObject(oldBrush);
}

void CLoopConstrView::DrawRuler(CDC* dc, const CRect& client, int textWidth) {
  const int m = MarkerBand();
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  dc->FillSolidRect(&client, face);
  dc->SetTextColor(GetScreenColor(kRulerText));
  dc->SetBkColor(face);
  CPen highlight(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  CPen shadow(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
  CPen* old = dc->SelectObject(&highlight);
  dc->MoveTo(0, client.bottom);
  dc->LineTo(0, m);
  dc->LineTo(client.right, m);
  dc->SelectObject(&shadow);
  dc->MoveTo(0, client.bottom - 1);
  dc->LineTo(client.right, client.bottom - 1);
  const auto etched = [&](int x, int y1, int y2) {
    dc->SelectObject(&shadow);
    dc->MoveTo(x, y1);
    dc->LineTo(x, y2);
    dc->SelectObject(&highlight);
    dc->MoveTo(x + 1, y1 + 1);
    dc->LineTo(x + 1, y2 - 1);
  };
  const double upsForScale = m_pClip != nullptr ? UTicksPerSample() : 0.0;
  if (m_nRulerMode == kRulerBeats) {
    for (const kv::loopconstr::RulerMark& mark : kv::loopconstr::BeatMarks(m_zoom, upsForScale, client.Width(), textWidth)) {
      etched(mark.x, m + 1, client.bottom);
      dc->TextOut(mark.x + 1, m + 1, mark.label.c_str(), static_cast<int>(mark.label.size()));
    }
  } else if (m_nRulerMode == kRulerSamples) {
    const int shortTop = client.bottom - 3 * RulerUnit() / 8;
    for (const kv::loopconstr::RulerMark& mark : kv::loopconstr::SampleMarks(m_zoom, client.Width())) {
      etched(mark.x, mark.major ? m - 1 : shortTop, client.bottom);
      if (!mark.label.empty()) dc->TextOut(mark.x + 2, m + 1, mark.label.c_str(), static_cast<int>(mark.label.size()));
    }
  }
  dc->SelectObject(old);
  if (!IsGroove() || m_pMarkers == nullptr) return;
  const double ups = UTicksPerSample();
  for (int i = 0; i < m_pMarkers->GetMarkerCount(); ++i) {
    const LoopMarker& marker = m_pMarkers->GetMarker(i);
    const int x = m_zoom.PixelOf(static_cast<LONGLONG>(static_cast<double>(marker.time) / ups));
    if (x >= client.right) break;
    if (x < 0) continue;
    const COLORREF colour = marker.deleted != 0 ? face : marker.kind != CLoopMarkerManager::kUser ? kGenerated : kUserMarker;
    DrawTriangle(dc, x, colour, i == m_nGestureMarker);
  }
  if (m_nDragX >= 0) DrawTriangle(dc, m_nDragX, kUserMarker, false);
}
