// The words of project files, transport, track state and project settings.
#include <array>
#include <cctype>
#include <climits>

#include "app/document/korvantadoc.h"
#include "app/properties/property.h"
#include "app/selection/trkevtsel.h"
#include "core/metronome.h"
#include "core/midiecho.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "edit/doccmds/tracktoggles.h"
#include "edit/kal/kaldocs.h"
#include "edit/kal/kalwords.h"
#include "midi/transportedit.h"

namespace kv::kal {
namespace {

using Items = const std::string_view*;

KalValue Long(std::int32_t v) { return MakeValue(kLong, static_cast<std::uint32_t>(v)); }

KalDocumentHooks& Hooks() {
  static KalDocumentHooks hooks;
  return hooks;
}

bool EndsWith(const std::string& path, const char* ext) {
  const std::size_t n = std::char_traits<char>::length(ext);
  if (path.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != ext[i]) return false;
  }
  return true;
}

KalValue WFileNew(int count, Items items, KalContext& ctx) {
  if (count > 2) KalThrowError(kErrArgCount, items[0]);
  const std::string name = count == 2 ? KalEvalString(items[1], ctx) : "Normal";
  CKorvantaDoc* doc = Hooks().newFromTemplate ? Hooks().newFromTemplate(name) : nullptr;
  if (doc != nullptr) ctx.doc = doc;
  return Long(doc != nullptr ? 1 : 0);
}

KalValue WFileOpen(int count, Items items, KalContext& ctx) {
  if (count != 2) KalThrowError(kErrArgCount, items[0]);
  const std::string path = KalEvalString(items[1], ctx);
  CKorvantaDoc* doc = Hooks().open ? Hooks().open(path) : nullptr;
  if (doc != nullptr) ctx.doc = doc;
  return Long(doc != nullptr ? 1 : 0);
}

KalValue WFileSaveAs(int count, Items items, KalContext& ctx) {
  if (count != 2) KalThrowError(kErrArgCount, items[0]);
  const std::string path = KalEvalString(items[1], ctx);
  CSeq* seq = ctx.Seq();
  if (ctx.doc == nullptr || seq == nullptr) return Long(0);
  if (EndsWith(path, ".mid")) seq->SetLoadFormat(CSeq::kFormatMidi1);
  if (EndsWith(path, ".rmi")) seq->SetLoadFormat(CSeq::kFormatRiffMidi1);
  return Long(ctx.doc->Save(path.c_str(), TRUE) != FALSE ? 1 : 0);
}

KalValue WFileMerge(int count, Items items, KalContext& ctx) {
  if (count != 2) KalThrowError(kErrArgCount, items[0]);
  const std::string path = KalEvalString(items[1], ctx);
  return Long(ctx.doc != nullptr && ctx.doc->Merge(path.c_str()) ? 1 : 0);
}

KalValue WFileExtract(int count, Items items, KalContext& ctx) {
  if (count != 2) KalThrowError(kErrArgCount, items[0]);
  const std::string path = KalEvalString(items[1], ctx);
  return Long(CKorvantaDoc::Extract(ctx.doc, path.c_str()) ? 1 : 0);
}

// ---- track state ----

KalValue WSetCurrentTrack(int, Items items, KalContext& ctx) {
  const int index = KalEvalInt(items[1], ctx, 0, 2047);
  if (ctx.doc == nullptr) return Long(0);
  return Long(ctx.doc->SetCurrentTrack(index, FALSE));
}

KalValue WGetCurrentTrack(int, Items, KalContext& ctx) {
  return Long(ctx.doc != nullptr ? ctx.doc->GetCurrentTrack() : 0);
}

KalValue WTrackSelect(int count, Items items, KalContext& ctx) {
  if (count != 3) KalThrowError(kErrArgCount, items[0]);
  const int state = KalEvalInt(items[1], ctx, -1, 1);
  const std::int32_t track = KalEvalLong(items[2], ctx, -1, INT32_MAX);
  CTrkEvtSelection* sel = ctx.Selection();
  CSeq* seq = ctx.Seq();
  if (sel == nullptr || seq == nullptr) return {};
  auto apply = [&](int index) {
    const bool on = state == -1 ? sel->IsTrackSelected(index) == FALSE : state == 1;
    sel->SelectTrack(index, on ? TRUE : FALSE);
  };
  if (track == -1) {
    for (const auto& [index, t] : ctx.doc->GetTrackMap()) apply(index);
  } else {
    apply(track);
  }
  return {};
}

template <bool Solo>
KalValue WTrackFlag(int count, Items items, KalContext& ctx) {
  if (count > 3) KalThrowError(kErrArgCount, items[0]);
  CPropInt state(0);
  CPropInt track(-1);
  BindItems(count, items, ctx, {&state, &track});
  CSeq* seq = ctx.Seq();
  CTrack* t = seq != nullptr && track.m_value >= 0 ? seq->GetTrack(track.m_value) : nullptr;
  if (t != nullptr) {
    CXStrip& strip = t->GetStrip();
    const int current = Solo ? strip.GetSolo() : strip.GetArm();
    const int value = state.m_value == -1 ? (current != 0 ? 0 : 1) : (state.m_value == 0 ? 1 : 0);
    if (Solo) {
      strip.SetSolo(value);
    } else {
      strip.SetArm(value);
    }
    if (ctx.doc != nullptr) ctx.doc->NotifyViews(nullptr, 6, static_cast<LONG>(track.m_value));
  } else if (CTrkEvtSelection* sel = ctx.Selection()) {
    if (Solo) {
      SetSelectedTracksSolo(sel, state.m_value);
    } else {
      SetSelectedTracksArm(sel, state.m_value);
    }
  }
  return {};
}

// ---- settings ----

KalValue WSettingsMetronome(int count, Items items, KalContext& ctx) {
  CPropBool playback(FALSE), recording(FALSE), accent(FALSE), pcSpeaker(FALSE), midiNote(FALSE);
  CPropInt countIn(0, 0, INT32_MAX), port(1, 1, INT32_MAX), channel(1, 1, 16), velocity(1, 1, 127),
      duration(0, 0, INT32_MAX), firstVelocity(1, 1, 127);
  CPropPitch key(42), firstKey(42);
  BindItems(count, items, ctx,
            {&playback, &recording, &accent, &countIn, &port, &channel, &key, &velocity, &duration, &pcSpeaker,
             &midiNote, &firstKey, &firstVelocity});
  CSeq* seq = ctx.Seq();
  if (seq == nullptr) return Long(1);
  CMetronome& m = seq->m_metronome;
  m.m_bDuringPlayback = playback.m_value ? 1 : 0;
  m.m_bDuringRecording = recording.m_value ? 1 : 0;
  m.m_bAccentFirstBeat = accent.m_value ? 1 : 0;
  m.m_nCountIn = countIn.m_value;
  m.m_nPort = port.m_value - 1;
  m.m_nChannel = channel.m_value - 1;
  m.m_nOtherBeatsKey = key.m_value;
  m.m_nOtherBeatsVelocity = velocity.m_value;
  m.m_nDuration = duration.m_value;
  m.m_bPcSpeaker = pcSpeaker.m_value ? 1 : 0;
  m.m_bMidiNote = midiNote.m_value ? 1 : 0;
  m.m_nFirstBeatKey = firstKey.m_value;
  m.m_nFirstBeatVelocity = firstVelocity.m_value;
  return Long(1);
}

KalValue WTrackArmAudio(int, Items items, KalContext& ctx) {
  if (kv::transport::Control().IsPlaying() || kv::transport::Control().IsRecording()) {
    if (GetKalUi().beep) GetKalUi().beep();
    return {};
  }
  const int index = KalEvalInt(items[1], ctx, -32768, 32767);
  CSeq* seq = ctx.Seq();
  if (seq == nullptr) return {};
  CTrack* track = seq->GetTrack(index);
  if (track == nullptr) {
    track = CTrack::Create(seq, index, 0);
    if (track == nullptr) return {};
    track->SetMute(0);
    if (ctx.doc != nullptr) ctx.doc->NotifyViews(nullptr, 14, static_cast<LONG>(index));
  }
  const int inputs = Hooks().audioInputCount ? Hooks().audioInputCount() : 0;
  int input = -1;
  if (inputs > 0) input = KalEvalInt(items[2], ctx, -32768, 32767) % inputs;
  CXStrip& strip = track->GetStrip();
  if (input >= 0 && input != strip.GetInput()) {
    strip.SetInput(input);
    strip.SetArm(1);
    if (seq->GetClock() == 0) {
      seq->SetClock(3);
      if (ctx.doc != nullptr) ctx.doc->SetModifiedFlag(TRUE);
    }
  }
  if (ctx.doc != nullptr) ctx.doc->NotifyViews(nullptr, 6, static_cast<LONG>(index));
  return {};
}

KalValue WSettingsMidiThru(int count, Items items, KalContext& ctx) {
  CPropInt mode(0, 0, 2), port(1, 1, INT32_MAX), channel(0, 0, 16), key(0, -127, 127), velocity(0, -127, 127),
      localOn(0, 0, INT32_MAX);
  BindItems(count, items, ctx, {&mode, &port, &channel, &key, &velocity, &localOn});
  if (CSeq* seq = ctx.Seq()) {
    CMidiEcho& echo = seq->m_midiEcho;
    echo.SetMode(mode.m_value, 1);
    echo.SetPort(port.m_value - 1, 1);
    echo.SetChannel(channel.m_value - 1, 1);
    echo.SetKeyOffset(key.m_value, 1);
    echo.SetVelocityOffset(velocity.m_value, 1);
    echo.SetLocalOnPort(localOn.m_value - 1, 1);
  }
  return Long(1);
}

KalValue WSettingsMidiOut(int count, Items items, KalContext& ctx) {
  CPropBool syncA(FALSE), syncB(FALSE), songPosition(FALSE), reset(FALSE), chase(FALSE), mmc(FALSE);
  CPropInt delay(0, 0, INT32_MAX), mmcId(0), port(1, 1, INT32_MAX);
  BindItems(count, items, ctx, {&syncA, &syncB, &songPosition, &delay, &reset, &chase, &mmc, &mmcId, &port});
  CSeq* seq = ctx.Seq();
  if (seq == nullptr) return Long(1);
  CSeqOutputProps props = seq->GetOutputProps();
  props.m_bSyncSwitchA = syncA.m_value ? 1 : 0;
  props.m_bSyncSwitchB = syncB.m_value ? 1 : 0;
  props.m_bSongPosition = songPosition.m_value ? 1 : 0;
  props.m_dwSyncDelay = static_cast<DWORD>(delay.m_value);
  props.m_bResetAfterStop = reset.m_value ? 1 : 0;
  props.m_bChaseBeforePlay = chase.m_value ? 1 : 0;
  props.m_bSendMmc = mmc.m_value ? 1 : 0;
  props.m_dwMmcDeviceId = static_cast<DWORD>(mmcId.m_value);
  props.m_nSyncPort = port.m_value - 1;
  seq->SetOutputProps(props);
  return Long(1);
}

KalValue WSettingsMidiIn(int count, Items items, KalContext& ctx) {
  std::array<CPropBool, 16> channels;
  BindItems(count, items, ctx,
            {&channels[0], &channels[1], &channels[2], &channels[3], &channels[4], &channels[5], &channels[6],
             &channels[7], &channels[8], &channels[9], &channels[10], &channels[11], &channels[12], &channels[13],
             &channels[14], &channels[15]});
  CSeq* seq = ctx.Seq();
  if (seq == nullptr) return Long(1);
  CSeqInputProps props = seq->GetInputProps();
  DWORD mask = 0;
  for (int n = 0; n < 16; ++n) {
    if (channels[static_cast<std::size_t>(n)].m_value) mask |= 1u << n;
  }
  props.m_dwChannelMask = mask;
  seq->SetInputProps(props);
  return Long(1);
}

}  // namespace

void InstallDocumentHooks(KalDocumentHooks hooks) { Hooks() = std::move(hooks); }

void AppendDocumentWords(std::vector<KalWord>& t) {
  const KalWord rows[] = {
      {"FileNew", -1, WFileNew, 0},
      {"FileOpen", -1, WFileOpen, 57601},
      {"FileSave", 0, nullptr, 57603},
      {"FileSaveAs", -1, WFileSaveAs, 57604},
      {"FileMerge", -1, WFileMerge, 0},
      {"FileExtract", -1, WFileExtract, 0},
      {"Play", 0, nullptr, 32797},
      {"Record", 0, nullptr, 32796},
      {"Rewind", 0, nullptr, 32798},
      {"SetCurrentTrack", 1, WSetCurrentTrack, 0},
      {"GetCurrentTrack", 0, WGetCurrentTrack, 0},
      {"TrackSelect", -1, WTrackSelect, 0},
      {"TrackSolo", -1, WTrackFlag<true>, 32927},
      {"TrackRecordEnable", -1, WTrackFlag<false>, 32994},
      {"SettingsMetronome", 13, WSettingsMetronome, 0},
      {"SettingsMidiThru", 6, WSettingsMidiThru, 0},
      {"SettingsMidiOut", 9, WSettingsMidiOut, 0},
      {"SettingsMidiIn", 16, WSettingsMidiIn, 0},
      {"TrackArmAudio", 2, WTrackArmAudio, 0},
  };
  t.insert(t.end(), std::begin(rows), std::end(rows));
}

}  // namespace kv::kal
