// The file renderer in a real graph: a test source pushes blocks from the engine allocator into it
// and the written files are read back (by the engine's wave reader, numpy and sox).
#include "audio/engine/filerenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/auddocument.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/inifile.h"
#include "audio/base/wavefile.h"
#include "audio/engine/graphutils.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/tests/datafolderdoc.h"
#include "audio/mix/tests/graphfixtures.h"
#include "platform/media/seeking.h"
#include "platform/com/taskmem.h"
#include "platform/win/path.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"

namespace {

using kv::test::EngineTestGraph;
using kv::test::TestSourceFilter;

using kvtest::DataFolderDoc;

WAVEFORMATEX Format(WORD tag, int channels, int rate, int bits) { return kvtest::WaveFormat(tag, channels, rate, bits); }

CMediaType InputType(WORD tag, int channels, int rate, int bits) {
  CMediaType type;
  FillMediaType(&type, nullptr, tag, channels, rate, static_cast<unsigned short>(bits));
  return type;
}

struct WaveData {
  WAVEFORMATEX format{};
  std::vector<unsigned char> bytes;
};

// The engine's reader of the file: format and data bytes.
WaveData ReadWave(const std::string& path) {
  WaveData out;
  CRiffWaveFile file;
  EXPECT_EQ(file.Open(path.c_str(), AUDFILE_READ, 0, 0), S_OK) << path;
  if (!file.IsOpen()) return out;
  std::memcpy(&out.format, file.GetWaveFormat(), sizeof out.format);
  const LONG frames = file.GetDuration();
  out.bytes.resize(static_cast<std::size_t>(frames) * out.format.nBlockAlign);
  EXPECT_EQ(file.Read(0, 0, out.bytes.data(), frames), frames);
  file.Close();
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A stereo ramp with values that need rounding, some beyond full scale.
std::vector<float> StereoTestSignal(int frames) {
  std::vector<float> s(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<float>(std::sin(i * 0.05) * 1.2);
    s[2 * i + 1] = static_cast<float>(-0.3 + i * 1e-4);
  }
  return s;
}

// source -> file renderer on the engine allocator of a test graph.
class RenderRig {
 public:
  RenderRig(const CMediaType& input, LONG blockBytes) : doc(dir.Path()) {
    source = new TestSourceFilter(&graph, input, blockBytes);
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(CAudioFileRenderer::Create(&graph, 7, &filter), S_OK);
    renderer = static_cast<CAudioFileRenderer*>(filter);
    renderer->SetDocument(&doc);
    renderer->SetAllocator(graph.allocator);
  }
  ~RenderRig() {
    graph.Control(&IMediaControl::Stop);
    graph.manager->RemoveFilter(renderer);
    renderer->Release();
  }
  // Adds both filters and connects them; the connection's result.
  HRESULT Connect() {
    EXPECT_EQ(graph.Add(source, u"source"), S_OK);
    EXPECT_EQ(graph.Add(renderer, u"files"), S_OK);
    const HRESULT hr = graph.Connect(&source->m_pin, renderer->GetPin(0));
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(graph.allocator->AllocSamples(), S_OK);
    }
    return hr;
  }
  HRESULT Run() { return graph.Control(&IMediaControl::Run); }
  HRESULT Stop() { return graph.Control(&IMediaControl::Stop); }
  // Pushes the interleaved samples in blocks of `frames`.
  HRESULT Push(const void* data, std::size_t bytes, LONG blockBytes) {
    const auto* p = static_cast<const BYTE*>(data);
    for (std::size_t offset = 0; offset < bytes;) {
      const LONG n = static_cast<LONG>(std::min<std::size_t>(static_cast<std::size_t>(blockBytes), bytes - offset));
      const HRESULT hr = source->Push([&](BYTE* out, LONG count) { std::memcpy(out, p + offset, count); }, n);
      if (hr != S_OK) return hr;
      offset += static_cast<std::size_t>(n);
    }
    return S_OK;
  }
  std::string Name(int index) {
    char* name = nullptr;
    EXPECT_EQ(renderer->GetFileName(index, &name), S_OK);
    std::string out = name != nullptr ? name : "";
    CoTaskMemFree(name);
    return out;
  }
  // A file of the user's under the name, and a 16-bit stereo render named for it, running.
  std::string RunNamedRender(const std::string& content) {
    const std::string mine = dir.File("mine.wav");
    std::ofstream(mine, std::ios::binary) << content;
    const WAVEFORMATEX format = Format(WAVE_FORMAT_PCM, 2, 44100, 16);
    EXPECT_EQ(renderer->SetOutputFormat(&format, FALSE), S_OK);
    EXPECT_EQ(renderer->SetFileName(0, mine.c_str()), S_OK);
    renderer->SetAllocator(graph.allocator);
    EXPECT_EQ(Connect(), S_OK);
    EXPECT_EQ(Run(), S_OK);
    return mine;
  }
  int FilesLeft() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()));
  }
  int CountEvents(LONG code) {
    kv::ComPtr<IMediaEvent> events;
    graph.manager->QueryInterface(IID_IMediaEvent, events.AsOut());
    int count = 0;
    LONG c = 0;
    LONG_PTR a = 0;
    LONG_PTR b = 0;
    while (events->GetEvent(&c, &a, &b, 0) == S_OK) {
      if (c == code) ++count;
    }
    return count;
  }

  kvtest::TempDir dir;
  DataFolderDoc doc;
  EngineTestGraph graph;
  TestSourceFilter* source;
  CAudioFileRenderer* renderer;
};

class NoDither : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = theAudCfg.m_bDither;
    theAudCfg.m_bDither = 0;
  }
  void TearDown() override { theAudCfg.m_bDither = saved; }
  int saved = 1;
};

constexpr LONG kBlockFrames = 1000;  // not a multiple of four: the kernels' groups must not spill

struct ConvertCase {
  const char* name;
  int bits;
  BOOL split;
};

class FileRendererConvert : public NoDither, public ::testing::WithParamInterface<ConvertCase> {};

TEST_P(FileRendererConvert, StereoFloatBecomesTheFilesFormat) {
  const ConvertCase c = GetParam();
  const int frames = 4002;  // a last block of two frames
  const std::vector<float> input = StereoTestSignal(frames);
  RenderRig rig(InputType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32), kBlockFrames * 8);
  const WAVEFORMATEX format = Format(c.bits == 32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, 2, 44100, c.bits);
  ASSERT_EQ(rig.renderer->SetOutputFormat(&format, c.split), S_OK);
  const std::string left = rig.dir.File("left.wav");
  const std::string right = rig.dir.File("right.wav");
  ASSERT_EQ(rig.renderer->SetFileName(0, left.c_str()), S_OK);
  if (c.split) {
    ASSERT_EQ(rig.renderer->SetFileName(1, right.c_str()), S_OK);
  }
  ASSERT_EQ(rig.Connect(), S_OK);
  ASSERT_EQ(rig.Run(), S_OK);
  ASSERT_EQ(rig.Push(input.data(), input.size() * 4, kBlockFrames * 8), S_OK);
  ASSERT_EQ(rig.Stop(), S_OK);
  ASSERT_EQ(rig.renderer->GetFileCount(), c.split ? 2 : 1);

  const int channelsPerFile = c.split ? 1 : 2;
  const int bytes = c.bits / 8;
  for (int file = 0; file < (c.split ? 2 : 1); ++file) {
    ASSERT_EQ(rig.Name(file), file == 0 ? left : right);
    const WaveData got = ReadWave(file == 0 ? left : right);
    EXPECT_EQ(got.format.nChannels, channelsPerFile);
    EXPECT_EQ(got.format.wBitsPerSample, c.bits);
    EXPECT_EQ(got.format.nBlockAlign, channelsPerFile * bytes);
    ASSERT_EQ(got.bytes.size(), static_cast<std::size_t>(frames) * channelsPerFile * bytes);
    for (int i = 0; i < frames; ++i) {
      for (int ch = 0; ch < channelsPerFile; ++ch) {
        const float source = input[2 * i + (c.split ? file : ch)];
        const unsigned char* p = got.bytes.data() + (static_cast<std::size_t>(i) * channelsPerFile + ch) * bytes;
        if (c.bits == 32) {
          // Bit for bit.
          ASSERT_EQ(std::memcmp(p, &source, 4), 0) << "frame " << i;
          continue;
        }
        const double scale = c.bits == 16 ? 32768.0 : 8388608.0;
        const double clipped = std::min(std::max(std::nearbyint(source * scale), -scale), scale - 1);
        std::int32_t value = c.bits == 16 ? static_cast<std::int16_t>(p[0] | (p[1] << 8))
                                          : static_cast<std::int32_t>((p[0] | (p[1] << 8) | (p[2] << 16)) << 8) >> 8;
        ASSERT_EQ(value, static_cast<std::int32_t>(clipped)) << "frame " << i << " channel " << ch;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FileRendererConvert,
                         ::testing::Values(ConvertCase{"Pcm16", 16, FALSE}, ConvertCase{"Pcm16Split", 16, TRUE},
                                           ConvertCase{"Pcm24", 24, FALSE}, ConvertCase{"Pcm24Split", 24, TRUE},
                                           ConvertCase{"Float32", 32, FALSE}, ConvertCase{"Float32Split", 32, TRUE}),
                         [](const auto& info) { return std::string(info.param.name); });

// 24-bit output stays exact with dither switched on: 24 - 24 leaves no noise bits.
TEST(FileRenderer, TwentyFourBitsCarryNoDitherNoise) {
  const int frames = 2000;
  const std::vector<float> input = StereoTestSignal(frames);
  RenderRig rig(InputType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32), kBlockFrames * 8);
  const int saved = theAudCfg.m_bDither;
  theAudCfg.m_bDither = 1;
  const WAVEFORMATEX format = Format(WAVE_FORMAT_PCM, 2, 44100, 24);
  ASSERT_EQ(rig.renderer->SetOutputFormat(&format, FALSE), S_OK);
  ASSERT_EQ(rig.Connect(), S_OK);
  ASSERT_EQ(rig.Run(), S_OK);
  ASSERT_EQ(rig.Push(input.data(), input.size() * 4, kBlockFrames * 8), S_OK);
  ASSERT_EQ(rig.Stop(), S_OK);
  theAudCfg.m_bDither = saved;
  const WaveData got = ReadWave(rig.Name(0));
  ASSERT_EQ(got.bytes.size(), static_cast<std::size_t>(frames) * 6);
  for (int i = 0; i < frames * 2; ++i) {
    const unsigned char* p = got.bytes.data() + static_cast<std::size_t>(i) * 3;
    const std::int32_t value = static_cast<std::int32_t>((p[0] | (p[1] << 8) | (p[2] << 16)) << 8) >> 8;
    const double expect = std::min(std::max(std::nearbyint(input[i] * 8388608.0), -8388608.0), 8388607.0);
    ASSERT_EQ(value, static_cast<std::int32_t>(expect)) << i;
  }
}

// 16-bit input widened to 24 bits and split into two mono files.
TEST_F(NoDither, SixteenBitInputIsWidenedAndSplit) {
  const int frames = 3001;
  std::vector<std::int16_t> input(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    input[2 * i] = static_cast<std::int16_t>(i * 7 - 10000);
    input[2 * i + 1] = static_cast<std::int16_t>(-i * 5);
  }
  RenderRig rig(InputType(WAVE_FORMAT_PCM, 2, 44100, 16), kBlockFrames * 4);
  const WAVEFORMATEX format = Format(WAVE_FORMAT_PCM, 2, 44100, 24);
  ASSERT_EQ(rig.renderer->SetOutputFormat(&format, TRUE), S_OK);
  ASSERT_EQ(rig.Connect(), S_OK);
  ASSERT_EQ(rig.Run(), S_OK);
  ASSERT_EQ(rig.Push(input.data(), input.size() * 2, kBlockFrames * 4), S_OK);
  ASSERT_EQ(rig.Stop(), S_OK);
  for (int file = 0; file < 2; ++file) {
    const WaveData got = ReadWave(rig.Name(file));
    ASSERT_EQ(got.bytes.size(), static_cast<std::size_t>(frames) * 3);
    for (int i = 0; i < frames; ++i) {
      const unsigned char* p = got.bytes.data() + static_cast<std::size_t>(i) * 3;
      const std::int32_t value = static_cast<std::int32_t>((p[0] | (p[1] << 8) | (p[2] << 16)) << 8) >> 8;
      ASSERT_EQ(value, input[2 * i + file] * 256) << "file " << file << " frame " << i;
    }
  }
}

// Unnamed files get "MX" names in the document's data folder; the names are there only once the
// filter stopped.
TEST(FileRenderer, UnnamedFilesGetTemporaryNamesAfterStop) {
  RenderRig rig(InputType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32), kBlockFrames * 8);
  const WAVEFORMATEX format = Format(WAVE_FORMAT_PCM, 2, 44100, 16);
  ASSERT_EQ(rig.renderer->SetOutputFormat(&format, TRUE), S_OK);
  ASSERT_EQ(rig.Connect(), S_OK);
  ASSERT_EQ(rig.Run(), S_OK);
  char* name = reinterpret_cast<char*>(1);
  EXPECT_EQ(rig.renderer->GetFileName(0, &name), AUDERR_FILEWRITE);
  EXPECT_EQ(name, nullptr);
  // Once made, the format stays.
  EXPECT_EQ(rig.renderer->SetOutputFormat(&format, FALSE), E_FAIL);
  EXPECT_EQ(rig.renderer->GetFileCount(), 2);
  const std::vector<float> input = StereoTestSignal(500);
  ASSERT_EQ(rig.Push(input.data(), input.size() * 4, kBlockFrames * 8), S_OK);
  ASSERT_EQ(rig.Stop(), S_OK);
  for (int file = 0; file < 2; ++file) {
    const std::string made = rig.Name(file);
    EXPECT_EQ(kv::path::FolderOf(made), rig.dir.Path());
    EXPECT_EQ(kv::path::FileNameOf(made).rfind("MX", 0), 0u) << made;
    EXPECT_EQ(ReadWave(made).bytes.size(), 1000u);
  }
  EXPECT_EQ(rig.renderer->GetFileName(2, &name), E_INVALIDARG);
  EXPECT_EQ(rig.renderer->GetFileName(-1, &name), E_INVALIDARG);
}

struct RefusedCase {
  const char* name;
  WORD tag;
  int rate;
  int bits;
};

class FileRendererRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(FileRendererRefuses, InputOfAnotherRateOrDepth) {
  const RefusedCase c = GetParam();
  RenderRig rig(InputType(c.tag, 2, c.rate, c.bits), 8000);
  const WAVEFORMATEX format = Format(WAVE_FORMAT_PCM, 2, 44100, 16);
  ASSERT_EQ(rig.renderer->SetOutputFormat(&format, FALSE), S_OK);
  EXPECT_TRUE(FAILED(rig.Connect()));
  const CMediaType offered = InputType(c.tag, 2, c.rate, c.bits);
  EXPECT_EQ(static_cast<CAudioFileRenderPin*>(rig.renderer->GetPin(0))->CheckMediaType(&offered), E_INVALIDARG);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FileRendererRefuses,
                         ::testing::Values(RefusedCase{"FloatAt48000", WAVE_FORMAT_IEEE_FLOAT, 48000, 32},
                                           RefusedCase{"Pcm24", WAVE_FORMAT_PCM, 44100, 24},
                                           RefusedCase{"Pcm16At22050", WAVE_FORMAT_PCM, 22050, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileRenderer, ProposesFloatThenPcmAndTakesTheInputsChannels) {
  RenderRig rig(InputType(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 32), 4000);
  const WAVEFORMATEX format = Format(WAVE_FORMAT_PCM, 2, 44100, 16);
  ASSERT_EQ(rig.renderer->SetOutputFormat(&format, TRUE), S_OK);
  auto* pin = static_cast<CAudioFileRenderPin*>(rig.renderer->GetPin(0));
  CMediaType type;
  ASSERT_EQ(pin->GetMediaType(0, &type), S_OK);
  EXPECT_EQ(IsValidMediaType(&type, WAVE_FORMAT_IEEE_FLOAT, 2), S_OK);
  ASSERT_EQ(pin->GetMediaType(1, &type), S_OK);
  EXPECT_EQ(IsValidMediaType(&type, WAVE_FORMAT_PCM, 2), S_OK);
  EXPECT_EQ(pin->GetMediaType(2, &type), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(pin->GetMediaType(-1, &type), E_INVALIDARG);
  // A mono input makes one mono file of the split stereo format.
  ASSERT_EQ(rig.Connect(), S_OK);
  EXPECT_EQ(rig.renderer->GetFileCount(), 1);
  EXPECT_EQ(rig.renderer->GetDestWaveFormat()->nChannels, 1);
  EXPECT_EQ(rig.renderer->GetDestWaveFormat()->nBlockAlign, 2);
}

TEST(FileRenderer, EndOfStreamCompletesOnceUntilStopped) {
  RenderRig rig(InputType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32), 8000);
  const WAVEFORMATEX format = Format(WAVE_FORMAT_PCM, 2, 44100, 16);
  ASSERT_EQ(rig.renderer->SetOutputFormat(&format, FALSE), S_OK);
  ASSERT_EQ(rig.Connect(), S_OK);
  ASSERT_EQ(rig.Run(), S_OK);
  EXPECT_EQ(rig.source->m_pin.DeliverEndOfStream(), S_OK);
  EXPECT_EQ(rig.source->m_pin.DeliverEndOfStream(), S_OK);
  EXPECT_EQ(rig.CountEvents(EC_COMPLETE), 1);
  EXPECT_TRUE(rig.renderer->IsEndOfStreamDelivered());
  // A sample after the end is refused and marks the render as failed.
  const std::vector<float> input = StereoTestSignal(10);
  EXPECT_EQ(rig.Push(input.data(), input.size() * 4, 8000), E_UNEXPECTED);
  EXPECT_TRUE(rig.renderer->IsError());
  ASSERT_EQ(rig.Stop(), S_OK);
  EXPECT_FALSE(rig.renderer->IsEndOfStream());
  // Run again: a new end of stream completes again.
  ASSERT_EQ(rig.renderer->ResetRenderer(TRUE), S_OK);
  ASSERT_EQ(rig.renderer->SetOutputFormat(&format, FALSE), S_OK);
  rig.renderer->SetAllocator(rig.graph.allocator);
  ASSERT_EQ(rig.Run(), S_OK);
  EXPECT_EQ(rig.source->m_pin.DeliverEndOfStream(), S_OK);
  EXPECT_EQ(rig.CountEvents(EC_COMPLETE), 1);
}

// A short or damaged source can run dry while the graph is only paused: its end completes the
// render as soon as the graph runs, or whoever waits for the completion waits for ever.
TEST(FileRenderer, AnEndDeliveredWhilePausedCompletesWhenTheGraphRuns) {
  RenderRig rig(InputType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32), 8000);
  const WAVEFORMATEX format = Format(WAVE_FORMAT_PCM, 2, 44100, 16);
  ASSERT_EQ(rig.renderer->SetOutputFormat(&format, FALSE), S_OK);
  ASSERT_EQ(rig.Connect(), S_OK);
  ASSERT_EQ(rig.graph.Control(&IMediaControl::Pause), S_OK);
  EXPECT_EQ(rig.source->m_pin.DeliverEndOfStream(), S_OK);
  EXPECT_EQ(rig.CountEvents(EC_COMPLETE), 0);
  ASSERT_EQ(rig.Run(), S_OK);
  EXPECT_EQ(rig.CountEvents(EC_COMPLETE), 1);
}

// Silence still waiting for its fill is written as zeros (whatever the buffer holds), and the
// position follows the samples' times.
TEST_F(NoDither, DeferredSilenceIsWrittenAsZerosAndThePositionFollows) {
  RenderRig rig(InputType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32), 400 * 8);
  const WAVEFORMATEX format = Format(WAVE_FORMAT_PCM, 2, 44100, 16);
  ASSERT_EQ(rig.renderer->SetOutputFormat(&format, FALSE), S_OK);
  ASSERT_EQ(rig.Connect(), S_OK);
  ASSERT_EQ(rig.Run(), S_OK);
  auto push = [&](bool silent, REFERENCE_TIME start) {
    IMediaSample* sample = nullptr;
    ASSERT_EQ(rig.source->m_pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* p = nullptr;
    GetMediaSamplePointer(sample, &p);
    auto* f = reinterpret_cast<float*>(p);
    for (int i = 0; i < 800; ++i) f[i] = 0.5f;
    sample->SetActualDataLength(400 * 8);
    if (silent) {
      ASSERT_EQ(DeferZeroFill(sample), S_OK);
    }
    REFERENCE_TIME end = start + 90702;
    sample->SetTime(&start, &end);
    EXPECT_EQ(rig.source->m_pin.Deliver(sample), S_OK);
    sample->Release();
  };
  push(false, 0);
  push(true, 90702);
  REFERENCE_TIME position = 0;
  EXPECT_EQ(rig.renderer->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 2 * 90702);
  EXPECT_EQ(rig.renderer->GetCurrentPosition(nullptr), E_POINTER);
  ASSERT_EQ(rig.Stop(), S_OK);
  const WaveData got = ReadWave(rig.Name(0));
  ASSERT_EQ(got.bytes.size(), 800u * 4);
  const auto* s = reinterpret_cast<const std::int16_t*>(got.bytes.data());
  EXPECT_EQ(s[0], 16384);
  EXPECT_EQ(s[799], 16384);
  for (int i = 800; i < 1600; ++i) ASSERT_EQ(s[i], 0) << i;
  // Seeking is answered upstream: the test source has none.
  IMediaSeeking* seeking = nullptr;
  ASSERT_EQ(rig.renderer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL);
  seeking->Release();
}

TEST(FileRenderer, NamesAreChecked) {
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(CAudioFileRenderer::Create(nullptr, 3, &filter), S_OK);
  auto* renderer = static_cast<CAudioFileRenderer*>(filter);
  EXPECT_EQ(CAudioFileRenderer::Create(nullptr, 3, nullptr), E_POINTER);
  EXPECT_EQ(renderer->GetKey(), 3);
  const WAVEFORMATEX format = Format(WAVE_FORMAT_PCM, 2, 44100, 16);
  EXPECT_EQ(renderer->SetOutputFormat(nullptr, FALSE), E_POINTER);
  ASSERT_EQ(renderer->SetOutputFormat(&format, TRUE), S_OK);
  EXPECT_EQ(renderer->SetFileName(2, "a.wav"), E_INVALIDARG);
  EXPECT_EQ(renderer->SetFileName(-1, "a.wav"), E_INVALIDARG);
  EXPECT_EQ(renderer->SetFileName(0, nullptr), E_INVALIDARG);
  const std::string longest(259, 'a');
  EXPECT_EQ(renderer->SetFileName(0, longest.c_str()), S_OK);
  EXPECT_EQ(renderer->SetFileName(1, (longest + "b").c_str()), E_INVALIDARG);
  unsigned long mode = 0;
  EXPECT_EQ(renderer->GetMode(&mode), S_OK);
  EXPECT_EQ(mode, 1u);
  EXPECT_EQ(renderer->GetMode(nullptr), E_INVALIDARG);
  const WAVEFORMATEX quad = Format(WAVE_FORMAT_PCM, 4, 44100, 16);
  EXPECT_EQ(renderer->SetOutputFormat(&quad, TRUE), E_INVALIDARG);
  REFERENCE_TIME position = -1;
  EXPECT_EQ(renderer->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 0);
  filter->Release();
}

// ---- failures keep what the user had -----------------------------------------------------

// A wave file that stops taking frames after a number of writes.
class FailingFile final : public IFile {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return m_file.QueryInterface(iid, ppv); }
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override {
    const long left = --m_refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT Open(const char* name, int mode, int block, LONG frames) override { return m_file.Open(name, mode, block, frames); }
  HRESULT Close() override { return m_file.Close(); }
  BOOL IsOpen() override { return m_file.IsOpen(); }
  int GetHandle() override { return m_file.GetHandle(); }
  const tWAVEFORMATEX* GetWaveFormat() override { return m_file.GetWaveFormat(); }
  HRESULT GetWaveFormat(void* buffer, int size) override { return m_file.GetWaveFormat(buffer, size); }
  HRESULT SetWaveFormat(const tWAVEFORMATEX* format) override { return m_file.SetWaveFormat(format); }
  LONG GetDuration() override { return m_file.GetDuration(); }
  LONG Seek(LONG frames, int origin) override { return m_file.Seek(frames, origin); }
  LONG Read(LONG frames, int origin, void* buffer, LONG count) override { return m_file.Read(frames, origin, buffer, count); }
  LONG Write(const void* buffer, LONG frames) override {
    if (++s_writes > s_failAfter) return frames / 2;
    return m_file.Write(buffer, frames);
  }
  BOOL GetAcidized() override { return FALSE; }
  HRESULT GetAcidInfo(void*, int) override { return S_OK; }
  LONG GetAcidSize() override { return 0; }
  HRESULT GetStrcInfo(void*, int) override { return S_OK; }
  LONG GetStrcSize() override { return 0; }

  static IFile* Make() { return new FailingFile(); }
  static inline int s_writes = 0;
  static inline int s_failAfter = 3;

 private:
  long m_refs = 0;
  CRiffWaveFile m_file;
};

class FileRendererFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    FailingFile::s_writes = 0;
    CAudioFileRenderer::SetFileFactoryForTesting(&FailingFile::Make);
  }
  void TearDown() override { CAudioFileRenderer::SetFileFactoryForTesting(nullptr); }
};

TEST_F(FileRendererFailure, WriteFailureMidRenderLeavesTheExistingFile) {
  RenderRig rig(InputType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32), kBlockFrames * 8);
  const std::string mine = rig.RunNamedRender("the user's own take");
  const std::vector<float> input = StereoTestSignal(kBlockFrames * 6);
  EXPECT_EQ(rig.Push(input.data(), input.size() * 4, kBlockFrames * 8), AUDERR_FILEWRITE);
  EXPECT_TRUE(rig.renderer->IsError());
  EXPECT_EQ(rig.renderer->GetFileCount(), 0);
  // Every later sample is refused.
  EXPECT_EQ(rig.Push(input.data(), 8000, 8000), E_UNEXPECTED);
  ASSERT_EQ(rig.Stop(), S_OK);
  char* name = nullptr;
  EXPECT_EQ(rig.renderer->GetFileName(0, &name), AUDERR_FILEWRITE);
  EXPECT_EQ(name, nullptr);
  REFERENCE_TIME position = 0;
  EXPECT_EQ(rig.renderer->GetCurrentPosition(&position), E_FAIL);
  // Even a reset that keeps files throws a failed render away, and only that.
  EXPECT_EQ(rig.renderer->ResetRenderer(FALSE), S_OK);
  EXPECT_EQ(ReadAll(mine), "the user's own take");
  EXPECT_EQ(rig.FilesLeft(), 1);
}

// A render that is thrown away (a cancelled mixdown) takes its own data with it, and a render
// that never began leaves a named file alone.
TEST(FileRenderer, ThrowingARenderAwayKeepsTheUsersFile) {
  RenderRig rig(InputType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32), kBlockFrames * 8);
  const std::string never = rig.dir.File("never.wav");
  std::ofstream(never, std::ios::binary) << "keep";
  const WAVEFORMATEX format = Format(WAVE_FORMAT_PCM, 2, 44100, 16);
  ASSERT_EQ(rig.renderer->SetOutputFormat(&format, FALSE), S_OK);
  ASSERT_EQ(rig.renderer->SetFileName(0, never.c_str()), S_OK);
  EXPECT_EQ(rig.renderer->ResetRenderer(TRUE), S_OK);
  EXPECT_EQ(ReadAll(never), "keep");
  std::filesystem::remove(never);

  const std::string mine = rig.RunNamedRender("keep");
  const std::vector<float> input = StereoTestSignal(3000);
  ASSERT_EQ(rig.Push(input.data(), input.size() * 4, kBlockFrames * 8), S_OK);
  ASSERT_EQ(rig.Stop(), S_OK);
  EXPECT_EQ(ReadAll(mine), "keep");  // not in place before the owner takes it
  EXPECT_EQ(rig.renderer->ResetRenderer(TRUE), S_OK);
  EXPECT_EQ(ReadAll(mine), "keep");
  EXPECT_EQ(rig.FilesLeft(), 1);
}

// Another file mode opens the caller's file itself; when that fails the file stays.
TEST(FileRenderer, AnotherModeNeverDeletesTheCallersFile) {
  RenderRig rig(InputType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32), kBlockFrames * 8);
  const std::string mine = rig.dir.File("mine.wav");
  std::ofstream(mine, std::ios::binary) << "keep";
  const WAVEFORMATEX format = Format(WAVE_FORMAT_PCM, 2, 44100, 16);
  ASSERT_EQ(rig.renderer->SetOutputFormat(&format, FALSE), S_OK);
  ASSERT_EQ(rig.renderer->SetMode(8), S_OK);
  ASSERT_EQ(rig.renderer->SetFileName(0, mine.c_str()), S_OK);
  ASSERT_EQ(rig.Connect(), S_OK);
  EXPECT_TRUE(FAILED(rig.Run()));
  EXPECT_EQ(ReadAll(mine), "keep");
  EXPECT_EQ(rig.FilesLeft(), 1);
}

// A clean render kept by a reset replaces the named file.
TEST(FileRenderer, KeptRenderReplacesTheNamedFile) {
  RenderRig rig(InputType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32), kBlockFrames * 8);
  const std::string mine = rig.RunNamedRender("old");
  const std::vector<float> input = StereoTestSignal(3000);
  ASSERT_EQ(rig.Push(input.data(), input.size() * 4, kBlockFrames * 8), S_OK);
  ASSERT_EQ(rig.Stop(), S_OK);
  EXPECT_EQ(rig.renderer->ResetRenderer(FALSE), S_OK);
  EXPECT_EQ(ReadWave(mine).bytes.size(), 3000u * 4);
  EXPECT_EQ(rig.FilesLeft(), 1);
}

// Real tools: sox makes a float stereo file; the renderer's 16-bit file equals sox's own
// conversion (without dither) within one step, and its float file equals the input bit for bit.
TEST_F(NoDither, MatchesSoxAndNumpyOnARealFile) {
  kvtest::TempDir work;
  const std::string wav = work.File("tone.wav");
  const std::string raw = work.File("tone.raw");
  const std::string ref = work.File("ref16.wav");
  ASSERT_EQ(kvtest::System("sox -n -r 44100 -c 2 -e floating-point -b 32 " + wav +
                           " synth 1.5 sine 440 sine 3000 vol 0.9 2>/dev/null"),
            0);
  ASSERT_EQ(kvtest::System("sox " + wav + " -t raw " + raw + " 2>/dev/null"), 0);
  ASSERT_EQ(kvtest::System("sox -D " + wav + " -e signed-integer -b 16 " + ref + " 2>/dev/null"), 0);
  const std::string samples = ReadAll(raw);
  ASSERT_EQ(samples.size(), 66150u * 8);

  for (const int bits : {16, 32}) {
    RenderRig rig(InputType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32), 4096 * 8);
    const WAVEFORMATEX format = Format(bits == 32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, 2, 44100, bits);
    ASSERT_EQ(rig.renderer->SetOutputFormat(&format, FALSE), S_OK);
    const std::string out = work.File("out" + std::to_string(bits) + ".wav");
    ASSERT_EQ(rig.renderer->SetFileName(0, out.c_str()), S_OK);
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.Run(), S_OK);
    ASSERT_EQ(rig.Push(samples.data(), samples.size(), 4096 * 8), S_OK);
    ASSERT_EQ(rig.Stop(), S_OK);
    ASSERT_EQ(rig.Name(0), out);
    const std::string script =
        bits == 16 ? "import soundfile as sf, numpy as np; a, _ = sf.read('" + out + "', dtype='int16'); b, _ = sf.read('" +
                         ref + "', dtype='int16'); print(a.shape == b.shape, np.abs(a.astype(int) - b).max())"
                   : "import soundfile as sf, numpy as np; a, _ = sf.read('" + out +
                         "', dtype='float32'); b = np.fromfile('" + raw +
                         "', dtype=np.float32).reshape(-1, 2); print(a.shape == b.shape, int(np.count_nonzero(a.view(np.uint32) != b.view(np.uint32))))";
    std::string answer;
    kvtest::Run(kvtest::Python() + " -c \"" + script + "\"", &answer);
    if (bits == 16) {
      EXPECT_TRUE(answer == "True 0\n" || answer == "True 1\n") << answer;
    } else {
      EXPECT_EQ(answer, "True 0\n");
    }
  }
}

}  // namespace
