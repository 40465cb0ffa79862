// Seeded mutations of wave files, overview files and file-reference records: every read ends
// with one of the readers' codes, nothing crashes, and no single allocation of a reader grows far
// beyond the file it reads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include <dirent.h>

#include <set>

#include "audio/base/filesys.h"
#include "audio/base/fuzz/readers.h"
#include "audio/base/tests/archive_fixture.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"
#include "audio/base/inifile.h"
#include "audio/base/tests/wave_test_util.h"
#include "testing/tempdir.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_largest{0};

void Note(std::size_t size) {
  if (!g_counting.load(std::memory_order_relaxed)) return;
  std::size_t seen = g_largest.load();
  while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
  }
}
}  // namespace

void* operator new(std::size_t size) {
  Note(size);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  Note(size);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  Note(size);
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  Note(size);
  return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using kvtest::Pcm;

bool KnownCode(HRESULT hr) {
  return hr == S_OK || hr == AUDERR_BADWAVEFILE || hr == AUDERR_FILEOPEN || hr == AUDERR_RIFF || hr == E_OUTOFMEMORY;
}

// One random change: bytes flipped, a size-like field set to an extreme, or the file cut.
void Mutate(std::vector<unsigned char>& b, std::mt19937& rng) {
  if (b.empty()) return;
  std::uniform_int_distribution<std::size_t> at(0, b.size() - 1);
  switch (rng() % 4) {
    case 0:
      for (int i = 0; i < 1 + static_cast<int>(rng() % 4); ++i) b[at(rng)] ^= static_cast<unsigned char>(1u << (rng() % 8));
      break;
    case 1: {
      static const std::uint32_t extremes[] = {0, 1, 7, 17, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10000, 1u << 30};
      const std::size_t pos = at(rng) & ~std::size_t{3};
      if (pos + 4 <= b.size()) {
        const std::uint32_t v = extremes[rng() % (sizeof(extremes) / sizeof(extremes[0]))];
        for (int i = 0; i < 4; ++i) b[pos + i] = static_cast<unsigned char>(v >> (8 * i));
      }
      break;
    }
    case 2: b.resize(at(rng)); break;
    default: {
      // A chunk size among the first headers: where the readers look first.
      const std::size_t pos = 4 + 4 * (rng() % 16);
      if (pos + 4 <= b.size()) b[pos + rng() % 4] = static_cast<unsigned char>(rng());
      break;
    }
  }
}

class WaveMutationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    theAudCfg = CAudConfig();
    ASSERT_TRUE(CDosFileSys::SetCacheSize(1));
  }
  void TearDown() override {
    CDosFileSys::FreeCacheMemory();
    CFileRef::OnExit();
    theAudCfg = CAudConfig();
  }
  std::vector<std::vector<unsigned char>> Seeds() {
    std::vector<std::vector<unsigned char>> seeds;
    struct Made {
      int channels, bits;
      LONG frames;
    } made[] = {{1, 16, 600}, {2, 24, 333}, {1, 24, 201}};
    for (const Made& m : made) {
      const std::string path = dir.File("seed.wav");
      EXPECT_TRUE(kvtest::MakeWave(path, Pcm(m.channels, 44100, m.bits),
                                   kvtest::Pattern(static_cast<std::size_t>(m.frames) * m.channels * m.bits / 8)));
      seeds.push_back(kvtest::Bytes(path));
    }
    // A file with an appended take.
    {
      const std::string path = dir.File("takes.wav");
      EXPECT_TRUE(kvtest::MakeWave(path, Pcm(1, 44100, 24), kvtest::Pattern(3 * 101)));
      CRiffWaveFile take(path.c_str(), 3, 2, 50);
      const tWAVEFORMATEX f = Pcm(1, 44100, 16);
      take.SetWaveFormat(&f);
      take.Write(kvtest::Pattern(100).data(), 50);
      take.Close();
      seeds.push_back(kvtest::Bytes(path));
    }
    std::vector<unsigned char> acid(24, 0), strc(92, 0);
    acid[12] = 8;
    strc[4] = 2;
    seeds.push_back(kvtest::Riff({{"fmt ", kvtest::FmtContent(Pcm(2, 44100, 16))},
                                  {"data", kvtest::Pattern(400)},
                                  {"acid", acid},
                                  {"strc", strc}}));
    if (kvtest::HaveSox()) {
      for (const char* args : {"-c 2 -b 16", "-c 1 -b 24", "-c 2 -b 32 -e floating-point", "-c 1 -b 8 -e unsigned-integer"}) {
        const std::string path = dir.File("sox.wav");
        kvtest::Run(std::string("sox -n -r 22050 ") + args + " '" + path + "' synth 0.02 sine 300 2>/dev/null");
        seeds.push_back(kvtest::Bytes(path));
      }
    }
    return seeds;
  }
  kvtest::TempDir dir;
};

TEST_F(WaveMutationTest, EveryMutatedFileEndsWithACode) {
  std::mt19937 rng(20261218);
  const std::string path = dir.File("mutant.wav");
  for (const auto& seed : Seeds()) {
    ASSERT_EQ(kv::audio::fuzz::ExerciseWaveFile((kvtest::PutBytes(path, seed), path)), S_OK);
    for (int round = 0; round < 150; ++round) {
      std::vector<unsigned char> bytes = seed;
      for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k) Mutate(bytes, rng);
      kvtest::PutBytes(path, bytes);
      g_largest = 0;
      g_counting = true;
      const HRESULT wave = kv::audio::fuzz::ExerciseWaveFile(path);
      const HRESULT overview = kv::audio::fuzz::ExerciseOverview(path);
      g_counting = false;
      EXPECT_TRUE(KnownCode(wave)) << std::hex << wave << " round " << round;
      EXPECT_TRUE(KnownCode(overview)) << std::hex << overview;
      // Neither the reader nor a caller sized by its answers needs more than the file holds.
      EXPECT_LE(g_largest.load(), bytes.size() + 4096) << "round " << round;
    }
  }
}

TEST_F(WaveMutationTest, MutatedRecordsAreReadOrRefused) {
  std::mt19937 rng(1812);
  CMemFile file;
  AudWriteString(file, "*/some/where/take.wav");
  AudWriteString(file, "");
  const ULONGLONG length = file.GetLength();
  std::vector<unsigned char> seed(static_cast<std::size_t>(length));
  file.SeekToBegin();
  file.Read(seed.data(), static_cast<UINT>(length));
  for (int round = 0; round < 500; ++round) {
    std::vector<unsigned char> bytes = seed;
    Mutate(bytes, rng);
    g_largest = 0;
    g_counting = true;
    kv::audio::fuzz::ExerciseRecord(bytes);
    g_counting = false;
    EXPECT_LE(g_largest.load(), bytes.size() + 4096) << "round " << round;
  }
}

// Saved audio chunks with clip records behind them, mutated: each read ends with a code, nothing
// crashes, no allocation outgrows the bytes read, and no file appears or goes.
class ChunkMutationTest : public kvtest::ArchiveTestBase {
 protected:
  void TearDown() override {
    kv::ui::testing::SetModalDriver(nullptr);
    kvtest::ArchiveTestBase::TearDown();
  }
  static std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(d)) names.insert(e->d_name);
      ::closedir(d);
    }
    return names;
  }
};

TEST_F(ChunkMutationTest, EveryMutatedChunkEndsWithACode) {
  const std::string outside = dir.File("outside");
  ::mkdir(outside.c_str(), 0755);
  kvtest::ClipPtr mono = PartClip(Ramp("m.wav", 1, 16, 300), 10, 200, "mono");
  kvtest::ClipPtr stereo = PartClip(Ramp("s.wav", 2, 24, 300), 0, 300, "stereo");
  kvtest::ClipPtr ext = PartClip(Ramp(outside + "/e.wav", 1, 16, 100), 0, 100, "extern");
  ext->GetImp()->GetRegion(0)->GetFileRef()->SetExternal(TRUE);
  CMemFile file;
  ASSERT_TRUE(CAudArchive::CreateChunk(file));
  for (CAudClip* clip : {mono.get(), stereo.get(), ext.get()}) ASSERT_TRUE(CAudArchive::AddToChunk(clip));
  ASSERT_TRUE(CAudArchive::SaveChunk());
  for (CAudClip* clip : {mono.get(), stereo.get(), ext.get()}) ASSERT_TRUE(CAudArchive::Write(file, clip));
  const std::vector<unsigned char> seed = Contents(file);
  mono.reset();
  stereo.reset();
  ext.reset();
  // Missing names are never searched for here.
  kv::ui::testing::SetModalDriver([](HWND modal) {
    PostMessageA(modal, WM_COMMAND, 1002, 0);
    return true;
  });
  ASSERT_TRUE(kv::audio::fuzz::ExerciseChunk(seed, &doc));
  // What asking about one missing file takes, whatever the chunk.
  char missing[260] = "/nowhere/x.wav";
  kv::audio::ResetMissingFileSearch();
  g_largest = 0;
  g_counting = true;
  kv::audio::FindMissingFile(nullptr, missing, sizeof(missing), false);
  g_counting = false;
  const std::size_t question = g_largest.load();
  const auto inData = Listing(data), inOutside = Listing(outside), inRoot = Listing(dir.File(""));
  std::mt19937 rng(61);
  for (int round = 0; round < 400; ++round) {
    std::vector<unsigned char> bytes = seed;
    for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k) Mutate(bytes, rng);
    AudGetLastError(nullptr, nullptr);
    g_largest = 0;
    g_counting = true;
    const BOOL read = kv::audio::fuzz::ExerciseChunk(bytes, &doc);
    g_counting = false;
    LONG hr = 0;
    AudGetLastError(nullptr, &hr);
    if (!read) {
      EXPECT_TRUE(hr == AUDERR_BADARCHIVE || hr == AUDERR_RIFF || hr == AUDERR_BADWAVEFILE || hr == E_OUTOFMEMORY)
          << std::hex << hr << " round " << std::dec << round;
    }
    EXPECT_LE(g_largest.load(), std::max(bytes.size() + 4096, question)) << "round " << round;
    EXPECT_EQ(Listing(data), inData) << "round " << round;
    EXPECT_EQ(Listing(outside), inOutside) << "round " << round;
    EXPECT_EQ(Listing(dir.File("")), inRoot) << "round " << round;
    EXPECT_EQ(CFileRef::GetFirst(), nullptr) << "round " << round;
  }
}

}  // namespace
