// The play graph built again after the project changed under it: tracks added to a project whose
// graph stands, a track archived, each followed by a new Connect, on the null device with the
// mixers' parameters bound to the automation document's containers.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/tests/extentclip.h"
#include "audio/engine/tests/source/graphfx.h"
#include "audio/engine/tests/source/wavplayer.h"
#include "audio/engine/tracksrcstream.h"
#include "audio/mix/mainmixer.h"

namespace srctest {
namespace {

class NullPlayer : public WavPlayer {
 public:
  void SelectDevices() override {
    kv::media::WaveBackendSetup s;
    s.kind = kv::media::WaveBackendSetup::Kind::kNull;
    s.outputs = 1;
    kv::media::SelectWaveBackend(s);
  }
};

class GraphRebuildTest : public ::testing::Test, protected NullPlayer {
 protected:
  void SetUp() override {
    Open(16, &fx);
    if (HasFatalFailure() || IsSkipped()) return;
    path = env->DataDir() + "/clip.wav";
    SF_INFO info{0, kRate, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr);
    std::vector<short> frames(2 * 4410, 100);
    sf_writef_short(out, frames.data(), 4410);
    sf_close(out);
    graph = static_cast<CAudFilterGraph*>(iface);
  }
  void TearDown() override {
    CAudTransport::SetPlayDocument(nullptr, FALSE);
    Close();
  }
  // Tracks up to `count`, each with its container handle and one clip on bus 0.
  void GrowTo(int count) {
    KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
    for (int t = tracks; t < count; ++t) {
      INT handle = 0;
      GUID kind = CONTAINER_TRACK;
      if (automation->GetContainerHandle(&kind, t, &handle) != S_OK) {
        ASSERT_EQ(automation->CreateContainerHandle(&kind, t, &handle), S_OK) << t;
      }
      CAudEngineTrack* track = doc->GetTrack(t, TRUE);
      track->SetOutputChannel(0);
      CAudClip* clip = env->OpenClip(doc, path);
      ASSERT_NE(clip, nullptr);
      extents.push_back(std::make_unique<kvtest::ExtentClip>(0, clip->GetDuration()));
      ASSERT_TRUE(track->Add(0, clip, extents.back().get(), nullptr, FALSE));
    }
    tracks = count;
  }
  void Build() {
    ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
    ASSERT_EQ(graph->Connect(), S_OK);
    ASSERT_FALSE(graph->IsDisconnected());
  }

  graphtest::FakeFx fx;
  CAudFilterGraph* graph = nullptr;
  std::string path;
  std::vector<std::unique_ptr<kvtest::ExtentClip>> extents;
  int tracks = 0;
};

TEST_F(GraphRebuildTest, TracksAddedToABuiltProjectJoinTheNextConnect) {
  GrowTo(4);
  Build();
  GrowTo(7);
  EXPECT_EQ(graph->Connect(), S_OK);
  EXPECT_FALSE(graph->IsDisconnected());
  for (int t = 0; t < 7; ++t) EXPECT_NE(graph->GetTrackStream(t), nullptr) << t;
}

TEST_F(GraphRebuildTest, AnArchivedTrackLeavesTheRebuiltGraphAndComesBack) {
  GrowTo(4);
  Build();
  auto joined = [&](int t) {
    CTrackSrcStream* stream = graph->GetTrackStream(t);
    CAudioMixerIPin* pin = graph->GetMainMixer(0)->FindInputPin(t);
    return stream != nullptr && stream->IsConnected() && pin != nullptr && pin->IsEnabled() && pin->IsConnected();
  };
  ASSERT_TRUE(joined(2));
  doc->GetTrack(2, FALSE)->SetArchive(TRUE);
  EXPECT_EQ(graph->GetBuildState(), GraphInvalid);
  EXPECT_EQ(graph->Connect(), S_OK);
  EXPECT_FALSE(graph->IsDisconnected());
  EXPECT_FALSE(joined(2)) << "the archived track still feeds its mixer";
  EXPECT_TRUE(joined(3));
  doc->GetTrack(2, FALSE)->SetArchive(FALSE);
  EXPECT_EQ(graph->Connect(), S_OK);
  EXPECT_TRUE(joined(2));
}

}  // namespace
}  // namespace srctest
