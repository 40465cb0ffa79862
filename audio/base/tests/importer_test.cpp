#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "audio/base/auddocument.h"
#include "audio/base/filesys.h"
#include "audio/base/importer.h"
#include "audio/base/tests/aud_test_env.h"
#include "audio/base/tests/wave_test_util.h"

namespace {

using kvtest::Pcm;

class ImportDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
  int GetBitDepth() const override { return bits; }
  int GetSampleRate() const override { return rate; }
  HRESULT MakeTempName(CString& out, const char* extension, const char*, const char* prefix) override {
    char name[260];
    const HRESULT hr = AudGetTempName(kv::audio::AudFileSys(), name, sizeof(name), prefix, extension);
    if (SUCCEEDED(hr)) out = name;
    return hr;
  }
  int bits = 16;
  int rate = 44100;
};

class CancelAtSecondReport final : public CAudProgressAdvise {
 public:
  int OnProgress(LONG done, LONG total, const char*, int) override {
    if (done == 0 && total == 0) return 1;
    return ++reports < 2 ? 1 : 0;
  }
  int reports = 0;
};

class ImportTest : public kvtest::EngineFilesTest {
 protected:
  void SetUp() override {
    EngineFilesTest::SetUp();
    fs = kv::audio::AudFileSys();
    ASSERT_NE(fs, nullptr);
  }
  void TearDown() override {
    AudSetProgressAdvise(nullptr);
    AudEngineTest::TearDown();
  }
  HRESULT Run(CWaveImporter& imp, const std::string& source) {
    imp.m_pSourceFS = fs;
    imp.m_pTargetFS = fs;
    imp.m_pszSource = source.c_str();
    return imp.Import();
  }
  std::vector<std::string> NewFiles() const {
    std::vector<std::string> out;
    DIR* d = ::opendir(data.c_str());
    while (dirent* e = ::readdir(d)) {
      if (std::strncmp(e->d_name, "CV", 2) == 0) out.push_back(e->d_name);
    }
    ::closedir(d);
    return out;
  }
  // Frames of a file as the engine reads them.
  std::vector<unsigned char> Samples(const std::string& path, tWAVEFORMATEX* format = nullptr, LONG* dataOffset = nullptr) {
    CRiffWaveFile file(path.c_str(), 1, 0, 0);
    EXPECT_TRUE(file.IsOpen()) << path;
    if (!file.IsOpen()) return {};
    if (format != nullptr) std::memcpy(format, file.GetWaveFormat(), 18);
    if (dataOffset != nullptr) *dataOffset = file.GetDataOffset();
    std::vector<unsigned char> out(static_cast<std::size_t>(file.GetDuration()) * file.GetWaveFormat()->nBlockAlign);
    file.Read(0, 0, out.data(), file.GetDuration());
    return out;
  }
  std::string Sox(const std::string& name, const std::string& args, const char* seconds = "0.5") {
    const std::string path = data + "/" + name;
    EXPECT_EQ(kvtest::Run("sox -n " + args + " '" + path + "' synth " + seconds + " sine 441 vol 0.5 2>/dev/null"), 0);
    return path;
  }
  IFileSys* fs = nullptr;
  ImportDocument doc;
};

TEST_F(ImportTest, FittingFileIsUsedInPlaceAndOthersAreCopied) {
  const std::string fits = data + "/fits.wav";
  const auto samples = kvtest::Pattern(2000);
  ASSERT_TRUE(kvtest::MakeWave(fits, Pcm(1, 44100, 16), samples));
  CWaveImporter imp(&doc);
  ASSERT_EQ(Run(imp, fits), S_OK);
  EXPECT_STREQ(imp.m_szOutput[0], fits.c_str());
  EXPECT_TRUE(NewFiles().empty());
  EXPECT_EQ(imp.m_nSourceRate, 44100);

  // Samples at byte 44 are copied to a file whose data start on a page.
  auto bytes = kvtest::Riff({{"fmt ", kvtest::FmtContent(Pcm(1, 44100, 16))}, {"data", samples}});
  const std::string at44 = data + "/at44.wav";
  kvtest::PutBytes(at44, bytes);
  CWaveImporter copy(&doc);
  ASSERT_EQ(Run(copy, at44), S_OK);
  ASSERT_EQ(NewFiles().size(), 1u);
  EXPECT_EQ(std::string(copy.m_szOutput[0]).find(data + "/CV"), 0u);
  LONG offset = 0;
  EXPECT_EQ(Samples(copy.m_szOutput[0], nullptr, &offset), samples);
  EXPECT_EQ(offset % 4096, 0);
}

TEST_F(ImportTest, StereoIsSplitMixedOrKept) {
  const std::string path = data + "/stereo.wav";
  std::vector<unsigned char> lr;
  for (int i = 0; i < 1000; ++i) {
    const short l = static_cast<short>(i * 30 - 15000), r = static_cast<short>(-i * 7 + 101);
    lr.insert(lr.end(), {static_cast<unsigned char>(l), static_cast<unsigned char>(l >> 8), static_cast<unsigned char>(r),
                         static_cast<unsigned char>(r >> 8)});
  }
  ASSERT_TRUE(kvtest::MakeWave(path, Pcm(2, 44100, 16), lr));
  auto channel = [&](int which, int mode) {
    std::vector<unsigned char> out;
    for (int i = 0; i < 1000; ++i) {
      const short l = static_cast<short>(lr[i * 4] | lr[i * 4 + 1] << 8), r = static_cast<short>(lr[i * 4 + 2] | lr[i * 4 + 3] << 8);
      const short v = mode == 0 ? static_cast<short>((l + r) >> 1) : which == 0 ? l : r;
      out.push_back(static_cast<unsigned char>(v));
      out.push_back(static_cast<unsigned char>(v >> 8));
    }
    return out;
  };
  CWaveImporter split(&doc);
  ASSERT_EQ(Run(split, path), S_OK);
  tWAVEFORMATEX f{};
  EXPECT_EQ(Samples(split.m_szOutput[0], &f), channel(0, 2));
  EXPECT_EQ(f.nChannels, 1);
  EXPECT_EQ(Samples(split.m_szOutput[1]), channel(1, 2));
  CWaveImporter mixed(&doc);
  mixed.m_nChannelMode = 0;
  ASSERT_EQ(Run(mixed, path), S_OK);
  EXPECT_EQ(Samples(mixed.m_szOutput[0]), channel(0, 0));
  EXPECT_EQ(mixed.m_szOutput[1][0], 0);
  CWaveImporter kept(&doc);
  kept.m_nChannelMode = 1;
  ASSERT_EQ(Run(kept, path), S_OK);
  EXPECT_STREQ(kept.m_szOutput[0], path.c_str());
  kept.m_bCopyRequired = TRUE;
  ASSERT_EQ(Run(kept, path), S_OK);
  EXPECT_NE(std::string(kept.m_szOutput[0]), path);
  EXPECT_EQ(Samples(kept.m_szOutput[0]), lr);
}

TEST_F(ImportTest, WideStereoIsSplitAndMixedWithoutWrapping) {
  // Frame counts off the kernels' groups of four, and the loudest samples of both signs.
  for (int bits : {16, 24, 32}) {
    SCOPED_TRACE(bits);
    const int w = bits / 8;
    const LONG frames = 16384 + 1001;  // a whole chunk and a ragged one
    const std::int64_t top = (std::int64_t{1} << (bits - 1)) - 1;
    std::vector<std::int64_t> l, r;
    std::vector<unsigned char> lr;
    for (LONG i = 0; i < frames; ++i) {
      const std::int64_t a = i % 5 == 0 ? top : i % 5 == 1 ? -top - 1 : (i * 7919) % (2 * top) - top;
      const std::int64_t b = i % 5 == 0 ? top : i % 5 == 1 ? -top - 1 : -((i * 104729) % (2 * top)) + top;
      l.push_back(a);
      r.push_back(b);
      for (std::int64_t v : {a, b})
        for (int k = 0; k < w; ++k) lr.push_back(static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * k)));
    }
    const std::string path = data + "/wide" + std::to_string(bits) + ".wav";
    ASSERT_TRUE(kvtest::MakeWave(path, Pcm(2, 44100, bits), lr));
    const auto bytesOf = [&](const std::vector<std::int64_t>& v) {
      std::vector<unsigned char> out;
      for (std::int64_t x : v)
        for (int k = 0; k < w; ++k) out.push_back(static_cast<unsigned char>(static_cast<std::uint64_t>(x) >> (8 * k)));
      return out;
    };
    std::vector<std::int64_t> mean;
    for (LONG i = 0; i < frames; ++i) mean.push_back((l[i] + r[i]) >> 1);
    doc.bits = bits;
    CWaveImporter split(&doc);
    ASSERT_EQ(Run(split, path), S_OK);
    EXPECT_EQ(Samples(split.m_szOutput[0]), bytesOf(l));
    EXPECT_EQ(Samples(split.m_szOutput[1]), bytesOf(r));
    CWaveImporter mixed(&doc);
    mixed.m_nChannelMode = 0;
    ASSERT_EQ(Run(mixed, path), S_OK);
    EXPECT_EQ(Samples(mixed.m_szOutput[0]), bytesOf(mean));
  }
}

// The largest difference of a 441 Hz sine of amplitude 0.5 from the samples, away from the ends.
double SineError(const std::vector<unsigned char>& bytes, int bits, int rate) {
  const int width = bits / 8;
  const std::size_t n = bytes.size() / width;
  double worst = 0;
  for (std::size_t k = n / 4; k < 3 * n / 4; ++k) {
    std::int32_t v = 0;
    for (int b = 0; b < width; ++b) v |= static_cast<std::int32_t>(bytes[k * width + b]) << (8 * b + 32 - 8 * width);
    const double x = std::ldexp(static_cast<double>(v), -31);
    worst = std::max(worst, std::fabs(x - 0.5 * std::sin(2 * M_PI * 441.0 * k / rate)));
  }
  return worst;
}

TEST_F(ImportTest, OtherRatesAndFormsAreConvertedToTheDocument) {
  if (!kvtest::HaveSox()) GTEST_SKIP() << "sox missing";
  struct Case {
    std::string args;
    int docBits;
    int frames;
    double tolerance;
  } cases[] = {
      {"-r 22050 -c 1 -b 16", 16, 44100 / 2, 2e-3},
      {"-r 48000 -c 1 -b 24", 24, 44100 / 2, 2e-5},
      {"-r 44100 -c 1 -b 8 -e unsigned-integer", 16, 44100 / 2, 2e-2},
      {"-r 44100 -c 1 -b 32 -e floating-point", 16, 44100 / 2, 1e-4},
      {"-r 44100 -c 1 -b 24", 16, 44100 / 2, 1e-4},  // sox writes these extensible
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = Sox("src" + std::to_string(n++) + ".wav", c.args);
    doc.bits = c.docBits;
    CWaveImporter imp(&doc);
    ASSERT_EQ(Run(imp, path), S_OK) << c.args;
    tWAVEFORMATEX f{};
    const auto out = Samples(imp.m_szOutput[0], &f);
    EXPECT_EQ(f.wBitsPerSample, c.docBits) << c.args;
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_NEAR(static_cast<double>(out.size() / f.nBlockAlign), c.frames, 2) << c.args;
    EXPECT_LT(SineError(out, c.docBits, 44100), c.tolerance) << c.args;
    if (c.docBits == 24) {
      // Samples keep their low byte: not 16-bit values widened.
      int lowBytes = 0;
      for (std::size_t i = 0; i < out.size(); i += 3) lowBytes += out[i] != 0;
      EXPECT_GT(lowBytes, static_cast<int>(out.size() / 3 / 2)) << c.args;
    }
  }
}

// A 441 Hz sine of amplitude 0.5, 16-bit, interleaved over the channels.
std::vector<unsigned char> Sine16(LONG frames, int channels, int rate) {
  std::vector<unsigned char> out;
  for (LONG i = 0; i < frames; ++i) {
    const auto v = static_cast<short>(std::lround(16383.0 * std::sin(2 * M_PI * 441.0 * i / rate)));
    for (int c = 0; c < channels; ++c) {
      out.push_back(static_cast<unsigned char>(v));
      out.push_back(static_cast<unsigned char>(v >> 8));
    }
  }
  return out;
}

TEST_F(ImportTest, EveryConvertedFileKeepsItsLengthAtTheDocumentRate) {
  // Short files lie within the resampler's latency: their frames come only from its drain.
  struct Case {
    LONG frames;
    int rate;
    int channels;
    int mode;  // channel mode: 0 mixed, 1 kept, 2 split
    int docBits;
  } cases[] = {
      {900, 48000, 1, 1, 16},   {500, 22050, 1, 1, 16},   {100, 8000, 1, 1, 16},  {1, 48000, 1, 1, 16},
      {100, 8000, 1, 1, 24},    {500, 22050, 2, 2, 16},   {900, 48000, 2, 0, 24}, {900, 48000, 2, 1, 32},
      {16384, 48000, 1, 1, 16}, {16385, 22050, 1, 1, 16}, {44100, 8000, 2, 2, 16}, {100000, 96000, 1, 1, 24},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames at " << c.rate << ", " << c.channels << " ch, mode "
                                    << c.mode << ", " << c.docBits << " bits");
    const std::string path = data + "/short" + std::to_string(n++) + ".wav";
    ASSERT_TRUE(kvtest::MakeWave(path, Pcm(c.channels, c.rate, 16), Sine16(c.frames, c.channels, c.rate)));
    doc.bits = c.docBits;
    CWaveImporter imp(&doc);
    imp.m_nChannelMode = c.mode;
    ASSERT_EQ(Run(imp, path), S_OK);
    const double expected = std::ceil(static_cast<double>(c.frames) * 44100 / c.rate);
    const int outputs = c.channels == 2 && c.mode == 2 ? 2 : 1;
    for (int o = 0; o < outputs; ++o) {
      tWAVEFORMATEX f{};
      const auto out = Samples(imp.m_szOutput[o], &f);
      ASSERT_GT(f.nBlockAlign, 0);
      EXPECT_EQ(f.nSamplesPerSec, 44100u);
      EXPECT_NEAR(static_cast<double>(out.size() / f.nBlockAlign), expected, 1) << o;
      if (c.frames < 100) continue;
      // The signal came through, not silence of the right length.
      EXPECT_NE(std::count(out.begin(), out.end(), 0), static_cast<std::ptrdiff_t>(out.size())) << o;
      if (c.channels == 1) {
        EXPECT_LT(SineError(out, c.docBits, 44100), 2e-2);
      }
    }
  }
}

TEST_F(ImportTest, ImplausibleFormatsAreRefusedWithNothingWritten) {
  // At 1 Hz each frame would become 44,100 frames of the document.
  struct Case {
    tWAVEFORMATEX format;
  } cases[] = {{Pcm(1, 1, 16)}, {Pcm(1, 100, 16)}, {Pcm(2, 999, 16)}, {Pcm(65534, 44100, 8)}};
  int n = 0;
  for (const Case& c : cases) {
    tWAVEFORMATEX f = c.format;
    if (f.nSamplesPerSec == 1) f.nAvgBytesPerSec = f.nBlockAlign;
    SCOPED_TRACE(testing::Message() << f.nChannels << " ch at " << f.nSamplesPerSec << " Hz");
    const std::string path = data + "/implausible" + std::to_string(n++) + ".wav";
    auto bytes = kvtest::Riff({{"fmt ", kvtest::FmtContent(f)}, {"data", kvtest::Pattern(400)}});
    kvtest::PutBytes(path, bytes);
    CWaveImporter imp(&doc);
    imp.m_bCopyRequired = TRUE;
    EXPECT_EQ(Run(imp, path), AUDERR_BADWAVEFILE);
    EXPECT_EQ(imp.m_szOutput[0][0], 0);
    EXPECT_TRUE(NewFiles().empty());
    EXPECT_EQ(kvtest::Bytes(path), bytes);
  }
  // Nor is a converter made for such rates.
  const tWAVEFORMATEX normal = Pcm(1, 44100, 16), slow = Pcm(1, 100, 16);
  EXPECT_EQ(CWaveConverter::Create(reinterpret_cast<const unsigned char*>(&slow), 18, 44100, 16), nullptr);
  EXPECT_EQ(CWaveConverter::Create(reinterpret_cast<const unsigned char*>(&normal), 18, 1, 16), nullptr);
  EXPECT_EQ(CWaveConverter::Create(reinterpret_cast<const unsigned char*>(&normal), 18, 768001, 16), nullptr);
  EXPECT_NE(CWaveConverter::Create(reinterpret_cast<const unsigned char*>(&normal), 18, 8000, 16), nullptr);
}

TEST_F(ImportTest, UnreadableFormsAndCancelLeaveNothingBehind) {
  if (!kvtest::HaveSox()) GTEST_SKIP() << "sox missing";
  const std::string ulaw = Sox("ulaw.wav", "-r 44100 -c 1 -e u-law");
  CWaveImporter imp(&doc);
  EXPECT_EQ(Run(imp, ulaw), AUDERR_BADWAVEFILE);
  EXPECT_TRUE(NewFiles().empty());
  const std::string stereo = Sox("long.wav", "-r 22050 -c 2 -b 16", "3");
  CancelAtSecondReport cancel;
  AudSetProgressAdvise(&cancel);
  CWaveImporter cancelled(&doc);
  EXPECT_EQ(Run(cancelled, stereo), E_ABORT);
  EXPECT_TRUE(NewFiles().empty());
  EXPECT_EQ(cancelled.m_szOutput[0][0], 0);
  EXPECT_EQ(cancelled.m_szOutput[1][0], 0);
  CWaveImporter missing(&doc);
  EXPECT_EQ(Run(missing, data + "/none.wav"), AUDERR_FILEOPEN);
  CWaveImporter empty(&doc);
  EXPECT_EQ(empty.Import(), E_INVALIDARG);
}

TEST_F(ImportTest, AppendedTakeGoesToTheSecondOutput) {
  const std::string path = data + "/takes.wav";
  const auto first = kvtest::Pattern(400);
  ASSERT_TRUE(kvtest::MakeWave(path, Pcm(1, 44100, 16), first));
  std::vector<unsigned char> second(600, 0x5A);
  {
    CRiffWaveFile take(path.c_str(), 3, 4, 150);
    const tWAVEFORMATEX f = Pcm(2, 44100, 16);
    ASSERT_EQ(take.SetWaveFormat(&f), S_OK);
    ASSERT_EQ(take.Write(second.data(), 150), 150);
    ASSERT_EQ(take.Close(), S_OK);
  }
  CWaveImporter imp(&doc);
  imp.m_bIncludeTake = TRUE;
  ASSERT_EQ(Run(imp, path), S_OK);
  EXPECT_NE(std::string(imp.m_szOutput[0]), path);
  EXPECT_EQ(Samples(imp.m_szOutput[0]), first);
  tWAVEFORMATEX f{};
  EXPECT_EQ(Samples(imp.m_szOutput[1], &f), second);
  EXPECT_EQ(f.nChannels, 2);
}

}  // namespace
