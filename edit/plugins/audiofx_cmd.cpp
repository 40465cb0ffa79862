#include "edit/plugins/fxcmds.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/duperswapper.h"
#include "audio/base/audevent.h"
#include "audio/base/audseqdoc.h"
#include "audio/base/audtrack.h"
#include "audio/mix/adedavid.h"
#include "core/clip.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/audio/audiocmds.h"
#include "edit/clipboard/clipboardcopy.h"
#include "edit/plugins/plugindlg.h"
#include "edit/plugins/pluginmanager.h"
#include "edit/transforms/transformcmds.h"
#include "core/audiobus.h"
#include "midi/transportedit.h"
#include "platform/com/runtime.h"

namespace {

CCmdAudADEdavid::Dialog& AudioFxDialog() {
  static CCmdAudADEdavid::Dialog dialog;
  return dialog;
}

bool IsAudioTrack(const CTrack* track) { return track != nullptr && track->GetStrip().GetPort() < 0; }

// Engine tracks by track index, unbound and deleted with the owner; the destinations own the
// clips the engine made.
class MirrorSet {
 public:
  MirrorSet(CAudDocument* document, bool owning) : m_pDocument(document), m_bOwning(owning) {}
  ~MirrorSet() {
    kv::audio::IAudDocumentServices* services = kv::audio::AudDocumentServices();
    for (int i = 0; i < m_tracks.GetCount(); ++i) {
      CAudTrack* track = m_tracks.GetItem(i);
      if (services != nullptr) services->BindTrack(track, nullptr);
      if (m_bOwning) {
        track->DestroyAndRemoveAll();
      } else {
        track->RemoveAll();
      }
      delete track;
    }
  }
  MirrorSet(const MirrorSet&) = delete;
  MirrorSet& operator=(const MirrorSet&) = delete;

  // The engine track of the index, made on first use; null without an engine.
  CAudTrack* Get(int index, int port) {
    CAudTrack* track = nullptr;
    if (m_tracks.Lookup(index, &track)) return track;
    kv::audio::IAudDocumentServices* services = kv::audio::AudDocumentServices();
    track = services != nullptr ? services->CreateTrack() : nullptr;
    if (track == nullptr) return nullptr;
    services->BindTrack(track, m_pDocument);
    const int bus = PortToAudioBus(port);
    track->SetOutputChannel(bus < 0 ? 0 : bus);
    m_tracks.SetAt(index, track);
    return track;
  }
  // Only the tracks that hold audio go to the engine.
  void DropEmpty() {
    for (int i = m_tracks.GetCount() - 1; i >= 0; --i) {
      CAudTrack* track = m_tracks.GetItem(i);
      if (track->GetLength() > 0) continue;
      if (kv::audio::IAudDocumentServices* services = kv::audio::AudDocumentServices()) services->BindTrack(track, nullptr);
      delete track;
      m_tracks.RemoveAt(i);
    }
  }
  CDict<int, CAudTrack*>* Dict() { return &m_tracks; }

 private:
  CAudDocument* m_pDocument;
  bool m_bOwning;
  CDict<int, CAudTrack*> m_tracks;
};

CXTime SampleTime(CStream* stream, LONG sample, LONG rate) {
  CXTime time(stream->GetTimeConverter());
  time.SetSamples(sample, rate);
  return time;
}

// The selected audio events of the stream, in order.
std::vector<int> SelectedAudioEvents(CTrkEvtSelection* sel, CStream* stream) {
  std::vector<int> out;
  for (int e = 0; e < stream->GetEventCount(); ++e) {
    const CEvent* event = stream->GetChildAt(e);
    if (event != nullptr && event->GetKind() == CEvent::kAudio && sel->IsEventSelected(stream, e)) out.push_back(e);
  }
  return out;
}

// The stream the split made on the track: the one not there before.
CStream* SplitOff(CCommand* command, CStream* stream, const CXTime& at) {
  CTrack* track = stream->GetTrack();
  if (track == nullptr) return nullptr;
  std::set<CStream*> before;
  for (int s = 0; s < track->GetStreams()->GetCount(); ++s) before.insert(track->GetStreams()->GetItem(s));
  if (SplitStreamAt(command, stream, at) != 1) return nullptr;
  for (int s = 0; s < track->GetStreams()->GetCount(); ++s) {
    CStream* candidate = track->GetStreams()->GetItem(s);
    if (before.count(candidate) == 0) return candidate;
  }
  return nullptr;
}

}  // namespace

CCmdAudADEdavid::CCmdAudADEdavid(UINT commandId, const CLSID& clsid, const std::string& name)
    : m_nCommandId(commandId), m_clsid(clsid), m_strName(name) {}

CCmdAudADEdavid::~CCmdAudADEdavid() {
  if (m_pFilter != nullptr) m_pFilter->Release();
}

void CCmdAudADEdavid::InstallDialogForTesting(Dialog dialog) { AudioFxDialog() = std::move(dialog); }

std::string CCmdAudADEdavid::GetName() {
  CPlugIn* record = CAudioPlugInManager::GetInstance()->GetPlugInFromCommand(m_nCommandId);
  return record != nullptr ? record->GetItemText() : m_strName;
}

int CCmdAudADEdavid::MaxPlaybackChannels(CTrkEvtSelection* sel) {
  CSeq* seq = sel != nullptr ? sel->GetSeq() : nullptr;
  if (seq == nullptr) return 0;
  std::set<int> indices;
  const CSet<int>& tracks = sel->GetTrackSet();
  for (int i = 0; i < tracks.GetCount(); ++i) indices.insert(tracks.GetAt(i));
  for (int s = 0; s < sel->GetEvtSelCount(); ++s) {
    if (CTrack* track = sel->GetSelectedStream(s)->GetTrack()) indices.insert(track->GetId());
  }
  int most = 0;
  for (int index : indices) {
    CTrack* track = seq->GetTrack(index);
    if (!IsAudioTrack(track)) continue;
    if (CAudTrack* engine = track->GetAudTrack()) most = std::max(most, engine->GetPlaybackInterleave());
  }
  // A selected stereo clip is not offered a mono result first, whatever its track plays.
  for (int s = 0; s < sel->GetEvtSelCount(); ++s) {
    CStream* stream = sel->GetSelectedStream(s);
    if (!IsAudioTrack(stream->GetTrack())) continue;
    for (int e : SelectedAudioEvents(sel, stream)) {
      if (const CAudEvent* audio = stream->GetChildAt(e)->GetAudEvent()) {
        most = std::max(most, static_cast<int>(audio->GetInterleave()));
      }
    }
  }
  return most;
}

BOOL CCmdAudADEdavid::RunInteractive(CSelection* selection) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(selection);
  if (m_pDocument == nullptr && sel != nullptr) m_pDocument = sel->GetDocument();
  if (m_pFilter != nullptr) m_pFilter->Release();
  m_pFilter = nullptr;
  if (FAILED(CoCreateInstance(m_clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&m_pFilter))) ||
      m_pFilter == nullptr) {
    m_pFilter = nullptr;
    return FALSE;
  }
  const int channels = MaxPlaybackChannels(sel);
  INT_PTR answer = IDCANCEL;
  MixingTabProps mixing = m_mixing;
  mixing.mode.Set(channels != 1 ? kADEdavidStereo : kADEdavidMono);
  if (AudioFxDialog()) {
    answer = AudioFxDialog()(*this, m_pFilter, mixing);
  } else {
    CPlugInDlg dialog(m_pDocument, m_clsid, m_pFilter, GetName().c_str(), this, nullptr);
    dialog.m_mixing = mixing;
    dialog.m_bMixing = TRUE;
    answer = dialog.DoModal();
    mixing = dialog.m_mixing;
  }
  BOOL done = FALSE;
  if (answer != IDCANCEL) {
    m_mixing = mixing;
    // A failure has shown the engine's message.
    done = Execute(selection);
  }
  m_pFilter->Release();
  m_pFilter = nullptr;
  CoFreeUnusedLibraries();
  return done;
}

BOOL CCmdAudADEdavid::Execute(CSelection* selection) {
  if (selection != nullptr && m_pDocument == nullptr) m_pDocument = selection->GetDocument();
  if (!CCmdAudBase::Execute(selection)) return FALSE;
  Notify(14, -1);
  return TRUE;
}

BOOL CCmdAudADEdavid::Undo() {
  if (!CCmdAudBase::Undo()) return FALSE;
  for (int index : m_madeTracks) Notify(17, index);
  Notify(14, -1);
  return TRUE;
}

BOOL CCmdAudADEdavid::Redo() {
  BOOL done = FALSE;
  {
    CTransportEditGuard guard(m_pSnapshot != nullptr ? m_pSnapshot->GetProjectSeq() : nullptr);
    done = CCmdAudBase::Redo();
  }
  if (done) Notify(14, -1);
  return done;
}

void CCmdAudADEdavid::Notify(int hint, LONG value) {
  if (m_pDocument != nullptr) m_pDocument->NotifyViews(nullptr, hint, value);
}

BOOL CCmdAudADEdavid::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  if (!CCmdAudBase::CheckParameters(selection, snapshot)) return FALSE;
  if (m_mixing.mode.Get() != kADEdavidStereoMix || selection == nullptr || snapshot == nullptr) return TRUE;
  // The new clips go onto an existing return track: undo takes them off again.
  CSeq* seq = selection->GetSeq();
  CTrack* track = seq != nullptr ? seq->GetTrack(m_mixing.returnTrack.m_value) : nullptr;
  return track == nullptr || snapshot->DupeTrack(track) != nullptr ? TRUE : FALSE;
}

BOOL CCmdAudADEdavid::DoIt(CSelection* working) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(working);
  CSeq* seq = sel != nullptr ? sel->GetSeq() : nullptr;
  if (seq == nullptr || m_pFilter == nullptr) return FALSE;
  const EADEdavidMixMode mode = m_mixing.mode.Get();
  const int wanted = mode == kADEdavidMono ? 1 : 2;
  const LONG rate = m_lSampleRate > 0 ? m_lSampleRate : seq->GetSampleRate();
  m_madeTracks.clear();

  std::vector<CStream*> streams;
  for (int s = 0; s < sel->GetEvtSelCount(); ++s) {
    CStream* stream = sel->GetSelectedStream(s);
    if (IsAudioTrack(stream->GetTrack()) && !SelectedAudioEvents(sel, stream).empty()) streams.push_back(stream);
  }
  // Other clips that share these events keep theirs.
  for (CStream* stream : streams) stream->Unlink();

  MirrorSet sources(seq->m_pAudDoc, false);
  MirrorSet destinations(seq->m_pAudDoc, true);
  for (CStream* stream : streams) {
    CTrack* track = stream->GetTrack();
    CAudTrack* mirror = sources.Get(track->GetId(), track->GetStrip().GetPort());
    if (mirror == nullptr) return ReportAudError(kAudNotOpen);
    CStream* target = stream;
    std::vector<int> events = SelectedAudioEvents(sel, stream);
    bool reshaped = false;
    for (int e : events) {
      const CAudEvent* audio = stream->GetChildAt(e)->GetAudEvent();
      if (audio != nullptr && static_cast<int>(audio->GetInterleave()) != wanted) reshaped = true;
    }
    if (reshaped && mode != kADEdavidStereoMix) {
      // Only the part from the range on changes its channels.
      if (CStream* right = SplitOff(this, stream, SampleTime(stream, m_lFromSample, rate))) {
        target = right;
        events.clear();
        for (int e = 0; e < right->GetEventCount(); ++e) {
          if (right->GetChildAt(e)->GetKind() == CEvent::kAudio) events.push_back(e);
        }
      }
    }
    IClip* clip = nullptr;
    target->GetClip(&clip);
    for (int e : events) {
      int start = 0;
      CEvent* event = target->GetEventSampleRange(e, &start, nullptr);
      if (event == nullptr || event->GetAudEvent() == nullptr) continue;
      mirror->Add(start, event->GetAudEvent(), clip, nullptr, 1);
    }
    if (clip != nullptr) clip->Release();
  }
  sources.DropEmpty();
  // Nothing but MIDI: nothing to process.
  if (sources.Dict()->GetCount() == 0) return TRUE;

  const int returnIndex = m_mixing.returnTrack.m_value;
  if (mode == kADEdavidStereoMix && destinations.Get(returnIndex, -1) == nullptr) return ReportAudError(kAudNotOpen);
  {
    CAudADEdavid engine(seq->m_pAudDoc, m_pFilter);
    if (!engine.Apply(sources.Dict(), mode == kADEdavidStereoMix ? destinations.Dict() : nullptr, m_lFromSample,
                      m_lThruSample, mode)) {
      return ReportAudError();
    }
  }
  if (mode != kADEdavidStereoMix) return TRUE;

  CAudTrack* result = destinations.Get(returnIndex, -1);
  CTrack* track = seq->GetTrack(returnIndex);
  if (track == nullptr) {
    track = CTrack::Create(seq, returnIndex, -1);
    if (track == nullptr) return ReportAudError(kAudOutOfMemory);
    track->SetPort(-1);
    track->SetName("");
    AddNewTrack(track);
    m_madeTracks.push_back(returnIndex);
  }
  for (int i = 0; i < result->GetLength(); ++i) {
    LONG at = 0;
    CAudEvent* audio = nullptr;
    result->GetAt(i, &at, &audio);
    if (audio == nullptr) continue;
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    if (stream == nullptr) return ReportAudError(kAudOutOfMemory);
    AddNewStream(stream);
    CEvent event(CEvent::kAudio);
    event.SetAudEvent(audio);
    event.SetTimeSamples(seq, at);
    stream->InsertEvent(stream->GetEventCount(), &event);
  }
  if (m_mixing.keepOriginal.m_value == 0 && !CutProcessedRange(sel, streams)) return FALSE;
  return TRUE;
}

BOOL CCmdAudADEdavid::CutProcessedRange(CTrkEvtSelection* sel, const std::vector<CStream*>& sources) {
  const LONG rate = m_lSampleRate > 0 ? m_lSampleRate : sel->GetSeq()->GetSampleRate();
  std::vector<CStream*> emptied;
  for (CStream* stream : sources) {
    const CXTime from = SampleTime(stream, m_lFromSample, rate);
    const CXTime thru = SampleTime(stream, m_lThruSample, rate);
    CXTime b;
    CXTime e;
    stream->GetTimeRange(&b, &e, 1);
    if (!(b < thru) || !(from < e)) continue;
    const bool headStays = b < from;
    const bool tailStays = thru < e;
    if (!headStays && !tailStays) {
      emptied.push_back(stream);
      continue;
    }
    if (headStays && tailStays) {
      // The tail becomes a clip of its own; the source keeps the head.
      if (SplitStreamAt(this, stream, thru) != 1) return FALSE;
      stream->GetTimeRange(&b, &e, 1);
    }
    if (headStays) {
      kv::clipboard::KeepLeftPart(stream, b, from);
    } else {
      kv::clipboard::KeepRightPart(stream, thru, e);
    }
    if (stream->GetEventCount() == 0) emptied.push_back(stream);
  }
  for (CStream* stream : emptied) {
    if (stream->GetEventCount() > 0) stream->RemoveEvents(0, stream->GetEventCount(), 0);
    ForgetStream(stream);
    CStream::Destroy(stream);
  }
  return TRUE;
}
