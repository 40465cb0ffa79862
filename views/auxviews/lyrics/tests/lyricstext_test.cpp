// The lyrics text model on tracks of notes: splitting, building, writing back with undo, the
// syllable table and hyphenation with the system's German dictionary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/selection/tests/selection_fixture.h"
#include "app/undo/undoaction.h"
#include "base/ui/uiservices.h"
#include "views/auxviews/lyrics/hyphenator.h"
#include "views/auxviews/lyrics/lyricstext.h"

namespace {

using kv::lyrics::ApplyLyricsText;
using kv::lyrics::ApplyResult;
using kv::lyrics::BuildLyricsText;
using kv::lyrics::SplitLyricsText;

struct Lyric {
  TIME tick;
  std::string text;
  bool operator==(const Lyric&) const = default;
};

class LyricsTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    kvtest::SelectionTest::SetUp();
    kv::app::InstallUiServices();
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
  }
  void TearDown() override {
    kv::lyrics::FailInsertForTesting(0);
    doc->holder = nullptr;
    holder.reset();
    kvtest::SelectionTest::TearDown();
  }
  std::vector<Lyric> Lyrics(CTrack* on = nullptr) {
    std::vector<Lyric> out;
    CTrack* t = on != nullptr ? on : seq->GetTrack(0);
    for (int s = 0; s < t->GetStreams()->GetCount(); ++s) {
      CStream* stream = t->GetStreams()->GetItem(s);
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        TIME tick = 0;
        const CEvent* e = stream->GetEventAtTicks(i, &tick);
        if (e->GetKind() == CEvent::kLyric) out.push_back({tick, e->GetText()});
      }
    }
    std::stable_sort(out.begin(), out.end(), [](const Lyric& a, const Lyric& b) { return a.tick < b.tick; });
    return out;
  }
  std::string Text(std::vector<LyricSpan>* table = nullptr) {
    std::string text;
    std::vector<LyricSpan> spans;
    EXPECT_TRUE(BuildLyricsText(seq->GetTrack(0), &text, table != nullptr ? table : &spans));
    return text;
  }
  ApplyResult Apply(const std::string& text) { return ApplyLyricsText(doc.get(), seq->GetTrack(0), text); }

  std::unique_ptr<CDocSelection> holder;
};

TEST(SplitLyricsText, TokensKeepTheirHyphenAndLineBreak) {
  std::string out;
  EXPECT_TRUE(SplitLyricsText("  Hal-lo\r\n  Welt  ", &out));
  EXPECT_EQ(out, std::string("Hal-\0lo\n\0Welt\0\0", 15));
  const struct {
    const char* text;
    bool japanese;
    std::vector<std::string> tokens;
  } cases[] = {
      {"", false, {}},
      {"\n\n  a  b", false, {"a", "b"}},
      {"la - la", false, {"la", "-", "la"}},
      {"a\tb", false, {"a\tb"}},
      {"a\tb", true, {"a-", "b"}},
      {"grü-ße", false, {"grü-", "ße"}},
      {"Satz. \nZwei", false, {"Satz.\n", "Zwei"}},
  };
  for (const auto& c : cases) {
    SplitLyricsText(c.text, &out, c.japanese);
    std::vector<std::string> tokens;
    for (auto t : kv::lyrics::LyricTokens(out)) tokens.emplace_back(t);
    EXPECT_EQ(tokens, c.tokens) << c.text;
  }
}

TEST_F(LyricsTest, TextBecomesSyllablesOnTheNotesAndRebuildsTheSame) {
  NoteClip(track, 0, kvtest::kBar, {0, 480, 960});
  ASSERT_EQ(Apply("Hal-lo Welt"), ApplyResult::kDone);
  EXPECT_EQ(Lyrics(), (std::vector<Lyric>{{0, "Hal-"}, {480, "lo"}, {960, "Welt"}}));
  std::vector<LyricSpan> table;
  EXPECT_EQ(Text(&table), "Hal-lo Welt");
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ((std::vector<int>{table[0].start, table[0].end, table[1].start, table[1].end, table[2].start, table[2].end}),
            (std::vector<int>{0, 4, 4, 6, 7, 11}));
  EXPECT_EQ(kv::lyrics::FindSyllableAt(table, 500), 1);
  EXPECT_EQ(kv::lyrics::FindSyllableAt(table, 960), 2);
  EXPECT_EQ(kv::lyrics::FindSyllableAt(table, -5), 0);
  EXPECT_EQ(kv::lyrics::FindSyllableAt({}, 5), -1);
  EXPECT_TRUE(std::any_of(doc->sent.begin(), doc->sent.end(), [](const kvtest::SentHint& h) { return h.hint == 14; }));
}

TEST_F(LyricsTest, PlaceholderChordsSurplusAndSentences) {
  NoteClip(track, 0, 4 * kvtest::kBar, {0, 480, 960});
  ASSERT_EQ(Apply("la - la"), ApplyResult::kDone);
  EXPECT_EQ(Lyrics(), (std::vector<Lyric>{{0, "la"}, {960, "la"}}));
  std::vector<LyricSpan> table;
  EXPECT_EQ(Text(&table), "la - la");
  EXPECT_EQ(table.size(), 3u);  // the placeholder has its record

  // Surplus syllables follow 960 apart; a sentence end gets two spaces, a line start none.
  ASSERT_EQ(Apply("Satz. Zwei\r\ndrei. vier fünf"), ApplyResult::kDone);
  EXPECT_EQ(Lyrics(), (std::vector<Lyric>{{0, "Satz."}, {480, "Zwei\n"}, {960, "drei."}, {1920, "vier"}, {2880, "fünf"}}));
  EXPECT_EQ(Text(), "Satz.  Zwei\r\ndrei.  vier fünf");
  std::string japanese;
  std::vector<LyricSpan> spans;
  ASSERT_TRUE(BuildLyricsText(seq->GetTrack(0), &japanese, &spans, true));
  EXPECT_EQ(japanese, "Satz. Zwei\r\ndrei. vier fünf");
}

TEST_F(LyricsTest, NotesCloserThanSixtyTicksTakeOneSyllable) {
  NoteClip(track, 0, kvtest::kBar, {0, 30, 480});
  ASSERT_EQ(Apply("a b"), ApplyResult::kDone);
  EXPECT_EQ(Lyrics(), (std::vector<Lyric>{{0, "a"}, {480, "b"}}));
  EXPECT_EQ(Text(), "a b");
}

TEST_F(LyricsTest, ALinkedClipGetsTheWholeTextInOneNewClip) {
  CStream* first = NoteClip(track, 0, kvtest::kBar, {0, 480, 960});
  CStream* second = NoteClip(track, kvtest::kBar, kvtest::kBar, {});
  ASSERT_TRUE(second->LinkToStoreOf(first));
  ASSERT_EQ(Apply("Hal-lo Welt"), ApplyResult::kDone);
  CTrack* t = seq->GetTrack(0);
  ASSERT_EQ(t->GetStreams()->GetCount(), 3);
  int holding = 0;
  for (int s = 0; s < 3; ++s) {
    CStream* stream = t->GetStreams()->GetItem(s);
    int lyrics = 0;
    for (int i = 0; i < stream->GetEventCount(); ++i) lyrics += stream->GetEventCopy(i).GetKind() == CEvent::kLyric;
    if (lyrics > 0) {
      ++holding;
      EXPECT_EQ(lyrics, 3);
      EXPECT_FALSE(stream->IsLinked());
    }
  }
  EXPECT_EQ(holding, 1);
  EXPECT_EQ(Lyrics(), (std::vector<Lyric>{{0, "Hal-"}, {480, "lo"}, {960, "Welt"}}));
}

TEST_F(LyricsTest, AnApplyIsOneUndoStepAndAFailureChangesNothing) {
  NoteClip(track, 0, kvtest::kBar, {0, 480, 960});
  ASSERT_EQ(Apply("eins zwei drei"), ApplyResult::kDone);
  const auto before = Lyrics();
  ASSERT_EQ(Apply("Hal-lo Welt"), ApplyResult::kDone);
  const auto after = Lyrics();
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 2);
  CUndoAction* step = doc->GetUndoHistory().GetAt(1);
  EXPECT_EQ(step->GetName(), "Gesangstext");
  ASSERT_TRUE(step->Undo());
  EXPECT_EQ(Lyrics(), before);
  ASSERT_TRUE(step->Redo());
  EXPECT_EQ(Lyrics(), after);

  kv::lyrics::FailInsertForTesting(2);
  EXPECT_EQ(Apply("a b c"), ApplyResult::kNoMemory);
  EXPECT_EQ(Lyrics(), after);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 2);
  kv::lyrics::FailInsertForTesting(0);

  const std::string tooLong(8192, 'x');
  EXPECT_EQ(Apply(tooLong), ApplyResult::kTooLong);
  EXPECT_EQ(Lyrics(), after);
  // 8,191 characters of two bytes each are within the limit.
  std::string umlauts;
  for (int i = 0; i < 8191; ++i) umlauts += "ü";
  EXPECT_EQ(Apply(umlauts), ApplyResult::kDone);
}

TEST_F(LyricsTest, ATextOverTheLimitIsNotBuilt) {
  CStream* clip = NoteClip(track, 0, kvtest::kBar, {});
  for (int i = 0; i < 2; ++i) {
    CEvent lyric(CEvent::kLyric);
    lyric.SetText(std::string(4100, 'a').c_str());
    lyric.SetXTime(i * 480);
    ASSERT_TRUE(clip->InsertEventAt(clip->GetEventCount(), &lyric));
  }
  std::string text = "stale";
  std::vector<LyricSpan> table{{0, 0, 1}};
  EXPECT_FALSE(BuildLyricsText(seq->GetTrack(0), &text, &table));
  EXPECT_TRUE(table.empty());
  EXPECT_FALSE(BuildLyricsText(nullptr, &text, &table));
}

class HyphenatorTest : public LyricsTest {
 protected:
  void TearDown() override {
    kv::lyrics::Hooks() = {};
    LyricsTest::TearDown();
  }
  std::string Hyphenated(const std::string& text, int from = 0, int to = 0) {
    std::string out;
    int end = 0;
    EXPECT_TRUE(kv::lyrics::HyphenateRange(text, from, to, kv::lyrics::kMaxTextChars, &out, &end));
    return out;
  }
};

TEST_F(HyphenatorTest, WordsGetTheirBreaksFromTheGermanDictionary) {
  ASSERT_TRUE(kv::lyrics::IsHyphenatorAvailable());
  EXPECT_EQ(Hyphenated("Hallo Welt Silbentrennung"), "Hal-lo Welt Sil-ben-tren-nung");
  EXPECT_EQ(Hyphenated("grüße"), "grü-ße");
  EXPECT_EQ(Hyphenated("Hallo, Welt.\r\nHallo"), "Hal-lo, Welt.\r\nHal-lo");
  // Only the selection.
  EXPECT_EQ(Hyphenated("Hallo Hallo", 6, 11), "Hallo Hal-lo");
  // A word of any length.
  const std::string longWord = std::string(200, 'a');
  EXPECT_EQ(Hyphenated(longWord).find('\0'), std::string::npos);

  NoteClip(track, 0, 2 * kvtest::kBar, {0, 480, 960, 1440, 1920, 2400, 2880});
  ASSERT_EQ(Apply(Hyphenated("Hallo Welt Silbentrennung")), ApplyResult::kDone);
  EXPECT_EQ(Lyrics().size(), 7u);
  EXPECT_EQ(Text(), "Hal-lo Welt Sil-ben-tren-nung");
}

TEST_F(HyphenatorTest, AMissingDictionaryOrAnOldLibraryHyphenatesNothing) {
  kv::lyrics::Hooks().dictionary = "/nonexistent/hyph.dic";
  EXPECT_FALSE(kv::lyrics::IsHyphenatorAvailable());
  std::string out = "untouched";
  int end = 0;
  EXPECT_FALSE(kv::lyrics::HyphenateRange("Hallo", 0, 0, 8191, &out, &end));
  EXPECT_EQ(out, "untouched");

  kv::lyrics::Hooks() = {};
  std::vector<std::string> shown;
  kv::lyrics::Hooks().message = [&](const char* text) { shown.emplace_back(text); };
  kv::lyrics::Hooks().major = 0;
  kv::lyrics::Hooks().minor = 5;
  EXPECT_FALSE(kv::lyrics::HyphenateRange("Hallo", 0, 0, 8191, &out, &end));
  EXPECT_EQ(shown, (std::vector<std::string>{"You need an updated hyphenator."}));
  EXPECT_EQ(out, "untouched");
  // A result over the limit leaves the text.
  kv::lyrics::Hooks() = {};
  EXPECT_FALSE(kv::lyrics::HyphenateRange("Hallo Hallo", 0, 0, 11, &out, &end));
}

}  // namespace
