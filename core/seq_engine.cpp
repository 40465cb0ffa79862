// CSeq's operations on time, the transport and the engines: now time and rewind, end times,
// clock and timebase, the conversion of a project to another timebase, punch points, the file
// version, the engine's buses and format, the audio-track limit and the automatic sysx banks.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/base/auddocument.h"
#include "audio/base/audprogress.h"
#include "audio/base/audseqdoc.h"
#include "audio/engine/videoplayer.h"
#include "base/growbuf.h"
#include "core/audiotally.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/streamimp.h"
#include "core/sysxbank.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "core/transport_services.h"
#include "platform/mfc/cstring.h"

namespace {

// value * new / old with a wide product, truncated toward zero and clamped to 64 bits.
LONGLONG Scale64(LONGLONG value, int to, int from) {
  if (from == 0) return value;
  return kv::ClampWideToInt64(static_cast<__int128>(value) * to / from);
}

// a * b / c rounded to the nearest, halves away from zero; -1 for a division by zero.
std::int32_t MulDivRound(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  const LONGLONG product = static_cast<LONGLONG>(a) * b;
  const LONGLONG half = (c < 0 ? -static_cast<LONGLONG>(c) : c) / 2;
  const bool negative = (product < 0) != (c < 0);
  const LONGLONG magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -static_cast<LONGLONG>(c) : c);
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

bool IsTransportPlaying(const CSeq* seq) {
  const auto& transport = kv::midi::TransportServices();
  return transport.IsRunning() && transport.GetActiveSeq() == seq;
}

}  // namespace

// ---- now time -----------------------------------------------------------------------------------

TIME CSeq::GetNow() {
  if (GetTimeServer() == nullptr) return 0;
  LONGLONG uticks = 0;
  if (FAILED(GetTimeServer()->GetMidiUTicks(&uticks))) return 0;
  return UTicksToTicks(uticks);
}

void CSeq::SetNow(TIME ticks) { SetNowTime(CXTime(GetTimeServer(), ticks)); }

void CSeq::SetNowTime(const CXTime& now) {
  ITimeServer* server = GetTimeServer();
  if (server == nullptr) return;
  const TIME previous = GetNow();
  CXTime at(server);
  at = now;
  const TIME target = UTicksToTicks(at.GetUTicks());
  if (target != previous) {
    m_bNowChanged = 1;
    server->SetNow(at.GetSeconds());
  }
  if (m_pAudDoc == nullptr) return;
  m_pAudDoc->SetNowPosition(static_cast<LONG>(at.GetSamples(nullptr, 0)));
  if (m_bNowChanged.load() == 0) return;
  KVComPtr<IAutomationDoc> automation = m_pAudDoc->GetAutomationDocument();
  if (automation == nullptr) return;
  IParamConnectionGroups* groups = nullptr;
  if (FAILED(automation->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups))) ||
      groups == nullptr) {
    return;
  }
  const CXTime before(server, previous);
  groups->SetNow(before.GetRefTime(), at.GetRefTime());
  groups->Release();
}

void CSeq::Rewind() {
  if (IsTransportPlaying(this)) return;
  const CSeqShuttleProps& shuttle = GetShuttleProps();
  if (shuttle.m_bRewindOnStop != 0 || shuttle.IsLoopOn()) {
    const TIME target = UTicksToTicks(shuttle.m_llLoopStart);
    if (target != GetNow()) SetNow(target);
    return;
  }
  SetNow(0);
}

// ---- end of the sequence ------------------------------------------------------------------------

CXTime CSeq::GetEndTime(int byContainer) {
  CXTime latest(GetTimeServer(), TIME{0});
  for (int i = 0; i < m_tracks.GetCount(); ++i) {
    CXTime end(GetTimeServer());
    m_tracks.GetItem(i)->GetEndTime(&end, byContainer);
    if (end > latest) latest = end;
  }
  if (m_pAudDoc != nullptr) {
    if (CVideoTrack* video = TheVideoPlayer().GetVideoTrack(m_pAudDoc)) {
      CXTime videoEnd(GetTimeServer());
      videoEnd.SetSeconds(static_cast<double>(video->GetDuration(0)) * 1e-7);
      if (videoEnd > latest) latest = videoEnd;
    }
  }
  latest.ConvertToUTicks();
  return latest;
}

TIME CSeq::GetEndTick(int byContainer) { return UTicksToTicks(GetEndTime(byContainer).GetUTicks()); }

TIME CSeq::GetLastTick() {
  TIME last = 0;
  for (int i = 0; i < m_tracks.GetCount(); ++i) {
    TIME tick = 0;
    m_tracks.GetItem(i)->GetLastTick(&tick, 1);
    if (i == 0 || tick > last) last = tick;
  }
  return last;
}

// ---- clock and timebase -------------------------------------------------------------------------

void CSeq::SetClock(int clock) {
  if (!IsTransportPlaying(this)) m_nClock = clock;
}

HRESULT CSeq::SetTimebase(int timebase) {
  return GetTimeServer() != nullptr ? GetTimeServer()->SetTimebase(timebase) : E_UNEXPECTED;
}

int CSeq::NormalizeTimebase(int n) {
  int v = (n + 12) / 24 * 24;
  if (v > 960) v = 960;
  if (v < 48) return 48;
  if (v > 240 && v < 360) return 360;
  if (v > 384 && v < 480) return 480;
  if (v > 480 && v < 600) return 600;
  if (v > 600 && v < 720) return 720;
  if (v > 720 && v < 960) return 960;
  return v;
}

void CSeq::ChangeTimebase(int timebase, BOOL quiet) {
  const int from = m_nTimebase;
  if (IsTransportPlaying(this) || timebase == from || from <= 0) return;

  const TIME now = GetNow();
  CSeqAudBridge* bridge = m_pAudBridge;
  m_pAudBridge = nullptr;  // no engine mirroring while times are rewritten
  CSet<CStreamImp*> scaled;

  int total = 0;
  for (int t = 0; t < m_tracks.GetCount(); ++t) total += m_tracks.GetItem(t)->GetStreams()->GetCount();
  CAudProgress* progress = nullptr;
  CString caption;
  if (!quiet) {
    caption.Format("Konvertiere Daten in %d PPQ", timebase);
    progress = new CAudProgress(caption.GetString(), 0);
  }

  // A stream's events and extents; events of a store that linked clips share once.
  auto scaleStream = [&](CStream* stream) {
    const LONGLONG start = stream->GetStart().GetUTicks();
    const LONGLONG offset = stream->GetStartOffset().GetUTicks(&stream->GetStart());
    const LONGLONG length = stream->GetLength().GetUTicks(&stream->GetOffsetStart());
    CStreamImp* store = stream->GetImp();
    if (store != nullptr && !scaled.Contains(store)) {
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        LONGLONG absolute = 0;
        const CEvent* record = stream->GetEventAtUTicks(i, &absolute);
        if (record == nullptr) continue;
        const void* clip = record->GetAudEvent();
        CEvent copy = stream->GetEventCopy(i);
        copy.SetTimeUTicks(Scale64(kv::ClampWideToInt64(static_cast<__int128>(absolute) - start), timebase, from));
        const int kind = copy.GetKind();
        if (kind == CEvent::kNote || kind == CEvent::kHairpin) {
          copy.SetDuration(MulDivRound(copy.GetDuration(), timebase, from));
        } else if (CShapeEvent* shape = copy.GetShape(); shape != nullptr && shape->GetStoredDuration().IsUTicks()) {
          // A node's length in ticks is a tick value like its start; one in seconds stays.
          CXTime duration = shape->GetStoredDuration();
          duration.SetUTicks(Scale64(duration.GetUTicks(), timebase, from));
          shape->SetDuration(duration);
        }
        stream->SetEventAt(i, &copy);
        // A work file's pending clip envelope follows its audio event to the event's new clip.
        CStream* pending = nullptr;
        if (clip != nullptr && m_audEventStreams.Lookup(clip, &pending) != 0) {
          m_audEventStreams.RemoveKey(clip);
          if (const CEvent* now = stream->GetEventAt(i, nullptr); now != nullptr && now->GetAudEvent() != nullptr) {
            m_audEventStreams.SetAt(now->GetAudEvent(), pending);
          }
        }
      }
      // Linked clips share the store: it is scaled once.
      scaled.Add(store);
    }
    CXTime value(stream->GetTimeConverter());
    value.SetUTicks(Scale64(start, timebase, from));
    stream->CBaseSeqCont::SetStart(value);
    value.SetUTicks(Scale64(offset, timebase, from));
    stream->CBaseSeqCont::SetStartOffset(value);
    value.SetUTicks(Scale64(length, timebase, from));
    stream->CBaseSeqCont::SetLength(value);
  };

  // A work file's pending clip envelopes wait outside the tracks, in ticks of the same timebase.
  std::vector<CStream*> waiting;
  for (int i = 0; i < m_audEventStreams.GetCount(); ++i) {
    CStream* stream = m_audEventStreams.GetItem(i);
    if (stream != nullptr && std::find(waiting.begin(), waiting.end(), stream) == waiting.end()) {
      waiting.push_back(stream);
    }
  }

  int step = 0;
  for (int t = 0; t < m_tracks.GetCount(); ++t) {
    CTrack* track = m_tracks.GetItem(t);
    CXStrip& strip = track->GetStrip();
    strip.SetTimeOffset(MulDivTrunc(strip.GetTimeOffset(), timebase, from));
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      if (progress != nullptr) progress->Update(++step, total);
      CStream* stream = streams->GetItem(s);
      std::erase(waiting, stream);
      scaleStream(stream);
    }
  }
  for (CStream* stream : waiting) scaleStream(stream);

  if (CTempoMap* tempo = GetTempoMap()) {
    for (int i = 0; i < tempo->GetCount(); ++i) {
      TempoEntry entry = tempo->GetEntry(i);
      entry.tick = MulDivTrunc(entry.tick, timebase, from);
      tempo->SetEntry(i, entry, nullptr);
    }
    tempo->RecalcTimes(this, 0);
  }
  if (CMarkerMap* markers = GetMarkerMap()) {
    for (int i = 0; i < markers->GetCount(); ++i) {
      Marker marker = markers->GetAt(i);
      if (marker.format != kMarkerMusical) continue;
      marker.time = Scale64(marker.time, timebase, from);
      markers->SetAt(i, marker, 0);
    }
  }
  SetNow(MulDivTrunc(now, timebase, from));

  m_nTimebase = timebase;
  if (CTempoMap* tempo = GetTempoMap()) tempo->RecalcTimes(this, 0);
  if (CMeterMap* meters = GetMeterMap()) meters->RecalcTicks(0);
  if (CMarkerMap* markers = GetMarkerMap()) markers->Sort();

  m_pAudBridge = bridge;
  if (m_pAudBridge != nullptr) m_pAudBridge->ResyncAudTracks(0);
  const CSeqShuttleProps shuttle = GetShuttleProps();
  SetShuttleProps(shuttle);
  delete progress;
}

// ---- texts and punch ----------------------------------------------------------------------------

void CSeq::SetFileVersion(const char* text) {
  m_fileVersion = text != nullptr ? text : "";
  CString rest = m_fileVersion;
  for (int i = 0; i < 3; ++i) {
    const int dot = rest.Find('.');
    if (dot < 0) continue;
    m_fileVersionNumbers[i] = std::atoi(rest.Left(dot).GetString());
    rest = rest.Mid(dot + 1);
  }
  m_fileVersionNumbers[3] = std::atoi(rest.GetString());
}

void CSeq::SetPunchIn(LONGLONG uticks) {
  m_punchIn = uticks;
  if (m_pAudDoc == nullptr) return;
  CXTime t(GetTimeServer(), XTimeUTicks{uticks});
  m_pAudDoc->SetPunchIn(static_cast<LONG>(t.GetSamples(nullptr, 0)));
}

void CSeq::SetPunchOut(LONGLONG uticks) {
  m_punchOut = uticks;
  if (m_pAudDoc == nullptr) return;
  CXTime t(GetTimeServer(), XTimeUTicks{uticks});
  m_pAudDoc->SetPunchOut(static_cast<LONG>(t.GetSamples(nullptr, 0)));
}

// ---- audio engine -------------------------------------------------------------------------------

BOOL CSeq::HasAudio() { return m_pAudBridge != nullptr && m_pAudBridge->HasAudioEvents() != 0 ? TRUE : FALSE; }

BOOL CSeq::GetFxLoop(int index, IFxLoop** loop, IFxChain** chain, int) {
  return m_pAudBridge != nullptr ? m_pAudBridge->GetFxLoop(index, loop, chain) : FALSE;
}

BOOL CSeq::GetFxMaster(int index, IFxMaster** master, IFxChain** chain, int) {
  return m_pAudBridge != nullptr ? m_pAudBridge->GetFxMaster(index, master, chain) : FALSE;
}

int CSeq::GetFxMasterCount() { return m_pAudBridge != nullptr ? CAudDocument::GetFxMasterCount() : 0; }

LONG CSeq::GetSampleRate() {
  auto* engine = kv::audio::AudDocumentServices();
  return m_pAudDoc != nullptr && engine != nullptr ? engine->GetSampleRate(m_pAudDoc) : 0;
}

int CSeq::GetBitDepth() {
  auto* engine = kv::audio::AudDocumentServices();
  return m_pAudDoc != nullptr && engine != nullptr ? engine->GetBitDepth(m_pAudDoc) : 0;
}

int CSeq::GetCurrentCtrlValue(int port, int a, int b) {
  if (port >= 0 || m_pAudDoc == nullptr) return -1;
  return m_pAudDoc->GetCurrentCtrlValue(a, b);
}

int CSeq::CountAudioTracks() {
  int count = 0;
  for (int i = 0; i < m_tracks.GetCount(); ++i) count += m_tracks.GetItem(i)->IsAudio() != 0 ? 1 : 0;
  return count;
}

BOOL CSeq::CanAddAudioTrack() { return CountAudioTracks() < MaxAudioTracks ? TRUE : FALSE; }

namespace kv::core {
namespace {
CLoadAudioTally* g_tally = nullptr;
}  // namespace

CLoadAudioTally::CLoadAudioTally(CSeq* seq) : m_seq(seq), m_count(seq->CountAudioTracks()), m_outer(g_tally) {
  g_tally = this;
}

CLoadAudioTally::~CLoadAudioTally() { g_tally = m_outer; }

void CLoadAudioTally::Changed(const CTrack* track, int wasAudio) {
  m_count += (track->IsAudio() != 0 ? 1 : 0) - (wasAudio != 0 ? 1 : 0);
}

CLoadAudioTally* CLoadAudioTally::Of(CSeq* seq) {
  for (CLoadAudioTally* tally = g_tally; tally != nullptr; tally = tally->m_outer) {
    if (tally->m_seq == seq) return tally;
  }
  return nullptr;
}

int CLoadAudioTally::Count(CSeq* seq, const CTrack* reading) {
  const CLoadAudioTally* tally = Of(seq);
  if (tally == nullptr) return seq->CountAudioTracks();
  return tally->m_count + (reading != nullptr && reading->IsAudio() != 0 ? 1 : 0);
}
}  // namespace kv::core

void CSeq::RefreshPortState(int) {}

void CSeq::SendAutoSysxBanks() {
  for (int i = 0; i < m_sysxBanks.GetCount(); ++i) {
    CSysxBank* bank = m_sysxBanks.GetItem(i);
    if (bank != nullptr && bank->GetAutoSend() != 0) bank->SendBank(nullptr);
  }
}
