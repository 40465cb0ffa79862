// Scripts from the language's examples, mutated by a fixed seed: every run ends normally, with a
// warning or with one error box, the endless ones through Escape, and the project still saves
// and loads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/document/docfile.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "edit/kal/kal.h"
#include "edit/kal/kalrun.h"
#include "edit/kal/tests/kal_fixture.h"
#include "platform/mfc/file.h"

namespace {

const char* const kExamples[] = {
    "(do (int i) (int s) (while (< i 10) (do (+= s i) (++ i))) s)",
    "(do 0)\n(if (> Note.Vel 100) (= Note.Vel 100))\n(message \"fertig\")",
    "(long n)\n(do (++ n) (if (== Note.Key 61) (delete)) (insert Event.Time 1 NOTE 40 100 480))\nn",
    "(switch 2 1 (message \"a\") 2 (format \"b\" 5) 2 c)",
    "(do (string s \"x\") (= s (format s 1 2 3)) (= From 960) (= Thru 1920) s)",
    "(do (dword t (makeTime 2 1 0)) (meas t) (beat t) (tick t))",
    "(do (long a -7) (/ a 2) (% a 2) (random 1 6) (- 1 2) 0x10000 'A')",
    "(do 0)\n(do (+= Note.Key 12) (= Event.Time -5) (= Note.Dur 240))\n(do (undef NOTHING) 1)",
    "(do (word w 65535) (++ w) (-- w) (&& w 1) (|| 0 w) (!= w 3))",
};

class KalMutationTest : public kvtest::KalTest {
 protected:
  void SetUp() override {
    KalTest::SetUp();
    CStream* clip = NewStream();
    for (int i = 0; i < 4; ++i) {
      CEvent note(CEvent::kNote);
      note.SetXTime(i * 480);
      note.SetDataByte(0, static_cast<BYTE>(60 + i));
      note.SetNoteVel(90 + 10 * i);
      note.SetDuration(240);
      ASSERT_TRUE(clip->InsertEventAt(clip->GetEventCount(), &note));
    }
    ASSERT_EQ(clip->SetLength(Ticks(4 * 960)), S_OK);
    Sel().SelectAllEvents(clip);
    kv::kal::KalUi ui = kv::kal::GetKalUi();
    ui.escapePressed = [this] { return kv::kal::KalEvaluationCount() - started > 1000000; };
    ui.okCancel = [](const std::string&) { return true; };
    kv::kal::InstallKalUi(ui);
  }
  std::uint64_t started = 0;
};

std::string Mutate(std::string text, std::mt19937& random) {
  static const std::string pieces[] = {"(",        ")",
                                       "\"",       " ",
                                       "\n",       ";",
                                       "0",        "-",
                                       "x",        "(while 1 (do 1))",
                                       "(delete)", "(index)",
                                       "(exit)",   "Note.Key",
                                       "99999",    "(include \"x\")"};
  const int edits = 1 + static_cast<int>(random() % 3);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const std::size_t at = random() % text.size();
    switch (random() % 3) {
      case 0:
        text.erase(at, 1 + random() % 3);
        break;
      case 1:
        text.insert(at, pieces[random() % std::size(pieces)]);
        break;
      default:
        text[at] = pieces[random() % std::size(pieces)][0];
        break;
    }
  }
  return text;
}

TEST_F(KalMutationTest, MutatedExamplesEndNormallyOrWithOneBox) {
  std::mt19937 random(20261219);
  int endedByError = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string script = Mutate(kExamples[round % std::size(kExamples)], random);
    SCOPED_TRACE(script);
    warnings.clear();
    errors.clear();
    started = kv::kal::KalEvaluationCount();
    char result[128] = "";
    ASSERT_TRUE(kv::kal::KalRun(doc.get(), script, result, sizeof result));
    EXPECT_FALSE(kv::kal::KalIsBusy());
    EXPECT_LE(errors.size(), 1u);
    EXPECT_LE(warnings.size(), 1u);
    if (!errors.empty()) {
      ++endedByError;
      EXPECT_STREQ(result, "#ERROR#");
      EXPECT_LE(errors[0].size(), 127u);
    }
  }
  EXPECT_GT(endedByError, 0);

  const std::string path =
      (std::filesystem::temp_directory_path() / ("kal_mut_" + std::to_string(::getpid()) + ".mid")).string();
  ASSERT_EQ(kv::doc::WriteSeqFile(seq, path.c_str(), CSeq::kFormatMidi1), 21);
  CSeq* loaded = CSeq::Create(nullptr);
  ASSERT_NE(loaded, nullptr);
  CFile file;
  ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
  EXPECT_EQ(loaded->LoadMidiFile(&file), 21) << std::filesystem::file_size(path);
  file.Close();
  CSeq::Destroy(loaded);
  std::filesystem::remove(path);
}

}  // namespace
