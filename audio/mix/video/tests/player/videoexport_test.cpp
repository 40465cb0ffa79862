// The player's sound import, AVI export and compressor list.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "audio/base/audevent.h"
#include "audio/base/audprogress.h"
#include "audio/mix/video/tests/player/player_fixture.h"
#include "base/collections.h"
#include "platform/mfc/cstring.h"

namespace playertest {
namespace {

CVideoPlayer& Player() { return TheVideoPlayer(); }

// Goes on until its report number `cancelAt` (1: the first), counting the reports.
class Progress final : public CAudProgressAdvise {
 public:
  explicit Progress(int cancel) : cancelAt(cancel) { AudSetProgressAdvise(this); }
  ~Progress() override { AudSetProgressAdvise(nullptr); }
  int OnProgress(LONG done, LONG total, const char* caption, int) override {
    if (done == 0 && total == 0) return 1;  // the end of the report
    this->caption = caption;
    return ++reports == cancelAt ? 0 : 1;
  }
  int cancelAt;
  int reports = 0;
  std::string caption;
};

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// What is left in the folder besides the given names.
int OtherFiles(const kvtest::TempDir& dir, std::initializer_list<std::string> known) {
  int others = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    bool listed = false;
    for (const std::string& name : known) listed = listed || entry.path().filename() == name;
    others += listed ? 0 : 1;
  }
  return others;
}

class ExportTest : public PlayerTest {
 protected:
  HRESULT Export(const std::string& avi, const std::string& wav, int codec = 7) {
    CVideoPlayer::COMPRESSION_OPTIONS options;
    EXPECT_EQ(CreateFFmpegVideoEncoder(codec, &options.pVideoCompressor), S_OK);
    const HRESULT hr = Player().ExportAVI(nullptr, avi.c_str(), options, nullptr, CString(wav.c_str()));
    if (options.pVideoCompressor != nullptr) options.pVideoCompressor->Release();
    return hr;
  }
};

TEST_F(ExportTest, AnEmptyTrackWritesNothing) {
  Progress progress(0);
  EXPECT_EQ(Export(dir.File("out.avi"), ""), S_OK);
  EXPECT_FALSE(Exists(dir.File("out.avi")));
  EXPECT_EQ(progress.reports, 0);
  play.document = nullptr;
  EXPECT_EQ(Export(dir.File("out.avi"), ""), E_POINTER);
}

TEST_F(ExportTest, TheTrackAndTheWavBecomeOneAviOfTheTracksLength) {
  if (kvtest::Run("sox --version >/dev/null 2>&1") != 0) KV_MISSING_PEER("sox is not installed");
  const std::string wav = dir.File("sound.wav");
  ASSERT_EQ(kvtest::Run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 3 sine 440 2>/dev/null"), 0);
  AddClip(MakeClip("clip.avi", 2, false))->SetTrim(0, 16000000);  // 40 pictures
  Progress progress(0);
  const std::string avi = dir.File("out.avi");
  ASSERT_EQ(Export(avi, wav), S_OK);
  EXPECT_EQ(progress.caption, "Exportiere als AVI");
  EXPECT_GE(progress.reports, 2);
  std::string probed;
  ASSERT_EQ(kvtest::Run("ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,nb_read_frames "
                        "-of csv=p=0 '" + avi + "'",
                        &probed),
            0);
  EXPECT_EQ(probed.rfind("mjpeg,video,40\npcm_s16le,audio,", 0), 0u) << probed;
  // Nothing of the export's own is left beside it.
  EXPECT_EQ(OtherFiles(dir, {"out.avi", "sound.wav", "clip.avi"}), 0);
}

TEST_F(ExportTest, ACancelLeavesWhatWasThere) {
  AddClip(MakeClip("clip.avi", 2, false));
  const std::string avi = dir.File("out.avi");
  struct Case {
    int cancelAt;
    HRESULT expected;
  };
  for (const Case& c : {Case{1, S_OK}, Case{2, E_ABORT}}) {
    {
      std::ofstream earlier(avi, std::ios::binary);
      earlier << "an earlier file";
    }
    Progress progress(c.cancelAt);
    EXPECT_EQ(Export(avi, ""), c.expected) << c.cancelAt;
    EXPECT_EQ(Contents(avi), "an earlier file") << c.cancelAt;
    EXPECT_EQ(OtherFiles(dir, {"out.avi", "clip.avi"}), 0) << c.cancelAt;
  }
  // Without an earlier file a cancel leaves none.
  std::remove(avi.c_str());
  Progress progress(2);
  EXPECT_EQ(Export(avi, ""), E_ABORT);
  EXPECT_FALSE(Exists(avi));
}

TEST_F(ExportTest, TheCompressorsAreTheLibrarysEncodersAndPcm) {
  CDict<IMoniker*, CString*> video, audio;
  EXPECT_EQ(CVideoPlayer::EnumerateCompressors(video, audio), S_FALSE);
  std::vector<std::string> names;
  for (CDict<IMoniker*, CString*>* list : {&video, &audio}) {
    for (int i = 0; i < list->GetCount(); ++i) {
      IMoniker* moniker = nullptr;
      CString* name = nullptr;
      ASSERT_TRUE(list->GetEntryAt(i, &moniker, &name));
      names.emplace_back(static_cast<const char*>(*name));
      // A picture compressor's moniker makes an encoder the export takes.
      IBaseFilter* filter = nullptr;
      const HRESULT made = moniker->BindToObject(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
      EXPECT_EQ(SUCCEEDED(made), list == &video) << *name;
      if (filter != nullptr) filter->Release();
      moniker->Release();
      delete name;
    }
    list->RemoveAll();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"FFV1 Compressor", "MJPEG Compressor", "MPEG-4 Compressor", "PCM"}));
}

TEST_F(PlayerTest, TheClipsSoundBecomesTwoMonoEvents) {
  CVideoClip* silent = AddClip(MakeClip("silent.avi", 1, false));
  CAudEvent* event = nullptr;
  EXPECT_EQ(Player().ImportAudio(nullptr, silent, &event, nullptr), S_OK);
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(Player().ImportAudio(nullptr, nullptr, &event, nullptr), S_OK);

  const std::string avi = MakeClip("sound.avi", 1, true);
  CVideoClip* clip = AddClip(avi);
  ASSERT_EQ(clip->GetAudioMediaType()->majortype, MEDIATYPE_Audio);
  // A sound stream that is not sound.
  CVideoClip odd(*clip);
  CMediaType notSound(&MEDIATYPE_Video);
  odd.SetMediaTypes(*clip->GetSourceMediaType(), *clip->GetVideoMediaType(), notSound);
  EXPECT_EQ(Player().ImportAudio(nullptr, &odd, &event, nullptr), E_INVALIDARG);
  EXPECT_EQ(event, nullptr);

  CAudEvent* second = nullptr;
  ASSERT_EQ(Player().ImportAudio(nullptr, clip, &event, &second), S_OK);
  ASSERT_NE(event, nullptr);
  ASSERT_NE(second, nullptr);
  std::string theirs;
  ASSERT_EQ(kvtest::Run("ffmpeg -nostdin -v error -i '" + avi + "' -map 0:a -f s16le -", &theirs), 0);
  const LONG frames = static_cast<LONG>(theirs.size() / 4);
  ASSERT_EQ(event->GetDuration(), frames);
  ASSERT_EQ(second->GetDuration(), frames);
  std::vector<short> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
  ASSERT_TRUE(event->GetWaveDataShort(0, frames, left.data()));
  ASSERT_TRUE(second->GetWaveDataShort(0, frames, right.data()));
  const auto* both = reinterpret_cast<const short*>(theirs.data());
  int differing = 0;
  for (LONG i = 0; i < frames; ++i) differing += (left[i] != both[2 * i]) + (right[i] != both[2 * i + 1]);
  EXPECT_EQ(differing, 0);
  CAudEvent::Destroy(event);
  CAudEvent::Destroy(second);
}

}  // namespace
}  // namespace playertest
