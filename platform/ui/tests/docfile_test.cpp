// Documents read and written through archives, the save question and the file commands.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui/commdlg.h"
#include "platform/ui/docfile.h"
#include "platform/ui/docview.h"
#include "testing/tempdir.h"

namespace {

// Answers message boxes and file dialogs from queues and keeps the box texts.
class Answers final : public kv::ui::DialogService {
 public:
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string&, UINT) override {
    texts.push_back(text);
    if (boxes.empty()) return IDOK;
    const int answer = boxes.front();
    boxes.pop_front();
    return answer;
  }
  std::optional<BOOL> FileDialog(bool, OPENFILENAMEA& ofn) override {
    if (files.empty()) return FALSE;
    offered.push_back(ofn.lpstrFile != nullptr ? ofn.lpstrFile : "");
    const std::string path = files.front();
    files.pop_front();
    return kv::ui::FillFileResult(ofn, path);
  }
  std::vector<std::string> texts;
  std::deque<int> boxes;
  std::deque<std::string> files;
  std::vector<std::string> offered;
};

// A document of one line of text.
class TextDoc final : public CDocument {
 public:
  void Serialize(CArchive& archive) override {
    CFile* file = archive.GetFile();
    if (archive.IsStoring()) {
      file->Write(text.data(), static_cast<UINT>(text.size()));
      if (failWrite) throw CFileException(CFileException::diskFull);
      return;
    }
    std::string read(static_cast<size_t>(file->GetLength()), '\0');
    file->Read(read.data(), static_cast<UINT>(read.size()));
    if (read == "broken") throw CFileException(CFileException::invalidFile);
    text = read;
  }
  void DeleteContents() override {
    text.clear();
    ++deletes;
  }
  std::string text;
  bool failWrite = false;
  int deletes = 0;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DocumentFileTest : public ::testing::Test {
 protected:
  void SetUp() override { kv::ui::SetDialogService(&answers); }
  void TearDown() override { kv::ui::SetDialogService(nullptr); }
  int FilesInDir() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++n;
    return n;
  }
  kvtest::TempDir dir;
  Answers answers;
  TextDoc doc;
};

TEST_F(DocumentFileTest, OpenAndSaveGoThroughSerialize) {
  const std::string path = dir / "a.txt";
  std::ofstream(path) << "hello";
  doc.text = "old";
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  EXPECT_EQ(doc.text, "hello");
  EXPECT_EQ(doc.deletes, 1);
  EXPECT_FALSE(doc.IsModified());
  doc.text = "changed";
  doc.SetModifiedFlag(TRUE);
  ASSERT_TRUE(doc.DoSave(path.c_str()));
  EXPECT_EQ(ReadAll(path), "changed");
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(std::string(doc.GetPathName().GetString()), path);
  EXPECT_EQ(std::string(doc.GetTitle().GetString()), "a.txt");
}

TEST_F(DocumentFileTest, FailedOpenReportsAndEmpties) {
  const std::string broken = dir / "broken.txt";
  std::ofstream(broken) << "broken";
  doc.text = "before";
  EXPECT_FALSE(doc.OnOpenDocument(broken.c_str()));
  EXPECT_TRUE(doc.text.empty());
  EXPECT_EQ(answers.texts.size(), 1u);
  EXPECT_FALSE(doc.OnOpenDocument((dir / "missing.txt").c_str()));
  EXPECT_EQ(answers.texts.size(), 2u);
}

TEST_F(DocumentFileTest, FailedSaveKeepsTheOldFileAndNoTemporary) {
  const std::string path = dir / "keep.txt";
  std::ofstream(path) << "precious";
  doc.text = "half";
  doc.failWrite = true;
  doc.SetModifiedFlag(TRUE);
  EXPECT_FALSE(doc.DoSave(path.c_str()));
  EXPECT_EQ(ReadAll(path), "precious");
  EXPECT_EQ(FilesInDir(), 1);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_TRUE(doc.GetPathName().IsEmpty());
  // An injected fault after a complete write fails it the same way.
  doc.failWrite = false;
  kv::ui::SetReplacingWriteFault([](const std::string&) { throw CFileException(CFileException::diskFull); });
  EXPECT_FALSE(doc.DoSave(path.c_str()));
  kv::ui::SetReplacingWriteFault(nullptr);
  EXPECT_EQ(ReadAll(path), "precious");
  EXPECT_EQ(FilesInDir(), 1);
}

TEST_F(DocumentFileTest, SaveModifiedAsksOnlyWhenModified) {
  EXPECT_TRUE(doc.SaveModified());
  EXPECT_TRUE(answers.texts.empty());
  doc.SetTitle("Projekt");
  doc.SetModifiedFlag(TRUE);
  // Cancel refuses, No goes on without saving, Yes saves under a name asked for.
  answers.boxes = {IDCANCEL, IDNO, IDYES};
  EXPECT_FALSE(doc.SaveModified());
  EXPECT_NE(answers.texts[0].find("Projekt"), std::string::npos);
  EXPECT_TRUE(doc.SaveModified());
  EXPECT_TRUE(doc.IsModified());
  doc.text = "saved";
  answers.files = {dir / "new.txt"};
  EXPECT_TRUE(doc.SaveModified());
  EXPECT_EQ(ReadAll(dir / "new.txt"), "saved");
  EXPECT_EQ(answers.offered, std::vector<std::string>{"Projekt"});
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(DocumentFileTest, FileCommandsAreRoutedToTheDocument) {
  const std::string path = dir / "cmd.txt";
  doc.SetPathName(path.c_str());
  doc.text = "one";
  ASSERT_TRUE(doc.OnCmdMsg(ID_FILE_SAVE, CN_COMMAND, nullptr, nullptr));
  EXPECT_EQ(ReadAll(path), "one");
  answers.files = {dir / "other.txt"};
  doc.text = "two";
  ASSERT_TRUE(doc.OnCmdMsg(ID_FILE_SAVE_AS, CN_COMMAND, nullptr, nullptr));
  EXPECT_EQ(ReadAll(dir / "other.txt"), "two");
  EXPECT_EQ(std::string(doc.GetPathName().GetString()), dir / "other.txt");
  // Close asks first; Cancel keeps the document.
  doc.SetModifiedFlag(TRUE);
  answers.boxes = {IDCANCEL};
  doc.m_bAutoDelete = FALSE;
  ASSERT_TRUE(doc.OnCmdMsg(ID_FILE_CLOSE, CN_COMMAND, nullptr, nullptr));
  EXPECT_EQ(answers.texts.size(), 1u);
}

}  // namespace
