// Track parameter actions: a widget tied to one setting of its track, set from the value text
// and read back into its variable when the track changes elsewhere.
#include <cmath>

#include "audio/base/audchannels.h"
#include "core/seq.h"
#include "core/track.h"
#include "panels/actions/action.h"
#include "panels/library/host.h"
#include "panels/library/panel.h"
#include "panels/library/widget.h"
#include "platform/ui/wndapi.h"

namespace {

enum : int {
  kParamMute = 0,
  kParamArchive,
  kParamSolo,
  kParamArm,
  kParamPort,
  kParamChannel,
  kParamVolume,
  kParamPan,
  kParamTimeOffset,
  kParamKeyOffset,
  kParamVelocityOffset,
};

void Notify(CPanel* panel, int trackIndex) {
  if (IConsoluxHostApp* host = panel ? panel->GetHost() : nullptr) host->NotifyTrackChanged(trackIndex);
}

// The parameter's value as the widget reads it; false for an unknown code.
bool ReadBack(CTrack* track, int code, std::int32_t* value) {
  CXStrip& strip = track->GetStrip();
  switch (code) {
    case kParamMute: *value = strip.GetMuteFlags() & CXStrip::kMuteUser; return true;
    case kParamArchive: *value = strip.GetArchive(); return true;
    case kParamSolo: *value = strip.GetSolo(); return true;
    case kParamArm: *value = strip.GetArm() ? 1 : -1; return true;
    case kParamPort: *value = strip.GetPort(); return true;
    case kParamChannel: *value = strip.GetChannel(); return true;
    case kParamVolume: *value = static_cast<std::int32_t>(strip.GetVolume() * 127.0 + 0.5); return true;
    case kParamPan: *value = static_cast<std::int32_t>(strip.GetPan() * 127.0 + 0.5); return true;
    case kParamTimeOffset: *value = strip.GetTimeOffset(); return true;
    case kParamKeyOffset: *value = strip.GetKeyOffset(); return true;
    case kParamVelocityOffset: *value = strip.GetVelocityOffset(); return true;
    default: return false;
  }
}

}  // namespace

bool CAction::IsTrackParameterFor(int trackIndex) {
  if (m_kind != TrackParameter) return false;
  return trackIndex == -1 || (m_pWidget != nullptr && trackIndex == m_pWidget->GetTrackIndex());
}

void CAction::PerformTrackParameter() {
  if (m_pWidget == nullptr || !m_pWidget->HasTrack() || m_pData2 == nullptr) return;
  const int index = m_pWidget->GetTrackIndex();
  if (m_trackParameter == kParamArm) {
    ArmTrack(index, m_pData2->GetValue());
    return;
  }
  CTrack* track = GetWidgetTrack();
  if (track == nullptr) return;
  const std::int32_t v = m_pData2->GetValue();
  CXStrip& strip = track->GetStrip();
  switch (m_trackParameter) {
    case kParamMute: track->SetMute(v != 0); break;
    case kParamArchive: strip.SetArchive(v != 0); break;
    case kParamSolo:
      // Solo on an armed track disarms it instead.
      if (v != 0 && strip.GetArm()) {
        ArmTrack(index, -1);
        strip.SetSolo(0);
      } else {
        strip.SetSolo(v != 0);
      }
      break;
    case kParamPort: track->SetPort(v); break;
    case kParamChannel: strip.SetChannel(v); break;
    case kParamVolume: strip.SetVolume(v / 127.0); break;
    case kParamPan: strip.SetPan(v / 127.0); break;
    case kParamTimeOffset: strip.SetTimeOffset(v); break;
    case kParamKeyOffset: strip.SetKeyOffset(v); break;
    case kParamVelocityOffset: strip.SetVelocityOffset(v); break;
    default: return;
  }
  Notify(m_pOwner, index);
}

bool CAction::ArmTrack(int trackIndex, int value) {
  IConsoluxHostApp* host = m_pOwner ? m_pOwner->GetHost() : nullptr;
  CSeq* seq = m_pOwner ? m_pOwner->GetSeq() : nullptr;
  if (host == nullptr || host->IsPlaying() || host->IsRecording() || seq == nullptr || trackIndex < 0) {
    MessageBeep(0xFFFFFFFF);
    return false;
  }
  CTrack* track = seq->GetTrack(trackIndex);
  if (track == nullptr) {
    track = CTrack::Create(seq, trackIndex, 0);
    if (track == nullptr) return false;
    track->SetMute(0);
    host->NotifyTrackChanged(trackIndex);
  }
  const int inputs = CAudChannels::GetInputCount();
  const bool disarm = inputs <= 0 || value == -1 || value % inputs == -1;
  track->GetStrip().SetArm(disarm ? 0 : 1);
  if (seq->GetClock() == CSeq::kClockInternal && track->GetStrip().GetArm()) {
    seq->SetClock(CSeq::kClockAudio);
    host->SetProjectModified();
  }
  host->NotifyTrackChanged(trackIndex);
  return true;
}

void CAction::RefreshFromTrack() {
  const bool idle = !m_pending && !m_updating;
  if (idle) m_updating = 1;
  if (m_pWidget && m_pWidget->HasTrack() && m_pData2 && m_pData2->IsVariable()) {
    if (CTrack* track = GetWidgetTrack()) {
      std::int32_t value = 0;
      if (ReadBack(track, m_trackParameter, &value) && value != m_pData2->GetValue()) {
        m_pData2->SetValue(value, 0, nullptr, 0);
        MarkDependentsDirty();
      }
    }
  }
  Flush(m_pOwner, nullptr);
  m_pending = 0;
  m_updating = 0;
}
