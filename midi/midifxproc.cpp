#include "midi/midifxproc.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "audio/mix/fxinsert.h"
#include "automation/automation.h"
#include "core/event.h"
#include "core/metermap.h"
#include "core/rpn.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/streamimp.h"
#include "core/sysxbank.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "midi/midifxhost.h"
#include "midi/midiports.h"
#include "midi/mvx/filter.h"
#include "core/mvxqueue.h"
#include "midi/playpacket.h"
#include "midi/playstreams.h"
#include "midi/seqengine.h"
#include "core/seqhost.h"
#include "core/trackconnections.h"
#include "core/transport_services.h"

using kv::midi::CPlayPacket;
using kv::midi::PlayEntry;

namespace kv::midi {

bool IsMutedByAutomation(CTrack* track, std::int32_t tick) {
  if (track == nullptr) return false;
  // Only a track with a mute group has mute automation; the state of a track without one says
  // nothing about muting.
  IParamConnectionGroup* group = nullptr;
  track->GetMuteParamGroup(&group);
  if (group == nullptr) return false;
  group->Release();
  return track->GetStrip().GetMuteAutomationState(CXTime(track->GetTimeConverter(), tick)) != 0;
}

bool IsTrackSelfMuted(CTrack* track) {
  if (track == nullptr) return false;
  BYTE flags = 0;
  track->GetStrip().UpdateMuteState(&flags);
  return (flags & (CXStrip::kMuteUser | CXStrip::kMuteSolo | CXStrip::kMuteScrub)) != 0;
}

bool IsTrackMuted(CTrack* track) {
  if (track == nullptr) return false;
  if (IsTrackSelfMuted(track)) return true;
  CSeq* seq = track->GetSeq();
  return IsMutedByAutomation(track, seq != nullptr ? seq->GetNow() : 0);
}

void ApplyTrackChannel(CEvent& event, const CTrack* track) {
  const int channel = track->GetStrip().GetChannel();
  if (channel == -1 || !CEvent::IsChannelKind(event.GetKindByte())) return;
  // The effect sends of an audio bus keep the channel they were written on.
  if (track->GetPort() < 0 && event.GetKind() == CEvent::kController) {
    const int number = event.GetCtrlNum();
    if (number == 91 || number == 94) return;
  }
  event.SetChannel(channel);
}

}  // namespace kv::midi

namespace {

template <class T>
T ReadData(const MvxEventRec& r, int at) {
  return kv::midi::ReadRecordData<T>(r, at);
}

// Calls f for each effect of the chain in order. A MIDI chain is read through one snapshot, which
// stays whole while the effects run; another chain is asked effect by effect.
template <class F>
int ForEachFilter(IFxChain* chain, F&& f) {
  if (chain == nullptr) return 0;
  if (auto* midi = dynamic_cast<CMidiFxChain*>(chain)) {
    CMidiFxChain::Reader reader(midi);
    const CMidiFxChain::Snapshot& s = reader.Get();
    for (int i = 0; i < s.count; ++i) {
      if (s.effects[i] != nullptr) f(s.effects[i]);
    }
    return s.count;
  }
  const int n = chain->GetCount();
  for (int i = 0; i < n; ++i) {
    IUnknown* effect = nullptr;
    if (!chain->GetEffect(i, &effect) || effect == nullptr) continue;
    IMvxEventFilter* filter = nullptr;
    if (SUCCEEDED(effect->QueryInterface(IID_IMvxEventFilter, reinterpret_cast<void**>(&filter))) && filter != nullptr) {
      f(filter);
      filter->Release();
    }
    effect->Release();
  }
  return n;
}

ISoftSynthMidi* SynthMidiOf(CMidiOutSoftware* output) {
  if (output == nullptr || output->GetSynth() == nullptr) return nullptr;
  ISoftSynthMidi* midi = nullptr;
  if (FAILED(output->GetSynth()->QueryInterface(IID_ISoftSynthMidi, reinterpret_cast<void**>(&midi)))) return nullptr;
  return midi;
}

// The chain of a track's MIDI effect insert, without creating one; null without effects.
IFxChain* ChainOf(CSeq* seq, int trackId) {
  IFxChain* chain = nullptr;
  if (seq == nullptr || !seq->GetMidiFxInsert(trackId, nullptr, &chain, FALSE)) return nullptr;
  return chain;
}

DWORD Message(int status, int data1, int data2) {
  return static_cast<DWORD>(status & 0xFF) | (static_cast<DWORD>(data1 & 0x7F) << 8) |
         (static_cast<DWORD>(data2 & 0x7F) << 16);
}

}  // namespace

CMidiFxProcessor& GetMidiFxProcessor() {
  static CMidiFxProcessor processor;
  return processor;
}

CMidiFxProcessor::CMidiFxProcessor(CSlowEvents* slowEvents) : m_pSlow(slowEvents) {}

CMidiFxProcessor::~CMidiFxProcessor() { Clear(); }

CSlowEvents& CMidiFxProcessor::Slow() const { return m_pSlow != nullptr ? *m_pSlow : GetSlowEvents(); }

CTrack* CMidiFxProcessor::TrackOf(int trackId) const { return m_pSeq != nullptr ? m_pSeq->GetTrack(trackId) : nullptr; }

CTrack* CMidiFxProcessor::WindowTrack(int trackId, const Pair& pair, std::int32_t from, std::int32_t to) const {
  if (pair.serial == m_serial && from == m_serialFrom && to == m_serialTo) return pair.track;
  return TrackOf(trackId);
}

void CMidiFxProcessor::Clear() {
  for (Pair& pair : m_queues) {
    if (pair.input != nullptr) pair.input->Release();
    if (pair.output != nullptr) pair.output->Release();
  }
  m_queues.clear();
  m_byId.clear();
  m_bCarry = false;
}

CMidiFxProcessor::Pair* CMidiFxProcessor::FindPair(int trackId) {
  if (trackId >= 0 && trackId < static_cast<int>(m_byId.size())) {
    const int index = m_byId[static_cast<std::size_t>(trackId)];
    return index >= 0 ? &m_queues[static_cast<std::size_t>(index)] : nullptr;
  }
  auto it = std::lower_bound(m_queues.begin(), m_queues.end(), trackId, [](const Pair& p, int id) { return p.id < id; });
  return it != m_queues.end() && it->id == trackId ? &*it : nullptr;
}

BOOL CMidiFxProcessor::GetTrackQueues(int trackId, CMidiEventQueue** input, CMidiEventQueue** output) {
  Pair* found = FindPair(trackId);
  if (found == nullptr) {
    auto* in = new (std::nothrow) CMidiEventQueue(nullptr);
    if (in == nullptr) return FALSE;
    if (in->GetBufferFactoryImpl() == nullptr) {
      in->Release();
      return FALSE;
    }
    auto* out = new (std::nothrow) CMidiEventQueue(in->GetBufferFactoryImpl());
    if (out == nullptr) {
      in->Release();
      return FALSE;
    }
    Pair pair;
    pair.id = trackId;
    pair.input = in;
    pair.output = out;
    auto at = std::lower_bound(m_queues.begin(), m_queues.end(), trackId, [](const Pair& p, int id) { return p.id < id; });
    const auto index = at - m_queues.begin();
    m_queues.insert(at, pair);
    found = &m_queues[static_cast<std::size_t>(index)];
    // The indices after the new pair moved on by one.
    if (trackId >= 0 && trackId <= kMaxIndexedId && static_cast<std::size_t>(trackId) >= m_byId.size()) {
      m_byId.resize(static_cast<std::size_t>(trackId) + 1, -1);
    }
    for (std::size_t i = static_cast<std::size_t>(index); i < m_queues.size(); ++i) {
      const int id = m_queues[i].id;
      if (id >= 0 && id < static_cast<int>(m_byId.size())) m_byId[static_cast<std::size_t>(id)] = static_cast<int>(i);
    }
  }
  if (input != nullptr) *input = found->input;
  if (output != nullptr) *output = found->output;
  return TRUE;
}

BOOL CMidiFxProcessor::MakeAllTrackQueues() {
  if (m_pSeq == nullptr) return TRUE;
  for (int i = 0; i < m_pSeq->GetChildCount(); ++i) {
    CTrack* track = m_pSeq->GetChildAt(i);
    if (track == nullptr || track->GetStrip().GetArchive() != 0) continue;
    if (!GetTrackQueues(track->GetId(), nullptr, nullptr)) return FALSE;
  }
  return TRUE;
}

void CMidiFxProcessor::Start(std::int32_t startTick, int flags) {
  m_bExtension = false;
  m_bCarry = false;
  MakeAllTrackQueues();
  Notify(0, startTick, 0, flags);
}

void CMidiFxProcessor::Flush() {
  for (Pair& pair : m_queues) {
    pair.input->RemoveAll();
    pair.output->RemoveAll();
    if (CIMvxBufferFactory* factory = pair.input->GetBufferFactoryImpl()) factory->Reset();
  }
  m_bCarry = false;
}

// ---- feeding ----------------------------------------------------------------------------------------

BOOL CMidiFxProcessor::AddCopy(CMidiEventQueue* queue, CTrack* track, std::int32_t tick, CEvent& copy) {
  kv::midi::ApplyTrackChannel(copy, track);
  const int port = track->GetPort();
  return queue->AddEventAt(&copy, port < 0 ? 0 : static_cast<BYTE>(port), std::max(0, tick));
}

int CMidiFxProcessor::VelocityOffsetFor(CStream* clip, std::int32_t tick) {
  if (m_pClipEnvelopes == nullptr) return 0;
  CStream* envelope = nullptr;
  if (!m_pClipEnvelopes->Lookup(clip, &envelope) || envelope == nullptr) return 0;
  LONGLONG at = CXTime(clip->GetTimeConverter(), tick).GetRefTime();
  double v = 0.5;
  if (FAILED(envelope->GetValueAt(&at, &v))) return 0;
  return static_cast<int>((v - 0.5) * 2.0 * 126.0 + 0.5);
}

namespace {
void PrefetchBytes(const void* at, std::size_t bytes) {
  const auto* p = static_cast<const char*>(at);
  for (std::size_t off = 0; off < bytes; off += 64) __builtin_prefetch(p + off);
}
}  // namespace

void CMidiFxProcessor::PrefetchStreams(CStream* const* clips, std::size_t n) {
  // A window comes long after the last one, so each clip's objects come from memory. Followed
  // clip by clip those misses wait for one another; asked for in passes, each over addresses the
  // pass before has brought in, they overlap.
  n = std::min(n, kPrefetchClips);
  CMidiEventQueue* inputs[kPrefetchClips] = {};
  for (std::size_t i = 0; i < n; ++i) PrefetchBytes(clips[i], sizeof(CStream));
  for (std::size_t i = 0; i < n; ++i) {
    if (CStreamImp* imp = clips[i]->GetImp()) PrefetchBytes(imp, sizeof(CStreamImp));
    CTrack* track = clips[i]->GetTrack();
    if (track == nullptr) continue;
    PrefetchBytes(&track->GetStrip(), sizeof(CXStrip));
    if (Pair* pair = FindPair(track->GetId()); pair != nullptr && pair->input != nullptr) {
      inputs[i] = pair->input;
      PrefetchBytes(inputs[i], sizeof(CMidiEventQueue));
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    // The events from the one before the play cursor (which FeedStream checks) on, and the end of
    // the input queue, where the clip's records go.
    CStreamImp* imp = clips[i]->GetImp();
    const int count = imp != nullptr ? imp->GetEventCount() : 0;
    const int first = std::clamp(clips[i]->GetPlayCursor() - 1, 0, count);
    if (first < count) PrefetchBytes(imp->GetEventPtr(first), static_cast<std::size_t>(std::min(8, count - first)) * sizeof(CEvent));
    if (inputs[i] == nullptr) continue;
    if (MvxEventRec* last = inputs[i]->GetRecordPtr(inputs[i]->GetRecordCount() - 1)) PrefetchBytes(last, 4 * sizeof(MvxEventRec));
  }
}

BOOL CMidiFxProcessor::FeedStream(CStream* clip, std::int32_t from, std::int32_t to) {
  CTrack* track = clip != nullptr ? clip->GetTrack() : nullptr;
  if (track == nullptr) return TRUE;
  CMidiEventQueue* input = nullptr;
  if (!GetTrackQueues(track->GetId(), &input, nullptr)) return TRUE;

  const std::int32_t offset = track->GetStrip().GetTimeOffset();
  const std::int32_t start = std::max(0, from - offset);
  const int count = clip->GetEventCount();
  const int channel = track->GetStrip().GetChannel();
  const bool busTrack = track->GetPort() < 0;
  const BYTE recordPort = busTrack ? 0 : static_cast<BYTE>(track->GetPort());
  // The visible part of the clip, in absolute UTicks and ticks.
  const LONGLONG visibleStart = clip->GetOffsetStart().GetUTicks();
  const LONGLONG visibleEnd = clip->GetEnd().GetUTicks();
  const std::int32_t visibleEndTick = UTicksToTicks(visibleEnd);
  const LONGLONG clipStart = clip->GetStart().GetUTicks();
  auto uticksAt = [&](int i) {
    LONGLONG uticks = 0;
    const XTimeValue raw = clip->GetChildAt(i)->GetRawTime();
    if (raw.IsUTicks()) {
      uticks = clipStart + raw.UTicks();
    } else {
      clip->GetEventAtUTicks(i, &uticks);
    }
    return uticks;
  };

  // The first event at or after the start: where the last window stopped, unless playback moved.
  int index = clip->GetPlayCursor();
  const bool cursorHolds = index >= 0 && index <= count && (index == 0 || UTicksToTicks(uticksAt(index - 1)) < start) &&
                           (index == count || UTicksToTicks(uticksAt(index)) >= start);
  if (!cursorHolds) index = clip->FindEventAtTIME(start, 0);

  for (; index < count; ++index) {
    const CEvent* event = clip->GetChildAt(index);
    const LONGLONG uticks = uticksAt(index);
    const std::int32_t tick = UTicksToTicks(uticks);
    if (static_cast<LONGLONG>(tick) + offset >= to) break;
    if (uticks < visibleStart || uticks >= visibleEnd) continue;  // trimmed away

    const int kind = event->GetKind();
    if (kind == CEvent::kMci || kind == CEvent::kSysxBank) {
      if (kv::midi::IsTrackMuted(track)) continue;
      const CSysxBank* bank = kind == CEvent::kSysxBank && m_pSeq != nullptr ? m_pSeq->GetSysxBank(event->GetValue16())
                                                                            : nullptr;
      if (bank != nullptr && bank->GetSize() <= 16) {
        // A short bank travels with the track's events, through its effects.
        CEvent data(CEvent::kSysxData, bank->GetData(), static_cast<int>(bank->GetSize()));
        AddCopy(input, track, tick + offset, data);
      } else {
        Slow().AddSlowEvent(tick + offset, *event);
      }
      continue;
    }

    if (CEvent::IsChannelKind(event->GetKindByte())) {
      // The note ends where the clip's visible part ends; both ends carry the track's offset.
      const LONGLONG maxDuration = static_cast<LONGLONG>(visibleEndTick) - tick;
      const int velocityOffset = kind == CEvent::kNote ? VelocityOffsetFor(clip, tick) : 0;
      AddClipRecord(input, *event, channel, busTrack, recordPort, tick + offset, maxDuration, velocityOffset);
      continue;
    }
    CEvent copy(*event);
    AddCopy(input, track, tick + offset, copy);
  }
  clip->SetPlayCursor(index);
  return index >= count ? TRUE : FALSE;
}

BOOL CMidiFxProcessor::AddClipRecord(CMidiEventQueue* queue, const CEvent& event, int channel, bool busTrack, BYTE port,
                                     std::int32_t tick, LONGLONG maxDuration, int velocityOffset) {
  MvxEventRec r;
  if (!CMidiEventQueue::ChannelRecordOf(event, port, std::max(0, tick), &r)) return FALSE;
  // The track's channel rule (see ApplyTrackChannel), on the record.
  if (channel != -1 && !(busTrack && r.type == kMvxController && (r.data[0] == 91 || r.data[0] == 94))) {
    r.channel = static_cast<BYTE>(channel & 0x0F);
  }
  if (r.type == kMvxNote) {
    if (event.GetDuration() > maxDuration) {
      kv::midi::WriteRecordData<std::uint32_t>(r, 3, static_cast<std::uint32_t>(static_cast<int>(std::max<LONGLONG>(0, maxDuration))));
    }
    r.data[1] = static_cast<BYTE>(std::clamp(event.GetNoteVel() + velocityOffset, 1, 127));
  }
  return queue->AddChannelRecord(r);
}

BOOL CMidiFxProcessor::FeedEvent(CTrack* track, std::int32_t tick, const CEvent* event) {
  if (track == nullptr || event == nullptr) return TRUE;
  CMidiEventQueue* input = nullptr;
  if (!GetTrackQueues(track->GetId(), &input, nullptr)) return TRUE;
  CEvent copy(*event);
  return AddCopy(input, track, tick, copy);
}

// ---- connections and effects ------------------------------------------------------------------------

void CMidiFxProcessor::CollectConnectionEvents(std::int32_t from, std::int32_t to) {
  ++m_serial;
  m_serialFrom = from;
  m_serialTo = to;
  // The pairs and the sequence's tracks are both in id order: one walk along both finds every
  // pair's track, where a search per pair would miss its way down the whole table each window.
  const CPtrToPtrDict* tracks = m_pSeq != nullptr ? &m_pSeq->m_tracks.GetPtrDict() : nullptr;
  const int trackCount = tracks != nullptr ? tracks->GetCount() : 0;
  int at = 0;
  // Whether any strip can serve a track, asked once for the window.
  CMidiAutomationHost* host = m_pSeq != nullptr ? m_pSeq->GetMidiAutomationHost() : nullptr;
  if (host != nullptr && !host->HasSurfaceStrips()) host = nullptr;
  for (std::size_t i = 0; i < m_queues.size(); ++i) {
    if (i % kPrefetchClips == 0) {
      // The tracks of the next pairs, then the first lines of their connection sets (the lock
      // and the lists), in two passes whose misses overlap (see PrefetchStreams).
      const std::size_t end = std::min(m_queues.size(), i + kPrefetchClips);
      for (std::size_t k = i; k < end; ++k) {
        const KVWord key = kv::coll::ToWord(m_queues[k].id);
        while (at < trackCount && tracks->GetKeyAt(at) < key) ++at;
        m_queues[k].track =
            at < trackCount && tracks->GetKeyAt(at) == key ? kv::coll::FromWord<CTrack*>(tracks->GetValueAt(at)) : nullptr;
        if (m_queues[k].track != nullptr) PrefetchBytes(m_queues[k].track, sizeof(CTrack));
      }
      for (std::size_t k = i; k < end; ++k) {
        CTrack* track = m_queues[k].track;
        if (track != nullptr && track->GetConnections() != nullptr) PrefetchBytes(track->GetConnections(), 256);
      }
    }
    Pair& pair = m_queues[i];
    const int id = pair.id;
    CTrack* track = pair.track;
    pair.serial = m_serial;
    if (track == nullptr) continue;
    if (track->GetPort() >= 0 && track->GetConnections() != nullptr) {
      track->GetConnections()->RenderAll(from, to, pair.input, nullptr, 0);
    }
    if (host != nullptr) host->RenderSurfaceStrip(id, from, to, pair.input);
  }
}

void CMidiFxProcessor::RenderMuteSwitches(std::int32_t from, std::int32_t to) {
  for (Pair& pair : m_queues) {
    CTrack* track = WindowTrack(pair.id, pair, from, to);
    if (track == nullptr || track->GetPort() < 0 || track->GetConnections() == nullptr) continue;
    track->GetConnections()->RenderMute(from, to, pair.output);
  }
}

void CMidiFxProcessor::ProcessEffects(std::int32_t from, std::int32_t to) {
  const int hardware = static_cast<int>(GetMidiOutPortSnapshot()->size());
  const int synths = m_pSeq != nullptr ? m_pSeq->GetSoftSynthOutputs().GetCount() : 0;
  for (std::size_t i = 0; i < m_queues.size(); ++i) {
    // The output queues were last touched a window ago: the next pairs' are asked for together
    // (see PrefetchStreams).
    if (i % kPrefetchClips == 0) {
      const std::size_t end = std::min(m_queues.size(), i + kPrefetchClips);
      for (std::size_t k = i; k < end; ++k) {
        if (m_queues[k].output != nullptr) PrefetchBytes(m_queues[k].output, sizeof(CMidiEventQueue));
      }
    }
    Pair& pair = m_queues[i];
    const int id = pair.id;
    CTrack* track = WindowTrack(id, pair, from, to);
    if (track != nullptr && track->GetPort() >= 0) {
      const int port = track->GetPort();
      IFxChain* chain = ChainOf(m_pSeq, id);
      const int n = chain != nullptr ? chain->GetCount() : 0;
      const bool soft = port >= hardware && port < hardware + synths;
      if (n > 0 || soft) {
        auto* scratch = new (std::nothrow) CMidiEventQueue(pair.input->GetBufferFactoryImpl());
        if (scratch != nullptr) {
          LONG noted = 0;
          pair.input->GetCount(&noted);
          CMidiEventQueue* in = pair.input;
          CMidiEventQueue* out = scratch;
          ForEachFilter(chain, [&](IMvxEventFilter* filter) {
            filter->FilterEvents(from, to - 1, in, out);
            in->RemoveAll();
            std::swap(in, out);
          });
          if (soft) {
            if (ISoftSynthMidi* synth = SynthMidiOf(m_pSeq->GetSoftSynthOutput(port - hardware))) {
              LONG result = 0;
              in->GetCount(&result);
              if (result > noted) m_bExtension = true;
              synth->PlayEvents(from, to - 1, id, in);
              synth->Release();
            }
          }
          pair.input = in;
          out->Release();
        }
      }
    }

    // The merge: an empty output queue simply changes places with the input queue.
    LONG waiting = 0;
    pair.output->GetCount(&waiting);
    if (waiting == 0) {
      std::swap(pair.input, pair.output);
    } else {
      pair.output->MergeFrom(*pair.input);
      pair.input->RemoveAll();
    }
    if (track != nullptr) TakeOutSysx(track, pair.output);
  }
}

void CMidiFxProcessor::TakeOutSysx(CTrack* track, CMidiEventQueue* output) {
  LONG count = 0;
  output->GetCount(&count);
  bool muted = false;
  bool mutedKnown = false;
  for (LONG i = 0; i < count;) {
    const MvxEventRec* rec = output->GetRecordPtr(i);
    if (rec->type != kMvxSysx) {
      ++i;
      continue;
    }
    if (!mutedKnown) {
      muted = kv::midi::IsTrackMuted(track);
      mutedKnown = true;
    }
    // An audio track's records carry port 0, which is no port of theirs: they are not sent.
    if (!muted && track->GetPort() >= 0) {
      BYTE* bytes = nullptr;
      DWORD size = 0;
      IMvxBufferFactory* factory = nullptr;
      output->GetBufferFactory(&factory);
      if (factory != nullptr) {
        if (SUCCEEDED(factory->GetPointer(ReadData<DWORD>(*rec, 0), &bytes, &size)) && bytes != nullptr) {
          Slow().AddSlowData(rec->time, rec->port, bytes, size);
        }
        factory->Release();
      }
    }
    output->RemoveAt(i, 1);
    --count;
  }
}

// ---- the packet -------------------------------------------------------------------------------------

bool CMidiFxProcessor::WriteRecord(void* buffer, const std::vector<CMidiOutDev*>& hardware, const DWORD* handles, bool bus,
                                   int trackId, std::int32_t t, const MvxEventRec& rec) {
  CPlayPacket packet(buffer);
  const WORD id = static_cast<WORD>(trackId);
  const BYTE channel = rec.channel & 0x0F;
  PlayEntry e;
  e.time = t;
  e.track = id;

  if (rec.type == kMvxTwoState) {
    e.message = CPlayPacket::MakeMessage(kv::midi::kEntrySwitch, rec.channel | (static_cast<DWORD>(rec.port) << 8));
    e.device = 0;
    return packet.Append(e);
  }
  if (rec.type > kMvxNrpn) return true;  // system-exclusive, text and lyric records are not played here

  if (bus) {
    // An audio track: controllers and NRPNs go to the audio side without a device value; the rest
    // has no receiver.
    if (rec.type == kMvxController) {
      e.message = CPlayPacket::MakeMessage(kv::midi::kEntryBusMessage, Message(0xB0 | channel, rec.data[0], rec.data[1]));
      return packet.Append(e);
    }
    if (rec.type == kMvxNrpn) {
      e.message = CPlayPacket::MakeMessage(kv::midi::kEntryNrpn,
                                           ReadData<WORD>(rec, 2) | (static_cast<DWORD>(channel) << 16));
      e.extra = ReadData<WORD>(rec, 0);
      return packet.Append(e);
    }
    return true;
  }

  // Hardware ports only: a soft synth had its records in ProcessEffects.
  if (rec.port >= hardware.size() || hardware[rec.port] == nullptr) return true;
  e.device = handles[rec.port];

  switch (rec.type) {
    case kMvxNote:
      e.message = CPlayPacket::MakeMessage(kv::midi::kEntryMessage, Message(0x90 | channel, rec.data[0], rec.data[1]));
      e.extra = ReadData<std::uint32_t>(rec, 3);
      return packet.Append(e);
    case kMvxKeyAftertouch:
      e.message = CPlayPacket::MakeMessage(kv::midi::kEntryMessage, Message(0xA0 | channel, rec.data[0], rec.data[1]));
      return packet.Append(e);
    case kMvxController:
      e.message = CPlayPacket::MakeMessage(kv::midi::kEntryMessage, Message(0xB0 | channel, rec.data[0], rec.data[1]));
      return packet.Append(e);
    case kMvxChannelAftertouch:
      e.message = CPlayPacket::MakeMessage(kv::midi::kEntryMessage, Message(0xD0 | channel, rec.data[1], 0));
      return packet.Append(e);
    case kMvxWheel: {
      const int v = ReadData<std::int16_t>(rec, 0) + 8192;
      e.message = CPlayPacket::MakeMessage(kv::midi::kEntryMessage, Message(0xE0 | channel, v & 0x7F, (v >> 7) & 0x7F));
      return packet.Append(e);
    }
    case kMvxPatch: {
      CEvent patch(0xC0 | channel);
      patch.SetDataByte(0, rec.data[0]);
      patch.SetDataByte(1, rec.data[1]);
      patch.SetDataWord2(ReadData<WORD>(rec, 2));
      CEvent messages[3];
      const int n = ExpandPatchWithBank(&patch, messages);
      if (packet.GetRoom() < n) return false;  // the whole bank selection goes together
      for (int i = 0; i < n; ++i) {
        const CEvent& m = messages[i];
        if (m.GetKind() == CEvent::kController) {
          e.message = CPlayPacket::MakeMessage(kv::midi::kEntryMessage,
                                               Message(0xB0 | m.GetChannel(), m.GetCtrlNum(), m.GetCtrlVal()));
        } else if (m.GetKind() == CEvent::kPatch) {
          e.message = CPlayPacket::MakeMessage(kv::midi::kEntryMessage, Message(0xC0 | m.GetChannel(), m.GetDataByte(0), 0));
        } else {
          continue;
        }
        packet.Append(e);
      }
      return true;
    }
    case kMvxRpn:
    case kMvxNrpn:
      e.message = CPlayPacket::MakeMessage(rec.type == kMvxRpn ? kv::midi::kEntryRpn : kv::midi::kEntryNrpn,
                                           ReadData<WORD>(rec, 2) | (static_cast<DWORD>(channel) << 16));
      e.extra = ReadData<WORD>(rec, 0);
      return packet.Append(e);
    default:
      return true;
  }
}

void CMidiFxProcessor::FillPacket(void* buffer) {
  if (buffer == nullptr || m_pSeq == nullptr) return;
  CPlayPacket packet(buffer);
  const std::int32_t from = packet.GetFrom();
  const std::int32_t to = packet.GetTo();
  const CTempoMap* tempo = m_pSeq->GetTempoMap();
  const CMeterMap* meter = m_pSeq->GetMeterMap();
  const int tempoCount = tempo != nullptr ? tempo->GetCount() : 0;
  const int meterCount = meter != nullptr ? meter->GetCount() : 0;

  std::int32_t t = from;
  if (packet.IsPrime() || packet.IsLoopRestart()) {
    m_bCarry = false;
    const int ti = tempoCount > 0 ? tempo->FindIndexAtTick(from) : -1;
    const int mi = meterCount > 0 ? meter->FindIndexAtTick(from) : -1;
    if (packet.IsPrime()) {
      if (ISeqCore* core = GetSeqCore()) {
        core->SetTimebase(960);
        if (ti >= 0) {
          const TempoEntry& te = tempo->GetEntry(ti);
          core->SetTempo(te.tempo);
          const LONGLONG perTick = 6'000'000'000LL / te.tempo;  // 1/960,000,000 s per tick at the tempo
          core->SetTempoPosition(static_cast<DWORD>(te.time + perTick * (from - te.tick)));
        }
        if (mi >= 0) {
          const MeterKeyEntry& me = meter->GetEntry(mi);
          core->SetMeter(me.beatsPerMeasure, me.ticksPerBeat / 40);
        }
      }
    } else {
      PlayEntry e;
      e.time = from;
      if (ti >= 0) {
        e.message = CPlayPacket::MakeMessage(kv::midi::kEntryTempo, static_cast<DWORD>(tempo->GetEntry(ti).tempo));
        packet.Append(e);
      }
      if (mi >= 0) {
        const MeterKeyEntry& me = meter->GetEntry(mi);
        e.message = CPlayPacket::MakeMessage(kv::midi::kEntryMeter, static_cast<DWORD>(me.ticksPerBeat / 40) |
                                                                        (static_cast<DWORD>(me.beatsPerMeasure) << 8));
        packet.Append(e);
      }
    }
    m_nTempoIndex = ti + 1;
    m_nMeterIndex = mi + 1;
  } else if (m_bCarry) {
    // What the last packet had no room for comes first, at its own ticks.
    t = std::min(t, m_carryTick);
  }
  m_bCarry = false;

  // Each output queue is walked by index; what was walked is removed once at the end.
  std::vector<Walk>& walks = m_walks;
  walks.clear();
  for (Pair& pair : m_queues) {
    const int id = pair.id;
    LONG count = 0;
    pair.output->GetCount(&count);
    // The tracks CollectConnectionEvents found for this window, else looked up.
    CTrack* track = pair.serial == m_serial ? pair.track : TrackOf(id);
    if (track == nullptr) {
      pair.output->RemoveAll();  // the track went away: its records with it
      continue;
    }
    if (count > 0) walks.push_back({id, pair.output, track->GetPort() < 0, 0, static_cast<int>(count)});
  }

  const std::shared_ptr<const std::vector<CMidiOutDev*>> hardware = GetMidiOutPortSnapshot();
  m_handles.resize(hardware->size());
  for (std::size_t i = 0; i < hardware->size(); ++i) m_handles[i] = (*hardware)[i] != nullptr ? (*hardware)[i]->GetCoreHandle() : 0;
  bool full = false;
  while (!full) {
    std::int32_t next = INT_MAX;
    bool found = false;
    while (m_nTempoIndex < tempoCount && tempo->GetEntry(m_nTempoIndex).tick <= t) {
      PlayEntry e;
      e.time = t;
      e.message = CPlayPacket::MakeMessage(kv::midi::kEntryTempo, static_cast<DWORD>(tempo->GetEntry(m_nTempoIndex).tempo));
      if (!packet.Append(e)) {
        full = true;
        break;
      }
      ++m_nTempoIndex;
    }
    if (!full && m_nTempoIndex < tempoCount) {
      next = std::min(next, tempo->GetEntry(m_nTempoIndex).tick);
      found = true;
    }
    while (!full && m_nMeterIndex < meterCount && meter->GetEntry(m_nMeterIndex).tick <= t) {
      const MeterKeyEntry& me = meter->GetEntry(m_nMeterIndex);
      PlayEntry e;
      e.time = t;
      e.message = CPlayPacket::MakeMessage(kv::midi::kEntryMeter, static_cast<DWORD>(me.ticksPerBeat / 40) |
                                                                      (static_cast<DWORD>(me.beatsPerMeasure) << 8));
      if (!packet.Append(e)) {
        full = true;
        break;
      }
      ++m_nMeterIndex;
    }
    if (!full && m_nMeterIndex < meterCount) {
      next = std::min(next, meter->GetEntry(m_nMeterIndex).tick);
      found = true;
    }
    for (Walk& w : walks) {
      if (full) break;
      while (w.cursor < w.count) {
        const MvxEventRec& rec = *w.queue->GetRecordPtr(w.cursor);
        const std::int32_t time = rec.time;  // records are packed: no reference to the field
        if (time < t) {
          ++w.cursor;  // late: dropped
          continue;
        }
        if (time > t) {
          next = std::min(next, time);
          found = true;
          break;
        }
        if (!WriteRecord(buffer, *hardware, m_handles.data(), w.bus, w.id, t, rec)) {
          full = true;
          break;
        }
        ++w.cursor;
      }
    }
    if (full) {
      m_bCarry = true;
      m_carryTick = t;
      break;
    }
    if (!found || next >= to) break;
    t = next;
  }
  for (Walk& w : walks) w.queue->RemoveAt(0, w.cursor);
  ++m_serial;  // the next window looks its tracks up again
}

// ---- notifications ----------------------------------------------------------------------------------

void CMidiFxProcessor::Notify(int phase, std::int32_t time1, std::int32_t time2, int flags) {
  if ((flags & 2) != 0) {
    if (phase == 0) m_nLoopCounter = 0;
    if (phase == 1) ++m_nLoopCounter;
  }
  if (m_pSeq == nullptr) return;
  const CSeqPorts ports(m_pSeq);
  std::vector<int> toldSynths;
  for (int i = 0; i < m_pSeq->GetChildCount(); ++i) {
    CTrack* track = m_pSeq->GetChildAt(i);
    if (track == nullptr || track->GetPort() < 0) continue;
    const int port = track->GetPort();
    IFxChain* chain = (flags & 1) != 0 ? ChainOf(m_pSeq, track->GetId()) : nullptr;
    const bool soft = (flags & 2) != 0 && ports.IsSoftSynthPort(port);
    if (chain == nullptr && !soft) continue;
    CMidiEventQueue* output = nullptr;
    if (!GetTrackQueues(track->GetId(), nullptr, &output)) continue;

    ForEachFilter(chain, [&](IMvxEventFilter* filter) {
      if (phase == 0) filter->BeginPlayback(time1, output);
      if (phase == 1) filter->LoopPlayback(time1, time2, output);
      if (phase == 2) filter->EndPlayback(time2, output);
    });
    if (!soft) continue;
    const int index = ports.GetSoftSynthIndex(port);
    if (std::find(toldSynths.begin(), toldSynths.end(), index) != toldSynths.end()) continue;
    toldSynths.push_back(index);
    ISoftSynthMidi* synth = SynthMidiOf(m_pSeq->GetSoftSynthOutput(index));
    if (synth == nullptr) continue;
    if (phase == 0) {
      synth->BeginPlayback(time1);
      m_synthLoopMarks[index] = m_nLoopCounter;
    } else if (phase == 1) {
      auto mark = m_synthLoopMarks.find(index);
      if (mark == m_synthLoopMarks.end() || mark->second != m_nLoopCounter) {
        synth->LoopPlayback(time1, time2);
        m_synthLoopMarks[index] = m_nLoopCounter;
      }
    } else if (phase == 2) {
      synth->EndPlayback(time2);
    }
    synth->Release();
  }
}

BOOL CMidiFxProcessor::IsIdle() {
  if (m_bExtension) return FALSE;
  for (Pair& pair : m_queues) {
    LONG count = 0;
    pair.output->GetCount(&count);
    if (count != 0) return FALSE;
  }
  return Slow().HasPendingSysx() ? FALSE : TRUE;
}

// ---- input ------------------------------------------------------------------------------------------

void CMidiFxProcessor::SetEchoTrack(int trackId) {
  std::lock_guard lock(m_lock);
  m_nEchoTrack = trackId;
}

int CMidiFxProcessor::GetEchoTrack() {
  std::lock_guard lock(m_lock);
  return m_nEchoTrack;
}

void CMidiFxProcessor::ProcessInput(CMidiDataQueue* input, std::int32_t nowTick) {
  std::lock_guard lock(m_lock);
  CSeq* seq = kv::midi::TransportServices().GetActiveSeq();
  if (seq == nullptr || input == nullptr) return;
  CTrack* track = seq->GetTrack(m_nEchoTrack);
  if (track == nullptr || track->GetPort() < 0) return;
  const int port = track->GetPort();
  const CSeqPorts ports(seq);
  IFxChain* chain = ChainOf(seq, m_nEchoTrack);
  const int n = chain != nullptr ? chain->GetCount() : 0;
  const bool soft = ports.IsSoftSynthPort(port) != FALSE;
  if (n == 0 && !soft) return;

  const int channel = track->GetStrip().GetChannel();
  if (channel != -1) {
    std::vector<MvxDataItem> items(static_cast<std::size_t>(input->GetCount()));
    for (int i = 0; i < input->GetCount(); ++i) input->GetAt(i, &items[static_cast<std::size_t>(i)]);
    input->RemoveAll();
    for (MvxDataItem& item : items) {
      if (item.status >= 0x80 && item.status < 0xF0) item.status = static_cast<BYTE>((item.status & 0xF0) | (channel & 0x0F));
      input->InsertAt(input->GetCount(), item);
    }
  }
  CMidiDataQueue scratch;
  ForEachFilter(chain, [&](IMvxEventFilter* filter) {
    filter->FilterInput(input, &scratch);
    input->RemoveAll();
    input->Swap(scratch);
  });
  if (input->GetCount() == 0) return;

  if (soft) {
    if (ISoftSynthMidi* synth = SynthMidiOf(seq->GetSoftSynthOutput(ports.GetSoftSynthIndex(port)))) {
      synth->PlayInput(m_nEchoTrack, input);
      synth->Release();
    }
    return;
  }
  CMidiOutDev* device = ports.GetPort(port);
  ISeqCore* core = GetSeqCore();
  if (device == nullptr || core == nullptr) return;  // no output to echo to
  const CTempoMap* map = seq->GetTempoMap();
  if (map == nullptr) return;
  const LONGLONG nowMs = map->TickToTime(nowTick) / 960000;
  const int count = std::min(input->GetCount(), kMaxInputEntries);
  // The entry list lives on the stack: just under 64 KB.
  BYTE entries[kMaxInputEntries * CPlayPacket::kEntryBytes];
  for (int i = 0; i < count; ++i) {
    MvxDataItem item{};
    input->GetAt(i, &item);
    const LONGLONG ms = map->TickToTime(item.time) / 960000;
    const std::int32_t delay = static_cast<std::int32_t>(std::max<LONGLONG>(1, ms - nowMs));
    const DWORD message = CPlayPacket::MakeMessage(kv::midi::kEntryMessage, Message(item.status, item.data1, item.data2));
    const DWORD handle = device->GetCoreHandle();
    const DWORD extra = 0;
    const WORD id = static_cast<WORD>(m_nEchoTrack);
    BYTE* at = entries + static_cast<std::size_t>(i) * CPlayPacket::kEntryBytes;
    std::memcpy(at, &delay, 4);
    std::memcpy(at + 4, &message, 4);
    std::memcpy(at + 8, &handle, 4);
    std::memcpy(at + 12, &extra, 4);
    std::memcpy(at + 16, &id, 2);
  }
  core->SendImmediate(entries, count);
}
