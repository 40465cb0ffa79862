// The trim, fade, curve and crossfade actions of the clips pane's tools.
#include <gtest/gtest.h>

#include "app/undo/xfadeclip.h"
#include "clipspane_fixture.h"
#include "views/clips/clipedits.h"
#include "core/loopremix.h"
#include "app/selection/evtsel.h"

namespace {

std::pair<LONG, LONG> FP(LONG a, LONG b) { return {a, b}; }

// A clip object that refuses new fade lengths while armed and passes everything else on.
class RefusingClip final : public IClip {
 public:
  explicit RefusingClip(IClip* inner) : m_inner(inner) {}
  bool refuse = false;
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return m_inner->QueryInterface(iid, ppv); }
  ULONG AddRef() override { return ++m_ref; }
  ULONG Release() override { return --m_ref; }
  HRESULT GetGuid(GUID* out) override { return m_inner->GetGuid(out); }
  BOOL IsWithoutParamCollection() override { return m_inner->IsWithoutParamCollection(); }
  HRESULT GetParamCollection(IAudParamCollection** out) override { return m_inner->GetParamCollection(out); }
  HRESULT CreateParamCollection(CAudDocument* d) override { return m_inner->CreateParamCollection(d); }
  HRESULT SetExtent(LONG a, LONG b) override { return m_inner->SetExtent(a, b); }
  HRESULT GetExtent(LONG* a, LONG* b) override { return m_inner->GetExtent(a, b); }
  HRESULT SetFades(LONG a, LONG b) override { return refuse ? E_FAIL : m_inner->SetFades(a, b); }
  HRESULT GetFadeTimes(LONG* a, LONG* b) override { return m_inner->GetFadeTimes(a, b); }
  HRESULT GetFades(LONG* a, LONG* b) override { return m_inner->GetFades(a, b); }
  HRESULT SetFadeCurves(LONG a, LONG b) override { return refuse ? E_FAIL : m_inner->SetFadeCurves(a, b); }
  HRESULT GetFadeCurves(LONG* a, LONG* b) override { return m_inner->GetFadeCurves(a, b); }
  BOOL GetGrooveClip() override { return m_inner->GetGrooveClip(); }
  HRESULT SetGrooveClip(BOOL g) override { return m_inner->SetGrooveClip(g); }
  HRESULT GetContentOffset(LONG* s) override { return m_inner->GetContentOffset(s); }
  HRESULT SetContentOffset(LONG s) override { return m_inner->SetContentOffset(s); }
  HRESULT AddStream(CStream* s) override { return m_inner->AddStream(s); }
  HRESULT RemoveStream(CStream* s) override { return m_inner->RemoveStream(s); }
  HRESULT CheckStreams(CTrack* t) override { return m_inner->CheckStreams(t); }
  HRESULT GetStreamCount(int* n) override { return m_inner->GetStreamCount(n); }
  HRESULT GetStream(int i, CStream** s) override { return m_inner->GetStream(i, s); }
  HRESULT CopyExtentAndFadesTo(IClip* o) override { return m_inner->CopyExtentAndFadesTo(o); }
  HRESULT Duplicate(CTrack* a, CTrack* b, int m, CDict<CStream*, CStream*>* d) override {
    return m_inner->Duplicate(a, b, m, d);
  }
  HRESULT SwapWith(IClip* o) override { return m_inner->SwapWith(o); }
  HRESULT SetAnchorSamples(LONG s) override { return m_inner->SetAnchorSamples(s); }
  HRESULT GetAnchorSamples(LONG* s) override { return m_inner->GetAnchorSamples(s); }

 private:
  IClip* m_inner;
  ULONG m_ref = 1;
};

class ClipEditsTest : public ClipEditPreviewTest {
 protected:
  void TearDown() override {
    CCmdXFadeClip::InstallWork(nullptr);
    kv::clips::InstallCurveSource(nullptr);
    ClipEditPreviewTest::TearDown();
  }
  int Invalidations() { return kvtest::FakeProjectEngine::Doc(seq)->graph.invalidations; }
  CUndoHistory& History() { return doc->GetUndoHistory(); }
  std::pair<LONG, LONG> Fades(CStream* s) {
    LONG in = -1, out = -1;
    s->GetClipPtr()->GetFades(&in, &out);
    return {in, out};
  }
  std::pair<LONG, LONG> Curves(CStream* s) {
    LONG in = -1, out = -1;
    s->GetClipPtr()->GetFadeCurves(&in, &out);
    return {in, out};
  }
  // A clip of exactly 5000 samples.
  CStream* FiveThousand() {
    CStream* s = Audio(0, 0.0, 1.0, 0.0, 0.0);
    s->GetClipPtr()->SetExtent(0, 5000);
    return s;
  }
};

TEST_F(ClipEditsTest, FadesThatDoNotFitAreShortenedAndANewFadeInvalidatesTheGraphOnce) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  struct Case {
    LONG in, out, wantIn, wantOut;
  } cases[] = {{3000, 3000, 2500, 2500}, {3000, 2001, 2999, 2000}, {100, 0, 100, 0}};
  for (const Case& c : cases) {
    CStream* s = FiveThousand();
    const int before = History().GetCount();
    ASSERT_TRUE(CCmdFadeStream::SetFades(s, c.in, c.out, nullptr));
    EXPECT_EQ(Fades(s), FP(c.wantIn, c.wantOut)) << c.in << "/" << c.out;
    ASSERT_EQ(History().GetCount(), before + 1);
    EXPECT_EQ(History().GetAt(before)->GetName(), "Clip-Fade-Zeiten ändern");
    ASSERT_TRUE(History().Undo());
    EXPECT_EQ(Fades(s), FP(0, 0));
    ASSERT_TRUE(History().Redo());
    EXPECT_EQ(Fades(s), FP(c.wantIn, c.wantOut));
  }

  // A fade-out where there was none invalidates once; lengthening it does not; an undo that
  // brings back a removed fade does.
  CStream* s = FiveThousand();
  int graph = Invalidations();
  ASSERT_TRUE(CCmdFadeStream::SetFades(s, 0, 400, nullptr));
  EXPECT_EQ(Invalidations(), graph + 1);
  ASSERT_TRUE(CCmdFadeStream::SetFades(s, 0, 800, nullptr));
  EXPECT_EQ(Invalidations(), graph + 1);
  ASSERT_TRUE(CCmdFadeStream::SetFades(s, 0, 0, nullptr));
  EXPECT_EQ(Invalidations(), graph + 1);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Invalidations(), graph + 2);
  EXPECT_EQ(Fades(s), FP(0, 800));
  // The fade times of the stream follow its clip object.
  LONG inEnd = 0, outStart = 0;
  s->GetClipPtr()->GetFadeTimes(&inEnd, &outStart);
  EXPECT_EQ(s->GetFadeOutTime().GetSamples(&s->GetStart(), 0), outStart);
}

TEST_F(ClipEditsTest, CurvesAreStoredAsTheClipTakesThemAndUndoneOnBothClips) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* a = Audio(0, 0.0, 5.0, 1.0, 1.0);
  CStream* b = Audio(0, 4.0, 8.0, 1.0, 1.0);
  a->GetClipPtr()->SetFadeCurves(2, 2);
  b->GetClipPtr()->SetFadeCurves(-2, 2);
  ASSERT_TRUE(CCmdSetFadeCurve::SetCurves(a, nullptr, 7, -2, 0, 0, nullptr));
  EXPECT_EQ(Curves(a), FP(1, -2));
  EXPECT_EQ(History().GetAt(0)->GetName(), "Blendkurven einstellen");
  ASSERT_TRUE(CCmdSetFadeCurve::SetCurves(a, b, 1, 2, -2, 1, nullptr));
  EXPECT_EQ(History().GetAt(1)->GetName(), "Überblendkurven einstellen");
  EXPECT_EQ(Curves(b), FP(-2, 1));
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Curves(a), FP(1, -2));
  EXPECT_EQ(Curves(b), FP(-2, 2));
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Curves(a), FP(2, 2));
  ASSERT_TRUE(History().Redo());
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(Curves(a), FP(1, 2));
  EXPECT_EQ(Curves(b), FP(-2, 1));
}

TEST_F(ClipEditsTest, CroppingTheLeftEdgeMovesTheStartThereAndUndoPutsTheAudioBackAfterATempoChange) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* s = Audio(0, 1.0, 5.0, 0.0, 0.0);
  CXTime audioAt;
  s->GetEventAt(0, &audioAt);
  const double audioSeconds = audioAt.GetSeconds();
  ASSERT_TRUE(CCmdCropStream::Crop(s, Seconds(1.0), Seconds(1.0), Seconds(3.0), 0, 0, nullptr, 0, 0, nullptr));
  EXPECT_EQ(History().GetAt(0)->GetName(), "Clip beschneiden");
  EXPECT_NEAR(s->GetStart().GetSeconds(), 2.0, 1e-6);
  EXPECT_EQ(s->GetStartOffset().GetSamples(&s->GetStart(), 0), 0);
  EXPECT_NEAR(s->GetEnd().GetSeconds(), 5.0, 1e-6);
  s->GetEventAt(0, &audioAt);
  EXPECT_NEAR(audioAt.GetSeconds(), audioSeconds, 1e-6);

  // The tempo changes before the undo: the clip comes back in seconds where it was.
  TempoEntry tempo;
  tempo.tick = 0;
  tempo.tempo = 6000;
  ASSERT_NE(seq->GetTempoMap()->AddTempo(seq, tempo, nullptr), 0);
  // (The test's audio event is timed in ticks, so the tempo moves it; the undo must not.)
  s->GetEventAt(0, &audioAt);
  const double beforeUndo = audioAt.GetSeconds();
  ASSERT_TRUE(History().Undo());
  EXPECT_NEAR(s->GetStart().GetSeconds(), 1.0, 1e-6);
  EXPECT_EQ(s->GetStartOffset().GetSamples(&s->GetStart(), 0), 0);
  EXPECT_NEAR(s->GetEnd().GetSeconds(), 5.0, 1e-6);
  s->GetEventAt(0, &audioAt);
  EXPECT_NEAR(audioAt.GetSeconds(), beforeUndo, 1e-6);
  ASSERT_TRUE(History().Redo());
  EXPECT_NEAR(s->GetStart().GetSeconds(), 2.0, 1e-6);
  EXPECT_NEAR(s->GetEnd().GetSeconds(), 5.0, 1e-6);

  // A crop that keeps an offset of 0 leaves the start where the crop put it.
  CStream* t = Audio(0, 6.0, 9.0, 0.5, 0.5);
  ASSERT_TRUE(CCmdCropStream::Crop(t, Seconds(6.0), Seconds(0), Seconds(2.0), SamplesOf(0.5), SamplesOf(0.25), nullptr,
                                   0, 0, nullptr));
  EXPECT_NEAR(t->GetStart().GetSeconds(), 6.0, 1e-6);
  EXPECT_NEAR(t->GetEnd().GetSeconds(), 8.0, 1e-6);
  EXPECT_EQ(Fades(t), FP(SamplesOf(0.5), SamplesOf(0.25)));
  ASSERT_TRUE(History().Undo());
  EXPECT_NEAR(t->GetEnd().GetSeconds(), 9.0, 1e-6);
  EXPECT_EQ(Fades(t), FP(SamplesOf(0.5), SamplesOf(0.5)));
}

// A looped clip's events are numbered over its loops: a crop that moves the start offset by whole
// loops moves the selected indices with them (two events a loop; events 4 and 5 selected).
TEST_F(ClipEditsTest, CroppingALoopedClipMovesItsSelectedEventsByWholeLoops) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  constexpr TIME kLoopTicks = 4 * 960;
  constexpr LONGLONG kLoop = 4 * CStreamLoopRemix::kUTicksPerBeat;
  struct Case {
    double loops;  // the new start offset
    int first;     // the first selected index after the crop
  } cases[] = {{-1.0, 6}, {2.5, 0}, {2.0, 2}, {0.5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loops);
    const TIME start = 8 * kLoopTicks;
    CStream* s = Clip(0, "Loop", start, kLoopTicks, 0);
    for (TIME at : {TIME{0}, TIME{960}}) {  // ticks from the clip start
      CEvent note(CEvent::kNote);
      note.SetXTime(at);
      note.SetDuration(1);
      ASSERT_TRUE(s->InsertEventAt(s->GetEventCount(), &note));
    }
    s->CreateLoopRemix();
    s->GetLoopRemix()->SetBeats(4);
    s->GetLoopRemix()->SetLoopEnabled(1);
    s->SetLength(CXTime(seq->GetTimeConverter(), 4 * kLoopTicks));
    ASSERT_EQ(s->GetEventCount(), 8);
    ASSERT_EQ(s->GetLoopRemix()->GetEventsPerLoop(), 2);
    CRangeSet picked;
    picked.AddRange(4, 6);
    ASSERT_TRUE(selection->GetEvtSel(s)->CopyRangesFrom(picked));

    const CXTime offset(seq->GetTimeConverter(), XTimeUTicks{static_cast<LONGLONG>(c.loops * kLoop)});
    const CXTime length(seq->GetTimeConverter(), XTimeUTicks{kLoop});
    ASSERT_TRUE(CCmdCropStream::Crop(s, s->GetStart(), offset, length, 0, 0, nullptr, 0, 0, nullptr));
    const CEvtSel* events = selection->FindEvtSel(s);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->GetFirstIndex(), c.first);
    EXPECT_EQ(events->GetLastIndex(), c.first + 1);
  }
}

TEST_F(ClipEditsTest, ACropThatCannotSetItsPartnerChangesNothingAndAGoneClipFails) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* s = Audio(0, 1.0, 5.0, 0.0, 0.0);
  CStream* partner = Audio(0, 0.0, 2.0, 0.0, 0.3);
  RefusingClip refusing(partner->GetClipPtr());
  ASSERT_EQ(partner->SetClip(&refusing), S_OK);
  refusing.refuse = true;
  const double start = s->GetStart().GetSeconds(), end = s->GetEnd().GetSeconds();
  EXPECT_FALSE(CCmdCropStream::Crop(s, Seconds(1.0), Seconds(1.5), Seconds(2.5), 100, 0, partner, 0, 100, nullptr));
  EXPECT_EQ(History().GetCount(), 0);
  EXPECT_NEAR(s->GetStart().GetSeconds(), start, 1e-6);
  EXPECT_NEAR(s->GetEnd().GetSeconds(), end, 1e-6);
  EXPECT_EQ(Fades(s), FP(0, 0));
  // The fade and curve actions on a refusing clip leave it as it was too.
  EXPECT_FALSE(CCmdFadeStream::SetFades(partner, 5, 5, nullptr));
  EXPECT_FALSE(CCmdSetFadeCurve::SetCurves(s, partner, 2, 2, 2, 2, nullptr));
  EXPECT_EQ(Curves(s), FP(1, 1));
  EXPECT_EQ(History().GetCount(), 0);
  refusing.refuse = false;
  ASSERT_EQ(partner->SetClip(clips.back()), S_OK);

  // Every action whose clip was destroyed does nothing and fails.
  ASSERT_TRUE(CCmdCropStream::Crop(s, Seconds(1.0), Seconds(0), Seconds(3.0), 0, 0, nullptr, 0, 0, nullptr));
  ASSERT_TRUE(CCmdFadeStream::SetFades(s, 10, 10, nullptr));
  ASSERT_TRUE(CCmdSetFadeCurve::SetCurves(s, nullptr, 2, 2, 0, 0, nullptr));
  CStream::Destroy(s);
  for (int i = History().GetCount() - 1; i >= 0; --i) EXPECT_FALSE(History().GetAt(i)->Undo()) << i;
  EXPECT_FALSE(CCmdFadeStream::SetFades(nullptr, 1, 1, nullptr));
}

TEST_F(ClipEditsTest, AClipPlacedOverAnotherCrossfadesWithTheDefaultCurvesAndUndoRestoresBoth) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  kv::clips::InstallCurveSource([] { return kv::clips::DefaultCurves{1, 1, 2, -2}; });
  kv::clips::InstallCrossfadeWork();
  CStream* a = Audio(0, 0.0, 5.0, 4.0, 0.0);
  a->GetClipPtr()->SetFadeCurves(-2, 1);
  CStream* b = Audio(0, 3.0, 10.0, 0.0, 0.0);
  const int graph = Invalidations();
  CCmdXFadeClip action(b);
  ASSERT_TRUE(action.Run());
  EXPECT_EQ(action.GetName(), "Clips überblenden");
  EXPECT_EQ(Fades(a), FP(SamplesOf(3.0), SamplesOf(2.0)));
  EXPECT_EQ(Fades(b), FP(SamplesOf(2.0), 0));
  EXPECT_EQ(Curves(a).second, -2);
  EXPECT_EQ(Curves(b).first, 2);
  EXPECT_EQ(Invalidations(), graph + 1);
  ASSERT_TRUE(action.Undo());
  EXPECT_EQ(Fades(a), FP(SamplesOf(4.0), 0));
  EXPECT_EQ(Curves(a), FP(-2, 1));
  EXPECT_EQ(Fades(b), FP(0, 0));
  EXPECT_EQ(Curves(b), FP(1, 1));
  ASSERT_TRUE(action.Redo());
  EXPECT_EQ(Fades(a), FP(SamplesOf(3.0), SamplesOf(2.0)));
  EXPECT_EQ(Fades(b), FP(SamplesOf(2.0), 0));

  // Gone: the action fails.
  CStream::Destroy(b);
  EXPECT_FALSE(action.Undo());
}

}  // namespace
