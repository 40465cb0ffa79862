#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "edit/tools/waveopen.h"
#include "tools_fixture.h"
#include "testing/outsideprogram.h"

namespace {

using kv::tools::DescribeWaveFile;
using kvtest::ToolsTest;

const std::string kFallback = "Unbekannt";
const std::string kFormat = "%ld Hz, %d Bits, %s";
const std::string kLength = "%ld Samples (%ld.%.02d Sekunden)";

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = kvtest::Popen(command)) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") == 0; }

// A RIFF WAVE file from its parts: the format chunk's bytes as given, then a data chunk whose
// stated size may differ from the bytes that follow.
void WriteRaw(const std::string& path, const std::string& fmt, std::uint32_t dataSize, std::uint32_t dataBytes) {
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  std::string body = "WAVE" + std::string("fmt ") + u32(static_cast<std::uint32_t>(fmt.size())) + fmt;
  if (fmt.size() & 1) body.push_back(0);
  body += "data" + u32(dataSize) + std::string(dataBytes, '\0');
  std::ofstream(path, std::ios::binary) << "RIFF" << u32(static_cast<std::uint32_t>(body.size())) << body;
}

std::string Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, size_t size = 16) {
  std::string f;
  auto put16 = [&](std::uint16_t v) { f.append(reinterpret_cast<const char*>(&v), 2); };
  auto put32 = [&](std::uint32_t v) { f.append(reinterpret_cast<const char*>(&v), 4); };
  put16(tag);
  put16(channels);
  put32(rate);
  put32(rate * channels * bits / 8);
  put16(static_cast<std::uint16_t>(channels * bits / 8));
  put16(bits);
  f.resize(size, '\0');
  return f;
}

class WaveInfoTest : public ToolsTest {};

TEST_F(WaveInfoTest, SoxFilesShowWhatSoxiReads) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  struct Case {
    const char* encoding;
    int bits;
    int channels;
    int rate;
    double seconds;
  };
  const Case cases[] = {
      {"unsigned-integer", 8, 1, 8000, 0.5},  {"signed-integer", 16, 1, 22050, 1.25},
      {"signed-integer", 16, 2, 44100, 2.0},  {"signed-integer", 24, 2, 48000, 0.75},
      {"signed-integer", 24, 1, 96000, 0.1},  {"floating-point", 32, 2, 44100, 0.3},
      {"floating-point", 32, 1, 32000, 1.0},
  };
  for (const Case& c : cases) {
    const std::string path = File("sox_" + std::to_string(c.bits) + "_" + std::to_string(c.channels) + "_" +
                                  std::to_string(c.rate) + ".wav");
    char command[512];
    std::snprintf(command, sizeof command, "sox -n -e %s -b %d -c %d -r %d '%s' synth %g sine 440 2>&1", c.encoding,
                  c.bits, c.channels, c.rate, path.c_str(), c.seconds);
    ASSERT_EQ(kvtest::System(command), 0) << command;
    const long frames = std::stol(Shell("soxi -s '" + path + "'"));
    const int channels = std::stoi(Shell("soxi -c '" + path + "'"));
    const long rate = std::stol(Shell("soxi -r '" + path + "'"));
    const int bits = std::stoi(Shell("soxi -b '" + path + "'"));
    const auto info = DescribeWaveFile(path.c_str(), kFallback, kFormat, kLength);
    SCOPED_TRACE(path);
    ASSERT_TRUE(info.read);
    EXPECT_EQ(info.formatLine,
              std::to_string(rate) + " Hz, " + std::to_string(bits) + " Bits, " + (channels == 1 ? "Mono" : "Stereo"));
    const long hundredths = frames * 100 / rate;
    char length[128];
    std::snprintf(length, sizeof length, "%ld Samples (%ld.%02ld Sekunden)", frames, hundredths / 100, hundredths % 100);
    EXPECT_EQ(info.lengthLine, length);
    EXPECT_NE(info.formatName, kFallback);
  }
}

TEST_F(WaveInfoTest, HeaderEdgeCases) {
  struct Case {
    const char* name;
    std::string fmt;
    std::uint32_t dataSize;
    std::uint32_t dataBytes;
    bool read;
    const char* formatName;
    const char* formatLine;
    const char* lengthLine;
  };
  const Case cases[] = {
      {"one second", Fmt(1, 2, 44100, 16), 176400, 176400, true, "PCM", "44100 Hz, 16 Bits, Stereo",
       "44100 Samples (1.00 Sekunden)"},
      // A rate of 0 counts as 1: 100 frames are 100 seconds.
      {"rate 0", Fmt(1, 1, 0, 16), 200, 200, true, "PCM", "0 Hz, 16 Bits, Mono", "100 Samples (100.00 Sekunden)"},
      // 8-bit mono: one byte a frame.
      {"8 bit", Fmt(1, 1, 8000, 8), 4000, 4000, true, "PCM", "8000 Hz, 8 Bits, Mono", "4000 Samples (0.50 Sekunden)"},
      // A format chunk of 14 bytes: the bits read as 0, the frame size as 1.
      {"short format", Fmt(1, 2, 1000, 16, 14), 500, 500, true, "PCM", "1000 Hz, 0 Bits, Stereo",
       "500 Samples (0.50 Sekunden)"},
      // A tag nobody knows keeps the template's text.
      {"unknown tag", Fmt(0x1234, 1, 8000, 16), 16000, 16000, true, "Unbekannt", "8000 Hz, 16 Bits, Mono",
       "8000 Samples (1.00 Sekunden)"},
      // Truncated: the data chunk claims more than the file holds.
      {"truncated", Fmt(1, 2, 44100, 16), 176400, 1000, false, "Unbekannt", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = File(std::string(c.name) + ".wav");
    WriteRaw(path, c.fmt, c.dataSize, c.dataBytes);
    const auto info = DescribeWaveFile(path.c_str(), kFallback, kFormat, kLength);
    EXPECT_EQ(info.read, c.read);
    EXPECT_EQ(info.formatName, c.formatName);
    EXPECT_EQ(info.formatLine, c.formatLine);
    EXPECT_EQ(info.lengthLine, c.lengthLine);
  }
  // Not a wave file at all, and no file.
  std::ofstream(File("text.wav")) << "RIFF is not enough";
  EXPECT_FALSE(DescribeWaveFile(File("text.wav").c_str(), kFallback, kFormat, kLength).read);
  const auto missing = DescribeWaveFile(File("missing.wav").c_str(), kFallback, kFormat, kLength);
  EXPECT_FALSE(missing.read);
  EXPECT_EQ(missing.formatName, kFallback);
}

TEST_F(WaveInfoTest, ImportableExtensionsIgnoreCaseAndNeedTheDot) {
  struct Case {
    const char* extension;
    BOOL importable;
  };
  const Case cases[] = {{".wav", TRUE},  {".WAV", TRUE},  {".Wav", TRUE}, {".mp3", TRUE}, {".aiff", TRUE},
                        {".snd", TRUE},  {".mpeg", TRUE}, {"wav", FALSE}, {".wma", FALSE}, {".txt", FALSE},
                        {"", FALSE},     {nullptr, FALSE}};
  for (const Case& c : cases)
    EXPECT_EQ(IsImportableAudioExtension(c.extension), c.importable) << (c.extension ? c.extension : "(null)");
}

}  // namespace
