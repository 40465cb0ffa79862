// Sequences the playback tests play: 120 beats a minute, no reset after a stop, and tracks on port 0
// with one clip of notes.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "midi/transport.h"

namespace kvtest {

// Null when the sequence or its tempo could not be made.
inline CSeq* MakePlaySeq() {
  CSeq* seq = CSeq::Create(nullptr);
  if (seq == nullptr) return nullptr;
  TempoEntry tempo;
  tempo.tempo = 12000;
  if (!seq->GetTempoMap()->ResetToTempo(seq, tempo)) {
    CSeq::Destroy(seq);
    return nullptr;
  }
  CSeqOutputProps props = seq->GetOutputProps();
  props.m_bResetAfterStop = 0;
  seq->SetOutputProps(props);
  return seq;
}

struct PlayNote {
  int tick;
  int key;
  int duration;
};

// A track on port 0 with one clip of notes (velocity 100) on its channel.
inline CTrack* AddNoteTrack(CSeq* seq, int id, int channel, const std::vector<PlayNote>& notes) {
  CTrack* track = CTrack::Create(seq, id, 0);
  track->GetStrip().SetChannel(channel);
  CStream* clip = CStream::Create(track, 8, CStream::kClipStream);
  clip->SetStart(CXTime(seq->GetTimeConverter(), 0));
  clip->SetLength(CXTime(seq->GetTimeConverter(), 7680));
  for (const PlayNote& n : notes) {
    CEvent note(CEvent::kNote | channel);
    note.SetDataByte(0, static_cast<BYTE>(n.key));
    note.SetNoteVel(100);
    note.SetDuration(n.duration);
    note.SetXTime(n.tick);
    EXPECT_TRUE(clip->InsertEventAt(clip->GetEventCount(), &note));
  }
  return track;
}

// An endless loop from 0 to `end`.
inline void LoopFromZero(CSeq* seq, int end) {
  CSeqShuttleProps shuttle = seq->GetShuttleProps();
  shuttle.m_bStopAtEnd = 1;
  shuttle.m_bEndlessLoop = 1;
  shuttle.m_llLoopStart = 0;
  shuttle.m_llLoopEnd = CXTime(seq->GetTimeConverter(), end).GetUTicks();
  seq->SetShuttleProps(shuttle);
}

// The record streams the transport kept at its last stop.
inline std::vector<CStream*> KeptRecordStreams() {
  std::vector<CStream*> out;
  auto& list = CTransport::GetRecordStreams();
  for (INT_PTR i = 0; i < list.GetSize(); ++i) out.push_back(list[i]);
  return out;
}

}  // namespace kvtest
