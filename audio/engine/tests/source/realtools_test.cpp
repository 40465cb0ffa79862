// Ten seconds through the whole play path, checked with outside tools: sox makes three clips on
// three tracks, the engine's graph plays their streams through the main mixer and the main bus
// mixer to the renderer on the WAV-file device, and numpy's sum of the clips at their positions
// must equal the written file. Every disk read the cache fill makes is counted and must be
// aligned to the read unit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/filesys.h"
#include "audio/base/tests/extentclip.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/readplan.h"
#include "audio/engine/tests/source/graphfx.h"
#include "audio/engine/tests/source/wavplayer.h"

namespace srctest {
namespace {

struct Read {
  std::int64_t offset;
  LONG bytes;
};
std::mutex g_readsLock;
std::vector<Read> g_reads;

void CountRead(int /*fd*/, std::int64_t offset, LONG bytes) {
  std::lock_guard lock(g_readsLock);
  g_reads.push_back({offset, bytes});
}

class RealToolsTest : public ::testing::Test, protected WavPlayer {
 protected:
  void SetUp() override {
    if (!kvtest::HaveSox()) GTEST_SKIP() << "sox is not installed";
    if (!kvtest::HaveSoundfile()) GTEST_SKIP() << "python3 with numpy and soundfile is not installed";
    Open(16, &fx);
    if (HasFatalFailure()) return;
    KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
    ASSERT_TRUE(automation);
    INT handle = 0;
    for (int t = 2; t <= 3; ++t) {
      ASSERT_EQ(automation->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_TRACK), t, &handle), S_OK);
    }
    std::lock_guard lock(g_readsLock);
    g_reads.clear();
    SetPlanReadObserver(&CountRead);
  }
  void TearDown() override {
    SetPlanReadObserver(nullptr);
    if (env != nullptr) Close();
  }
  // A clip made by sox on a track at a position.
  void Place(int track, const std::string& name, LONG at, const std::string& sox) {
    const std::string path = env->DataDir() + "/" + name;
    ASSERT_EQ(kvtest::Run("sox -n -r 44100 -b 16 " + sox.substr(0, sox.find('|')) + " '" + path + "' " +
                          sox.substr(sox.find('|') + 1)),
              0);
    CAudClip* clip = env->OpenClip(doc, path);
    ASSERT_NE(clip, nullptr);
    CAudEngineTrack* t = doc->GetTrack(track, TRUE);
    t->SetOutputChannel(0);
    extents.push_back(std::make_unique<kvtest::ExtentClip>(at, at + clip->GetDuration()));
    ASSERT_TRUE(t->Add(at, clip, extents.back().get(), nullptr, FALSE));
    model += "add('" + path + "', " + std::to_string(at) + ")\n";
  }

  graphtest::FakeFx fx;
  std::vector<std::unique_ptr<kvtest::ExtentClip>> extents;
  std::string model;
};

TEST_F(RealToolsTest, TenSecondsOfThreeClipsEqualNumpysSumAndReadAlignedUnits) {
  constexpr LONG kTen = 10 * kRate;
  Place(1, "a.wav", 22050, "-c 1|synth 3 sine 440 vol 0.3");
  Place(2, "b.wav", 100001, "-c 2|synth 4.5 sine 300 sine 500 vol 0.25");
  // Runs on past the ten seconds.
  Place(3, "c.wav", 300007, "-c 1|synth 6 square 220 vol 0.2");
  ASSERT_FALSE(HasFatalFailure());
  Play(kTen);
  ASSERT_FALSE(HasFatalFailure());

  const std::string script =
      "import numpy, soundfile\n"
      "n = " + std::to_string(kTen) + "\n"
      "e = numpy.zeros((n, 2), numpy.int64)\n"
      "def add(path, at):\n"
      "    c, _ = soundfile.read(path, dtype='int16', always_2d=True)\n"
      "    c = c.astype(numpy.int64)\n"
      "    if c.shape[1] == 1: c = numpy.repeat(c, 2, axis=1)\n"
      "    k = min(len(c), n - at)\n"
      "    e[at:at + k] += c[:k]\n" +
      model +
      "m, _ = soundfile.read('" + outPath + "', dtype='int16', always_2d=True)\n"
      "if len(m) < n: print('short', len(m)); raise SystemExit(1)\n"
      "d = numpy.abs(m[:n].astype(numpy.int64) - e)\n"
      "w = numpy.nonzero(d.max(axis=1))[0]\n"
      "print(int(d.max()), int(numpy.count_nonzero(d)), int(numpy.abs(e).max()), 'first frames differing:', w[:5])\n";
  std::string said;
  ASSERT_EQ(kvtest::Run(kvtest::Python() + " -c \"" + script + "\"", &said), 0) << said;
  int largest = -1;
  int differing = -1;
  int peak = 0;
  ASSERT_EQ(std::sscanf(said.c_str(), "%d %d %d", &largest, &differing, &peak), 3) << said;
  EXPECT_GT(peak, 10000) << "the clips sound";
  EXPECT_EQ(largest, 0) << differing << " samples differ: " << said;

  std::lock_guard lock(g_readsLock);
  ASSERT_FALSE(g_reads.empty()) << "the clips stream from the disk";
  const std::int64_t unit = CDosFileSys::GetDiskReadAlignment();
  for (const Read& r : g_reads) {
    ASSERT_EQ(r.offset % unit, 0) << r.offset;
    ASSERT_EQ(r.bytes % unit, 0) << r.bytes;
    ASSERT_GT(r.bytes, 0);
  }
}

}  // namespace
}  // namespace srctest
