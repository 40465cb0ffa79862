// A 4/4 sequence at timebase 960 with a fake document, fake envelope manager and helpers that
// build clips of notes and audio for the selection tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "automation/guids.h"
#include "core/tests/automation_doc_fake.h"
#include "core/tests/stream_fixture.h"
#include "edit/filter/eventfilter.h"
#include "edit/filter/selectfilter.h"
#include "app/selection/envelopemanager.h"

namespace kvtest {

constexpr TIME kQuarter = 960;
constexpr TIME kBar = 4 * kQuarter;

class FakeEnvelopeManager final : public CEnvelopeManager {
 public:
  FakeEnvelopeManager() : CEnvelopeManager(nullptr) {}
  std::vector<CStream*> GetTrackEnvelopes(CTrack* track) override {
    std::vector<CStream*> out;
    for (CStream* s : envelopes) {
      if (s->GetTrack() == track) out.push_back(s);
    }
    return out;
  }
  std::vector<CStream*> envelopes;
};

struct SentHint {
  int hint;
  kv::hint::Payload payload;
};

class FakeDoc final : public CKorvantaDoc {
 public:
  explicit FakeDoc(CSeq* seq) : m_seq(seq) {}
  CSeq* GetSeq() override { return m_seq; }
  CEnvelopeManager* GetEnvelopeManager() override { return &envelopes; }
  CDocSelection* GetDocSelection() override { return holder; }
  void NotifyViews(CView*, int hint, kv::hint::Payload payload) override { sent.push_back({hint, std::move(payload)}); }

  FakeEnvelopeManager envelopes;
  CDocSelection* holder = nullptr;
  std::vector<SentHint> sent;

 private:
  CSeq* m_seq;
};

class SelectionTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    ASSERT_EQ(seq->SetTimebase(960), S_OK);
    doc = std::make_unique<FakeDoc>(seq);
    // As the program does at start-up.
    InstallSelectFilter();
    ResetFilter();
  }
  void TearDown() override {
    ResetFilter();
    doc.reset();
    ModelTest::TearDown();
  }

  void ResetFilter() {
    CTrkEvtSelection(seq, nullptr).SetFilterActive(FALSE);
    ResetEventFilters(0, 1);
  }

  // A clip on the track whose window is [at, at + length) in ticks, holding notes at the given
  // relative ticks, each lasting `duration` ticks.
  CStream* NoteClip(CTrack* on, TIME at, TIME length, std::initializer_list<TIME> notes, int duration = kQuarter) {
    CStream* stream = NewStream(on);
    AddNotesAt(stream, notes, duration);
    EXPECT_EQ(stream->SetStart(Ticks(at)), S_OK);
    EXPECT_EQ(stream->SetLength(Ticks(length)), S_OK);
    return stream;
  }

  // An audio clip whose event is a file of `fileSeconds` starting `headSeconds` before the
  // clip's visible start, the window lasting `windowSeconds`, placed at tick `at`.
  CStream* AudioClipAt(CTrack* on, TIME at, double fileSeconds, double headSeconds, double windowSeconds) {
    CStream* stream = NewStream(on);
    AudioClip clip(static_cast<LONG>(fileSeconds * 44100.0));
    CEvent event(clip);
    event.SetTimeUTicks(0);
    EXPECT_TRUE(stream->InsertEventAt(0, &event));
    EXPECT_EQ(stream->SetStart(Ticks(at)), S_OK);
    EXPECT_EQ(stream->SetStartOffset(Seconds(headSeconds)), S_OK);
    EXPECT_EQ(stream->SetLength(Seconds(windowSeconds)), S_OK);
    return stream;
  }

  // An envelope stream on the track aimed at a container kind, holding one segment per start
  // tick, each `length` ticks long.
  CStream* Envelope(CTrack* on, const GUID& container, std::initializer_list<TIME> starts, TIME length) {
    if (seq->m_pAudDoc == nullptr) seq->m_pAudDoc = new AutomatedAudDocument();
    CStream* stream = NewStream(on);
    EXPECT_EQ(stream->SetEnvelopeTarget(&container, 0, &GUID_NULL, &GUID_NULL, 0, &GUID_NULL, &GUID_NULL, FALSE), S_OK);
    for (TIME t : starts) {
      CEvent segment = Segment(t, length, 0.0, 1.0);
      EXPECT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &segment));
    }
    EXPECT_EQ(stream->SetLength(Ticks(1000 * kBar)), S_OK);
    return stream;
  }

  static LONGLONG StartOf(CSelection& selection) {
    CXTime t;
    return selection.GetStartTime(t).GetUTicks();
  }
  static LONGLONG EndOf(CSelection& selection) {
    CXTime t;
    return selection.GetEndTime(t).GetUTicks();
  }
  static std::vector<std::pair<int, int>> Ranges(const CEvtSel* evtSel) {
    std::vector<std::pair<int, int>> out;
    if (evtSel == nullptr) return out;
    for (int i = 0; i < evtSel->GetRanges().GetCount(); ++i) {
      const CRangeSet::Range r = evtSel->GetRanges().GetRange(i);
      out.emplace_back(r.start, r.end);
    }
    return out;
  }
  static std::vector<int> Tracks(const CTrkEvtSelection& selection) {
    std::vector<int> out;
    for (int i = 0; i < selection.GetTrackSet().GetCount(); ++i) out.push_back(selection.GetTrackSet().GetAt(i));
    return out;
  }
  void SetRangeTicks(CTrkEvtSelection& selection, TIME from, TIME to) {
    const CXTime f = Ticks(from);
    const CXTime t = Ticks(to);
    selection.SetTimeRange(&f, &t, FALSE);
  }

  std::unique_ptr<FakeDoc> doc;
};

}  // namespace kvtest
