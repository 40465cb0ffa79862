#include "panels/undo/widgetbitmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panels/library/panel.h"
#include "panels/undo/tests/undo_fixture.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "testing/tempdir.h"

namespace {

// A 1 x 1 picture of 24 bits as a BMP file.
std::vector<unsigned char> OnePixelBmp() {
  std::vector<unsigned char> b = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                  40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0,
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // info header
                                  0x10, 0x20, 0x30, 0};
  return b;
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Answers the file dialog with a path, or lets the real one run (empty path).
struct Files final : kv::ui::DialogService {
  Files() { kv::ui::SetDialogService(this); }
  ~Files() override { kv::ui::SetDialogService(nullptr); }
  std::optional<BOOL> FileDialog(bool, OPENFILENAMEA& ofn) override {
    title = ofn.lpstrTitle ? ofn.lpstrTitle : "";
    if (path.empty()) return std::nullopt;
    return kv::ui::FillFileResult(ofn, path);
  }
  std::optional<int> MessageBox(HWND, const std::string& t, const std::string&, UINT) override {
    boxes.push_back(t);
    return IDOK;
  }
  std::string path, title;
  std::vector<std::string> boxes;
};

class WidgetBitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel.SetEditor(&editor);
    kv::panels::ResetWidgetBitmapFolder();
    for (int i = 0; i < 3; ++i) ids.push_back(editor.Add(0, {i * 20, 0, 10, 10}));
    editor.selection = ids;
  }
  void TearDown() override { kv::ui::testing::SetModalDriver(nullptr); }
  // Presses a button of the real file dialog's "WIDGET_BITMAP" part.
  void Press(int button) {
    auto once = std::make_shared<bool>(false);
    kv::ui::testing::SetModalDriver([=](HWND d) {
      if (*once) return false;
      *once = true;
      EXPECT_NE(::GetDlgItem(d, button), nullptr) << "the picture buttons sit in the file dialog";
      ::PostMessageA(d, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      return true;
    });
  }

  kvtest::FakeEditor editor;
  CPanel panel;
  CPanelUndoHistory history;
  std::vector<std::uint32_t> ids;
  kvtest::TempDir dir;
};

TEST_F(WidgetBitmapTest, NoneEmptiesEverySelectedPictureAsOneUndoStep) {
  Files files;
  const std::string path = dir.File("alt.bmp");
  WriteFile(path, OnePixelBmp());
  CSharedBitmap old;
  ASSERT_TRUE(old.LoadFile(path.c_str()));
  const std::string packed(old.GetImp()->GetPacked().begin(), old.GetImp()->GetPacked().end());
  editor.widgets[ids[1]].picture = packed;
  Press(9130);
  ChooseWidgetBitmap(&panel, &history, 1);
  for (std::uint32_t id : ids) EXPECT_EQ(editor.widgets[id].picture, "") << id;
  ASSERT_EQ(history.GetCount(), 1);
  EXPECT_EQ(history.GetAction(0)->GetName(), "Vordergrundbild festlegen");
  EXPECT_EQ(editor.modified, 1);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(editor.widgets[ids[0]].picture, "default");
  EXPECT_EQ(editor.widgets[ids[1]].picture, packed);
  EXPECT_EQ(editor.modified, 0);
}

TEST_F(WidgetBitmapTest, StandardGivesTheControlsDefaultAndCancelNothing) {
  Files files;
  for (std::uint32_t id : ids) editor.widgets[id].picture = "x";
  kv::ui::testing::SetModalDriver([](HWND) { return false; });  // the dialog is cancelled
  ChooseWidgetBitmap(&panel, &history, 0);
  EXPECT_EQ(history.GetCount(), 0);
  EXPECT_EQ(editor.widgets[ids[0]].picture, "x");
  Press(9129);
  ChooseWidgetBitmap(&panel, &history, 0);
  for (std::uint32_t id : ids) EXPECT_EQ(editor.widgets[id].picture, "default");
  ASSERT_EQ(history.GetCount(), 1);
  EXPECT_EQ(history.GetAction(0)->GetName(), "Hintergrundbild festlegen");
}

TEST_F(WidgetBitmapTest, AChosenFileBecomesThePictureAndANonBitmapChangesNothing) {
  Files files;
  files.path = dir.File("bild.bmp");
  WriteFile(files.path, OnePixelBmp());
  ChooseWidgetBitmap(&panel, &history, 1);
  EXPECT_EQ(files.title, "Element-Bitmap");
  ASSERT_EQ(history.GetCount(), 1);
  const std::string picture = editor.widgets[ids[0]].picture;
  EXPECT_NE(picture, "default");
  EXPECT_FALSE(picture.empty());
  for (std::uint32_t id : ids) EXPECT_EQ(editor.widgets[id].picture, picture);

  files.path = dir.File("text.bmp");
  WriteFile(files.path, {'n', 'o', ' ', 'b', 'm', 'p'});
  const std::vector<BYTE> before = editor.Dump();
  ChooseWidgetBitmap(&panel, &history, 1);
  ASSERT_EQ(files.boxes.size(), 1u);
  EXPECT_EQ(files.boxes[0], "Datei kann nicht geladen werden.");
  EXPECT_EQ(editor.Dump(), before);
  EXPECT_EQ(history.GetCount(), 1);
}

}  // namespace
