#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/media/waveapi.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace {

using kv::media::WaveBackendSetup;

// Plays and records `buffers` buffers of 512 frames on the PCM; the done messages wake the event.
void PlayAndRecord(const std::string& pcm, bool record) {
  WaveBackendSetup s;
  s.kind = WaveBackendSetup::Kind::kAlsa;
  s.alsaDevice = pcm;
  s.outputs = 1;
  s.inputs = record ? 1 : 0;
  kv::media::SelectWaveBackend(s);
  ASSERT_EQ(waveOutGetNumDevs(), 1u);
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(waveOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "ALSA Out 1");
  const WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &f, reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  HWAVEIN in = nullptr;
  std::vector<std::int16_t> recorded(512 * 2, 77);
  WAVEHDR hi{reinterpret_cast<LPSTR>(recorded.data()), 2048, 0, 0, 0, 0, nullptr, 0};
  if (record) {
    ASSERT_EQ(waveInOpen(&in, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    waveInPrepareHeader(in, &hi, sizeof hi);
    waveInAddBuffer(in, &hi, sizeof hi);
    waveInStart(in);
  }
  std::vector<std::vector<std::int16_t>> data(4, std::vector<std::int16_t>(512 * 2, 0));
  std::vector<WAVEHDR> headers(4);
  for (int k = 0; k < 4; ++k) {
    headers[k] = WAVEHDR{reinterpret_cast<LPSTR>(data[k].data()), 2048, 0, 0, 0, 0, nullptr, 0};
    waveOutPrepareHeader(out, &headers[k], sizeof(WAVEHDR));
    ASSERT_EQ(waveOutWrite(out, &headers[k], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  for (int k = 0; k < 4; ++k) {
    while ((headers[k].dwFlags & WHDR_DONE) == 0) ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  }
  MMTIME t{TIME_SAMPLES, 0};
  waveOutGetPosition(out, &t, sizeof t);
  EXPECT_EQ(t.sample, 4u * 512);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  if (record) {
    for (int i = 0; i < 500 && (hi.dwFlags & WHDR_DONE) == 0; ++i) Sleep(10);
    EXPECT_NE(hi.dwFlags & WHDR_DONE, 0u);
    EXPECT_EQ(hi.dwBytesRecorded, 2048u);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  }
  CloseHandle(event);
  kv::media::SelectWaveBackend({});
}

TEST(AlsaWave, NullPcmPlaysAndRecords) { PlayAndRecord("null", true); }

TEST(AlsaWave, ARealCardPlays) {
  std::ifstream cards("/proc/asound/cards");
  std::string first;
  if (!cards || !std::getline(cards, first) || first.find("no soundcards") != std::string::npos) {
    GTEST_SKIP() << "no sound card on this machine";
  }
  PlayAndRecord("default", false);
}

TEST(AlsaWave, APcmThatDoesNotOpenIsTaken) {
  WaveBackendSetup s;
  s.kind = WaveBackendSetup::Kind::kAlsa;
  s.alsaDevice = "no-such-pcm-kv";
  kv::media::SelectWaveBackend(s);
  const WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
  HWAVEOUT out = nullptr;
  EXPECT_EQ(waveOutOpen(&out, 0, &f, 0, 0, 0), MMSYSERR_ALLOCATED) << "a PCM that does not open";
  kv::media::SelectWaveBackend({});
}

}  // namespace
