#include "audio/base/audtrackimp.h"

#include <algorithm>

#include "audio/base/audclip.h"
#include "audio/base/clipimp.h"
#include "audio/base/seqclip.h"

int CAudTrackImp::CFlatNodes::Add(int index, LONG from, LONG to) {
  for (AudFlatNode& node : m_nodes) {
    if (node.index == index && node.from <= to && node.to >= from) {
      node.from = std::min(node.from, from);
      node.to = std::max(node.to, to);
      return TRUE;
    }
  }
  m_nodes.push_back({index, from, to});
  return TRUE;
}

int CAudTrackImp::CEventStack::Push(int placement) {
  if (m_depth < static_cast<int>(m_entries.size()))
    m_entries[static_cast<std::size_t>(m_depth)] = placement;
  else
    m_entries.push_back(placement);
  ++m_depth;
  return TRUE;
}

void CAudTrackImp::CEventStack::PopAllBefore(LONG sample) {
  while (m_depth > 0) {
    const int top = m_entries[static_cast<std::size_t>(m_depth - 1)];
    if (top < 0 || top >= m_owner->GetLength() || m_owner->EndSample(top) <= sample)
      --m_depth;
    else
      break;
  }
}

void CAudTrackImp::CEventStack::CopyFrom(const CEventStack& other) {
  m_owner = other.m_owner;
  m_index = other.m_index;
  for (int i = 0; i < other.m_depth; ++i) {
    const int entry = other.m_entries[static_cast<std::size_t>(i)];
    if (i < static_cast<int>(m_entries.size()))
      m_entries[static_cast<std::size_t>(i)] = entry;
    else
      m_entries.push_back(entry);
  }
  m_depth = other.m_depth;
}

void CAudTrackImp::InsertAt(int index, const CAudEventInTrack& placement) {
  m_list.insert(m_list.begin() + index, placement);
}

void CAudTrackImp::RemoveAt(int index, int count) {
  m_list.erase(m_list.begin() + index, m_list.begin() + index + count);
  RecalcDuration();
}

void CAudTrackImp::RemoveAll() {
  m_list.clear();
  m_list.shrink_to_fit();
  RecalcDuration();
}

LONG CAudTrackImp::RecalcDuration() {
  LONG longest = 0;
  for (const CAudEventInTrack& placement : m_list) {
    IClip* clip = nullptr;
    if (placement.GetClip(&clip) == S_OK && clip != nullptr) {
      LONG start = 0, end = 0;
      clip->GetExtent(&start, &end);
      longest = std::max(longest, end);
      clip->Release();
    }
  }
  m_duration = longest;
  return m_duration;
}

int CAudTrackImp::IndexForSampleGE(LONG sample) const {
  int lo = 0;
  int hi = GetLength();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (m_list[static_cast<std::size_t>(mid)].GetCroppedStartSample() < sample)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

int CAudTrackImp::IndexForSampleGT(LONG sample) const {
  int i = IndexForSampleGE(sample);
  while (i < GetLength() && m_list[static_cast<std::size_t>(i)].GetCroppedStartSample() == sample) ++i;
  return i;
}

int CAudTrackImp::doSetPosition(LONG sample, CEventStack& stack) {
  stack.m_depth = 0;
  const int count = GetLength();
  if (count < 2) {
    stack.m_index = sample >= m_duration ? 1 : 0;
    return TRUE;
  }
  int i = 1;
  LONG s0 = 0, e0 = 0, s1 = 0, e1 = 0;
  for (; i < count; ++i) {
    if (!Extent(i - 1, &s0, &e0)) return FALSE;
    if (s0 == e0) continue;
    if (!Extent(i, &s1, &e1)) return FALSE;
    if (s1 > sample) break;
    if (s1 < e0)
      stack.Push(i - 1);
    else
      stack.PopAllBefore(e0);
  }
  stack.PopAllBefore(sample);
  if (!Extent(i - 1, &s0, &e0)) return FALSE;
  stack.m_index = e0 > sample ? i - 1 : i;
  return TRUE;
}

int CAudTrackImp::doPrepareMono(LONG from, LONG to, CEventStack& stack, CFlatNodes& nodes, int flush) {
  if (flush) nodes.Flush();
  int cur = stack.m_index;
  if (from >= to) return TRUE;
  const int count = GetLength();
  LONG pos = from;
  int next = cur + 1;
  for (;;) {
    stack.PopAllBefore(pos);
    LONG s = to + 1, e = to + 1;
    if (cur < count && !Extent(cur, &s, &e)) return FALSE;
    if (pos < s) {
      // The current placement has not started: interrupted placements sound until it does.
      const LONG limit = std::min(s, to);
      int d = stack.m_depth - 1;
      for (; d >= 0 && pos < limit; --d) {
        const int entry = stack.m_entries[static_cast<std::size_t>(d)];
        LONG es = 0, ee = 0;
        if (!Extent(entry, &es, &ee)) return FALSE;
        if (ee > pos) {
          const LONG end = std::min(ee, limit);
          nodes.Add(entry, pos, end);
          pos = end;
        }
      }
      if (d < 0 && pos < limit) pos = limit;
    } else {
      LONG end = std::min(e, to);
      const int placing = cur;
      if (next < count) {
        LONG s2 = 0, e2 = 0;
        if (!Extent(next, &s2, &e2)) return FALSE;
        if (s2 >= pos && s2 < end) {
          stack.Push(cur);
          end = s2;
          cur = next;
          ++next;
        }
      }
      if (pos < end) nodes.Add(placing, pos, end);
      pos = std::max(pos, end);
      if (placing == cur && end == e) {
        ++cur;
        ++next;
      }
    }
    if (pos >= to) {
      stack.m_index = cur;
      return TRUE;
    }
  }
}

int CAudTrackImp::doPreparePoly(LONG from, LONG to, CEventStack& stack, CFlatNodes& nodes, int flush) {
  if (flush) nodes.Flush();
  stack.PopAllBefore(from);
  for (int d = stack.m_depth - 1; d >= 0; --d) {
    const int entry = stack.m_entries[static_cast<std::size_t>(d)];
    LONG s = 0, e = 0;
    if (!Extent(entry, &s, &e)) return FALSE;
    s = std::max(s, from);
    e = std::min(e, to);
    if (s < e) nodes.Add(entry, s, e);
  }
  const int count = GetLength();
  int cur = stack.m_index;
  int next = cur + 1;
  LONG pos = from;
  while (pos < to && cur < count) {
    LONG s = 0, e = 0;
    if (!Extent(cur, &s, &e)) return FALSE;
    if (s == e) {
      ++cur;
      ++next;
      continue;
    }
    const LONG s1 = std::max(s, pos);
    const LONG e1 = std::min(e, to);
    if (s1 >= to || e1 <= pos) break;
    const int placing = cur;
    bool pushed = false;
    if (next < count) {
      LONG s2 = 0, e2 = 0;
      if (!Extent(next, &s2, &e2)) return FALSE;
      if (s2 < e1) {
        stack.Push(cur);
        ++cur;
        ++next;
        pushed = true;
      }
    }
    nodes.Add(placing, s1, e1);
    if (!pushed) {
      pos = e1;
      stack.PopAllBefore(pos);
      if (e1 == e) {
        ++cur;
        ++next;
      }
    }
  }
  stack.m_index = cur;
  return TRUE;
}

int CAudTrackImp::PrepareRead(LONG from, LONG to, LONG lookAhead) {
  const LONG mid = to - lookAhead;
  if (!(from <= mid && mid <= to)) return FALSE;
  if (!doPreparePoly(from, mid, m_readStack, m_readNodes, TRUE)) return FALSE;
  m_savedReadStack.CopyFrom(m_readStack);
  if (!doPreparePoly(mid, to, m_readStack, m_readNodes, FALSE)) return FALSE;
  m_readStack.CopyFrom(m_savedReadStack);
  return TRUE;
}

int CAudTrackImp::GetRegionCount(int includeSilent) {
  CEventStack stack(this);
  CFlatNodes nodes;
  if (!doSetPosition(0, stack)) return 0;
  if (!doPrepareMono(0, m_duration + 1, stack, nodes, TRUE)) return 0;
  int total = 0;
  for (int n = 0; n < nodes.GetCount(); ++n) {
    const AudFlatNode& node = nodes[n];
    const CAudEventInTrack& placement = GetAt(node.index);
    CAudClip* clip = CAudClip::From(placement.GetEvent());
    if (clip == nullptr || clip->GetImp() == nullptr) continue;
    CAudEventImp* imp = clip->GetImp();
    const LONG s = placement.GetStartSample();
    const int first = imp->IndexForSampleGE(node.from - s);
    const int last = imp->IndexForSampleGE(node.to - 1 - s);
    total += last - first + 1;
    if (!includeSilent) {
      for (int r = first; r <= last && r < imp->GetCount(); ++r) {
        if (r >= 0 && imp->GetRegion(r)->IsSilent()) --total;
      }
    }
  }
  return total;
}
