// The video track's entries, its rules, its clip-list record and the measuring of clips.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "audio/mix/video/videoclip.h"
#include "platform/mfc/memfile.h"
#include "audio/base/tests/wave_test_util.h"
#include "testing/peers.h"
#include "testing/tempdir.h"

namespace {


class VideoTrackTest : public ::testing::Test {
 protected:
  // An empty file of the name: the track only asks whether it exists.
  std::string Touch(const std::string& name) {
    const std::string path = dir.File(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fclose(f);
    return path;
  }
  // A file clip of duration and frames without measuring.
  CVideoClip* Clip(CVideoClipTrack& track, const std::string& path, LONGLONG duration = 40000000, LONG frames = 100) {
    CVideoClip* clip = nullptr;
    EXPECT_EQ(track.AddClip(path.c_str(), &clip, FALSE), S_OK) << path;
    if (clip != nullptr) {
      clip->SetDuration(duration, TRUE);
      clip->SetFrameCount(frames);
    }
    return clip;
  }
  static std::vector<unsigned char> Saved(const CVideoClipTrack& track) {
    CMemFile file;
    EXPECT_EQ(track.SaveClips(file), S_OK);
    const auto length = static_cast<std::size_t>(file.GetLength());
    std::vector<unsigned char> bytes(length);
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(length));
    return bytes;
  }
  static HRESULT Load(CVideoClipTrack& track, std::vector<unsigned char> bytes) {
    CMemFile file;
    if (!bytes.empty()) file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    return track.LoadClips(file, FALSE);
  }
  kvtest::TempDir dir;
};

TEST_F(VideoTrackTest, TypesFromTheExtension) {
  const struct {
    const char* name;
    int type;
  } cases[] = {{"a/b.AVI", 1}, {"x.avi", 1}, {"c:\\f\\m.mpg", 2}, {"m.MOV", 3}, {"m.mkv", 0}, {"dir.avi/none", 0}};
  for (const auto& c : cases) {
    HRESULT hr = E_FAIL;
    CVideoClip clip(c.name, &hr, FALSE);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(clip.GetClipType(), c.type) << c.name;
    EXPECT_FALSE(clip.IsNull());
    EXPECT_FALSE(clip.IsValid()) << "not measured";
  }
  const CVideoClip gap;
  EXPECT_TRUE(gap.IsNull());
  EXPECT_TRUE(gap.IsValid());
  EXPECT_EQ(gap.GetClipType(), 1);
  // A name cut to fit would name another file.
  CVideoClipTrack track;
  const std::string longName = std::string(300, 'n') + ".avi";
  EXPECT_EQ(track.AddClip(longName.c_str(), nullptr, FALSE), E_INVALIDARG);
  EXPECT_EQ(track.AddClip((std::string(259, 'n') + ".avi").c_str(), nullptr, FALSE), S_OK);
}

TEST_F(VideoTrackTest, WhatATrackAccepts) {
  CVideoClipTrack mpg;
  ASSERT_EQ(mpg.AddClip("one.mpg", nullptr, FALSE), S_OK);
  EXPECT_EQ(mpg.AddClip("two.mpg", nullptr, FALSE), E_INVALIDARG);
  EXPECT_EQ(mpg.AddClip(nullptr, nullptr, FALSE), E_INVALIDARG);
  EXPECT_EQ(mpg.GetClipCount(TRUE), 1);

  CVideoClipTrack avi;
  ASSERT_EQ(avi.AddClip("one.avi", nullptr, FALSE), S_OK);
  EXPECT_EQ(avi.AddClip(nullptr, nullptr, FALSE), S_OK);
  EXPECT_EQ(avi.AddClip("two.AVI", nullptr, FALSE), S_OK);
  EXPECT_EQ(avi.AddClip("three.mov", nullptr, FALSE), E_INVALIDARG);
  EXPECT_EQ(avi.GetClipCount(TRUE), 3);
  EXPECT_EQ(avi.GetClipCount(FALSE), 2);
  EXPECT_EQ(avi.GetActiveClip(), 2);
  // Removing the last file clip takes the gaps with it.
  EXPECT_EQ(avi.RemoveClipAt(2), S_OK);
  EXPECT_EQ(avi.RemoveClipAt(0), S_OK);
  EXPECT_EQ(avi.GetClipCount(TRUE), 0);
  EXPECT_EQ(avi.GetActiveClip(), -1);
}

TEST_F(VideoTrackTest, MovingAClipSizesTheGapInFront) {
  CVideoClipTrack track;
  CVideoClip* clip = Clip(track, "m.avi");
  ASSERT_EQ(track.MoveClip(0, 10000000), S_OK);
  ASSERT_EQ(track.GetClipCount(TRUE), 2);
  EXPECT_TRUE(track.GetClip(0)->IsNull());
  EXPECT_EQ(track.GetClip(0)->GetDuration(TRUE), 9999999);
  EXPECT_EQ(track.GetClip(0)->GetDuration(FALSE), 9999999);
  EXPECT_EQ(track.GetClip(0)->GetFrameCount(TRUE), 100LL * 9999999 / 40000000);
  EXPECT_EQ(track.GetClip(1), clip);
  EXPECT_EQ(track.GetActiveClip(), 1);
  EXPECT_EQ(track.MoveClip(1, 10000000), S_OK);
  EXPECT_EQ(track.GetClipCount(TRUE), 2);
  EXPECT_EQ(track.MoveClip(1, 0), S_OK);
  EXPECT_EQ(track.GetClipCount(TRUE), 1);
  EXPECT_EQ(track.GetClip(0), clip);
  EXPECT_EQ(track.MoveClip(0, -1), E_INVALIDARG);
  EXPECT_EQ(track.MoveClip(1, 5), E_INVALIDARG);
}

TEST_F(VideoTrackTest, TrimDurationAndFrames) {
  HRESULT hr = E_FAIL;
  CVideoClip clip("t.avi", &hr, FALSE);
  clip.SetDuration(4000000, TRUE);
  const struct {
    LONGLONG start, end;
    HRESULT expected;
  } trims[] = {{3, 2, E_INVALIDARG}, {0, 4000001, E_INVALIDARG}, {-2, -1, E_INVALIDARG}, {0, 4000000, S_OK},
               {0, 1000000, S_OK}};
  for (const auto& t : trims) EXPECT_EQ(clip.SetTrim(t.start, t.end), t.expected) << t.start << " " << t.end;
  clip.SetFrameCount(100);
  EXPECT_EQ(clip.GetFrameCount(FALSE), 25);
  EXPECT_EQ(clip.GetFrameCount(TRUE), 100);
  CVideoClip empty("e.avi", &hr, FALSE);
  empty.SetDuration(0, TRUE);
  empty.SetFrameCount(10);
  EXPECT_EQ(empty.GetFrameCount(FALSE), 0);

  CVideoClip mpg("m.mpg", &hr, FALSE);
  mpg.SetDuration(4000000, TRUE);
  EXPECT_EQ(mpg.SetTrim(0, 1000000), E_NOTIMPL);
  EXPECT_EQ(mpg.SetTrim(0, 4000000), S_OK);

  const LONGLONG d = 1000000;
  clip.SetDuration(3 * d, TRUE);
  ASSERT_EQ(clip.SetTrim(2 * d, 3 * d), S_OK);
  clip.SetDuration(d, FALSE);
  LONGLONG start = 0, end = 0;
  clip.GetTrim(&start, &end);
  EXPECT_EQ(start, d);
  EXPECT_EQ(end, d);

  // A file longer than the unmeasured mark: its untrimmed end is the whole file.
  CVideoClip longer("l.avi", &hr, FALSE);
  longer.SetDuration(6000000000LL, FALSE);
  longer.GetTrim(&start, &end);
  EXPECT_EQ(end, 6000000000LL);
  EXPECT_EQ(longer.GetDuration(FALSE), 6000000000LL);
}

TEST_F(VideoTrackTest, RecordKeepsFileClipsAndTheirPlaces) {
  CVideoClipTrack track;
  Clip(track, Touch("a.avi"));
  ASSERT_EQ(track.AddClip(nullptr, nullptr, FALSE), S_OK);
  CVideoClip* second = Clip(track, Touch("b.avi"));
  ASSERT_EQ(second->SetTrim(1000000, 3000000), S_OK);
  ASSERT_EQ(track.MoveClip(2, 50000000), S_OK);
  const std::vector<unsigned char> bytes = Saved(track);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 2);
  const std::size_t record = 2 + 8 * 3;
  EXPECT_EQ(bytes.size(), 2 + record + dir.File("a.avi").size() + 1 + record + dir.File("b.avi").size() + 1);

  CVideoClipTrack loaded;
  ASSERT_EQ(Load(loaded, bytes), S_OK);
  ASSERT_EQ(loaded.GetClipCount(TRUE), 3);
  EXPECT_EQ(loaded.GetClipCount(FALSE), 2);
  EXPECT_TRUE(loaded.GetClip(1)->IsNull());
  EXPECT_EQ(loaded.GetClip(1)->GetDuration(TRUE), 49999999);
  EXPECT_EQ(loaded.GetClip(2)->GetPosition(), 50000000);
  EXPECT_EQ(loaded.GetActiveClip(), 0);
  EXPECT_EQ(Saved(loaded), bytes);
}

TEST_F(VideoTrackTest, DamagedRecordsLeaveTheTrackEmpty) {
  CVideoClipTrack track;
  Clip(track, Touch("a.avi"));
  const std::vector<unsigned char> good = Saved(track);
  auto withLength = [&](unsigned length) {
    std::vector<unsigned char> b = good;
    b[2] = static_cast<unsigned char>(length);
    b[3] = static_cast<unsigned char>(length >> 8);
    return b;
  };
  std::vector<unsigned char> unterminated = good;
  unterminated[4 + dir.File("a.avi").size()] = 'x';
  const std::vector<std::vector<unsigned char>> damaged = {
      {2}, {}, {1, 0}, withLength(0), withLength(265), withLength(60000), unterminated,
      std::vector<unsigned char>(good.begin(), good.end() - 1)};
  for (const auto& bytes : damaged) {
    CVideoClipTrack target;
    Clip(target, "kept.avi");
    EXPECT_EQ(Load(target, bytes), E_FAIL) << bytes.size();
    EXPECT_EQ(target.GetClipCount(TRUE), 0);
    EXPECT_EQ(target.GetActiveClip(), -1);
  }
  CVideoClipTrack empty;
  EXPECT_EQ(Load(empty, {0, 0}), S_OK);
  EXPECT_EQ(empty.GetClipCount(TRUE), 0);
}

TEST_F(VideoTrackTest, MissingFilesBecomeGaps) {
  CVideoClipTrack track;
  CVideoClip* first = Clip(track, Touch("a.avi"));
  ASSERT_EQ(first->SetTrim(0, 2000000), S_OK);
  Clip(track, Touch("b.avi"));
  const std::vector<unsigned char> bytes = Saved(track);
  std::remove(dir.File("a.avi").c_str());
  CVideoClipTrack loaded;
  ASSERT_EQ(Load(loaded, bytes), S_FALSE);
  ASSERT_EQ(loaded.GetClipCount(TRUE), 2);
  EXPECT_TRUE(loaded.GetClip(0)->IsNull());
  EXPECT_EQ(loaded.GetClip(0)->GetDuration(FALSE), 2000000);
  EXPECT_EQ(loaded.GetActiveClip(), 1);
  // The next save no longer names it.
  const std::vector<unsigned char> again = Saved(loaded);
  EXPECT_EQ(again[0], 1);
  std::remove(dir.File("b.avi").c_str());
  CVideoClipTrack none;
  EXPECT_EQ(Load(none, bytes), S_FALSE);
  EXPECT_EQ(none.GetClipCount(TRUE), 0);
}

TEST_F(VideoTrackTest, MutatedRecordsLoadWholeOrNotAtAll) {
  CVideoClipTrack track;
  Clip(track, Touch("a.avi"));
  ASSERT_EQ(track.AddClip(nullptr, nullptr, FALSE), S_OK);
  Clip(track, Touch("b.avi"));
  ASSERT_EQ(track.MoveClip(2, 70000000), S_OK);
  const std::vector<unsigned char> good = Saved(track);
  std::mt19937 random(120);
  for (int round = 0; round < 400; ++round) {
    std::vector<unsigned char> bytes = good;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
    if (round % 5 == 0) bytes.resize(random() % bytes.size());
    CVideoClipTrack loaded;
    const HRESULT hr = Load(loaded, bytes);
    // E_INVALIDARG: a mutated name that the track's rules refuse.
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE || hr == E_FAIL || hr == E_INVALIDARG) << std::hex << hr;
    if (FAILED(hr)) {
      EXPECT_EQ(loaded.GetClipCount(TRUE), 0);
    }
    EXPECT_LE(loaded.GetClipCount(FALSE), loaded.GetClipCount(TRUE));
  }
}

TEST_F(VideoTrackTest, MeasuringAClipAsFfprobeDoes) {
  if (kvtest::Run("ffmpeg -version >/dev/null 2>&1") != 0) KV_MISSING_PEER("ffmpeg is not installed");
  const std::string avi = dir.File("m.avi");
  ASSERT_EQ(kvtest::Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=2:size=64x48:rate=10 "
                        "-f lavfi -i sine=duration=2 -c:v mjpeg -c:a pcm_s16le '" + avi + "'"),
            0);
  std::string probed;
  ASSERT_EQ(kvtest::Run("ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
                  "-of csv=p=0 '" + avi + "'",
                  &probed),
            0);
  CVideoClipTrack track;
  CVideoClip* clip = nullptr;
  ASSERT_EQ(track.AddClip(avi.c_str(), &clip, TRUE), S_OK);
  EXPECT_TRUE(clip->IsValid());
  EXPECT_EQ(clip->GetDuration(TRUE), 20000000);
  EXPECT_EQ(clip->GetFrameCount(TRUE), std::stoi(probed));
  EXPECT_EQ(clip->GetFrameCount(TRUE), 20);
  LONGLONG start = 0, end = 0;
  clip->GetTrim(&start, &end);
  EXPECT_EQ(end, 20000000);
  EXPECT_EQ(clip->GetVideoMediaType()->majortype, MEDIATYPE_Video);
  EXPECT_EQ(clip->GetAudioMediaType()->majortype, MEDIATYPE_Audio);
  EXPECT_EQ(clip->GetSourceMediaType()->majortype, MEDIATYPE_Stream);

  const std::string silent = dir.File("s.avi");
  ASSERT_EQ(kvtest::Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=1:size=32x32:rate=5 "
                        "-c:v mjpeg '" + silent + "'"),
            0);
  HRESULT hr = E_FAIL;
  CVideoClip quiet(silent.c_str(), &hr, TRUE);
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(quiet.IsValid());
  EXPECT_EQ(quiet.GetAudioMediaType()->majortype, GUID_NULL);
  EXPECT_EQ(quiet.GetFrameCount(TRUE), 5);
  // A file that is no media file is refused by a validating track.
  EXPECT_NE(track.AddClip(dir.File("none.avi").c_str(), nullptr, TRUE), S_OK);
  EXPECT_EQ(track.GetClipCount(TRUE), 1);
  EXPECT_EQ(CVideoPlayer::GetClipMediaProperties(nullptr), E_POINTER);
}

}  // namespace
