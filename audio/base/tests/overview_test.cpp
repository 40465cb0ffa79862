#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "audio/base/fileref.h"
#include "audio/base/filesys.h"
#include "audio/base/inifile.h"
#include "audio/base/pathlist.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/audtransport.h"

namespace {

using kvtest::Pcm;


// Samples of a deterministic noise with a slow swell, so that neighbouring columns differ.
struct Source {
  int channels, bits;
  LONG frames;
  std::vector<std::int32_t> value;  // left-justified, interleaved
  std::vector<unsigned char> bytes;
  Source(int ch, int b, LONG n) : channels(ch), bits(b), frames(n) {
    const int width = b / 8;
    std::uint32_t x = 12345u + static_cast<std::uint32_t>(n) + static_cast<std::uint32_t>(ch * b);
    for (LONG i = 0; i < n * ch; ++i) {
      x = x * 1664525u + 1013904223u;
      const double swell = 0.2 + 0.8 * std::fabs(std::sin(i / (2000.0 * ch)));
      std::int32_t v = static_cast<std::int32_t>(static_cast<std::int32_t>(x) * swell);
      v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) >> (32 - b) << (32 - b));
      value.push_back(v);
      for (int k = 0; k < width; ++k) bytes.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (32 - b + 8 * k)));
    }
  }
  std::int32_t At(LONG frame, int ch) const { return value[static_cast<std::size_t>(frame) * channels + ch]; }
  // Smallest and largest value of the channel over [a, b), clipped to the file.
  std::pair<std::int32_t, std::int32_t> Range(LONG a, LONG b, int ch) const {
    a = std::max<LONG>(a, 0);
    b = std::min(b, frames);
    std::int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (LONG f = a; f < b; ++f) lo = std::min(lo, At(f, ch)), hi = std::max(hi, At(f, ch));
    return {lo, hi};
  }
};

// Minimum and maximum of a channel of a delivered entry, on the 32-bit scale (stereo: the top 16 bits).
std::pair<std::int32_t, std::int32_t> EntryOf(const LONG* entry, int channels, int ch) {
  if (channels == 1) return {entry[0], entry[1]};
  const auto* h = reinterpret_cast<const std::int16_t*>(entry);
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(h[ch])) << 16),
          static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(h[2 + ch])) << 16)};
}
std::int32_t Top16(std::int32_t v, int channels) { return channels == 1 ? v : static_cast<std::int32_t>(static_cast<std::uint32_t>(v) & 0xFFFF0000u); }

class PlayState final : public kv::audio::IAudPlayState {
 public:
  int IsPlaying() const override { return playing; }
  int playing = 0;
};

class OverviewTest : public kvtest::EngineFilesTest {
 protected:
  void SetUp() override {
    EngineFilesTest::SetUp();
    pic = dir.File("pic");
    kv::audio::SetAudPlayState(&play);
  }
  void TearDown() override {
    CFileRef::OnExit();
    kv::audio::SetAudPlayState(nullptr);
    EngineFilesTest::TearDown();
  }
  CFileRef* Ref(const std::string& name, const tWAVEFORMATEX& f, LONG frames) {
    const std::string path = data + "/" + name;
    EXPECT_TRUE(kvtest::MakeWave(path, f, std::vector<unsigned char>(static_cast<std::size_t>(frames) * f.nBlockAlign, 1)));
    return CFileRef::CreateExisting(nullptr, path.c_str(), 0);
  }
  void Aged(const std::string& path, long size, long age) {
    kvtest::PutBytes(path, std::vector<unsigned char>(static_cast<std::size_t>(size), 0));
    struct utimbuf t;
    t.actime = t.modtime = std::time(nullptr) - age;
    ::utime(path.c_str(), &t);
  }
  // Queued with the thread stopped: the test steps the renderer itself.
  void Queue(CFileRef* ref) {
    play.playing = 1;
    LONG* none = nullptr;
    EXPECT_EQ(ref->GetRenderData(0, 1, 1.0, none, 0), 1);
    CFileRef::GetRenderer().Stop();
    play.playing = 0;
  }
  void Finish(CFileRef* ref) {
    CFileRef::GetRenderer().Stop();
    for (int i = 0; i < 100000 && CFileRef::IsRendering(ref); ++i) CFileRef::GetRenderer().Run();
    ASSERT_FALSE(CFileRef::IsRendering(ref));
  }
  CFileRef* Make(const std::string& name, const Source& src) {
    const std::string path = data + "/" + name;
    EXPECT_TRUE(kvtest::MakeWave(path, Pcm(src.channels, 44100, src.bits), src.bytes));
    return CFileRef::CreateExisting(nullptr, path.c_str(), 0);
  }
  std::string pic;
  PlayState play;
};

TEST_F(OverviewTest, NamesFormatsAndEntryCounts) {
  struct Name {
    std::string audio;
    long long size;
    std::string want;
  } names[] = {
      {data + "/Take 1.wav", 0x1234, pic + "/Take-1-1234.WOV"},
      {"/else/where/a.wav", 0, pic + "/-else-where-a-0.WOV"},
  };
  for (const Name& n : names) EXPECT_EQ(CFileRef::MakeOverviewFileName(n.audio.c_str(), n.size), n.want);
  const std::string longName = CFileRef::MakeOverviewFileName((data + "/" + std::string(400, 'x') + ".wav").c_str(), 0xabcdef);
  EXPECT_EQ(longName.size(), 252u);
  EXPECT_EQ(longName.substr(longName.size() - 10), "abcdef.WOV");

  struct Form {
    int channels, bits;
    int width;
  } forms[] = {{1, 16, 2}, {2, 24, 2}, {1, 24, 4}, {2, 16, 2}};
  for (const Form& f : forms) {
    const tWAVEFORMATEX o = CFileRef::OverviewFormat(Pcm(f.channels, 48000, f.bits));
    EXPECT_EQ(o.wBitsPerSample, 8 * f.width) << f.channels << "x" << f.bits;
    EXPECT_EQ(o.nChannels, f.channels);
    EXPECT_EQ(o.nBlockAlign, f.width * f.channels);
    EXPECT_EQ(o.nSamplesPerSec, 48000u);
    EXPECT_EQ(o.wFormatTag, 1);
  }
  tWAVEFORMATEX extensible = Pcm(2, 48000, 24);
  extensible.wFormatTag = 0xFFFE;
  EXPECT_EQ(CFileRef::OverviewFormat(extensible).wFormatTag, 1);
  struct Count {
    LONG frames;
    LONG entries;
  } counts[] = {{1000000, 7812}, {255, 1}, {256, 2}, {2, 1}, {1, 1}, {0, 0}};
  for (const Count& c : counts) EXPECT_EQ(CFileRef::OverviewEntryCount(c.frames, 128), c.entries) << c.frames;

  struct Start {
    int channels, bytes;
    LONG first, second;
  } starts[] = {{1, 2, static_cast<LONG>(0x80007FFFu), 0x11},
                {1, 3, 0x7FFFFFFF, static_cast<LONG>(0x80000000u)},
                {1, 4, 0x7FFFFFFF, static_cast<LONG>(0x80000000u)},
                {2, 2, 0x7FFF7FFF, static_cast<LONG>(0x80008000u)}};
  for (const Start& s : starts) {
    LONG entry[2] = {0x11, 0x11};
    CFileRef::InitializeMinMax(s.channels, entry, s.bytes);
    EXPECT_EQ(entry[0], s.first);
    EXPECT_EQ(entry[1], s.second);
  }
  CFileRef::InitializeMinMax(1, nullptr, 2);
}

TEST_F(OverviewTest, BeginCreatesTheMappedFileAndEndDeletesAnUnfinishedOne) {
  CFileRef* ref = Ref("long.wav", Pcm(1, 44100, 16), 1000000);
  ASSERT_NE(ref, nullptr);
  CFileRef::GetRenderer().Stop();
  play.playing = 1;
  EXPECT_EQ(ref->GetOverview(), 0);
  EXPECT_EQ(ref->GetOverviewEntryCount(), 7812);
  EXPECT_EQ(ref->GetOverview(), 1);  // the scan state is made once
  EXPECT_TRUE(CFileRef::IsRendering(ref));
  CFileRef::GetRenderer().Stop();
  EXPECT_EQ(CFileRef::GetRenderer().Run(), 0);  // waits while the transport plays
  EXPECT_FALSE(ref->IsRendering());
  EXPECT_NE(::access(ref->GetOverviewName(), F_OK), 0);
  play.playing = 0;
  EXPECT_EQ(CFileRef::GetRenderer().Run(), 0);
  ASSERT_TRUE(ref->IsRendering());
  {
    CRiffWaveFile wov(ref->GetOverviewName(), 1, 0, 0);
    ASSERT_TRUE(wov.IsOpen());
    EXPECT_EQ(wov.GetDuration(), 15624);
    EXPECT_EQ(wov.GetWaveFormat()->wBitsPerSample, 16);
    EXPECT_EQ(wov.GetDataOffset(), CDosFileSys::GetPageSize());
    std::int32_t first = 0;
    EXPECT_EQ(wov.Read(0, 0, &first, 2), 2);  // the first entry: its minimum and maximum frames
    EXPECT_EQ(static_cast<std::uint32_t>(first), 0x80007FFFu);
  }
  if (kvtest::HaveSox()) {
    // Other programs read the overview as a plain wave file of 2 x M frames.
    std::string frames;
    kvtest::Run("sox --i -s '" + std::string(ref->GetOverviewName()) + "' 2>/dev/null", &frames);
    EXPECT_EQ(frames, "15624\n");
  }
  const std::string name = ref->GetOverviewName();
  EXPECT_EQ(ref->Release(), 0);  // an unfinished overview goes with its reference
  EXPECT_NE(::access(name.c_str(), F_OK), 0);
  EXPECT_FALSE(CFileRef::GetRenderer().HasThread());
}

TEST_F(OverviewTest, StereoAndShortFiles) {
  CFileRef* stereo = Ref("st.wav", Pcm(2, 44100, 24), 1000);
  CFileRef::GetRenderer().Stop();
  EXPECT_EQ(stereo->GetOverview(), 0);
  CFileRef::GetRenderer().Stop();
  ASSERT_EQ(stereo->BeginBkRender(), 0);
  {
    CRiffWaveFile wov(stereo->GetOverviewName(), 1, 0, 0);
    EXPECT_EQ(wov.GetWaveFormat()->nChannels, 2);
    EXPECT_EQ(wov.GetWaveFormat()->wBitsPerSample, 16);
    EXPECT_EQ(wov.GetDuration(), 2 * (1000 / 128));
  }
  stereo->EndBkRender(TRUE);
  CFileRef* one = Ref("one.wav", Pcm(1, 44100, 16), 1);
  EXPECT_EQ(one->GetOverview(), 0);
  EXPECT_EQ(one->GetOverviewEntryCount(), 1);
  EXPECT_FALSE(CFileRef::IsRendering(one));  // a single frame needs no overview
  stereo->Release();
  one->Release();
}

TEST_F(OverviewTest, ExistingOverviewIsReusedAndTouched) {
  CFileRef* ref = Ref("again.wav", Pcm(1, 44100, 16), 5000);
  const std::string name = CFileRef::MakeOverviewFileName(ref->GetFileName(), 4096 + 10000);
  ASSERT_TRUE(kvtest::MakeWave(name, Pcm(1, 44100, 16), std::vector<unsigned char>(4 * 39, 0)));
  struct utimbuf t;
  t.actime = t.modtime = std::time(nullptr) - 100000;
  ASSERT_EQ(::utime(name.c_str(), &t), 0);
  EXPECT_EQ(ref->GetOverview(), 1);
  EXPECT_EQ(ref->GetOverviewEntryCount(), 39);
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_GT(st.st_mtime, std::time(nullptr) - 100);
  EXPECT_FALSE(CFileRef::IsRendering(ref));
  ref->Release();

  // A damaged overview without entries is made anew, and its columns then follow the audio.
  const Source src(1, 16, 5000);
  CFileRef* other = Make("damaged.wav", src);
  const std::string damaged = CFileRef::MakeOverviewFileName(other->GetFileName(), 4096 + 10000);
  ASSERT_TRUE(kvtest::MakeWave(damaged, Pcm(1, 44100, 16), {}));
  Queue(other);
  Finish(other);
  EXPECT_EQ(other->GetOverviewEntryCount(), 5000 / 128);
  std::vector<LONG> cols(2 * 11);
  LONG* out = cols.data();
  ASSERT_EQ(other->GetRenderData(0, 5000, 500.0, out, 10), 0);
  EXPECT_EQ(out, cols.data() + 20);
  other->Release();
}

TEST_F(OverviewTest, TrimmingDeletesTheOldestOnceTheNewOverviewIsFinished) {
  theAudCfg.m_nPicCacheMB = 1;
  Aged(pic + "/old.WOV", 614400, 300);
  Aged(pic + "/older.WOV", 614400, 400);
  Aged(pic + "/new.WOV", 614400, 200);
  Aged(pic + "/other.txt", 900000, 500);
  const auto present = [&](const char* name) { return ::access((pic + "/" + name).c_str(), F_OK) == 0; };
  // A rendering dropped before its end makes no room: every older overview stays.
  CFileRef* dropped = Ref("dropped.wav", Pcm(1, 44100, 16), 100000);
  Queue(dropped);
  ASSERT_EQ(CFileRef::GetRenderer().Run(), 0);
  ASSERT_TRUE(dropped->IsRendering());
  dropped->Release();
  for (const char* name : {"old.WOV", "older.WOV", "new.WOV"}) EXPECT_TRUE(present(name)) << name;

  CFileRef* ref = Ref("small.wav", Pcm(1, 44100, 16), 5000);
  Queue(ref);
  ASSERT_EQ(CFileRef::GetRenderer().Run(), 0);
  for (const char* name : {"old.WOV", "older.WOV", "new.WOV"}) EXPECT_TRUE(present(name)) << name;
  Finish(ref);
  EXPECT_FALSE(present("older.WOV"));
  EXPECT_FALSE(present("old.WOV"));
  EXPECT_TRUE(present("new.WOV"));
  EXPECT_TRUE(present("other.txt"));
  EXPECT_EQ(::access(ref->GetOverviewName(), F_OK), 0);
  ref->Release();
}

TEST_F(OverviewTest, FirstRequestWaitsThenZoomOneGivesEachSample) {
  const Source src(1, 16, 100);
  CFileRef* ref = Make("hundred.wav", src);
  std::vector<LONG> cols(2 * 101, 0);
  LONG* out = cols.data();
  Queue(ref);
  EXPECT_EQ(ref->GetRenderData(0, 100, 1.0, out, 100), 1);  // also at a zoom served from the audio
  EXPECT_EQ(out, cols.data());
  Finish(ref);
  ASSERT_EQ(ref->GetRenderData(0, 100, 1.0, out, 100), 0);
  EXPECT_EQ(out, cols.data() + 200);
  for (LONG i = 0; i < 100; ++i) {
    EXPECT_EQ(cols[2 * i], src.At(i, 0)) << i;
    EXPECT_EQ(cols[2 * i + 1], src.At(i, 0)) << i;
  }
  ref->Release();
}

TEST_F(OverviewTest, TheRendererThreadFinishesWhileTheDocumentAsks) {
  const Source src(2, 16, 400000);
  CFileRef* ref = Make("bk.wav", src);
  std::vector<LONG> cols(2 * 101);
  HRESULT hr = 1;
  for (int i = 0; i < 2000 && hr == 1; ++i) {
    LONG* out = cols.data();
    hr = ref->GetRenderData(0, 400000, 4000.0, out, 100);
    if (hr == 1) ::usleep(5000);
  }
  ASSERT_EQ(hr, 0);
  EXPECT_FALSE(CFileRef::GetRenderer().HasThread());  // the empty queue ended it
  const auto all = src.Range(0, 400000, 1);
  std::int32_t hi = INT32_MIN;
  for (int j = 0; j < 100; ++j) hi = std::max(hi, EntryOf(&cols[2 * j], 2, 1).second);
  EXPECT_EQ(hi, Top16(all.second, 2));
  ref->Release();
}

TEST_F(OverviewTest, AnOverviewEndingOnAPageBoundaryIsFinishedAndKeepsItsLength) {
  // 1024 entries of 4 bytes end the data exactly on a page.
  const Source src(1, 16, 1024 * 128);
  CFileRef* ref = Make("page.wav", src);
  Queue(ref);
  Finish(ref);
  struct stat st {};
  ASSERT_EQ(::stat(ref->GetOverviewName(), &st), 0);
  EXPECT_EQ(st.st_size, CDosFileSys::GetPageSize() + 4 * 1024);
  CRiffWaveFile wov(ref->GetOverviewName(), 1, 0, 0);
  EXPECT_EQ(wov.GetDuration(), 2048);
  std::int16_t last[2] = {0, 0};
  ASSERT_EQ(wov.Read(2046, 0, last, 2), 2);
  const auto want = src.Range(1023 * 128, 1024 * 128, 0);
  EXPECT_EQ(last[0], want.first >> 16);
  EXPECT_EQ(last[1], want.second >> 16);
  ref->Release();
}

TEST_F(OverviewTest, RequestsThatDeliverNothingOrFail) {
  const Source src(1, 16, 1000);
  CFileRef* ref = Make("args.wav", src);
  Queue(ref);
  Finish(ref);
  struct Case {
    LONG start, end;
    double zoom;
    LONG count;
    HRESULT result;
  } cases[] = {{0, 10, 0.5, 10, static_cast<HRESULT>(0x80070057)}, {20, 10, 1.0, 10, static_cast<HRESULT>(0x80070057)},
               {-1, 10, 1.0, 10, static_cast<HRESULT>(0x80070057)}, {0, 10, 1.0, -1, static_cast<HRESULT>(0x80070057)},
               {10, 10, 1.0, 10, 0}, {2000, 3000, 1.0, 10, 0}};
  for (const Case& c : cases) {
    std::vector<LONG> cols(2 * 11, 7);
    LONG* out = cols.data();
    EXPECT_EQ(ref->GetRenderData(c.start, c.end, c.zoom, out, c.count), c.result) << c.start << " " << c.end;
    EXPECT_EQ(out, cols.data());
    EXPECT_EQ(cols[0], 7);
  }
  // A missing file draws as silence.
  CFileRef* missing = CFileRef::CreateExisting(nullptr, (data + "/gone.wav").c_str(), 0);
  ASSERT_NE(missing, nullptr);
  std::vector<LONG> cols(2 * 4, 7);
  LONG* out = cols.data();
  EXPECT_EQ(missing->GetRenderData(0, 100, 2.0, out, 3), 0);
  EXPECT_EQ(out, cols.data() + 6);
  EXPECT_EQ(std::vector<LONG>(cols.begin(), cols.begin() + 6), std::vector<LONG>(6, 0));
  EXPECT_EQ(cols[6], 7);
  missing->Release();
  ref->Release();
}

TEST_F(OverviewTest, OverviewEntriesAndColumnsFollowTheSamples) {
  struct Form {
    int channels, bits;
  } forms[] = {{1, 16}, {1, 24}, {2, 16}, {2, 24}};
  const LONG frames = 300000;
  for (const Form& form : forms) {
    SCOPED_TRACE(std::to_string(form.channels) + "x" + std::to_string(form.bits));
    const Source src(form.channels, form.bits, frames);
    CFileRef* ref = Make("f" + std::to_string(form.channels) + std::to_string(form.bits) + ".wav", src);
    Queue(ref);
    Finish(ref);
    const LONG m = ref->GetOverviewEntryCount();
    ASSERT_EQ(m, frames / 128);
    {
      // Entry k holds the extremes of the frames from ceil(k N / M) to ceil((k + 1) N / M).
      CRiffWaveFile wov(ref->GetOverviewName(), 1, 0, 0);
      ASSERT_EQ(wov.GetDuration(), 2 * m);
      const int w = wov.GetWaveFormat()->nBlockAlign;
      std::vector<unsigned char> raw(static_cast<std::size_t>(2 * m) * w);
      ASSERT_EQ(wov.Read(0, 0, raw.data(), 2 * m), 2 * m);
      const auto ceilDiv = [&](std::int64_t a) { return static_cast<LONG>((a * frames + m - 1) / m); };
      for (LONG k = 0; k < m; k += 97) {
        for (int ch = 0; ch < form.channels; ++ch) {
          const auto want = src.Range(ceilDiv(k), ceilDiv(k + 1), ch);
          std::int32_t lo, hi;
          if (form.channels == 2) {
            lo = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw[8 * k + 2 * ch] | raw[8 * k + 2 * ch + 1] << 8) << 16);
            hi = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw[8 * k + 4 + 2 * ch] | raw[8 * k + 5 + 2 * ch] << 8) << 16);
          } else if (form.bits == 16) {
            lo = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw[4 * k] | raw[4 * k + 1] << 8) << 16);
            hi = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw[4 * k + 2] | raw[4 * k + 3] << 8) << 16);
          } else {
            std::memcpy(&lo, &raw[8 * k], 4);
            std::memcpy(&hi, &raw[8 * k + 4], 4);
          }
          ASSERT_EQ(lo, Top16(want.first, form.channels)) << "entry " << k;
          ASSERT_EQ(hi, Top16(want.second, form.channels)) << "entry " << k;
        }
      }
    }
    // Columns at a zoom above the overview's: each holds the samples under it, give or take the
    // overview entries and the cached column at its edges, and the whole file's extremes are found.
    for (double zoom : {1000.0, 128.0, 37.5}) {
      const LONG count = static_cast<LONG>(frames / zoom);
      std::vector<LONG> cols(2 * (static_cast<std::size_t>(count) + 1));
      LONG* out = cols.data();
      ASSERT_EQ(ref->GetRenderData(0, frames, zoom, out, count), 0) << zoom;
      ASSERT_EQ(out, cols.data() + 2 * count);
      for (int ch = 0; ch < form.channels; ++ch) {
        std::int32_t lo = INT32_MAX, hi = INT32_MIN;
        for (LONG j = 0; j < count; ++j) {
          const auto got = EntryOf(&cols[2 * j], form.channels, ch);
          const LONG a = static_cast<LONG>(static_cast<std::int64_t>(j) * frames / count);
          const LONG b = static_cast<LONG>(static_cast<std::int64_t>(j + 1) * frames / count);
          const LONG slack = static_cast<LONG>(2 * zoom) + 2 * 128;
          const auto wide = src.Range(a - slack, b + slack, ch);
          ASSERT_LE(got.first, got.second) << "column " << j << " zoom " << zoom;
          ASSERT_GE(got.first, Top16(wide.first, form.channels)) << "column " << j << " zoom " << zoom;
          ASSERT_LE(got.second, Top16(wide.second, form.channels)) << "column " << j << " zoom " << zoom;
          lo = std::min(lo, got.first);
          hi = std::max(hi, got.second);
        }
        const auto all = src.Range(0, frames, ch);
        EXPECT_EQ(lo, Top16(all.first, form.channels));
        EXPECT_EQ(hi, Top16(all.second, form.channels));
      }
    }
    ref->Release();
  }
}

TEST_F(OverviewTest, ChunksComputedOutOfOrderGiveTheSameColumnsAndLevelsAreReused) {
  // More than one chunk of overview entries: 2.2 million frames at 128 frames an entry.
  const Source src(1, 16, 2200000);
  CFileRef* scattered = Make("scattered.wav", src);
  CFileRef* whole = Make("whole.wav", src);
  for (CFileRef* ref : {scattered, whole}) {
    Queue(ref);
    Finish(ref);
  }
  ASSERT_GT(scattered->GetOverviewEntryCount(), 16384);
  const double zoom = 301.0;
  const LONG count = static_cast<LONG>(src.frames / zoom);
  std::vector<LONG> part(2 * (static_cast<std::size_t>(count) + 1));
  LONG* out = part.data();
  // The far end first, then a piece across the chunk border, then everything.
  ASSERT_EQ(scattered->GetRenderData(1800000, 2200000, zoom, out, 100), 0);
  out = part.data();
  ASSERT_EQ(scattered->GetRenderData(16000 * 128, 17000 * 128, zoom, out, 100), 0);
  std::vector<LONG> a(part.size()), b(part.size());
  out = a.data();
  ASSERT_EQ(scattered->GetRenderData(0, src.frames, zoom, out, count), 0);
  out = b.data();
  ASSERT_EQ(whole->GetRenderData(0, src.frames, zoom, out, count), 0);
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 2 * count, b.begin()));
  EXPECT_EQ(scattered->GetPictureLevel(0).useCount, 3u);

  // A second zoom takes the other level; a third evicts the one that served fewer requests.
  for (double z : {500.0, 500.0, 700.0}) {
    out = part.data();
    ASSERT_EQ(scattered->GetRenderData(0, 1000000, z, out, 10), 0);
  }
  EXPECT_EQ(scattered->GetPictureLevel(0).zoom, 301.0);
  EXPECT_EQ(scattered->GetPictureLevel(1).zoom, 700.0);
  out = part.data();
  ASSERT_EQ(scattered->GetRenderData(0, 1000000, 900.0, out, 10), 0);
  EXPECT_EQ(scattered->GetPictureLevel(1).zoom, 900.0);
  scattered->Release();
  whole->Release();
}

TEST_F(OverviewTest, SoxReadsOverviewsWhoseExtremesMatchNumpy) {
  if (!kvtest::HaveSox() || !kvtest::HaveSoundfile()) GTEST_SKIP() << "sox or python3-soundfile missing";
  // The overview read back by sox; numpy folds the source as soundfile reads it, entry k over the
  // frames from ceil(k N / M) to ceil((k + 1) N / M).
  const std::string script =
      "import sys, subprocess, numpy as np, soundfile as sf\n"
      "src, wov, bits = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
      "x, _ = sf.read(src, dtype='int32', always_2d=True)\n"
      "x = x.astype(np.int64)\n"
      "raw = subprocess.run(['sox', '-t', 'wav', wov, '-t', 'raw', '-e', 'signed', '-b', str(bits), '-'],\n"
      "                     capture_output=True, check=True).stdout\n"
      "v = np.frombuffer(raw, dtype='<i2' if bits == 16 else '<i4').astype(np.int64).reshape(-1, x.shape[1])\n"
      "n, m = x.shape[0], v.shape[0] // 2\n"
      "starts = -(-np.arange(m) * n // m)\n"
      "lo, hi = np.minimum.reduceat(x, starts), np.maximum.reduceat(x, starts)\n"
      "if bits == 16: lo, hi = lo >> 16, hi >> 16\n"
      "bad = np.nonzero((lo != v[0::2]).any(axis=1) | (hi != v[1::2]).any(axis=1))[0]\n"
      "print('ok %d' % m if len(bad) == 0 else 'entry %d differs' % bad[0])\n";
  struct Case {
    int channels, bits;
    const char* synth;
    int wovBits;
  } cases[] = {{1, 16, "synth 3 pinknoise fade 0.5 3 1", 16},
               {1, 24, "synth 2.5 sine 300 pinknoise fade 1 2.5 0.5", 32},
               {2, 24, "synth 2 pinknoise sine 660 fade 0.2 2 1", 16}};
  int i = 0;
  for (const Case& c : cases) {
    const std::string path = data + "/sox" + std::to_string(i++) + ".wav";
    ASSERT_EQ(kvtest::Run("sox -n -r 44100 -c " + std::to_string(c.channels) + " -b " + std::to_string(c.bits) + " '" +
                          path + "' " + c.synth + " 2>/dev/null"),
              0);
    CFileRef* ref = CFileRef::CreateExisting(nullptr, path.c_str(), 0);
    ASSERT_NE(ref, nullptr);
    Queue(ref);
    Finish(ref);
    std::string out;
    kvtest::Run(kvtest::Python() + " -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\" '" + path + "' '" +
                    ref->GetOverviewName() + "' " + std::to_string(c.wovBits) + " 2>&1",
                &out);
    EXPECT_EQ(out, "ok " + std::to_string(ref->GetOverviewEntryCount()) + "\n") << path;
    ref->Release();
  }
}

TEST(PathPieces, FoldersNamesAndExtensions) {
  using namespace kv::audio;
  struct Case {
    std::string path, folder, name;
  } cases[] = {{"/a/b.wav", "/a/", "b.wav"}, {"/a/", "/a/", ""}, {"C:x.wav", "C:", "x.wav"}, {"x.wav", "", "x.wav"},
               {"c:\\p\\q.WOV", "c:\\p\\", "q.WOV"}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetPathFolder(c.path), c.folder) << c.path;
    EXPECT_EQ(GetPathFileName(c.path), c.name) << c.path;
  }
  EXPECT_EQ(AddBackslash(""), "/");
  EXPECT_EQ(AddBackslash("/a"), "/a/");
  EXPECT_EQ(AddBackslash("/a/"), "/a/");
  EXPECT_EQ(SetPathFileName("/a/b.wav", "c.WOV"), "/a/c.WOV");
  std::string p = "/a.b/c.wav", old;
  EXPECT_TRUE(SetPathExtension(p, "WOV", &old));
  EXPECT_EQ(p, "/a.b/c.WOV");
  EXPECT_EQ(old, ".wav");
  p = "/a.b/c";
  EXPECT_TRUE(SetPathExtension(p, ".WOV", &old));
  EXPECT_EQ(p, "/a.b/c.WOV");
  EXPECT_EQ(old, "");
  for (std::string bad : {"", "C:", "/a/"}) EXPECT_FALSE(SetPathExtension(bad, ".x")) << bad;
}

}  // namespace
