// The sound of media files that ffmpeg and sox make here, imported through the filter graph.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/audprogress.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/base/filesys.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/tests/datafolderdoc.h"
#include "testing/mediaserver.h"
#include "testing/peers.h"

namespace {

struct ClipDeleter {
  void operator()(CAudEvent* clip) const { CAudEvent::Destroy(clip); }
};
using ClipPtr = std::unique_ptr<CAudClip, ClipDeleter>;
ClipPtr NewClip() { return ClipPtr(CAudClip::CreateClip()); }

// Cancels at the n-th report (0: never).
class Canceller final : public CAudProgressAdvise {
 public:
  explicit Canceller(int at) : m_at(at) {}
  int OnProgress(LONG, LONG total, const char*, int) override {
    if (total == 0) return 1;
    return ++m_calls == m_at ? 0 : 1;
  }
  int m_calls = 0;

 private:
  int m_at;
};

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> out;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') out.insert(e->d_name);
    }
    ::closedir(d);
  }
  return out;
}

class MediaImportTest : public kvtest::EngineFilesTest {
 protected:
  void SetUp() override {
    kvtest::EngineFilesTest::SetUp();
    // The engine's surroundings have a registry of their own: the decoders are registered there.
    ASSERT_EQ(kvtest::RegisterMediaServer(), S_OK);
    if (!kvtest::HaveTool("ffmpeg -version")) KV_MISSING_PEER("ffmpeg is not installed");
    if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
    doc = std::make_unique<kvtest::DataFolderDoc>(data);
    media = dir.File("media");
    ::mkdir(media.c_str(), 0755);
  }
  void TearDown() override {
    AudSetProgressAdvise(nullptr);
    kvtest::EngineFilesTest::TearDown();
  }
  std::string Make(const std::string& name, const std::string& command) {
    const std::string path = media + "/" + name;
    EXPECT_EQ(kvtest::Run(command + " '" + path + "' >/dev/null 2>&1"), 0) << command;
    return path;
  }
  std::string Ffmpeg(const std::string& name, const std::string& args) {
    return Make(name, "ffmpeg -nostdin -y -loglevel error " + args);
  }
  // Frames of the file as libsndfile reads them, channels interleaved.
  static std::vector<short> Sndfile(const std::string& path, int* channels) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return {};
    std::vector<short> out(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_short(f, out.data(), info.frames);
    sf_close(f);
    *channels = info.channels;
    return out;
  }
  std::unique_ptr<kvtest::DataFolderDoc> doc;
  std::string media;
};

TEST_F(MediaImportTest, StereoFlacIntoTwoMonoClips) {
  const std::string flac = media + "/st.flac";
  ASSERT_EQ(kvtest::Run("sox -n -r 44100 -b 16 -c 2 '" + flac + "' synth 2 sine 440 sine 1000 2>/dev/null"), 0);
  ClipPtr left = NewClip();
  ClipPtr right = NewClip();
  ASSERT_EQ(left->ImportMediaFile(doc.get(), flac.c_str(), right.get(), 0, 0, nullptr), S_OK) << std::hex << _theAudHR;
  ASSERT_EQ(left->GetRegionCount(), 1);
  ASSERT_EQ(right->GetRegionCount(), 1);
  EXPECT_EQ(left->GetInterleave(), 1u);
  EXPECT_EQ(right->GetInterleave(), 1u);
  EXPECT_EQ(left->GetImp()->GetRegion(0)->GetPosition(), 0);
  EXPECT_EQ(left->GetDuration(), 88200);
  EXPECT_EQ(right->GetDuration(), 88200);
  int channels = 0;
  const std::vector<short> ref = Sndfile(flac, &channels);
  ASSERT_EQ(channels, 2);
  ASSERT_EQ(ref.size(), 2u * 88200);
  std::vector<short> l(88200), r(88200);
  ASSERT_TRUE(left->GetWaveDataShort(0, 88200, l.data()));
  ASSERT_TRUE(right->GetWaveDataShort(0, 88200, r.data()));
  int differing = 0;
  for (std::size_t i = 0; i < l.size(); ++i) differing += (l[i] != ref[2 * i]) + (r[i] != ref[2 * i + 1]);
  EXPECT_EQ(differing, 0);
  // The new files are the engine's, not outside ones.
  EXPECT_FALSE(left->GetImp()->GetRegion(0)->GetFileRef()->IsExternal());

  // Without a second clip both channels go into one stereo clip.
  ClipPtr both = NewClip();
  ASSERT_EQ(both->ImportMediaFile(doc.get(), flac.c_str(), nullptr, 0, 0, nullptr), S_OK);
  EXPECT_EQ(both->GetInterleave(), 2u);
  EXPECT_EQ(both->GetDuration(), 88200);
}

TEST_F(MediaImportTest, CompressedSoundAndTheSoundOfAVideo) {
  const std::string mp3 =
      Ffmpeg("s.mp3", "-f lavfi -i sine=frequency=440:duration=3:sample_rate=44100 -c:a libmp3lame");
  ClipPtr clip = NewClip();
  ASSERT_EQ(clip->ImportMediaFile(doc.get(), mp3.c_str(), nullptr, 0, 0, nullptr), S_OK) << std::hex << _theAudHR;
  EXPECT_NEAR(clip->GetDuration(), 3 * 44100, 2000);
  // A video stream comes first: the direct connect fails and rendering finds the sound.
  const std::string avi = Ffmpeg("v.avi", "-f lavfi -i testsrc=duration=2:size=160x120:rate=10 -f lavfi -i "
                                          "sine=frequency=300:duration=2:sample_rate=22050 -c:v mjpeg -c:a pcm_s16le");
  ClipPtr sound = NewClip();
  ASSERT_EQ(sound->ImportMediaFile(doc.get(), avi.c_str(), nullptr, 0, 0, nullptr), S_OK) << std::hex << _theAudHR;
  // Resampled to the document's rate.
  EXPECT_NEAR(sound->GetDuration(), 2 * 44100, 100);
  EXPECT_EQ(sound->GetInterleave(), 1u);
}

TEST_F(MediaImportTest, StopTimeEndsTheImport) {
  const std::string flac = media + "/long.flac";
  ASSERT_EQ(kvtest::Run("sox -n -r 44100 -b 16 -c 1 '" + flac + "' synth 8 sine 440 2>/dev/null"), 0);
  ClipPtr clip = NewClip();
  LONGLONG stop = 50000000;
  ASSERT_EQ(clip->ImportMediaFile(doc.get(), flac.c_str(), nullptr, 0, 0, &stop), S_OK);
  // One stored block at most beyond 5 s.
  EXPECT_GE(clip->GetDuration(), 5 * 44100);
  EXPECT_LE(clip->GetDuration(), 5 * 44100 + 4608);
}

TEST_F(MediaImportTest, FailuresLeaveNoFilesAndTheClipsAlone) {
  const std::string flac = media + "/c.flac";
  ASSERT_EQ(kvtest::Run("sox -n -r 44100 -b 16 -c 2 '" + flac + "' synth 3 sine 440 sine 660 2>/dev/null"), 0);
  const std::string video = Ffmpeg("silent.avi", "-f lavfi -i testsrc=duration=1:size=64x48:rate=10 -c:v mjpeg");
  const std::string garbage = media + "/noise.mp3";
  kvtest::PutBytes(garbage, kvtest::Pattern(5000));
  const std::set<std::string> before = FilesIn(data);
  struct Case {
    std::string file;
    int cancelAt;
    HRESULT expected;
  } cases[] = {
      {flac, 1, E_ABORT},           // cancelled at the first report
      {flac, 0, AUDERR_BADWAVEFILE},  // replaced below: a video without sound
      {garbage, 0, VFW_E_UNKNOWN_FILE_TYPE},
      {media + "/missing.flac", 0, VFW_E_NOT_FOUND_FILE},
  };
  cases[1].file = video;
  for (const Case& c : cases) {
    Canceller sink(c.cancelAt);
    AudSetProgressAdvise(&sink);
    ClipPtr left = NewClip();
    ClipPtr right = NewClip();
    EXPECT_EQ(left->ImportMediaFile(doc.get(), c.file.c_str(), right.get(), 0, 0, nullptr), c.expected) << c.file;
    AudSetProgressAdvise(nullptr);
    EXPECT_EQ(left->GetRegionCount(), 0) << c.file;
    EXPECT_EQ(right->GetRegionCount(), 0) << c.file;
    EXPECT_EQ(FilesIn(data), before) << c.file;
  }
  // A name too long for the graph's file names.
  ClipPtr clip = NewClip();
  const std::string longName = media + "/" + std::string(300, 'a') + ".flac";
  EXPECT_EQ(clip->ImportMediaFile(doc.get(), longName.c_str(), nullptr, 0, 0, nullptr), E_INVALIDARG);
}

TEST_F(MediaImportTest, DamagedFilesEndWithAResult) {
  const std::vector<std::string> files = {
      Ffmpeg("m.avi", "-f lavfi -i testsrc=duration=1:size=64x48:rate=10 -f lavfi -i "
                      "sine=duration=1:sample_rate=22050 -c:v mjpeg -c:a pcm_s16le"),
      Ffmpeg("m.mp3", "-f lavfi -i sine=duration=1:sample_rate=44100 -c:a libmp3lame"),
      Ffmpeg("m.flac", "-f lavfi -i sine=duration=1:sample_rate=44100 -c:a flac"),
  };
  std::mt19937 random(140);
  for (const std::string& file : files) {
    const std::vector<unsigned char> original = kvtest::Bytes(file);
    ASSERT_FALSE(original.empty()) << file;
    for (int round = 0; round < 12; ++round) {
      std::vector<unsigned char> bytes = original;
      const int flips = 1 + static_cast<int>(random() % 16);
      for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
      if (round % 4 == 3) bytes.resize(random() % bytes.size());
      const std::string damaged = media + "/damaged" + file.substr(file.rfind('.'));
      kvtest::PutBytes(damaged, bytes);
      ClipPtr left = NewClip();
      ClipPtr right = NewClip();
      const HRESULT hr = left->ImportMediaFile(doc.get(), damaged.c_str(), right.get(), 0, 0, nullptr);
      if (FAILED(hr)) {
        EXPECT_EQ(left->GetRegionCount(), 0);
        EXPECT_EQ(right->GetRegionCount(), 0);
      }
    }
  }
}

}  // namespace
