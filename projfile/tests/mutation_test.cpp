// Damaged projects: the saved projects of the test data, mutated with a fixed seed (bit flips,
// truncations, chunk lengths changed), must each end in a load status, never crash, and never
// ask for a block much larger than the file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "base/modversion.h"
#include "platform/mfc/memfile.h"
#include "projfile/bundle.h"
#include "projfile/fxchain.h"
#include "projfile/loadflags.h"
#include "projfile/tests/fxchain_fakes.h"
#include "projfile/tests/midi_support.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"
#include "testing/tempdir.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocation hooks (its runtime defines them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
#define KV_WATCH_ALL_ALLOCATIONS 1
#endif

namespace {
std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largest{0};

void Note(std::size_t n) {
  if (!g_watching.load(std::memory_order_relaxed)) return;
  std::size_t seen = g_largest.load(std::memory_order_relaxed);
  while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
  }
}

#ifdef KV_WATCH_ALL_ALLOCATIONS
// Under the address sanitizer every allocation (new, malloc, memory blocks) reaches this hook.
void OnAllocate(const volatile void*, std::size_t n) { Note(n); }
void OnFree(const volatile void*) {}
[[maybe_unused]] const int g_hooks = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree);
#endif

void* Allocate(std::size_t n) {
#ifndef KV_WATCH_ALL_ALLOCATIONS
  Note(n);
#endif
  void* p = std::malloc(n != 0 ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

// The largest single request while a load is watched. Every form of new and delete goes through
// malloc and free here, so they always pair.
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr unsigned kSeed = 20261218;
constexpr int kMutantsPerProject = 700;

// Positions of what look like chunk headers: a 64-bit length that fits the rest of the data and
// a tag of one of the project's persist classes.
std::vector<size_t> ChunkLengthFields(const std::vector<BYTE>& bytes) {
  std::vector<size_t> fields;
  for (size_t at = 0; at + 12 <= bytes.size(); ++at) {
    std::uint64_t length = 0;
    for (int i = 7; i >= 0; --i) length = (length << 8) | bytes[at + static_cast<size_t>(i)];
    const unsigned cls = bytes[at + 10] | (bytes[at + 11] << 8);
    if (length >= 12 && length <= bytes.size() - at && cls >= 0x1000 && cls <= 0x2FFF) fields.push_back(at);
  }
  return fields;
}

enum class Mutation { kBitFlips, kTruncation, kChunkLength };

std::vector<BYTE> Mutate(const std::vector<BYTE>& good, Mutation kind, std::mt19937& random,
                         const std::vector<size_t>& chunkFields) {
  std::vector<BYTE> bytes = good;
  switch (kind) {
    case Mutation::kBitFlips: {
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] ^= static_cast<BYTE>(1u << (random() % 8));
      break;
    }
    case Mutation::kTruncation:
      bytes.resize(random() % bytes.size());
      break;
    case Mutation::kChunkLength: {
      const size_t at = chunkFields[random() % chunkFields.size()];
      std::uint64_t length = 0;
      for (int i = 7; i >= 0; --i) length = (length << 8) | bytes[at + static_cast<size_t>(i)];
      static const std::int64_t kDeltas[] = {-13, -12, -4, -1, 1, 4, 12, 1000};
      switch (random() % 4) {
        case 0:
          length += static_cast<std::uint64_t>(kDeltas[random() % 8]);
          break;
        case 1:
          length = random() % 16;
          break;
        case 2:
          length = 0xFFFFFFFFull + (random() % 3);
          break;
        default:
          length = ~0ull - (random() % 3);
          break;
      }
      for (int i = 0; i < 8; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<BYTE>(length >> (8 * i));
      break;
    }
  }
  return bytes;
}

// LoadFile of a mutant into a new sequence, watching the largest allocation: a status from 0 to
// 21 and no block much larger than the file.
void LoadMutant(kvtest::FakeProjectEngine& engine, const std::vector<BYTE>& bytes, int n, size_t goodSize, int* status) {
  CSeq* seq = engine.NewSeq(false);
  ASSERT_NE(seq, nullptr);
  g_largest = 0;
  g_watching = true;
  *status = kvtest::LoadBytes(seq, bytes);
  g_watching = false;
  CSeq::Destroy(seq);
  ASSERT_GE(*status, 0) << n;
  ASSERT_LE(*status, 21) << n;
  EXPECT_LE(g_largest.load(), 64 * 1024 + 4 * bytes.size()) << "mutant " << n << " of " << goodSize;
}

class MutationTest : public ::testing::TestWithParam<Mutation> {};

TEST_P(MutationTest, EveryMutantEndsWithAStatusAndABoundedAllocation) {
  kvtest::FakeProjectEngine engine;
  const std::vector<std::vector<BYTE>> projects = kvtest::SavedProjects(KV_PROJFILE_DATA_DIR);
  ASSERT_EQ(projects.size(), 2u);
  std::mt19937 random(kSeed + static_cast<unsigned>(GetParam()));
  int failures = 0;
  int successes = 0;
  for (const std::vector<BYTE>& good : projects) {
    const std::vector<size_t> chunkFields = ChunkLengthFields(good);
    ASSERT_GE(chunkFields.size(), 4u);
    for (int n = 0; n < kMutantsPerProject; ++n) {
      const std::vector<BYTE> bytes = Mutate(good, GetParam(), random, chunkFields);
      int status = -1;
      ASSERT_NO_FATAL_FAILURE(LoadMutant(engine, bytes, n, good.size(), &status));
      (status == 21 ? successes : failures) += 1;
    }
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(CSeq::GetLoadingSeq(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MutationTest,
                         ::testing::Values(Mutation::kBitFlips, Mutation::kTruncation, Mutation::kChunkLength),
                         [](const ::testing::TestParamInfo<Mutation>& info) {
                           switch (info.param) {
                             case Mutation::kBitFlips:
                               return std::string("BitFlips");
                             case Mutation::kTruncation:
                               return std::string("Truncations");
                             default:
                               return std::string("ChunkLengths");
                           }
                         });

// Effect chain records are read by every chain of a project: damaged ones end in a status, never
// insert past the damage, and never take a state block larger than the file.
TEST(EffectChainMutationTest, DamagedChainRecordsEndWithAStatus) {
  class Everything final : public kv::projfile::IAudioEffectRegistry {
   public:
    bool IsRegisteredAudioEffect(const GUID&) override { return true; }
  } registry;
  kv::projfile::SetAudioEffectRegistry(&registry);
  kvtest::FakeChain source;
  source.Add(kMonoFxReplacements[0].oldClass, "Older", "state of the older one");
  source.Add(GUID_NULL, "Plain", std::string(300, 'x'));
  source.Add(kExtraFxReplacement.oldClass, "Extra", "");
  std::mt19937 random(kSeed);
  for (int shortForm : {kFxFullForm, kFxShortForm}) {
    CMemFile written;
    ASSERT_EQ(WriteEffectChain(&written, &source, shortForm), 1);
    std::vector<BYTE> good(static_cast<size_t>(written.GetLength()));
    written.SeekToBegin();
    written.Read(good.data(), static_cast<UINT>(good.size()));
    for (int n = 0; n < 1000; ++n) {
      const Mutation kind = static_cast<Mutation>(n % 2);  // bit flips and truncations
      std::vector<BYTE> bytes = Mutate(good, kind, random, {});
      if (n % 7 == 0 && bytes.size() >= 8) {
        // A state size or count claiming far more than there is.
        const size_t at = (random() % (bytes.size() / 4)) * 4;
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<BYTE>(0x7F >> (i == 3 ? 0 : 8));
      }
      CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
      kvtest::FakeChain chain;
      g_largest = 0;
      g_watching = true;
      const int status = ReadEffectChain(&file, &chain, n % 3, shortForm == kFxFullForm ? 1 : 0);
      g_watching = false;
      EXPECT_TRUE(status == 4 || status == 14 || status == 16 || status == 18 || status == 19 || status == 21) << status;
      EXPECT_LE(chain.effects.size(), 3u);
      EXPECT_LE(g_largest.load(), 64 * 1024 + 4 * bytes.size());
    }
  }
  kv::projfile::SetAudioEffectRegistry(nullptr);
}

TEST(SavedProjectsTest, TheTestDataLoadsAndTheMidiProjectSavesToTheSameBytes) {
  kvtest::FakeProjectEngine engine;
  // The version the test data was written by, whatever this build's is.
  const VersionStringEntry writer[] = {{"FileVersion", "10.5.0.269"}};
  kv::RegisterVersionStrings(nullptr, writer);
  const std::vector<std::vector<BYTE>> projects = kvtest::SavedProjects(KV_PROJFILE_DATA_DIR);
  ASSERT_EQ(projects.size(), 2u);
  for (const std::vector<BYTE>& bytes : projects) {
    // The configuration the project was saved with (metrics fields 4 and 7).
    engine.config.mainsConfigured = bytes[63];
    engine.config.auxConfigured = bytes[75];
    CSeq* seq = engine.NewSeq();
    ASSERT_EQ(kvtest::LoadBytes(seq, bytes), 21);
    // The bus needs are the audio document's own, and the other project's audio track has no
    // engine track here; the MIDI project comes back byte for byte.
    if (&bytes == &projects[0]) {
      EXPECT_EQ(kvtest::SaveBytes(seq), bytes);
    }
  }
  CSeq* mixed = engine.NewSeq();
  ASSERT_EQ(kvtest::LoadBytes(mixed, projects[1]), 21);
  EXPECT_EQ(mixed->m_tracks.GetCount(), 3);
  EXPECT_EQ(mixed->GetTrack(0)->GetStreams()->GetCount(), 2);
  EXPECT_EQ(mixed->GetSysxBank(2) != nullptr, true);
  kv::ResetVersionStringsForTesting();
}

// Work files with every record the reader knows, damaged: bit flips, truncations, record lengths
// and the counts at the start of bodies changed. Every load ends with a status, and no block is
// much larger than the file.
TEST(WorkFileMutationTest, EveryDamagedWorkFileEndsWithAStatusAndABoundedAllocation) {
  kvtest::FakeProjectEngine engine;
  engine.config.mainsConfigured = 8;
  engine.config.auxConfigured = 8;
  std::mt19937 random(kSeed);
  int failures = 0;
  int successes = 0;
  for (const kvtest::WorkFileBuilder& seed : kvtest::WorkFileSeeds()) {
    const std::vector<BYTE>& good = seed.Bytes();
    const std::vector<size_t>& lengths = seed.LengthFields();
    {
      CSeq* seq = engine.NewSeq(false);
      EXPECT_EQ(kvtest::LoadBytes(seq, good), 21);
      CSeq::Destroy(seq);
    }
    for (int n = 0; n < 1500; ++n) {
      std::vector<BYTE> bytes;
      switch (n % 4) {
        case 0:
          bytes = Mutate(good, Mutation::kBitFlips, random, {});
          break;
        case 1:
          bytes = Mutate(good, Mutation::kTruncation, random, {});
          break;
        default: {
          // A record's length (case 2) or the first word of its body (case 3, where the counts
          // stand) made small, a little off or huge.
          bytes = good;
          const size_t at = lengths[random() % lengths.size()] + (n % 4 == 3 ? 4 : 0);
          static const std::uint32_t kValues[] = {0, 1, 3, 0x7FFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x10000};
          std::uint32_t value = kValues[random() % 8];
          if (random() % 2 == 0 && at + 4 <= bytes.size()) {
            const std::uint32_t old = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24);
            value = old + static_cast<std::uint32_t>(static_cast<int>(random() % 9) - 4);
          }
          for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
          break;
        }
      }
      int status = -1;
      ASSERT_NO_FATAL_FAILURE(LoadMutant(engine, bytes, n, good.size(), &status));
      (status == 21 ? successes : failures) += 1;
    }
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(successes, 0);
  EXPECT_EQ(CSeq::GetLoadingSeq(), nullptr);
}

// Standard MIDI and RIFF MIDI files made by python3-mido, damaged: bit flips, truncations, chunk
// lengths and variable-length values claiming far more than there is, bytes cut out. Every read
// ends with a status, and no block is much larger than the file.
const char* const kMidiSeedScript = R"PY(
import sys, mido
folder = sys.argv[1]
for kind in (0, 1):
    f = mido.MidiFile(type=kind, ticks_per_beat=96 if kind == 0 else 480)
    tracks = [mido.MidiTrack() for _ in range(1 if kind == 0 else 3)]
    f.tracks.extend(tracks)
    tracks[0] += [mido.MetaMessage('track_name', name='Seed', time=0),
                  mido.MetaMessage('time_signature', numerator=6, denominator=8, time=0),
                  mido.MetaMessage('key_signature', key='Bb', time=0),
                  mido.MetaMessage('set_tempo', tempo=450000, time=0),
                  mido.Message('sysex', data=[0x7E, 0x7F, 0x09, 0x01], time=0),
                  mido.MetaMessage('text', text='Kommentar', time=0),
                  mido.MetaMessage('marker', text='A', time=96),
                  mido.MetaMessage('lyrics', text='la', time=10),
                  mido.MetaMessage('smpte_offset', hours=1, minutes=2, seconds=3, frames=4, time=0),
                  mido.MetaMessage('set_tempo', tempo=300000, time=50)]
    for t, track in enumerate(tracks[-2:] if kind else tracks):
        ch = 9 if t else 0
        track += [mido.Message('program_change', channel=ch, program=3, time=0),
                  mido.Message('control_change', channel=ch, control=7, value=90, time=0),
                  mido.Message('control_change', channel=ch, control=101, value=0, time=0),
                  mido.Message('control_change', channel=ch, control=100, value=0, time=0),
                  mido.Message('control_change', channel=ch, control=6, value=2, time=0)]
        for k in range(30):
            track += [mido.Message('note_on', channel=ch, note=40 + k, velocity=90, time=7),
                      mido.Message('pitchwheel', channel=ch, pitch=k * 100, time=1),
                      mido.Message('note_off', channel=ch, note=40 + k, velocity=0, time=13)]
        track.append(mido.Message('sysex', data=list(range(1, 120)), time=5))
    f.save('%s/seed%d.mid' % (folder, kind))
)PY";

enum class MidiMutation { kBitFlips, kTruncation, kLengths, kCuts };

std::vector<BYTE> RiffOf(const std::vector<BYTE>& smf) {
  std::vector<BYTE> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(smf.size() >> (8 * i)));
  out.insert(out.end(), smf.begin(), smf.end());
  if (smf.size() & 1) out.push_back(0);
  const size_t length = out.size() - 8;
  for (int i = 0; i < 4; ++i) out[4 + static_cast<size_t>(i)] = static_cast<BYTE>(length >> (8 * i));
  return out;
}

std::vector<BYTE> MutateMidi(const std::vector<BYTE>& good, MidiMutation kind, std::mt19937& random) {
  std::vector<BYTE> bytes = good;
  switch (kind) {
    case MidiMutation::kBitFlips:
    case MidiMutation::kTruncation:
      return Mutate(good, kind == MidiMutation::kBitFlips ? Mutation::kBitFlips : Mutation::kTruncation, random, {});
    case MidiMutation::kLengths: {
      // A chunk length or a variable-length value somewhere made huge, tiny or five bytes long.
      static const std::vector<BYTE> kValues[] = {
          {0x7F, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x8F, 0xFF, 0xFF, 0x7F}, {0x81, 0x81, 0x81, 0x81}};
      const std::vector<BYTE>& value = kValues[random() % 5];
      const size_t at = random() % bytes.size();
      for (size_t i = 0; i < value.size() && at + i < bytes.size(); ++i) bytes[at + i] = value[i];
      break;
    }
    case MidiMutation::kCuts: {
      const size_t at = random() % bytes.size();
      const size_t count = std::min<size_t>(1 + random() % 16, bytes.size() - at);
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
      break;
    }
  }
  return bytes;
}

TEST(MidiMutationTest, EveryDamagedMidiFileEndsWithAStatusAndABoundedAllocation) {
  kvtest::FakeProjectEngine engine;
  kvtest::TempDir dir;
  kvtest::RunPython(kMidiSeedScript, {dir.Path()});
  std::vector<std::vector<BYTE>> seeds;
  for (const char* name : {"seed0.mid", "seed1.mid"}) {
    seeds.push_back(kvtest::ReadFileBytes(dir.File(name)));
    ASSERT_GT(seeds.back().size(), 100u) << name;
  }
  std::mt19937 random(kSeed);
  int failures = 0;
  int successes = 0;
  for (const std::vector<BYTE>& seed : seeds) {
    for (const bool riff : {false, true}) {
      const std::vector<BYTE> good = riff ? RiffOf(seed) : seed;
      {
        kvtest::MidiOptions options;
        CSeq* seq = engine.NewSeq(false);
        ASSERT_EQ(kvtest::ReadBytes(seq, good, riff), 21);
        CSeq::Destroy(seq);
      }
      for (int n = 0; n < 600; ++n) {
        const MidiMutation kind = static_cast<MidiMutation>(n % 4);
        const std::vector<BYTE> bytes = MutateMidi(good, kind, random);
        CSeq* seq = engine.NewSeq(false);
        ASSERT_NE(seq, nullptr);
        g_largest = 0;
        g_watching = true;
        const int status = kvtest::ReadBytes(seq, bytes, riff);
        g_watching = false;
        CSeq::Destroy(seq);
        ASSERT_TRUE(status == 0 || status == 2 || status == 4 || status == 21) << status << " mutant " << n;
        EXPECT_LE(g_largest.load(), 64 * 1024 + 4 * bytes.size()) << "mutant " << n << " of " << good.size();
        (status == 21 ? successes : failures) += 1;
      }
    }
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(successes, 0);
}

// Bundles (a short wave and a work file chunk) and the audio reference scan over work files and
// projects, damaged: every open and scan ends with a status, and no block is much larger than
// the file.
TEST(BundleMutationTest, EveryDamagedBundleAndScanEndsWithAStatusAndABoundedAllocation) {
  kvtest::FakeProjectEngine engine;
  engine.config.mainsConfigured = 8;
  engine.config.auxConfigured = 8;
  kvtest::TempDir dir;
  const std::string path = dir / "bundle.kvb";
  std::mt19937 random(kSeed);
  std::vector<std::vector<BYTE>> goods;
  for (const kvtest::WorkFileBuilder& seed : kvtest::WorkFileSeeds()) goods.push_back(kvtest::BundleOf(seed.Bytes()));
  kvtest::WorkBody refs;
  refs.U8(1).Str("A.wav").Str("B.wav");
  const std::vector<BYTE> scanned = kvtest::WorkFileBuilder().Timebase(480).Record(0x21, refs).End().Bytes();
  const std::vector<BYTE> project = kvtest::SaveBytes(engine.OneMidiTrack());
  int loaded = 0;
  for (int n = 0; n < 900; ++n) {
    const int which = n % 3;
    const std::vector<BYTE>& good = which == 0 ? goods[static_cast<size_t>(n / 3) % goods.size()]
                                               : which == 1 ? scanned : project;
    const std::vector<BYTE> bytes = Mutate(good, n % 2 == 0 ? Mutation::kBitFlips : Mutation::kTruncation, random, {});
    int status = -1;
    g_largest = 0;
    g_watching = true;
    if (which == 0) {
      kvtest::WriteFileBytes(path, bytes);
      CSeq* seq = engine.NewSeq(false);
      CFile file;
      if (file.Open(path.c_str(), CFile::modeRead)) status = seq->LoadFile(&file, path.c_str());
      CSeq::Destroy(seq);
    } else {
      std::vector<BYTE> copy(bytes);
      CMemFile file(copy.empty() ? nullptr : copy.data(), static_cast<UINT>(copy.size()));
      KVArray<CString*> names;
      status = kv::projfile::ScanAudioReferences(&file, &names, n % 2);
      for (int i = 0; i < names.GetCount(); ++i) delete names.GetItem(i);
    }
    g_watching = false;
    ASSERT_GE(status, 0) << n;
    ASSERT_LE(status, 21) << n;
    EXPECT_LE(g_largest.load(), 64 * 1024 + 4 * bytes.size()) << "mutant " << n << " of " << good.size();
    if (status == 21) ++loaded;
  }
  EXPECT_GT(loaded, 0);
  EXPECT_EQ(kv::projfile::CurrentLoad().inBundle, false);
}

}  // namespace
