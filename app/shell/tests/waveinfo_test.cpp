#include "app/shell/waveinfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/outsideprogram.h"
#include "testing/tempdir.h"

namespace {

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = kvtest::Popen(command)) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

void Put16(std::vector<unsigned char>& b, unsigned v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<unsigned char>& b, unsigned v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void PutId(std::vector<unsigned char>& b, const char* id) { b.insert(b.end(), id, id + 4); }

struct Acid {
  unsigned flags = 0;
  unsigned root = 0;
  unsigned beats = 0;
};

// A 16-bit PCM file with an optional "acid" chunk; `dataSizeField` overrides the stored size.
std::vector<unsigned char> MakeWave(unsigned rate, unsigned channels, unsigned frames, const Acid* acid, long dataSizeField = -1) {
  std::vector<unsigned char> body;
  PutId(body, "WAVE");
  PutId(body, "fmt ");
  Put32(body, 16);
  Put16(body, 1);
  Put16(body, channels);
  Put32(body, rate);
  Put32(body, rate * channels * 2);
  Put16(body, channels * 2);
  Put16(body, 16);
  if (acid) {
    PutId(body, "acid");
    Put32(body, 24);
    Put32(body, acid->flags);
    Put16(body, acid->root);
    Put16(body, 0x8000);
    Put32(body, 0);
    Put32(body, acid->beats);
    Put16(body, 4);
    Put16(body, 4);
    Put32(body, 0);
  }
  const unsigned dataBytes = frames * channels * 2;
  PutId(body, "data");
  Put32(body, dataSizeField < 0 ? dataBytes : static_cast<unsigned>(dataSizeField));
  body.resize(body.size() + dataBytes, 0);
  std::vector<unsigned char> file;
  PutId(file, "RIFF");
  Put32(file, static_cast<unsigned>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

void Write(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(WaveFileInfoTest, SoxFilesAreDescribedAsSoxiReportsThem) {
  if (std::system("command -v sox >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox missing";
  kvtest::TempDir dir;
  struct Case {
    int bits, channels, rate;
    const char* seconds;
  };
  for (const Case& c : {Case{8, 1, 22050, "0.31"}, Case{16, 2, 44100, "0.5"}, Case{24, 1, 48000, "1.25"}, Case{24, 2, 96000, "0.2"},
                        Case{16, 1, 32000, "2"}, Case{8, 2, 88200, "0.01"}}) {
    const std::string path = dir.File("t" + std::to_string(c.bits) + "_" + std::to_string(c.channels) + "_" + std::to_string(c.rate) + ".wav");
    const std::string make = "sox -n -r " + std::to_string(c.rate) + " -b " + std::to_string(c.bits) + " -c " + std::to_string(c.channels) +
                             " '" + path + "' synth " + c.seconds + " sine 440 2>/dev/null";
    ASSERT_EQ(kvtest::System(make), 0) << make;
    WaveFileInfo info;
    ASSERT_TRUE(info.Read(path)) << path;
    EXPECT_EQ(std::to_string(info.sampleRate), Capture("soxi -r '" + path + "'")) << path;
    EXPECT_EQ(std::to_string(info.bitsPerSample), Capture("soxi -b '" + path + "'")) << path;
    EXPECT_EQ(std::to_string(info.channels), Capture("soxi -c '" + path + "'")) << path;
    EXPECT_EQ(std::to_string(info.frames), Capture("soxi -s '" + path + "'")) << path;
    EXPECT_EQ(info.hundredths, static_cast<DWORD>(static_cast<std::uint64_t>(info.frames) * 100 / info.sampleRate));
    EXPECT_FALSE(info.hasAcid);
    const std::string text = info.Describe();
    EXPECT_NE(text.find(std::to_string(c.rate) + " Hz, " + std::to_string(c.bits) + " Bit, " + (c.channels == 1 ? "Mono" : "Stereo") + ", " +
                        std::to_string(info.frames) + " Samples ("),
              std::string::npos)
        << text;
  }
}

TEST(WaveFileInfoTest, AcidDataGivesTempoAndRootNote) {
  kvtest::TempDir dir;
  struct Case {
    Acid acid;
    unsigned frames;
    const char* text;
  };
  const std::vector<Case> cases{
      // 4 beats in 2 s: 120 BPM; root note 60 with the valid bit.
      {{2, 60, 4}, 88200, "PCM 44100 Hz, 16 Bit, Stereo, 88200 Samples (2.00 Sekunden), 120 BPM, [C]"},
      // A one-shot shows no tempo.
      {{1 | 2, 60, 4}, 88200, "PCM 44100 Hz, 16 Bit, Stereo, 88200 Samples (2.00 Sekunden), [C]"},
      // Root note not valid: no name; 57 would be A.
      {{0, 57, 3}, 66150, "PCM 44100 Hz, 16 Bit, Stereo, 66150 Samples (1.50 Sekunden), 120 BPM"},
      {{2, 57, 0}, 44100, "PCM 44100 Hz, 16 Bit, Stereo, 44100 Samples (1.00 Sekunden), [A]"},
      // No frames: no tempo, nothing divided by zero.
      {{2, 61, 8}, 0, "PCM 44100 Hz, 16 Bit, Stereo, 0 Samples (0.00 Sekunden), [C#]"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File("acid.wav");
    Write(path, MakeWave(44100, 2, c.frames, &c.acid));
    WaveFileInfo info;
    ASSERT_TRUE(info.Read(path));
    EXPECT_TRUE(info.hasAcid);
    EXPECT_EQ(info.Describe(), c.text);
  }
}

TEST(WaveFileInfoTest, SampleRateZeroGivesNoTempoAndNoDivision) {
  kvtest::TempDir dir;
  Acid acid{0, 60, 4};
  Write(dir.File("zero.wav"), MakeWave(0, 1, 1000, &acid));
  WaveFileInfo info;
  ASSERT_TRUE(info.Read(dir.File("zero.wav")));
  EXPECT_EQ(info.tempo, 0);
  EXPECT_EQ(info.hundredths, 100000u);  // the rate counts as 1 for the duration
}

TEST(WaveFileInfoTest, DamagedOrMissingChunksGiveNoDescription) {
  kvtest::TempDir dir;
  // "data" claims more than the file holds.
  Write(dir.File("long.wav"), MakeWave(44100, 1, 100, nullptr, 1 << 20));
  // No "fmt ".
  std::vector<unsigned char> noFmt;
  PutId(noFmt, "RIFF");
  Put32(noFmt, 12);
  PutId(noFmt, "WAVE");
  PutId(noFmt, "data");
  Put32(noFmt, 0);
  Write(dir.File("nofmt.wav"), noFmt);
  // Cut off inside the header.
  std::vector<unsigned char> cut = MakeWave(44100, 1, 10, nullptr);
  cut.resize(30);
  Write(dir.File("cut.wav"), cut);
  Write(dir.File("text.wav"), std::vector<unsigned char>{'h', 'e', 'l', 'l', 'o'});
  for (const char* name : {"long.wav", "nofmt.wav", "cut.wav", "text.wav", "missing.wav"}) {
    WaveFileInfo info;
    info.frames = 7;
    EXPECT_FALSE(info.Read(dir.File(name))) << name;
    EXPECT_EQ(info.frames, 7u) << name;  // nothing kept from a failed read
  }
}

TEST(WaveFileInfoTest, PathsLongerThan260CharactersAreRead) {
  kvtest::TempDir dir;
  std::string folder = dir.Path();
  while (folder.size() < 300) folder += "/" + std::string(60, 'x');
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/long.wav";
  ASSERT_GT(path.size(), 260u);
  Write(path, MakeWave(22050, 1, 2205, nullptr));
  WaveFileInfo info;
  ASSERT_TRUE(info.Read(path));
  EXPECT_EQ(info.frames, 2205u);
}

}  // namespace
