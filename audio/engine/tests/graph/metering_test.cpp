// Real files through a real graph: sox makes sine files, a test source pushes them block by block
// through a merge switch into a metering sink, all on the engine allocator; the meter's peak and
// RMS must equal numpy's figures of the same samples. Afterwards ten seconds of blocks must not
// allocate on the streaming thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "audio/mix/tests/graphfixtures.h"
#include "testing/outsideprogram.h"

// ---- allocation counter of the streaming thread --------------------------------------------

namespace {
thread_local bool t_counting = false;
thread_local long t_allocations = 0;

void* Allocate(std::size_t size, std::size_t align = 0) {
  if (t_counting) ++t_allocations;
  if (size == 0) size = 1;
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (size + align - 1) / align * align)
                                              : std::malloc(size);
  return p;
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = Allocate(n, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  if (void* p = Allocate(n, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using kv::test::TestSourceFilter;

std::string Output(const std::string& command) {
  FILE* pipe = kvtest::Popen(command);
  if (pipe == nullptr) return {};
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  pclose(pipe);
  return out;
}

struct Case {
  const char* name;
  const char* soxEncoding;
  int bits;
  double gainDb;
};

class MeteringThroughGraph : public ::testing::TestWithParam<Case> {};

TEST_P(MeteringThroughGraph, MatchesNumpyAndStreamsWithoutAllocating) {
  const Case c = GetParam();
  auto dir = std::filesystem::temp_directory_path() / ("kvmetering_" + std::to_string(::getpid()) + c.name);
  std::filesystem::create_directories(dir);
  std::string wav = (dir / "tone.wav").string();
  std::string raw = (dir / "tone.raw").string();
  ASSERT_EQ(kvtest::System("sox -n -r 44100 -c 2 -e " + std::string(c.soxEncoding) + " -b " + std::to_string(c.bits) +
                           " " + wav + " synth 2 sine 1000 vol " + std::to_string(c.gainDb) + "dB 2>/dev/null"),
            0);
  ASSERT_EQ(kvtest::System("sox " + wav + " -t raw " + raw + " 2>/dev/null"), 0);
  bool is16 = c.bits == 16;
  std::string dtype = is16 ? "int16" : "float32";
  std::string full = is16 ? "32767.0" : "1.0";
  std::string script = "import numpy as np; x = np.fromfile('" + raw + "', dtype=np." + dtype +
                       ").astype(np.float64).reshape(-1, 2) / " + full +
                       "; print(*(20*np.log10(np.abs(x).max(axis=0))), *(10*np.log10((x*x).mean(axis=0))))";
  std::string figures = Output("/usr/bin/python3 -c \"" + script + "\"");
  double expected[4] = {};
  ASSERT_EQ(std::sscanf(figures.c_str(), "%lf %lf %lf %lf", &expected[0], &expected[1], &expected[2], &expected[3]), 4)
      << figures;

  std::ifstream in(raw, std::ios::binary);
  std::vector<char> samples((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int frameBytes = 2 * (is16 ? 2 : 4);
  ASSERT_EQ(samples.size(), 88200u * frameBytes);

  CMediaType type;
  FillMediaType(&type, nullptr, is16 ? 1 : 3, 2, 44100, static_cast<unsigned short>(c.bits));
  const LONG blockFrames = 4096;
  kv::test::MeteredSwitchChain chain(type, blockFrames * frameBytes);
  ASSERT_EQ(chain.Start(), S_OK);
  TestSourceFilter* source = chain.source;
  IVUMeter* meter = chain.meter;

  auto pushFile = [&] {
    for (std::size_t offset = 0; offset < samples.size();) {
      LONG bytes = static_cast<LONG>(std::min<std::size_t>(blockFrames * frameBytes, samples.size() - offset));
      HRESULT pushed = source->Push([&](BYTE* p, LONG n) { std::memcpy(p, samples.data() + offset, n); }, bytes);
      if (pushed != S_OK) return pushed;
      offset += bytes;
    }
    return S_OK;
  };
  ASSERT_EQ(pushFile(), S_OK);
  // Everything fed is heard once the clock passes the end.
  chain.clock->now = 3 * kUnitsPerSecond;
  VUMeterVal now[2], all[2];
  meter->GetLevels(2, now);
  ASSERT_EQ(meter->GetAccumulatedLevels(2, all), S_OK);
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_NEAR(all[ch].peak, expected[ch], 0.05) << c.name << " channel " << ch;
    EXPECT_NEAR(all[ch].sum, expected[2 + ch], 0.05) << c.name << " channel " << ch;
  }
  EXPECT_NEAR(all[0].peak, c.gainDb, 0.1);

  // Ten seconds of blocks on a connected, running graph allocate nothing.
  LONG engineAllocations = chain.graph.allocator->GetAllocationCount();
  // The counter sees the allocations of this thread.
  // (A direct call of the allocation function: an optimizer may drop a new-expression's pair.)
  t_allocations = 0;
  t_counting = true;
  ::operator delete(::operator new(16));
  t_counting = false;
  ASSERT_EQ(t_allocations, 1);
  t_allocations = 0;
  t_counting = true;
  HRESULT streamed = S_OK;
  for (int pass = 0; pass < 5 && streamed == S_OK; ++pass) streamed = pushFile();
  t_counting = false;
  EXPECT_EQ(streamed, S_OK);
  EXPECT_EQ(t_allocations, 0);
  EXPECT_EQ(chain.graph.allocator->GetAllocationCount(), engineAllocations);

  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Sox, MeteringThroughGraph,
                         ::testing::Values(Case{"Float", "floating-point", 32, -6.0}, Case{"Int16", "signed", 16, -12.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
