#include "app/undo/command.h"

#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/appsettings.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/duperswapper.h"
#include "base/strres.h"
#include "core/envelope.h"
#include "core/seqsettings.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "platform/ui/app.h"
#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"
#include "platform/ui/wndapi.h"
#include "platform/win/msgqueue.h"


CCommand::~CCommand() { ReleaseSnapshot(); }

void CCommand::ReleaseSnapshot() {
  if (m_pSnapshot != nullptr) {
    m_pSnapshot->Release();
    m_pSnapshot = nullptr;
  }
}

std::string CCommand::GetName() {
  return kv::undo::CleanMenuText(kv::undo::MainMenuText(GetCommandId()), kv::app::Settings().IsJapanese());
}

kv::undo::ScriptValue CCommand::ExecuteScript(CSelection* selection, int, const void*, void*) {
  Execute(selection);
  return {};
}

BOOL CCommand::Execute(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  ITransportControl& transport = kv::transport::Control();
  const bool restartRecording = transport.IsRecording() != FALSE;
  if (restartRecording) transport.StopRecording();

  bool done = false;
  CSelection* working = nullptr;
  if (selection->PrepareSnapshot(&m_pSnapshot, &working)) {
    done = CheckParameters(selection, m_pSnapshot) && DoIt(working);
  }
  delete working;
  if (!done || m_pSnapshot == nullptr) {
    if (restartRecording) transport.StartRecording();
    return FALSE;
  }
  m_bLiveEdit = CanSwapWhilePlaying(selection);
  m_pSnapshot->Swap(m_bSwapFlag, m_bLiveEdit ? FALSE : TRUE);
  m_state = kDone;
  if (restartRecording) transport.StartRecording();
  NotifyChanges();
  return TRUE;
}

BOOL CCommand::SwapAndNotify(BOOL swapFlag) {
  m_pSnapshot->Swap(swapFlag, m_bLiveEdit ? FALSE : TRUE);
  NotifyChanges();
  return TRUE;
}

BOOL CCommand::Undo() {
  if (m_pSnapshot == nullptr || m_state != kDone) return FALSE;
  SwapAndNotify(FALSE);
  m_state = kUndone;
  return TRUE;
}

BOOL CCommand::Redo() {
  if (m_pSnapshot == nullptr || m_state != kUndone) return FALSE;
  SwapAndNotify(FALSE);
  m_state = kDone;
  return TRUE;
}

BOOL CCommand::NotifyChanges() {
  if (m_pSnapshot == nullptr) return FALSE;
  ITransportControl& transport = kv::transport::Control();
  const bool playing = transport.IsPlaying() != FALSE;
  if (playing && !m_bLiveEdit) return TRUE;
  for (CStream* stream : m_pSnapshot->GetSwappedStreams()) {
    if (stream == nullptr || stream->GetContentType() != CStream::kContentEnvelope) continue;
    if (!playing) {
      CStreamHold hold(stream);
      SendEnvelopeValueAtNow(hold);
      continue;
    }
    if (FAILED(stream->ResendEnvelope(FALSE))) {
      CTransportEditGuard guard(m_pSnapshot->GetProjectSeq());
      return FALSE;
    }
  }
  return TRUE;
}

void CCommand::ForgetTrack(CTrack* track) {
  if (m_pSnapshot != nullptr) m_pSnapshot->RemoveTrack(track);
}
void CCommand::AddNewTrack(CTrack* track) {
  if (m_pSnapshot != nullptr) m_pSnapshot->AddNewTrack(track);
}
void CCommand::ForgetStream(CStream* stream) {
  if (m_pSnapshot != nullptr) m_pSnapshot->RemoveStream(stream);
}
void CCommand::AddNewStream(CStream* stream) {
  if (m_pSnapshot != nullptr) m_pSnapshot->AddNewStream(stream);
}

BOOL CCommand::CanAddAudioTrack() {
  if (m_pSnapshot == nullptr) return FALSE;
  CSeq* working = m_pSnapshot->GetWorkingSeq();
  if (working == nullptr) return FALSE;
  return working->CountAudioTracks() + m_pSnapshot->GetAudioTrackAdjustment() < 8 ? TRUE : FALSE;
}

namespace {
int& AuditionSeconds() {
  static int seconds = 5;
  return seconds;
}
CString AuditionIdleCaption() {
  CString text = LoadStringRing(nullptr, 17186);
  return text.IsEmpty() ? CString("Hören") : text;
}
std::function<BOOL()>& DropoutQuery() {
  static std::function<BOOL()> query;
  return query;
}
}  // namespace

void CCommand::InstallDropoutQuery(std::function<BOOL()> query) { DropoutQuery() = std::move(query); }

void CCommand::SetAuditionDuration(int seconds) { AuditionSeconds() = seconds > 0 ? seconds : 1; }
int CCommand::GetAuditionDuration() { return AuditionSeconds(); }

BOOL CCommand::Audition(CWnd* pluginDialog, CWnd* presetSheet, CKorvantaDoc* document) {
  if (document == nullptr || document->GetDocSelection() == nullptr) return FALSE;
  CSeq* seq = document->GetSeq();
  CTrkEvtSelection* current = document->GetDocSelection()->GetSelection();
  if (seq == nullptr || current == nullptr) return FALSE;

  // From the selection's start for the audition's length, but not past its end.
  const double seconds = AuditionWholeSelection() ? 3600.0 : static_cast<double>(GetAuditionDuration());
  CXTime from;
  CXTime end;
  current->GetStartTime(from);
  current->GetEndTime(end);
  CXTime to(from.GetConverter());
  to.SetSeconds(from.GetSeconds() + seconds);
  to.ConvertToUTicks();
  if (to.GetUTicks() > end.GetUTicks()) to = end;

  // Only the selected tracks sound: the others are archived for the audition.
  std::vector<std::pair<int, int>> archived;
  auto* tracks = seq->GetChildren();
  for (int i = 0; i < tracks->GetCount(); ++i) {
    CTrack* track = tracks->GetItem(i);
    archived.emplace_back(track->GetId(), track->GetStrip().GetArchive());
    track->GetStrip().SetArchive(current->IsTrackSelectedEx(track->GetId(), FALSE) ? 0 : 1);
  }
  BOOL heard = FALSE;
  std::unique_ptr<CSelection> copy(current->Clone(seq));
  if (copy != nullptr) {
    copy->SetTimeRange(&from, &to, FALSE);
    if (Execute(copy.get()) && CanUndo()) {
      const int clock = seq->m_nClock;
      // Audio in the selection plays to the audio clock.
      const bool audioClock = clock == CSeq::kClockAudio || current->HasSelectedAudioEvents();
      seq->SetClock(audioClock ? CSeq::kClockAudio : CSeq::kClockInternal);
      const CXTime now = seq->GetNowTime();
      const CSeqShuttleProps loop = seq->GetShuttleProps();
      seq->SetNowTime(from);
      CSeqShuttleProps auditionLoop = loop;
      auditionLoop.m_bStopAtEnd = 1;
      auditionLoop.m_bRewindOnStop = 1;
      auditionLoop.m_bEndlessLoop = 1;
      auditionLoop.m_llLoopStart = from.GetUTicks();
      auditionLoop.m_llLoopEnd = to.GetUTicks();
      seq->SetShuttleProps(auditionLoop);
      ITransportControl& transport = kv::transport::Control();
      transport.Play();
      heard = transport.IsPlaying();
      // The window that holds the audition button lets the user stop it.
      CWnd* window = pluginDialog != nullptr ? pluginDialog : presetSheet;
      IAuditionOwner* owner = dynamic_cast<IAuditionOwner*>(window);
      HWND button = window != nullptr && window->GetSafeHwnd() != nullptr
                        ? ::GetDlgItem(window->GetSafeHwnd(), kAuditionButtonId)
                        : nullptr;
      if (owner != nullptr) {
        owner->EnableAuditionButton();
      } else if (button != nullptr) {
        ::EnableWindow(button, TRUE);
        if (pluginDialog != nullptr) ::SetFocus(button);
      }
      while (transport.IsPlaying()) {
        MSG msg;
        if (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
          ::TranslateMessage(&msg);
          ::DispatchMessageA(&msg);
        }
        transport.RunIdle();
      }
      // However playback ended, the owner's controls come back with the idle caption; a plain
      // window only gets its idle caption back after a dropout.
      if (owner != nullptr && ::IsWindow(window->GetSafeHwnd())) {
        owner->SetAuditioning(FALSE);
      } else if (owner == nullptr && button != nullptr && ::IsWindow(button) && DropoutQuery() && DropoutQuery()()) {
        ::SetWindowTextA(button, AuditionIdleCaption().GetString());
      }
      Undo();
      ReleaseSnapshot();
      seq->SetShuttleProps(loop);
      seq->SetNowTime(now);
      seq->SetClock(clock);
    }
  }
  for (const auto& [index, flag] : archived) {
    if (CTrack* track = seq->GetTrack(index)) track->GetStrip().SetArchive(flag);
  }
  return heard ? TRUE : FALSE;
}
