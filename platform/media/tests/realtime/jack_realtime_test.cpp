// The JACK process callback allocates nothing and takes no lock: counters on operator new and
// pthread_mutex_lock that count only on the client's process thread, over thousands of periods
// of four playing outputs and a recording input.
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/media/tests/jack_server.h"
#include "platform/media/wavestream.h"
#include "platform/win/sync.h"
#include "testing/rtcounters.h"

namespace {
std::atomic<unsigned long> g_watched{0};
bool OnWatchedThread() {
  const unsigned long watched = g_watched.load(std::memory_order_relaxed);
  return watched != 0 && static_cast<unsigned long>(pthread_self()) == watched;
}
auto& g_allocations = kvtest::rt::allocations;
auto& g_locks = kvtest::rt::locks;
}  // namespace

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kPeriod = 256;
constexpr DWORD kPeriods = 10000;
constexpr int kFrames = 1024;

TEST(JackRealtime, TheProcessCallbackNeitherAllocatesNorLocks) {
  if (!kvtest::HaveJackd()) GTEST_SKIP() << "jackd is not installed";
  kvtest::JackServer server;
  ASSERT_TRUE(server.Spawn(kRate, kPeriod));
  kv::media::WaveBackendSetup s;
  s.kind = kv::media::WaveBackendSetup::Kind::kJack;
  s.server = server.Name();
  s.outputs = 4;
  s.inputs = 1;
  ASSERT_TRUE(kvtest::WaitFor([&] { return kv::media::SelectWaveBackend(s) != FALSE; }));
  server.Started();

  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const WAVEFORMATEX f16{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
  const WAVEFORMATEX f32{WAVE_FORMAT_PCM, 2, kRate, kRate * 8, 8, 32, 0};
  HWAVEOUT outs[4] = {};
  std::vector<std::vector<std::int16_t>> data(16, std::vector<std::int16_t>(kFrames * 2, 1000));
  std::vector<WAVEHDR> headers(16);
  for (int d = 0; d < 4; ++d) {
    ASSERT_EQ(waveOutOpen(&outs[d], static_cast<UINT>(d), &f16, reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT),
              MMSYSERR_NOERROR);
    for (int k = 0; k < 4; ++k) {
      WAVEHDR& h = headers[static_cast<std::size_t>(d * 4 + k)];
      h = WAVEHDR{reinterpret_cast<LPSTR>(data[static_cast<std::size_t>(d * 4 + k)].data()), kFrames * 4, 0, 0, 0, 0, nullptr, 0};
      waveOutPrepareHeader(outs[d], &h, sizeof h);
      ASSERT_EQ(waveOutWrite(outs[d], &h, sizeof h), MMSYSERR_NOERROR);
    }
  }
  HWAVEIN in = nullptr;
  ASSERT_EQ(waveInOpen(&in, 0, &f32, reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  std::vector<std::vector<std::int32_t>> recorded(4, std::vector<std::int32_t>(kFrames * 2));
  std::vector<WAVEHDR> inHeaders(4);
  for (int k = 0; k < 4; ++k) {
    inHeaders[k] = WAVEHDR{reinterpret_cast<LPSTR>(recorded[k].data()), kFrames * 8, 0, 0, 0, 0, nullptr, 0};
    waveInPrepareHeader(in, &inHeaders[k], sizeof(WAVEHDR));
    waveInAddBuffer(in, &inHeaders[k], sizeof(WAVEHDR));
  }
  waveInStart(in);

  kvtest::rt::watch.store(OnWatchedThread);
  // The counters see what they are meant to see.
  g_watched.store(static_cast<unsigned long>(pthread_self()));
  ::operator delete(::operator new(sizeof(int)));  // a new-expression's pair may be optimized away
  pthread_mutex_t probe = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_lock(&probe);
  pthread_mutex_unlock(&probe);
  g_watched.store(0);
  ASSERT_EQ(g_allocations.exchange(0), 1);
  ASSERT_EQ(g_locks.exchange(0), 1);

  g_watched.store(kv::media::JackProcessThread());
  ASSERT_NE(g_watched.load(), 0u);
  MMTIME t{TIME_SAMPLES, 0};
  do {
    WaitForSingleObject(event, 100);
    for (auto& h : headers) {
      const int d = static_cast<int>(&h - headers.data()) / 4;
      if ((h.dwFlags & WHDR_DONE) != 0) waveOutWrite(outs[d], &h, sizeof h);
    }
    for (auto& h : inHeaders) {
      if ((h.dwFlags & WHDR_DONE) != 0) waveInAddBuffer(in, &h, sizeof h);
    }
    waveOutGetPosition(outs[0], &t, sizeof t);
  } while (t.sample < kPeriods * kPeriod);
  g_watched.store(0);

  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_EQ(g_locks.load(), 0);
  for (HWAVEOUT out : outs) {
    waveOutReset(out);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  }
  waveInReset(in);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  CloseHandle(event);
  kv::media::SelectWaveBackend({});
}

}  // namespace
