#include "platform/media/waveapi.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/sync.h"

namespace {

using kv::media::NullInput;
using kv::media::WaveBackendSetup;

WAVEFORMATEX Pcm(WORD channels, WORD bits, DWORD rate = 48000) {
  const WORD align = static_cast<WORD>(channels * bits / 8);
  return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

struct Message {
  UINT message;
  WAVEHDR* header;
};
std::vector<Message> g_messages;
void Record(void*, UINT message, DWORD_PTR instance, DWORD_PTR header, DWORD_PTR) {
  EXPECT_EQ(instance, 77u);
  g_messages.push_back({message, reinterpret_cast<WAVEHDR*>(header)});
}

class WaveApiTest : public ::testing::Test {
 protected:
  void SetUp() override { g_messages.clear(); }
  void TearDown() override { kv::media::SelectWaveBackend({}); }
  static void Stepped(NullInput input, int outputs = 2, int inputs = 2) {
    WaveBackendSetup s;
    s.kind = WaveBackendSetup::Kind::kNull;
    s.outputs = outputs;
    s.inputs = inputs;
    s.input = input;
    s.stepped = true;
    kv::media::SelectWaveBackend(s);
  }
  static std::string TempPath(const char* name) {
    return ::testing::TempDir() + "/" + name + std::to_string(getpid()) + ".wav";
  }
};

TEST_F(WaveApiTest, SteppedOutputReturnsBuffersInOrderWithDoneMessages) {
  Stepped(NullInput::kSilence);
  ASSERT_EQ(waveOutGetNumDevs(), 2u);
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(waveOutGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Null Out 2");
  const WAVEFORMATEX f = Pcm(2, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &f, reinterpret_cast<DWORD_PTR>(&Record), 77, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].message, WOM_OPEN);
  std::vector<char> data(2 * 400);
  WAVEHDR h[2]{};
  for (int i = 0; i < 2; ++i) {
    h[i].lpData = data.data() + i * 400;
    h[i].dwBufferLength = 400;  // 100 frames each
    ASSERT_EQ(waveOutPrepareHeader(out, &h[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &h[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(h[i].dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
  }
  EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING) << "buffers are still queued";
  kv::media::StepWaveDevices(150);
  EXPECT_EQ(h[0].dwFlags, WHDR_PREPARED | WHDR_DONE);
  EXPECT_EQ(h[1].dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
  MMTIME t{TIME_SAMPLES, 0};
  waveOutGetPosition(out, &t, sizeof t);
  EXPECT_EQ(t.sample, 150u);
  kv::media::StepWaveDevices(150);
  waveOutGetPosition(out, &t, sizeof t);
  EXPECT_EQ(t.sample, 200u) << "nothing plays without a buffer";
  ASSERT_EQ(g_messages.size(), 3u);
  EXPECT_EQ(g_messages[1].message, WOM_DONE);
  EXPECT_EQ(g_messages[1].header, &h[0]);
  EXPECT_EQ(g_messages[2].header, &h[1]);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  EXPECT_EQ(g_messages.back().message, WOM_CLOSE);
}

TEST_F(WaveApiTest, ErrorsOfTheInterface) {
  Stepped(NullInput::kSilence, 1, 1);
  const WAVEFORMATEX good = Pcm(2, 16);
  WAVEFORMATEX badAlign = good;
  badAlign.nBlockAlign = 3;
  const WAVEFORMATEX sixChannels = Pcm(6, 16);
  HWAVEOUT out = nullptr;
  EXPECT_EQ(waveOutOpen(&out, 1, &good, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutOpen(&out, 0, &badAlign, 0, 0, 0), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(&out, 0, &sixChannels, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(nullptr, 0, &good, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutOpen(&out, 0, &good, 0, 0, 0), MMSYSERR_NOERROR);
  HWAVEOUT second = nullptr;
  EXPECT_EQ(waveOutOpen(&second, 0, &good, 0, 0, 0), MMSYSERR_ALLOCATED);
  char data[64];
  WAVEHDR h{};
  h.lpData = data;
  h.dwBufferLength = sizeof data;
  EXPECT_EQ(waveOutWrite(out, &h, sizeof h), WAVERR_UNPREPARED);
  waveOutPrepareHeader(out, &h, sizeof h);
  ASSERT_EQ(waveOutWrite(out, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutWrite(out, &h, sizeof h), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(out, &h, sizeof h), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInStart(reinterpret_cast<HWAVEIN>(out)), MMSYSERR_INVALHANDLE) << "an output is no input";
  ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  EXPECT_EQ(h.dwFlags, WHDR_PREPARED | WHDR_DONE) << "reset returns the queued buffer";
  EXPECT_EQ(waveOutUnprepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveApiTest, InputsRecordTheirSource) {
  struct Case {
    NullInput input;
    std::vector<std::int16_t> expected;  // the first frames, left channel
  };
  const Case cases[] = {
      {NullInput::kRamp, {0, 1, 2, 3, 4, 5}},
      {NullInput::kLoopback, {10, 11, 12, 13, 14, 15}},
      {NullInput::kSilence, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Stepped(c.input);
    const WAVEFORMATEX f = Pcm(2, 16);
    HWAVEOUT out = nullptr;
    HWAVEIN in = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 1, &f, 0, 0, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInOpen(&in, 1, &f, 0, 0, 0), MMSYSERR_NOERROR);
    std::vector<std::int16_t> played(12), recorded(12, -1);
    for (int i = 0; i < 12; ++i) played[i] = static_cast<std::int16_t>(10 + i / 2);
    WAVEHDR ho{reinterpret_cast<LPSTR>(played.data()), 24, 0, 0, 0, 0, nullptr, 0};
    WAVEHDR hi{reinterpret_cast<LPSTR>(recorded.data()), 24, 0, 0, 0, 0, nullptr, 0};
    waveOutPrepareHeader(out, &ho, sizeof ho);
    waveInPrepareHeader(in, &hi, sizeof hi);
    waveOutWrite(out, &ho, sizeof ho);
    waveInAddBuffer(in, &hi, sizeof hi);
    kv::media::StepWaveDevices(6);
    EXPECT_EQ(hi.dwFlags & WHDR_DONE, 0u) << "an input records only once started";
    waveInStart(in);
    kv::media::StepWaveDevices(6);
    EXPECT_EQ(hi.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(hi.dwBytesRecorded, 24u);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(recorded[2 * i], c.expected[i]) << static_cast<int>(c.input) << " frame " << i;
      EXPECT_EQ(recorded[2 * i + 1], c.expected[i]);
    }
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  }
}

// A device on its own thread keeps the time of its rate: 20 periods of 64 frames at 48 kHz take
// at least the 19 that follow the first.
TEST_F(WaveApiTest, FreeRunningDeviceSignalsItsEventForEveryBufferInRealTime) {
  WaveBackendSetup s;
  s.kind = WaveBackendSetup::Kind::kNull;
  s.periodFrames = 64;
  kv::media::SelectWaveBackend(s);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const WAVEFORMATEX f = Pcm(2, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &f, reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  ASSERT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0) << "the open notification";
  std::vector<char> data(1024);
  WAVEHDR h{data.data(), 1024, 0, 0, 0, 0, nullptr, 0};
  waveOutPrepareHeader(out, &h, sizeof h);
  const auto begin = std::chrono::steady_clock::now();
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(waveOutWrite(out, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    EXPECT_NE(h.dwFlags & WHDR_DONE, 0u);
  }
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, std::chrono::microseconds(19 * 64 * 1'000'000 / 48000));
  MMTIME t{TIME_SAMPLES, 0};
  waveOutGetPosition(out, &t, sizeof t);
  EXPECT_EQ(t.sample, 5u * 256);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  CloseHandle(event);
}

TEST_F(WaveApiTest, WavFileDeviceWritesWhatItPlaysAndRecordsItsFile) {
  const std::string outPath = TempPath("waveapi_out");
  const std::string inPath = TempPath("waveapi_in");
  {
    SF_INFO info{0, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
    SNDFILE* f = sf_open(inPath.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const short samples[4] = {100, -200, 300, -400};
    sf_write_short(f, samples, 4);
    sf_close(f);
  }
  WaveBackendSetup s;
  s.kind = WaveBackendSetup::Kind::kWavFile;
  s.stepped = true;
  s.outputFile = outPath;
  s.inputFile = inPath;
  kv::media::SelectWaveBackend(s);
  WAVEOUTCAPSA caps{};
  waveOutGetDevCapsA(0, &caps, sizeof caps);
  EXPECT_STREQ(caps.szPname, "WAV Out 1");
  const WAVEFORMATEX f = Pcm(2, 24, 44100);
  HWAVEOUT out = nullptr;
  HWAVEIN in = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &f, 0, 0, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInOpen(&in, 0, &f, 0, 0, 0), MMSYSERR_NOERROR);
  // Three frames of 24-bit stereo: 1, -1, 2^22 on the left, their negatives on the right.
  const int values[3] = {1, -1, 1 << 22};
  unsigned char played[18];
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 2; ++c) {
      const int v = c == 0 ? values[i] : -values[i];
      for (int b = 0; b < 3; ++b) played[i * 6 + c * 3 + b] = static_cast<unsigned char>(v >> (8 * b));
    }
  }
  unsigned char recorded[6 * 6];
  WAVEHDR ho{reinterpret_cast<LPSTR>(played), sizeof played, 0, 0, 0, 0, nullptr, 0};
  WAVEHDR hi{reinterpret_cast<LPSTR>(recorded), sizeof recorded, 0, 0, 0, 0, nullptr, 0};
  waveOutPrepareHeader(out, &ho, sizeof ho);
  waveInPrepareHeader(in, &hi, sizeof hi);
  waveOutWrite(out, &ho, sizeof ho);
  waveInAddBuffer(in, &hi, sizeof hi);
  waveInStart(in);
  kv::media::StepWaveDevices(6);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);

  SF_INFO info{};
  SNDFILE* file = sf_open(outPath.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(info.frames, 3);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  int back[6];
  ASSERT_EQ(sf_readf_int(file, back, 3), 3);
  sf_close(file);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back[2 * i] >> 8, values[i]);
    EXPECT_EQ(back[2 * i + 1] >> 8, -values[i]);
  }
  // The mono file's samples on both channels, 16 bits placed in 24, then silence.
  const int expected[6] = {100 << 8, -200 << 8, 300 << 8, -400 << 8, 0, 0};
  for (int i = 0; i < 6; ++i) {
    for (int c = 0; c < 2; ++c) {
      const unsigned char* p = recorded + i * 6 + c * 3;
      const int v = static_cast<int>(static_cast<unsigned>(p[0]) << 8 | static_cast<unsigned>(p[1]) << 16 |
                                     static_cast<unsigned>(p[2]) << 24) >> 8;
      EXPECT_EQ(v, expected[i]) << "frame " << i;
    }
  }
  std::remove(outPath.c_str());
  std::remove(inPath.c_str());
}

// The output file holds what every open played since the devices were chosen: a second open of
// the same format goes on at its end, one of another format or after a new choice starts it anew.
TEST_F(WaveApiTest, WavFileOutputGoesOnAcrossOpensUntilTheDevicesAreChosenAgain) {
  const std::string path = TempPath("waveapi_again");
  WaveBackendSetup s;
  s.kind = WaveBackendSetup::Kind::kWavFile;
  s.stepped = true;
  s.outputFile = path;
  kv::media::SelectWaveBackend(s);
  auto play = [](const WAVEFORMATEX& f, std::vector<short> samples) {
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 0, &f, 0, 0, 0), MMSYSERR_NOERROR);
    WAVEHDR h{reinterpret_cast<LPSTR>(samples.data()), static_cast<DWORD>(samples.size() * sizeof(short)), 0, 0, 0, 0, nullptr, 0};
    waveOutPrepareHeader(out, &h, sizeof h);
    waveOutWrite(out, &h, sizeof h);
    kv::media::StepWaveDevices(static_cast<DWORD>(samples.size() / f.nChannels));
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  };
  auto frames = [&path](int* channels) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<short> out(static_cast<std::size_t>(info.frames * info.channels));
    if (file != nullptr) {
      sf_readf_short(file, out.data(), info.frames);
      sf_close(file);
    }
    *channels = info.channels;
    return out;
  };
  const WAVEFORMATEX stereo = Pcm(2, 16, 44100);
  int channels = 0;
  ASSERT_NO_FATAL_FAILURE(play(stereo, {1, -1, 2, -2}));
  ASSERT_NO_FATAL_FAILURE(play(stereo, {3, -3}));
  EXPECT_EQ(frames(&channels), (std::vector<short>{1, -1, 2, -2, 3, -3}));
  ASSERT_NO_FATAL_FAILURE(play(Pcm(1, 16, 44100), {7, 8}));
  EXPECT_EQ(frames(&channels), (std::vector<short>{7, 8}));
  EXPECT_EQ(channels, 1);
  kv::media::SelectWaveBackend(s);
  ASSERT_NO_FATAL_FAILURE(play(stereo, {5, -5}));
  EXPECT_EQ(frames(&channels), (std::vector<short>{5, -5}));
  std::remove(path.c_str());
}

}  // namespace
