// The three named note tracks the track header's program tests open: "Bass", "Piano" and
// "Drums", each with one note a beat after the last one's.
#pragma once

#include <gtest/gtest.h>

#include "core/seq.h"
#include "core/track.h"
#include "midi/tests/playseq_fixture.h"

namespace kvprogram {

inline void AddBassPianoDrums(CSeq* seq) {
  const char* names[] = {"Bass", "Piano", "Drums"};
  for (int t = 0; t < 3; ++t) {
    CTrack* track = kvtest::AddNoteTrack(seq, t, t, {{960 * t, 60 + t, 240}});
    ASSERT_NE(track, nullptr);
    track->SetName(names[t]);
  }
}

}  // namespace kvprogram
