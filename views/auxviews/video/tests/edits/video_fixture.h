// The surroundings of the video edit tests: a project over an audio document (a fake or an
// engine document), the engine's video track of it, the time fields' active sequence and
// testsrc clips with a stereo sine that ffmpeg makes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/mix/video/videoclip.h"
#include "core/seq.h"
#include "testing/mediaserver.h"
#include "testing/peers.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"
#include "views/auxviews/video/videoimport.h"

namespace videotest {

namespace fs = std::filesystem;

class Project final : public CKorvantaDoc {
 public:
  explicit Project(CSeq* seq) : m_seq(seq) {}
  CSeq* GetSeq() override { return m_seq; }
  CDocSelection* GetDocSelection() override { return nullptr; }
  void NotifyViews(CView*, int hint, kv::hint::Payload) override { hints.push_back(hint); }
  std::vector<int> hints;

 private:
  CSeq* m_seq;
};

class VideoFixture : public kvtest::UiTest {
 protected:
  // The project over the audio document; false (with the test skipped) without ffmpeg.
  void Open(CAudDocument* audioDoc) {
    if (kvtest::Run("ffmpeg -version >/dev/null 2>&1") != 0) KV_MISSING_PEER("ffmpeg is not installed");
    // The engine's surroundings have a registry of their own: the decoders are registered there.
    ASSERT_EQ(kvtest::RegisterMediaServer(), S_OK);
    ASSERT_NE(audioDoc, nullptr);
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    seq->m_pAudDoc = audioDoc;
    // The time fields format and read through the active sequence.
    SetActiveSeq(seq);
    doc = std::make_unique<Project>(seq);
    doc->m_bAutoDelete = FALSE;
    track = kv::video::TrackOf(audioDoc);
    ASSERT_NE(track, nullptr);
  }
  void TearDown() override {
    if (track != nullptr) track->RemoveAllClips();
    doc.reset();
    if (seq != nullptr) {
      SetActiveSeq(nullptr);
      seq->m_pAudDoc = nullptr;
      CSeq::Destroy(seq);
    }
    UiTest::TearDown();
  }

  // A testsrc clip of 25 pictures a second with a stereo sine, in the given codecs.
  std::string Clip(const std::string& name, const std::string& codecs, int seconds = 2) {
    const std::string path = (fs::path(dir.Path()) / name).string();
    const std::string length = std::to_string(seconds);
    const std::string command = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=" + length +
                                ":size=64x48:rate=25 -f lavfi -i 'sine=frequency=440:duration=" + length +
                                ":sample_rate=44100' -ac 2 " + codecs + " '" + path + "'";
    EXPECT_EQ(kvtest::Run(command), 0) << command;
    return path;
  }
  std::string ClipName() const {
    const CVideoClip* clip = track->GetClip(track->GetActiveClip());
    return clip != nullptr ? fs::path(clip->GetClipFileName()).filename().string() : "<none>";
  }

  kvtest::TempDir dir;
  CSeq* seq = nullptr;
  std::unique_ptr<Project> doc;
  CVideoClipTrack* track = nullptr;
};

}  // namespace videotest
