#include "views/auxviews/playlist/playlistdoc.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>

#include "platform/win/clock.h"

using Song = CPlayListDoc::CSong;

namespace {

Song MakeSong(std::string path, Song::EDelayMode mode = Song::kNoDelay, int delay = 0) {
  Song song;
  song.m_strPath = std::move(path);
  song.m_eDelayMode = mode;
  song.m_nDelay = delay;
  return song;
}

TEST(PlayListFileTest, LinesReadAsTheirPathAndPause) {
  struct Case {
    const char* line;
    const char* path;
    Song::EDelayMode mode;
    int delay;
  };
  const Case cases[] = {
      {"/m/Songs/My Song.kvp 5 0", "/m/Songs/My Song.kvp", Song::kWaitSeconds, 5},
      {"song.kvp -1 0", "song.kvp", Song::kWaitKey, 0},
      {"  x.mid 0 0  ", "x.mid", Song::kNoDelay, 0},
      {"a.b/c d.kvp", "a.b/c d.kvp", Song::kNoDelay, 0},
      {"big.kvp 99999999999 0", "big.kvp", Song::kWaitSeconds, 2147483647},
      {"neg.kvp -99999999999 0", "neg.kvp", Song::kWaitKey, 0},
  };
  for (const Case& c : cases) {
    std::vector<Song> songs;
    ASSERT_TRUE(CPlayListDoc::ReadSongs(std::string(c.line) + "\r\n", songs)) << c.line;
    ASSERT_EQ(songs.size(), 1u) << c.line;
    EXPECT_EQ(songs[0], MakeSong(c.path, c.mode, c.delay)) << c.line;
  }
}

TEST(PlayListFileTest, SkipsLinesWithoutADotAndBlankLines) {
  std::vector<Song> songs;
  ASSERT_TRUE(CPlayListDoc::ReadSongs("\r\n\nno dot here 5 0\r\n\r\none.kvp 0 0\rtwo.mid 3 0", songs));
  ASSERT_EQ(songs.size(), 2u);
  EXPECT_EQ(songs[0].m_strPath, "one.kvp");
  EXPECT_EQ(songs[1], MakeSong("two.mid", Song::kWaitSeconds, 3));
}

TEST(PlayListFileTest, WritesEachSongAsALineAndZeroSecondsReadBackAsNoPause) {
  const std::vector<Song> songs = {MakeSong("/a/x.kvp", Song::kWaitSeconds, 0), MakeSong("b.mid", Song::kWaitKey),
                                   MakeSong("c.kvp", Song::kWaitSeconds, 7)};
  const std::string bytes = CPlayListDoc::WriteSongs(songs);
  EXPECT_EQ(bytes, "/a/x.kvp 0 0\r\nb.mid -1 0\r\nc.kvp 7 0\r\n");
  std::vector<Song> back;
  ASSERT_TRUE(CPlayListDoc::ReadSongs(bytes, back));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0], MakeSong("/a/x.kvp", Song::kNoDelay, 0));
  EXPECT_EQ(back[1], songs[1]);
  EXPECT_EQ(back[2], songs[2]);
}

// Damaged files give songs that write back as they read, or a refusal that leaves the list alone.
TEST(PlayListFileTest, MutatedFilesReadAsValidSongsOrAreRefused) {
  const std::string seed = "/m/Songs/My Song.kvp 5 0\r\nsong.kvp -1 0\r\nx.mid 0 0\r\n";
  std::mt19937 random(146);
  int refused = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = seed;
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % (bytes.size() + 1);
      switch (random() % 3) {
        case 0:
          if (at < bytes.size()) bytes[at] = static_cast<char>(random() % 256);
          break;
        case 1:
          bytes.insert(at, 1, static_cast<char>(random() % 256));
          break;
        default:
          if (at < bytes.size()) bytes.erase(at, 1);
      }
    }
    std::vector<Song> songs = {MakeSong("kept.kvp")};
    if (!CPlayListDoc::ReadSongs(bytes, songs)) {
      ++refused;
      ASSERT_EQ(songs.size(), 1u);
      EXPECT_EQ(songs[0].m_strPath, "kept.kvp");
      continue;
    }
    for (const Song& song : songs) {
      EXPECT_NE(song.m_strPath.find('.'), std::string::npos);
      EXPECT_EQ(song.m_strPath.find_first_of("\r\n"), std::string::npos);
      EXPECT_GE(song.m_nDelay, 0);
      EXPECT_TRUE(song.m_eDelayMode == Song::kWaitSeconds ? song.m_nDelay > 0 : song.m_nDelay == 0);
    }
    std::vector<Song> again;
    ASSERT_TRUE(CPlayListDoc::ReadSongs(CPlayListDoc::WriteSongs(songs), again));
    EXPECT_EQ(again, songs);
  }
  EXPECT_GT(refused, 0) << "a NUL byte makes no list";
}

// The pause's countdown on a clock that moves 400 ms with every update of the window.
TEST(PlayListCountDownTest, ShowsTheSecondsUntilTheEndAndStopsWhenCancelled) {
  kv::ManualClock clock(5000);
  kv::ScopedClockForTesting installed(clock);
  struct Shown {
    int position, total;
    std::string text;
    BOOL cancel;
  };
  std::vector<Shown> shown;
  int cancelAt = -1;
  auto show = [&](int position, int total, const char* text, BOOL withCancel) {
    shown.push_back({position, total, text != nullptr ? text : "", withCancel});
    clock.Advance(400);
    return static_cast<int>(shown.size()) == cancelAt ? FALSE : TRUE;
  };
  EXPECT_TRUE(kv::playlist::CountDown(2, TRUE, show));
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[0].text, "2 Sekunden warten");
  EXPECT_TRUE(shown[0].cancel);
  for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
    EXPECT_EQ(shown[i].position, static_cast<int>(i) * 2000) << i;
    EXPECT_EQ(shown[i].total, 10000);
  }
  EXPECT_EQ(shown.back().total, 0) << "the window closes at the end";

  shown.clear();
  cancelAt = 2;
  EXPECT_FALSE(kv::playlist::CountDown(2, TRUE, show));
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown.back().total, 0) << "a cancelled countdown closes the window";

  shown.clear();
  EXPECT_TRUE(kv::playlist::CountDown(2, FALSE, show)) << "without cancel the pause runs out";
  EXPECT_EQ(shown.size(), 6u);
  EXPECT_FALSE(shown[0].cancel);

  shown.clear();
  EXPECT_TRUE(kv::playlist::CountDown(5000000, TRUE, [&](int position, int total, const char*, BOOL) {
    shown.push_back({position, total, "", TRUE});
    clock.Advance(5000000ull * 1000 / 2);
    return TRUE;
  })) << "a pause of millions of seconds still ends";
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[1].position, 5000);
}

// ---- sequencing ------------------------------------------------------------------------------

class FakePort : public kv::playlist::IPlayListPort {
 public:
  BOOL IsPlaying() override { return playing; }
  BOOL IsTransportDoc(CDocument* project) override { return project == active; }
  BOOL IsNextDoc(CDocument* project) override { return project != nullptr && project == next; }
  void SetNextDoc(CDocument* project) override { next = project; }
  void SetActiveDoc(CDocument* project) override { active = project; }
  void EndCurrentSong() override { ++ended; }
  void Play() override {
    playing = TRUE;
    played.push_back(NameOf(active));
    if (onPlay) onPlay();
  }
  CDocument* OpenFile(const std::string& path) override {
    if (path.find("missing") != std::string::npos) return nullptr;
    auto& doc = open[path];
    if (!doc) {
      doc = std::make_unique<CDocument>();
      doc->SetPathName(path.c_str());
      opened.push_back(path);
    }
    return doc.get();
  }
  CDocument* FindOpenProject(const std::string& path) override {
    auto it = open.find(path);
    return it != open.end() ? it->second.get() : nullptr;
  }
  BOOL IsProject(CDocument*) override { return TRUE; }
  void Rewind(CDocument*) override {}
  void SetSongState(CDocument* project, int state) override { states[NameOf(project)] = state; }
  void Close(CDocument* project) override {
    for (auto it = open.begin(); it != open.end(); ++it) {
      if (it->second.get() == project) {
        closed.push_back(it->first);
        if (active == project) active = nullptr;
        open.erase(it);
        return;
      }
    }
  }
  std::vector<HWND> CollectFrames(CDocument* project) override {
    collected.push_back(NameOf(project));
    return {};
  }
  void RaiseFrames(const std::vector<HWND>&) override {}
  void OrderOpenedFrames(CDocument*) override {}
  BOOL AskNextSong(BOOL withCancel) override {
    asked.push_back(withCancel);
    return askAnswer;
  }
  BOOL WaitSeconds(int seconds, BOOL) override {
    waited.push_back(seconds);
    return waitAnswer;
  }
  std::string WorkFolder() override { return "/work/songs"; }

  std::string NameOf(CDocument* doc) const {
    for (const auto& [path, d] : open) {
      if (d.get() == doc) return path;
    }
    return "";
  }

  BOOL playing = FALSE;
  CDocument* active = nullptr;
  CDocument* next = nullptr;
  int ended = 0;
  BOOL askAnswer = TRUE;
  BOOL waitAnswer = TRUE;
  std::map<std::string, std::unique_ptr<CDocument>> open;
  std::vector<std::string> opened, closed, played, collected;
  std::map<std::string, int> states;
  // What the transport does within its start.
  std::function<void()> onPlay;
  std::vector<BOOL> asked;
  std::vector<int> waited;
};

class FakeWindow : public IPlayListWindow {
 public:
  int GetSelectedLine() override { return selected; }
  void SelectSong(int index, BOOL) override { selected = index; }
  void Redraw() override { ++redraws; }
  void Reactivate() override { ++reactivated; }
  int selected = 0;
  int redraws = 0;
  int reactivated = 0;
};

class PlayListSequencingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::playlist::InstallPort(&port);
    for (const char* name : {"one.kvp", "/abs/two.kvp", "three.kvp"}) doc.InsertSong(-1, MakeSong(name));
  }
  void TearDown() override { kv::playlist::InstallPort(nullptr); }

  // The transport's events of a run that the user starts on the selected line.
  void StartOnSelection() {
    doc.OnTransportEvent(0, window);
    port.playing = TRUE;
    doc.OnTransportEvent(1, window);
  }
  // The song ends by itself; the list starts the next one, whose start runs events 0 and 1.
  void SongEnds() {
    port.playing = FALSE;
    const auto playedBefore = port.played.size();
    doc.OnTransportEvent(3, window);
    if (port.played.size() > playedBefore) {
      doc.OnTransportEvent(0, window);
      doc.OnTransportEvent(1, window);
    }
  }

  FakePort port;
  FakeWindow window;
  CPlayListDoc doc;
};

TEST_F(PlayListSequencingTest, BareNamesLieInTheWorkFolder) {
  EXPECT_EQ(doc.GetSongPath(*doc.GetSong(0)), "/work/songs/one.kvp");
  EXPECT_EQ(doc.GetSongPath(*doc.GetSong(1)), "/abs/two.kvp");
  EXPECT_EQ(doc.GetSongPath(MakeSong("C:\\x.kvp")), "C:\\x.kvp");
}

TEST_F(PlayListSequencingTest, ThreeSongsPlayInTurnAndTheRunEndsAfterTheLast) {
  port.OpenFile("/work/songs/one.kvp");
  StartOnSelection();
  EXPECT_EQ(doc.m_nPlaying, 0);
  EXPECT_EQ(doc.m_nCurrent, 1);
  EXPECT_EQ(port.opened.back(), "/abs/two.kvp") << "the next song is prepared";
  SongEnds();
  SongEnds();
  SongEnds();
  EXPECT_EQ((std::vector<std::string>{"/abs/two.kvp", "/work/songs/three.kvp"}), port.played);
  EXPECT_EQ(doc.m_nCurrent, 3);
  EXPECT_EQ(doc.m_nPlaying, 2);
  EXPECT_EQ(window.selected, 2);
  EXPECT_EQ((std::vector<std::string>{"/work/songs/one.kvp", "/abs/two.kvp"}), port.closed);
  // Each song the list opened carries its state 2.
  EXPECT_EQ((std::map<std::string, int>{{"/abs/two.kvp", 2}, {"/work/songs/three.kvp", 2}}), port.states);
}

// The program's transport reports its start (events 0 and 1) before the start returns: the
// preparing of the next song then already sees the new playing song and keeps its frames in
// front, not those of the song that just ended.
TEST_F(PlayListSequencingTest, StartReportsWithinTheStartPrepareAfterTheNewSong) {
  port.OpenFile("/work/songs/one.kvp");
  StartOnSelection();
  port.onPlay = [&] {
    doc.OnTransportEvent(0, window);
    doc.OnTransportEvent(1, window);
  };
  port.collected.clear();
  port.playing = FALSE;
  doc.OnTransportEvent(3, window);
  EXPECT_EQ(port.played, std::vector<std::string>{"/abs/two.kvp"});
  EXPECT_EQ(doc.m_nPlaying, 1);
  EXPECT_EQ(doc.m_nCurrent, 2);
  EXPECT_EQ(window.selected, 1);
  EXPECT_EQ(port.opened.back(), "/work/songs/three.kvp");
  ASSERT_FALSE(port.collected.empty());
  for (const std::string& name : port.collected) EXPECT_EQ(name, "/abs/two.kvp");
}

TEST_F(PlayListSequencingTest, RepeatWrapsToTheFirstSong) {
  doc.m_bRepeat = TRUE;
  window.selected = 2;
  port.OpenFile("/work/songs/three.kvp");
  StartOnSelection();
  EXPECT_EQ(doc.m_nCurrent, 0);
  SongEnds();
  EXPECT_EQ(port.played, std::vector<std::string>{"/work/songs/one.kvp"});
  EXPECT_EQ(doc.m_nPlaying, 0);
  EXPECT_EQ(doc.m_nCurrent, 1);
}

TEST_F(PlayListSequencingTest, ACancelledPauseEndsTheRunAsAUserStop) {
  doc.GetSong(1)->m_eDelayMode = Song::kWaitSeconds;
  doc.GetSong(1)->m_nDelay = 4;
  port.waitAnswer = FALSE;
  port.OpenFile("/work/songs/one.kvp");
  StartOnSelection();
  SongEnds();
  EXPECT_EQ(port.waited, std::vector<int>{4});
  EXPECT_TRUE(port.played.empty());
  EXPECT_EQ(doc.m_nCurrent, 3);
  EXPECT_EQ(port.closed, std::vector<std::string>{"/abs/two.kvp"}) << "the prepared song is closed";
  EXPECT_GT(window.redraws, 0);
}

TEST_F(PlayListSequencingTest, AKeyPauseAsksWithCancelBetweenSongsAndWithoutAtTheStart) {
  doc.GetSong(0)->m_eDelayMode = Song::kWaitKey;
  doc.GetSong(1)->m_eDelayMode = Song::kWaitKey;
  StartOnSelection();
  SongEnds();
  EXPECT_EQ(port.asked, (std::vector<BOOL>{FALSE, TRUE}));
  EXPECT_EQ(port.played, std::vector<std::string>{"/abs/two.kvp"});
}

TEST_F(PlayListSequencingTest, AModifiedProjectIsNeverClosed) {
  port.OpenFile("/work/songs/one.kvp")->SetModifiedFlag(TRUE);
  StartOnSelection();
  SongEnds();
  EXPECT_TRUE(port.closed.empty());
  EXPECT_NE(port.FindOpenProject("/work/songs/one.kvp"), nullptr);
}

TEST_F(PlayListSequencingTest, AnEndDuringThePreparationWaitsForIt) {
  // The prepared song's open runs the transport's end event before event 1 is done.
  struct ReentrantPort : FakePort {
    CPlayListDoc* doc = nullptr;
    IPlayListWindow* window = nullptr;
    bool fired = false;
    CDocument* OpenFile(const std::string& path) override {
      if (!fired && doc != nullptr) {
        fired = true;
        playing = FALSE;
        EXPECT_TRUE(doc->OnTransportEvent(3, *window));
        EXPECT_TRUE(played.empty()) << "nothing starts while the next song is prepared";
      }
      return FakePort::OpenFile(path);
    }
  } reentrant;
  kv::playlist::InstallPort(&reentrant);
  reentrant.OpenFile("/work/songs/one.kvp");
  reentrant.doc = &doc;
  reentrant.window = &window;
  doc.OnTransportEvent(0, window);
  doc.OnTransportEvent(1, window);
  EXPECT_EQ(reentrant.played, std::vector<std::string>{"/abs/two.kvp"});
  EXPECT_EQ(doc.m_nPlaying, 1);
}

TEST_F(PlayListSequencingTest, EventZeroWithoutASelectionStartsAtTheFirstSong) {
  window.selected = -1;
  EXPECT_TRUE(doc.OnTransportEvent(0, window));
  EXPECT_EQ(doc.m_nPlaying, 0);
  EXPECT_EQ(doc.m_nCurrent, 1);
}

TEST_F(PlayListSequencingTest, AnInactiveListClearsTheQueueAndDoesNotDrive) {
  doc.m_bActive = FALSE;
  port.next = port.OpenFile("x.kvp");
  EXPECT_FALSE(doc.OnTransportEvent(3, window));
  EXPECT_EQ(port.next, nullptr);
}

TEST_F(PlayListSequencingTest, TogglingWhilePlaying) {
  port.OpenFile("/work/songs/one.kvp");
  window.selected = 2;
  port.OpenFile("/work/songs/three.kvp");
  StartOnSelection();
  EXPECT_EQ(doc.m_nCurrent, 3);
  doc.ToggleRepeat();
  EXPECT_EQ(doc.m_nCurrent, 0) << "repeat on at the end: the first song comes next";
  doc.ToggleRepeat();
  EXPECT_EQ(doc.m_nCurrent, 3) << "repeat off again: nothing follows";
  EXPECT_EQ(port.closed, std::vector<std::string>{"/work/songs/one.kvp"});
  doc.ToggleActive();
  EXPECT_FALSE(doc.m_bActive);
  doc.ToggleActive();
  EXPECT_EQ(doc.m_nCurrent, 3) << "active again: the song after the playing one";
  doc.m_nPlaying = 0;
  doc.ToggleActive();
  doc.ToggleActive();
  EXPECT_EQ(doc.m_nCurrent, 1);
}

TEST_F(PlayListSequencingTest, NextSongEndsTheCurrentOnlyWhilePlayingAndActive) {
  doc.OnNextSong();
  EXPECT_EQ(port.ended, 0);
  port.playing = TRUE;
  doc.OnNextSong();
  EXPECT_EQ(port.ended, 1);
}

TEST_F(PlayListSequencingTest, EditsAreUndoneAndRedone) {
  const std::vector<Song> before = doc.CopySongs();
  doc.BeginEdit();
  doc.InsertSong(1, MakeSong("new.mid"));
  doc.EndEdit("Song hinzufügen");
  const std::vector<Song> after = doc.CopySongs();
  doc.BeginEdit();
  doc.GetSong(0)->m_eDelayMode = Song::kWaitSeconds;
  doc.GetSong(0)->m_nDelay = 9;
  doc.EndEdit("Delay");
  EXPECT_EQ(doc.GetUndoHistory().GetUndoMenuText().find("Delay") != std::string::npos, true)
      << doc.GetUndoHistory().GetUndoMenuText();
  doc.OnUndo();
  EXPECT_EQ(doc.CopySongs(), after);
  doc.OnUndo();
  EXPECT_EQ(doc.CopySongs(), before);
  doc.OnRedo();
  EXPECT_EQ(doc.CopySongs(), after);
  doc.BeginEdit();
  doc.EndEdit("Song löschen");
  EXPECT_TRUE(doc.GetUndoHistory().CanRedo()) << "an edit that changed nothing is no step";
}

}  // namespace
