// CAudTrackImp: the placements of one engine track, kept in placement order, and their layout as
// voice nodes range by range. Two stacks of sounding placements (play and read) let consecutive
// ranges be laid out without scanning the track from its start; the read form lays out a
// look-ahead beyond the position it advances to. Mix renders a set of tracks into a wave file.
//
// The play stack and nodes serve rendering and flattening, the read stack and nodes the disk
// planner; the list itself has no lock (edited on the document's thread).
#pragma once

#include <map>
#include <vector>

#include "audio/base/clipplacement.h"
#include "platform/win/types.h"

class CAudEngineTrack;
class CAudFxImp;
class IFile;
struct DOvCtx;

// One voice node: placement index and the samples [from, to) of track time it sounds.
struct AudFlatNode {
  int index;
  LONG from;
  LONG to;
};

class CAudTrackImp {
 public:
  class CFlatNodes {
   public:
    // Widens a node of the same placement that overlaps or touches [from, to), else appends.
    int Add(int index, LONG from, LONG to);
    void Flush() { m_nodes.clear(); }
    int IsEmpty() const { return m_nodes.empty() ? TRUE : FALSE; }
    int GetCount() const { return static_cast<int>(m_nodes.size()); }
    const AudFlatNode& operator[](int i) const { return m_nodes[static_cast<std::size_t>(i)]; }
    const AudFlatNode* GetData() const { return m_nodes.data(); }

   private:
    std::vector<AudFlatNode> m_nodes;
  };

  class CEventStack {
   public:
    explicit CEventStack(CAudTrackImp* owner) : m_owner(owner) {}
    int Push(int placement);
    // Drops entries from the top while the top placement's end sample is at or before sample.
    void PopAllBefore(LONG sample);
    void CopyFrom(const CEventStack& other);
    int operator[](int i) const { return i >= 0 && i < m_depth ? m_entries[static_cast<std::size_t>(i)] : -1; }
    int GetTop() const { return m_depth > 0 ? m_entries[static_cast<std::size_t>(m_depth - 1)] : -1; }
    void Flush() { m_depth = 0; }
    int GetDepth() const { return m_depth; }
    int GetIndex() const { return m_index; }
    void SetIndex(int index) { m_index = index; }

   private:
    friend class CAudTrackImp;
    CAudTrackImp* m_owner;
    std::vector<int> m_entries;
    int m_index = 0;
    int m_depth = 0;
  };

  CAudTrackImp() = default;
  CAudTrackImp(const CAudTrackImp&) = delete;
  CAudTrackImp& operator=(const CAudTrackImp&) = delete;

  int GetLength() const { return static_cast<int>(m_list.size()); }
  CAudEventInTrack& GetAt(int index) { return m_list[static_cast<std::size_t>(index)]; }
  const CAudEventInTrack& GetAt(int index) const { return m_list[static_cast<std::size_t>(index)]; }
  void InsertAt(int index, const CAudEventInTrack& placement);
  // No range check (the track checks); the duration is recomputed.
  void RemoveAt(int index, int count);
  void RemoveAll();
  std::vector<CAudEventInTrack>& List() { return m_list; }

  LONG GetDuration() const { return m_duration; }
  void SetDuration(LONG duration) { m_duration = duration; }
  // The largest end of the sequencer clips' extents (placements without one count as 0).
  LONG RecalcDuration();

  // Lowest index whose cropped start is at or after (GE), after (GT) the sample; the count when none.
  int IndexForSampleGE(LONG sample) const;
  int IndexForSampleGT(LONG sample) const;

  int SetPlayPosition(LONG sample) { return doSetPosition(sample, m_playStack); }
  int SetReadPosition(LONG sample) { return doSetPosition(sample, m_readStack); }
  int GetPlayIndex() const { return m_playStack.GetIndex(); }
  void SetPlayIndex(int index) { m_playStack.SetIndex(index); }
  int GetReadIndex() const { return m_readStack.GetIndex(); }
  void SetReadIndex(int index) { m_readStack.SetIndex(index); }

  // [from, to) as one voice (mono) or with every overlap as a voice of its own (poly), into the
  // play nodes.
  int PrepareMonoPlay(LONG from, LONG to) { return doPrepareMono(from, to, m_playStack, m_playNodes, TRUE); }
  int PreparePolyPlay(LONG from, LONG to) { return doPreparePoly(from, to, m_playStack, m_playNodes, TRUE); }
  // Lays out [from, to) into the read nodes but advances the read position only to to - lookAhead.
  int PrepareRead(LONG from, LONG to, LONG lookAhead);
  const CFlatNodes& GetPlayNodes() const { return m_playNodes; }
  const CFlatNodes& GetReadNodes() const { return m_readNodes; }
  CFlatNodes& PlayNodes() { return m_playNodes; }
  CEventStack& PlayStack() { return m_playStack; }

  // Regions the one-voice layout of the whole track plays (silent ones too when asked).
  int GetRegionCount(int includeSilent);

  int doSetPosition(LONG sample, CEventStack& stack);
  int doPrepareMono(LONG from, LONG to, CEventStack& stack, CFlatNodes& nodes, int flush);
  int doPreparePoly(LONG from, LONG to, CEventStack& stack, CFlatNodes& nodes, int flush);

  // Applies the offline effect to every placement overlapping the context's [from, to), in
  // order; FALSE when a placement failed (the last error is E_FAIL unless the user cancelled).
  int ApplyFx(CAudFxImp* fx, DOvCtx* ctx);

  // Mixes the tracks over [from, to) into the file (16-bit, or packed 24-bit when the file's
  // format is deeper), in blocks of 8192 frames; FALSE on cancel, mixer failure or short write.
  static int Mix(IFile* file, const std::map<int, CAudEngineTrack*>& tracks, LONG from, LONG to, int mixFlag,
                 int mono);

 private:
  bool Extent(int index, LONG* start, LONG* end) const {
    return m_list[static_cast<std::size_t>(index)].GetCroppedExtent(start, end) != 0;
  }
  LONG EndSample(int index) const { return m_list[static_cast<std::size_t>(index)].GetEndSample(0); }

  std::vector<CAudEventInTrack> m_list;
  CFlatNodes m_playNodes;
  CFlatNodes m_readNodes;
  CEventStack m_playStack{this};
  CEventStack m_readStack{this};
  CEventStack m_savedReadStack{this};
  LONG m_duration = 0;
};
