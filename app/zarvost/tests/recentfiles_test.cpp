// The recent files: newest first, each once, at most eight, kept under the application key and
// shown in the File menu before "Beenden".
#include <string>
#include <vector>

#include "app/zarvost/tests/zarvost_fixture.h"
#include "platform/ui/menuapi.h"

namespace {

class RecentFilesTest : public ZarvostTest {};

TEST_F(RecentFilesTest, NewestFirstEachOnceAtMostEightAndKeptForTheNextStart) {
  CKorvantaApp& app = TestApp();
  app.LoadRecentFileList();
  ASSERT_TRUE(app.GetRecentFiles().empty());
  for (int i = 1; i <= 9; ++i) app.AddToRecentFileList(("/songs/s" + std::to_string(i) + ".kvp").c_str());
  app.AddToRecentFileList("/songs/s5.kvp");
  const std::vector<std::string> expected = {"/songs/s5.kvp", "/songs/s9.kvp", "/songs/s8.kvp", "/songs/s7.kvp",
                                             "/songs/s6.kvp", "/songs/s4.kvp", "/songs/s3.kvp", "/songs/s2.kvp"};
  EXPECT_EQ(app.GetRecentFiles(), expected);
  app.AddToRecentFileList("");
  app.AddToRecentFileList(nullptr);
  EXPECT_EQ(app.GetRecentFiles(), expected);
  // Read back from the registry as the next start does.
  app.AddToRecentFileList("/songs/s5.kvp");
  app.LoadRecentFileList();
  EXPECT_EQ(app.GetRecentFiles(), expected);
}

TEST_F(RecentFilesTest, TheFileMenuListsThemBeforeExitAndReplacesAnEarlierList) {
  CKorvantaApp& app = TestApp();
  app.LoadRecentFileList();
  app.AddToRecentFileList("/songs/a.kvp");
  app.AddToRecentFileList("/songs/b.kvp");
  HMENU bar = ::CreateMenu();
  HMENU file = ::CreatePopupMenu();
  ::AppendMenuA(file, MF_STRING, 57600, "&Neu...");
  ::AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuA(file, MF_STRING, 57665, "&Beenden");
  ::AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&Datei");
  const auto items = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < ::GetMenuItemCount(file); ++i) {
      char text[64] = {};
      ::GetMenuStringA(file, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      out.push_back(std::to_string(static_cast<int>(::GetMenuItemID(file, i))) + " " + text);
    }
    return out;
  };
  app.UpdateRecentFileMenu(bar);
  const std::vector<std::string> first = {"57600 &Neu...", "0 ", "57616 &1 b.kvp", "57617 &2 a.kvp", "0 ", "57665 &Beenden"};
  EXPECT_EQ(items(), first);
  app.AddToRecentFileList("/songs/c.kvp");
  app.UpdateRecentFileMenu(bar);
  const std::vector<std::string> second = {"57600 &Neu...",  "0 ",           "0 ", "57616 &1 c.kvp", "57617 &2 b.kvp",
                                           "57618 &3 a.kvp", "0 ", "57665 &Beenden"};
  // The old entries' separator stays until the menu is pruned, which merges the two.
  EXPECT_EQ(items(), second);
  ::DestroyMenu(bar);
}

}  // namespace
