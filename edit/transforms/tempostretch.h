// Audio clips re-stretched after a sequence's tempo map was replaced: the time axis is cut at
// every change of both maps, each segment gets the ratio old tempo / new tempo, and the engine
// stretches each clip with that variable ratio, so that every part keeps its musical place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/base/audevent.h"
#include "platform/win/types.h"

class CSeq;
class CTempoMap;

// The segment table: the first sample of each segment (samples of the old map at its time
// server's rate) with a last bound 0x7fffffff, and each segment's ratio in 8.24 fixed point.
// FALSE, after warning 17101, when a ratio lies beyond 1:4 either way.
BOOL BuildVariTimeSegments(const CTempoMap* before, const CTempoMap* after, std::vector<LONG>* bounds,
                           std::vector<LONG>* ratios);

// Stretches every audio clip of the sequence but groove clips from the first changed tempo on.
// The clips are replaced only when all were stretched. TRUE also when there was nothing to do.
BOOL StretchAudioForTempoMaps(const CTempoMap* before, const CTempoMap* after, CSeq* seq);

// The variable ratio of one clip's stretch, segment by segment. The output before each segment
// is summed once when made, so a call costs the same however many segments lie before it.
class CVariTime final : public IVariTimeStretch {
 public:
  CVariTime(const std::vector<LONG>* bounds, const std::vector<LONG>* ratios);
  // Starts a clip over [first, end) in the bounds' sample space.
  void SetRange(LONG first, LONG end);
  void GetStretchAt(LONG position, double* ratio, unsigned* count, unsigned* outputPosition) override;

 private:
  // Where the range's part of the segment begins.
  LONGLONG From(int segment) const { return std::max<LONGLONG>(m_bounds[segment], m_first); }
  // The segment holding the sample: the last one whose bound is at most the sample, the first
  // one before all bounds.
  int Search(LONGLONG sample) const {
    const auto it = std::upper_bound(m_bounds.begin(), m_bounds.begin() + m_nSegments, sample);
    return it == m_bounds.begin() ? 0 : static_cast<int>(it - m_bounds.begin()) - 1;
  }
  LONGLONG Passed(int segment, LONGLONG samples) const {
    return static_cast<LONGLONG>(m_ratios[segment] * static_cast<double>(samples));
  }

  // The segments' first samples; the end of the last one lies beyond every sample, which no
  // range reaches (its end is a LONG).
  std::vector<LONGLONG> m_bounds;
  std::vector<double> m_ratios;
  // The output of all whole segments before each segment.
  std::vector<LONGLONG> m_before;
  LONG m_first = 0;
  LONG m_end = 0;
  // Where counts end: the range's end or the last bound, the sooner.
  LONGLONG m_countEnd = 0;
  LONGLONG m_lastBound = 0;
  int m_nSegments = 0;
  // The range's first segment; what adds to m_before of a later one for the range's output.
  int m_firstSegment = 0;
  LONGLONG m_offset = 0;
  // The segment of the last call: the engine asks in order.
  int m_segment = 0;
};

inline CVariTime::CVariTime(const std::vector<LONG>* bounds, const std::vector<LONG>* ratios) {
  // The last bound closes the last segment.
  m_nSegments = bounds->size() >= 2 ? static_cast<int>(bounds->size()) - 1 : 0;
  m_bounds.reserve(static_cast<std::size_t>(m_nSegments) + 1);
  m_ratios.reserve(static_cast<std::size_t>(m_nSegments));
  m_before.reserve(static_cast<std::size_t>(m_nSegments));
  LONGLONG output = 0;
  for (int s = 0; s < m_nSegments; ++s) {
    m_bounds.push_back((*bounds)[s]);
    m_ratios.push_back(static_cast<double>((*ratios)[s]) / 16777216.0);
    m_before.push_back(output);
    output += Passed(s, static_cast<LONGLONG>((*bounds)[s + 1]) - (*bounds)[s]);
  }
  m_bounds.push_back(INT64_MAX);
  m_lastBound = m_nSegments > 0 ? (*bounds)[m_nSegments] : 0x7fffffff;
}

inline void CVariTime::SetRange(LONG first, LONG end) {
  m_first = first;
  m_end = end;
  m_countEnd = std::min<LONGLONG>(end, m_lastBound);
  m_offset = 0;
  if (m_nSegments == 0) return;
  m_firstSegment = m_segment = Search(first);
  // Only the range's part of its first segment counts; m_before holds whole segments.
  if (m_firstSegment + 1 < m_nSegments) {
    const LONGLONG part = m_bounds[m_firstSegment + 1] - From(m_firstSegment);
    m_offset = (part > 0 ? Passed(m_firstSegment, part) : 0) - m_before[m_firstSegment + 1];
  }
}

inline void CVariTime::GetStretchAt(LONG position, double* ratio, unsigned* count, unsigned* outputPosition) {
  const LONGLONG p = static_cast<LONGLONG>(position) + m_first;
  if (m_nSegments == 0) {
    if (ratio != nullptr) *ratio = 1.0;
    const LONGLONG left = m_countEnd - p;
    if (count != nullptr) *count = left > 0 ? static_cast<unsigned>(left) : 0u;
    if (outputPosition != nullptr) *outputPosition = static_cast<unsigned>(p - m_first);
    return;
  }
  // At or past the range's end the segment of its last sample answers, with nothing left.
  const LONGLONG q = p < m_end ? p : static_cast<LONGLONG>(m_end) - 1;
  int s = m_segment;
  if (q >= m_bounds[s + 1]) {
    // Past the last segment's end lies no sample: s + 1 is a segment.
    if (q >= m_bounds[++s + 1]) s = Search(q);
    m_segment = s;
  } else if (q < m_bounds[s]) {
    m_segment = s = std::max(Search(q), m_firstSegment);
  }
  const double r = m_ratios[s];
  if (ratio != nullptr) *ratio = r;
  const LONGLONG left = std::min(m_countEnd, m_bounds[s + 1]) - std::max(p, m_bounds[s]);
  if (count != nullptr) *count = left > 0 ? static_cast<unsigned>(left) : 0u;
  if (outputPosition != nullptr) {
    const LONGLONG before = s > m_firstSegment ? m_before[s] + m_offset : 0;
    *outputPosition = static_cast<unsigned>(static_cast<LONGLONG>(static_cast<double>(p - From(s)) * r) + before);
  }
}
