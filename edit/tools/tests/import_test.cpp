#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "edit/tools/waveopen.h"
#include "app/shell/transportflags.h"
#include "app/undo/composite.h"
#include "base/threadmsg.h"
#include "core/event.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "tools_fixture.h"
#include "app/undo/xfadeclip.h"
#include "edit/tools/audioimportsteps.h"

namespace {

using kvtest::ClipOf;
using kvtest::FakeClip;

// An undo action that only says whether it is in force.
class Marker : public CUndoAction {
 public:
  explicit Marker(bool* inForce) : m_inForce(inForce) {
    *m_inForce = true;
    m_state = kDone;
  }
  std::string GetName() override { return "marker"; }
  BOOL Undo() override {
    *m_inForce = false;
    m_state = kUndone;
    return TRUE;
  }
  BOOL Redo() override {
    *m_inForce = true;
    m_state = kDone;
    return TRUE;
  }

 private:
  bool* m_inForce;
};

struct Insert {
  int index;
  std::string name;
  int port;
  double volume;
  double pan;
  std::vector<std::int16_t> samples;
  bool inForce = false;
};

class ImportTest : public kvtest::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    g_bSplitStereo = TRUE;
    g_bAutoCrossfade = FALSE;
    std::vector<std::int16_t> stereo;
    for (int i = 0; i < 100; ++i) {
      stereo.push_back(static_cast<std::int16_t>(i));
      stereo.push_back(static_cast<std::int16_t>(-i));
    }
    ASSERT_TRUE(kvtest::WriteWave16(File("Song.wav"), 2, 44100, stereo));
    ASSERT_TRUE(kvtest::WriteWave16(File("Mono.wav"), 1, 44100, std::vector<std::int16_t>(50, 7)));
  }
  void TearDown() override {
    kv::app::InstallAudioImportSteps({});
    CCmdXFadeClip::InstallWork(nullptr);
    g_bSplitStereo = FALSE;
    g_bAutoCrossfade = FALSE;
    doc.reset();
    ToolsTest::TearDown();
  }
  CTrack* Track(int index, bool audio) {
    CTrack* track = CTrack::Create(seq, index, 0);
    if (audio) track->SetPort(-1);
    doc->RebuildTrackMap();
    return track;
  }
  // The insert step recorded; the call numbered failAt (from 1) fails after its action went in.
  // With makeTracks the step puts an audio track at the end, as the real one does for an index
  // past the last track.
  void RecordInserts(int failAt = 0, bool makeTracks = false) {
    kv::app::AudioImportSteps steps;
    steps.insertAudioTrack = [this, failAt, makeTracks](CKorvantaDoc*, CUndoComposite* composite, int index,
                                                        const char* name, int port, double volume, double pan,
                                                        CAudEvent* audio, const CXTime&) {
      inserts.push_back({index, name, port, volume, pan, dynamic_cast<FakeClip*>(audio)->samples});
      if (makeTracks) Track(index, true);
      composite->Add(new Marker(&inserts.back().inForce));
      if (static_cast<int>(inserts.size()) == failAt) {
        composite->UndoAndClear();
        return FALSE;
      }
      return TRUE;
    };
    kv::app::InstallAudioImportSteps(steps);
  }
  CXTime Now() const { return CXTime(seq->GetTimeServer(), static_cast<TIME>(960)); }

  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
  std::deque<Insert> inserts;
};

TEST_F(ImportTest, SplitStereoNamesBothEventsAndMonoKeepsTheTitle) {
  CEvent first(CEvent::kAudio);
  CEvent second(CEvent::kAudio);
  CString path(File("Song.wav").c_str());
  ASSERT_TRUE(ImportAudioFile(seq, &first, &second, &path, FALSE));
  EXPECT_STREQ(ClipOf(first)->GetName(), "Song1");
  EXPECT_STREQ(ClipOf(second)->GetName(), "Song2");
  EXPECT_EQ(ClipOf(second)->samples[3], -3);

  CEvent whole(CEvent::kAudio);
  CEvent unused(CEvent::kAudio);
  ASSERT_TRUE(ImportAudioFile(seq, &whole, &unused, &path, TRUE));  // no split asked
  EXPECT_STREQ(ClipOf(whole)->GetName(), "Song");
  EXPECT_EQ(ClipOf(whole)->channels, 2);
  EXPECT_EQ(ClipOf(unused)->GetDuration(), 0);

  CEvent note(CEvent::kNote);
  EXPECT_FALSE(ImportAudioFile(seq, &note, nullptr, &path, FALSE));
}

TEST_F(ImportTest, EngineErrorsAreReportedButACancelIsSilent) {
  kvtest::RecordingService service;
  std::ofstream(File("bad.wav")) << "not a wave file";
  CEvent first(CEvent::kAudio);
  CString bad(File("bad.wav").c_str());
  EXPECT_FALSE(ImportAudioFile(seq, &first, nullptr, &bad, FALSE));
  ASSERT_EQ(service.texts.size(), 1u);

  // A user's cancel in the engine's progress: no message, no media import.
  CString good(File("Mono.wav").c_str());
  class AbortClip final : public kvtest::FakeClip {
   public:
    CAudEvent* CreateClone() const override { return new AbortClip(*this); }
    int ImportRiffWave(CAudDocument*, const char*, CAudEvent*, LONG, int, int, LONGLONG*) override {
      kvtest::FakeEngineError() = E_ABORT;
      return 0;
    }
    HRESULT ImportMediaFile(CAudDocument*, const char*, CAudEvent*, int, int, LONGLONG*) override {
      ++mediaImports;
      return E_FAIL;
    }
    int mediaImports = 0;
  };
  auto* clip = new AbortClip;
  CEvent cancelled(CEvent::kAudio);
  cancelled.SetAudEvent(clip);
  CAudEvent::Destroy(clip);
  EXPECT_FALSE(ImportAudioFile(seq, &cancelled, nullptr, &good, FALSE));
  EXPECT_EQ(dynamic_cast<AbortClip*>(cancelled.GetAudEvent())->mediaImports, 0);
  EXPECT_EQ(service.texts.size(), 1u);
}

TEST_F(ImportTest, StereoBeforeAMidiTrackInsertsTwoPannedTracks) {
  Track(0, false);
  Track(1, true);
  Track(2, false);
  RecordInserts();
  ImportAudioIntoTrack(doc.get(), 1, Now(), File("Song.wav").c_str(), FALSE);
  ASSERT_EQ(inserts.size(), 2u);
  EXPECT_EQ(inserts[0].index, 1);
  EXPECT_EQ(inserts[0].name, "Song(L)");
  EXPECT_EQ(inserts[0].pan, 0.0);
  EXPECT_EQ(inserts[1].index, 2);
  EXPECT_EQ(inserts[1].name, "Song(R)");
  EXPECT_EQ(inserts[1].pan, 1.0);
  for (const Insert& insert : inserts) {
    EXPECT_EQ(insert.port, -1);
    EXPECT_DOUBLE_EQ(insert.volume, 101.0 / 127.0);
    EXPECT_EQ(insert.samples.size(), 100u);
  }
  EXPECT_EQ(inserts[1].samples[5], -5);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), "Event einfügen");
}

TEST_F(ImportTest, MonoAtAMidiTrackInsertsOneCentredTrackAndSwitchesAnIdleClockToAudio) {
  Track(0, false);
  Track(1, false);
  RecordInserts();
  ASSERT_EQ(seq->m_nClock, CSeq::kClockInternal);
  ImportAudioIntoTrack(doc.get(), 0, Now(), File("Mono.wav").c_str(), FALSE);
  ASSERT_EQ(inserts.size(), 1u);
  EXPECT_EQ(inserts[0].index, 0);
  EXPECT_EQ(inserts[0].name, "Mono");
  EXPECT_EQ(inserts[0].pan, 0.5);
  EXPECT_EQ(seq->m_nClock, CSeq::kClockAudio);
  EXPECT_TRUE(doc->IsModified());
}

TEST_F(ImportTest, IndexIsClampedAndAnEmptyProjectTakesIndexZero) {
  RecordInserts();
  ImportAudioIntoTrack(doc.get(), 5, Now(), File("Mono.wav").c_str(), FALSE);
  ASSERT_EQ(inserts.size(), 1u);
  EXPECT_EQ(inserts[0].index, 0);
  Track(0, false);
  Track(1, false);
  ImportAudioIntoTrack(doc.get(), 40, Now(), File("Mono.wav").c_str(), FALSE);
  ASSERT_EQ(inserts.size(), 2u);
  EXPECT_EQ(inserts[1].index, 2);
}

// The row below the last track is where a drop there puts the file: on new tracks after the last,
// never into the last track nor ahead of it.
TEST_F(ImportTest, AnIndexPastTheLastTrackPutsNewTracksAfterIt) {
  struct Case {
    const char* what;
    std::vector<bool> tracks;  // audio or MIDI, from index 0
    int index;
    const char* file;
    std::vector<int> inserted;
  };
  const Case cases[] = {
      {"below an audio track", {true}, 1, "Mono.wav", {1}},
      {"below a MIDI track", {true, false}, 2, "Mono.wav", {2}},
      {"far below", {false, true}, 9, "Mono.wav", {2}},
      {"a split stereo file below two audio tracks", {true, true}, 2, "Song.wav", {2, 3}},
      {"the last audio track itself", {false, true}, 1, "Mono.wav", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    std::vector<CTrack*> tracks;
    for (int i = 0; i < static_cast<int>(c.tracks.size()); ++i) tracks.push_back(Track(i, c.tracks[i]));
    inserts.clear();
    RecordInserts();
    ImportAudioIntoTrack(doc.get(), c.index, Now(), File(c.file).c_str(), FALSE);
    std::vector<int> inserted;
    for (const Insert& insert : inserts) inserted.push_back(insert.index);
    EXPECT_EQ(inserted, c.inserted);
    // Only an import into the last track itself gives it a clip.
    EXPECT_EQ(tracks.back()->GetStreams()->GetCount(), c.inserted.empty() ? 1 : 0);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
  }
}

// Two files dropped on the first row of a new project are imported one after the other, onto the
// drop row and the row after it: the second must not go into the track the first just made.
TEST_F(ImportTest, TwoFilesImportedOntoRowsOneAndTwoOfANewProjectMakeTwoTracks) {
  RecordInserts(0, true);
  ImportAudioIntoTrack(doc.get(), 0, Now(), File("Mono.wav").c_str(), FALSE);
  ImportAudioIntoTrack(doc.get(), 1, Now(), File("Mono.wav").c_str(), FALSE);
  ASSERT_EQ(inserts.size(), 2u);
  EXPECT_EQ(inserts[0].index, 0);
  EXPECT_EQ(inserts[1].index, 1);
  EXPECT_EQ(doc->GetTrackMap().size(), 2u);
  EXPECT_EQ(seq->GetTrack(0)->GetStreams()->GetCount(), 0) << "the second file went into the first track";
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 2);
}

TEST_F(ImportTest, AFailingSecondInsertLeavesNothing) {
  Track(0, false);
  RecordInserts(2);
  g_bPlaying = FALSE;
  ImportAudioIntoTrack(doc.get(), 0, Now(), File("Song.wav").c_str(), FALSE);
  ASSERT_EQ(inserts.size(), 2u);
  EXPECT_FALSE(inserts[0].inForce);
  EXPECT_FALSE(inserts[1].inForce);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  EXPECT_EQ(seq->m_nClock, CSeq::kClockInternal);
  EXPECT_FALSE(doc->IsModified());
}

TEST_F(ImportTest, StereoAtTwoAudioTracksAddsAClipToEachAsOneUndoStep) {
  CTrack* left = Track(0, true);
  CTrack* right = Track(1, true);
  ImportAudioIntoTrack(doc.get(), 0, Now(), File("Song.wav").c_str(), FALSE);
  ASSERT_EQ(left->GetStreams()->GetCount(), 1);
  ASSERT_EQ(right->GetStreams()->GetCount(), 1);
  CStream* l = left->GetStreams()->GetItem(0);
  CStream* r = right->GetStreams()->GetItem(0);
  EXPECT_STREQ(l->GetName(), "Song(L)");
  EXPECT_STREQ(r->GetName(), "Song(R)");
  EXPECT_EQ(CXTime(l->GetStart()).GetTIME(), 960);
  ASSERT_EQ(r->GetEventCount(), 1);
  EXPECT_EQ(ClipOf(r->GetEventCopy(0))->samples[9], -9);
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(left->GetStreams()->GetCount(), 0);
  EXPECT_EQ(right->GetStreams()->GetCount(), 0);
}

TEST_F(ImportTest, AFailedCrossfadeRollsBackTheClipsAndWarns) {
  kvtest::RecordingService service;
  CTrack* left = Track(0, true);
  CTrack* right = Track(1, true);
  g_bAutoCrossfade = TRUE;
  int crossfades = 0;
  // The second clip's crossfade fails.
  struct Counted : CCmdXFadeClip::Work {
    explicit Counted(int* count) : count(count) {}
    BOOL Do(CView*) override { return ++*count < 2 ? TRUE : FALSE; }
    BOOL Undo() override { return TRUE; }
    int* count;
  };
  CCmdXFadeClip::InstallWork([&](CStream*) { return std::make_unique<Counted>(&crossfades); });
  ImportAudioIntoTrack(doc.get(), 0, Now(), File("Song.wav").c_str(), FALSE);
  EXPECT_EQ(crossfades, 2);
  EXPECT_EQ(left->GetStreams()->GetCount(), 0);
  EXPECT_EQ(right->GetStreams()->GetCount(), 0);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  ASSERT_EQ(service.texts.size(), 1u);
  EXPECT_EQ(service.texts[0], "Kein Arbeitsspeicher verfügbar.");
}

TEST_F(ImportTest, AFileWithoutAudioAddsNothing) {
  ASSERT_TRUE(kvtest::WriteWave16(File("Empty.wav"), 1, 44100, {}));
  Track(0, false);
  RecordInserts();
  ImportAudioIntoTrack(doc.get(), 0, Now(), File("Empty.wav").c_str(), FALSE);
  EXPECT_TRUE(inserts.empty());
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
}

}  // namespace
