// The clips pane as a drop target: clips moved and copied within the pane, clips pasted from
// another pane, files dropped by the shell, and the header reading that sizes a file drag.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "app/document/docfile.h"
#include "app/framework/importwave.h"
#include "edit/tools/waveopen.h"
#include <gtest/gtest.h>

#include "app/transport/tests/transport_fake.h"
#include "app/undo/undohistory.h"
#include "testing/auddocservices_stub.h"
#include "clipspane_fixture.h"
#include "platform/ui/afxole.h"
#include "platform/ui/dlgapi.h"
#include "views/trackview/tvsavedstate.h"

namespace {

// The imports asked for, with the hints that came before each.
struct ImportCall {
  std::string path;
  LONGLONG time;
  int track;
  int hintsBefore;
};
std::vector<ImportCall>* g_imports = nullptr;
HintSpy* g_spy = nullptr;
BOOL g_importWorks = TRUE;
BOOL FakeImport(CBaseDocument*, LPCSTR path, const CXTime& time, int track) {
  const int hints = g_spy != nullptr ? static_cast<int>(std::count(g_spy->hints.begin(), g_spy->hints.end(), 31)) : 0;
  g_imports->push_back({path, time.GetUTicks(), track, hints});
  return g_importWorks;
}

class ClipsDropTest : public ClipsPaneTest {
 protected:
  void SetUp() override {
    ClipsPaneTest::SetUp();
    g_imports = &imports;
    before = InstallWaveFileImporter(&FakeImport);
    CAppRegKey("DragDrop", TRUE).SetDword("AskEveryTime", 0);
  }
  void TearDown() override {
    InstallWaveFileImporter(before);
    g_imports = nullptr;
    g_spy = nullptr;
    CClipsView::SetDragLoop(nullptr);
    ClipsPaneTest::TearDown();
  }
  // Presses on the clip (the drag loop running nothing): the clip selected, the geometry taken.
  void Grab(CStream* clip) {
    CClipsView::SetDragLoop([](CClipsView*, COleDataSource*) { return DROPEFFECT_NONE; });
    pane->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(Middle(clip).x, Middle(clip).y));
    pane->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(Middle(clip).x, Middle(clip).y));
    pane->RecordDragGeometry(Middle(clip), FALSE);
  }
  // The clips' (track, start tick) with events, in track and time order.
  std::vector<std::pair<int, LONGLONG>> Layout() {
    std::vector<std::pair<int, LONGLONG>> out;
    for (const auto& [key, track] : doc->GetTrackMap()) {
      for (int i = 0; i < track->GetStreams()->GetCount(); ++i) {
        CStream* s = track->GetStreams()->GetItem(i);
        if (s->GetEventCount() > 0) out.emplace_back(key, s->GetOffsetStart().GetUTicks() / kU);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string ProjectBytes() {
    const std::string path = (dir / "project.mid").string();
    EXPECT_EQ(kv::doc::WriteSeqFile(seq, path.c_str(), CSeq::kFormatMidi1), kv::doc::kFileOk);
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void Drop(const std::vector<std::string>& paths, CPoint client) {
    CPoint screen = client;
    pane->ClientToScreen(&screen);
    kv::ui::PostDroppedFiles(pane->GetSafeHwnd(), screen, paths);
    Pump();
  }
  std::vector<ImportCall> imports;
  WaveFileImporter before = nullptr;
};

using Layout_ = std::vector<std::pair<int, LONGLONG>>;

TEST_F(ClipsDropTest, ClipsDroppedOnTheirOwnPaneMoveOrCopyAsOneStepAndReportCopy) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1, 2}));
  const int bar = X(3840 * kU) - X(0);
  struct Case {
    const char* what;
    int dx, row;
    DWORD keys;
    DROPEFFECT offered, answer;
    Layout_ after;
  };
  const Case cases[] = {
      {"a bar later on row 1", bar, 1, 0, DROPEFFECT_MOVE, DROPEFFECT_COPY, {{1, 7680}}},
      {"Ctrl copies", bar, 1, MK_CONTROL, DROPEFFECT_COPY, DROPEFFECT_COPY, {{0, 3840}, {1, 7680}}},
      {"nowhere else", 0, 0, 0, DROPEFFECT_MOVE, DROPEFFECT_NONE, {{0, 3840}}},
      {"far left: time 0", -20 * bar, 0, 0, DROPEFFECT_MOVE, DROPEFFECT_COPY, {{0, 0}}},
  };
  for (const Case& c : cases) {
    for (CTrack* track : {seq->GetTrack(0), seq->GetTrack(1), seq->GetTrack(2)}) {
      while (track->GetStreams()->GetCount() > 0) CStream::Destroy(track->GetStreams()->GetItem(0));
    }
    selection->DeselectAll();
    CStream* a = Notes(0, "A", 3840, 960, 2);
    Pump();
    Grab(a);
    const std::string bytes = ProjectBytes();
    const int steps = doc->GetUndoHistory().GetCount();
    CClipsViewDataSource source(pane);
    COleDataObject data(&source);
    const CPoint at(Middle(a).x + c.dx, (Row(c.row).top + Row(c.row).bottom) / 2);
    EXPECT_EQ(pane->OnDragEnter(&data, c.keys, at), (c.keys & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE) << c.what;
    EXPECT_NE(pane->GetFeedbackShown(), 0) << c.what;
    EXPECT_EQ(pane->OnDropEx(&data, c.offered, DROPEFFECT_COPY | DROPEFFECT_MOVE, at), c.answer) << c.what;
    EXPECT_EQ(pane->GetFeedbackShown(), 0) << c.what;
    EXPECT_EQ(Layout(), c.after) << c.what;
    if (c.answer == DROPEFFECT_NONE) {
      EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps) << c.what;
      continue;
    }
    // One step, undone and redone exactly.
    const std::string after = ProjectBytes();
    ASSERT_EQ(doc->GetUndoHistory().GetCount(), steps + 1) << c.what;
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_TRUE(ProjectBytes() == bytes) << c.what;
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_TRUE(ProjectBytes() == after) << c.what;
  }
}

SHORT g_shift = 0;
SHORT ShiftKeys(int vk) { return vk == VK_SHIFT ? g_shift : 0; }

TEST_F(ClipsDropTest, ShiftHoldsTheTimeAndTheFeedbackFollowsThePointer) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1, 2}));
  CStream* a = Notes(0, "A", 3840, 960, 2);
  Grab(a);
  CClipsViewDataSource source(pane);
  COleDataObject data(&source);
  const int bar = X(3840 * kU) - X(0);
  const CPoint at(Middle(a).x + bar, (Row(2).top + Row(2).bottom) / 2);
  CClipsView::SetKeyStateSource(&ShiftKeys);
  g_shift = static_cast<SHORT>(0x8000);
  pane->OnDragEnter(&data, MK_SHIFT, at);
  EXPECT_EQ(pane->GetFeedbackTime(), 3840 * kU);
  EXPECT_EQ(pane->GetFeedbackRow(), 2);
  EXPECT_NEAR(static_cast<double>(pane->FeedbackBand().start), 3840.0 * kU, static_cast<double>(pane->GetRuler()->XToTime(1)));
  EXPECT_EQ(pane->FeedbackBand().top, 2);
  EXPECT_EQ(pane->OnDropEx(&data, DROPEFFECT_MOVE, DROPEFFECT_COPY | DROPEFFECT_MOVE, at), DROPEFFECT_COPY);
  g_shift = 0;
  CClipsView::SetKeyStateSource(nullptr);
  EXPECT_EQ(Layout(), (Layout_{{2, 3840}}));
  // While Shift holds the time the pane does not scroll sideways.
  EXPECT_EQ(pane->OnDragScroll(MK_SHIFT, CPoint(2, 50)), DROPEFFECT_NONE);
  EXPECT_EQ(pane->OnDragScroll(MK_SHIFT, CPoint(200, 2)), DROPEFFECT_SCROLL);
  EXPECT_EQ(pane->OnDragScroll(0, CPoint(2, 50)), DROPEFFECT_SCROLL);
}

TEST_F(ClipsDropTest, ClipsFromAnotherProjectArePastedUnlessTheAskedOptionsAreCancelled) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  CStream* a = Notes(0, "A", 3840, 960, 2);
  Grab(a);
  CClipsView* from = pane;
  CKorvantaDoc* first = doc;
  first->SetModifiedFlag(TRUE);
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  ASSERT_NE(doc, first);
  CClipsViewDataSource source(from);
  COleDataObject data(&source);
  const CPoint at(X(7680 * kU) + from->GetDragFields().m_nDragOffsetX, (Row(1).top + Row(1).bottom) / 2);
  // Asked each time and cancelled: nothing.
  CAppRegKey("DragDrop", TRUE).SetDword("AskEveryTime", 1);
  ASSERT_EQ(pane->OnDragEnter(&data, 0, at), DROPEFFECT_MOVE);
  {
    kvtest::ModalScript cancel({[](HWND d) { kvtest::ClickControl(d, IDCANCEL); }});
    EXPECT_EQ(pane->OnDropEx(&data, DROPEFFECT_MOVE, DROPEFFECT_COPY | DROPEFFECT_MOVE, at), DROPEFFECT_NONE);
    EXPECT_EQ(cancel.StepsRun(), 1);
  }
  EXPECT_TRUE(Layout().empty());
  CAppRegKey("DragDrop", TRUE).SetDword("AskEveryTime", 0);
  const int steps = doc->GetUndoHistory().GetCount();
  ASSERT_EQ(pane->OnDragEnter(&data, MK_CONTROL, at), DROPEFFECT_COPY);
  EXPECT_EQ(pane->OnDropEx(&data, DROPEFFECT_COPY, DROPEFFECT_COPY | DROPEFFECT_MOVE, at), DROPEFFECT_COPY);
  EXPECT_EQ(Layout(), (Layout_{{1, 7680}}));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 1);
  EXPECT_EQ(first->GetTrackMap().at(0)->GetStreams()->GetItem(0)->GetEventCount(), 2) << "the source keeps its clip";
  // Data of no known format is refused.
  COleDataSource text;
  text.CacheData(CF_TEXT, "x", 1);
  COleDataObject plain(&text);
  EXPECT_EQ(pane->OnDragEnter(&plain, 0, at), DROPEFFECT_NONE);
  EXPECT_EQ(pane->OnDropEx(&plain, DROPEFFECT_MOVE, DROPEFFECT_MOVE, at), DROPEFFECT_NONE);
}

// The audio document services as far as a drop asks them: each project's sample rate.
class RateServices final : public kvtest::AudDocumentServicesStub {
 public:
  LONG GetSampleRate(const CAudDocument* document) override {
    const auto at = rates.find(document);
    return at != rates.end() ? at->second : 44100;
  }
  std::map<const CAudDocument*, LONG> rates;
};

TEST_F(ClipsDropTest, ClipsOfAProjectAtAnotherSampleRateAreRefused) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  CStream* a = Notes(0, "A", 3840, 960, 2);
  Grab(a);
  CClipsView* from = pane;
  CSeq* fromSeq = seq;
  doc->SetModifiedFlag(TRUE);
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  RateServices services;
  services.rates[fromSeq->m_pAudDoc] = 48000;
  services.rates[seq->m_pAudDoc] = 44100;
  kv::audio::SetAudDocumentServices(&services);
  struct Uninstall {
    ~Uninstall() { kv::audio::SetAudDocumentServices(nullptr); }
  } uninstall;
  CClipsViewDataSource source(from);
  COleDataObject data(&source);
  const CPoint at(X(7680 * kU) + from->GetDragFields().m_nDragOffsetX, (Row(1).top + Row(1).bottom) / 2);
  EXPECT_EQ(pane->OnDragEnter(&data, 0, at), DROPEFFECT_NONE);
  EXPECT_EQ(pane->OnDragOver(&data, 0, at), DROPEFFECT_NONE);
  EXPECT_EQ(pane->OnDropEx(&data, DROPEFFECT_MOVE, DROPEFFECT_COPY | DROPEFFECT_MOVE, at), DROPEFFECT_NONE);
  EXPECT_TRUE(Layout().empty());
  // At the same rate the same drag is taken.
  services.rates[fromSeq->m_pAudDoc] = 44100;
  EXPECT_EQ(pane->OnDragEnter(&data, 0, at), DROPEFFECT_MOVE);
  // The paste itself runs without an engine, as the rest of these tests.
  kv::audio::SetAudDocumentServices(nullptr);
  EXPECT_EQ(pane->OnDropEx(&data, DROPEFFECT_MOVE, DROPEFFECT_COPY | DROPEFFECT_MOVE, at), DROPEFFECT_MOVE);
  EXPECT_EQ(Layout(), (Layout_{{1, 7680}}));
}

TEST_F(ClipsDropTest, DroppedMediaFilesGoOnConsecutiveTracksAtOneSnappedTime) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1, 2, 3}));
  HintSpy spy;
  doc->AddView(&spy);
  g_spy = &spy;
  const int y1 = (Row(1).top + Row(1).bottom) / 2;
  Drop({"/tmp/A.WAV", "/tmp/b.wav", "/tmp/c.Wav"}, CPoint(X(3900 * kU), y1));
  ASSERT_EQ(imports.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(imports[static_cast<size_t>(i)].track, 1 + i);
    EXPECT_EQ(imports[static_cast<size_t>(i)].time, pane->GetRuler()->GetSnapGrid().SnapTime(
                                                        pane->GetRuler()->XToTime(X(3900 * kU))));
    EXPECT_EQ(imports[static_cast<size_t>(i)].hintsBefore, i + 1) << "hint 31 before each import";
  }
  EXPECT_EQ(imports[1].path, "/tmp/b.wav");
  // Below the last track: the track count; left of time 0: time 0.
  imports.clear();
  Drop({"/tmp/d.aiff"}, CPoint(-30, Row(3).bottom + 60));
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].track, 4);
  EXPECT_EQ(imports[0].time, 0);
  // A path longer than 260 characters arrives whole (cut short it could name another file).
  imports.clear();
  const std::string longPath = "/tmp/" + std::string(300, 'x') + ".wav";
  Drop({longPath}, CPoint(X(3900 * kU), y1));
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].path, longPath);
  // A media file with another file: the warning, nothing imported.
  imports.clear();
  Drop({"/tmp/a.wav", "/tmp/p.prj"}, CPoint(X(3900 * kU), y1));
  EXPECT_TRUE(imports.empty());
  EXPECT_EQ(app.warnings, (std::vector<UINT>{16597}));
  doc->RemoveView(&spy);
}

TEST_F(ClipsDropTest, APlayingTransportStopsForTheDropAndStartsAgainOnlyAfterAnImport) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  kvtest::FakeTransport fake;
  kv::transport::InstallPort(&fake);
  kv::transport::InstallHost(&fake);
  SetActiveSeq(seq);
  for (BOOL works : {TRUE, FALSE}) {
    g_importWorks = works;
    g_bPlaying = TRUE;
    fake.running = true;
    fake.log.clear();
    Drop({"/tmp/a.wav"}, CPoint(X(3840 * kU), (Row(1).top + Row(1).bottom) / 2));
    const std::string log = ::testing::PrintToString(fake.log);
    EXPECT_NE(std::find(fake.log.begin(), fake.log.end(), "stop"), fake.log.end()) << works << log;
    EXPECT_EQ(std::find(fake.log.begin(), fake.log.end(), "start") != fake.log.end(), works != FALSE) << works << log;
  }
  g_importWorks = TRUE;
  g_bPlaying = FALSE;
  SetActiveSeq(nullptr);
  kv::transport::InstallPort(nullptr);
  kv::transport::InstallHost(nullptr);
}

TEST_F(ClipsDropTest, OneOtherFileIsMergedAndAFailedMergeChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  Notes(0, "A", 0, 960, 2);
  // A file no reader takes.
  const std::string junk = (dir / "noise.xyz").string();
  std::ofstream(junk, std::ios::binary) << std::string(300, '\x5a');
  const std::string bytes = ProjectBytes();
  const int steps = doc->GetUndoHistory().GetCount();
  Drop({junk}, CPoint(X(3840 * kU), (Row(1).top + Row(1).bottom) / 2));
  EXPECT_TRUE(ProjectBytes() == bytes);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps);
  EXPECT_TRUE(imports.empty());
  // A MIDI file (this project's) is merged and pasted at the drop point as one step.
  const std::string song = (dir / "song.mid").string();
  ASSERT_EQ(kv::doc::WriteSeqFile(seq, song.c_str(), CSeq::kFormatMidi1), kv::doc::kFileOk);
  Drop({song}, CPoint(X(3840 * kU), (Row(1).top + Row(1).bottom) / 2));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 1);
  bool pasted = false;
  for (const auto& [key, start] : Layout()) pasted |= key == 1 && start >= 3840;
  EXPECT_TRUE(pasted) << ::testing::PrintToString(Layout());
}

// A WAV file: the header, a loop chunk when beats > 0, and frames of 16-bit stereo silence.
std::string Wave(int frames, int beats) {
  auto le32 = [](std::string* s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
  };
  auto le16 = [](std::string* s, uint16_t v) {
    s->push_back(static_cast<char>(v));
    s->push_back(static_cast<char>(v >> 8));
  };
  std::string body = "WAVEfmt ";
  le32(&body, 16);
  le16(&body, 1);
  le16(&body, 2);
  le32(&body, 44100);
  le32(&body, 44100 * 4);
  le16(&body, 4);
  le16(&body, 16);
  if (beats > 0) {
    body += "acid";
    le32(&body, 24);
    le32(&body, 0);        // flags
    le16(&body, 60);       // root note
    le16(&body, 0x8000);
    le32(&body, 0);
    le32(&body, static_cast<uint32_t>(beats));
    le16(&body, 4);
    le16(&body, 4);
    le32(&body, 0x42f00000);  // 120.0f
  }
  body += "data";
  le32(&body, static_cast<uint32_t>(frames * 4));
  body += std::string(static_cast<size_t>(frames) * 4, '\0');
  std::string file = "RIFF";
  le32(&file, static_cast<uint32_t>(body.size()));
  return file + body;
}

TEST_F(ClipsDropTest, AFileDragIsSizedByItsLongestHeaderAndDamagedHeadersGiveNoLength) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1, 2}));
  const std::string plain = (dir / "plain.wav").string(), loop = (dir / "loop.WAV").string();
  std::ofstream(plain, std::ios::binary) << Wave(44100, 0);
  std::ofstream(loop, std::ios::binary) << Wave(1000, 8);
  CXTime second(seq->GetTimeConverter());
  second.SetSamples(44100, 0);
  EXPECT_EQ(pane->FileDragLength(plain), second.GetUTicks());
  EXPECT_EQ(pane->FileDragLength(loop), 8 * 960 * kU) << "a loop: its beats";
  // A file list: the longest file wide, 18 pixels a media file, from the pointer's row.
  COleDataSource files;
  CPoint at(X(1920 * kU), (Row(1).top + Row(1).bottom) / 2), screen = at;
  pane->ClientToScreen(&screen);
  files.CacheGlobalData(static_cast<CLIPFORMAT>(CF_HDROP),
                        kv::ui::MakeDroppedFiles(pane->GetSafeHwnd(), screen, {plain, loop, (dir / "x.txt").string()}));
  COleDataObject data(&files);
  EXPECT_EQ(pane->OnDragEnter(&data, 0, at), DROPEFFECT_COPY);
  EXPECT_EQ(pane->GetDragFields().m_nBlockWidth, pane->GetRuler()->TimeToX(std::max(second.GetUTicks(), 8 * 960 * kU)));
  EXPECT_EQ(pane->GetDragFields().m_nBlockHeight, 36);
  EXPECT_EQ(pane->GetDragFields().m_nRowsCovered, 2);
  EXPECT_EQ(pane->GetDragFields().m_llDragStartTime, pane->GetRuler()->GetSnapGrid().SnapTime(1920 * kU));

  // Seeded damage: cut anywhere before the end of the data header, or bytes changed; the reader
  // never reads outside the file (the sanitizer watches) and a cut header has no length.
  const std::string whole = Wave(64, 4);
  const size_t dataEnd = whole.find("data") + 8;
  std::mt19937 random(116);
  const std::string path = (dir / "damaged.wav").string();
  for (int round = 0; round < 300; ++round) {
    std::string bytes = whole;
    const bool cut = round % 2 == 0;
    if (cut) {
      bytes.resize(std::uniform_int_distribution<size_t>(0, dataEnd - 1)(random));
    } else {
      for (int k = 0; k < 4; ++k)
        bytes[std::uniform_int_distribution<size_t>(0, dataEnd - 1)(random)] = static_cast<char>(random());
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const LONGLONG length = pane->FileDragLength(path);
    if (cut) EXPECT_EQ(length, 0) << "cut at " << bytes.size();
    EXPECT_GE(length, 0);
  }
}

TEST_F(ClipsDropTest, MovedToTheGridTheBlocksStartLandsOnTheGridPoint) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  CSnapGrid& grid = pane->GetRuler()->GetSnapGrid();
  grid.m_bOn = TRUE;
  grid.SetMode(CSnapGrid::kMusical);
  grid.m_nResolution = 3840;  // a bar
  pane->GetRuler()->m_nMoveMode = 1;
  // Off the grid, held at its middle: the pointer lies half a clip into the block.
  CStream* a = Notes(0, "A", 960, 960, 2);
  Grab(a);
  ASSERT_GT(pane->GetDragFields().m_llDragOriginTime, 0);
  CClipsViewDataSource source(pane);
  COleDataObject data(&source);
  const CPoint at(X(7680 * kU) + pane->GetDragFields().m_nDragOffsetX + 2, (Row(0).top + Row(0).bottom) / 2);
  ASSERT_EQ(pane->OnDragEnter(&data, 0, at), DROPEFFECT_MOVE);
  EXPECT_EQ(pane->GetFeedbackTime(), 7680 * kU);
  // The frame stands where the block will land: from the feedback time (to a pixel), one row.
  const TimeBand frame = pane->FeedbackBand();
  EXPECT_NEAR(static_cast<double>(frame.start), 7680.0 * kU, static_cast<double>(pane->GetRuler()->XToTime(1)));
  EXPECT_EQ(frame.end - frame.start, 960 * kU);
  EXPECT_EQ(frame.top, 0);
  EXPECT_EQ(frame.bottom, 0);
  EXPECT_EQ(pane->OnDropEx(&data, DROPEFFECT_MOVE, DROPEFFECT_COPY | DROPEFFECT_MOVE, at), DROPEFFECT_COPY);
  // Where the feedback showed it: the pointer's offset in the block is not taken off again.
  EXPECT_EQ(Layout(), (Layout_{{0, 7680}}));
}

class ClipsDropCrossfadeTest : public ClipEditPreviewTest {
 protected:
  void SetUp() override {
    ClipEditPreviewTest::SetUp();
    CAppRegKey("DragDrop", TRUE).SetDword("AskEveryTime", 0);
  }
  void TearDown() override {
    g_bAutoCrossfade = FALSE;
    kv::trackview::DefaultFadeCurves() = {};
    ClipEditPreviewTest::TearDown();
  }
};

TEST_F(ClipsDropCrossfadeTest, AClipPastedOverAnotherCrossfadesWithTheDefaultCrossfadeCurves) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* a = Audio(0, 1.0, 3.0, 0.0, 0.0);
  selection->SelectClip(a);
  pane->RecordDragGeometry(Middle(a), FALSE);
  CClipsView* from = pane;
  doc->SetModifiedFlag(TRUE);
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* b = Audio(0, 0.0, 2.0, 0.0, 0.0);
  pane->GetRuler()->GetSnapGrid().m_bOn = FALSE;
  g_bAutoCrossfade = TRUE;
  // Slow in, fast out: neither the plain paste's linear curves nor the defaults.
  kv::trackview::DefaultFadeCurves().crossIn = -2;
  kv::trackview::DefaultFadeCurves().crossOut = 2;
  CClipsViewDataSource source(from);
  COleDataObject data(&source);
  const CPoint at(X(Seconds(1.0).GetUTicks()) + from->GetDragFields().m_nDragOffsetX, Middle(b).y);
  ASSERT_EQ(pane->OnDragEnter(&data, MK_CONTROL, at), DROPEFFECT_COPY);
  ASSERT_EQ(pane->OnDropEx(&data, DROPEFFECT_COPY, DROPEFFECT_COPY | DROPEFFECT_MOVE, at), DROPEFFECT_COPY);
  KVArray<CStream*>* streams = seq->GetTrack(0)->GetStreams();
  ASSERT_EQ(streams->GetCount(), 2);
  CStream* pasted = streams->GetItem(0) == b ? streams->GetItem(1) : streams->GetItem(0);
  ASSERT_NE(pasted->GetClipPtr(), nullptr);
  LONG in = 0, out = 0;
  pasted->GetClipPtr()->GetFadeCurves(&in, &out);
  EXPECT_EQ(in, -2) << "the later clip fades in on the default crossfade curve";
  b->GetClipPtr()->GetFadeCurves(&in, &out);
  EXPECT_EQ(out, 2) << "the earlier one fades out on it";
}

}  // namespace
