#include "platform/media/mmio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Riff {
 public:
  Riff& Chunk(const char* id, const std::string& data) {
    Put(id);
    Le(static_cast<DWORD>(data.size()));
    body_ += data;
    if (data.size() & 1) body_ += '\0';
    return *this;
  }
  // The whole file; riffSize overrides the RIFF chunk's size field.
  std::string File(const char* form = "WAVE", long riffSize = -1) const {
    std::string out = "RIFF";
    DWORD size = riffSize < 0 ? static_cast<DWORD>(body_.size() + 4) : static_cast<DWORD>(riffSize);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xff);
    return out + form + body_;
  }
  static std::string Fmt(WORD tag, WORD channels, DWORD rate, WORD bits, std::size_t length = 16) {
    WAVEFORMATEX f{tag, channels, rate, rate * channels * bits / 8, static_cast<WORD>(channels * bits / 8), bits, 0};
    return std::string(reinterpret_cast<const char*>(&f), length);
  }
  Riff& Le(DWORD v) {
    for (int i = 0; i < 4; ++i) body_ += static_cast<char>((v >> (8 * i)) & 0xff);
    return *this;
  }
  Riff& Put(const char* id) {
    body_.append(id, 4);
    return *this;
  }

 private:
  std::string body_;
};

class MmioTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& bytes) {
    char name[] = "/tmp/mmio_testXXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    files_.push_back(name);
    return name;
  }
  void TearDown() override {
    for (auto& f : files_) std::remove(f.c_str());
  }
  // The steps a wave header reader takes: RIFF/WAVE, "fmt " (at most 18 bytes), then "data".
  MMRESULT ReadHeader(const std::string& path, WAVEFORMATEX& format, DWORD& dataSize) {
    HMMIO f = mmioOpen(path.c_str(), nullptr, MMIO_READ);
    if (f == nullptr) return MMIOERR_CANNOTOPEN;
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    MMRESULT r = mmioDescend(f, &riff, nullptr, MMIO_FINDRIFF);
    MMCKINFO ck{};
    if (r == 0) {
      ck.ckid = mmioFOURCC('f', 'm', 't', ' ');
      r = mmioDescend(f, &ck, &riff, MMIO_FINDCHUNK);
    }
    if (r == 0) {
      std::memset(&format, 0, sizeof format);
      LONG want = static_cast<LONG>(std::min<DWORD>(ck.cksize, sizeof format));
      if (mmioRead(f, reinterpret_cast<char*>(&format), want) != want) r = MMIOERR_CANNOTREAD;
      mmioAscend(f, &ck, 0);
    }
    if (r == 0) {
      MMCKINFO data{};
      data.ckid = mmioFOURCC('d', 'a', 't', 'a');
      r = mmioDescend(f, &data, &riff, MMIO_FINDCHUNK);
      dataSize = data.cksize;
    }
    mmioClose(f, 0);
    return r;
  }
  std::vector<std::string> files_;
};

TEST_F(MmioTest, WalksWaveHeaders) {
  struct Case {
    const char* what;
    std::string file;
    MMRESULT result;
    WORD bits;
    DWORD dataSize;
  };
  const std::string pcm = Riff::Fmt(1, 2, 44100, 16);
  const std::string samples(176400, '\x01');
  std::vector<Case> cases = {
      {"plain", Riff().Chunk("fmt ", pcm).Chunk("data", samples).File(), 0, 16, 176400},
      {"odd chunk before fmt is padded", Riff().Chunk("junk", "abc").Chunk("fmt ", pcm).Chunk("data", "xy").File(), 0, 16, 2},
      {"fmt longer than 18 bytes", Riff().Chunk("fmt ", Riff::Fmt(1, 1, 8000, 8, 18) + "extra").Chunk("data", "x").File(), 0, 8, 1},
      {"search goes on from the position, not back", Riff().Chunk("data", "abcd").Chunk("fmt ", pcm).File(), MMIOERR_CHUNKNOTFOUND, 16, 0},
      {"not a WAVE form", Riff().Chunk("fmt ", pcm).Chunk("data", "x").File("AVI "), MMIOERR_CHUNKNOTFOUND, 0, 0},
      {"no data chunk", Riff().Chunk("fmt ", pcm).File(), MMIOERR_CHUNKNOTFOUND, 16, 0},
      {"RIFF size past the end", Riff().Chunk("fmt ", pcm).Chunk("data", "x").File("WAVE", 1000), MMIOERR_CHUNKNOTFOUND, 0, 0},
      {"empty file", std::string(), MMIOERR_CHUNKNOTFOUND, 0, 0},
  };
  // A data chunk that claims more than the file holds (a cut-off file).
  std::string cut = Riff().Chunk("fmt ", pcm).Put("data").Le(1000).File();
  cases.push_back({"data size past the end", cut + std::string(10, '\0'), MMIOERR_CHUNKNOTFOUND, 16, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WAVEFORMATEX format{};
    DWORD dataSize = 0;
    std::string file = c.file;
    if (std::string(c.what) == "data size past the end") {
      // Patch the RIFF size so that only the data chunk is damaged.
      DWORD riff = static_cast<DWORD>(file.size() - 8);
      std::memcpy(&file[4], &riff, 4);
    }
    EXPECT_EQ(ReadHeader(Write(file), format, dataSize), c.result);
    if (c.result == 0) {
      EXPECT_EQ(format.wBitsPerSample, c.bits);
      EXPECT_EQ(dataSize, c.dataSize);
    }
  }
}

TEST_F(MmioTest, ShortFormatChunkReadsOnlyItsBytes) {
  // A 14-byte format chunk: the rest of the record stays zero and the next chunk is not read into it.
  std::string file = Riff().Chunk("fmt ", Riff::Fmt(1, 2, 22050, 16, 14)).Chunk("data", "zzzz").File();
  WAVEFORMATEX format{};
  DWORD dataSize = 0;
  ASSERT_EQ(ReadHeader(Write(file), format, dataSize), 0u);
  EXPECT_EQ(format.nSamplesPerSec, 22050u);
  EXPECT_EQ(format.nBlockAlign, 4);
  EXPECT_EQ(format.wBitsPerSample, 0);
  EXPECT_EQ(dataSize, 4u);
}

TEST_F(MmioTest, ReadsStopAtTheChunkEndAndSeekStaysInTheFile) {
  std::string file = Riff().Chunk("fmt ", Riff::Fmt(1, 1, 8000, 8)).Chunk("data", "hello").Chunk("next", "XXXX").File();
  HMMIO f = mmioOpen(Write(file).c_str(), nullptr, MMIO_READ);
  ASSERT_NE(f, nullptr);
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  ASSERT_EQ(mmioDescend(f, &riff, nullptr, MMIO_FINDRIFF), 0u);
  MMCKINFO data{};
  data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  ASSERT_EQ(mmioDescend(f, &data, &riff, MMIO_FINDCHUNK), 0u);
  char buf[32] = {};
  EXPECT_EQ(mmioRead(f, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(mmioRead(f, buf, sizeof buf), 0);
  ASSERT_EQ(mmioAscend(f, &data, 0), 0u);
  MMCKINFO next{};
  ASSERT_EQ(mmioDescend(f, &next, &riff, 0), 0u);  // no find flag: the next chunk
  EXPECT_EQ(next.ckid, mmioFOURCC('n', 'e', 'x', 't'));
  EXPECT_EQ(mmioSeek(f, 0, SEEK_END), static_cast<LONG>(file.size()));
  EXPECT_EQ(mmioSeek(f, 1, SEEK_END), -1);
  EXPECT_EQ(mmioSeek(f, -1, SEEK_SET), -1);
  mmioClose(f, 0);
  EXPECT_EQ(mmioOpen("/nonexistent/x.wav", nullptr, MMIO_READ), nullptr);
  EXPECT_EQ(mmioOpen("/tmp", nullptr, MMIO_READ), nullptr);
}

TEST(AcmFormatTags, NamesKnownTagsOnly) {
  ACMFORMATTAGDETAILSA d{};
  d.cbStruct = sizeof d;
  d.dwFormatTag = 1;
  ASSERT_EQ(acmFormatTagDetails(nullptr, &d, ACM_FORMATTAGDETAILSF_FORMATTAG), 0u);
  EXPECT_STREQ(d.szFormatTag, "PCM");
  d.dwFormatTag = 3;
  ASSERT_EQ(acmFormatTagDetails(nullptr, &d, ACM_FORMATTAGDETAILSF_FORMATTAG), 0u);
  EXPECT_STREQ(d.szFormatTag, "IEEE Float");
  d.dwFormatTag = 0x1234;
  EXPECT_EQ(acmFormatTagDetails(nullptr, &d, ACM_FORMATTAGDETAILSF_FORMATTAG), ACMERR_NOTPOSSIBLE);
  d.cbStruct = 8;
  EXPECT_EQ(acmFormatTagDetails(nullptr, &d, ACM_FORMATTAGDETAILSF_FORMATTAG), MMSYSERR_INVALPARAM);
}

}  // namespace
