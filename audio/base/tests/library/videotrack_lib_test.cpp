// The video track the sequencer reaches through the loaded library keeps the clips of a project's
// clip list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/engine/videoplayer.h"
#include "platform/mfc/memfile.h"
#include "testing/tempdir.h"

namespace {

TEST(Kv10audVideoTrackTest, ClipListsLoadAndSaveThroughTheLibrary) {
  kvtest::TempDir dir;
  const std::string film = dir.File("film.avi");
  std::FILE* f = std::fopen(film.c_str(), "wb");
  std::fclose(f);
  // One clip at 0, trimmed (0, 2 s).
  std::string record("\x01\x00", 2);
  const auto length = static_cast<unsigned short>(film.size() + 1);
  record.append(reinterpret_cast<const char*>(&length), 2);
  record.append(film.c_str(), film.size() + 1);
  const long long values[3] = {0, 0, 20000000};
  record.append(reinterpret_cast<const char*>(values), sizeof values);

  CVideoTrack* track = TheVideoPlayer().GetVideoTrack(nullptr);
  ASSERT_NE(track, nullptr);
  CMemFile in;
  in.Write(record.data(), static_cast<UINT>(record.size()));
  in.SeekToBegin();
  ASSERT_EQ(track->LoadClips(in, 0), S_OK);
  EXPECT_EQ(track->GetDuration(0), 20000000);
  CMemFile out;
  ASSERT_EQ(track->SaveClips(out), S_OK);
  EXPECT_EQ(out.GetLength(), record.size());
  // With the file gone the list still loads, and the clip is gone from the next save.
  std::remove(film.c_str());
  in.SeekToBegin();
  EXPECT_EQ(track->LoadClips(in, 0), S_FALSE);
  CMemFile again;
  ASSERT_EQ(track->SaveClips(again), S_OK);
  EXPECT_EQ(again.GetLength(), 2u);
}

}  // namespace
