#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/ui/missingfile.h"
#include "audio/base/tests/archive_fixture.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"

namespace {

using kvtest::ClipPtr;
using Bytes = std::vector<unsigned char>;

// Message boxes recorded, file dialogs answered from a list (empty: Cancel).
class SearchDialogs final : public kv::ui::DialogService {
 public:
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string& caption, UINT) override {
    boxes.push_back(caption + ": " + text);
    return IDOK;
  }
  std::optional<BOOL> FileDialog(bool, OPENFILENAMEA& ofn) override {
    offered.push_back(ofn.lpstrFile != nullptr ? ofn.lpstrFile : "");
    if (picks.empty()) return FALSE;
    const std::string pick = picks.front();
    picks.pop_front();
    return kv::ui::FillFileResult(ofn, pick);
  }
  std::vector<std::string> boxes;
  std::vector<std::string> offered;
  std::deque<std::string> picks;
};

class MissingFileTest : public kvtest::ArchiveTestBase {
 protected:
  void SetUp() override {
    kvtest::ArchiveTestBase::SetUp();
    kv::ui::SetDialogService(&search);
    kv::audio::SetMissingFileTransfer(0);
    elsewhere = dir.File("elsewhere");
    ::mkdir(elsewhere.c_str(), 0755);
  }
  void TearDown() override {
    ::chmod(data.c_str(), 0755);
    CAudArchive::Close();
    kv::ui::testing::SetModalDriver(nullptr);
    kvtest::ArchiveTestBase::TearDown();
  }
  // A saved chunk of one clip per file, the files then moved away.
  Bytes SaveAndMove(const std::vector<std::string>& names) {
    std::vector<ClipPtr> clips;
    for (const std::string& name : names) clips.push_back(PartClip(Ramp(name, 1, 16, 100), 0, 100));
    CMemFile file;
    EXPECT_TRUE(CAudArchive::CreateChunk(file));
    for (const ClipPtr& clip : clips) EXPECT_TRUE(CAudArchive::AddToChunk(clip.get()));
    EXPECT_TRUE(CAudArchive::SaveChunk());
    clips.clear();
    for (const std::string& name : names) {
      EXPECT_EQ(::rename((data + "/" + name).c_str(), (elsewhere + "/" + name).c_str()), 0);
    }
    return Contents(file);
  }
  // The file names the chunk's references were made with.
  std::vector<std::string> Load(const Bytes& bytes) {
    Bytes copy = bytes;
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    std::vector<std::string> out;
    // The references live as long as the read implementations: list them before Close.
    EXPECT_TRUE(CAudArchive::ReadChunk(&doc, file));
    for (CFileRef* ref = CFileRef::GetFirst(); ref != nullptr; ref = ref->GetNext()) {
      out.insert(out.begin(), std::string(ref->GetFileName()) + (ref->GetFile() != nullptr ? "" : " (missing)"));
    }
    file.Detach();
    CAudArchive::Close();
    return out;
  }
  // Answers the question with the buttons in turn; counts the questions.
  void Answer(std::vector<int> buttons) {
    auto queue = std::make_shared<std::deque<int>>(buttons.begin(), buttons.end());
    kv::ui::testing::SetModalDriver([this, queue](HWND modal) {
      char text[300] = {0};
      ::GetDlgItemTextA(modal, 1003, text, sizeof(text));
      questions.push_back(text);
      if (queue->empty()) return false;
      PostMessageA(modal, WM_COMMAND, static_cast<WPARAM>(queue->front()), 0);
      queue->pop_front();
      return true;
    });
  }
  SearchDialogs search;
  std::string elsewhere;
  std::vector<std::string> questions;
};

TEST_F(MissingFileTest, TheFolderOfTheFirstFindServesTheOthers) {
  const Bytes bytes = SaveAndMove({"a.wav", "b.wav", "c.wav"});
  Answer({IDOK});
  search.picks = {elsewhere + "/a.wav"};
  const auto made = Load(bytes);
  EXPECT_EQ(questions, std::vector<std::string>{"'" + data + "/a.wav'"});
  EXPECT_EQ(search.offered, std::vector<std::string>{data + "/a.wav"});
  EXPECT_EQ(made, (std::vector<std::string>{data + "/a.wav", data + "/b.wav", data + "/c.wav"}));
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    EXPECT_TRUE(FileExists(data + "/" + name)) << name;
    EXPECT_TRUE(FileExists(elsewhere + "/" + name)) << name;  // copied, not moved
  }
  EXPECT_TRUE(search.boxes.empty());
}

TEST_F(MissingFileTest, NoToAllSilencesTheRestOfThisLoadOnly) {
  const Bytes bytes = SaveAndMove({"a.wav", "b.wav"});
  Answer({1002, 1002});
  EXPECT_EQ(Load(bytes), (std::vector<std::string>{data + "/a.wav (missing)", data + "/b.wav (missing)"}));
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_TRUE(search.offered.empty());
  EXPECT_EQ(Load(bytes).size(), 2u);
  EXPECT_EQ(questions.size(), 2u);
}

TEST_F(MissingFileTest, AFileOfAnotherNameIsQuestionedAndTheDialogOpensAgain) {
  const Bytes bytes = SaveAndMove({"a.wav"});
  Ramp(elsewhere + "/other.wav", 1, 16, 10);
  Answer({IDOK});
  search.picks = {elsewhere + "/other.wav", elsewhere + "/A.WAV"};
  ASSERT_EQ(::rename((elsewhere + "/a.wav").c_str(), (elsewhere + "/A.WAV").c_str()), 0);
  const auto made = Load(bytes);
  ASSERT_EQ(search.boxes.size(), 1u);
  EXPECT_EQ(search.boxes[0],
            "Eventuell falsche Datei: Die von Ihnen gew\xC3\xA4hlte Datei hat einen anderen Namen als das Original. Bitte "
            "suchen Sie die richtige Datei.");
  // The second dialog starts at the expected name in the folder of the wrong pick.
  EXPECT_EQ(search.offered, (std::vector<std::string>{data + "/a.wav", elsewhere + "/a.wav"}));
  // A name differing only in case is the file; it is copied under the stored name.
  EXPECT_EQ(made, std::vector<std::string>{data + "/a.wav"});
}

TEST_F(MissingFileTest, AMoveThatCannotWriteUsesTheFileWhereItLies) {
  const Bytes bytes = SaveAndMove({"a.wav"});
  if (::geteuid() == 0) {
    // A read-only folder does not stop root; a dangling link in the way of the name does.
    ASSERT_EQ(::symlink((dir.File("nothing") + "/x").c_str(), (data + "/a.wav").c_str()), 0);
  } else {
    ::chmod(data.c_str(), 0555);
  }
  kv::audio::SetMissingFileTransfer(1);
  Answer({IDOK});
  search.picks = {elsewhere + "/a.wav"};
  EXPECT_EQ(Load(bytes), std::vector<std::string>{elsewhere + "/a.wav"});
  ASSERT_EQ(search.boxes.size(), 1u);
  EXPECT_EQ(search.boxes[0], "Verschieben der Datei: Verschieben der Datei nach '" + data +
                                 "/a.wav' ist fehlgeschlagen! Die Datei wird am Ort verwendet.");
  EXPECT_TRUE(FileExists(elsewhere + "/a.wav"));
}

TEST_F(MissingFileTest, AMoveTakesTheFileAndNeverReplacesOne) {
  const Bytes bytes = SaveAndMove({"a.wav"});
  kv::audio::SetMissingFileTransfer(1);
  Answer({IDOK});
  search.picks = {elsewhere + "/a.wav"};
  EXPECT_EQ(Load(bytes), std::vector<std::string>{data + "/a.wav"});
  EXPECT_FALSE(FileExists(elsewhere + "/a.wav"));
  // Neither a copy nor a move writes over a file.
  Ramp(elsewhere + "/x.wav", 1, 16, 5);
  Ramp("x.wav", 1, 16, 7);
  const auto before = kvtest::Bytes(data + "/x.wav");
  EXPECT_FALSE(kv::audio::CopyToNewFile(elsewhere + "/x.wav", data + "/x.wav"));
  EXPECT_FALSE(kv::audio::MoveToNewFile(elsewhere + "/x.wav", data + "/x.wav"));
  EXPECT_EQ(kvtest::Bytes(data + "/x.wav"), before);
  EXPECT_TRUE(FileExists(elsewhere + "/x.wav"));
}

// The copy tells its progress piece by piece up to the file's size; a cancel ends it with no
// file made and the source untouched.
TEST_F(MissingFileTest, ACopyTellsItsProgressAndACancelLeavesNoFile) {
  Ramp(elsewhere + "/big.wav", 1, 16, 100000);
  const auto source = kvtest::Bytes(elsewhere + "/big.wav");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
  ASSERT_TRUE(kv::audio::CopyToNewFile(elsewhere + "/big.wav", data + "/big.wav", [&](std::uint64_t done, std::uint64_t total) {
    steps.emplace_back(done, total);
    return true;
  }));
  EXPECT_EQ(kvtest::Bytes(data + "/big.wav"), source);
  ASSERT_GE(steps.size(), 3u) << "pieces of at most 64 KiB";
  EXPECT_EQ(steps.front(), std::make_pair(std::uint64_t{0}, static_cast<std::uint64_t>(source.size())));
  EXPECT_EQ(steps.back(), std::make_pair(static_cast<std::uint64_t>(source.size()), static_cast<std::uint64_t>(source.size())));
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));

  int pieces = 0;
  EXPECT_FALSE(kv::audio::CopyToNewFile(elsewhere + "/big.wav", data + "/cancelled.wav",
                                        [&](std::uint64_t, std::uint64_t) { return ++pieces < 2; }));
  EXPECT_FALSE(FileExists(data + "/cancelled.wav"));
  EXPECT_EQ(kvtest::Bytes(elsewhere + "/big.wav"), source);
}

TEST_F(MissingFileTest, ExternalFilesAreUsedWhereFoundAndBundleDataIsNeverSearched) {
  const std::string old = dir.File("gone");
  ::mkdir(old.c_str(), 0755);
  ClipPtr ext = PartClip(Ramp(old + "/e.wav", 1, 16, 50), 0, 50);
  ext->GetImp()->GetRegion(0)->GetFileRef()->SetExternal(TRUE);
  ClipPtr bundled = PartClip(Ramp("bundle.wav", 1, 16, 50), 0, 50);
  bundled->GetImp()->GetRegion(0)->GetFileRef()->SetBundle(TRUE);
  CMemFile file;
  ASSERT_TRUE(CAudArchive::CreateChunk(file));
  ASSERT_TRUE(CAudArchive::AddToChunk(ext.get()));
  ASSERT_TRUE(CAudArchive::AddToChunk(bundled.get()));
  ASSERT_TRUE(CAudArchive::SaveChunk());
  const Bytes bytes = Contents(file);
  ext.reset();
  bundled.reset();
  ASSERT_EQ(::rename((old + "/e.wav").c_str(), (elsewhere + "/e.wav").c_str()), 0);
  Answer({IDOK});
  search.picks = {elsewhere + "/e.wav"};
  const auto made = Load(bytes);
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(std::count(made.begin(), made.end(), elsewhere + "/e.wav"), 1);
  EXPECT_FALSE(FileExists(data + "/e.wav"));
  EXPECT_FALSE(FileExists(old + "/e.wav"));
}

}  // namespace
