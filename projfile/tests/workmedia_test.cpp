// The work file's audio chunk (0x21) and video clip (0x42) records through CSeq::LoadFile.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/engine/videoplayer.h"
#include "core/seq.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"

namespace {

using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

// A video track that reads its clip count and answers as told.
class ScriptedVideo final : public CVideoTrack, public CVideoPlayer {
 public:
  HRESULT SaveClips(CFile&) const override { return S_OK; }
  HRESULT LoadClips(CFile& file, int flag) override {
    std::uint32_t count = 0;
    if (file.Read(&count, 4) != 4) return E_FAIL;
    flags.push_back(flag);
    counts.push_back(count);
    return result;
  }
  LONGLONG GetDuration(int) const override { return 0; }
  CVideoTrack* GetVideoTrack(CAudDocument*) override { return this; }

  HRESULT result = S_OK;
  std::vector<int> flags;
  std::vector<std::uint32_t> counts;
};

class WorkMediaTest : public ::testing::Test {
 protected:
  ~WorkMediaTest() override { kv::audio::SetVideoPlayer(nullptr); }
  int Load(const WorkFileBuilder& builder) {
    seq = engine.NewSeq();
    return kvtest::LoadBytes(seq, builder.Bytes());
  }
  // The record, then a track name that shows whether the loop went on.
  static WorkFileBuilder With(unsigned id, const WorkBody& body) {
    return WorkFileBuilder().Record(id, body).Record(0x18, WorkBody().U16(0).Str("Danach")).End();
  }
  bool ReadOn() const { return seq->GetTrack(0) != nullptr && std::string(seq->GetTrack(0)->GetName()) == "Danach"; }

  kvtest::FakeProjectEngine engine;
  CSeq* seq = nullptr;
};

TEST_F(WorkMediaTest, TheAudioChunkGoesToTheEngineAndItsErrorDecidesTheStatus) {
  ASSERT_EQ(Load(With(0x21, WorkBody().Raw("CHNK").U32(3).Zeros(5))), 21);
  EXPECT_EQ(engine.clips.chunksRead, std::vector<int>{3});
  EXPECT_TRUE(ReadOn());

  EXPECT_EQ(Load(With(0x21, WorkBody().Raw("XXXX").U32(3))), 4);

  // Audio files the chunk names are gone: a warning, and the load goes on.
  engine.clips.chunksRead.clear();
  engine.clips.chunkWarning = kAudFileNotFound;
  EXPECT_EQ(Load(With(0x21, WorkBody().Raw("CHNK").U32(1))), 21);
  engine.clips.chunkWarning = kAudOk;
  EXPECT_TRUE(seq->GetLoadWarnings().Contains(12));
  EXPECT_EQ(engine.clips.chunksRead, std::vector<int>{1});
  EXPECT_TRUE(ReadOn());
}

TEST_F(WorkMediaTest, TheVideoTrackReadsItsClipsAndItsAnswerDecidesTheStatus) {
  ScriptedVideo video;
  kv::audio::SetVideoPlayer(&video);
  struct Case {
    HRESULT result;
    int status;
  };
  const Case cases[] = {{S_OK, 21}, {S_FALSE, 21}, {E_FAIL, 4}, {E_OUTOFMEMORY, 0}};
  for (const Case& c : cases) {
    video.result = c.result;
    video.flags.clear();
    EXPECT_EQ(Load(With(0x42, WorkBody().U16(0xBEEF).U32(2).Zeros(8))), c.status) << std::hex << c.result;
    EXPECT_EQ(video.flags, std::vector<int>{1});
    EXPECT_EQ(video.counts.back(), 2u);
    if (c.status >= 12) EXPECT_TRUE(ReadOn());
    EXPECT_EQ(seq->GetLoadWarnings().Contains(17) != 0, c.result == S_FALSE) << std::hex << c.result;
  }
  video.flags.clear();
  EXPECT_EQ(Load(With(0x42, WorkBody().U8(0))), 4);  // the unused word cut short
  EXPECT_TRUE(video.flags.empty());
}

}  // namespace
