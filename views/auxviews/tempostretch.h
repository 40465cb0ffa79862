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

// The variable ratio of one clip's stretch, segment by segment.
class CVariTime final : public IVariTimeStretch {
 public:
  CVariTime(const std::vector<LONG>* bounds, const std::vector<LONG>* ratios) : m_pBounds(bounds), m_pRatios(ratios) {}
  // Starts a clip over [first, end) in the bounds' sample space.
  void SetRange(LONG first, LONG end) {
    m_first = first;
    m_end = end;
    m_nBounds = static_cast<int>(m_pBounds->size());
    m_segment = 0;
    m_output = 0;
  }
  void GetStretchAt(LONG position, double* ratio, unsigned* count, unsigned* outputPosition) override;

 private:
  double Ratio(int segment) const { return static_cast<double>((*m_pRatios)[segment]) / 16777216.0; }
  // Where the range's part of the segment begins.
  LONG From(int segment) const { return (*m_pBounds)[segment] > m_first ? (*m_pBounds)[segment] : m_first; }

  const std::vector<LONG>* m_pBounds;
  const std::vector<LONG>* m_pRatios;
  LONG m_first = 0;
  LONG m_end = 0;
  int m_nBounds = 0;
  int m_segment = 0;
  LONGLONG m_output = 0;
};

inline void CVariTime::GetStretchAt(LONG position, double* ratio, unsigned* count, unsigned* outputPosition) {
  const LONGLONG p = static_cast<LONGLONG>(position) + m_first;
  const std::vector<LONG>& b = *m_pBounds;
  while (m_segment < m_nBounds - 2 && p >= b[m_segment + 1] && p < m_end) {
    // A segment wholly before the range gives no output.
    const LONGLONG passed = static_cast<LONGLONG>(b[m_segment + 1]) - From(m_segment);
    if (passed > 0) m_output += static_cast<LONGLONG>(Ratio(m_segment) * static_cast<double>(passed));
    ++m_segment;
  }
  const double r = m_nBounds >= 2 ? Ratio(m_segment) : 1.0;
  if (ratio != nullptr) *ratio = r;
  const LONGLONG next = m_nBounds >= 2 ? b[m_segment + 1] : 0x7fffffff;
  const LONGLONG begin = m_nBounds >= 2 ? std::max<LONGLONG>(p, b[m_segment]) : p;
  const LONGLONG left = std::min<LONGLONG>(m_end, next) - begin;
  if (count != nullptr) *count = left > 0 ? static_cast<unsigned>(left) : 0u;
  const LONGLONG from = m_nBounds >= 2 ? From(m_segment) : m_first;
  if (outputPosition != nullptr) {
    *outputPosition = static_cast<unsigned>(static_cast<LONGLONG>(static_cast<double>(p - from) * r) + m_output);
  }
}
