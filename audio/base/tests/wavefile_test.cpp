#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "audio/base/filesys.h"
#include "audio/base/inifile.h"
#include "audio/base/wavefile.h"
#include "audio/base/tests/wave_test_util.h"
#include "testing/tempdir.h"

namespace {

using kvtest::Bytes;
using kvtest::IdAt;
using kvtest::Pcm;
using kvtest::U32At;

class WaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    theAudCfg = CAudConfig();
    CDosFileSys::InitAlignment();
    P = CDosFileSys::GetPageSize();
  }
  void TearDown() override {
    CDosFileSys::FreeCacheMemory();
    theAudCfg = CAudConfig();
    CRiffWaveFile::SetFlushTimeoutForTesting(0);
    CRiffWaveFile::SetWriteTransferForTesting(0);
  }
  // A new file written with Write: frames of the format with bytes 0, 1, 2, ...
  std::vector<unsigned char> MakeFile(const std::string& path, int mode, const tWAVEFORMATEX& f, LONG frames,
                                      LONG reserve = -1) {
    std::vector<unsigned char> samples(static_cast<std::size_t>(frames) * f.nBlockAlign);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<unsigned char>(i * 7 + 3);
    CRiffWaveFile file(path.c_str(), mode, f.nBlockAlign, reserve < 0 ? frames : reserve);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.SetWaveFormat(&f), S_OK);
    EXPECT_EQ(file.Write(samples.data(), frames), frames);
    EXPECT_EQ(file.Close(), S_OK);
    return samples;
  }
  std::vector<unsigned char> ReadAll(const std::string& path, int mode, LONG offset = 0) {
    CRiffWaveFile file(path.c_str(), mode, 0, offset);
    EXPECT_TRUE(file.IsOpen()) << path;
    const LONG n = file.GetDuration();
    std::vector<unsigned char> out(static_cast<std::size_t>(std::max<LONG>(n, 0)) * file.GetWaveFormat()->nBlockAlign);
    EXPECT_EQ(file.Read(0, 0, out.data(), n), n);
    return out;
  }
  LONG P = 4096;
  kvtest::TempDir dir;
};

TEST_F(WaveFileTest, CreatedFileHasHeaderPagePaddedDataAndPatchedSizes) {
  struct Case {
    int mode;
    bool padded;
  } cases[] = {{12, true}, {4, false}};
  for (const Case& c : cases) {
    const std::string path = dir.File("take" + std::to_string(c.mode) + ".wav");
    const tWAVEFORMATEX f = Pcm(2, 44100, 16);
    {
      CRiffWaveFile file(path.c_str(), c.mode, 4, 1000);
      ASSERT_TRUE(file.IsOpen());
      EXPECT_EQ(Bytes(path).size(), static_cast<std::size_t>(P + 4000));
      EXPECT_EQ(file.SetWaveFormat(&f), S_OK);
      EXPECT_EQ(file.SetWaveFormat(&f), E_FAIL);
    }
    const auto written = MakeFile(path, c.mode, f, 1000);
    const auto b = Bytes(path);
    const std::size_t end = c.padded ? 2 * P : P + 4000;
    ASSERT_EQ(b.size(), end) << c.mode;
    EXPECT_EQ(IdAt(b, 0), "RIFF");
    EXPECT_EQ(U32At(b, 4), end - 8);
    EXPECT_EQ(IdAt(b, 12), "fmt ");
    EXPECT_EQ(U32At(b, 16), 18u);
    EXPECT_EQ(IdAt(b, 38), "PAD ");
    EXPECT_EQ(U32At(b, 42), static_cast<std::uint32_t>(P - 54));
    EXPECT_EQ(IdAt(b, P - 8), "data");
    EXPECT_EQ(U32At(b, P - 4), 4000u);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), b.begin() + P));
    if (c.padded) {
      EXPECT_EQ(IdAt(b, P + 4000), "PAD ");
      EXPECT_EQ(U32At(b, P + 4004), static_cast<std::uint32_t>(P - 4000 - 8));
    }
    EXPECT_EQ(ReadAll(path, 1), written);
  }
}

TEST_F(WaveFileTest, TailWithoutRoomSplitsThePadHeaderAcrossPages) {
  if (P != 4096) GTEST_SKIP() << "sizes below assume 4096-byte pages";
  struct Case {
    int recBufKb;  // 4: a half of one page, no room behind the tail
  } cases[] = {{4}, {64}};
  CRiffWaveFile::SetWriteTransferForTesting(P);  // Write keeps the configured halves
  for (const Case& c : cases) {
    theAudCfg.m_nDiskRecBufSize = c.recBufKb;
    const std::string path = dir.File("tail" + std::to_string(c.recBufKb) + ".wav");
    const auto written = MakeFile(path, 12, Pcm(1, 44100, 8), 4093);
    const auto b = Bytes(path);
    ASSERT_EQ(b.size(), 3u * 4096) << c.recBufKb;
    EXPECT_EQ(U32At(b, 4), 3u * 4096 - 8);
    EXPECT_EQ(U32At(b, 4092), 4093u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4096 + 4093]), 3), "PAD");
    EXPECT_EQ(b[8192], ' ');
    EXPECT_EQ(U32At(b, 8193), 4091u);
    EXPECT_EQ(ReadAll(path, 1), written);
  }
}

TEST_F(WaveFileTest, UnbufferedWriteCrossesHalvesAndReadsMatchBufferedAtAnyPosition) {
  theAudCfg.m_nDiskRecBufSize = 4;  // halves of one page: many flushes
  CRiffWaveFile::SetWriteTransferForTesting(P);
  const std::string path = dir.File("long.wav");
  const tWAVEFORMATEX f = Pcm(1, 44100, 24);
  const auto written = MakeFile(path, 12, f, 50001);
  ASSERT_TRUE(CDosFileSys::SetCacheSize(1));
  CRiffWaveFile buffered(path.c_str(), 1, 0, 0);
  CRiffWaveFile unbuffered(path.c_str(), 9, 0, 0);
  ASSERT_TRUE(buffered.IsOpen() && unbuffered.IsOpen());
  EXPECT_EQ(buffered.GetDuration(), 50001);
  for (LONG start : {0L, 1L, 1365L, 4097L, 30000L, 49990L}) {
    std::vector<unsigned char> a(40000 * 3), b(40000 * 3);
    const LONG na = buffered.Read(start, 0, a.data(), 40000);
    const LONG nb = unbuffered.Read(start, 0, b.data(), 40000);
    EXPECT_EQ(na, std::min<LONG>(40000, 50001 - start)) << start;
    EXPECT_EQ(na, nb) << start;
    EXPECT_EQ(a, b) << start;
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + na * 3, written.begin() + start * 3)) << start;
  }
}

TEST_F(WaveFileTest, UnbufferedWritesInOddPiecesKeepEveryByteWhileHalvesGoOutInTurn) {
  struct Case {
    LONG transfer;  // 0: the engine's own
    LONG frames;
    LONG piece;
  } cases[] = {{0, 900001, 65536 + 7}, {0, 700000, 32768}, {4096, 20011, 333}, {8192, 8192 / 6 * 2, 8192 / 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transfer);
    SCOPED_TRACE(c.frames);
    CRiffWaveFile::SetWriteTransferForTesting(c.transfer);
    const std::string path = dir.File("odd.wav");
    const tWAVEFORMATEX f = Pcm(2, 48000, 24);
    std::vector<unsigned char> samples(static_cast<std::size_t>(c.frames) * f.nBlockAlign);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<unsigned char>(i * 13 + i / 4099);
    {
      CRiffWaveFile file(path.c_str(), 12, f.nBlockAlign, c.frames);
      ASSERT_EQ(file.SetWaveFormat(&f), S_OK);
      for (LONG done = 0; done < c.frames;) {
        const LONG n = std::min(c.piece, c.frames - done);
        ASSERT_EQ(file.Write(samples.data() + static_cast<std::size_t>(done) * f.nBlockAlign, n), n);
        done += n;
      }
      ASSERT_EQ(file.Close(), S_OK);
    }
    EXPECT_EQ(Bytes(path).size() % static_cast<std::size_t>(P), 0u);
    EXPECT_TRUE(ReadAll(path, 1) == samples);
  }
}

TEST_F(WaveFileTest, ACloseAfterBackgroundWritingStoppedKeepsEveryFrameOnce) {
  theAudCfg.m_nDiskRecBufSize = 4;
  const tWAVEFORMATEX f = Pcm(1, 44100, 16);
  const auto samples = kvtest::Pattern((2048 * 2 + 100) * 2);
  struct Case {
    const char* what;
    LONG frames;
    bool flushed;  // the disk thread served every request before the stop
  } cases[] = {{"first half waiting", 2048 + 100, false},
               {"first half written, the tail in the second", 2048 + 100, true},
               {"second half waiting, the tail in the first", 2048 * 2 + 100, false},
               {"both halves written, the tail in the first", 2048 * 2 + 100, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("stop.wav");
    {
      CRiffWaveFile file(path.c_str(), 12, 2, 10000);
      ASSERT_EQ(file.SetWaveFormat(&f), S_OK);
      file.EnableDeferWrite(TRUE);
      for (LONG done = 0; done < c.frames;) {
        const LONG n = std::min<LONG>(2048, c.frames - done);
        ASSERT_EQ(file.DeferWrite(samples.data() + done * 2, n), n);
        done += n;
        if (c.flushed || done < c.frames - 100) ASSERT_EQ(CRiffWaveFile::FlushAll(), S_OK);
      }
      // As the recorder stops: background writing off, then the close.
      file.EnableDeferWrite(FALSE);
      ASSERT_EQ(file.Close(), S_OK);
    }
    EXPECT_EQ(ReadAll(path, 1), std::vector<unsigned char>(samples.begin(), samples.begin() + c.frames * 2));
    EXPECT_FALSE(CRiffWaveFile::ReadyToFlush());
  }
}

TEST_F(WaveFileTest, SequentialUnbufferedReadsOfTwoFilesInterleaved) {
  // Long enough for several read-ahead fills; two files take turns with the read-ahead.
  const tWAVEFORMATEX f = Pcm(2, 44100, 24);
  const auto a = MakeFile(dir.File("a.wav"), 12, f, 400001);
  std::vector<unsigned char> b(a.rbegin(), a.rend());
  ASSERT_TRUE(kvtest::MakeWave(dir.File("b.wav"), f, b));
  ASSERT_TRUE(CDosFileSys::SetCacheSize(1));
  CRiffWaveFile fa(dir.File("a.wav").c_str(), 9, 0, 0), fb(dir.File("b.wav").c_str(), 9, 0, 0);
  std::vector<unsigned char> ra, rb, piece(7777 * 6);
  for (LONG pos = 0; pos < 400001; pos += 7777) {
    LONG n = fa.Read(pos, 0, piece.data(), 7777);
    ra.insert(ra.end(), piece.begin(), piece.begin() + n * 6);
    n = fb.Read(pos, 0, piece.data(), 7777);
    rb.insert(rb.end(), piece.begin(), piece.begin() + n * 6);
  }
  EXPECT_TRUE(ra == a);
  EXPECT_TRUE(rb == b);
  // A file written anew under the same name reads its new samples.
  fa.Close();
  const auto c = MakeFile(dir.File("a.wav"), 12, f, 1000);
  ASSERT_EQ(fa.Open(dir.File("a.wav").c_str(), 9, 0, 0), S_OK);
  std::vector<unsigned char> rc(c.size());
  EXPECT_EQ(fa.Read(0, 0, rc.data(), 1000), 1000);
  EXPECT_TRUE(rc == c);
}

TEST_F(WaveFileTest, SequentialUnbufferedReadsAcrossReadAheadBlocksAndJumps) {
  // Several blocks of read-ahead, read on while the next ones are under way; pieces smaller and
  // larger than a block, and a jump back that starts a new run.
  const tWAVEFORMATEX f = Pcm(2, 44100, 24);
  const LONG frames = 900001;
  const auto a = MakeFile(dir.File("run.wav"), 12, f, frames);
  ASSERT_TRUE(CDosFileSys::SetCacheSize(1));
  for (LONG pieceFrames : {7777L, 16384L, 300001L}) {
    SCOPED_TRACE(pieceFrames);
    CRiffWaveFile file(dir.File("run.wav").c_str(), 9, 0, 0);
    std::vector<unsigned char> piece(static_cast<std::size_t>(pieceFrames) * 6);
    const auto readRun = [&](LONG from, LONG to) {
      for (LONG pos = from; pos < to; pos += pieceFrames) {
        const LONG want = std::min(pieceFrames, frames - pos);
        ASSERT_EQ(file.Read(pos, 0, piece.data(), pieceFrames), want) << pos;
        ASSERT_TRUE(std::equal(piece.begin(), piece.begin() + want * 6, a.begin() + pos * 6LL)) << pos;
      }
    };
    readRun(0, 600000);
    readRun(123457, frames);  // back, then on to the end
  }
}

TEST_F(WaveFileTest, SeekOrigins) {
  const std::string path = dir.File("s.wav");
  MakeFile(path, 4, Pcm(1, 44100, 16), 100);
  CRiffWaveFile file(path.c_str(), 1, 0, 0);
  struct Case {
    LONG frames;
    int origin;
    LONG result;
  } cases[] = {{10, 2, 90}, {5, 1, 95}, {0, 0, 0}, {-1, 0, -1}, {3, 7, 0}, {101, 2, -1}, {-2, 1, -1}, {120, 0, 120}};
  for (const Case& c : cases) EXPECT_EQ(file.Seek(c.frames, c.origin), c.result) << c.frames << "," << c.origin;
  std::vector<short> buf(10);
  EXPECT_EQ(file.Read(95, 0, buf.data(), 10), 5);  // never past the data end
  EXPECT_EQ(file.Read(-1, 0, buf.data(), 1), -1);
}

TEST_F(WaveFileTest, LoopChunksOnlyBehindDataAndWithBeats) {
  const tWAVEFORMATEX f = Pcm(1, 44100, 16);
  std::vector<unsigned char> acid(24, 0), strc(60, 0);
  acid[12] = 4;  // beats
  strc[4] = 1;
  struct Case {
    std::vector<kvtest::Chunk> chunks;
    BOOL acidized;
  } cases[] = {
      {{{"fmt ", kvtest::FmtContent(f)}, {"data", std::vector<unsigned char>(20)}, {"acid", acid}, {"strc", strc}}, TRUE},
      {{{"fmt ", kvtest::FmtContent(f)}, {"acid", acid}, {"data", std::vector<unsigned char>(20)}}, FALSE},
      {{{"fmt ", kvtest::FmtContent(f)}, {"data", std::vector<unsigned char>(20)}, {"acid", std::vector<unsigned char>(24)}}, FALSE},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir.File("loop" + std::to_string(n++) + ".wav");
    kvtest::PutBytes(path, kvtest::Riff(c.chunks));
    CRiffWaveFile file(path.c_str(), 1, 0, 0);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetAcidized(), c.acidized) << n;
    unsigned char out[60] = {0xEE};
    EXPECT_EQ(file.GetStrcInfo(out, sizeof(out)), S_OK);
    EXPECT_EQ(out[0], c.acidized ? 0 : 0xEE);
    EXPECT_EQ(file.GetAcidSize(), c.acidized ? 24 : 0);
    EXPECT_EQ(file.GetStrcSize(), c.acidized ? 60 : 0);
  }
}

// The headers' first bytes are read at once: chunks reaching across the end of what that read
// holds, or lying beyond it, come from the file as well.
TEST_F(WaveFileTest, HeadersAcrossTheFirstReadAreReadWhole) {
  const tWAVEFORMATEX f = Pcm(2, 48000, 16);
  std::vector<unsigned char> samples(40);
  std::iota(samples.begin(), samples.end(), 1);
  std::vector<unsigned char> acid(24, 0);
  acid[12] = 4;  // beats
  // Behind the RIFF header and a junk chunk's header: fmt's header at 20 + junk, its content at
  // 28 + junk, data's header at 44 + junk, acid's header at 92 + junk. A LIST chunk of 4 bytes
  // behind the junk puts its header at 20 + junk and moves the others by 12.
  const struct {
    const char* what;
    std::size_t junk;
    bool list;
  } cases[] = {{"all near the start", 0, false},           {"fmt header across 4096", 4070, false},
               {"fmt content across", 4060, false},        {"data header across", 4048, false},
               {"data header ending at 4096", 4044, false}, {"acid header across", 4000, false},
               {"LIST size ending at 4096", 4068, true},    {"all beyond", 5000, false}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir.File("head" + std::to_string(n++) + ".wav");
    std::vector<kvtest::Chunk> chunks = {{"JUNK", std::vector<unsigned char>(c.junk, 0x5A)}};
    if (c.list) chunks.push_back({"LIST", {'I', 'N', 'F', 'O'}});
    chunks.push_back({"fmt ", kvtest::FmtContent(f)});
    chunks.push_back({"data", samples});
    chunks.push_back({"acid", acid});
    kvtest::PutBytes(path, kvtest::Riff(chunks));
    CRiffWaveFile file(path.c_str(), 1, 0, 0);
    ASSERT_TRUE(file.IsOpen()) << c.what;
    ASSERT_NE(file.GetWaveFormat(), nullptr) << c.what;
    EXPECT_EQ(file.GetWaveFormat()->nChannels, 2) << c.what;
    EXPECT_EQ(file.GetWaveFormat()->nSamplesPerSec, 48000u) << c.what;
    EXPECT_EQ(file.GetDuration(), 10) << c.what;
    EXPECT_EQ(file.GetAcidized(), TRUE) << c.what;
    std::vector<unsigned char> read(samples.size());
    EXPECT_EQ(file.Read(0, 0, read.data(), 10), 10) << c.what;
    EXPECT_EQ(read, samples) << c.what;
  }
}

TEST_F(WaveFileTest, SizesFromTheFileAreBoundedByIt) {
  const tWAVEFORMATEX f = Pcm(1, 44100, 16);
  std::vector<unsigned char> samples(40);
  std::iota(samples.begin(), samples.end(), 1);
  struct Case {
    std::vector<kvtest::Chunk> chunks;
    HRESULT open;
    LONG frames;
  } cases[] = {
      // A data size past the end keeps the samples present.
      {{{"fmt ", kvtest::FmtContent(f)}, {"data", samples, 0x7FFFFFF0}}, S_OK, 20},
      {{{"fmt ", kvtest::FmtContent(f)}, {"data", samples, 0xFFFFFFFF}}, S_OK, 20},
      {{{"fmt ", kvtest::FmtContent(f), 0x40000000}, {"data", samples}}, AUDERR_BADWAVEFILE, 0},
      {{{"fmt ", kvtest::FmtContent(f, 8)}, {"data", samples}}, AUDERR_BADWAVEFILE, 0},
      {{{"data", samples}}, AUDERR_BADWAVEFILE, 0},
      {{{"fmt ", kvtest::FmtContent(f)}}, AUDERR_BADWAVEFILE, 0},
      // A loop chunk claiming more than the file is ignored, the samples still read.
      {{{"fmt ", kvtest::FmtContent(f)}, {"data", samples}, {"acid", std::vector<unsigned char>(24, 1), 0x7FFFFFFF}}, S_OK, 20},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir.File("bad" + std::to_string(n++) + ".wav");
    kvtest::PutBytes(path, kvtest::Riff(c.chunks));
    CRiffWaveFile file;
    EXPECT_EQ(file.Open(path.c_str(), 1, 0, 0), c.open) << n;
    if (c.open != S_OK) {
      EXPECT_FALSE(file.IsOpen());
      continue;
    }
    EXPECT_EQ(file.GetDuration(), c.frames) << n;
    std::vector<unsigned char> out(40);
    EXPECT_EQ(file.Read(0, 0, out.data(), 100), c.frames);
    EXPECT_EQ(out, samples);
  }
  CRiffWaveFile file;
  EXPECT_EQ(file.Open(dir.File("bad0.wav").c_str(), 1, 0, 1 << 20), AUDERR_RIFF);
}

TEST_F(WaveFileTest, FormatsTheEngineCannotReadAndMixAreRefused) {
  const auto with = [](tWAVEFORMATEX f, auto change) {
    change(f);
    return f;
  };
  struct Case {
    tWAVEFORMATEX format;
    HRESULT open;
  } cases[] = {
      {with(Pcm(1, 44100, 16), [](tWAVEFORMATEX& f) { f.nSamplesPerSec = 1; }), AUDERR_BADWAVEFILE},
      {Pcm(1, 100, 16), AUDERR_BADWAVEFILE},
      {Pcm(1, 999, 8), AUDERR_BADWAVEFILE},
      {Pcm(1, 1000, 8), S_OK},
      {Pcm(2, 768000, 24), S_OK},
      {Pcm(2, 768001, 24), AUDERR_BADWAVEFILE},
      {with(Pcm(1, 44100, 16), [](tWAVEFORMATEX& f) { f.nSamplesPerSec = 0xFFFFFFFF; }), AUDERR_BADWAVEFILE},
      // More channels than a track mixes, however the block agrees.
      {Pcm(65534, 44100, 8), AUDERR_BADWAVEFILE},
      {Pcm(3, 44100, 16), AUDERR_BADWAVEFILE},
      {with(Pcm(2, 44100, 16), [](tWAVEFORMATEX& f) { f.nChannels = 65534; }), AUDERR_BADWAVEFILE},
      // A block that is not one container of the bits for each channel.
      {with(Pcm(1, 44100, 16), [](tWAVEFORMATEX& f) { f.nBlockAlign = 4; }), AUDERR_BADWAVEFILE},
      {with(Pcm(2, 44100, 24), [](tWAVEFORMATEX& f) { f.nBlockAlign = 8; }), AUDERR_BADWAVEFILE},
      {with(Pcm(2, 44100, 16), [](tWAVEFORMATEX& f) { f.wBitsPerSample = 0; }), AUDERR_BADWAVEFILE},
      {with(Pcm(2, 44100, 16), [](tWAVEFORMATEX& f) { f.nBlockAlign = 0xFFFF; }), AUDERR_BADWAVEFILE},
      {with(Pcm(1, 48000, 20), [](tWAVEFORMATEX& f) { f.nBlockAlign = 3; }), S_OK},  // 20 bits in three bytes
      {Pcm(2, 44100, 32), S_OK},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format.nChannels << " ch, " << c.format.nSamplesPerSec << " Hz, "
                                    << c.format.wBitsPerSample << " bits, block " << c.format.nBlockAlign);
    const std::string path = dir.File("format" + std::to_string(n++) + ".wav");
    kvtest::PutBytes(path, kvtest::Riff({{"fmt ", kvtest::FmtContent(c.format)}, {"data", kvtest::Pattern(8192)}}));
    CRiffWaveFile file;
    EXPECT_EQ(file.Open(path.c_str(), 1, 0, 0), c.open);
    EXPECT_EQ(file.IsOpen() != FALSE, c.open == S_OK);
    if (c.open == S_OK) {
      EXPECT_EQ(file.GetDuration(), 8192 / c.format.nBlockAlign);
    }
  }
}

TEST_F(WaveFileTest, RiffFormAtAnOffsetReads) {
  const std::string inner = dir.File("inner.wav");
  const auto samples = MakeFile(inner, 4, Pcm(1, 22050, 16), 300);
  auto bytes = Bytes(inner);
  std::vector<unsigned char> outer(1000, 0x55);
  outer.insert(outer.end(), bytes.begin(), bytes.end());
  kvtest::PutBytes(dir.File("bundle.dat"), outer);
  EXPECT_EQ(ReadAll(dir.File("bundle.dat"), 1, 1000), samples);
}

TEST_F(WaveFileTest, AppendedTakeIsOneRiffFormAndGetListWaveSelectsIt) {
  const std::string path = dir.File("takes.wav");
  // An odd-sized first take: its data are not followed by a pad byte.
  const auto first = MakeFile(path, 4, Pcm(1, 44100, 24), 333);
  std::vector<unsigned char> second(200 * 4);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<unsigned char>(255 - i);
  {
    CRiffWaveFile take(path.c_str(), 3, 4, 200);
    ASSERT_TRUE(take.IsOpen());
    const tWAVEFORMATEX f = Pcm(2, 44100, 16);
    ASSERT_EQ(take.SetWaveFormat(&f), S_OK);
    EXPECT_EQ(take.GetHeaderPosition() % P, 0);
    EXPECT_EQ(take.Write(second.data(), 200), 200);
    ASSERT_EQ(take.Close(), S_OK);
  }
  const auto b = Bytes(path);
  EXPECT_EQ(U32At(b, 4), b.size() - 8);
  EXPECT_EQ(ReadAll(path, 1), first);
  CRiffWaveFile file(path.c_str(), 1, 0, 0);
  ASSERT_TRUE(file.GetListWave(path.c_str()));
  EXPECT_EQ(file.GetWaveFormat()->nChannels, 2);
  EXPECT_EQ(file.GetDuration(), 200);
  std::vector<unsigned char> got(800);
  EXPECT_EQ(file.Read(0, 0, got.data(), 200), 200);
  EXPECT_EQ(got, second);
  const std::size_t list = static_cast<std::size_t>(file.GetHeaderPosition());
  EXPECT_EQ(IdAt(b, list), "LIST");
  EXPECT_EQ(U32At(b, list + 4), b.size() - list - 8);
  CRiffWaveFile single(dir.File("takes.wav").c_str(), 1, 0, 0);
  EXPECT_FALSE(single.GetListWave(nullptr));
  const std::string one = dir.File("one.wav");
  MakeFile(one, 4, Pcm(1, 44100, 16), 10);
  CRiffWaveFile plain(one.c_str(), 1, 0, 0);
  EXPECT_FALSE(plain.GetListWave(one.c_str()));
}

TEST_F(WaveFileTest, DeferredWritesFlushByHalvesAndRefuseAnOverrun) {
  theAudCfg.m_nDiskRecBufSize = 4;
  const std::string path = dir.File("rec.wav");
  const tWAVEFORMATEX f = Pcm(1, 44100, 16);
  std::vector<short> block(2048);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<short>(i * 3);
  CRiffWaveFile file(path.c_str(), 12, 2, 10000);
  ASSERT_EQ(file.SetWaveFormat(&f), S_OK);
  file.EnableDeferWrite(TRUE);
  EXPECT_FALSE(CRiffWaveFile::ReadyToFlush());
  EXPECT_EQ(file.DeferWrite(block.data(), 2048), 2048);  // the first half full
  EXPECT_EQ(file.GetFlushRequest(), CRiffWaveFile::kFlushFirst);
  EXPECT_TRUE(CRiffWaveFile::ReadyToFlush());
  EXPECT_EQ(file.DeferWrite(block.data(), 2048), 0);  // second half full, first not flushed
  EXPECT_EQ(CRiffWaveFile::FlushAll(), S_OK);
  EXPECT_EQ(file.GetFlushRequest(), CRiffWaveFile::kFlushNone);
  EXPECT_FALSE(CRiffWaveFile::ReadyToFlush());
  EXPECT_EQ(file.DeferWrite(block.data(), 100), 100);  // the second half now counts, fill restarts
  EXPECT_EQ(file.GetFlushRequest(), CRiffWaveFile::kFlushSecond);
  ASSERT_EQ(file.Close(), S_OK);
  CRiffWaveFile back(path.c_str(), 1, 0, 0);
  EXPECT_EQ(back.GetDuration(), 2048 * 2 + 100);
}

TEST_F(WaveFileTest, FlushAllServesEveryBackgroundFileTogetherOrInTurn) {
  theAudCfg.m_nDiskRecBufSize = 4;
  for (int together : {1, 0}) {
    theAudCfg.m_nFlushMultiple = together;
    const tWAVEFORMATEX f = Pcm(1, 44100, 16);
    CRiffWaveFile a(dir.File("fa.wav").c_str(), 12, 2, 10000), b(dir.File("fb.wav").c_str(), 12, 2, 10000);
    ASSERT_EQ(a.SetWaveFormat(&f), S_OK);
    ASSERT_EQ(b.SetWaveFormat(&f), S_OK);
    a.EnableDeferWrite(TRUE);
    b.EnableDeferWrite(TRUE);
    const auto sa = kvtest::Pattern(4096 * 3), sb = kvtest::Pattern(4096 * 3 + 1);
    LONG done = 0;
    while (done < 6144) {
      EXPECT_EQ(a.DeferWrite(sa.data() + done * 2, 2048), 2048);
      EXPECT_FALSE(CRiffWaveFile::ReadyToFlush());  // only one of the two has a half ready
      EXPECT_EQ(b.DeferWrite(sb.data() + done * 2, 2048), 2048);
      EXPECT_TRUE(CRiffWaveFile::ReadyToFlush());
      ASSERT_EQ(CRiffWaveFile::FlushAll(), S_OK);
      done += 2048;
    }
    ASSERT_EQ(a.Close(), S_OK);
    ASSERT_EQ(b.Close(), S_OK);
    EXPECT_EQ(ReadAll(dir.File("fa.wav"), 1), std::vector<unsigned char>(sa.begin(), sa.begin() + 6144 * 2)) << together;
    EXPECT_EQ(ReadAll(dir.File("fb.wav"), 1), std::vector<unsigned char>(sb.begin(), sb.begin() + 6144 * 2)) << together;
  }
}

TEST_F(WaveFileTest, StreamingReadServesCachedPagesAndMissesOtherwise) {
  const std::string path = dir.File("stream.wav");
  const auto samples = MakeFile(path, 4, Pcm(1, 44100, 16), 20000);
  ASSERT_TRUE(CDosFileSys::SetCacheSize(2));
  CRiffWaveFile file(path.c_str(), 1, 0, 0);
  const int handle = file.GetStreamingHandle();
  ASSERT_GE(handle, 0);
  EXPECT_EQ(file.GetStreamingHandle(), handle);
  const LONG align = CDosFileSys::GetDiskReadAlignment();
  for (int i = 1; i <= 2; ++i) {
    const LONG offset = (i - 1) * align;
    LONG got = 0;
    CRiffWaveFile::readFile(handle, offset, CDosFileSys::GetCacheFillBufPtr(i), align, &got);
    ASSERT_TRUE(CDosFileSys::SetCacheEntry(i, handle, offset, align));
  }
  CDosFileSys::SwapCacheBuffers();
  struct Sink {
    std::vector<unsigned char> out;
    int pieces = 0;
  } sink;
  GATHERINFO info;
  info.dwUser = 0;
  static Sink* current;
  current = &sink;
  info.cFramesWanted = 5000;
  const LONG start = 100;
  const LONG n = file.StreamingRead(start, 0, &info, [](GATHERINFO* g) {
    current->out.insert(current->out.end(), g->pSamples, g->pSamples + g->cFramesPiece * 2);
    ++current->pieces;
    return 0;
  });
  EXPECT_EQ(n, 5000);
  EXPECT_EQ(sink.pieces, 2);  // the page boundary splits the request
  EXPECT_TRUE(std::equal(sink.out.begin(), sink.out.end(), samples.begin() + start * 2));
  info.cFramesWanted = 20000;
  EXPECT_EQ(file.StreamingRead(0, 0, &info, [](GATHERINFO*) { return 0; }), -1);
}

TEST_F(WaveFileTest, StreamingReadGathersFramesThatRunAcrossCacheEntries) {
  // Another program's 24-bit stereo file: data from byte 44, so frames of 6 bytes run across
  // the cache's page-aligned entries.
  const tWAVEFORMATEX f = Pcm(2, 48000, 24);
  const LONG frames = 3000;
  const auto samples = kvtest::Pattern(static_cast<std::size_t>(frames) * 6);
  const std::string path = dir.File("foreign24.wav");
  kvtest::PutBytes(path, kvtest::Riff({{"fmt ", kvtest::FmtContent(f)}, {"data", samples}}));
  const LONG align = CDosFileSys::GetDiskReadAlignment();
  const int entries = static_cast<int>((44 + samples.size()) / static_cast<std::size_t>(align) + 1);
  ASSERT_TRUE(CDosFileSys::SetCacheSize(entries));
  CRiffWaveFile file(path.c_str(), 1, 0, 0);
  ASSERT_TRUE(file.IsOpen());
  ASSERT_EQ(file.GetDataOffset(), 44);
  const int handle = file.GetStreamingHandle();
  for (int i = 1; i <= entries; ++i) {
    const LONG offset = (i - 1) * align;
    LONG got = 0;
    CRiffWaveFile::readFile(handle, offset, CDosFileSys::GetCacheFillBufPtr(i), align, &got);
    ASSERT_TRUE(CDosFileSys::SetCacheEntry(i, handle, offset, align));
  }
  CDosFileSys::SwapCacheBuffers();
  static std::vector<unsigned char>* out;
  std::vector<unsigned char> got;
  out = &got;
  GATHERINFO info;
  info.dwUser = 0;
  info.cFramesWanted = frames - 10;
  const LONG n = file.StreamingRead(10, 0, &info, [](GATHERINFO* g) {
    out->insert(out->end(), g->pSamples, g->pSamples + g->cFramesPiece * 6);
    return 0;
  });
  EXPECT_EQ(n, frames - 10);
  ASSERT_EQ(got.size(), samples.size() - 60);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin() + 60));
}

// ---- other programs read our files, we read theirs ----

std::string Hex(const std::vector<unsigned char>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// The samples of a file as python3-soundfile reads them, in the file's own sample layout.
std::string SoundfileHex(const std::string& path) {
  const std::string script =
      "import soundfile as sf, numpy as np, sys\n"
      "info = sf.info(sys.argv[1]); st = info.subtype\n"
      "if st == 'FLOAT':\n"
      "  d = sf.read(sys.argv[1], dtype='float32', always_2d=True)[0].astype('<f4').tobytes()\n"
      "else:\n"
      "  v = sf.read(sys.argv[1], dtype='int32', always_2d=True)[0].astype(np.int64)\n"
      "  if st == 'PCM_U8': d = ((v >> 24) + 128).astype('u1').tobytes()\n"
      "  elif st == 'PCM_16': d = (v >> 16).astype('<i2').tobytes()\n"
      "  elif st == 'PCM_24': d = b''.join(int(x >> 8).to_bytes(3, 'little', signed=True) for x in v.flatten())\n"
      "  else: d = v.astype('<i4').tobytes()\n"
      "sys.stdout.write(d.hex())\n";
  std::string out;
  kvtest::Run(kvtest::Python() + " -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\" '" + path + "' 2>/dev/null", &out);
  return out;
}

TEST_F(WaveFileTest, OtherProgramsReadOurFilesWithIdenticalSamples) {
  if (!kvtest::HaveSox() || !kvtest::HaveSoundfile()) GTEST_SKIP() << "sox or python3-soundfile missing";
  struct Case {
    int channels;
    int bits;
    LONG frames;
    int mode;
  } cases[] = {{1, 16, 3000, 12}, {2, 16, 3000, 12}, {1, 24, 3001, 12}, {2, 24, 2500, 4}, {1, 24, 777, 4}};
  for (const Case& c : cases) {
    const std::string path = dir.File("peer" + std::to_string(c.channels) + "_" + std::to_string(c.bits) + "_" +
                                      std::to_string(c.frames) + ".wav");
    const auto samples = MakeFile(path, c.mode, Pcm(c.channels, 48000, c.bits), c.frames);
    const std::string want = Hex(samples);
    std::string wave;
    kvtest::Run(kvtest::Python() + " -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                "sys.stdout.write(w.readframes(w.getnframes()).hex())\" '" + path + "' 2>/dev/null",
                &wave);
    EXPECT_EQ(wave, want) << path;
    std::string sox;
    kvtest::Run("sox '" + path + "' -t raw - 2>/dev/null | od -An -v -tx1 | tr -d ' \\n'", &sox);
    EXPECT_EQ(sox, want) << path;
    EXPECT_EQ(SoundfileHex(path), want) << path;
  }
}

TEST_F(WaveFileTest, FilesOfOtherProgramsReadWithTheirSamples) {
  if (!kvtest::HaveSox() || !kvtest::HaveSoundfile()) GTEST_SKIP() << "sox or python3-soundfile missing";
  struct Case {
    const char* encoding;
    int bits;
    int channels;
    bool oddChunk;
  } cases[] = {{"unsigned-integer", 8, 1, false}, {"signed-integer", 16, 2, false}, {"signed-integer", 24, 1, false},
               {"signed-integer", 24, 2, true},   {"signed-integer", 32, 2, false}, {"floating-point", 32, 1, false},
               {"signed-integer", 16, 1, true}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir.File("sox" + std::to_string(n++) + ".wav");
    ASSERT_EQ(kvtest::Run("sox -n -r 44100 -c " + std::to_string(c.channels) + " -e " + c.encoding + " -b " +
                          std::to_string(c.bits) + " '" + path + "' synth 0.05 sine 441 sine 1000 vol 0.8 2>/dev/null"),
              0);
    if (c.oddChunk) {
      // A chunk of odd size (with its pad byte) before "data".
      auto b = Bytes(path);
      std::size_t at = 12;
      while (at + 8 <= b.size() && IdAt(b, at) != "data") at += 8 + U32At(b, at + 4) + (U32At(b, at + 4) & 1);
      ASSERT_LT(at, b.size());
      const std::vector<unsigned char> junk = {'j', 'u', 'n', 'k', 3, 0, 0, 0, 'a', 'b', 'c', 0};
      b.insert(b.begin() + static_cast<long>(at), junk.begin(), junk.end());
      const std::uint32_t size = static_cast<std::uint32_t>(b.size() - 8);
      std::memcpy(&b[4], &size, 4);
      kvtest::PutBytes(path, b);
    }
    const std::string want = SoundfileHex(path);
    ASSERT_FALSE(want.empty()) << path;
    EXPECT_EQ(Hex(ReadAll(path, 1)), want) << c.encoding << c.bits;
    ASSERT_TRUE(CDosFileSys::SetCacheSize(1));
    EXPECT_EQ(Hex(ReadAll(path, 9)), want) << c.encoding << c.bits;
  }
}

}  // namespace
