// The offline audio commands over the real engine: an open engine on a data folder of its own,
// a project whose audio document is the engine's, clips over wave files written here or by sox,
// and their samples read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/base/tests/archive_fixture.h"
#include "audio/base/tests/document/doc_fixture.h"
#include "audio/base/tests/wave_test_util.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "edit/audio/tests/engine_config.h"
#include "testing/outsideprogram.h"

namespace kvtest {

class AudCmdTest : public TransformTest {
 protected:
  // The engine's surroundings, set up before the project so that its audio document is real.
  struct Engine final : EngineFilesTest {
    void TestBody() override {}
    using EngineFilesTest::SetUp;
    using EngineFilesTest::TearDown;
    using EngineFilesTest::data;
    using EngineFilesTest::dialogs;
  };
  void SetUp() override {
    engine.SetUp();
    kv::audio::SetAudConfig(&config);
    doctest::AutomationDocFactory* factory = nullptr;
    ASSERT_EQ(kv::NewComObject(&factory), S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_AutomationDoc, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    factory->Release();
    TransformTest::SetUp();
    kv::audio::SetAudDocumentServices(&kv::audio::EngineDocumentServices());
    ASSERT_NE(seq->m_pAudDoc, nullptr);
    audioTrack = CTrack::Create(seq, 1, 0);
    audioTrack->SetPort(-1);
  }
  void TearDown() override {
    TransformTest::TearDown();
    CoRevokeClassObject(cookie);
    kv::audio::SetAudConfig(nullptr);
    engine.TearDown();
  }

  // A 16-bit wave file of the frames (channels interleaved) in the data folder.
  std::string Wave(const std::string& name, int channels, const std::vector<short>& frames) {
    std::vector<unsigned char> bytes;
    for (short v : frames) {
      bytes.push_back(static_cast<unsigned char>(v & 0xFF));
      bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    }
    const std::string path = engine.data + "/" + name;
    EXPECT_TRUE(MakeWave(path, Pcm(channels, 44100, 16), bytes));
    return path;
  }
  static std::vector<short> Constant(LONG frames, short value, int channels = 1) {
    return std::vector<short>(static_cast<std::size_t>(frames * channels), value);
  }
  // A selected clip on the track playing the whole file, starting at the sample.
  CStream* ClipAt(CTrack* on, LONG sample, const std::string& path, int velocity = -1) {
    ClipPtr clip(CAudClip::CreateClip());
    CRegion region;
    EXPECT_TRUE(region.Init(seq->m_pAudDoc, path.c_str()));
    if (region.GetFileRef() != nullptr) region.GetFileRef()->SetArchived(TRUE);
    EXPECT_TRUE(clip->GetImp()->PasteRegion(region, 0));
    CStream* stream = NewStream(on);
    CEvent event(CEvent::kAudio);
    event.SetAudEvent(clip.get());
    event.SetTimeUTicks(0);
    if (velocity >= 0) event.SetNoteVel(velocity);
    EXPECT_TRUE(stream->InsertEventAt(0, &event));
    EXPECT_EQ(stream->SetStart(SampleTime(sample)), S_OK);
    CXTime length(Converter());
    length.SetSamples(clip->GetDuration(), 44100);
    EXPECT_EQ(stream->SetLength(length), S_OK);
    EXPECT_TRUE(Sel().SelectEvent(stream, 0));
    return stream;
  }
  CXTime SampleTime(LONG sample) const {
    CXTime t(Converter());
    t.SetSamples(sample, 44100);
    return t;
  }
  // The range in samples.
  void RangeSamples(LONG from, LONG thru) {
    const CXTime f = SampleTime(from), t = SampleTime(thru);
    Sel().SetTimeRange(&f, &t, FALSE);
  }
  static CAudEvent* AudioOf(CStream* stream, int index = 0) { return stream->GetChildAt(index)->GetAudEvent(); }
  // The samples at 16 bits (the engine reads them at 32).
  static std::vector<LONG> Read(const CAudEvent* audio) {
    std::vector<LONG> out(static_cast<std::size_t>(audio->GetDuration()) * audio->GetInterleave() + 1);
    EXPECT_TRUE(audio->GetWaveDataLong(0, audio->GetDuration(), out.data()));
    out.pop_back();
    for (LONG& v : out) v /= 65536;
    return out;
  }
  static std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = kvtest::Popen(command + " 2>&1")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof(buffer), p) != nullptr) out += buffer;
      ::pclose(p);
    }
    return out;
  }
  // Every 16-bit sample of a wave file, as sox reads it.
  static std::vector<LONG> SoxSamples(const std::string& path) {
    std::vector<LONG> out;
    if (FILE* p = kvtest::Popen("sox '" + path + "' -t s16 -L -")) {
      unsigned char two[2];
      while (std::fread(two, 1, 2, p) == 2) out.push_back(static_cast<short>(two[0] | (two[1] << 8)));
      ::pclose(p);
    }
    return out;
  }

  Engine engine;
  EngineConfig config;
  DWORD cookie = 0;
  CTrack* audioTrack = nullptr;
};

}  // namespace kvtest
