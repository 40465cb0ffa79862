// The tests' audio engine: clips that keep their samples (16-bit, interleaved) and read and write
// wave files, installed as the model's clip services; a private configuration root and temporary
// folder; a project document.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "audio/base/audevent.h"
#include "base/ui/uiservices.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "ui_test_util.h"

namespace kvtest {

// A 16-bit PCM wave file of interleaved samples.
inline bool WriteWave16(const std::string& path, int channels, int rate, const std::vector<std::int16_t>& samples) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(static_cast<std::uint16_t>(channels));
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * channels * 2));
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  out.write("data", 4);
  u32(bytes);
  if (bytes > 0) out.write(reinterpret_cast<const char*>(samples.data()), bytes);
  return static_cast<bool>(out);
}

// Reads a 16-bit PCM wave file (chunks walked within the file); false for anything else.
inline bool ReadWave16(const std::string& path, int* channels, int* rate, std::vector<std::int16_t>* samples) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto le32 = [&](size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
  };
  auto le16 = [&](size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
  };
  if (b.size() < 12 || std::string(b.data(), 4) != "RIFF" || std::string(b.data() + 8, 4) != "WAVE") return false;
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.data() + at, 4);
    const std::uint32_t size = le32(at + 4);
    if (size > b.size() - at - 8) return false;
    if (id == "fmt " && size >= 16) {
      std::uint16_t tag = le16(at + 8);
      if (tag == 0xFFFE && size >= 26) tag = le16(at + 8 + 24);
      if (tag != 1 || le16(at + 8 + 14) != 16) return false;
      *channels = le16(at + 8 + 2);
      *rate = static_cast<int>(le32(at + 8 + 4));
      haveFormat = true;
    } else if (id == "data" && haveFormat) {
      samples->resize(size / 2);
      if (!samples->empty()) std::memcpy(samples->data(), b.data() + at + 8, samples->size() * 2);
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

inline HRESULT& FakeEngineError() {
  static HRESULT hr = S_OK;
  return hr;
}

class FakeClip : public CAudEvent {
 public:
  FakeClip() = default;
  CAudEvent* CreateClone() const override { return new FakeClip(*this); }
  LONG GetDuration() const override { return channels > 0 ? static_cast<LONG>(samples.size() / channels) : 0; }
  void SetAnchorPoint(LONG) override {}
  int GetStretchable() const override { return 0; }
  double GetUTicksPerSample() const override { return 0.0; }
  int Delete(LONG start, LONG end) override {
    if (start < 0 || start > end || end > GetDuration()) return 0;
    samples.erase(samples.begin() + start * channels, samples.begin() + end * channels);
    return 1;
  }
  unsigned GetInterleave() const override { return static_cast<unsigned>(channels); }
  int DeleteAll() override {
    samples.clear();
    return 1;
  }
  int ExportRiffWave(LONG sampleRate, const char* path, unsigned short) const override {
    const bool ok = WriteWave16(path, channels > 0 ? channels : 1, rate > 0 ? rate : sampleRate, samples);
    if (!ok) FakeEngineError() = E_FAIL;
    return ok ? 1 : 0;
  }
  int ImportRiffWave(CAudDocument*, const char* path, CAudEvent* second, LONG, int, int, LONGLONG*) override {
    int c = 0;
    int r = 0;
    std::vector<std::int16_t> data;
    if (failImports > 0 || !ReadWave16(path, &c, &r, &data) || c < 1) {
      if (failImports > 0) --failImports;
      FakeEngineError() = static_cast<HRESULT>(0x80040200);  // a bad wave file
      return 0;
    }
    auto* right = dynamic_cast<FakeClip*>(second);
    rate = r;
    if (right != nullptr && c == 2) {
      channels = right->channels = 1;
      right->rate = r;
      samples.clear();
      right->samples.clear();
      for (size_t i = 0; i + 1 < data.size(); i += 2) {
        samples.push_back(data[i]);
        right->samples.push_back(data[i + 1]);
      }
    } else {
      channels = c;
      samples = data;
    }
    return 1;
  }
  int GetWaveDataLong(LONG start, LONG end, LONG* buffer) const override {
    if (start < 0 || start > end || end > GetDuration()) return 0;
    for (LONG i = start * channels; i < end * channels; ++i) buffer[i - start * channels] = samples[static_cast<size_t>(i)];
    return 1;
  }

  int channels = 1;
  int rate = 44100;
  std::vector<std::int16_t> samples;
  static inline int failImports = 0;
};

class FakeClipServices final : public kv::audio::IAudClipServices {
 public:
  FakeClipServices() { kv::audio::SetAudClipServices(this); }
  ~FakeClipServices() override { kv::audio::SetAudClipServices(nullptr); }
  CAudEvent* CreateAudEvent() override { return new FakeClip(); }
  int WriteClip(CFile&, const CAudEvent*) override { return 0; }
  int ReadClip(CFile&, CAudEvent** clip, int*) override {
    if (clip != nullptr) *clip = nullptr;
    return 0;
  }
  AudStatus GetLastError(unsigned* code, LONG* hr) override {
    const HRESULT stored = FakeEngineError();
    FakeEngineError() = S_OK;
    if (code != nullptr) *code = static_cast<unsigned>(stored) & 0xFFFFu;
    if (hr != nullptr) *hr = stored;
    if (stored == S_OK) return kAudOk;
    if (stored == E_ABORT) return kAudAborted;
    return kAudFormatUnsupported;
  }
};

inline FakeClip* ClipOf(const CEvent& event) { return dynamic_cast<FakeClip*>(event.GetAudEvent()); }

// A private configuration root, temporary folder and clip services for each test.
class ToolsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::app::InstallUiServices();
    root_ = std::filesystem::temp_directory_path() /
            ("kvtools_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "config");
    std::filesystem::create_directories(root_ / "files");
    kv::SetConfigRootForTesting((root_ / "config").string());
    kv::registry::ReloadForTesting();
    FakeEngineError() = S_OK;
    FakeClip::failImports = 0;
  }
  void TearDown() override {
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    std::filesystem::remove_all(root_);
    UiTest::TearDown();
  }
  std::string File(const std::string& name) const { return (root_ / "files" / name).string(); }

  std::filesystem::path root_;
  FakeClipServices engine_;
};

}  // namespace kvtest
