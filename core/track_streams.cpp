// CTrack: the operations over the track's stream list: time order, lookups by time, clip and
// connection, the track's end, and moving controller events out into a new stream.
#include <utility>
#include <vector>

#include "audio/base/audseqdoc.h"
#include "core/envconnection.h"
#include "core/event.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"

namespace {

// The nearest whole tick of a UTicks count, halves rounded up.
TIME RoundToTick(LONGLONG uticks) {
  return static_cast<TIME>((uticks >> 16) + ((uticks >> 15) & 1));
}

// Whether the stream at j must come after the one at j + gap.
bool OutOfOrder(CStream* a, CStream* b) {
  const LONGLONG startA = a->GetOffsetStart().GetUTicks();
  const LONGLONG startB = b->GetOffsetStart().GetUTicks();
  if (startA != startB) return startA > startB;
  return b->GetLength().GetUTicks(&a->GetStart()) > a->GetLength().GetUTicks(&a->GetStart());
}

}  // namespace

void CTrack::SortStreams() {
  const int n = m_streams.GetCount();
  for (int gap = n / 2; gap >= 1; gap /= 2) {
    for (int i = gap; i < n; ++i) {
      for (int j = i - gap; j >= 0; j -= gap) {
        CStream** low = m_streams.GetItemPtr(j);
        CStream** high = m_streams.GetItemPtr(j + gap);
        if (*low == nullptr || *high == nullptr || !OutOfOrder(*low, *high)) break;
        std::swap(*low, *high);
      }
    }
  }
  if (CAudTrack* engineTrack = GetAudTrack()) {
    if (auto* audio = kv::audio::AudDocumentServices()) audio->SortTrack(engineTrack);
  }
}

int CTrack::GetStreamsAt(const LONGLONG* uticks, KVArray<CStream*>* out, int rangeMode, int contentType) {
  if (out == nullptr || uticks == nullptr) return 0;
  out->RemoveAll();
  for (int i = 0; i < m_streams.GetCount(); ++i) {
    CStream* stream = m_streams.GetItem(i);
    if (stream == nullptr) continue;
    CXTime start;
    CXTime end;
    stream->GetTimeRange(&start, &end, rangeMode);
    if (start.GetUTicks() <= *uticks && *uticks < end.GetUTicks() && stream->IsContentType(contentType)) {
      out->InsertAt(out->GetCount(), stream);
    }
  }
  return out->GetCount() > 0 ? 1 : 0;
}

CStream* CTrack::FindStreamAt(const LONGLONG* uticks, int contentType) {
  if (uticks == nullptr || m_streams.GetCount() == 0) return nullptr;
  KVArray<CStream*> containing(16, 0, TRUE);
  if (GetStreamsAt(uticks, &containing, 1, -1)) {
    if (contentType == -1) return containing.GetItem(0);
    for (int i = 0; i < containing.GetCount(); ++i) {
      if (containing.GetItem(i)->IsContentType(contentType)) return containing.GetItem(i);
    }
  }

  // Nearest clip within one measure of the time.
  LONGLONG window = 0;
  CSeq* seq = GetSeq();
  if (CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr) {
    window = static_cast<LONGLONG>(meters->GetTicksPerMeasureAt(RoundToTick(*uticks))) * 65536;
  }
  LONGLONG best = 0x00007FFFFFFF0000LL;
  CStream* chosen = nullptr;
  for (int i = 0; i < m_streams.GetCount(); ++i) {
    CStream* stream = m_streams.GetItem(i);
    if (stream == nullptr || stream->IsLoopEnabled()) continue;
    CXTime cs;
    CXTime ce;
    CXTime es;
    CXTime ee;
    stream->GetTimeRange(&cs, &ce, 1);
    stream->GetTimeRange(&es, &ee, 0);
    if (!(cs > es)) {
      const LONGLONG d = cs.GetUTicks() - *uticks;
      if (d >= 0 && d <= window && d < best) {
        best = d;
        chosen = stream;
      }
    }
    if (!(ce < ee)) {
      const LONGLONG d = *uticks - ce.GetUTicks();
      if (d >= 0 && d <= window && d < best) {
        best = d;
        chosen = stream;
      }
    }
  }
  if (chosen != nullptr && (contentType == -1 || chosen->IsContentType(contentType))) return chosen;
  return nullptr;
}

CXTime* CTrack::GetEndTime(CXTime* out, int byContainer) {
  if (out == nullptr) return out;
  CXTime max(GetTimeConverter());
  max.SetUTicks(0);
  for (int i = 0; i < m_streams.GetCount(); ++i) {
    CStream* stream = m_streams.GetItem(i);
    if (stream == nullptr) continue;
    const CXTime t = byContainer != 0 ? CXTime(stream->GetEnd()) : stream->GetEventsEndTime(1, 0);
    if (t > max) max = t;
  }
  *out = max;
  return out;
}

TIME* CTrack::GetEndTick(TIME* out) {
  if (out == nullptr) return out;
  CXTime end;
  GetEndTime(&end, 0);
  *out = RoundToTick(end.GetUTicks());
  return out;
}

TIME* CTrack::GetLastTick(TIME* out, int inClip) {
  if (out == nullptr) return out;
  LONGLONG max = 0;
  for (int i = 0; i < m_streams.GetCount(); ++i) {
    CStream* stream = m_streams.GetItem(i);
    if (stream == nullptr) continue;
    const int index = stream->GetLastClipEventIndex(inClip);
    if (index < 0) continue;
    CXTime at;
    if (stream->GetEventAt(index, &at) != nullptr && at.GetUTicks() > max) max = at.GetUTicks();
  }
  *out = RoundToTick(max);
  return out;
}

int CTrack::GetLinkedStreams(const GUID* clipId, KVArray<CStream*>* out) {
  if (out == nullptr) return 0;
  out->RemoveAll();
  if (clipId == nullptr) return 0;
  for (int i = 0; i < m_streams.GetCount(); ++i) {
    CStream* stream = m_streams.GetItem(i);
    GUID id{};
    if (stream == nullptr || !(*stream->GetClipId(&id) == *clipId)) continue;
    KVArray<CStream*>& clipStreams = stream->GetClipStreams();
    for (int k = 0; k < clipStreams.GetCount(); ++k) out->InsertAt(out->GetCount(), clipStreams.GetItem(k));
    return out->GetCount();
  }
  return 0;
}

CStream* CTrack::FindStreamByConnection(IUnknown* connection) {
  if (connection == nullptr) return nullptr;
  IUnknown* identity = nullptr;
  if (FAILED(connection->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || identity == nullptr) {
    return nullptr;
  }
  CStream* found = nullptr;
  for (int i = 0; i < m_streams.GetCount(); ++i) {
    CStream* stream = m_streams.GetItem(i);
    if (stream == nullptr || stream->GetEnvelopeConnection() == nullptr) continue;
    IParamConnection* param = nullptr;
    if (stream->GetParamConnection(&param) == nullptr || param == nullptr) continue;
    IUnknown* other = nullptr;
    if (SUCCEEDED(param->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&other))) && other != nullptr) {
      if (other == identity) found = stream;
      other->Release();
    }
    param->Release();
  }
  identity->Release();
  return found;
}

CStream* CTrack::ExtractEvents(int kind, int controller, int channel, const CXTime& from, const CXTime& to) {
  CStream* target = CStream::Create(this, 1, CStream::kClipStream);
  if (target == nullptr) return nullptr;
  {
    CStreamNotifySuspend quiet;
    // The walk runs backwards for the removals; the new stream takes the events in their stored
    // order, so that of events at one time the earlier stored stays first after the sort.
    std::vector<CEvent> taken;
    for (int s = m_streams.GetCount() - 1; s >= 0; --s) {
      CStream* stream = m_streams.GetItem(s);
      if (stream == nullptr || stream == target || !stream->IsContentType(CStream::kContentMidi)) continue;
      if (!(stream->GetOffsetStart() < to) || !(stream->GetEventsEndTime(1, 1) > from)) continue;
      const int first = stream->FindEventAtTime(&from, 1);
      int last = stream->FindEventAtTimeEx(&to, 1);
      if (first >= stream->GetEventCount()) continue;
      // A linked clip keeps its events.
      stream->Unlink();
      if (last >= stream->GetEventCount()) last = stream->GetEventCount() - 1;
      for (int i = last; i >= first; --i) {
        CEvent* event = stream->GetChildAt(i);
        if (event == nullptr) continue;
        if (channel >= 0 && channel <= 15 && channel != (event->GetKindByte() & 0x0F)) continue;
        if (event->GetKind() != kind) continue;
        if ((kind == CEvent::kController || kind == CEvent::kRpn || kind == CEvent::kNrpn) &&
            event->GetCtrlNum() != controller) {
          continue;
        }
        taken.push_back(stream->GetEventCopy(i));
        stream->RemoveEvents(i, 1, 1);
      }
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) target->InsertEvent(target->GetEventCount(), &*it);
    target->Sort();
    CXTime length = target->GetEventsEndTime(1, 0);
    length.Add(CXTime(length.GetConverter(), XTimeUTicks{1}));
    target->SetLength(length);
  }
  return target;
}
