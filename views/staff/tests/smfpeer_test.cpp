// A file written by python3-mido, read by the project's reader and laid out: measures, voices,
// written lengths, ties, triplets and accidentals as the layout's rules give them by hand.
#include <gtest/gtest.h>

#include <string>

#include "core/metermap.h"
#include "projfile/tests/midi_support.h"
#include "projfile/tests/projfile_fakes.h"
#include "testing/peers.h"
#include "views/staff/tests/staff_fixture.h"

namespace {

using kvtest::Describe;

const char* const kSongScript = R"PY(
import sys, mido
f = mido.MidiFile(ticks_per_beat=480)
meta = mido.MidiTrack(); f.tracks.append(meta)
meta.append(mido.MetaMessage('time_signature', numerator=4, denominator=4, time=0))
meta.append(mido.MetaMessage('time_signature', numerator=6, denominator=8, time=4 * 1920))
t = mido.MidiTrack(); f.tracks.append(t)
events = []
def note(start, key, length):
    events.append((start, 1, mido.Message('note_on', note=key, velocity=90)))
    events.append((start + length, 0, mido.Message('note_off', note=key, velocity=0)))
bar = 1920
# measure 1: a scale of eighths
for i, key in enumerate([60, 62, 64, 65, 67, 69, 71, 72]):
    note(i * 240, key, 240)
# measure 2: a C major half-note chord, then triplet eighths F# G A, then silence
for key in (60, 64, 67):
    note(bar, key, 960)
for i, key in enumerate([66, 67, 69]):
    note(bar + 960 + i * 160, key, 160)
# measures 3-4: a whole note from the middle of 3, tied over the bar line
note(2 * bar + 960, 76, 1920)
# measures 5-6 in 6/8: dotted quarter and three eighths; quarter, eighth, quarter, eighth
six = 4 * bar
note(six, 72, 720)
for i in range(3):
    note(six + 720 + i * 240, 74, 240)
m6 = six + 1440
for start, length in ((0, 480), (480, 240), (720, 480), (1200, 240)):
    note(m6 + start, 79, length)
events.sort(key=lambda e: (e[0], e[1]))
now = 0
for tick, _, message in events:
    message.time = tick - now
    now = tick
    t.append(message)
f.save(sys.argv[1])
)PY";


using SmfPeerTest = kvtest::StaffConfigTest;

TEST_F(SmfPeerTest, AMidoFileIsLaidOutAsTheRulesWriteIt) {
  if (!kvtest::HaveMido()) KV_MISSING_PEER("python3-mido is not installed");
  kvtest::FakeProjectEngine engine;
  kvtest::TempDir dir;
  const std::string path = dir.File("song.mid");
  kvtest::RunPython(kSongScript, {path});
  CSeq* seq = engine.NewSeq();
  ASSERT_EQ(kvtest::ReadBytes(seq, kvtest::ReadFileBytes(path)), 21);

  // The track that holds the notes.
  CTrack* notes = nullptr;
  for (int n = 0; n < 16 && notes == nullptr; ++n) {
    CTrack* t = seq->GetTrack(n);
    if (t != nullptr && t->GetEventCount() > 0 && t->GetStreams()->GetCount() > 0) notes = t;
  }
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(seq->GetMeterMap()->GetCount(), 2);

  CStaffDoc doc;
  CStaffView view;
  view.seq = seq;
  view.staffDoc = &doc;
  view.isDrumTrack = [](CTrack*) { return false; };
  view.findOrCreateStream = [notes](CSeq*, int) { return notes->GetStreams()->GetItem(0); };
  auto* set = new CStaffView::TrackSet(16, 0, FALSE);
  set->SetAt(notes->GetTrackIndex(), notes);
  ASSERT_TRUE(view.AssignStaves(set));
  EXPECT_EQ(view.staves[0].clefCode, 10);
  ASSERT_EQ(view.LayoutMeasures(-1, 1, 100000, nullptr), -1);

  const char* const expected[] = {
      "4 4 4 4 4 4 4 4",           // the scale
      "16x3 4t 4t 4t 8r",          // chord, triplet, rest
      "16r 16~",                   // tied on
      "16 16r",                    // and ended
      "12 4 4 4",                  // 6/8
      "8 4 8 4",
      "24r",                       // empty 6/8 measures
  };
  for (int m = 1; m <= 7; ++m) EXPECT_EQ(Describe(view, 0, m), expected[m - 1]) << "measure " << m;
  EXPECT_EQ(view.measures[5].beatLength32, 4);
  EXPECT_TRUE(view.measures[5].Compound());
  EXPECT_EQ(view.measures[5].measureFlags & 1, 1) << "the new time signature is shown";

  // Accidentals: F in C major is implied, the F sharp of the triplet printed.
  StaffColumn* scale = view.measures[1].voices[0]->columns;
  for (int i = 0; i < 3; ++i) scale = scale->next;
  EXPECT_EQ(scale->notes->accidental, ' ' | 128);
  EXPECT_EQ(scale->notes->step, 38);
  StaffColumn* triplet = view.measures[2].voices[0]->columns->next;
  EXPECT_EQ(triplet->notes->accidental, '#');
  EXPECT_EQ(triplet->notes->step, 38);
  // The tied note keeps its step across the bar line.
  EXPECT_EQ(view.measures[3].voices[0]->columns->next->notes->step, view.measures[4].voices[0]->columns->notes->step);
  EXPECT_EQ(view.measures[4].voices[0]->columns->notes->flags & kTiedFromPrevious, kTiedFromPrevious);
}

}  // namespace
