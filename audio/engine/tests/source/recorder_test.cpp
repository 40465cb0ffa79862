// The record path over a real engine document: a stand-in device feeds ramps as the input
// device's buffers would deliver them, and the takes are read back from their clips and files.
#include "audio/engine/recorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/wavefile.h"
#include "audio/engine/tests/source/docenv.h"
#include "testing/filesizelimit.h"

namespace {

constexpr HRESULT kDiskFull = static_cast<HRESULT>(0x8CA00106);

// Devices given by their channel counts (a stereo device has ports left, right and stereo).
class TestHost final : public IRecorderHost {
 public:
  HRESULT GetDocument(CAudDocument** out) override {
    *out = doc;
    return doc != nullptr ? S_OK : E_FAIL;
  }
  BOOL IsScrubbing() override { return FALSE; }
  void GetDeviceLoop(LONG* from, LONG* thru) override {
    *from = loopFrom;
    *thru = loopThru;
  }
  LONG GetFramesPerBuffer() override { return frames; }
  LONG GetTransportPosition() override { return position; }
  BOOL GetDiskFree(ULONGLONG* out) override {
    *out = free;
    return TRUE;
  }
  int GetHardwareBits() override { return hardwareBits; }
  BOOL GetDither() override { return dither; }
  int PortToDevice(int port, int* first) override {
    int at = 0;
    for (std::size_t d = 0; d < devices.size(); ++d) {
      const int ports = devices[d] == 2 ? 3 : 1;
      if (port < at + ports) {
        *first = at;
        return static_cast<int>(d);
      }
      at += ports;
    }
    *first = 0;
    return 0;
  }
  int GetDeviceChannels(int port) override {
    int first = 0;
    return devices[static_cast<std::size_t>(PortToDevice(port, &first))];
  }
  // The disk thread's part, done at once.
  void WakeDiskThread() override {
    ++wakes;
    if (flushOnWake) CRiffWaveFile::FlushAll();
  }

  CAudDocument* doc = nullptr;
  LONG loopFrom = -1;
  LONG loopThru = -1;
  LONG frames = 256;
  LONG position = 0;
  ULONGLONG free = ~0ULL;
  int hardwareBits = 16;
  BOOL dither = FALSE;
  std::vector<int> devices{1};
  int wakes = 0;
  bool flushOnWake = true;
};

// The data chunk of a RIFF WAVE file and its channel count.
struct WaveData {
  int channels = 0;
  int bits = 0;
  std::vector<char> bytes;
};
WaveData ReadWave(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WaveData out;
  std::size_t at = 12;
  while (at + 8 <= all.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, &all[at + 4], 4);
    const std::string id(&all[at], 4);
    if (id == "fmt ") {
      std::uint16_t ch = 0;
      std::uint16_t bits = 0;
      std::memcpy(&ch, &all[at + 10], 2);
      std::memcpy(&bits, &all[at + 22], 2);
      out.channels = ch;
      out.bits = bits;
    } else if (id == "data") {
      const std::size_t n = std::min<std::size_t>(size, all.size() - at - 8);
      out.bytes.assign(all.begin() + static_cast<std::ptrdiff_t>(at + 8),
                       all.begin() + static_cast<std::ptrdiff_t>(at + 8 + n));
      break;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

std::vector<short> Shorts(const std::vector<char>& bytes) {
  std::vector<short> v(bytes.size() / 2);
  std::memcpy(v.data(), bytes.data(), v.size() * 2);
  return v;
}

// The 16-bit samples of a take's clip.
std::vector<short> ClipSamples(CAudEvent* clip) {
  auto* c = dynamic_cast<CAudClip*>(clip);
  std::vector<short> v(static_cast<std::size_t>(clip->GetDuration()) * clip->GetInterleave());
  if (c != nullptr && !v.empty()) c->GetWaveData(0, clip->GetDuration(), reinterpret_cast<char*>(v.data()));
  return v;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { host.doc = env.NewDoc(44100, 16); }

  // Arms the ports, makes the files and begins a run at the start position.
  HRESULT Begin(std::vector<int> armed, LONG start) {
    int ports = 0;
    for (int c : host.devices) ports += c == 2 ? 3 : 1;
    rec.SetHost(&host);
    EXPECT_EQ(rec.AllocatePorts(ports), S_OK);
    for (int p : armed) EXPECT_EQ(rec.SetInputArmed(p, TRUE), S_OK);
    EXPECT_EQ(rec.CreateTakeFiles(), S_OK);
    host.position = start;
    devicePosition = start;
    stream = 0;
    return S_OK;
  }
  HRESULT Run(LONG start) {
    EXPECT_EQ(rec.SetStartPosition(start), S_OK);
    const HRESULT hr = rec.BeginRun();
    if (SUCCEEDED(hr)) rec.MarkStarted();
    return hr;
  }
  // One buffer of a 16-bit device: the left channel counts the frames of the stream, the right
  // one counts down.
  HRESULT Feed16(int blocks, int channels = 1) {
    for (int b = 0; b < blocks; ++b) {
      std::vector<short> data(static_cast<std::size_t>(host.frames * channels));
      for (LONG i = 0; i < host.frames; ++i) {
        data[static_cast<std::size_t>(i * channels)] = static_cast<short>(stream + i);
        if (channels == 2) data[static_cast<std::size_t>(i * 2 + 1)] = static_cast<short>(-(stream + i));
      }
      stream += host.frames;
      const HRESULT hr = rec.ProcessInput(0, 0, data.data(), host.frames, 0, 16, 2 * channels, &devicePosition, &passes);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  std::vector<std::pair<LONG, CAudEvent*>> Takes(int port) {
    std::vector<std::pair<LONG, CAudEvent*>> v;
    auto* track = dynamic_cast<CAudEngineTrack*>(rec.GetRecordTrack(port));
    for (int i = 0; track != nullptr && i < track->GetLength(); ++i) {
      LONG at = 0;
      CAudEvent* clip = nullptr;
      track->GetAt(i, &at, &clip);
      v.emplace_back(at, clip);
    }
    return v;
  }

  srctest::DocEnv env;
  TestHost host;
  CRecorder rec;
  LONG devicePosition = 0;
  int passes = 0;
  LONG stream = 0;
};

TEST_F(RecorderTest, AutoPunchFromInsideTheRangeRecordsFromTheStartToPunchOut) {
  Begin({0}, 3000);
  ASSERT_EQ(rec.SetAutoPunch(1000, 5000), S_OK);
  ASSERT_EQ(rec.StartRecord(), S_OK);
  ASSERT_EQ(Run(3000), S_OK);
  EXPECT_TRUE(rec.IsInside());
  ASSERT_EQ(Feed16(12), S_OK);  // 3000 .. 6072
  EXPECT_FALSE(rec.IsInside());
  EXPECT_EQ(rec.GetRecordedFrames(), 2000);
  host.position = 6072;
  EXPECT_EQ(rec.StopRecord(), S_OK);
  const std::string file = rec.GetTakeFileName(0);
  ASSERT_EQ(rec.MakeRecordedClips(), S_OK);
  auto takes = Takes(0);
  ASSERT_EQ(takes.size(), 1u);
  EXPECT_EQ(takes[0].first, 3000);
  ASSERT_EQ(takes[0].second->GetDuration(), 2000);
  const std::vector<short> s = ClipSamples(takes[0].second);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(s[static_cast<std::size_t>(i)], i) << i;
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(rec.GetState(), 0);
  EXPECT_TRUE(rec.GetStretches().empty());
}

TEST_F(RecorderTest, LoopRecordingGivesOneNumberedTakePerPassAtTheLoopStart) {
  host.loopFrom = 1000;
  host.loopThru = 2000;
  Begin({0}, 1000);
  ASSERT_EQ(rec.StartRecord(), S_OK);
  EXPECT_TRUE(rec.IsLoopRecording());
  ASSERT_EQ(Run(1000), S_OK);
  const long counter = CRecorder::GetTakeCounter();
  ASSERT_EQ(Feed16(10), S_OK);  // 2560 frames: two passes and a half, blocks across the loop end
  host.position = 1500;
  ASSERT_EQ(rec.StopRecord(), S_OK);
  ASSERT_EQ(rec.MakeRecordedClips(), S_OK);
  auto takes = Takes(0);
  ASSERT_EQ(takes.size(), 3u);
  const LONG lengths[] = {1000, 1000, 500};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(takes[k].first, 1000) << k;
    ASSERT_EQ(takes[k].second->GetDuration(), lengths[k]) << k;
    EXPECT_EQ(std::string(takes[k].second->GetName()), "Take" + std::to_string(counter + 1 + static_cast<long>(k)) + "/0");
    // Each pass starts where the stream was at the loop start.
    const std::vector<short> s = ClipSamples(takes[k].second);
    EXPECT_EQ(s.front(), static_cast<short>(1000 * k)) << k;
    EXPECT_EQ(s.back(), static_cast<short>(1000 * k + lengths[k] - 1)) << k;
  }
}

TEST_F(RecorderTest, StereoPortWritesOneStereoFileAndTheLeftPortAMonoFileBeside) {
  host.devices = {2};
  for (bool withLeft : {false, true}) {
    SCOPED_TRACE(withLeft);
    std::vector<int> armed{2};
    if (withLeft) armed.push_back(0);
    Begin(armed, 0);
    ASSERT_EQ(rec.StartRecord(), S_OK);
    ASSERT_EQ(Run(0), S_OK);
    ASSERT_EQ(Feed16(4, 2), S_OK);
    host.position = 1024;
    ASSERT_EQ(rec.StopRecord(), S_OK);
    const std::string stereo = rec.GetTakeFileName(2);
    const std::string left = rec.GetTakeFileName(0);
    EXPECT_EQ(rec.GetTakeFile(1), nullptr);
    EXPECT_EQ(left.empty(), !withLeft);
    ASSERT_EQ(rec.MakeRecordedClips(), S_OK);
    WaveData s = ReadWave(stereo);
    EXPECT_EQ(s.channels, 2);
    std::vector<short> v = Shorts(s.bytes);
    ASSERT_GE(v.size(), 2048u);
    for (int i = 0; i < 1024; ++i) {
      ASSERT_EQ(v[static_cast<std::size_t>(2 * i)], i);
      ASSERT_EQ(v[static_cast<std::size_t>(2 * i + 1)], -i);
    }
    ASSERT_EQ(Takes(2).size(), 1u);
    EXPECT_EQ(Takes(2)[0].second->GetInterleave(), 2u);
    if (withLeft) {
      WaveData m = ReadWave(left);
      EXPECT_EQ(m.channels, 1);
      std::vector<short> l = Shorts(m.bytes);
      ASSERT_GE(l.size(), 1024u);
      for (int i = 0; i < 1024; ++i) ASSERT_EQ(l[static_cast<std::size_t>(i)], i);
      ASSERT_EQ(Takes(0).size(), 1u);
      EXPECT_EQ(Takes(0)[0].second->GetDuration(), 1024);
    }
    // The takes go to a track of the sequencer in order; an unarmed port has none.
    CAudEngineTrack target;
    EXPECT_EQ(rec.GetRecordEvents(2, &target), S_OK);
    EXPECT_EQ(target.GetLength(), 1);
    EXPECT_EQ(rec.GetRecordEvents(1, &target), S_FALSE);
    EXPECT_EQ(rec.GetRecordEvents(2, nullptr), E_INVALIDARG);
    target.DestroyAndRemoveAll();
    for (int p = 0; p < 3; ++p) rec.SetInputArmed(p, FALSE);
  }
}

TEST_F(RecorderTest, AnEmptyTakeIsDeleted) {
  Begin({0}, 0);
  ASSERT_EQ(Run(0), S_OK);  // no record request: nothing to record
  ASSERT_EQ(Feed16(3), S_OK);
  const std::string file = rec.GetTakeFileName(0);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(rec.MakeRecordedClips(), S_OK);
  EXPECT_TRUE(Takes(0).empty());
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(RecorderTest, AStartLeftUnpairedTakesWhatItsFileHolds) {
  Begin({0}, 500);
  ASSERT_EQ(rec.StartRecord(), S_OK);
  ASSERT_EQ(Run(500), S_OK);
  ASSERT_EQ(Feed16(2), S_OK);
  // The transport stopped without a stop request reaching the recorder.
  ASSERT_EQ(rec.GetStretches().size(), 1u);
  ASSERT_EQ(rec.MakeRecordedClips(), S_OK);
  auto takes = Takes(0);
  ASSERT_EQ(takes.size(), 1u);
  EXPECT_EQ(takes[0].first, 500);
  EXPECT_EQ(takes[0].second->GetDuration(), 512);
}

TEST_F(RecorderTest, AutoPunchRanges) {
  struct Case {
    LONG in, out;
    HRESULT hr;
  } cases[] = {{100, 50, E_INVALIDARG}, {100, 0, S_OK}, {-1, 500, E_INVALIDARG}, {100, 100, S_OK}, {100, 5000, S_OK}};
  for (const Case& c : cases) {
    CRecorder r;
    EXPECT_EQ(r.SetAutoPunch(c.in, c.out), c.hr) << c.in << " " << c.out;
    LONG in = 0;
    LONG out = 0;
    r.GetAutoPunch(&in, &out);
    EXPECT_EQ(in, c.hr == S_OK ? c.in : -1);
  }
  CRecorder r;
  r.SetAutoPunch(10, 20);
  EXPECT_EQ(r.ClearAutoPunch(), S_OK);
  LONG in = 0;
  LONG out = 0;
  r.GetAutoPunch(&in, &out);
  EXPECT_EQ(in, -1);
  EXPECT_EQ(out, -1);
}

// A 24-bit device into a 16-bit document: with dither a value exactly on a 16-bit step becomes
// that step or the one below, one half a step above never moves; without dither both truncate.
TEST_F(RecorderTest, DitherAddsHalfAStepOfNoiseBeforeNarrowing) {
  host.hardwareBits = 24;
  for (BOOL dither : {TRUE, FALSE}) {
    SCOPED_TRACE(dither);
    host.dither = dither;
    Begin({0}, 0);
    ASSERT_EQ(rec.StartRecord(), S_OK);
    ASSERT_EQ(Run(0), S_OK);
    const LONG n = 2048;
    std::vector<unsigned char> data(static_cast<std::size_t>(n) * 3);
    for (LONG i = 0; i < n; ++i) {
      // Even frames on step 100 (24-bit 25600), odd ones half a step above it.
      const std::int32_t v = i % 2 == 0 ? 100 * 256 : 100 * 256 + 128;
      for (int b = 0; b < 3; ++b) data[static_cast<std::size_t>(3 * i + b)] = static_cast<unsigned char>(v >> (8 * b));
    }
    LONG pos = 0;
    int loops = 0;
    ASSERT_EQ(rec.ProcessInput(0, 0, data.data(), n, 0, 24, 3, &pos, &loops), S_OK);
    host.position = n;
    rec.StopRecord();
    const std::string file = rec.GetTakeFileName(0);
    ASSERT_EQ(rec.MakeRecordedClips(), S_OK);
    std::vector<short> v = Shorts(ReadWave(file).bytes);
    ASSERT_GE(v.size(), static_cast<std::size_t>(n));
    int below = 0;
    for (LONG i = 0; i < n; ++i) {
      const short s = v[static_cast<std::size_t>(i)];
      if (i % 2 == 1 || !dither) {
        ASSERT_EQ(s, 100) << i;
      } else {
        ASSERT_TRUE(s == 100 || s == 99) << i << " " << s;
        below += s == 99 ? 1 : 0;
      }
    }
    if (dither) {
      EXPECT_GT(below, n / 8);
      EXPECT_LT(below, n / 2 - n / 8);
    }
    rec.SetInputArmed(0, FALSE);
  }
}

// The check asks for one buffer of every armed port's file: two mono 16-bit ports of 256 frames
// need 1024 bytes.
TEST_F(RecorderTest, TooLittleFreeSpaceFailsTheStartAndNoFileGrows) {
  host.devices = {1, 1};
  for (ULONGLONG free : {1023ULL, 1024ULL}) {
    SCOPED_TRACE(free);
    host.free = free;
    Begin({0, 1}, 0);
    ASSERT_EQ(rec.StartRecord(), S_OK);
    const std::string file = rec.GetTakeFileName(0);
    const auto before = std::filesystem::file_size(file);
    const HRESULT hr = Run(0);
    if (free < 1024) {
      EXPECT_EQ(hr, kDiskFull);
      EXPECT_TRUE(rec.IsDiskFull());
      EXPECT_EQ(Feed16(8), kDiskFull);
      EXPECT_EQ(rec.GetRecordedFrames(), 0);
      EXPECT_EQ(std::filesystem::file_size(file), before);
    } else {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(Feed16(8), S_OK);
      EXPECT_EQ(rec.GetRecordedFrames(), 2048);
    }
    ASSERT_EQ(rec.MakeRecordedClips(), S_OK);
    EXPECT_EQ(std::filesystem::exists(file), free >= 1024);
    for (int p = 0; p < 2; ++p) rec.SetInputArmed(p, FALSE);
  }
}

// The disk thread's flush of a take that the file system refuses to grow: the recorder marks its
// write error and records on; the next take files clear the mark.
TEST_F(RecorderTest, AFailedFlushMarksTheWriteErrorAndRecordingGoesOn) {
  host.flushOnWake = false;
  Begin({0}, 0);
  ASSERT_EQ(rec.StartRecord(), S_OK);
  ASSERT_EQ(Run(0), S_OK);
  ASSERT_EQ(Feed16(4), S_OK);
  while (!CRiffWaveFile::ReadyToFlush()) ASSERT_EQ(Feed16(1), S_OK) << rec.GetRecordedFrames();
  const std::string file = rec.GetTakeFileName(0);
  // Writes past the file's present end fail (EFBIG instead of the signal).
  HRESULT flushed = S_OK;
  {
    const kvtest::FileSizeLimit limit(static_cast<rlim_t>(std::filesystem::file_size(file)));
    flushed = rec.FlushDeferredWrites();
  }
  EXPECT_TRUE(FAILED(flushed));
  EXPECT_TRUE(rec.HasWriteError());
  EXPECT_FALSE(rec.IsDiskFull());
  EXPECT_EQ(Feed16(2), S_OK) << "recording goes on";
  EXPECT_EQ(rec.StopRecord(), S_OK);
  rec.DiscardTakeFiles();
  ASSERT_EQ(rec.CreateTakeFiles(), S_OK);
  EXPECT_FALSE(rec.HasWriteError());
}

}  // namespace

namespace {

// A manual take runs from the request to the stop; a second request while it is open and a punch
// request after streaming started are refused.
TEST_F(RecorderTest, ManualRequestsAndTheirRefusals) {
  Begin({0}, 0);
  ASSERT_EQ(Run(0), S_OK);
  ASSERT_EQ(Feed16(2), S_OK);  // 0 .. 512, nothing asked for yet
  EXPECT_EQ(rec.GetRecordedFrames(), 0);
  host.position = 600;
  ASSERT_EQ(rec.StartRecord(), S_OK);
  EXPECT_EQ(rec.StartRecord(), E_UNEXPECTED);
  ASSERT_EQ(Feed16(3), S_OK);  // 512 .. 1280
  host.position = 1100;         // a stop behind the input already written
  ASSERT_EQ(rec.StopRecord(), S_OK);
  ASSERT_EQ(Feed16(1), S_OK);
  EXPECT_EQ(rec.GetRecordedFrames(), 1280 - 600);
  EXPECT_FALSE(rec.IsInside());
  EXPECT_EQ(rec.SetAutoPunch(100, 200), S_OK);
  EXPECT_EQ(rec.StartRecord(), E_UNEXPECTED) << "punch after streaming started";
  rec.ClearAutoPunch();
  ASSERT_EQ(rec.GetStretches().size(), 0u) << "clearing the punch empties the list";
  // The list was emptied with the punch: the take that ran is given by the file alone.
  Begin({0}, 0);
  ASSERT_EQ(Run(0), S_OK);
  host.position = 300;
  ASSERT_EQ(rec.StartRecord(), S_OK);
  ASSERT_EQ(Feed16(4), S_OK);
  host.position = 700;
  ASSERT_EQ(rec.StopRecord(), S_OK);
  ASSERT_EQ(rec.MakeRecordedClips(), S_OK);
  auto takes = Takes(0);
  ASSERT_EQ(takes.size(), 1u);
  EXPECT_EQ(takes[0].first, 300);
  ASSERT_EQ(takes[0].second->GetDuration(), 400);
  EXPECT_EQ(ClipSamples(takes[0].second).front(), 300);
}

}  // namespace

namespace {

std::int32_t Read24(const char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) << 8 |
                                   static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 16 |
                                   static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 24) >>
         8;
}

// A stereo device into a 24-bit document: left, right and stereo files hold the device's samples
// exactly, widened from a 16-bit device.
TEST_F(RecorderTest, StereoDeviceIntoA24BitDocument) {
  struct Case {
    int deviceBits;
    int scale;
  } cases[] = {{24, 1}, {16, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deviceBits);
    host.doc = env.NewDoc(44100, 24);
    host.devices = {2};
    host.hardwareBits = c.deviceBits;
    Begin({0, 1, 2}, 0);
    ASSERT_EQ(rec.StartRecord(), S_OK);
    ASSERT_EQ(Run(0), S_OK);
    const LONG n = 1001;
    const int bytes = c.deviceBits / 8;
    std::vector<char> data(static_cast<std::size_t>(n) * 2 * bytes);
    const auto value = [&](LONG i, int ch) { return static_cast<std::int32_t>((ch == 0 ? 1 : -1) * (i * 7 - 3000)); };
    for (LONG i = 0; i < n; ++i) {
      for (int ch = 0; ch < 2; ++ch) {
        const std::int32_t v = value(i, ch);
        std::memcpy(&data[static_cast<std::size_t>((2 * i + ch) * bytes)], &v, static_cast<std::size_t>(bytes));
      }
    }
    LONG pos = 0;
    int loops = 0;
    ASSERT_EQ(rec.ProcessInput(0, 0, data.data(), n, 0, c.deviceBits, 2 * bytes, &pos, &loops), S_OK);
    host.position = n;
    rec.StopRecord();
    std::string files[3];
    for (int p = 0; p < 3; ++p) files[p] = rec.GetTakeFileName(p);
    ASSERT_EQ(rec.MakeRecordedClips(), S_OK);
    for (int p = 0; p < 3; ++p) {
      WaveData w = ReadWave(files[p]);
      EXPECT_EQ(w.bits, 24);
      const int channels = p == 2 ? 2 : 1;
      ASSERT_EQ(w.channels, channels);
      ASSERT_GE(w.bytes.size(), static_cast<std::size_t>(n * 3 * channels));
      for (LONG i = 0; i < n; ++i) {
        for (int k = 0; k < channels; ++k) {
          const int ch = p == 2 ? k : p;
          ASSERT_EQ(Read24(&w.bytes[static_cast<std::size_t>((i * channels + k) * 3)]), value(i, ch) * c.scale)
              << p << " " << i;
        }
      }
    }
    for (int p = 0; p < 3; ++p) rec.SetInputArmed(p, FALSE);
  }
}

}  // namespace
