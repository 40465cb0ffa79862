// The audio tracks of a sequence being loaded: counted once when the load begins and kept as the
// loader changes tracks, so a track's check against the limit does not walk every track.
#pragma once

class CSeq;
class CTrack;

namespace kv::core {

// Runs for one sequence while a loader reads its tracks; loads of other sequences may nest.
// Every change the loader makes to whether a track of the sequence is an audio track goes through
// Changed. User-interface thread only.
class CLoadAudioTally {
 public:
  explicit CLoadAudioTally(CSeq* seq);
  ~CLoadAudioTally();
  CLoadAudioTally(const CLoadAudioTally&) = delete;
  CLoadAudioTally& operator=(const CLoadAudioTally&) = delete;

  // The track was an audio track (wasAudio) and now counts as it stands; a new track was none.
  void Changed(const CTrack* track, int wasAudio);

  // The running tally of the sequence, null when none runs.
  static CLoadAudioTally* Of(CSeq* seq);
  // What CSeq::CountAudioTracks gives, with `reading` (a track whose changes are not reported yet,
  // that was no audio track before) counted as it stands.
  static int Count(CSeq* seq, const CTrack* reading = nullptr);

 private:
  CSeq* m_seq;
  int m_count;
  CLoadAudioTally* m_outer;
};

}  // namespace kv::core
