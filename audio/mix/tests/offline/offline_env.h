// The surroundings of the offline effect tests: an engine document over a data folder of its own,
// wave files made from sample values, clips placed on tracks, the clips' audio read back, and a
// progress sink that counts updates and can cancel at the n-th.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/audprogress.h"
#include "audio/base/fileref.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/tests/source/docenv.h"
#include "audio/mix/audfx.h"

namespace offtest {

class CountingSink final : public CAudProgressAdvise {
 public:
  int OnProgress(LONG done, LONG total, const char*, int) override {
    if (done == 0 && total == 0) return 1;
    ++updates;
    lastDone = done;
    lastTotal = total;
    return cancelAt > 0 && updates >= cancelAt ? 0 : 1;
  }
  int updates = 0;
  int cancelAt = 0;  // 0: never
  LONG lastDone = 0, lastTotal = 0;
};

// Interleaved integer samples of a clip (16-bit values, or 24-bit values).
using Samples = std::vector<std::int32_t>;

class OfflineEnv {
 protected:
  void Up(int bits = 16) {
    env = new srctest::DocEnv;
    doc = env->NewDoc(44100, bits);
    ASSERT_NE(doc, nullptr);
    AudSetProgressAdvise(&sink);
    _theAudHR = S_OK;
  }
  void Down() {
    AudSetProgressAdvise(nullptr);
    DOvCtx::SetWriteLimitForTesting(-1);
    kept.clear();
    delete env;
  }

  // A wave file beside the data folder holding the samples (channels interleaved); the engine
  // keeps files outside its data folder when no clip needs them any more.
  std::string MakeFile(const std::string& name, int channels, int bits, const Samples& samples) {
    const std::string folder = env->DataDir() + "/../src";
    ::mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/" + name + ".wav";
    const tWAVEFORMATEX f = kvtest::Pcm(channels, 44100, bits);
    std::vector<unsigned char> bytes;
    const int width = bits / 8;
    for (std::int32_t v : samples)
      for (int b = 0; b < width; ++b) bytes.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * b)));
    EXPECT_TRUE(kvtest::MakeWave(path, f, bytes)) << path;
    return path;
  }
  CAudClip* Clip(const std::string& name, int channels, int bits, const Samples& samples) {
    return env->OpenClip(doc, MakeFile(name, channels, bits, samples));
  }
  // Regions opened on a file own it: a copy of the clip's first region keeps the file on disk
  // after the clip lets go of it.
  void Keep(CAudClip* clip) { kept.push_back(*clip->GetRegion(0)); }
  CAudEngineTrack* Track(int number) { return doc->GetTrack(number, TRUE); }
  void Place(CAudEngineTrack* track, LONG position, CAudEvent* clip, IClip* seqClip = nullptr) {
    ASSERT_TRUE(track->Add(position, clip, seqClip, nullptr, FALSE));
  }
  // The clip's audio as integers (16-bit or 24-bit values), channels interleaved.
  static Samples Read(const CAudClip* clip, LONG start = 0, LONG end = -1) {
    if (end < 0) end = clip->GetDuration();
    tWAVEFORMATEX f{};
    clip->GetWaveFormat(&f, sizeof f);
    const int ch = std::max<int>(f.nChannels, 1);
    const int width = f.wBitsPerSample > 0 ? f.wBitsPerSample / 8 : 2;
    std::vector<char> raw(static_cast<std::size_t>(end - start) * ch * width + 16);
    EXPECT_TRUE(clip->GetWaveData(start, end, raw.data()));
    Samples out;
    for (std::size_t i = 0; i < static_cast<std::size_t>(end - start) * ch; ++i) {
      std::int32_t v = 0;
      std::memcpy(&v, raw.data() + i * width, static_cast<std::size_t>(width));
      v <<= 32 - 8 * width;
      out.push_back(v >> (32 - 8 * width));
    }
    return out;
  }
  static std::string FileOf(CAudClip* clip, int region) {
    CRegion* r = clip->GetRegion(region);
    return r->GetFileRef() != nullptr ? r->GetFileRef()->GetFileName() : std::string();
  }
  static bool IsMx(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return path.compare(slash + 1, 2, "MX") == 0;
  }
  static Samples Constant(std::size_t n, std::int32_t v) { return Samples(n, v); }
  static Samples Ramp(std::size_t n, std::int32_t step = 1, std::int32_t base = 0) {
    Samples s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = base + static_cast<std::int32_t>(i) * step;
    return s;
  }

  srctest::DocEnv* env = nullptr;
  CAudEngineDocument* doc = nullptr;
  CountingSink sink;
  std::vector<CRegion> kept;
};

}  // namespace offtest
