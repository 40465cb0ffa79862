#include "edit/audio/mixdowncmds.h"

#include <algorithm>
#include <mutex>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/duperswapper.h"
#include "app/undo/snapshot.h"
#include "audio/base/audchannels.h"
#include "audio/base/auddocument.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audtrack.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/offlinemixdown.h"
#include "audio/mix/floattype.h"
#include "audio/mix/trackparams.h"
#include "automation/automation.h"
#include "automation/guids.h"
#include "app/shell/hwswitch.h"
#include "audio/mix/fxinsert.h"
#include "base/kvcomptr.h"
#include "base/strres.h"
#include "base/waitcursor.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "edit/audio/audiocmds.h"
#include "edit/audio/audioexport.h"
#include "edit/audio/mixdowndlg.h"
#include "edit/plugins/exportaudio.h"
#include "core/audiobus.h"
#include "midi/inputthread.h"
#include "midi/transport.h"
#include "midi/transportedit.h"
#include "platform/com/taskmem.h"
#include "platform/media/mediaapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/wnd.h"
#include "platform/win/files.h"

extern HRESULT _theAudHR;

namespace {

void RegisterStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {CCmdAudMixdown::kIdsMixdownFailed, "Fehler beim Erzeugen der Audio-Mixdatei."},
        {CCmdAudMixdown::kIdsMixdownAborted, "Abmischen abgebrochen."},
        {CCmdAudMixdown::kIdsDiskFull, "Kann Ausgabedatei nicht schrieben. Eventuell ist die Audio-Festplatte voll."},
        {CCmdAudMixdown::kIdsNoMemory, "Kein Arbeitsspeicher verfügbar."},
        {CCmdAudMixdown::kIdsMixdownName, "Abmischen"}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

void Warn(UINT id) { AfxMessageBox(kv::ui::LoadResString(id).GetString(), MB_ICONEXCLAMATION); }

class EngineMixdown final : public kv::edit::IMixdownEngine {
 public:
  BOOL EnableOfflineMixdown(int index, int on, int virtualMains) override {
    return CAudChannels::EnableOfflineMixdown(index, on, virtualMains);
  }
  BOOL SetOfflineMixdownFormat(tWAVEFORMATEX* format, int flags) override {
    return CAudChannels::SetOfflineMixdownFormat(format, flags);
  }
  LONG DoOfflineMixdown(LONG length, CSoftSynthPump* pump, LONGLONG time, int flags) override {
    return CAudChannels::DoOfflineMixdown(length, pump, time, flags);
  }
  BOOL SetOfflineMixdownFiles(int index, const char* left, const char* right) override {
    return CAudChannels::SetOfflineMixdownFiles(index, left, right);
  }
  BOOL GetOfflineMixdownFiles(int index, char** left, char** right) override {
    return CAudChannels::GetOfflineMixdownFiles(index, left, right);
  }
  BOOL GetOfflineMixdownEvents(int index, CAudEvent** left, CAudEvent** right) override {
    return CAudChannels::GetOfflineMixdownEvents(index, left, right);
  }
  int GetOutputCount() override { return CAudChannels::GetOutputCount(); }
};

kv::edit::IMixdownEngine* g_engine = nullptr;

KVComPtr<IAutomationDoc> AutomationOf(CSeq* seq) {
  return seq != nullptr && seq->m_pAudDoc != nullptr ? seq->m_pAudDoc->GetAutomationDocument()
                                                     : KVComPtr<IAutomationDoc>();
}

IParamConnectionGroups* GroupsOf(CSeq* seq) {
  KVComPtr<IAutomationDoc> automation = AutomationOf(seq);
  IParamConnectionGroups* groups = nullptr;
  if (automation) automation->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups));
  return groups;
}

void SetOfflineRender(CSeq* seq, BOOL on) {
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return;
  KVComPtr<IAudFilterGraph> graph = seq->m_pAudDoc->GetFilterGraph();
  COfflineRender* offline = graph ? graph->GetOfflineRender() : nullptr;
  if (offline != nullptr) offline->SetOfflineRender(on);
}

// Each track of the sequence with its index.
template <typename F>
void ForEachTrack(CSeq* seq, F f) {
  if (seq == nullptr) return;
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    CTrack* track = seq->m_tracks.GetItem(i);
    if (track != nullptr) f(seq->m_tracks.GetKeyAt(i), track);
  }
}

bool IsAudioTrack(CTrack* track) { return track != nullptr && track->IsAudio() != 0; }

HRESULT SwapLevel(CTrack* track, bool pan, std::pair<double, double>& pair) {
  IParamConnectionGroup* group = nullptr;
  if (pan) {
    track->GetPanParamGroup(&group);
  } else {
    track->GetVolumeParamGroup(&group);
  }
  const HRESULT hr = SwapParamGroupValue(group, pair);
  if (group != nullptr) group->Release();
  return hr;
}

// The first group of the main bus's volume or pan in the sequence's collection; null when none.
IParamConnectionGroup* BusGroup(CSeq* seq, int bus, const GUID& type) {
  IParamConnectionGroups* groups = GroupsOf(seq);
  if (groups == nullptr) return nullptr;
  GUID none = GUID_NULL, container = CONTAINER_MAIN, parameter = type;
  IEnumParamConnectionGroups* found = nullptr;
  ULONG count = 0;
  IParamConnectionGroup* group = nullptr;
  if (SUCCEEDED(groups->FindByAttribute(&none, &container, bus, &none, &none, &none, &parameter, kAnyParameter, nullptr,
                                        &found, &count)) &&
      found != nullptr && count > 0) {
    ULONG fetched = 0;
    if (found->Next(1, &group, &fetched) != S_OK) group = nullptr;
  }
  if (found != nullptr) found->Release();
  groups->Release();
  return group;
}

HRESULT SwapBusLevel(CSeq* seq, int bus, bool pan, std::pair<double, double>& pair) {
  IParamConnectionGroup* group = BusGroup(seq, bus, pan ? GUID_ParamPan : GUID_ParamGain);
  const HRESULT hr = SwapParamGroupValue(group, pair);
  if (group != nullptr) group->Release();
  return hr;
}

}  // namespace

MixdownRangeRecord& MixdownRange() {
  static MixdownRangeRecord range;
  return range;
}

namespace kv::edit {
IMixdownEngine& MixdownEngine() {
  static EngineMixdown engine;
  return g_engine != nullptr ? *g_engine : engine;
}
void SetMixdownEngine(IMixdownEngine* engine) { g_engine = engine; }
}  // namespace kv::edit

HRESULT SwapParamGroupValue(IParamConnectionGroup* group, std::pair<double, double>& pair) {
  if (group == nullptr) return E_INVALIDARG;
  double value = 0.0, offset = 0.0;
  group->GetValue(&value);
  group->GetOffsetValue(&offset);
  const HRESULT hr = group->NotifyEx(nullptr, pair.first, pair.second);
  pair = {value, offset};
  return hr;
}

CCmdAudMixdown::CCmdAudMixdown(int targetKind) {
  RegisterStrings();
  m_params.targetKind = targetKind;
}

CCmdAudMixdown::~CCmdAudMixdown() {
  if (m_pRenderSeq != nullptr) EndRender();
}

int CCmdAudMixdown::GetRenderCount() {
  if (m_params.eachSourceOwnMix != 0) {
    return m_pRenderSeq != nullptr && m_pRenderSeq->m_pAudDoc != nullptr ? m_pRenderSeq->m_pAudDoc->GetVirtualBusCount()
                                                                           : 0;
  }
  return kv::edit::MixdownEngine().GetOutputCount();
}

void CCmdAudMixdown::EndRender() {
  const int count = GetRenderCount();
  for (int i = 0; i < count; ++i) kv::edit::MixdownEngine().EnableOfflineMixdown(i, 0, m_params.eachSourceOwnMix);
  SetOfflineRender(m_pRenderSeq, FALSE);
  CTransport::SetActiveSeq(m_pDocSeq, FALSE);
  if (m_pRenderSeq != nullptr) CSeq::Destroy(m_pRenderSeq);
  m_pRenderSeq = nullptr;
}

BOOL CCmdAudMixdown::RunMixdown(CSelection* selection) {
  if (selection == nullptr || selection->GetSeq() == nullptr) return FALSE;
  kv::CWaitCursorScope wait;
  CKorvantaDoc* document = selection->GetDocument();
  if (document != nullptr) ::SetActiveHardwareDoc(document);
  m_pDocSeq = selection->GetSeq();
  CSeq* seq = m_pDocSeq;
  const LONG rate = seq->GetSampleRate();

  // R2: the range in samples and in whole ticks.
  MixdownRangeRecord& range = MixdownRange();
  CXTime from(seq->GetTimeServer(), TIME{0}), thru(seq->GetTimeServer(), TIME{0});
  selection->GetStartTime(from);
  selection->GetEndTime(thru);
  range.startSample = static_cast<std::int32_t>(from.GetSamples(nullptr, static_cast<int>(rate)));
  range.lengthSamples = static_cast<std::int32_t>(thru.GetSamples(nullptr, static_cast<int>(rate))) - range.startSample;
  auto toTick = [](LONGLONG uticks) { return static_cast<TIME>((uticks >> 16) + ((uticks >> 15) & 1)); };
  if (range.lengthSamples == 0) {
    range.startTick = 0;
    range.endTick = seq->GetEndTick(0);
  } else {
    range.startTick = toTick(from.GetUTicks());
    range.endTick = toTick(thru.GetUTicks());
  }

  // R3.
  m_bLoopWasOn = m_bMidiInWasOn = m_bPunchWasOn = FALSE;
  m_savedNow = seq->GetNow();
  m_savedShuttle = seq->GetShuttleProps();

  BOOL ok = DoMixdown(selection);
  if (!ok) {
    unsigned code = 0;
    LONG hr = 0;
    const AudStatus status = AudGetLastError(&code, &hr);
    if (status >= 7 && status <= 18) {
      ReportAudError();
      _theAudHR = S_OK;
    } else {
      Warn(kIdsMixdownFailed);
    }
    RestoreMix();
  } else {
    // R5, R6.
    m_pRenderSeq->SetShuttleProps(CSeqShuttleProps());
    CTransport::SetActiveSeq(m_pRenderSeq, FALSE);
    if (CAudTransport::IsLoopEnabled()) {
      m_loopFrom = CAudTransport::GetLoopFrom();
      m_loopThru = CAudTransport::GetLoopThru();
      CAudTransport::DisableLoopPlay();
      m_bLoopWasOn = TRUE;
    }
    CAudTransport::SetPosition(range.startSample);

    // R7: only the kinds of automation the user kept are rendered.
    KVComPtr<IAutomationDoc> automation = AutomationOf(m_pRenderSeq);
    AUTOMATION_RENDERMODE previousMode{};
    bool modeChanged = false;
    if (automation && SUCCEEDED(automation->GetRenderMode(&previousMode))) {
      int mode = 0;
      if (m_params.trackAutomation) mode |= 2;
      if (m_params.clipAutomation) mode |= 1;
      if (m_params.auxAutomation) mode |= 4;
      if (m_params.busAutomation) mode |= 8;
      if (m_params.effectAutomation) mode |= 256;
      if (m_params.mixerAutomation) mode |= 512;
      modeChanged = SUCCEEDED(automation->SetRenderMode(static_cast<AUTOMATION_RENDERMODE>(mode)));
    }

    // R8.
    CTransport::SetSoftSynthPumpSeq(m_pDocSeq);
    const LONG hr = kv::edit::MixdownEngine().DoOfflineMixdown(range.startSample + range.lengthSamples,
                                                               CTransport::GetSoftSynthPump(), GetTransportReferenceTime(),
                                                               m_params.renderOption);
    CTransport::SetSoftSynthPumpSeq(nullptr);
    // R9: a positive result is a render the user stopped: no message.
    if (hr < 0) {
      CString text = kv::ui::LoadResString(kIdsMixdownAborted);
      text += "\n";
      if (hr == kCannotWriteFile) {
        text += kv::ui::LoadResString(kIdsDiskFull);
      } else {
        char reason[81] = {};
        AudGetDXErrorText(hr, reason, sizeof reason);
        text += reason;
      }
      AfxMessageBox(text.GetString(), MB_ICONEXCLAMATION);
      _theAudHR = S_OK;
    }
    ok = hr == 0 ? TRUE : FALSE;
    // R10.
    if (modeChanged) automation->SetRenderMode(previousMode);
    RestoreMix();
  }

  if (ok) {
    // R11: DoIt ends the render on every path.
    ok = Execute(selection);
    if (m_pRenderSeq != nullptr) EndRender();
    return ok;
  }
  // R12.
  EndRender();
  return FALSE;
}

BOOL CCmdAudMixdown::DoMixdown(CSelection* selection) {
  auto* trkSel = dynamic_cast<CTrkEvtSelection*>(selection);
  if (trkSel == nullptr) return FALSE;
  // D2, D3.
  if (::IsMidiInputEnabled()) {
    ::SetMidiInputEnabled(FALSE);
    m_bMidiInWasOn = TRUE;
  }
  if (IParamConnectionGroups* groups = GroupsOf(m_pDocSeq)) {
    LONG punch = 0;
    if (SUCCEEDED(groups->GetTimeoutPunchEnable(&punch)) && punch != 0) {
      groups->SetTimeoutPunchEnable(0);
      m_bPunchWasOn = TRUE;
    }
    groups->Release();
  }
  // D4.
  m_pRenderSeq = m_pDocSeq->Clone();
  if (m_pRenderSeq == nullptr) return FALSE;
  SetOfflineRender(m_pRenderSeq, TRUE);
  MixdownRangeRecord& range = MixdownRange();
  m_pRenderSeq->SetNow(range.startTick);

  // D5.
  tWAVEFORMATEX& format = range.format;
  format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = m_params.channelFormat == 2 ? 1 : 2;
  format.nSamplesPerSec = static_cast<DWORD>(m_pRenderSeq->GetSampleRate());
  if (m_params.bitDepth < 1) m_params.bitDepth = m_pRenderSeq->GetBitDepth();
  format.wBitsPerSample = static_cast<WORD>(m_params.bitDepth);
  format.nBlockAlign = static_cast<WORD>(format.nChannels * ((format.wBitsPerSample + 7) / 8));
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  format.cbSize = 0;

  // D6 - D9.
  m_trackVolume.clear();
  m_trackPan.clear();
  m_busVolume.clear();
  m_busPan.clear();
  m_trackMute.clear();
  m_trackSolo.clear();
  m_trackArchive.clear();
  m_trackPhase.clear();
  m_trackTrim.clear();
  const bool levelsOff = m_params.trackAutomation == 0 || m_params.mixerAutomation == 0;
  ForEachTrack(m_pRenderSeq, [&](int index, CTrack* track) {
    CXStrip& strip = track->GetStrip();
    if (levelsOff && IsAudioTrack(track)) {
      Pair volume{kUnityVolume, kUnityVolume}, pan{0.5, 0.5};
      if (SUCCEEDED(SwapLevel(track, false, volume))) m_trackVolume[index] = volume;
      if (SUCCEEDED(SwapLevel(track, true, pan))) m_trackPan[index] = pan;
    }
    if (m_params.trackMuteSolo == 0) {
      m_trackMute[index] = (strip.GetMuteFlags() & CXStrip::kMuteUser) != 0 ? 1 : 0;
      track->SetMute(0);
      m_trackSolo[index] = strip.GetSolo();
      strip.SetSolo(0);
    }
    if (m_params.trackArchive == 0) {
      m_trackArchive[index] = strip.GetArchive();
      strip.SetArchive(0);
    }
    if (m_params.trackPhase == 0 && IsAudioTrack(track)) {
      if (CAudTrack* engine = track->GetAudTrack()) {
        m_trackPhase[index] = engine->GetInPhase();
        engine->SetInPhase(1);
      }
    }
    if (m_params.trackTrim == 0 && IsAudioTrack(track)) {
      m_trackTrim[index] = strip.GetTrim();
      strip.SetTrim(0.5);
    }
    // D11.
    if (IsAudioTrack(track)) {
      strip.SetArm(0);
      strip.SetInput(-1);
    }
  });

  // D10: the main buses at unity and centre.
  CAudDocument* buses = m_pRenderSeq->m_pAudDoc;
  if (m_params.busAutomation == 0 && buses != nullptr) {
    for (int bus = 0; bus < buses->GetVirtualBusCount(); ++bus) {
      Pair volume{kUnityVolume, kUnityVolume}, pan{0.5, 0.5};
      if (SUCCEEDED(SwapBusLevel(m_pRenderSeq, bus, false, volume))) m_busVolume[bus] = volume;
      if (SUCCEEDED(SwapBusLevel(m_pRenderSeq, bus, true, pan))) m_busPan[bus] = pan;
    }
  }

  // D12.
  if (range.lengthSamples == 0) {
    range.startSample = 0;
    range.endTick = m_pRenderSeq->GetEndTick(0);
    range.lengthSamples = m_pRenderSeq->GetTempoMap()->TicksToSamples(range.endTick, static_cast<int>(m_pRenderSeq->GetSampleRate()));
  } else {
    CutToSelection(trkSel);
  }

  // D13: one mix goes to the first chosen bus's output.
  CAudDocument* audio = m_pRenderSeq->m_pAudDoc;
  int output = 0;
  if (m_params.eachSourceOwnMix == 0 && audio != nullptr) {
    if (m_params.sources.GetCount() > 0) output = audio->GetVirtualBusHardwareDest(m_params.sources.GetKeyAt(0));
    if (output < 0) output = 0;
    for (int bus = 0; bus < audio->GetVirtualBusCount(); ++bus) {
      int value = 0;
      audio->SetVirtualBusHardwareDest(bus, m_params.sources.Lookup(bus, &value) ? output : -1);
    }
  }

  // D14.
  if (audio != nullptr) {
    if (m_params.trackEffects == 0) {
      ForEachTrack(m_pRenderSeq, [&](int index, CTrack*) { audio->DestroyFxInsert(index); });
    }
    const int auxCount = CAudChannels::GetAuxBusCount();
    if (m_params.auxReturns == 0) {
      m_auxSendMasks.RemoveAll();
      ForEachTrack(m_pRenderSeq, [&](int index, CTrack* track) {
        if (!IsAudioTrack(track)) return;
        UINT mask = 0;
        for (int aux = std::min(auxCount, 32) - 1; aux >= 0; --aux) {
          if (track->GetStrip().GetUseAuxBus(aux) != 0) mask |= 1u << aux;
          track->GetStrip().SetUseAuxBus(aux, 0);
        }
        m_auxSendMasks.SetAtGrow(index, mask);
      });
      m_auxBypass.RemoveAll();
      m_auxBypass.SetSize(auxCount);
      for (int aux = auxCount - 1; aux >= 0; --aux) {
        IFxLoop* loop = audio->GetFxLoop(aux);
        if (IFxChain* chain = loop != nullptr ? loop->GetFxChain() : nullptr) {
          m_auxBypass[aux] = chain->GetBypass() ? 1u : 0u;
          chain->SetBypass(TRUE);
        }
      }
    }
    if (m_params.busEffects == 0) {
      const int masters = CAudDocument::GetFxMasterCount();
      m_masterBypass.RemoveAll();
      m_masterBypass.SetSize(masters);
      for (int m = masters - 1; m >= 0; --m) {
        IFxMaster* master = audio->GetFxMaster(m);
        if (IFxChain* chain = master != nullptr ? master->GetFxChain() : nullptr) {
          m_masterBypass[m] = chain->GetBypass() ? 1u : 0u;
          chain->SetBypass(TRUE);
        }
      }
    }
  }
  // D15.
  CTransport::SetActiveSeq(m_pRenderSeq, FALSE);
  // D16.
  return EnableEngine();
}

void CCmdAudMixdown::CutToSelection(CSelection* selection) {
  auto* trkSel = static_cast<CTrkEvtSelection*>(selection);
  MixdownRangeRecord& range = MixdownRange();
  bool anySelected = false;
  ForEachTrack(m_pRenderSeq, [&](int index, CTrack*) { anySelected = anySelected || trkSel->IsTrackSelected(index); });
  if (trkSel->GetTrackSet().GetCount() == 0 && !anySelected) {
    ForEachTrack(m_pRenderSeq, [&](int index, CTrack*) { trkSel->SelectTrack(index, TRUE); });
  }
  const LONG endSample = range.startSample + range.lengthSamples;
  ForEachTrack(m_pRenderSeq, [&](int index, CTrack* track) {
    CTrack* projectTrack = m_pDocSeq->GetTrack(index);
    CAudTrack* engineTrack = IsAudioTrack(track) ? track->GetAudTrack() : nullptr;
    // A clip bounce leaves out the audio tracks that have nothing to play.
    const bool silent = m_params.targetKind == CMixdownParams::kTargetClips && IsAudioTrack(track) &&
                        (engineTrack == nullptr || engineTrack->GetDuration() == 0);
    if (trkSel->IsTrackSelected(index) == FALSE || projectTrack == nullptr || silent) {
      track->GetStrip().SetArchive(1);
      return;
    }
    KVArray<CStream*>* copies = track->GetStreams();
    KVArray<CStream*>* sources = projectTrack->GetStreams();
    for (int s = std::min(copies->GetCount(), sources->GetCount()) - 1; s >= 0; --s) {
      CStream* copy = copies->GetItem(s);
      CStream* source = sources->GetItem(s);
      if (copy == nullptr || source == nullptr) continue;
      if (copy->IsLinked()) copy->Unlink();
      if (trkSel->IsStreamInSelection(source) == FALSE) {
        copy->RemoveAll();
        continue;
      }
      if (trkSel->IsClipSelected(source, TRUE)) continue;
      for (int e = std::min(copy->GetEventCount(), source->GetEventCount()) - 1; e >= 0; --e) {
        int start = 0, end = 0;
        CEvent* event = copy->GetEventSampleRange(e, &start, &end);
        if (event == nullptr) continue;
        if (trkSel->IsEventSelected(source, e) == FALSE) {
          copy->RemoveEvents(e, 1, 0);
          continue;
        }
        const bool inRange = start >= range.startSample && end <= endSample;
        if (inRange) continue;
        if (start < endSample && end > endSample) {
          if (event->GetKind() == CEvent::kNote) {
            event->SetDuration(range.endTick - event->GetTime());
          } else if (event->GetKind() == CEvent::kAudio) {
            CXTime cut(copy->GetTimeConverter());
            cut.SetSamples(endSample, static_cast<int>(m_pRenderSeq->GetSampleRate()));
            copy->SetEnd(cut);
          }
          continue;
        }
        if (start < range.startSample && end > range.startSample) continue;
        copy->RemoveEvents(e, 1, 0);
      }
    }
    // The render ends with the last placement left.
    if (engineTrack != nullptr) engineTrack->RecalcDuration();
  });
}

BOOL CCmdAudMixdown::EnableEngine() {
  kv::edit::IMixdownEngine& engine = kv::edit::MixdownEngine();
  CAudDocument* audio = m_pRenderSeq->m_pAudDoc;
  MixdownRangeRecord& range = MixdownRange();
  // Names of one output or bus for a bounce to file.
  auto names = [&](int index, int bus) -> BOOL {
    if (m_params.targetKind != CMixdownParams::kTargetFile) return TRUE;
    CString path = m_params.filePath;
    if (m_params.fileType != 1 && audio != nullptr) {
      CString title = path;
      const int slash = std::max(title.ReverseFind('/'), title.ReverseFind('\\'));
      if (slash >= 0) title = title.Mid(slash + 1);
      CString folder = CAudEngineDocument::From(audio) != nullptr ? CAudEngineDocument::From(audio)->GetDataPath() : CString();
      path = folder + "/" + title;
    }
    CString left = path, right = path;
    MakeMixdownFileName(left, audio, m_params, bus, FALSE);
    MakeMixdownFileName(right, audio, m_params, bus, TRUE);
    if (m_params.fileType != 1) {
      left += ".TMP.WAV";
      right += ".TMP.WAV";
    }
    if (left.IsEmpty() && right.IsEmpty()) return TRUE;
    return engine.SetOfflineMixdownFiles(index, left.GetString(), m_params.channelFormat == 1 ? right.GetString() : nullptr);
  };
  BOOL ok = FALSE;
  if (m_params.eachSourceOwnMix == 0) {
    int output = 0;
    if (audio != nullptr && m_params.sources.GetCount() > 0) output = std::max(0, audio->GetVirtualBusHardwareDest(m_params.sources.GetKeyAt(0)));
    ok = engine.EnableOfflineMixdown(output, 1, 0);
    if (ok && !engine.SetOfflineMixdownFormat(&range.format, m_params.channelFormat != 0)) {
      engine.EnableOfflineMixdown(output, 0, 0);
      ok = FALSE;
    }
    if (ok) ok = names(output, 0);
  } else {
    const int buses = audio != nullptr ? audio->GetVirtualBusCount() : 0;
    for (int bus = 0; bus < buses; ++bus) {
      int value = 0;
      if (!m_params.sources.Lookup(bus, &value)) continue;
      ok = engine.EnableOfflineMixdown(bus, 1, 1) && engine.SetOfflineMixdownFormat(&range.format, m_params.channelFormat != 0) &&
           names(bus, bus);
      if (!ok) break;
    }
  }
  if (m_params.channelFormat == 1) {
    range.format.nChannels = 1;
    range.format.nBlockAlign /= 2;
    range.format.nAvgBytesPerSec /= 2;
  }
  if (ok) RebindClipEnvelopes();
  return ok;
}

void CCmdAudMixdown::RebindClipEnvelopes() {
  ForEachTrack(m_pRenderSeq, [&](int, CTrack* track) {
    if (track->GetStrip().GetArchive() != 0) return;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      if (stream == nullptr || stream->GetContentType() != CStream::kContentEnvelope) continue;
      IParamConnection* connection = nullptr;
      stream->GetParamConnection(&connection);
      if (connection == nullptr) continue;
      GUID container{}, id{};
      INT number = 0;
      if (SUCCEEDED(connection->GetContainerAttributes(&container, &number, &id)) && container == CONTAINER_CLIP) {
        connection->BindToConnectionGroup();
      }
      connection->Release();
    }
  });
}

void CCmdAudMixdown::RestoreMix() {
  if (m_pDocSeq == nullptr) return;
  m_pDocSeq->SetNow(m_savedNow);
  m_pDocSeq->SetShuttleProps(m_savedShuttle);
  if (m_bLoopWasOn) CAudTransport::EnableLoopPlay(m_loopFrom, m_loopThru);
  if (m_bMidiInWasOn) ::SetMidiInputEnabled(TRUE);
  if (m_bPunchWasOn) {
    if (IParamConnectionGroups* groups = GroupsOf(m_pDocSeq)) {
      groups->SetTimeoutPunchEnable(1);
      groups->Release();
    }
  }
  m_bLoopWasOn = m_bMidiInWasOn = m_bPunchWasOn = FALSE;
  if (m_pRenderSeq == nullptr) return;
  CAudDocument* audio = m_pRenderSeq->m_pAudDoc;
  const int auxCount = CAudChannels::GetAuxBusCount();
  if (m_params.auxReturns == 0 && audio != nullptr) {
    ForEachTrack(m_pRenderSeq, [&](int index, CTrack* track) {
      if (!IsAudioTrack(track) || index >= m_auxSendMasks.GetSize()) return;
      for (int aux = std::min(auxCount, 32) - 1; aux >= 0; --aux) {
        track->GetStrip().SetUseAuxBus(aux, (m_auxSendMasks[index] >> aux) & 1u);
      }
    });
    for (int aux = std::min<int>(auxCount, static_cast<int>(m_auxBypass.GetSize())) - 1; aux >= 0; --aux) {
      IFxLoop* loop = audio->GetFxLoop(aux);
      if (IFxChain* chain = loop != nullptr ? loop->GetFxChain() : nullptr) chain->SetBypass(m_auxBypass[aux] != 0);
    }
  }
  if (m_params.busEffects == 0 && audio != nullptr) {
    for (int m = static_cast<int>(m_masterBypass.GetSize()) - 1; m >= 0; --m) {
      IFxMaster* master = audio->GetFxMaster(m);
      if (IFxChain* chain = master != nullptr ? master->GetFxChain() : nullptr) chain->SetBypass(m_masterBypass[m] != 0);
    }
  }
  ForEachTrack(m_pRenderSeq, [&](int index, CTrack* track) {
    CXStrip& strip = track->GetStrip();
    if (auto it = m_trackVolume.find(index); it != m_trackVolume.end()) SwapLevel(track, false, it->second);
    if (auto it = m_trackPan.find(index); it != m_trackPan.end()) SwapLevel(track, true, it->second);
    if (auto it = m_trackMute.find(index); it != m_trackMute.end()) track->SetMute(it->second);
    if (auto it = m_trackSolo.find(index); it != m_trackSolo.end()) strip.SetSolo(it->second);
    if (auto it = m_trackArchive.find(index); it != m_trackArchive.end()) strip.SetArchive(it->second);
    if (auto it = m_trackPhase.find(index); it != m_trackPhase.end()) {
      if (CAudTrack* engine = track->GetAudTrack()) engine->SetInPhase(it->second);
    }
    if (auto it = m_trackTrim.find(index); it != m_trackTrim.end()) strip.SetTrim(it->second);
  });
  for (auto& [bus, pair] : m_busVolume) SwapBusLevel(m_pRenderSeq, bus, false, pair);
  for (auto& [bus, pair] : m_busPan) SwapBusLevel(m_pRenderSeq, bus, true, pair);
}

BOOL CCmdAudMixdown::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  if (m_params.targetKind == CMixdownParams::kTargetFile) return TRUE;
  CSeq* seq = selection != nullptr ? selection->GetSeq() : nullptr;
  if (seq == nullptr || snapshot == nullptr) return FALSE;
  int count = 1;
  if (m_params.eachSourceOwnMix != 0) {
    count = m_pRenderSeq != nullptr && m_pRenderSeq->m_pAudDoc != nullptr ? m_pRenderSeq->m_pAudDoc->GetVirtualBusCount() : 1;
  }
  if (m_params.channelFormat == 1) count *= 2;
  for (int i = 0; i < count; ++i) {
    CTrack* track = seq->GetTrack(m_params.destinationTrack + i);
    if (track != nullptr && snapshot->DupeTrack(track) == nullptr) return FALSE;
  }
  return TRUE;
}

BOOL CCmdAudMixdown::DoIt(CSelection* working) {
  m_created.clear();
  CSeq* seq = working != nullptr ? working->GetSeq() : nullptr;
  kv::edit::IMixdownEngine& engine = kv::edit::MixdownEngine();
  const int count = GetRenderCount();
  int destination = m_params.destinationTrack;
  BOOL ok = seq != nullptr ? TRUE : FALSE;
  const LONG start = MixdownRange().startSample;
  for (int index = 0; ok && index < count; ++index) {
    CAudEvent* clips[2] = {nullptr, nullptr};
    if (!engine.GetOfflineMixdownEvents(index, &clips[0], &clips[1])) {
      // Outputs or buses that were not rendered have nothing to give.
      if (m_params.eachSourceOwnMix != 0) {
        int value = 0;
        if (!m_params.sources.Lookup(index, &value)) continue;
      }
      Warn(kIdsMixdownFailed);
      ok = FALSE;
      break;
    }
    for (int side = 0; side < 2; ++side) {
      CAudEvent* clip = clips[side];
      if (clip == nullptr) continue;
      if (!ok || clip->GetDuration() <= 0) {
        CAudEvent::Destroy(clip);
        continue;
      }
      CTrack* track = seq->GetTrack(destination);
      if (track == nullptr) {
        track = CTrack::Create(seq, destination, 0);
        if (track == nullptr) {
          Warn(kIdsNoMemory);
          CAudEvent::Destroy(clip);
          ok = FALSE;
          continue;
        }
        AddNewTrack(track);
        track->SetPort(kv::midi::g_virtualMainCount.load() == 0 ? -1 : -1 - index);
        const double pan = m_params.channelFormat == 1 ? (side == 0 ? 0.0 : 1.0) : 0.5;
        track->GetStrip().SetVolume(kUnityVolume);
        track->GetStrip().SetPan(pan);
      }
      CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
      if (stream == nullptr) {
        Warn(kIdsNoMemory);
        CAudEvent::Destroy(clip);
        ok = FALSE;
        continue;
      }
      AddNewStream(stream);
      CEvent event(CEvent::kAudio);
      event.SetAudEvent(clip);
      event.SetTimeSamples(seq, start);
      stream->InsertEvent(0, &event);
      // The event holds its own copy.
      CAudEvent::Destroy(clip);
      m_created[destination] = stream;
      ++destination;
    }
  }
  EndRender();
  return ok;
}

BOOL CCmdAudMixdown::RunGuarded(CSelection* selection, bool clearTrim) {
  if (selection == nullptr) return FALSE;
  CTransportEditGuard guard(selection->GetSeq());
  if (m_params.bitDepth < 0 && selection->GetSeq() != nullptr) m_params.bitDepth = selection->GetSeq()->GetBitDepth();
  if (clearTrim && m_params.clipAutomation == 0) m_params.trackTrim = 0;
  return RunMixdown(selection);
}

// ---- the three targets ----------------------------------------------------------------------

CCmdAudBounceToFile::CCmdAudBounceToFile() : CCmdAudMixdown(CMixdownParams::kTargetFile) { m_params.fileType = 1; }

BOOL CCmdAudBounceToFile::RunInteractive(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  if (m_params.bitDepth < 0 && selection->GetSeq() != nullptr) m_params.bitDepth = selection->GetSeq()->GetBitDepth();
  CFileExportAudioDlg dialog(selection->GetDocument(), &m_params, nullptr);
  if (dialog.DoModal() != IDOK) return FALSE;
  return RunGuarded(selection, true);
}

BOOL CCmdAudBounceToFile::ExecuteWithoutDialog(CSelection* selection) { return RunGuarded(selection, false); }

BOOL CCmdAudBounceToFile::DoIt(CSelection*) {
  kv::edit::IMixdownEngine& engine = kv::edit::MixdownEngine();
  const int count = GetRenderCount();
  std::string folder;
  if (m_params.fileType != 1) {
    const std::string path = m_params.filePath.GetString();
    const std::size_t slash = path.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  }
  BOOL ok = TRUE;
  for (int index = 0; index < count; ++index) {
    if (m_params.eachSourceOwnMix != 0) {
      int value = 0;
      if (!m_params.sources.Lookup(index, &value)) continue;
    }
    char* left = nullptr;
    char* right = nullptr;
    if (!engine.GetOfflineMixdownFiles(index, &left, &right)) {
      Warn(kIdsMixdownFailed);
      ok = FALSE;
      break;
    }
    if (m_params.fileType == 1) {
      if (m_params.filePath.IsEmpty() && left != nullptr) m_params.filePath = left;
    } else {
      kv::CWaitCursorScope wait;
      for (char* name : {left, right}) {
        if (name == nullptr) continue;
        std::string target = MakeExportTargetName(name, folder);
        target.resize(target.size() >= 8 ? target.size() - 8 : 0);
        // A failed conversion has shown its own message; the other files are still made.
        switch (m_params.fileType) {
          case 2: ExportRealAudioFile(name, target.c_str(), &MixdownRange().format, GetDocumentSeq()); break;
          case 3: ExportWindowsMediaFile(name, target.c_str(), &MixdownRange().format, GetDocumentSeq()); break;
          default: ExportMp3File(name, target.c_str(), &MixdownRange().format, GetDocumentSeq()); break;
        }
        DeleteFileOrFolder(name);
      }
    }
    if (left != nullptr) CoTaskMemFree(left);
    if (right != nullptr) CoTaskMemFree(right);
  }
  EndRender();
  return ok;
}

CCmdAudBounceToTrack::CCmdAudBounceToTrack() : CCmdAudMixdown(CMixdownParams::kTargetTracks) { m_params.destinationTrack = 0; }

std::string CCmdAudBounceToTrack::GetName() { return kv::ui::LoadResString(kIdsMixdownName).GetString(); }

BOOL CCmdAudBounceToTrack::RunInteractive(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  if (m_params.bitDepth < 0 && selection->GetSeq() != nullptr) m_params.bitDepth = selection->GetSeq()->GetBitDepth();
  m_params.sources.RemoveAll();
  CMixdownDlg dialog(selection->GetDocument(), &m_params, nullptr);
  if (dialog.DoModal() != IDOK) return FALSE;
  return RunGuarded(selection, true);
}

BOOL CCmdAudBounceToTrack::ExecuteWithoutDialog(CSelection* selection) { return RunGuarded(selection, true); }

CCmdAudBounceToClip::CCmdAudBounceToClip() : CCmdAudMixdown(CMixdownParams::kTargetClips) {
  m_params.destinationTrack = 0;
  m_params.eachSourceOwnMix = 0;
  for (std::int32_t CMixdownParams::*option :
       {&CMixdownParams::trackAutomation, &CMixdownParams::auxAutomation, &CMixdownParams::busAutomation,
        &CMixdownParams::effectAutomation, &CMixdownParams::busEffects, &CMixdownParams::trackEffects,
        &CMixdownParams::auxReturns, &CMixdownParams::trackMuteSolo, &CMixdownParams::trackArchive,
        &CMixdownParams::trackPhase, &CMixdownParams::trackTrim}) {
    m_params.*option = 0;
  }
}

std::string CCmdAudBounceToClip::GetName() { return kv::ui::LoadResString(kIdsMixdownName).GetString(); }

BOOL CCmdAudBounceToClip::ExecuteWithoutDialog(CSelection* selection) { return RunGuarded(selection, false); }

BOOL CCmdAudBounceToClip::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  if (!CCmdAudMixdown::CheckParameters(selection, snapshot)) return FALSE;
  // The views hear of the change once, from the command that bounces all the clips.
  if (auto* own = dynamic_cast<CSnapshot*>(snapshot)) own->SetHintFlag(FALSE);
  return TRUE;
}
