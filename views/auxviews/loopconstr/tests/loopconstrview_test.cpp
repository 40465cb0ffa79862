// The loop manager's operations on a real project model: which clip it shows, the loop and
// stretch switches, the values of its fields, the marker and slip edits, each one undoable step,
// and the preview around them on a recording graph.
#include "views/auxviews/loopconstr/loopconstrview.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/undo/undohistory.h"
#include "base/ui/uiservices.h"
#include "core/loopmarkers.h"
#include "core/loopremix.h"
#include "core/tests/audio_fakes.h"
#include "core/tests/automation_doc_fake.h"
#include "core/tests/stream_fixture.h"
#include "edit/doccmds/loopremix.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "app/shell/transportflags.h"
#include "platform/ui/recorder.h"
#include "platform/ui/resource.h"
#include "platform/ui/testing.h"
#include "ui_test_util.h"
#include "views/auxviews/loopconstr/loopconstrframe.h"
#include "views/auxviews/loopconstr/looppanes.h"

namespace {

using kvtest::AudioClip;

class PreviewAudDocument final : public CAudDocument {
 public:
  explicit PreviewAudDocument(std::string folder) : folder(std::move(folder)) {}
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override {
    return KVComPtr<IAutomationDoc>(const_cast<kvtest::FakeAutomationDoc*>(&automation));
  }
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  HRESULT MakeTempName(CString& out, const char*, const char*, const char*) override {
    const std::string name = folder + "/preview" + std::to_string(++made) + ".wav";
    std::ofstream(name).put('\0');
    out = name.c_str();
    return S_OK;
  }
  kvtest::FakeAutomationDoc automation;
  kvtest::RecordingPreviewGraph graph;
  std::string folder;
  int made = 0;
};

class RecordingBars final : public ILoopConstrBars {
 public:
  void ReloadToolBar() override { ++reloads; }
  void ShowOriginalTempo(double tempo) override { tempos.push_back(tempo); }
  void EnableField(UINT id, BOOL on) override { enabled[id] = on; }
  int reloads = 0;
  std::vector<double> tempos;
  std::map<UINT, BOOL> enabled;
};

class LoopConstrViewTest : public kvtest::TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    view = new CLoopConstrView;
    doc->AddView(view);
    view->SetBars(&bars);
  }
  void TearDown() override {
    if (view != nullptr) view->RemovePreviewStream();
    delete view;
    if (previewDoc != nullptr) seq->m_pAudDoc = ownAudio;
    TransformTest::TearDown();
    // The project held references to its automation document until now.
    previewDoc.reset();
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  CUndoHistory& History() { return doc->GetUndoHistory(); }

  // The clip shown, selected as the user would.
  CStream* Show(CStream* clip) {
    Sel().DeselectAll();
    Sel().SelectAllEvents(clip);
    view->OnInitialUpdate();
    view->SelectCurrentClip();
    return view->GetCurrentClip();
  }
  // A clip of the test's audio, as the fixture's AudioClipAt places it.
  CStream* AudioAt(TIME at, double fileSeconds, double headSeconds, double windowSeconds, int regions = 1) {
    CStream* stream = NewStream(track);
    kvtest::LoopClip audio(static_cast<LONG>(fileSeconds * 44100.0), regions);
    CEvent event(audio);
    event.SetTimeUTicks(0);
    EXPECT_TRUE(stream->InsertEventAt(0, &event));
    EXPECT_EQ(stream->SetStart(Ticks(at)), S_OK);
    EXPECT_EQ(stream->SetStartOffset(Seconds(headSeconds)), S_OK);
    EXPECT_EQ(stream->SetLength(Seconds(windowSeconds)), S_OK);
    return stream;
  }
  // A two-second clip made into a loop of four beats.
  CStream* Loop() {
    CStream* clip = AudioAt(0, 2.0, 0.0, 2.0);
    Show(clip);
    view->OnLoopEnable();
    view->OnUpdate(nullptr, 14, nullptr);
    EXPECT_TRUE(view->IsLooping());
    return view->GetCurrentClip();
  }
  // The track's clip as the model holds it: window, loop data and markers.
  std::string Model() {
    std::string out = State();
    CStream* clip = track->GetStreams()->GetItem(0);
    if (CStreamLoopRemix* r = clip->GetLoopRemix()) {
      char line[200];
      std::snprintf(line, sizeof line, "loop %d groove %d beats %u bpm %.6f ref %u pitch %.6f follow %d res %d thr %d\n",
                    r->IsLoopEnabled(), r->IsGrooveClip(), r->GetBeats(), r->GetOrigBPM(), r->GetRefPitch(), r->GetFinePitch(),
                    r->IsTransposable(), r->GetSliceDivision(), r->GetTransientSensitivity());
      out += line;
      CLoopMarkerManager& m = r->GetMarkers();
      for (int i = 0; i < m.GetMarkerCount(); ++i) {
        std::snprintf(line, sizeof line, " m%d %lld %d\n", m.GetMarker(i).kind, static_cast<long long>(m.GetMarker(i).time),
                      m.GetMarker(i).deleted);
        out += line;
      }
    }
    return out;
  }
  // Runs an operation that must make exactly one step, which undo and redo exchange exactly.
  void OneStep(const std::string& what, const std::function<void()>& edit) {
    SCOPED_TRACE(what);
    const int steps = History().GetCount();
    const std::string before = Model();
    edit();
    ASSERT_EQ(History().GetCount(), steps + 1);
    const std::string after = Model();
    EXPECT_NE(after, before);
    ASSERT_TRUE(History().Undo());
    EXPECT_EQ(Model(), before);
    ASSERT_TRUE(History().Redo());
    EXPECT_EQ(Model(), after);
    view->OnUpdate(nullptr, 14, nullptr);
  }
  PreviewAudDocument& UsePreviewGraph() {
    folder = std::filesystem::temp_directory_path() / ("loopconstr-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ownAudio = seq->m_pAudDoc;
    previewDoc = std::make_unique<PreviewAudDocument>(folder);
    seq->m_pAudDoc = previewDoc.get();
    return *previewDoc;
  }
  int MarkerCount(int kind) {
    int n = 0;
    CLoopMarkerManager* m = view->GetMarkers();
    for (int i = 0; m != nullptr && i < m->GetMarkerCount(); ++i) n += m->GetMarker(i).kind == kind ? 1 : 0;
    return n;
  }

  CLoopConstrView* view = nullptr;
  RecordingBars bars;
  kvtest::RecordingService boxes;
  std::unique_ptr<PreviewAudDocument> previewDoc;
  CAudDocument* ownAudio = nullptr;
  std::string folder;
};

TEST_F(LoopConstrViewTest, TheFirstSelectedClipWithAudioIsShownAndFoundAgainAfterAnEdit) {
  CStream* notes = NoteClip(track, 0, kvtest::kBar, {0});
  CStream* audio = AudioClipAt(track, 2 * kvtest::kBar, 2.0, 0.0, 2.0);
  Sel().SelectAllEvents(notes);
  view->OnInitialUpdate();
  EXPECT_EQ(view->GetCurrentClip(), nullptr) << "a clip without audio is never shown";
  Sel().SelectAllEvents(audio);
  view->OnUpdate(nullptr, 17, nullptr);
  EXPECT_EQ(view->GetCurrentClip(), audio);
  EXPECT_EQ(view->GetRulerMode(), CLoopConstrView::kRulerSamples) << "a clip that does not loop shows samples";
  view->OnLoopEnable();
  view->OnUpdate(nullptr, 14, nullptr);
  ASSERT_NE(view->GetCurrentClip(), nullptr);
  EXPECT_TRUE(view->IsLooping());
  EXPECT_EQ(view->GetRulerMode(), CLoopConstrView::kRulerBeats);
  EXPECT_NE(view->GetLoopData(), nullptr);
  // Hint 16 makes the next 14 choose from the selection again.
  Sel().DeselectAll();
  view->OnUpdate(nullptr, 16, nullptr);
  EXPECT_NE(view->GetCurrentClip(), nullptr);
  view->OnUpdate(nullptr, 14, nullptr);
  EXPECT_EQ(view->GetCurrentClip(), nullptr);
  EXPECT_EQ(view->GetLoopData(), nullptr);
}

TEST_F(LoopConstrViewTest, TheLoopSwitchMakesOneStepOrNamesTheBeatsOutOfRange) {
  CStream* clip = Loop();
  EXPECT_EQ(History().GetCount(), 1);
  EXPECT_NE(History().GetUndoMenuText().find("Clip-Schleife"), std::string::npos);
  EXPECT_EQ(clip->GetLoopRemix()->GetSliceDivision(), 4);
  EXPECT_EQ(clip->GetLoopRemix()->GetTransientSensitivity(), 90);
  EXPECT_TRUE(boxes.texts.empty());
  // 0.1 s estimates no beat, 200 s 512 beats: neither becomes a loop.
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0.1, "Der Wert von 0 für 'Schläge in Clip' liegt außerhalb der gültigen Bereichs. Mögliche Werte liegen von 1 - 256."},
      {200.0, "Der Wert von 512 für 'Schläge in Clip' liegt außerhalb der gültigen Bereichs. Mögliche Werte liegen von 1 - 256."}};
  for (const Case& c : cases) {
    CStream* other = AudioClipAt(track, 100 * kvtest::kBar, c.seconds, 0.0, c.seconds);
    Show(other);
    const int steps = History().GetCount();
    boxes.texts.clear();
    view->OnLoopEnable();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], c.text);
    EXPECT_EQ(History().GetCount(), steps);
    EXPECT_EQ(other->IsGrooveClip(), 0);
  }
}

TEST_F(LoopConstrViewTest, LoopAndStretchOffOnlyActOnTheirOwnState) {
  CStream* clip = Loop();
  const int steps = History().GetCount();
  view->OnStretchEnable();
  EXPECT_EQ(History().GetCount(), steps) << "stretch off on a looping clip";
  EXPECT_TRUE(view->IsLooping());
  view->OnLoopEnable();
  view->OnUpdate(nullptr, 14, nullptr);
  EXPECT_EQ(History().GetCount(), steps + 1);
  EXPECT_FALSE(view->IsGroove());
  // Now stretching: loop off does nothing, stretch off ends it.
  view->OnStretchEnable();
  view->OnUpdate(nullptr, 14, nullptr);
  ASSERT_TRUE(view->IsGroove());
  EXPECT_FALSE(view->IsLooping());
  const int stretched = History().GetCount();
  view->OnLoopEnable();
  EXPECT_EQ(History().GetCount(), stretched);
  view->OnStretchEnable();
  view->OnUpdate(nullptr, 14, nullptr);
  EXPECT_EQ(History().GetCount(), stretched + 1);
  EXPECT_FALSE(view->IsGroove());
  (void)clip;
}

TEST_F(LoopConstrViewTest, StretchingALongClipAsksFirstAndNoLeavesIt) {
  struct Case {
    double seconds;
    int answer;
    bool asked, stretched;
  };
  const Case cases[] = {{64.0, IDOK, false, true}, {65.0, IDNO, true, false}, {65.0, IDYES, true, true}};
  TIME at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    CStream* clip = AudioClipAt(track, at, c.seconds, 0.0, c.seconds);
    at += 100 * kvtest::kBar;
    Show(clip);
    boxes.texts.clear();
    boxes.answers = {c.answer};
    const int steps = History().GetCount();
    view->OnStretchEnable();
    EXPECT_EQ(!boxes.texts.empty(), c.asked);
    if (c.asked) {
      EXPECT_EQ(boxes.texts[0], "Dieser große Clip wird in den Arbeitsspeicher geladen. Möchten Sie fortfahren?");
    }
    EXPECT_EQ(History().GetCount(), steps + (c.stretched ? 1 : 0));
    boxes.answers.clear();
  }
}

TEST_F(LoopConstrViewTest, TypedBeatsSetTheTempoOfOneFormulaOrAreRefused) {
  CStream* clip = Loop();
  ASSERT_EQ(clip->GetLoopRemix()->GetLengthSamples(1), 88200);
  OneStep("8 beats", [&] { EXPECT_EQ(view->SetBeatsInClip(8), 1); });
  EXPECT_EQ(view->GetLoopData()->GetBeats(), 8u);
  EXPECT_DOUBLE_EQ(view->GetLoopData()->GetOrigBPM(), 240.0);
  ASSERT_FALSE(bars.tempos.empty());
  EXPECT_DOUBLE_EQ(bars.tempos.back(), 240.0);
  struct Case {
    int beats;
    const char* text;  // null: refused without a message
  };
  const Case cases[] = {
      {9, "Der Wert von 'Schläge in Clip' für dazu, daß 'Original BPM' außerhalb des gültigen Bereichs kommt."},
      {300, "Der Wert von 'Schläge in Clip' liegt außerhalb der gültigen Bereichs. Mögliche Werte liegen von 1 - 256."},
      {0, "Der Wert von 'Schläge in Clip' liegt außerhalb der gültigen Bereichs. Mögliche Werte liegen von 1 - 256."},
      {8, nullptr}};
  for (const Case& c : cases) {
    boxes.texts.clear();
    const int steps = History().GetCount();
    EXPECT_EQ(view->SetBeatsInClip(c.beats), 0) << c.beats;
    EXPECT_EQ(History().GetCount(), steps);
    if (c.text != nullptr) {
      ASSERT_EQ(boxes.texts.size(), 1u) << c.beats;
      EXPECT_EQ(boxes.texts[0], c.text);
    } else {
      EXPECT_TRUE(boxes.texts.empty());
    }
  }
  EXPECT_EQ(view->GetLoopData()->GetBeats(), 8u);
}

TEST_F(LoopConstrViewTest, ABeatCountGivingExactlyTheHighestTempoIsAccepted) {
  // 25 beats over 6 s is 250 beats a minute, whichever way it is divided.
  EXPECT_EQ(kv::loopconstr::TempoOfBeats(25, 264600, 44100), 250.0);
  CStream* clip = AudioClipAt(track, 0, 6.0, 0.0, 6.0);
  Show(clip);
  view->OnLoopEnable();
  view->OnUpdate(nullptr, 14, nullptr);
  ASSERT_TRUE(view->IsLooping());
  ASSERT_EQ(view->GetLoopData()->GetLengthSamples(1), 264600);
  EXPECT_EQ(view->SetBeatsInClip(25), 1);
  EXPECT_TRUE(boxes.texts.empty());
  view->OnUpdate(nullptr, 14, nullptr);
  EXPECT_EQ(view->GetLoopData()->GetOrigBPM(), 250.0);
  EXPECT_EQ(view->SetBeatsInClip(26), 0);
}

TEST_F(LoopConstrViewTest, TempoAndPitchStayInTheirRanges) {
  Loop();
  OneStep("tempo 250", [&] { EXPECT_EQ(view->SetOriginalTempo(250.0), 1); });
  const int steps = History().GetCount();
  EXPECT_EQ(view->SetOriginalTempo(250.0), 0) << "the same tempo";
  EXPECT_EQ(view->SetOriginalTempo(250.01), 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Der Wert von 'Original BPM' liegt außerhalb des gültigen Bereichs. Mögliche Werte liegen von  10.0 - 250.0.");
  EXPECT_EQ(History().GetCount(), steps);

  EXPECT_DOUBLE_EQ(kv::loopconstr::PitchRatio(0, 0.0), 1.0);
  OneStep("an octave up", [&] { EXPECT_EQ(view->SetPitch(12, 0.0), 1); });
  EXPECT_NEAR(view->GetLoopData()->GetFinePitch(), 2.0, 1e-12);
  EXPECT_EQ(view->GetLoopData()->GetTransposeSemitones(), 12);
  boxes.texts.clear();
  const int reloads = bars.reloads;
  const int pitched = History().GetCount();
  EXPECT_EQ(view->SetPitch(25, 0.0), 0);
  EXPECT_EQ(view->SetPitch(0, 50.5), 0);
  EXPECT_EQ(view->SetPitch(12, 0.0), 0) << "the same pitch";
  EXPECT_EQ(History().GetCount(), pitched);
  EXPECT_TRUE(boxes.texts.empty()) << "pitch out of range is refused silently";
  EXPECT_EQ(bars.reloads, reloads + 2) << "the fields show the clip's values again";

  OneStep("reference note", [&] { view->SetReferenceNote(3); });
  OneStep("follow the project's pitch", [&] { view->OnFollowProjectPitch(); });
  EXPECT_NE(view->GetLoopData()->IsTransposable(), 0);
}

TEST_F(LoopConstrViewTest, MarkerEditsAreStepsAndTheLoopEndBeeps) {
  Loop();
  // The slider's preview shows the grid of the value without a step.
  const int steps = History().GetCount();
  view->PreviewMarkerResolution(5);
  EXPECT_EQ(History().GetCount(), steps);
  std::vector<LONGLONG> grid;
  for (int i = 0; i < view->GetMarkers()->GetMarkerCount(); ++i) {
    if (view->GetMarkers()->GetMarker(i).kind != CLoopMarkerManager::kUser) grid.push_back(view->GetMarkers()->GetMarker(i).time);
  }
  ASSERT_EQ(grid.size(), 15u);
  for (std::size_t i = 1; i < grid.size(); ++i) EXPECT_EQ(grid[i] - grid[i - 1], 15728640);
  EXPECT_EQ(view->GetLoopData()->GetSliceDivision(), 4) << "the preview puts the stored value back";
  OneStep("marker options", [&] { view->SetMarkerOptions(5, 90); });

  // 400 samples a pixel: the loop of 88200 samples ends inside pixel 221.
  const int beeps = kv::ui::testing::BeepCount();
  const int before = History().GetCount();
  view->AddMarkerAt(221);
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
  EXPECT_EQ(History().GetCount(), before);
  OneStep("a user marker", [&] { view->AddMarkerAt(101); });
  ASSERT_EQ(MarkerCount(CLoopMarkerManager::kUser), 1);
  int user = -1, generated = -1;
  for (int i = 0; i < view->GetMarkers()->GetMarkerCount(); ++i) {
    (view->GetMarkers()->GetMarker(i).kind == CLoopMarkerManager::kUser ? user : generated) = i;
  }
  OneStep("moved left of the start", [&] { view->MoveMarkerTo(user, -3); });
  EXPECT_EQ(MarkerCount(CLoopMarkerManager::kUser), 0) << "a drop at the start removes the marker";

  OneStep("erase a generated marker", [&] { view->EraseMarker(generated); });
  ASSERT_LT(generated, view->GetMarkers()->GetMarkerCount());
  EXPECT_NE(view->GetMarkers()->GetMarker(generated).deleted, 0) << "it stays, disabled";
  OneStep("enable it", [&] { view->EnableMarker(generated); });
  EXPECT_EQ(view->GetMarkers()->GetMarker(generated).deleted, 0);
  const int enabled = History().GetCount();
  view->EnableMarker(generated);
  EXPECT_EQ(History().GetCount(), enabled) << "an enabled marker is not enabled again";

  OneStep("another user marker", [&] { view->AddMarkerAt(50); });
  for (int i = 0; i < view->GetMarkers()->GetMarkerCount(); ++i) {
    if (view->GetMarkers()->GetMarker(i).kind == CLoopMarkerManager::kUser) user = i;
  }
  OneStep("erase it", [&] { view->EraseMarker(user); });
  EXPECT_EQ(MarkerCount(CLoopMarkerManager::kUser), 0);
}

TEST_F(LoopConstrViewTest, SlipBoundsKeepTheirDistanceAndStopAtTheContentStart) {
  // One second shown from half a second into a two-second file.
  CStream* clip = AudioClipAt(track, 0, 2.0, 0.5, 1.0);
  Show(clip);
  const CXTime base(clip->GetStart());
  const CXTime offsetStart(clip->GetOffsetStart());
  const LONGLONG start = clip->GetStartOffset().GetUTicks(&base);
  const LONGLONG end = start + clip->GetLength().GetUTicks(&offsetStart);
  ASSERT_GT(start, 0);
  doc->sent.clear();
  OneStep("start to the right", [&] { view->SlipStartTo(end + 5000000); });
  EXPECT_NE(History().GetUndoMenuText().find("Clip beschneiden"), std::string::npos);
  CStream* now = view->GetCurrentClip();
  ASSERT_NE(now, nullptr);
  {
    const CXTime b(now->GetStart());
    const CXTime o(now->GetOffsetStart());
    EXPECT_EQ(now->GetStartOffset().GetUTicks(&b), end - kv::loopconstr::kMinSlipLength);
    EXPECT_EQ(now->GetLength().GetUTicks(&o), kv::loopconstr::kMinSlipLength);
  }
  bool told = false;
  for (const auto& sent : doc->sent) told = told || sent.hint == 14;
  EXPECT_TRUE(told) << "the views hear of the new extent";
  OneStep("start left of the content", [&] { view->SlipStartTo(-12345); });
  now = view->GetCurrentClip();
  const CXTime b(now->GetStart());
  EXPECT_EQ(now->GetStartOffset().GetUTicks(&b), 0);
  OneStep("end before the start", [&] { view->SlipEndTo(0); });
  const CXTime o(now->GetOffsetStart());
  EXPECT_EQ(view->GetCurrentClip()->GetLength().GetUTicks(&o), kv::loopconstr::kMinSlipLength);
}

TEST_F(LoopConstrViewTest, APreviewStopsAndStartsAroundEveryEdit) {
  PreviewAudDocument& audio = UsePreviewGraph();
  Loop();
  view->SetPreviewBus(0);
  EXPECT_EQ(view->GetPreviewStreamId(), -1);
  view->OnPreviewLoop();
  EXPECT_TRUE(view->IsPreviewing());
  EXPECT_TRUE(view->IsPreviewRunning());
  EXPECT_EQ(audio.graph.calls, (std::vector<std::string>{"add 0", "off -1", "events -1", "on -1", "begin"}));
  EXPECT_EQ(static_cast<int>(view->GetPreviewEvents().size()), view->GetCurrentClip()->GetAudioEventCount());
  const std::vector<std::function<void()>> edits = {
      [&] { view->SetBeatsInClip(8); }, [&] { view->SetOriginalTempo(200.0); }, [&] { view->SetPitch(1, 0.0); },
      [&] { view->SetReferenceNote(2); }, [&] { view->SetMarkerOptions(3, 50); }, [&] { view->AddMarkerAt(100); },
      [&] { view->OnDefaultMarkers(); }, [&] { view->OnFollowProjectPitch(); }};
  for (std::size_t i = 0; i < edits.size(); ++i) {
    audio.graph.calls.clear();
    const int steps = History().GetCount();
    edits[i]();
    EXPECT_EQ(History().GetCount(), steps + 1) << i;
    EXPECT_EQ(audio.graph.calls, (std::vector<std::string>{"off -1", "end", "off -1", "events -1", "on -1", "begin"})) << i;
    EXPECT_TRUE(view->IsPreviewRunning());
    view->OnUpdate(nullptr, 14, nullptr);
  }
  audio.graph.calls.clear();
  view->OnStopPreview();
  EXPECT_FALSE(view->IsPreviewRunning());
  EXPECT_EQ(audio.graph.calls, (std::vector<std::string>{"off -1", "end"}));
  audio.graph.calls.clear();
  const int steps = History().GetCount();
  view->SetReferenceNote(5);
  EXPECT_EQ(History().GetCount(), steps + 1);
  EXPECT_EQ(audio.graph.calls, (std::vector<std::string>{"off -1"})) << "a stopped preview stays stopped";
}

TEST_F(LoopConstrViewTest, WithoutAPreviewStreamNothingSounds) {
  PreviewAudDocument& audio = UsePreviewGraph();
  audio.graph.refuseBus = true;
  Loop();
  view->SetPreviewBus(0);
  EXPECT_EQ(view->GetPreviewStreamId(), 0);
  EXPECT_EQ(view->StartPreview(), 0);
  EXPECT_FALSE(view->IsPreviewRunning());
  for (const std::string& call : audio.graph.calls) EXPECT_NE(call, "begin");
}

TEST_F(LoopConstrViewTest, AClipOfSeveralRegionsPlaysFromOneFileThatGoesWithItsClone) {
  PreviewAudDocument& audio = UsePreviewGraph();
  CStream* clip = AudioAt(0, 2.0, 0.5, 1.0, 2);
  ASSERT_EQ(Show(clip), clip);
  view->SetPreviewBus(0);
  ASSERT_EQ(view->StartPreview(), 1);
  ASSERT_EQ(view->GetPreviewEvents().size(), 1u);
  auto* clone = dynamic_cast<kvtest::LoopClip*>(view->GetPreviewEvents()[0]);
  ASSERT_NE(clone, nullptr);
  ASSERT_FALSE(clone->exported.empty());
  EXPECT_EQ(clone->GetRegionCount(), 1) << "read back from the file it wrote";
  const std::string first = clone->exported;
  EXPECT_TRUE(std::filesystem::exists(first));
  view->StopPreview();
  view->StartPreview();
  EXPECT_FALSE(std::filesystem::exists(first)) << "a new build drops the old file";
  const std::string second = dynamic_cast<kvtest::LoopClip*>(view->GetPreviewEvents()[0])->exported;
  EXPECT_NE(second, first);
  view->RemovePreviewStream();
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_EQ(audio.made, 2);
}

}  // namespace

namespace {

TEST_F(LoopConstrViewTest, StoredViewDataComesBackWithoutTouchingTheShownClipsRulerOrTheBus) {
  PreviewAudDocument& audio = UsePreviewGraph();
  view->SetPreviewBus(0);
  LoopViewData stored;
  stored.rulerMode = CLoopConstrView::kRulerSamples;
  stored.samplesPerPixel = 50.0f;
  stored.snapInterval = 480;
  stored.ticksPerQuarter = 480;
  stored.flags = 1;
  stored.carried = 9;
  stored.previewBus = 7;
  audio.graph.calls.clear();
  view->ApplyViewData(stored);
  EXPECT_EQ(view->GetRulerMode(), CLoopConstrView::kRulerSamples) << "no clip is shown";
  EXPECT_EQ(view->Zoom().GetSamplesPerPixel(), 50.0f);
  EXPECT_EQ(view->GetSnapInterval(), 960);
  EXPECT_TRUE(view->GetSnapFlag());
  EXPECT_FALSE(view->GetBufferFlag());
  EXPECT_EQ(audio.graph.calls, (std::vector<std::string>{"remove -1", "add 0"})) << "a fresh stream on the view's own bus";
  const LoopViewData back = view->GetViewData();
  EXPECT_EQ(back.carried, 9);
  EXPECT_EQ(back.previewBus, 0);
  EXPECT_EQ(back.snapInterval, 960);

  Loop();
  ASSERT_EQ(view->GetRulerMode(), CLoopConstrView::kRulerBeats);
  stored.samplesPerPixel = 1.0e6f;
  view->ApplyViewData(stored);
  EXPECT_EQ(view->GetRulerMode(), CLoopConstrView::kRulerBeats) << "the shown clip keeps its ruler";
  EXPECT_EQ(view->Zoom().GetSamplesPerPixel(), 50.0f) << "a zoom beyond the limits is ignored";
}

}  // namespace

namespace {

// Audio of one or two channels whose picture columns run from -v to v, v growing by column.
class PictureAudio final : public CAudEvent {
 public:
  PictureAudio(LONG duration, unsigned channels) : duration(duration), channels(channels) {}
  CAudEvent* CreateClone() const override { return new PictureAudio(*this); }
  LONG GetDuration() const override { return duration; }
  void SetAnchorPoint(LONG) override {}
  int GetStretchable() const override { return GetLoopProps().stretchable; }
  double GetUTicksPerSample() const override { return GetLoopProps().uticksPerSample; }
  int Delete(LONG, LONG) override { return 0; }
  unsigned GetInterleave() const override { return channels; }
  int GetWavePicture(LONG, LONG, double, LONG* entries, unsigned count, LONG_PTR* pending) const override {
    if (pending != nullptr) *pending = 0;
    for (unsigned x = 0; x < count; ++x) {
      if (channels == 2) {
        auto* v = reinterpret_cast<short*>(entries);
        v[4 * x] = v[4 * x + 1] = static_cast<short>(-16000);
        v[4 * x + 2] = v[4 * x + 3] = static_cast<short>(16000);
      } else {
        entries[2 * x] = -(1 << 28);
        entries[2 * x + 1] = 1 << 28;
      }
    }
    return TRUE;
  }
  LONG duration;
  unsigned channels;
};

class LoopConstrDrawTest : public LoopConstrViewTest {
 protected:
  CStream* PictureClip(unsigned channels) {
    CStream* stream = NewStream(track);
    PictureAudio audio(2 * 44100, channels);
    CEvent event(audio);
    event.SetTimeUTicks(0);
    EXPECT_TRUE(stream->InsertEventAt(0, &event));
    EXPECT_EQ(stream->SetLength(Seconds(2.0)), S_OK);
    return Show(stream);
  }
  std::vector<std::string> Pane(const std::vector<std::string>& names) {
    kv::ui::CRecordingDC dc(400, 100);
    view->DrawPane(&dc, CRect(0, 0, 400, 100));
    return names.empty() ? dc.Recorder().Lines() : dc.Recorder().Lines(names);
  }
  std::vector<std::string> Ruler(const std::vector<std::string>& names) {
    kv::ui::CRecordingDC dc(400, 40);
    view->DrawRuler(&dc, CRect(0, 0, 400, 40), 30);
    return names.empty() ? dc.Recorder().Lines() : dc.Recorder().Lines(names);
  }
};

TEST_F(LoopConstrDrawTest, StereoAudioIsDrawnInTwoLanesAndMonoInOne) {
  ASSERT_NE(PictureClip(2), nullptr);
  const std::vector<std::string> stereo = Pane({"Polyline", "MoveTo", "LineTo"});
  std::vector<std::string> polylines, centres;
  for (const std::string& line : stereo) {
    if (line.rfind("Polyline(", 0) == 0) polylines.push_back(line.substr(0, 30));
    if (line == "MoveTo(0,25)" || line == "MoveTo(0,75)" || line == "MoveTo(0,50)") centres.push_back(line);
  }
  // Each lane its own centre line, the first channel on top; 16000 is about half of full scale.
  EXPECT_EQ(centres, (std::vector<std::string>{"MoveTo(0,50)", "MoveTo(0,25)", "MoveTo(0,75)"}));
  ASSERT_EQ(polylines.size(), 2u);
  EXPECT_EQ(polylines[0].substr(0, 19), "Polyline(0,14 0,36 ");
  EXPECT_EQ(polylines[1].substr(0, 19), "Polyline(0,64 0,86 ");

  Sel().DeselectAll();
  ASSERT_NE(PictureClip(1), nullptr);
  std::vector<std::string> mono;
  for (const std::string& line : Pane({"Polyline"})) mono.push_back(line.substr(0, 19));
  EXPECT_EQ(mono, (std::vector<std::string>{"Polyline(0,44 0,56 "}));
}

TEST_F(LoopConstrDrawTest, WithoutDrawingWhilePlayingAPlaceholderStandsForTheWave) {
  ASSERT_NE(PictureClip(1), nullptr);
  view->SetDrawPlayingAudio(false);
  g_bPlaying = TRUE;
  const std::vector<std::string> playing = Pane({"Polyline", "FillRect"});
  g_bPlaying = FALSE;
  ASSERT_EQ(playing.size(), 1u);
  // Narrowed by a pixel at each side and a quarter of the height at top and bottom.
  EXPECT_EQ(playing[0].substr(0, 21), "FillRect(1,24,220,76,");
  const std::vector<std::string> stopped = Pane({"Polyline", "FillRect"});
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].rfind("Polyline(", 0), 0u);
}

TEST_F(LoopConstrDrawTest, MarkerTrianglesShowTheirKindStateAndTheDrag) {
  Loop();
  // The fill of every triangle drawn: outer and inner of each marker.
  auto fills = [&] {
    std::vector<std::string> out;
    std::string brush;
    for (const std::string& line : Ruler({"SelectObject", "Polygon"})) {
      if (line.rfind("SelectObject(brush", 0) == 0) brush = line.substr(19, 7);
      if (line.rfind("Polygon", 0) == 0) out.push_back(brush);
    }
    return out;
  };
  const std::vector<std::string> generated = fills();
  ASSERT_GE(generated.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(generated.begin(), generated.begin() + 2), (std::vector<std::string>{"#C0C0C0", "#CC0000"}));

  view->AddMarkerAt(14);
  view->OnUpdate(nullptr, 14, nullptr);
  ASSERT_EQ(MarkerCount(CLoopMarkerManager::kUser), 1);
  EXPECT_EQ(fills()[1], "#0000CC") << "the user marker comes first";
  view->EraseMarker(1);
  view->OnUpdate(nullptr, 14, nullptr);
  ASSERT_NE(view->GetMarkers()->GetMarker(1).deleted, 0);
  EXPECT_EQ(fills()[3], "#C0C0C0") << "a disabled marker is filled with the face colour";

  // While marker 0 is dragged it shows hollow and a blue one follows the mouse at x 300.
  view->SetRulerGesture(0, 300);
  const std::vector<std::string> dragged = fills();
  EXPECT_EQ(dragged.size(), generated.size() + 2 - 1 + 2) << "one marker more, one hollow, one following";
  EXPECT_EQ(std::vector<std::string>(dragged.begin(), dragged.begin() + 2), (std::vector<std::string>{"#C0C0C0", "#C0C0C0"}));
  EXPECT_EQ(std::vector<std::string>(dragged.end() - 2, dragged.end()), (std::vector<std::string>{"#C0C0C0", "#0000CC"}));
  std::vector<std::string> polygons = Ruler({"Polygon"});
  EXPECT_EQ(polygons.back().substr(0, 12), "Polygon(297,") << "the inner triangle at the mouse";
}

}  // namespace

namespace {

using kv::ui::testing::PumpMessages;

// The view in a window as its frame holds it, driven by the mouse.
class LoopConstrWindowTest : public LoopConstrViewTest {
 protected:
  void SetUp() override {
    LoopConstrViewTest::SetUp();
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "Schleifen-Manager", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 640, 400}, nullptr, 0));
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 600, 300}, &parent, 59648, nullptr));
    PumpMessages();
  }
  void TearDown() override {
    // The window's end deletes the view.
    if (view->GetSafeHwnd() != nullptr) view->DestroyWindow();
    view = nullptr;
    parent.DestroyWindow();
    PumpMessages();
    LoopConstrViewTest::TearDown();
  }
  CRect Placed(CWnd* child) {
    CRect r;
    child->GetWindowRect(&r);
    view->ScreenToClient(&r);
    return r;
  }
  void DoubleClick(CWnd* wnd, int x, int y) {
    wnd->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y));
    PumpMessages();
  }
  void Drag(CWnd* wnd, CPoint from, CPoint to) {
    wnd->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    wnd->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
    wnd->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
    PumpMessages();
  }
  CWnd parent;
};

TEST_F(LoopConstrWindowTest, TheChildrenAreLaidOutAroundThePane) {
  const int b = CLoopConstrView::RulerUnit(), m = CLoopConstrView::MarkerBand();
  const int h = std::max(18, ::GetSystemMetrics(SM_CYHSCROLL)), w = std::max(18, ::GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(Placed(static_cast<CWnd*>(view->GetRuler())), CRect(0, 0, 600, m + b));
  EXPECT_EQ(Placed(static_cast<CWnd*>(view->GetPane())), CRect(0, m + b, 600, 300 - h));
  EXPECT_EQ(Placed(view->GetScrollBar()), CRect(0, 300 - h, 600 - (3 * w + 9), 300));
  EXPECT_EQ(Placed(view->GetSizeGrip()), CRect(600 - w, 300 - h, 600, 300));
  ASSERT_NE(view->GetDlgItem(33125), nullptr) << "the zoom fader";
  ASSERT_NE(view->GetDlgItem(32940), nullptr);
  ASSERT_NE(view->GetDlgItem(32941), nullptr);
  EXPECT_TRUE(view->GetSizeGrip()->IsWindowVisible());
}

TEST_F(LoopConstrWindowTest, ZoomCommandsAndContentThatFitsDisableScrolling) {
  Show(AudioAt(0, 2.0, 0.0, 2.0));
  EXPECT_FALSE(view->GetScrollBar()->IsWindowEnabled()) << "two seconds fit at 400 samples a pixel";
  EXPECT_EQ(view->Zoom().GetFirstVisible(), 0);
  view->SendMessage(WM_COMMAND, kv::loopconstr::kCmdZoomIn, 0);
  EXPECT_FLOAT_EQ(view->Zoom().GetSamplesPerPixel(), 400.0f / 1.2f);
  for (int i = 0; i < 20; ++i) view->SendMessage(WM_COMMAND, kv::loopconstr::kCmdZoomIn, 0);
  EXPECT_TRUE(view->GetScrollBar()->IsWindowEnabled()) << "zoomed in, the clip is wider than the pane";
  view->SendMessage(WM_HSCROLL, SB_RIGHT, reinterpret_cast<LPARAM>(view->GetScrollBar()->GetSafeHwnd()));
  EXPECT_EQ(view->Zoom().GetFirstVisible(), view->Zoom().GetLargestPosition());
  EXPECT_GT(view->Zoom().GetFirstVisible(), 0);
}

TEST_F(LoopConstrWindowTest, RulerDoubleClicksSwitchTheScaleAddMarkersOrBeep) {
  CWnd* ruler = static_cast<CWnd*>(view->GetRuler());
  const int m = CLoopConstrView::MarkerBand();
  Show(AudioAt(0, 2.0, 0.0, 2.0));
  ASSERT_EQ(view->GetRulerMode(), CLoopConstrView::kRulerSamples);
  DoubleClick(ruler, 50, m + 4);
  EXPECT_EQ(view->GetRulerMode(), CLoopConstrView::kRulerBeats);
  DoubleClick(ruler, 50, m + 4);
  EXPECT_EQ(view->GetRulerMode(), CLoopConstrView::kRulerSamples);
  const int beeps = kv::ui::testing::BeepCount();
  DoubleClick(ruler, 50, m / 2);
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1) << "a clip that is no groove clip has no markers";

  view->OnLoopEnable();
  view->OnUpdate(nullptr, 14, nullptr);
  ASSERT_TRUE(view->IsLooping());
  view->SetTool(CLoopConstrView::kErase);
  const int steps = History().GetCount();
  DoubleClick(ruler, 14, m / 2);
  view->OnUpdate(nullptr, 14, nullptr);
  EXPECT_EQ(History().GetCount(), steps + 1);
  EXPECT_EQ(MarkerCount(CLoopMarkerManager::kUser), 1);
  EXPECT_EQ(view->GetTool(), CLoopConstrView::kSelect) << "a double click takes the select tool";
}

TEST_F(LoopConstrWindowTest, AMarkerDraggedLeftOfTheStartGoesAndAnErasedOneIsDisabled) {
  CWnd* ruler = static_cast<CWnd*>(view->GetRuler());
  const int m = CLoopConstrView::MarkerBand();
  Loop();
  view->AddMarkerAt(14);
  view->OnUpdate(nullptr, 14, nullptr);
  ASSERT_EQ(MarkerCount(CLoopMarkerManager::kUser), 1);
  int user = -1;
  for (int i = 0; i < view->GetMarkers()->GetMarkerCount(); ++i) {
    if (view->GetMarkers()->GetMarker(i).kind == CLoopMarkerManager::kUser) user = i;
  }
  const int x = view->Zoom().PixelOf(static_cast<LONGLONG>(view->GetMarkers()->GetMarker(user).time / view->UTicksPerSample()));
  ASSERT_GE(view->GetRuler()->HitMarker(x + 4, m / 2), 0);
  EXPECT_EQ(view->GetRuler()->HitMarker(x, m / 2 + 5), -1) << "five pixels below the band's middle";
  Drag(ruler, CPoint(x, m / 2), CPoint(-10, m / 2));
  view->OnUpdate(nullptr, 14, nullptr);
  EXPECT_EQ(MarkerCount(CLoopMarkerManager::kUser), 0);
  EXPECT_EQ(view->GetRuler()->GetMarkerIndex(), -1);

  view->SetTool(CLoopConstrView::kErase);
  const LoopMarker first = view->GetMarkers()->GetMarker(0);
  const int fx = view->Zoom().PixelOf(static_cast<LONGLONG>(first.time / view->UTicksPerSample()));
  Drag(ruler, CPoint(fx, m / 2), CPoint(fx, m / 2));
  view->OnUpdate(nullptr, 14, nullptr);
  EXPECT_NE(view->GetMarkers()->GetMarker(0).deleted, 0);
  view->SetTool(CLoopConstrView::kSelect);
  DoubleClick(ruler, fx, m / 2);
  view->OnUpdate(nullptr, 14, nullptr);
  EXPECT_EQ(view->GetMarkers()->GetMarker(0).deleted, 0) << "a double click enables it again";
}

TEST_F(LoopConstrWindowTest, DraggingTheEndLineSlipsTheClipInOneStep) {
  CStream* clip = Show(AudioAt(0, 2.0, 0.0, 1.0));
  CWnd* pane = static_cast<CWnd*>(view->GetPane());
  // One second of 44100 samples ends at pixel 110 (110.25) of the pane.
  EXPECT_EQ(view->HitSlipLine(CPoint(111, 20)), 2);
  EXPECT_EQ(view->HitSlipLine(CPoint(114, 20)), 0);
  const int steps = History().GetCount();
  Drag(pane, CPoint(110, 20), CPoint(165, 20));
  EXPECT_EQ(History().GetCount(), steps + 1);
  EXPECT_NE(History().GetUndoMenuText().find("Clip beschneiden"), std::string::npos);
  EXPECT_FALSE(view->IsSlipDragging());
  const CXTime o(clip->GetOffsetStart());
  EXPECT_NEAR(clip->GetLength().GetSeconds(&o), 1.5, 0.01);
}

}  // namespace

namespace {

using kv::ui::testing::PumpMessages;
using namespace kv::loopconstr;

// The loop manager in its floating frame: the two tool bars' fields, list and sliders hand their
// values to the view's edits, and a refused value shows the previous one again.
class LoopConstrFrameTest : public LoopConstrViewTest {
 protected:
  void SetUp() override {
    LoopConstrViewTest::SetUp();
    // The tips read the program's string tables.
    kv::app::InstallUiServices();
    doc->RemoveView(view);
    delete view;
    frame = new CLoopConstrViewFloatingFrame;
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CLoopConstrView);
    context.m_pCurrentDoc = doc.get();
    ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, &context));
    frame->InitialUpdateFrame(doc.get(), TRUE);
    frame->SetWindowPos(nullptr, 0, 0, 1400, 500, SWP_NOZORDER);
    view = frame->GetLoopView();
    ASSERT_NE(view, nullptr);
    PumpMessages();
  }
  void TearDown() override {
    if (frame != nullptr && frame->GetSafeHwnd() != nullptr) frame->DestroyWindow();
    view = nullptr;
    PumpMessages();
    kv::ui::SetStringSource(nullptr);
    LoopConstrViewTest::TearDown();
  }
  std::string Text(CWnd& wnd) {
    CString text;
    wnd.GetWindowText(text);
    return text.GetString();
  }
  // Types into a field and ends the entry with a key (a key-down, or a character when `ch`).
  void Type(UINT id, const char* text, UINT key, bool ch = false) {
    CToolbarEdit* field = frame->GetField(id);
    ASSERT_NE(field, nullptr);
    field->SetFocus();
    field->SetWindowText(text);
    if (ch) {
      field->SendMessage(WM_CHAR, key, 0);
    } else {
      MSG msg{field->GetSafeHwnd(), WM_KEYDOWN, key, 0, 0, {0, 0}};
      if (!field->PreTranslateMessage(&msg)) field->SendMessage(WM_KEYDOWN, key, 0);
    }
    PumpMessages();
    view->OnUpdate(nullptr, 14, nullptr);
  }
  std::string Field(UINT id) { return Text(*frame->GetField(id)); }

  CLoopConstrViewFloatingFrame* frame = nullptr;
};

TEST_F(LoopConstrFrameTest, TheBarsHoldTheirControlsInTheirItemsAndTheViewIsTold) {
  CLCVToolBar& bar1 = frame->GetToolBar1();
  CLCVToolBar& bar2 = frame->GetToolBar2();
  ASSERT_EQ(bar1.GetCount(), 19);
  ASSERT_EQ(bar2.GetCount(), 8);
  for (UINT id : {kFieldBeats, kFieldTempo, kListRefNote, kFieldCoarse, kFieldFine}) {
    CWnd* control = bar1.GetDlgItem(static_cast<int>(id));
    ASSERT_NE(control, nullptr) << id;
    CRect item, placed;
    bar1.GetItemRect(bar1.CommandToIndex(id), &item);
    control->GetWindowRect(&placed);
    bar1.ScreenToClient(&placed);
    EXPECT_EQ(placed.left, item.left) << id;
    EXPECT_LE(placed.right, item.right) << id << ": the spin control shares the item";
    EXPECT_EQ(bar1.GetButtonStyle(bar1.CommandToIndex(id)) & TBBS_SEPARATOR, TBBS_SEPARATOR) << id;
  }
  CComboBox& notes = frame->GetReferenceList();
  ASSERT_EQ(notes.GetCount(), 12);
  CString name;
  notes.GetLBText(10, name);
  EXPECT_EQ(std::string(name.GetString()), "G");
  EXPECT_EQ(notes.GetItemData(10), 10u);
  EXPECT_EQ(notes.GetCurSel(), 0);
  CToolBarSlider* resolution = frame->GetSlider(kSliderResolution);
  CToolBarSlider* threshold = frame->GetSlider(kSliderThreshold);
  ASSERT_NE(resolution, nullptr);
  ASSERT_NE(threshold, nullptr);
  EXPECT_EQ(resolution->GetRangeMax(), 7);
  EXPECT_EQ(resolution->GetPageSize(), 1);
  EXPECT_EQ(threshold->GetRangeMax(), 100);
  EXPECT_EQ(threshold->GetPageSize(), 10);
  EXPECT_EQ(Text(frame->GetResolutionLabel()), "Keine\u00A0Marken");
  EXPECT_EQ(Text(frame->GetThresholdLabel()), "Übergangserkennung 0%:");
  EXPECT_EQ(Field(kFieldBeats), "0") << "no clip";
  EXPECT_EQ(Field(kFieldTempo), "0.000");
  CString title;
  frame->GetTitle(title);
  EXPECT_NE(std::string(title.GetString()).find(" - Schleifen-Manager"), std::string::npos) << title.GetString();

  // Each field and slider carries its command's tip; the list has none.
  const std::pair<UINT, const char*> tips[] = {{kFieldBeats, "Schläge im Clip"},
                                               {kFieldTempo, "Originaltempo"},
                                               {kFieldCoarse, "Grobe Tonhöhe"},
                                               {kFieldFine, "Feinstimmung (Cent)"},
                                               {kSliderResolution, "Automatische Vorgabe-Markierung"},
                                               {kSliderThreshold, "Übergangserkennung"}};
  COurToolTipCtrl& controlTips = frame->GetControlTips();
  ASSERT_NE(controlTips.GetSafeHwnd(), nullptr);
  EXPECT_EQ(controlTips.GetToolCount(), 6);
  for (const auto& [id, expected] : tips) {
    CWnd* control = (id == kSliderResolution || id == kSliderThreshold ? bar2 : bar1).GetDlgItem(static_cast<int>(id));
    ASSERT_NE(control, nullptr) << id;
    char text[80] = {};
    TOOLINFOA info{};
    info.cbSize = sizeof info;
    info.hwnd = ::GetParent(control->GetSafeHwnd());
    info.uId = reinterpret_cast<UINT_PTR>(control->GetSafeHwnd());
    info.lpszText = text;
    controlTips.SendMessage(TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ(text, expected) << id;
  }

  // The loop button of the bar reaches the view; the fields show the loop's values.
  Show(AudioAt(0, 2.0, 0.0, 2.0));
  frame->SendMessage(WM_COMMAND, kCmdLoopEnable, 0);
  view->OnUpdate(nullptr, 14, nullptr);
  ASSERT_TRUE(view->IsLooping());
  EXPECT_EQ(Field(kFieldBeats), "4");
  EXPECT_EQ(Field(kFieldTempo), "120.000");
  EXPECT_EQ(Text(frame->GetResolutionLabel()), "Achtelnoten") << "a loop starts at resolution 4";
  EXPECT_EQ(frame->GetResolution(), 4);
  EXPECT_EQ(Text(frame->GetThresholdLabel()), "Übergangserkennung 90%:");
  EXPECT_EQ(kv::loopconstr::ResolutionText(8), "");
}

TEST_F(LoopConstrFrameTest, ATypedValueIsAppliedByTheKeysThatEndTheEntryOrPutBack) {
  Loop();
  struct Case {
    const char* what;
    UINT field;
    const char* typed;
    UINT key;
    bool ch;
    bool step;
    const char* shown;  // the field afterwards
    const char* box;    // the message, or null
  };
  const Case cases[] = {
      {"8 beats by Enter", kFieldBeats, "8", VK_RETURN, false, true, "8", nullptr},
      {"9 beats by Escape", kFieldBeats, "9", VK_ESCAPE, false, false, "8",
       "Der Wert von 'Schläge in Clip' für dazu, daß 'Original BPM' außerhalb des gültigen Bereichs kommt."},
      {"pasted letters by Space", kFieldBeats, "abc", ' ', true, false, "8",
       "Der Wert von 'Schläge in Clip' liegt außerhalb der gültigen Bereichs. Mögliche Werte liegen von 1 - 256."},
      {"tempo by Tab", kFieldTempo, "200", VK_TAB, false, true, "200.000", nullptr},
      {"tempo 250.01 by Down", kFieldTempo, "250.01", VK_DOWN, false, false, "200.000",
       "Der Wert von 'Original BPM' liegt außerhalb des gültigen Bereichs. Mögliche Werte liegen von  10.0 - 250.0."},
      {"an octave by Up", kFieldCoarse, "12", VK_UP, false, true, "12", nullptr},
      {"25 semitones silently", kFieldCoarse, "25", VK_RETURN, false, false, "12", nullptr},
      {"cents by a carriage return", kFieldFine, "-20", '\r', true, true, "-20.000", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.texts.clear();
    const int steps = History().GetCount();
    Type(c.field, c.typed, c.key, c.ch);
    EXPECT_EQ(History().GetCount(), steps + (c.step ? 1 : 0));
    EXPECT_EQ(Field(c.field), c.shown);
    if (c.box != nullptr) {
      ASSERT_EQ(boxes.texts.size(), 1u);
      EXPECT_EQ(boxes.texts[0], c.box);
    } else {
      EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    }
  }
  EXPECT_DOUBLE_EQ(view->GetLoopData()->GetOrigBPM(), 200.0);
  EXPECT_EQ(view->GetLoopData()->GetTransposeSemitones(), 12);
  EXPECT_NEAR(view->GetLoopData()->GetFineTuneCents(), -20.0, 1e-9);
  // Undo gives the fields the values back once the view hears of it.
  ASSERT_TRUE(History().Undo());
  view->OnUpdate(nullptr, 14, nullptr);
  EXPECT_EQ(Field(kFieldFine), "0.000");
  EXPECT_EQ(Field(kFieldCoarse), "12");

  // A key inside the text keeps the entry going: nothing is applied.
  CToolbarEdit* beats = frame->GetField(kFieldBeats);
  beats->SetFocus();
  beats->SetWindowText("6");
  beats->SetSel(1, 1);
  MSG left{beats->GetSafeHwnd(), WM_KEYDOWN, VK_LEFT, 0, 0, {0, 0}};
  EXPECT_FALSE(beats->PreTranslateMessage(&left));
  EXPECT_EQ(::GetFocus(), beats->GetSafeHwnd());
  beats->SetSel(0, 0);
  EXPECT_TRUE(beats->PreTranslateMessage(&left)) << "Left at the start ends the entry";
  PumpMessages();
  EXPECT_NE(::GetFocus(), beats->GetSafeHwnd());
  view->OnUpdate(nullptr, 14, nullptr);
  EXPECT_EQ(view->GetLoopData()->GetBeats(), 6u);
}

TEST_F(LoopConstrFrameTest, ASliderPreviewsWhileItMovesAndItsReleaseMakesOneStep) {
  Loop();
  CToolBarSlider* resolution = frame->GetSlider(kSliderResolution);
  const int steps = History().GetCount();
  resolution->SetPos(5);
  frame->GetToolBar2().SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 5), reinterpret_cast<LPARAM>(resolution->GetSafeHwnd()));
  EXPECT_EQ(History().GetCount(), steps) << "moving makes no step";
  EXPECT_EQ(Text(frame->GetResolutionLabel()), "16tel-Noten");
  int grid = 0;
  for (int i = 0; i < view->GetMarkers()->GetMarkerCount(); ++i) grid += view->GetMarkers()->GetMarker(i).kind != CLoopMarkerManager::kUser;
  EXPECT_EQ(grid, 15) << "the markers of the value shown";
  EXPECT_EQ(view->GetLoopData()->GetSliceDivision(), 4);
  OneStep("released", [&] { resolution->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(1, 1)); });
  EXPECT_EQ(view->GetLoopData()->GetSliceDivision(), 5);
  EXPECT_EQ(view->GetLoopData()->GetTransientSensitivity(), 90);

  CToolBarSlider* threshold = frame->GetSlider(kSliderThreshold);
  threshold->SetPos(40);
  frame->GetToolBar2().SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 40), reinterpret_cast<LPARAM>(threshold->GetSafeHwnd()));
  EXPECT_EQ(Text(frame->GetThresholdLabel()), "Übergangserkennung 40%:");
  OneStep("threshold released", [&] { threshold->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(1, 1)); });
  EXPECT_EQ(view->GetLoopData()->GetTransientSensitivity(), 40);
  EXPECT_EQ(view->GetLoopData()->GetSliceDivision(), 5);

  // The reference note list.
  view->OnFollowProjectPitch();
  view->OnUpdate(nullptr, 14, nullptr);
  OneStep("reference note", [&] {
    frame->GetReferenceList().SetCurSel(3);
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(kListRefNote, CBN_SELCHANGE), reinterpret_cast<LPARAM>(frame->GetReferenceList().GetSafeHwnd()));
  });
  EXPECT_EQ(view->GetLoopData()->GetRefPitch(), 3u);
  EXPECT_EQ(frame->GetReferenceNote(), 3);
}

TEST_F(LoopConstrFrameTest, ZoomKeysReachTheViewAndTheFrameKeepsItsMinimumSize) {
  const float before = view->Zoom().GetSamplesPerPixel();
  MSG key{view->GetSafeHwnd(), WM_KEYDOWN, VK_RIGHT, 0, 0, {0, 0}};
  kv::ui::testing::PressKey(VK_CONTROL);
  PumpMessages();
  EXPECT_TRUE(frame->PreTranslateMessage(&key));
  kv::ui::testing::ReleaseKey(VK_CONTROL);
  PumpMessages();
  EXPECT_LT(view->Zoom().GetSamplesPerPixel(), before) << "Ctrl+Right zooms in";
  ASSERT_TRUE(frame->OnCmdMsg(kCmdZoomOut, CN_COMMAND, nullptr, nullptr));
  EXPECT_FLOAT_EQ(view->Zoom().GetSamplesPerPixel(), before);

  const int b = CLoopConstrView::RulerUnit();
  CRect bar1, bar2;
  frame->GetToolBar1().GetWindowRect(&bar1);
  frame->GetToolBar2().GetWindowRect(&bar2);
  const int height = 7 * b + CLoopConstrView::MarkerBand() + b + bar1.Height() + bar2.Height();
  RECT dragged{100, 100, 110, 110};
  frame->SendMessage(WM_SIZING, 8, reinterpret_cast<LPARAM>(&dragged));
  EXPECT_EQ(dragged.right - dragged.left, 5 * b);
  EXPECT_EQ(dragged.bottom - dragged.top, height);
  EXPECT_EQ(dragged.left, 100) << "dragged at the lower right";
  RECT fromLeft{100, 100, 110, 110};
  kv::loopconstr::EnforceMinimumSize(&fromLeft, 4, 50, 60);
  EXPECT_EQ(fromLeft.left, 60);
  EXPECT_EQ(fromLeft.top, 50);
  EXPECT_EQ(fromLeft.right, 110);
}

}  // namespace
