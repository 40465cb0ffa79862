// Helpers of the wave-file tests: formats, hand-made RIFF files, whole-file bytes and the
// outside tools (sox, python3 with soundfile) that check our files against other programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/base/audevent.h"
#include "testing/outsideprogram.h"

namespace kvtest {

inline tWAVEFORMATEX Pcm(int channels, int rate, int bits) {
  tWAVEFORMATEX f{};
  f.wFormatTag = 1;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  f.nBlockAlign = static_cast<WORD>((bits + 7) / 8 * channels);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  f.wBitsPerSample = static_cast<WORD>(bits);
  return f;
}

inline std::vector<unsigned char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void PutBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t U32At(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline std::string IdAt(const std::vector<unsigned char>& b, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(b.data()) + at, 4);
}

// A RIFF WAVE file of the given chunks, each {id, content}; sizes as stated unless `sizes` says.
struct Chunk {
  std::string id;
  std::vector<unsigned char> content;
  long statedSize = -1;  // -1: the content's size
  bool pad = true;       // a pad byte after odd content
};
inline std::vector<unsigned char> Riff(const std::vector<Chunk>& chunks) {
  std::vector<unsigned char> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  for (const Chunk& c : chunks) {
    out.insert(out.end(), c.id.begin(), c.id.end());
    put32(c.statedSize >= 0 ? static_cast<std::uint32_t>(c.statedSize) : static_cast<std::uint32_t>(c.content.size()));
    out.insert(out.end(), c.content.begin(), c.content.end());
    if (c.pad && c.content.size() % 2 != 0) out.push_back(0);
  }
  const std::uint32_t size = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(size >> (8 * i));
  return out;
}
inline std::vector<unsigned char> FmtContent(const tWAVEFORMATEX& f, int size = 16) {
  std::vector<unsigned char> out(reinterpret_cast<const unsigned char*>(&f), reinterpret_cast<const unsigned char*>(&f) + 18);
  out.resize(static_cast<std::size_t>(size), 0);
  return out;
}

// Runs a shell command; its standard output.
inline int Run(const std::string& command, std::string* out = nullptr) {
  FILE* pipe = kvtest::Popen(command);
  if (pipe == nullptr) return -1;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0) {
    if (out != nullptr) out->append(buf, n);
  }
  return ::pclose(pipe);
}
inline bool HaveTool(const std::string& check) { return Run(check + " >/dev/null 2>&1") == 0; }
inline bool HaveSox() { return HaveTool("sox --version"); }
// The system's python, where the distribution's python3-soundfile and python3-numpy live.
inline std::string Python() { return HaveTool("test -x /usr/bin/python3") ? "/usr/bin/python3" : "python3"; }
inline bool HaveSoundfile() { return HaveTool(Python() + " -c 'import soundfile, numpy'"); }

}  // namespace kvtest

#include "audio/base/wavefile.h"

namespace kvtest {

// A wave file written by the engine (mode 4) with the given sample bytes; false on failure.
inline bool MakeWave(const std::string& path, const tWAVEFORMATEX& f, const std::vector<unsigned char>& samples) {
  CRiffWaveFile file(path.c_str(), 4, f.nBlockAlign, static_cast<LONG>(samples.size() / f.nBlockAlign));
  if (!file.IsOpen() || file.SetWaveFormat(&f) != S_OK) return false;
  const LONG frames = static_cast<LONG>(samples.size() / f.nBlockAlign);
  return file.Write(samples.data(), frames) == frames && file.Close() == S_OK;
}

// Frames of a counting pattern: byte i is i * 7 + 3.
inline std::vector<unsigned char> Pattern(std::size_t bytes) {
  std::vector<unsigned char> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(i * 7 + 3);
  return out;
}

}  // namespace kvtest

#include <sys/stat.h>

#include "audio/base/tests/aud_test_env.h"

namespace kvtest {

// An open engine whose data folder is the test's "wav" folder (pictures in "pic").
class EngineFilesTest : public AudEngineTest {
 protected:
  void SetUp() override {
    AudEngineTest::SetUp();
    data = dir.File("wav");
    ::mkdir(data.c_str(), 0755);
    ::mkdir(dir.File("pic").c_str(), 0755);
    WriteIni("[Aud]\nDataDir=" + data + "\nPictureDir=" + dir.File("pic") + "\n");
    ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware);
    ASSERT_STREQ(theAudCfg.m_szDataDir, data.c_str());
  }
  std::string data;
};

}  // namespace kvtest
