// A tone written by sox, what sox measures in it, and an engine meter server fed with it that a
// meter's host hands out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/controls/meterctrl.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/vumeter.h"
#include "testing/outsideprogram.h"
#include "testing/xvfb.h"

namespace metertest {

// Two seconds of a 1 kHz sine at -6 dB in both channels; FALSE (and why) without sox.
inline bool MakeTone(const std::string& wav, std::string* why) {
  const std::string sox = kvtest::XvfbServer::FindProgram("sox");
  if (sox.empty()) {
    *why = "sox is not installed";
    return false;
  }
  const std::string command = sox + " -n -r 44100 -c 2 '" + wav + "' synth 2 sine 1000 vol -6dB";
  if (kvtest::System(command) != 0) {
    *why = "sox could not write the tone";
    return false;
  }
  return true;
}

// "Pk lev dB" and "RMS lev dB" of sox's statistics (the first column, all channels).
inline bool SoxLevels(const std::string& wav, double* peakDb, double* rmsDb) {
  const std::string sox = kvtest::XvfbServer::FindProgram("sox");
  FILE* pipe = kvtest::Popen(sox + " '" + wav + "' -n stats 2>&1");
  if (pipe == nullptr) return false;
  char line[256];
  bool peak = false, rms = false;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (std::sscanf(line, "Pk lev dB %lf", peakDb) == 1) peak = true;
    if (std::sscanf(line, "RMS lev dB %lf", rmsDb) == 1) rms = true;
  }
  ::pclose(pipe);
  return peak && rms;
}

// Interleaved float samples of a PCM (16 or 32 bit) or float wave file.
inline bool ReadWave(const std::string& wav, int* channels, std::vector<float>* samples) {
  std::ifstream in(wav, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return false;
  auto u16 = [&](std::size_t at) { return static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8); };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
  unsigned tag = 0, bits = 0;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::uint32_t size = u32(at + 4);
    const std::size_t body = at + 8;
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
      tag = u16(body);
      *channels = static_cast<int>(u16(body + 2));
      bits = u16(body + 14);
      if (tag == 0xFFFE) tag = u16(body + 24);  // the sub-format's first word
    } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
      const std::size_t width = bits / 8;
      for (std::size_t p = body; p + width <= body + size && p + width <= bytes.size(); p += width) {
        if (tag == 3 && bits == 32) {
          float f;
          std::memcpy(&f, &bytes[p], 4);
          samples->push_back(f);
        } else if (tag == 1 && bits == 32) {
          samples->push_back(static_cast<float>(static_cast<std::int32_t>(u32(p)) / 2147483648.0));
        } else if (tag == 1 && bits == 16) {
          samples->push_back(static_cast<float>(static_cast<std::int16_t>(u16(p)) / 32768.0));
        } else {
          return false;
        }
      }
      return !samples->empty();
    }
    at = body + size + (size & 1);
  }
  return false;
}

// The engine's meter: a server cutting its stream into 40 ms frames, one client with peak and
// RMS metering, and a clock standing inside the first frame.
class EngineMeter : public CMeterCtrlHost {
 public:
  EngineMeter() {
    clock_ = new Clock();
    clock_->NonDelegatingAddRef();
    server_ = new CVUMeterServer(400000, 0, TIME_FORMAT_MEDIA_TIME, nullptr, nullptr);
    server_->NonDelegatingAddRef();
  }
  ~EngineMeter() {
    if (client_ != nullptr) client_->Release();
    server_->NonDelegatingRelease();
    clock_->NonDelegatingRelease();
  }
  // One frame from the middle of the file.
  bool FeedMiddleFrame(const std::string& wav) {
    int channels = 0;
    std::vector<float> samples;
    if (!ReadWave(wav, &channels, &samples) || channels != 2) return false;
    CMediaType type;
    FillMediaType(&type, nullptr, 3, channels, 44100, 32);
    if (server_->SetMediaType(&type) != S_OK) return false;
    IReferenceClock* rc = nullptr;
    clock_->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&rc));
    server_->SetClock(rc);
    rc->Release();
    if (server_->CreateClient(&client_) != S_OK) return false;
    client_->Enable(3);
    const LONG frames = server_->GetFrameSamples();
    const std::size_t middle = samples.size() / 2 / channels * channels;
    if (middle + static_cast<std::size_t>(frames) * channels > samples.size()) return false;
    if (FAILED(server_->FeedBuffer(&samples[middle], frames, 0, 0))) return false;
    clock_->now = 1;
    return true;
  }

  void OnMeterRangeChanged() override { ++rangeChanges; }
  IVUMeter* GetVUMeter() override {
    if (client_ != nullptr) client_->AddRef();
    return client_;
  }
  int rangeChanges = 0;

 private:
  class Clock final : public CBaseReferenceClock {
   public:
    Clock() : CBaseReferenceClock("meter test clock", nullptr, nullptr) {}
    REFERENCE_TIME GetPrivateTime() override { return now; }
    HRESULT GetTime(REFERENCE_TIME* t) override {
      *t = now;
      return S_OK;
    }
    REFERENCE_TIME now = 0;
  };
  Clock* clock_;
  CVUMeterServer* server_;
  IVUMeter* client_ = nullptr;
};

}  // namespace metertest
