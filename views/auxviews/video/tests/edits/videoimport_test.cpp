// The video import on an engine document without hardware: one undoable step that holds the old
// clip's removal, the new clip, its sound as audio tracks and the switch to the audio clock; the
// questions, the refusals and the failures that take the whole step back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "edit/tools/audioimportsteps.h"
#include "app/undo/undohistory.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audevent.h"
#include "audio/base/audprogress.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/tests/source/docenv.h"
#include "audio/engine/videoplayer.h"
#include "audio/mix/video/videoclip.h"
#include "core/seq.h"
#include "testing/peers.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"
#include "views/auxviews/video/videoimport.h"
#include "views/auxviews/video/tests/edits/video_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kCodecs = "-c:v mjpeg -c:a pcm_s16le";

struct InsertedTrack {
  int index;
  std::string name;
  double volume, pan;
  LONG samples;
};

// Cancels the engine's progress at its first report.
class CancelAtOnce final : public CAudProgressAdvise {
 public:
  CancelAtOnce() { AudSetProgressAdvise(this); }
  ~CancelAtOnce() override { AudSetProgressAdvise(nullptr); }
  int OnProgress(LONG done, LONG total, const char*, int) override { return done == 0 && total == 0 ? 1 : 0; }
};

class VideoImportTest : public videotest::VideoFixture {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    audio = env.NewDoc(44100, 16);
    Open(audio);
    if (IsSkipped() || HasFatalFailure()) return;
    kv::video::ImportUser user;
    user.chooseFile = [this](CKorvantaDoc*, kv::video::ImportChoice* choice) {
      if (files.empty()) return false;
      choice->path = files.front();
      files.erase(files.begin());
      return true;
    };
    user.confirmReplace = [this](const char* question) {
      questions.emplace_back(question);
      return replace;
    };
    user.warn = [this](const std::string& text) { warnings.push_back(text); };
    kv::video::InstallImportUser(std::move(user));
    kv::app::AudioImportSteps steps;
    steps.insertAudioTrack = [this](CKorvantaDoc*, CUndoComposite*, int index, const char* name, int, double volume,
                                    double pan, CAudEvent* event, const CXTime&) {
      if (refuseTracks) return FALSE;
      inserted.push_back({index, name, volume, pan, event != nullptr ? event->GetDuration() : -1});
      return TRUE;
    };
    kv::app::InstallAudioImportSteps(std::move(steps));
    kv::video::Options() = kv::video::ImportOptions{};
  }
  void TearDown() override {
    kv::app::InstallAudioImportSteps({});
    kv::video::InstallImportUser({});
    kv::video::Options() = kv::video::ImportOptions{};
    if (track != nullptr) track->RemoveAllClips();
    if (audio != nullptr) TheVideoPlayer().OnModifyTrack(audio);
    VideoFixture::TearDown();
  }

  BOOL Import(const std::string& path) {
    files = {path};
    return ImportVideoFile(doc.get(), 0);
  }
  srctest::DocEnv env;
  CAudEngineDocument* audio = nullptr;
  std::vector<std::string> files, questions, warnings;
  std::vector<InsertedTrack> inserted;
  bool replace = true;
  bool refuseTracks = false;
};

TEST_F(VideoImportTest, AClipIntoAnEmptyTrackIsOneStepAndAReplacementAnother) {
  kv::video::Options().importAudio = FALSE;
  const std::string first = Clip("first.avi", kCodecs, 1), second = Clip("second.avi", kCodecs, 1);
  ASSERT_TRUE(Import(first));
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(ClipName(), "first.avi");
  EXPECT_TRUE(doc->IsModified());
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);

  // Cancel in the question leaves the clip and the history.
  replace = false;
  EXPECT_FALSE(Import(second));
  EXPECT_EQ(questions, std::vector<std::string>{"Momentan geladenen Video-Clip ersetzen?"});
  EXPECT_EQ(ClipName(), "first.avi");
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);

  // OK replaces it; one Undo brings the first clip back, another takes it away, Redo adds it.
  replace = true;
  ASSERT_TRUE(Import(second));
  EXPECT_EQ(ClipName(), "second.avi");
  EXPECT_EQ(track->GetClipCount(FALSE), 1);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(ClipName(), "first.avi");
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(track->GetClipCount(TRUE), 0);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(ClipName(), "first.avi");
}

TEST_F(VideoImportTest, AnUnreadableFileBringsTheOldClipBackWithTheEnginesWords) {
  kv::video::Options().importAudio = FALSE;
  ASSERT_TRUE(Import(Clip("first.avi", kCodecs, 1)));
  const std::string bad = (fs::path(dir.Path()) / "bad.avi").string();
  std::ofstream(bad) << "no video in here";
  EXPECT_FALSE(Import(bad));
  ASSERT_EQ(warnings.size(), 1u);
  const std::string start = "Video kann nicht importiert werden - Unbekanntes Dateiformat oder defekte Datei.\n";
  EXPECT_EQ(warnings[0].rfind(start, 0), 0u) << warnings[0];
  EXPECT_GT(warnings[0].size(), start.size());
  EXPECT_EQ(ClipName(), "first.avi");
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
}

TEST_F(VideoImportTest, TheSoundBecomesOneOrTwoTracksAndTheClockFollowsTheAudio) {
  struct Case {
    BOOL split;
    std::vector<std::string> names;
    std::vector<double> pans;
  };
  const std::string take = Clip("Take 1.avi", kCodecs, 1);
  for (const Case& c : {Case{TRUE, {"Take 1(L)", "Take 1(R)"}, {0.0, 1.0}}, Case{FALSE, {"Take 1"}, {0.5}}}) {
    SCOPED_TRACE(c.split ? "split" : "one track");
    inserted.clear();
    track->RemoveAllClips();
    seq->SetClock(CSeq::kClockInternal);
    kv::video::Options().splitStereo = c.split;
    ASSERT_TRUE(Import(take));
    ASSERT_EQ(inserted.size(), c.names.size());
    for (std::size_t i = 0; i < inserted.size(); ++i) {
      EXPECT_EQ(inserted[i].name, c.names[i]);
      EXPECT_EQ(inserted[i].index, static_cast<int>(i));
      EXPECT_DOUBLE_EQ(inserted[i].pan, c.pans[i]);
      EXPECT_DOUBLE_EQ(inserted[i].volume, 0.7952755905511811);
      EXPECT_EQ(inserted[i].samples, 44100);
    }
    EXPECT_EQ(seq->m_nClock, CSeq::kClockAudio);
    // Undo takes the clock back with the clip.
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(seq->m_nClock, CSeq::kClockInternal);
    EXPECT_EQ(track->GetClipCount(TRUE), 0);
  }
}

TEST_F(VideoImportTest, AFailedTrackTakesTheWholeImportBackAndLeavesTheProjectUnmarked) {
  refuseTracks = true;
  EXPECT_FALSE(Import(Clip("clip.avi", kCodecs, 1)));
  EXPECT_EQ(warnings, std::vector<std::string>{"Kein Arbeitsspeicher verfügbar."});
  EXPECT_EQ(track->GetClipCount(TRUE), 0);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(seq->m_nClock, CSeq::kClockInternal);
}

TEST_F(VideoImportTest, AFailedSoundExtractionTakesTheImportBackWithTheEnginesWords) {
  kv::video::ImportUser user;
  user.chooseFile = [this](CKorvantaDoc*, kv::video::ImportChoice* choice) {
    choice->path = files.front();
    return true;
  };
  user.warn = [this](const std::string& text) { warnings.push_back(text); };
  user.extractSound = [](CAudDocument*, CVideoClip*, CAudEvent** left, CAudEvent**) {
    *left = CAudEvent::Create();
    return E_OUTOFMEMORY;
  };
  kv::video::InstallImportUser(std::move(user));
  EXPECT_FALSE(Import(Clip("clip.avi", kCodecs, 1)));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Kein Arbeitsspeicher verfügbar.\n", 0), 0u) << warnings[0];
  EXPECT_GT(warnings[0].size(), std::string("Kein Arbeitsspeicher verfügbar.\n").size());
  EXPECT_EQ(track->GetClipCount(TRUE), 0);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  EXPECT_FALSE(doc->IsModified());
}

TEST_F(VideoImportTest, AnEmptyLeftSoundLeavesTheRightOneAloneUnderTheFilesName) {
  kv::video::ImportUser user;
  user.chooseFile = [this](CKorvantaDoc*, kv::video::ImportChoice* choice) {
    choice->path = files.front();
    return true;
  };
  // The engine's two halves, the left one emptied.
  user.extractSound = [](CAudDocument* document, CVideoClip* clip, CAudEvent** left, CAudEvent** right) {
    const HRESULT hr = TheVideoPlayer().ImportAudio(document, clip, left, right);
    CAudEvent::Destroy(*left);
    *left = CAudEvent::Create();
    return hr;
  };
  kv::video::InstallImportUser(std::move(user));
  kv::video::Options().splitStereo = TRUE;
  ASSERT_TRUE(Import(Clip("Take 1.avi", kCodecs, 1)));
  ASSERT_EQ(inserted.size(), 1u);
  EXPECT_EQ(inserted[0].name, "Take 1");
  EXPECT_EQ(inserted[0].index, 0);
  EXPECT_DOUBLE_EQ(inserted[0].pan, 0.5);
  EXPECT_EQ(inserted[0].samples, 44100);
}

TEST_F(VideoImportTest, ACancelledSoundExtractionKeepsTheVideo) {
  const std::string clip = Clip("clip.avi", kCodecs, 1);
  CancelAtOnce cancel;
  ASSERT_TRUE(Import(clip));
  EXPECT_EQ(ClipName(), "clip.avi");
  EXPECT_TRUE(inserted.empty());
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(seq->m_nClock, CSeq::kClockInternal);
}

// The panel's "Audiodaten importieren" and "Stereo aufteilen" boxes.
constexpr int kImportAudioBox = 1745, kSplitStereoBox = 1258;

// The open dialog's panel describes a PCM sound by its format, attributes and length, and offers
// "Stereo aufteilen" only while the sound is imported.
TEST_F(VideoImportTest, TheOpenDialogDescribesAPcmSoundAndSplitsOnlyAnImportedSound) {
  const std::string clip = Clip("pcm.avi", kCodecs);
  const kv::video::ClipInfoText info = kv::video::DescribeVideoFile(clip.c_str(), "Unbekannt", "%ld Hz, %d Bits, %s",
                                                                     "%ld Samples (%ld.%.02d Sekunden)");
  EXPECT_EQ(info.format, "PCM");
  EXPECT_EQ(info.attributes, "44100 Hz, 16 Bits, Stereo");
  EXPECT_EQ(info.length, "88200 Samples (2.00 Sekunden)");

  kv::video::InstallImportUser({});  // the dialog itself
  kv::video::Options().importAudio = TRUE;
  std::vector<BOOL> splitEnabled;
  int step = 0, calls = 0;
  kv::ui::testing::SetModalDriver([&](HWND dialog) {
    if (++calls > 2000) return false;
    HWND import = kvtest::FindDescendant(dialog, kImportAudioBox), split = kvtest::FindDescendant(dialog, kSplitStereoBox);
    if (import == nullptr || split == nullptr) return true;
    if (step == 0) {
      splitEnabled.push_back(::IsWindowEnabled(split));
      kv::ui::testing::Click(import, 2, 2);
      step = 1;
    } else if (step == 1 && ::SendMessageA(import, BM_GETCHECK, 0, 0) != BST_CHECKED) {
      splitEnabled.push_back(::IsWindowEnabled(split));
      ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      step = 2;
    }
    return true;
  });
  EXPECT_FALSE(ImportVideoFile(doc.get(), 0));
  kv::ui::testing::SetModalDriver(nullptr);
  EXPECT_EQ(splitEnabled, (std::vector<BOOL>{TRUE, FALSE}));
  EXPECT_FALSE(kv::video::Options().importAudio);
  EXPECT_EQ(track->GetClipCount(TRUE), 0);
}

}  // namespace
