#include "app/undo/markertempo.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/cropclips.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "core/seq.h"
#include "core/metermap.h"
#include "core/tempomap.h"
#include "midi/transportedit.h"

namespace {

class HintView final : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM hint, CObject* object) override {
    auto* payload = dynamic_cast<CHintObject*>(object);
    const LONG* value = payload != nullptr ? std::get_if<LONG>(&payload->GetPayload()) : nullptr;
    if (hint >= 1 && hint <= 3) heard.push_back({static_cast<int>(hint), value != nullptr ? *value : 0});
  }
  std::vector<std::pair<int, LONG>> heard;
};

class RecordingTransport final : public ITransportControl {
 public:
  BOOL IsRecording() override { return recording; }
  BOOL recording = FALSE;
};

Marker Named(const char* name, LONGLONG ticks) {
  Marker m;
  m.time = ticks * kUTicksPerTick;
  m.SetName(name);
  return m;
}

class MarkerTempoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    doc->AddView(&view);
    seq = doc->GetSeq();
    kv::transport::InstallControl(&transport);
  }
  void TearDown() override {
    kv::transport::InstallControl(nullptr);
    doc->RemoveView(&view);
    doc.reset();
  }
  CMarkerMap* Markers() { return seq->GetMarkerMap(); }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < Markers()->GetCount(); ++i) names.push_back(Markers()->GetAt(i).GetName());
    return names;
  }
  CUndoHistory& History() { return doc->GetUndoHistory(); }

  RecordingTransport transport;
  HintView view;
  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
};

TEST_F(MarkerTempoTest, AddedMarkerComesAndGoesWithItsTimeInTicks) {
  ASSERT_TRUE(CAddMarker::AddUndoable(seq, Named("B", 960), nullptr));
  ASSERT_TRUE(CAddMarker::AddUndoable(seq, Named("A", 480), nullptr));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(History().GetCount(), 2);
  EXPECT_EQ(History().GetUndoMenuText().find("Markierung hinzufügen") != std::string::npos, true);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Names(), (std::vector<std::string>{"B"}));
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
  const std::vector<std::pair<int, LONG>> expected = {{1, 960}, {1, 480}, {1, 480}, {1, 480}};
  EXPECT_EQ(view.heard, expected);
}

TEST_F(MarkerTempoTest, MarkerMovedByAnotherEditIsStillFound) {
  for (const auto& [name, ticks] : std::vector<std::pair<const char*, LONGLONG>>{{"A", 100}, {"B", 200}, {"C", 300}}) {
    ASSERT_TRUE(CAddMarker::AddUndoable(seq, Named(name, ticks), nullptr));
  }
  // B becomes D, then A moves behind it: D is no longer at its index.
  ASSERT_TRUE(CModifyMarker::ModifyUndoable(seq, 1, Named("D", 200), nullptr));
  ASSERT_TRUE(CModifyMarker::ModifyUndoable(seq, 0, Named("A", 250), nullptr));
  EXPECT_EQ(Names(), (std::vector<std::string>{"D", "A", "C"}));
  History().Undo();
  History().Undo();
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", "C"}));
  History().Redo();
  History().Redo();
  EXPECT_EQ(Names(), (std::vector<std::string>{"D", "A", "C"}));
  // A removal whose marker moved is found again on redo.
  ASSERT_TRUE(CRemoveMarker::RemoveUndoable(seq, 2, nullptr));
  History().Undo();
  ASSERT_TRUE(CModifyMarker::ModifyUndoable(seq, 0, Named("D", 400), nullptr));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "C", "D"}));
  // The modification cleared the redo part: the removal is gone from the history.
  EXPECT_FALSE(History().CanRedo());
  // Wrong states and lost markers fail.
  CModifyMarker stray(seq, 0, Named("Z", 1));
  EXPECT_FALSE(stray.Undo());
  EXPECT_FALSE(CRemoveMarker::RemoveUndoable(seq, 9, nullptr));
}

TEST_F(MarkerTempoTest, TempoChangeWhileRecordingIsUndoneWithoutSnapshot) {
  transport.recording = TRUE;
  const int before = seq->GetTempoMap()->GetEntry(0).tempo;
  TempoEntry entry;
  entry.tempo = 14000;
  ASSERT_TRUE(CModifyTempo::ModifyUndoable(seq, 0, entry, nullptr));
  auto* action = dynamic_cast<CModifyTempo*>(History().GetAt(0));
  ASSERT_NE(action, nullptr);
  EXPECT_FALSE(action->UsesSnapshot());
  EXPECT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, 14000);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, before);
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, 14000);
  const std::vector<std::pair<int, LONG>> expected = {{2, -1}, {2, -1}, {2, -1}};
  EXPECT_EQ(view.heard, expected);
  // A refused entry changes nothing and files nothing.
  entry.tempo = 0;
  EXPECT_FALSE(CModifyTempo::ModifyUndoable(seq, 0, entry, nullptr));
  EXPECT_EQ(History().GetCount(), 1);
}

TEST_F(MarkerTempoTest, TempoChangeOtherwiseSwapsASnapshot) {
  TempoEntry entry;
  entry.tempo = 9000;
  entry.tick = 1920;
  const int count = seq->GetTempoMap()->GetCount();
  ASSERT_TRUE(CAddTempo::AddUndoable(seq, entry, nullptr));
  auto* action = dynamic_cast<CAddTempo*>(History().GetAt(0));
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action->UsesSnapshot());
  EXPECT_EQ(seq->GetTempoMap()->GetCount(), count + 1);
  view.heard.clear();
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(seq->GetTempoMap()->GetCount(), count);
  std::vector<int> codes;
  for (const auto& h : view.heard) codes.push_back(h.first);
  EXPECT_EQ(codes, (std::vector<int>{2, 3}));
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(seq->GetTempoMap()->GetCount(), count + 1);
  EXPECT_EQ(seq->GetTempoMap()->GetEntry(count).tempo, 9000);
}

TEST_F(MarkerTempoTest, TimeServerStepsEditTheWorkingMapAndSwapItInAsOneStep) {
  CTempoMap* tempos = nullptr;
  CUndoDupeAndSwap* step = CUndoDupeAndSwap::CreateForTempoMap(16543, doc->GetDocSelection()->GetSelection(), seq, &tempos);
  ASSERT_NE(step, nullptr);
  ASSERT_NE(tempos, seq->GetTempoMap());
  TempoEntry entry;
  entry.tempo = 12000;
  entry.tick = 960;
  ASSERT_TRUE(tempos->AddTempo(nullptr, entry, nullptr));
  EXPECT_EQ(seq->GetTempoMap()->GetCount(), 1);  // nothing until the commit
  ASSERT_TRUE(step->Commit());
  EXPECT_EQ(seq->GetTempoMap()->GetCount(), 2);

  CMeterMap* meters = nullptr;
  step = CUndoDupeAndSwap::CreateForMeterMap(16881, doc->GetDocSelection()->GetSelection(), seq, &meters);
  ASSERT_NE(step, nullptr);
  MeterKeyEntry meter;
  meter.measure = 3;
  meter.beatsPerMeasure = 3;
  ASSERT_TRUE(meters->AddMeter(meter));
  ASSERT_TRUE(step->Commit());
  ASSERT_EQ(seq->GetMeterMap()->GetCount(), 2);
  EXPECT_EQ(seq->GetMeterMap()->GetEntry(1).beatsPerMeasure, 3);

  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(seq->GetMeterMap()->GetCount(), 1);
  EXPECT_EQ(seq->GetTempoMap()->GetCount(), 2);  // the tempo step is its own
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(seq->GetTempoMap()->GetCount(), 1);
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(seq->GetTempoMap()->GetEntry(1).tempo, 12000);
  // Without a selection there is nothing to take a snapshot of.
  EXPECT_EQ(CUndoDupeAndSwap::CreateForTempoMap(16543, nullptr, seq, &tempos), nullptr);
  EXPECT_EQ(tempos, nullptr);
}

}  // namespace

namespace {

// A clip starting one beat in whose start offset takes `share` of that beat back.
CStream* ClipBeforeItsStart(CSeq* seq, double share) {
  CTrack* track = CTrack::Create(seq, seq->GetChildren()->GetCount(), 0);
  CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
  CXTime start(seq->GetTimeServer(), XTimeUTicks{120 * kUTicksPerTick});
  stream->SetStart(start);
  CXTime offset(seq->GetTimeServer(), XTimeUTicks{-static_cast<LONGLONG>(share * 120) * kUTicksPerTick});
  stream->SetStartOffset(offset);
  return stream;
}
double VisibleStartSeconds(CStream* stream) { return stream->GetOffsetStart().GetSeconds(); }

TEST(CropClipsBeforeZero, OnlyClipsBeforeZeroAreCroppedInPlace) {
  std::unique_ptr<CSeq, int (*)(CSeq*)> seq(CSeq::Create(nullptr), &CSeq::Destroy);
  CStream* early = ClipBeforeItsStart(seq.get(), 1.5);
  CStream* late = ClipBeforeItsStart(seq.get(), 0.5);
  const double lateStart = VisibleStartSeconds(late);
  ASSERT_LT(VisibleStartSeconds(early), 0.0);
  ASSERT_GT(lateStart, 0.0);
  CropClipsBeforeZero(seq.get(), nullptr);
  EXPECT_NEAR(VisibleStartSeconds(early), 0.0, 1e-6);
  EXPECT_NEAR(VisibleStartSeconds(late), lateStart, 1e-9);
  CropClipsBeforeZero(nullptr, nullptr);
}

}  // namespace
