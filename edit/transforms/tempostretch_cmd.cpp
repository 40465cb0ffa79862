#include "edit/transforms/tempostretch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "app/document/docfile.h"
#include "audio/base/audprogress.h"
#include "audio/base/audseqdoc.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/audio/audadvise.h"

namespace {

constexpr LONG kLastBound = 0x7fffffff;
constexpr LONGLONG kOne = 16777216;  // 1.0 in 8.24

int SampleRateOf(const CTempoMap* map) {
  CTimeServer* owner = map->GetOwner();
  return owner != nullptr ? static_cast<int>(owner->GetSampleRate()) : 44100;
}

// Segments shorter than the span become one, at their length-weighted mean ratio. The segment
// that runs to the last bound keeps its own ratio: averaging it away would stretch all audio after
// the last change wrongly.
void MergeShortSegments(std::vector<LONG>& bounds, std::vector<LONG>& ratios, LONG shortest) {
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    std::size_t m = k + 1;
    while (m < bounds.size() && static_cast<LONGLONG>(bounds[m]) - bounds[k] <= shortest) ++m;
    if (m >= bounds.size()) m = bounds.size() - 1;
    if (m == bounds.size() - 1) --m;  // the open segment stays apart
    if (m <= k + 1) continue;
    LONGLONG sum = 0;
    LONGLONG total = 0;
    for (std::size_t j = k; j < m; ++j) {
      const LONGLONG length = static_cast<LONGLONG>(bounds[j + 1]) - bounds[j];
      sum += static_cast<LONGLONG>(ratios[j]) * length / kOne;
      total += length;
    }
    if (total > 0) ratios[k] = static_cast<LONG>(sum * kOne / total);
    bounds.erase(bounds.begin() + static_cast<std::ptrdiff_t>(k + 1), bounds.begin() + static_cast<std::ptrdiff_t>(m));
    ratios.erase(ratios.begin() + static_cast<std::ptrdiff_t>(k + 1), ratios.begin() + static_cast<std::ptrdiff_t>(m));
  }
}

// A clip to stretch: where its event is and the stretched copy that will take its place.
struct Pending {
  CStream* stream;
  int index;
  CEvent copy;
};

}  // namespace

BOOL BuildVariTimeSegments(const CTempoMap* before, const CTempoMap* after, std::vector<LONG>* bounds,
                           std::vector<LONG>* ratios) {
  bounds->clear();
  ratios->clear();
  if (before == nullptr || after == nullptr || before->GetCount() < 1 || after->GetCount() < 1) {
    bounds->push_back(kLastBound);
    return TRUE;
  }
  const int rate = SampleRateOf(before);
  int o = 0;
  int n = 1;
  TIME tick = 0;
  int steps = before->GetCount() + after->GetCount();
  while (steps > 0 && o < before->GetCount() && n - 1 < after->GetCount()) {
    const std::int32_t was = before->GetEntry(o).tempo;
    const std::int32_t is = after->GetEntry(n - 1).tempo;
    if (was != is || !ratios->empty()) {
      const double ratio = static_cast<double>(was) / is;
      if (ratio < 0.25 || ratio > 4.0) {
        static const CString text = kv::doc::Text(17101, "Die gewünschte Tempoänderung ist zu extrem für eine Dehnung der "
                                                         "Audiodaten. Audio wurde in seiner Originallänge belassen.");
        kv::doc::ShowWarning(text.GetString());
        bounds->clear();
        ratios->clear();
        return FALSE;
      }
      bounds->push_back(before->TicksToSamples(tick, rate));
      ratios->push_back(static_cast<LONG>(static_cast<LONGLONG>(was) * kOne / is));
    }
    const TIME nextOld = o + 1 < before->GetCount() ? before->GetEntry(o + 1).tick : INT_MAX;
    const TIME nextNew = n < after->GetCount() ? after->GetEntry(n).tick : INT_MAX;
    if (nextOld < nextNew) {
      tick = nextOld;
      ++o, --steps;
    } else {
      tick = nextNew;
      ++n, --steps;
      if (nextOld == nextNew) ++o, --steps;
    }
  }
  bounds->push_back(kLastBound);
  MergeShortSegments(*bounds, *ratios, rate / 5);
  return TRUE;
}

BOOL StretchAudioForTempoMaps(const CTempoMap* before, const CTempoMap* after, CSeq* seq) {
  if (seq == nullptr) return FALSE;
  std::vector<LONG> bounds;
  std::vector<LONG> ratios;
  if (!BuildVariTimeSegments(before, after, &bounds, &ratios)) return FALSE;
  if (ratios.empty()) return TRUE;  // the maps agree: nothing moves
  CAudDocument* document = seq->m_pAudDoc;
  const int rate = SampleRateOf(before);
  CVariTime vari(&bounds, &ratios);
  std::vector<Pending> stretched;
  auto* tracks = seq->GetChildren();
  // Mono clips first, then stereo ones; each kind in one bracket of the engine.
  for (unsigned channels = 1; channels <= 2; ++channels) {
    std::vector<std::pair<CStream*, int>> clips;
    std::vector<std::pair<LONG, LONG>> ranges;  // clip start and end, in samples
    for (int t = 0; t < tracks->GetCount(); ++t) {
      KVArray<CStream*>* streams = tracks->GetItem(t)->GetStreams();
      for (int s = 0; streams != nullptr && s < streams->GetCount(); ++s) {
        CStream* stream = streams->GetItem(s);
        if (stream->GetContentType() != CStream::kContentAudio || stream->IsGrooveClip()) continue;
        for (int i = 0; i < stream->GetEventCount(); ++i) {
          const CEvent* record = stream->GetChildAt(i);
          CAudEvent* clip = record != nullptr && record->GetKind() == CEvent::kAudio ? record->GetAudEvent() : nullptr;
          if (clip == nullptr || clip->GetInterleave() != channels) continue;
          // Where the clip lay under the old tempos, as the bounds are measured: a musical
          // time through the old map (the sequence may already hold the new one).
          const XTimeValue at = stream->GetEventCopy(i).GetRawTime();
          const LONG placed = at.IsSeconds() ? static_cast<LONG>(std::llround(at.Seconds() * rate))
                                             : before->TicksToSamples(UTicksToTicks(at.UTicks()), rate);
          const LONG start = placed - clip->GetAnchorPoint();
          const LONG end = start + clip->GetDuration();
          if (std::max(start, bounds.front()) >= end) continue;  // wholly before the first change
          clips.emplace_back(stream, i);
          ranges.emplace_back(start, end);
        }
      }
    }
    if (clips.empty()) continue;
    if (!CAudEvent::BeginPolyStretch(document)) return FALSE;
    GetNestedAudAdvise()->Start(static_cast<int>(clips.size()));
    AudSetProgressAdvise(GetNestedAudAdvise());
    bool ok = true;
    for (std::size_t c = 0; c < clips.size() && ok; ++c) {
      auto [stream, index] = clips[c];
      const auto [start, end] = ranges[c];
      const LONG first = std::max(start, bounds.front());
      CEvent copy = stream->GetEventCopy(index);  // absolute, as ReplaceEvent takes it
      CAudEvent* target = copy.GetAudEvent();
      vari.SetRange(first, end);
      // The track's bank field holds an audio track's material type; the engine reads it so.
      const int material = stream->GetTrack() != nullptr ? stream->GetTrack()->GetStrip().GetBank() : 0;
      ok = target != nullptr && target->Stretch(document, first - start, end - start, 1.0, 0.0, material, &vari) != 0;
      if (ok) stretched.push_back({stream, index, std::move(copy)});
    }
    GetNestedAudAdvise()->Close();
    AudSetProgressAdvise(GetAppProgressAdvise()->GetDisplay() ? GetAppProgressAdvise() : nullptr);
    if (!CAudEvent::EndPolyStretch() || !ok) return FALSE;
  }
  // Every clip was stretched: the copies take the events' places.
  for (Pending& p : stretched) {
    p.stream->Unlink();
    p.stream->ReplaceEvent(p.index, &p.copy);
  }
  return TRUE;
}
