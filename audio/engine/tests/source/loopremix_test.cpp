#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/clipimp.h"
#include "audio/base/mvxtempomap.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/loopremix.h"
#include "audio/engine/sourcegraph.h"
#include "audio/engine/tests/source/docenv.h"
#include "audio/engine/tests/source/faketime.h"
#include "audio/engine/tests/source/testgraph.h"
#include "audio/engine/tracksource.h"
#include "core/xtime.h"

namespace srctest {
namespace {

constexpr double kUnitsPerBeat = 62914560.0;

void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

// A mono 16-bit wave file at 44100 Hz of these samples, followed by a loop chunk of `beats` beats
// (none for 0).
void WriteWave(const std::string& path, const std::vector<std::int16_t>& samples, int beats) {
  std::string body = "WAVE";
  body += "fmt ";
  Put32(body, 16);
  Put16(body, 1);
  Put16(body, 1);
  Put32(body, 44100);
  Put32(body, 88200);
  Put16(body, 2);
  Put16(body, 16);
  body += "data";
  Put32(body, static_cast<std::uint32_t>(samples.size() * 2));
  for (std::int16_t v : samples) Put16(body, static_cast<std::uint16_t>(v));
  // Loop chunks follow the data.
  if (beats > 0) {
    body += "acid";
    Put32(body, 24);
    Put32(body, 0);  // flags: follows the tempo, not transposable
    Put16(body, 60);
    Put16(body, 0x8000);
    Put32(body, 0);
    Put32(body, static_cast<std::uint32_t>(beats));
    Put16(body, 4);
    Put16(body, 4);
    Put32(body, 0x42F00000);  // 120.0f
  }
  std::string file = "RIFF";
  Put32(file, static_cast<std::uint32_t>(body.size()));
  file += body;
  std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
}

// A loop of `frames` constant samples.
void WriteLoop(const std::string& path, LONG frames, int beats, std::int16_t value) {
  WriteWave(path, std::vector<std::int16_t>(static_cast<std::size_t>(frames), value), beats);
}

// A sine of `hertz` over `frames` samples without any loop chunk, as a plain recording is.
std::vector<std::int16_t> WriteSine(const std::string& path, LONG frames, double hertz, double level) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
  for (LONG i = 0; i < frames; ++i) {
    samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(level * 32767 * std::sin(2 * M_PI * hertz * i / 44100)));
  }
  WriteWave(path, samples, 0);
  return samples;
}

class LoopRemixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env = new DocEnv;
    doc = env->NewDoc(44100, 16);
    ASSERT_NE(doc, nullptr);
    doc->SetTimeConverter(&time);
    graph.document = doc;
    source = new CTrackSource(&graph, &hr);
    ASSERT_EQ(hr, S_OK);
  }
  void TearDown() override {
    delete source;
    delete env;
  }
  CLoopRemixStream* Preview() {
    int id = 0;
    EXPECT_EQ(source->AddPreviewStream(3, &id), S_OK);
    auto* stream = static_cast<CLoopRemixStream*>(source->FindStream(id));
    ALLOCATOR_PROPERTIES request{};
    EXPECT_EQ(stream->DecideBufferSize(graph.allocator, &request), S_OK);
    return stream;
  }
  CAudClip* Clip(const std::string& name, LONG frames, int beats, std::int16_t value) {
    const std::string path = env->DataDir() + "/" + name;
    WriteLoop(path, frames, beats, value);
    return env->OpenClip(doc, path);
  }
  // Fills frames from `at`; the stereo floats, empty when the sample leaves silent.
  std::vector<float> Fill(CLoopRemixStream* stream, LONG at, int frames, HRESULT expect = S_OK) {
    stream->SetStartSample(at);
    return graph.Fill(stream, frames, expect);
  }

  FakeTime time;
  DocEnv* env = nullptr;
  CAudEngineDocument* doc = nullptr;
  SourceTestGraph graph;
  CTrackSource* source = nullptr;
  HRESULT hr = E_FAIL;
};

TEST_F(LoopRemixTest, TempoUnitsOfTheStoppedTransportComeFromTheFirstTempo) {
  CLoopRemixStream* stream = Preview();
  EXPECT_EQ(stream->SecondsToUnits(1.0), 125829120);
  EXPECT_DOUBLE_EQ(stream->UnitsToSeconds(125829120), 1.0);
  time.tempo = 9000;
  EXPECT_EQ(stream->SecondsToUnits(2.0), 2 * 90 * 1048576);
  time.tempo = 0;
  EXPECT_EQ(stream->UnitsToSeconds(1000), 0.0);
}

TEST_F(LoopRemixTest, FileLoopOfFourBeatsIsCutIntoSixteenths) {
  const LONG d = 88200;
  const std::string path = env->DataDir() + "/loop.wav";
  WriteLoop(path, d, 4, 1000);
  CLoopRemixStream* stream = Preview();
  ASSERT_EQ(stream->SetFile(path.c_str()), S_OK);
  ASSERT_EQ(stream->GetSliceCount(), 16);
  for (int k = 0; k < 16; ++k) {
    const CLoopRemixStream::Slice& slice = stream->GetSlice(k);
    const LONG at = static_cast<LONG>(static_cast<LONGLONG>(d) * k / 16);
    EXPECT_EQ(slice.position, at) << k;
    const LONG next = static_cast<LONG>(static_cast<LONGLONG>(d) * (k + 1) / 16);
    EXPECT_EQ(slice.clip->GetDuration(), next - at) << k;
    EXPECT_EQ(slice.clip->GetImp()->GetRelStartUTicks(), static_cast<LONGLONG>(4.0 / d * kUnitsPerBeat * at)) << k;
  }
  // The same name again keeps the slices.
  EXPECT_EQ(stream->SetFile(path.c_str()), S_FALSE);
  EXPECT_EQ(stream->GetSliceCount(), 16);
  // At the loop's own tempo each slice plays at its place, repetition after repetition.
  const int i = stream->FindSlice(d + 5 * d / 16 + 100);
  ASSERT_EQ(i, 5);
  EXPECT_NEAR(stream->GetSlice(i).start, d + 5 * d / 16, 1);
  EXPECT_NEAR(stream->GetSlice(i).end, d + 6 * d / 16, 1);
  // At half the tempo the slices lie twice as far apart.
  time.tempo = 6000;
  ASSERT_EQ(stream->FindSlice(2 * d + 2 * 5 * d / 16 + 100), 5);
  EXPECT_NEAR(stream->GetSlice(5).start, 2 * d + 2 * (5 * d / 16), 1);
  const std::vector<float> out = Fill(stream, 2 * d + 2 * 5 * d / 16 + 100, 64);
  ASSERT_EQ(out.size(), 128u);
  EXPECT_NEAR(out[0], 1000 / 32768.0, 1e-3);
  EXPECT_NEAR(out[1], 1000 / 32768.0, 1e-3);
  // An empty name silences the stream.
  EXPECT_EQ(stream->SetFile(""), S_OK);
  EXPECT_EQ(stream->FindSlice(100), -1);
  EXPECT_TRUE(Fill(stream, 100, 64).empty());
}

TEST_F(LoopRemixTest, PlainLoopRepeatsAtItsOwnLength) {
  CLoopRemixStream* stream = Preview();
  CLoopRemixStream* other = Preview();
  CAudClip* clip = Clip("plain.wav", 44100, 0, 3000);
  EXPECT_EQ(stream->SetEvents({}), S_FALSE);
  ASSERT_EQ(stream->SetEvents({clip}), S_OK);
  EXPECT_EQ(stream->GetFileName(), "#EventList#");
  EXPECT_TRUE(stream->IsPlainLoop());
  ASSERT_EQ(stream->FindSlice(100000), 0);
  EXPECT_EQ(stream->GetSlice(0).start, 88200);
  EXPECT_EQ(stream->GetSlice(0).end, 132300);
  // The only stream plays at full level; beside another one at sqrt(1/2).
  std::vector<float> out = Fill(stream, 100000, 256);
  EXPECT_FLOAT_EQ(out[0], 3000 / 32768.0f);
  ASSERT_EQ(other->SetEvents({clip}), S_OK);
  out = Fill(stream, 100000, 256);
  EXPECT_NEAR(out[0], 3000 / 32768.0 * std::sqrt(0.5), 1e-6);
  // A muted stream does not count.
  other->SetEnabled(FALSE);
  EXPECT_EQ(source->CountPreviewStreams(1), 1);
  EXPECT_EQ(source->CountPreviewStreams(0), 2);
}

TEST_F(LoopRemixTest, FillAcrossTheLoopEndStopsThere) {
  CLoopRemixStream* stream = Preview();
  ASSERT_EQ(stream->SetEvents({Clip("plain.wav", 44100, 0, 3000)}), S_OK);
  graph.SetLoop(1000, 5000);
  const std::vector<float> out = Fill(stream, 4900, 256, E_UNEXPECTED);
  EXPECT_FLOAT_EQ(out[2 * 99], 3000 / 32768.0f);
  EXPECT_EQ(stream->GetStartSample(), 5000);
}

TEST_F(LoopRemixTest, MissingSliceSilencesOnlyTheRest) {
  // Two tempo-following slices of one second's loop (two beats at 120 BPM): the first from half a
  // second, the second from just before the loop's end. Past the repetition's turn no slice
  // starts before the first one's place.
  CLoopRemixStream* stream = Preview();
  CAudClip* a = Clip("a.wav", 44100, 0, 2000);
  CAudClip* b = Clip("b.wav", 44100, 0, 2000);
  for (CAudClip* c : {a, b}) {
    c->SetStretchable(1);
    c->SetUTicksPerSample(2 * kUnitsPerBeat / 44100);
  }
  a->SetRelStartUTicks(static_cast<LONGLONG>(kUnitsPerBeat));
  b->SetRelStartUTicks(static_cast<LONGLONG>(0.9999 * 2 * kUnitsPerBeat));
  ASSERT_EQ(stream->SetEvents({a, b}), S_OK);
  ASSERT_EQ(stream->GetSliceCount(), 2);
  const std::vector<float> out = Fill(stream, 44000, 200);
  ASSERT_EQ(out.size(), 400u);
  const LONG turn = static_cast<LONG>(0.9999 * 44100);
  for (LONG f = 0; f < 200; ++f) {
    const float v = out[static_cast<std::size_t>(2 * f)];
    if (44000 + f < turn - 1) {
      ASSERT_GT(std::fabs(v), 1e-3) << f;
    } else if (44000 + f > turn + 1) {
      ASSERT_LT(std::fabs(v), 1e-9) << f;
    }
  }
}

// The explorer's audition: a one-second 440 Hz file pulled in buffers of several sizes from its
// start over more than two repetitions gives every sample of the file once, in order, so that
// its pitch stays the file's (a dropped or doubled sample at a buffer's edge, at the start or at
// the repetition's turn would show here).
TEST_F(LoopRemixTest, AFilePlaysEachSampleOnceAcrossBuffersAndRepetitions) {
  const std::string path = env->DataDir() + "/tone.wav";
  const std::vector<std::int16_t> file = WriteSine(path, 44100, 440.0, 0.5);
  CLoopRemixStream* stream = Preview();
  ASSERT_EQ(stream->SetFile(path.c_str()), S_OK);
  for (const int frames : {512, 441, 1000, 64}) {
    stream->SetStartSample(0);
    std::vector<float> left;
    while (left.size() < 2 * 44100 + 22050) {
      const std::vector<float> out = graph.Fill(stream, frames, S_OK);
      ASSERT_EQ(out.size(), static_cast<std::size_t>(2 * frames)) << "a silent buffer at " << left.size();
      for (int f = 0; f < frames; ++f) left.push_back(out[static_cast<std::size_t>(2 * f)]);
    }
    for (std::size_t n = 0; n < left.size(); ++n) {
      ASSERT_NEAR(left[n], file[n % file.size()] / 32768.0, 1e-4) << "buffers of " << frames << ", sample " << n;
    }
    // The pitch by the mean cycle of the rising zero crossings.
    std::vector<double> rises;
    for (std::size_t n = 1; n < left.size(); ++n) {
      if (left[n - 1] < 0 && left[n] >= 0) rises.push_back(n - 1 + left[n - 1] / (left[n - 1] - left[n]));
    }
    ASSERT_GT(rises.size(), 2u);
    EXPECT_NEAR(44100.0 * static_cast<double>(rises.size() - 1) / (rises.back() - rises.front()), 440.0, 0.01) << frames;
  }
}

}  // namespace
}  // namespace srctest
