#include "midi/recordpass.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/threadmsg.h"
#include "core/event.h"
#include "core/rpn.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "core/midiecho.h"
#include "midi/inputthread.h"
#include "midi/midifxproc.h"
#include "midi/playstreams.h"
#include "midi/transport.h"

namespace {

struct RecordState {
  int trackId = -1;
  bool newTrack = false;
  std::vector<CStream*> passes;
  int current = 0;
  int passMarkers = 0;
  int keptPasses = 0;
  std::atomic<int> suspended{0};
  std::atomic<bool> resort{false};
  int pending[16][128];
  CRpnParser rpn;
  RecordState() { ClearPending(); }
  void ClearPending() {
    for (auto& channel : pending) std::fill(std::begin(channel), std::end(channel), -1);
  }
};

RecordState& State() {
  static RecordState state;
  return state;
}

CHeapCriticalSection& Lock() {
  static CHeapCriticalSection lock;
  return lock;
}

class RecordLockHolder : public CHeapLockHolder {
 public:
  RecordLockHolder() : CHeapLockHolder(Lock()) {}
};

CStream* CurrentPass() {
  RecordState& s = State();
  return s.current >= 0 && s.current < static_cast<int>(s.passes.size()) ? s.passes[static_cast<std::size_t>(s.current)]
                                                                          : nullptr;
}

std::int32_t StartTick(CStream* stream) { return stream->GetStart().GetTIME(); }

// The stream shows its events up to `tick`: a pass grows as it records.
void Reach(CStream* stream, std::int32_t tick) {
  const std::int32_t start = StartTick(stream);
  const std::int32_t length = std::max(1, tick - start + 1);
  if (stream->GetLength().GetTIME() < length) stream->SetLength(CXTime(stream->GetTimeConverter(), TIME{length}));
}

// Drops a pass that is not kept: out of the playing streams and its track.
void DropStream(CStream* stream) {
  if (stream == nullptr) return;
  GetPlayingStreams().Remove(stream);
  CStream::Destroy(stream);
}

bool TrackHasStreams(CTrack* track) { return track != nullptr && track->GetStreams()->GetCount() > 0; }

// The event index of a pending note, checked against the stream: bank selects folded into a patch
// move later events down.
int FindPendingNote(CStream* stream, int channel, int key, int index) {
  const int count = stream->GetEventCount();
  auto isIt = [&](int i) {
    const CEvent* e = stream->GetChildAt(i);
    return e != nullptr && e->GetKind() == CEvent::kNote && e->GetChannel() == channel && e->GetDataByte(0) == key;
  };
  if (index >= 0 && index < count && isIt(index)) return index;
  for (int i = std::min(index, count - 1); i >= 0; --i) {
    if (isIt(i)) return i;
  }
  return -1;
}

}  // namespace

bool ShortMessageToEvent(DWORD message, std::int32_t tick, CEvent* out) {
  if (out == nullptr) return false;
  const int status = static_cast<int>(message & 0xF0);
  const int channel = static_cast<int>(message & 0x0F);
  const int data1 = static_cast<int>((message >> 8) & 0x7F);
  const int data2 = static_cast<int>((message >> 16) & 0x7F);
  switch (status) {
    case 0x90:
      *out = CEvent(CEvent::kNote | channel);
      out->SetDataByte(0, static_cast<BYTE>(data1));
      out->SetNoteVel(data2 % 128);
      out->SetDuration(0);
      break;
    case 0xA0:
      *out = CEvent(CEvent::kKeyAftertouch | channel);
      out->SetDataByte(0, static_cast<BYTE>(data1));
      out->SetVelocity(data2 % 128);
      break;
    case 0xC0:
      *out = CEvent(CEvent::kPatch, -1, data1);
      out->SetChannel(channel);
      break;
    case 0xD0:
      *out = CEvent(CEvent::kChannelAftertouch | channel);
      out->SetDataByte(0, static_cast<BYTE>(data1));
      break;
    case 0xE0:
      *out = CEvent(CEvent::kWheel | channel);
      out->SetDataByte(0, static_cast<BYTE>(data1));
      out->SetDataByte(1, static_cast<BYTE>(data2 % 128));
      break;
    default:
      return false;
  }
  out->SetXTime(tick);
  return true;
}

CHeapCriticalSection& GetRecordLock() { return Lock(); }

bool IsPlayedRecordPass(CStream* stream) {
  RecordLockHolder hold;
  const RecordState& s = State();
  if (stream == nullptr || std::find(s.passes.begin(), s.passes.end(), stream) == s.passes.end()) return false;
  CSeq* seq = stream->GetSeq();
  return seq != nullptr && seq->m_bRecordReplace == 0 && seq->m_bAutoPunch == 0;
}
bool TakeResortRequest() { return State().resort.exchange(false); }
int GetRecordTrackId() { return State().trackId; }
void SetRecordTrackIsNew(BOOL isNew) { State().newTrack = isNew != 0; }
void SuspendRecording() { State().suspended.fetch_add(1); }
void ResumeRecording() {
  if (State().suspended.fetch_sub(1) <= 0) State().suspended.store(0);
}
BOOL IsRecordingSuspended() { return State().suspended.load() > 0 ? TRUE : FALSE; }
int GetPassMarkerCount() { return State().passMarkers; }

int GetLoopPassCount() {
  RecordLockHolder hold;
  const RecordState& s = State();
  if (!s.passes.empty()) return s.current + 1;
  return std::max(1, s.keptPasses);
}

namespace {
std::atomic<int> g_failStreams{0};
}  // namespace

namespace kv::midi {
void FailRecordStreamsForTesting(int count) { g_failStreams.store(count); }
}  // namespace kv::midi

CStream* CreateRecordStream(CTrack* track) {
  if (track == nullptr) return nullptr;
  if (g_failStreams.load() > 0) {
    g_failStreams.fetch_sub(1);
    return nullptr;
  }
  CSeq* seq = track->GetSeq();
  CStream* stream = CStream::Create(track, 64, CStream::kClipStream);
  if (stream == nullptr || seq == nullptr) return stream;
  const std::int32_t now = seq->GetNow();
  stream->SetStart(CXTime(seq->GetTimeConverter(), TIME{std::max(0, now)}));
  // In replace and auto-punch recording what earlier passes recorded does not play back.
  if (seq->m_bRecordReplace == 0 && seq->m_bAutoPunch == 0) {
    CPlayingStreams& playing = GetPlayingStreams();
    playing.Add(stream);
    playing.FindFirst(track->GetStrip().GetTimeOffset() + now);
  }
  return stream;
}

BOOL PrepareRecording(CSeq* seq) {
  if (IsRecordingSuspended()) return TRUE;
  RecordLockHolder hold;
  RecordState& s = State();
  s.passMarkers = 0;
  s.passes.clear();
  s.current = 0;
  s.keptPasses = 0;
  s.resort.store(false);
  s.rpn.Reset();
  s.ClearPending();
  s.newTrack = false;
  if (seq == nullptr) return TRUE;
  // No record track chosen: the run plays without passes.
  if (s.trackId < 0) return TRUE;
  CTrack* track = seq->GetTrack(s.trackId);
  if (track == nullptr) {
    if (seq->m_tracks.GetCount() > 1) return FALSE;
    // A sequence of at most one track records into a track of its own, removed again when the
    // recording leaves it empty.
    track = CTrack::Create(seq, s.trackId, 0);
    if (track == nullptr) return TRUE;
    s.newTrack = true;
  }
  CStream* first = CreateRecordStream(track);
  CStream* spare = first != nullptr ? CreateRecordStream(track) : nullptr;
  if (first == nullptr || spare == nullptr) {
    DropStream(first);
    if (s.newTrack && !TrackHasStreams(track)) CTrack::Destroy(track);
    s.newTrack = false;
    return FALSE;
  }
  first->SetRecordPass(s.passMarkers);
  s.passes.push_back(first);
  s.passes.push_back(spare);
  return TRUE;
}

BOOL ServicePasses(CSeq* seq) {
  RecordLockHolder hold;
  RecordState& s = State();
  if (seq == nullptr || s.passes.empty() || s.current != static_cast<int>(s.passes.size()) - 1) return TRUE;
  CStream* spare = CreateRecordStream(s.passes.back()->GetTrack());
  if (spare == nullptr) return FALSE;
  spare->SetRecordPass(s.passMarkers);
  s.passes.push_back(spare);
  return TRUE;
}

void ClosePass(std::int32_t time) {
  RecordLockHolder hold;
  RecordState& s = State();
  CStream* pass = CurrentPass();
  if (pass == nullptr || pass->GetEventCount() == 0) return;
  ClosePendingNotes(pass, time);
  ++s.current;
  if (CStream* next = CurrentPass()) next->SetRecordPass(s.passMarkers);
}

void FinishRecording(CSeq* seq, std::int32_t now, BOOL fromTransport) {
  if (IsRecordingSuspended()) return;
  std::vector<CStream*> kept;
  {
    RecordLockHolder hold;
    RecordState& s = State();
    CTrack* recordTrack = nullptr;
    if (CStream* pass = CurrentPass()) {
      recordTrack = pass->GetTrack();
      ClosePendingNotes(pass, now);
      if (fromTransport == 0 && pass->GetEventCount() > 0) {
        ++s.current;
      } else {
        DropStream(pass);
        s.passes[static_cast<std::size_t>(s.current)] = nullptr;
      }
      for (std::size_t i = static_cast<std::size_t>(s.current); i < s.passes.size(); ++i) {
        if (s.passes[i] != nullptr) DropStream(s.passes[i]);
      }
    }
    for (int i = 0; i < s.current && i < static_cast<int>(s.passes.size()); ++i) {
      if (s.passes[static_cast<std::size_t>(i)] != nullptr) kept.push_back(s.passes[static_cast<std::size_t>(i)]);
    }
    if (recordTrack == nullptr && seq != nullptr) recordTrack = seq->GetTrack(s.trackId);
    if (s.newTrack && kept.empty() && recordTrack != nullptr && !TrackHasStreams(recordTrack)) {
      CTrack::Destroy(recordTrack);
    }
    s.newTrack = false;
    for (CStream* stream : kept) {
      GetPlayingStreams().Remove(stream);
      stream->Sort();
      CTransport::GetRecordStreams().Add(stream);
    }
    s.keptPasses = static_cast<int>(kept.size());
    s.passes.clear();
    s.current = std::max(0, s.keptPasses - 1);
  }
}

void SetRecordTrackOf(CSeq* seq, int trackId) {
  RecordLockHolder hold;
  RecordState& s = State();
  if (trackId == s.trackId) return;
  if (!s.passes.empty() && seq != nullptr) {
    CTrack* target = seq->GetTrack(trackId);
    if (target == nullptr) return;
    CTrack* old = seq->GetTrack(s.trackId);
    for (std::size_t i = static_cast<std::size_t>(s.current); i < s.passes.size() && i < static_cast<std::size_t>(s.current) + 2; ++i) {
      if (s.passes[i] != nullptr) s.passes[i]->MoveToTrack(target, 1);
    }
    if (old != nullptr && s.newTrack) {
      bool usedByClosed = false;
      for (int i = 0; i < s.current; ++i) usedByClosed |= s.passes[static_cast<std::size_t>(i)]->GetTrack() == old;
      if (!usedByClosed && !TrackHasStreams(old)) {
        CTrack::Destroy(old);
        s.newTrack = false;
      }
    }
  }
  s.trackId = trackId;
}

BOOL GetCurrentRecordPassStream(CStream** out) {
  RecordLockHolder hold;
  CStream* pass = CurrentPass();
  if (out != nullptr) *out = pass;
  return pass != nullptr ? TRUE : FALSE;
}

void AddRecordedEvent(CStream* stream, CEvent* event) {
  if (stream == nullptr || event == nullptr) return;
  const std::int32_t tick = CXTime(stream->GetTimeConverter(), event->GetRawTime()).GetTIME();
  if (stream->GetEventCount() == 0) {
    stream->SetStart(CXTime(stream->GetTimeConverter(), TIME{tick}));
    State().resort.store(true);
  }
  CEvent copy(*event);
  copy.SetXTime(std::max(0, tick - StartTick(stream)));
  stream->InsertEventAt(stream->GetEventCount(), &copy);
  Reach(stream, tick);
}

void SetPendingNote(int channel, int key, int index) { State().pending[channel & 15][key & 127] = index; }

void ClosePendingNote(CStream* stream, int channel, int key, std::int32_t time) {
  int& slot = State().pending[channel & 15][key & 127];
  const int index = slot;
  slot = -1;
  if (stream == nullptr || index < 0) return;
  const int at = FindPendingNote(stream, channel & 15, key & 127, index);
  if (at < 0) return;
  CEvent* note = stream->GetChildAt(at);
  TIME start = 0;
  stream->GetEventAtTicks(at, &start);
  const std::int32_t duration = time - start;
  note->SetDuration(duration < 1 ? 0 : duration);
  stream->OnEventChanged(at);
  Reach(stream, time);
}

void ClosePendingNotes(CStream* stream, std::int32_t time) {
  std::int32_t in = 0, out = 0;
  if (CTransport::GetPunch(&in, &out)) time = std::min(time, out);
  for (int channel = 0; channel < 16; ++channel) {
    for (int key = 0; key < 128; ++key) {
      if (State().pending[channel][key] >= 0) ClosePendingNote(stream, channel, key, time);
    }
  }
}

void RecordMidiMessage(std::int32_t time, DWORD message) {
  RecordLockHolder hold;
  RecordState& s = State();
  CStream* pass = CurrentPass();
  if (pass == nullptr) return;
  time = std::max(0, time);
  const int status = static_cast<int>(message & 0xF0);
  const int channel = static_cast<int>(message & 0x0F);
  const int data1 = static_cast<int>((message >> 8) & 0x7F);
  const int data2 = static_cast<int>((message >> 16) & 0x7F);
  if (status == 0x80 || (status == 0x90 && data2 == 0)) {
    ClosePendingNote(pass, channel, data1, time);
    return;
  }
  if (status == 0xB0) {
    if (data1 == 123) return;
    if (pass->GetEventCount() == 0) {
      // The first event places the pass.
      pass->SetStart(CXTime(pass->GetTimeConverter(), TIME{time}));
      s.resort.store(true);
    }
    // The parser inserts at the song time: the stream places the event relative to its start.
    s.rpn.Parse(time, channel, data1, data2, pass, pass->GetEventCount());
    Reach(pass, time);
    return;
  }
  CEvent event;
  if (!ShortMessageToEvent(message, time, &event)) return;
  if (status == 0x90 && s.pending[channel][data1] >= 0) ClosePendingNote(pass, channel, data1, time);
  if (status == 0xC0 && pass->GetEventCount() > 0) {
    // Bank selects just before fold into the patch, which is inserted at its song time.
    event.SetXTime(time);
    MergeBankSelectIntoPatch(&event, pass, pass->GetEventCount(), 1);
    Reach(pass, time);
    return;
  }
  AddRecordedEvent(pass, &event);
  if (status == 0x90) SetPendingNote(channel, data1, pass->GetEventCount() - 1);
}

void RecordSysxData(std::int32_t time, const BYTE* bytes, int length) {
  if (bytes == nullptr || length <= 0) return;
  RecordLockHolder hold;
  CStream* pass = CurrentPass();
  if (pass == nullptr) return;
  CEvent event(CEvent::kSysxData, bytes, length);
  event.SetXTime(std::max(0, time));
  AddRecordedEvent(pass, &event);
}

BOOL HasClosedPass() {
  RecordLockHolder hold;
  return State().current > 0 && !State().passes.empty() ? TRUE : FALSE;
}

void DiscardLastClosedPass() {
  RecordLockHolder hold;
  RecordState& s = State();
  if (s.current <= 0 || s.passes.empty()) return;
  CStream* last = s.passes[static_cast<std::size_t>(s.current - 1)];
  s.passes.erase(s.passes.begin() + (s.current - 1));
  --s.current;
  DropStream(last);
}

// ---- the input thread's route ---------------------------------------------------------------------

namespace {

// What the input thread hands on: the transport's state, the recorder and the echo track's
// effects.
class TransportInputRoute final : public kv::midi::IMidiInputRoute {
 public:
  bool IsRunning() override { return CTransport::IsRunning() != FALSE; }
  bool IsRecording() override { return CTransport::IsRecording() != FALSE; }
  bool GetPunch(std::int32_t* in, std::int32_t* out) override { return CTransport::GetPunch(in, out) != FALSE; }
  int GetEchoControllerChannel() override {
    CSeq* seq = CTransport::GetTransportSeq();
    return seq != nullptr ? static_cast<int>(seq->m_midiEcho.GetChannelMask()) : -1;
  }
  void RecordMessage(std::int32_t time, DWORD message) override { RecordMidiMessage(time, message); }
  void CloseRecordPass(std::int32_t time) override {
    {
      RecordLockHolder hold;
      ++State().passMarkers;
    }
    ClosePass(time);
  }
  void ProcessInput(CMidiDataQueue* queue, std::int32_t earliest) override {
    GetMidiFxProcessor().ProcessInput(queue, earliest);
  }
};

TransportInputRoute g_inputRoute;

}  // namespace

void InstallTransportInputRoute() { kv::midi::InstallMidiInputRoute(&g_inputRoute); }
void RemoveTransportInputRoute() { kv::midi::RemoveMidiInputRoute(&g_inputRoute); }

// ---- hardware mixers ------------------------------------------------------------------------------

namespace {
struct QuaxState {
  std::vector<QuaxSystemFactory> classes;
  std::vector<IQuaxSystem2*> systems;
  std::vector<IQuaxTransport*> transports;
  int active = -1;
};
QuaxState& Quax() {
  static QuaxState state;
  return state;
}
}  // namespace

void RegisterQuaxSystemClass(QuaxSystemFactory factory) {
  if (factory != nullptr) Quax().classes.push_back(factory);
}
void UnregisterQuaxSystemClasses() { Quax().classes.clear(); }

void CollectQuaxSystems() {
  QuaxState& q = Quax();
  for (QuaxSystemFactory factory : q.classes) {
    IQuaxSystem2* system = factory();
    if (system == nullptr) continue;
    q.systems.push_back(system);
    system->ResetTransports();
    IQuaxTransport* transport = nullptr;
    while (system->NextTransport(&transport) && transport != nullptr) {
      q.transports.push_back(transport);
      transport = nullptr;
    }
  }
}

void ReleaseQuaxSystems() {
  QuaxState& q = Quax();
  for (IQuaxTransport* transport : q.transports) transport->Release();
  q.transports.clear();
  for (IQuaxSystem2* system : q.systems) system->Release();
  q.systems.clear();
}

int GetQuaxTransportCount() { return static_cast<int>(Quax().transports.size()); }
IQuaxTransport* GetQuaxTransport(int index) {
  const QuaxState& q = Quax();
  return index >= 0 && index < static_cast<int>(q.transports.size()) ? q.transports[static_cast<std::size_t>(index)]
                                                                     : nullptr;
}
IQuaxTransport* GetActiveQuaxTransport() { return GetQuaxTransport(Quax().active); }
void SetActiveQuaxTransportIndex(int index) { Quax().active = index; }

HRESULT MakeQuaxTimeRecord(std::int32_t* out, std::int32_t tick, CSeq* seq) {
  if (out == nullptr) return static_cast<HRESULT>(0x80070057L);
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  int kind = 4;
  std::int32_t frames = 0;
  int fps = 30;
  if (map != nullptr) {
    switch (map->GetSmpteFormat()) {
      case 0: kind = 0; break;
      case 1: kind = 1; break;
      case 2: kind = 5; break;
      default: kind = 4; break;
    }
    frames = std::max(0, map->TicksToFrames(tick));
    fps = std::max(1, (map->GetSmpteFps100() + 50) / 100);
  }
  out[0] = 1;
  out[1] = kind;
  out[2] = frames / fps / 3600;
  out[3] = frames / fps / 60 % 60;
  out[4] = frames / fps % 60;
  out[5] = frames % fps;
  out[6] = 0;
  out[7] = 100;
  return S_OK;
}
