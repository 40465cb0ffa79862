#include "audio/engine/core32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/win/clock.h"
#include "platform/win/sync.h"

namespace {

using kv::media::WaveBackendSetup;

// A clock that runs a hook on each reading, then moves on by a step.
class HookClock final : public kv::Clock {
 public:
  std::uint64_t Milliseconds() const override {
    if (hook) hook();
    return ms += step;
  }
  std::int64_t Counter() const override { return static_cast<std::int64_t>(ms * 10000); }
  std::int64_t CounterFrequency() const override { return 10'000'000; }
  mutable std::uint64_t ms = 1000;
  std::uint64_t step = 0;
  std::function<void()> hook;
};

struct BlockDeleter {
  CCore32* core;
  void operator()(WaveCoreBlock* b) const { core->FreeWaveBuffers(b); }
};
using BlockPtr = std::unique_ptr<WaveCoreBlock, BlockDeleter>;

class Core32Test : public ::testing::Test {
 protected:
  void TearDown() override { kv::media::SelectWaveBackend({}); }
  BlockPtr Alloc(int count, SHORT active, DWORD bytes) {
    return BlockPtr(core.AllocWaveBuffers(count, active, bytes), BlockDeleter{&core});
  }
  static void SteppedNull() {
    WaveBackendSetup s;
    s.kind = WaveBackendSetup::Kind::kNull;
    s.stepped = true;
    s.input = kv::media::NullInput::kRamp;
    kv::media::SelectWaveBackend(s);
  }
  CCore32 core;
};

TEST_F(Core32Test, EveryBufferHasItsOwnPageAndKeepsItsLength) {
  BlockPtr b = Alloc(4, 2, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->count, 4);
  EXPECT_EQ(b->active, 2);
  EXPECT_EQ(b->sync, core.GetSyncRecord());
  EXPECT_EQ(b->done, core.GetDoneRecord());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(b->headers[i].dwBufferLength, 1u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b->headers[i].lpData) % 4096, 0u);
    EXPECT_EQ(b->data[i], reinterpret_cast<BYTE*>(b->headers[i].lpData));
    if (i > 0) EXPECT_EQ(b->headers[i].lpData - b->headers[i - 1].lpData, 4096);
    EXPECT_EQ(b->headers[i].dwFlags, 0u);
  }
  EXPECT_EQ(b->format.nSamplesPerSec, 44100u);
  EXPECT_EQ(b->format.nBlockAlign, 4);
  EXPECT_EQ(b->handle, nullptr);
  // 5000 bytes round to two pages.
  BlockPtr big = Alloc(2, 2, 5000);
  EXPECT_EQ(big->headers[1].lpData - big->headers[0].lpData, 8192);
  EXPECT_EQ(core.AllocWaveBuffers(0, 0, 100), nullptr);
  EXPECT_EQ(core.AllocWaveBuffers(2, 2, 0), nullptr);
  core.FreeWaveBuffers(nullptr);
}

TEST_F(Core32Test, OpenCountNeverGoesBelowZero) {
  EXPECT_FALSE(core.ReleaseOpenRef());
  EXPECT_EQ(core.GetOpenCount(), 0);
  core.GetDoneRecord()->firstOpen = 9;
  EXPECT_TRUE(core.AddOpenRef());
  EXPECT_EQ(core.GetDoneRecord()->firstOpen, 0) << "cleared by the first user";
  core.GetDoneRecord()->firstOpen = 9;
  EXPECT_TRUE(core.AddOpenRef());
  EXPECT_EQ(core.GetDoneRecord()->firstOpen, 9);
  EXPECT_TRUE(core.ReleaseOpenRef());
  EXPECT_TRUE(core.ReleaseOpenRef());
  EXPECT_FALSE(core.ReleaseOpenRef());
}

TEST_F(Core32Test, MostFrequentMeasurementWinsTheSmallestAmongEquals) {
  struct Case {
    std::vector<DWORD> values;
    DWORD expected;
  };
  const Case cases[] = {
      {{512, 512, 1024, 1024}, 512},
      {{1024, 512, 1024, 512, 1024}, 1024},
      {{7}, 7},
      {{}, 0},
  };
  for (Case c : cases) EXPECT_EQ(CCore32::MostFrequent(c.values.data(), static_cast<int>(c.values.size())), c.expected);
}

TEST_F(Core32Test, TransferBlockIsTheMostFrequentDistanceBetweenMarkers) {
  BlockPtr b = Alloc(16, 16, 4096);
  b->queued.store(1);
  // The buffer starts as marker pattern; between two readings of the clock the recording
  // overwrites the next transfer of 512, 512, 1024, 1024, 2048, 4096, 8192, 16384 bytes.
  std::memset(b->data[0], 0x7F, 16 * 4096);
  const DWORD gaps[] = {512, 512, 1024, 1024, 2048, 4096, 8192, 16384};
  HookClock clock;
  int readings = 0;
  DWORD written = 0;
  clock.hook = [&] {
    const int k = readings++ - 1;  // the first reading sets the deadline
    if (k >= 0 && k < 8) {
      std::memset(b->data[0] + written, 0, gaps[k]);
      written += gaps[k];
    }
  };
  {
    kv::ScopedClockForTesting installed(clock);
    EXPECT_EQ(core.MeasureDmaBlockSize(b.get()), 512u);
  }
  EXPECT_EQ(readings, 9) << "eight measurements end the scan";

  // A marker that never moves measures nothing; the deadline ends the wait.
  BlockPtr still = Alloc(2, 2, 4096);
  still->queued.store(1);
  std::memset(still->data[0], 0x7F, 4);
  HookClock ticking;
  ticking.step = 1;
  kv::ScopedClockForTesting installed(ticking);
  EXPECT_EQ(core.MeasureDmaBlockSize(still.get()), 0u);
  EXPECT_GE(ticking.ms, 1000u + 3000u);
}

TEST_F(Core32Test, MarkerScanStaysInsideTheDataArea) {
  // One page of data: the scan's budget would reach far past it.
  BlockPtr b = Alloc(1, 1, 16);
  b->format.nChannels = 1;
  b->queued.store(0);
  std::memset(b->data[0] + 100, 0x7F, 2);
  EXPECT_EQ(core.MeasureDmaBlockSize(b.get()), 100u);
  std::memset(b->data[0] + 100, 0, 2);
  // No marker: the last element looked at is the page's last.
  EXPECT_EQ(core.MeasureDmaBlockSize(b.get()), 4094u);
}

TEST_F(Core32Test, NestedOutputCompletionIsCountedByTheOuterLoop) {
  BlockPtr b = Alloc(4, 4, 256);
  b->timingSink = 1;
  b->queued.store(2);
  HookClock clock;
  int readings = 0;
  clock.hook = [&] {
    if (readings++ == 0) core.OnWaveOutDone(WOM_DONE, b.get(), nullptr);
  };
  kv::ScopedClockForTesting installed(clock);
  core.OnWaveOutDone(WOM_DONE, b.get(), nullptr);
  EXPECT_EQ(b->completed.load(), 2);
  EXPECT_EQ(b->queued.load(), 0);
  EXPECT_EQ(b->reentry.load(), 0);
  EXPECT_EQ(core.GetDoneRecord()->doneCount.load(), 2);
  EXPECT_EQ(readings, 2) << "the nested call read no clock";
  core.OnWaveOutDone(WIM_DATA, b.get(), nullptr);
  EXPECT_EQ(b->completed.load(), 2) << "other messages are ignored";
}

TEST_F(Core32Test, BackToBackNeedsTheArmedFlagAndFiveMilliseconds) {
  struct Case {
    SHORT armed;
    DWORD gap;
    SHORT backToBack;
  };
  const Case cases[] = {{1, 5, 1}, {1, 0, 1}, {1, 6, 0}, {0, 1, 0}};
  HookClock clock;
  kv::ScopedClockForTesting installed(clock);
  for (const Case& c : cases) {
    BlockPtr b = Alloc(2, 2, 64);
    b->lastDoneMs = 5000;
    clock.ms = 5000 + c.gap;
    b->armed = c.armed;
    core.OnWaveOutDone(WOM_DONE, b.get(), nullptr);
    EXPECT_EQ(b->backToBack, c.backToBack) << c.armed << " " << c.gap;
    EXPECT_EQ(b->armed, 0) << "a completion disarms";
    EXPECT_EQ(b->lastDoneMs, 5000 + c.gap);
    EXPECT_EQ(core.GetDoneRecord()->doneCount.load(), 0) << "no timing sink, no external clock";
  }
}

TEST_F(Core32Test, OutputBuffersCycleThroughANullDevice) {
  SteppedNull();
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  core.SetBufferEvents(event, gate);
  EXPECT_EQ(core.GetOutputDeviceCount(), 1);
  char name[32];
  EXPECT_EQ(core.GetOutputDeviceName(0, name, sizeof name), 0);
  EXPECT_STREQ(name, "Null Out 1");
  EXPECT_EQ(core.GetOutputDeviceName(0, name, 4), 7);
  EXPECT_EQ(core.GetOutputDeviceName(1, name, sizeof name), 2);
  WaveDevCaps caps;
  EXPECT_EQ(core.WaveOutGetDevCaps(0, nullptr), MMSYSERR_INVALPARAM);
  ASSERT_EQ(core.WaveInGetDevCaps(0, &caps), MMSYSERR_NOERROR);
  EXPECT_EQ(caps.kind, 1u);
  EXPECT_EQ(caps.support, 0u);

  BlockPtr b = Alloc(3, 2, 400);  // 100 frames of 16-bit stereo
  EXPECT_EQ(core.WaveOutOpen(nullptr, 0, CALLBACK_EVENT), MMSYSERR_INVALPARAM);
  ASSERT_EQ(core.WaveOutOpen(b.get(), 0x10000, CALLBACK_EVENT), MMSYSERR_NOERROR) << "only the low 16 bits name the device";
  ASSERT_NE(b->handle, nullptr);
  b->timingSink = 1;
  for (int i = 0; i < 3; ++i) {
    b->values[i] = 100;
    ASSERT_EQ(core.WaveOutPrepareHeader(b.get(), i), MMSYSERR_NOERROR);
    ASSERT_EQ(core.WaveOutWrite(b.get(), i), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(core.WaveOutWrite(b.get(), 3), MMSYSERR_INVALPARAM);
  EXPECT_EQ(b->queued.load(), 3);
  EXPECT_EQ(b->submitted.load(), 3);
  kv::media::StepWaveDevices(250);
  ASSERT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // The engine's pass: every buffer found done at the done index is accounted and consumed.
  int seen = 0;
  while ((b->headers[b->doneIndex].dwFlags & WHDR_DONE) != 0 && seen < 3) {
    core.OnWaveOutDone(WOM_DONE, b.get(), &b->headers[b->doneIndex]);
    ConsumeOutBuffer(b.get(), &b->headers[b->doneIndex]);
    ++seen;
  }
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(b->doneIndex, 2);
  EXPECT_EQ(b->consumed, 200);
  EXPECT_EQ(b->queued.load(), 1);
  EXPECT_EQ(core.GetDoneRecord()->doneCount.load(), 2);
  EXPECT_EQ(core.WaveOutGetPosition(b.get()), 250u);
  core.ResetDoneCount(10);
  EXPECT_EQ(core.GetDoneRecord()->doneCount.load(), 0);
  EXPECT_EQ(core.WaveOutClose(b.get()), WAVERR_STILLPLAYING);
  ASSERT_NE(b->handle, nullptr) << "a refused close keeps the handle";
  EXPECT_EQ(core.WaveOutReset(b.get()), MMSYSERR_NOERROR);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(core.WaveOutUnprepareHeader(b.get(), i), MMSYSERR_NOERROR);
  EXPECT_EQ(core.WaveOutUnprepareHeader(b.get(), 0), MMSYSERR_NOERROR) << "an unprepared header is no error";
  EXPECT_EQ(core.WaveOutClose(b.get()), MMSYSERR_NOERROR);
  EXPECT_EQ(b->handle, nullptr);
  EXPECT_EQ(core.WaveOutGetPosition(b.get()), 0u) << "a failed query gives 0";
  CloseHandle(event);
  CloseHandle(gate);
}

TEST_F(Core32Test, InputCompletionsAdvanceThePositionFromTheCallback) {
  SteppedNull();
  BlockPtr b = Alloc(2, 2, 64);  // 16 frames each
  ASSERT_EQ(core.WaveInOpen(b.get(), 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
  b->positionBase = 1000;
  for (int i = 0; i < 2; ++i) {
    b->values[i] = 16;
    b->headers[i].dwBytesRecorded = 99;
    core.WaveInPrepareHeader(b.get(), i);
    ASSERT_EQ(core.WaveInAddBuffer(b.get(), i), MMSYSERR_NOERROR);
    EXPECT_EQ(b->headers[i].dwBytesRecorded, 0u);
  }
  EXPECT_EQ(core.WaveInPause(b.get()), MMSYSERR_NOERROR);
  ASSERT_EQ(core.WaveInStart(b.get()), MMSYSERR_NOERROR);
  kv::media::StepWaveDevices(20);
  EXPECT_EQ(b->completed.load(), 1);
  EXPECT_EQ(b->doneIndex, 1);
  EXPECT_EQ(b->positionBase, 1016);
  EXPECT_EQ(b->consumed, 16);
  EXPECT_EQ(b->headers[0].dwBytesRecorded, 64u);
  // The ramp counts frames: the first buffer holds 0 .. 15 on both channels.
  const auto* samples = reinterpret_cast<const std::int16_t*>(b->data[0]);
  EXPECT_EQ(samples[30], 15);
  EXPECT_EQ(core.WaveInGetPosition(b.get()), 20u);
  EXPECT_EQ(core.WaveInStop(b.get()), MMSYSERR_NOERROR);
  EXPECT_EQ(core.WaveInReset(b.get()), MMSYSERR_NOERROR);
  EXPECT_EQ(b->completed.load(), 2) << "reset returns the last buffer through the callback";
  EXPECT_EQ(core.WaveInClose(b.get()), MMSYSERR_NOERROR);
}

TEST_F(Core32Test, EventOpenWithoutItsNotificationFails) {
  SteppedNull();
  BlockPtr b = Alloc(2, 2, 64);
  // No buffer event: the open notification cannot arrive.
  EXPECT_EQ(core.WaveOutOpen(b.get(), 0, CALLBACK_EVENT), MMSYSERR_ERROR);
  EXPECT_EQ(b->handle, nullptr);
  EXPECT_EQ(waveOutGetNumDevs(), 1u);
  // The device was closed again: it opens once more.
  ASSERT_EQ(core.WaveOutOpen(b.get(), 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(core.WaveOutClose(b.get()), MMSYSERR_NOERROR);
  b->format.nBlockAlign = 3;
  EXPECT_EQ(core.WaveOutOpen(b.get(), 0, CALLBACK_NULL), WAVERR_BADFORMAT) << "passed through unchanged";
}

TEST_F(Core32Test, AdviseRequestsTheStartAndStoresTheSyncValue) {
  HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CAudCoreAdvise* advise = core.GetCoreAdvise();
  EXPECT_FALSE(advise->RequestStart()) << "no run gate yet";
  core.SetBufferEvents(nullptr, gate);
  core.GetSyncRecord()->startRequest.store(0);
  EXPECT_TRUE(advise->RequestStart());
  EXPECT_EQ(core.GetSyncRecord()->startRequest.load(), 1);
  EXPECT_EQ(WaitForSingleObject(gate, 0), WAIT_OBJECT_0);
  EXPECT_EQ(advise->SetSyncValue(0x1234), core.GetSyncRecord());
  EXPECT_EQ(core.GetSyncRecord()->syncValue, 0x1234u);
  // One identity for IUnknown and the advise interface.
  IUnknown* unknown = nullptr;
  ASSERT_EQ(advise->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  void* again = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IAudCoreAdvise, &again), S_OK);
  EXPECT_EQ(again, static_cast<void*>(advise));
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(advise));
  EXPECT_EQ(advise->References(), 2);
  unknown->Release();
  advise->Release();
  EXPECT_EQ(unknown->QueryInterface(IID_IClassFactory, &again), E_NOINTERFACE);
  CloseHandle(gate);
}

TEST_F(Core32Test, EachApiModeGetsItsCore) {
  struct Case {
    DWORD mode;
    bool made;
    BOOL usable;
  };
  const Case cases[] = {{32, true, TRUE}, {16, true, FALSE}, {2000, true, TRUE}, {7, false, FALSE}};
  // Chosen devices stay: the machine's sound hardware is not asked.
  kv::media::WaveBackendSetup null;
  null.kind = kv::media::WaveBackendSetup::Kind::kNull;
  kv::media::SelectWaveBackend(null);
  for (const Case& c : cases) {
    std::unique_ptr<IDXWaveCore> made(MakeHardwareCore(c.mode));
    ASSERT_EQ(made != nullptr, c.made) << c.mode;
    if (!made) continue;
    EXPECT_EQ(made->Initialize(), c.usable) << c.mode;
    EXPECT_EQ(dynamic_cast<CCore32*>(made.get()) != nullptr, c.mode == 32);
  }
  EXPECT_EQ(kv::media::CurrentWaveBackend().kind, kv::media::WaveBackendSetup::Kind::kNull);
  kv::media::SelectWaveBackend({});
}

}  // namespace
