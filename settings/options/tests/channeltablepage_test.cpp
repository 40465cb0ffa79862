// The channel table page: made through its run-time class, its edits following the box, and
// "&Füllen" counting on from the channel edit that last had the focus.
#include "settings/options/channeltablepage.h"

#include <functional>
#include <string>
#include <vector>

#include "options_fixture.h"

namespace {

using kvtest::ModalScript;
using P = CChannelTablePropPage;

class ChannelTablePageTest : public kvtest::OptionsSheetTest {
 protected:
  // Shows the page alone in a sheet; the step gets the page's window.
  INT_PTR Run(P& page, const std::function<void(HWND page, HWND sheet)>& step) {
    CGenPropertySheet sheet("Kanalzuordnung", nullptr, 0);
    sheet.AddPage(&page);
    ModalScript script({[&](HWND window) { step(Page(window), window); }});
    return sheet.DoModal();
  }
  static std::vector<std::string> Tracks(HWND page) {
    std::vector<std::string> shown;
    for (int id = P::kFirstEditId; id <= P::kLastEditId; ++id) shown.push_back(Text(page, id));
    return shown;
  }
  static std::vector<bool> Enabling(HWND page) {
    std::vector<bool> enabled;
    for (int id = P::kFirstEditId; id <= P::kLastEditId; ++id) enabled.push_back(Enabled(page, id));
    enabled.push_back(Enabled(page, P::kIdFill));
    return enabled;
  }
};

TEST(ChannelTablePage, IsMadeThroughItsRunTimeClass) {
  const CRuntimeClass* byName = CRuntimeClass::FromName("CChannelTablePropPage");
  ASSERT_EQ(byName, RUNTIME_CLASS(CChannelTablePropPage));
  CObject* made = byName->CreateObject();
  ASSERT_NE(made, nullptr);
  auto* page = dynamic_cast<CChannelTablePropPage*>(made);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CPropertyPage)));
  EXPECT_EQ(page->m_enabled.m_value, 0);
  EXPECT_EQ(page->m_lastEdit, P::kFirstEditId);
  std::int32_t low = 0, high = 0;
  page->m_tracks[15].GetRangeValues(&low, &high);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 2048);
  delete made;
}

// The sixteen edits and "&Füllen" are enabled exactly while the box is checked, from the start
// and at every click.
TEST_F(ChannelTablePageTest, EditsFollowTheBox) {
  for (int startChecked : {0, 1}) {
    P page;
    page.m_enabled.m_value = startChecked;
    std::vector<std::vector<bool>> seen;
    Run(page, [&](HWND window, HWND sheet) {
      seen.push_back(Enabling(window));
      Click(window, P::kIdEnable);
      seen.push_back(Enabling(window));
      Click(window, P::kIdEnable);
      seen.push_back(Enabling(window));
      Ok(sheet);
    });
    const std::vector<bool> on(17, true), off(17, false);
    const std::vector<bool>& first = startChecked != 0 ? on : off;
    const std::vector<bool>& second = startChecked != 0 ? off : on;
    EXPECT_EQ(seen, (std::vector<std::vector<bool>>{first, second, first})) << startChecked;
    EXPECT_EQ(page.m_enabled.m_value, startChecked);
  }
}

// "&Füllen" from the focused channel to 16 counts on from its track, at most 2048; the channels
// before it keep theirs, the focus goes back to that edit and OK hands the values to the owner.
TEST_F(ChannelTablePageTest, FillCountsOnFromTheRememberedChannel) {
  struct Case {
    int channel;  // 0: no edit was focused, the first is remembered
    const char* track;
    std::vector<int> expected;
  } cases[] = {
      {5, "7", {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {14, "2047", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 2047, 2048, 2048}},
      {16, "2048", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 2048}},
      {0, "", {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45}},
  };
  for (const Case& c : cases) {
    P page;
    page.m_enabled.m_value = 1;
    if (c.channel == 0) page.m_tracks[0].m_value = 30;
    HWND focusAfter = nullptr, remembered = nullptr;
    std::vector<std::string> shown;
    const INT_PTR result = Run(page, [&](HWND window, HWND sheet) {
      if (c.channel != 0) {
        const int id = P::kFirstEditId + c.channel - 1;
        ::SetFocus(::GetDlgItem(window, id));
        ::SetDlgItemTextA(window, id, c.track);
        // The button takes the focus on its way; the channel stays remembered.
        ::SetFocus(::GetDlgItem(window, P::kIdFill));
      }
      remembered = ::GetDlgItem(window, P::kFirstEditId + (c.channel != 0 ? c.channel - 1 : 0));
      Click(window, P::kIdFill);
      focusAfter = ::GetFocus();
      shown = Tracks(window);
      Ok(sheet);
    });
    EXPECT_EQ(result, IDOK) << c.channel;
    EXPECT_EQ(focusAfter, remembered) << c.channel;
    std::vector<std::string> expectedText;
    std::vector<int> taken;
    for (int track : c.expected) expectedText.push_back(std::to_string(track));
    for (const CPropInt& track : page.m_tracks) taken.push_back(track.m_value);
    EXPECT_EQ(shown, expectedText) << c.channel;
    EXPECT_EQ(taken, c.expected) << c.channel;
  }
}

}  // namespace
