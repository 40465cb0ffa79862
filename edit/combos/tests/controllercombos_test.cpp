// The controller pickers on real combo boxes of the window layer: the kind list with and without
// the velocity entry, the instrument's names with typed numbers, and the channel list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/tests/stream_fixture.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "core/seqhost.h"
#include "one_instrument.h"
#include "ui_test_util.h"
#include "edit/combos/controllercombos.h"

namespace {

using kvtest::OneInstrumentTransport;

class ControllerCombosTest : public kvtest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    kv::midi::SetTransportControl(&transport);
    instrument = kvtest::MakeNamingInstrument();
    KVComPtr<CNameList> noRpns(new CRealNameList(16384, "None", nullptr));
    instrument->SetRpnNames(noRpns);
    transport.instrument = instrument.get();
    parent = kvtest::MakeTop("combos", 10, 10, 300, 200);
  }
  void TearDown() override {
    if (parent != nullptr) ::DestroyWindow(parent);
    kv::midi::SetTransportControl(nullptr);
    instrument.reset();
    ModelTest::TearDown();
  }
  template <class Box>
  void Make(Box& box, UINT id, DWORD kind = CBS_DROPDOWN) {
    ASSERT_TRUE(box.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | kind, CRect(5, 5, 150, 120), CWnd::FromHandle(parent), id));
  }
  static std::vector<std::string> Entries(const CComboBox& box) {
    std::vector<std::string> out;
    for (int i = 0; i < box.GetCount(); ++i) {
      CString text;
      box.GetLBText(i, text);
      out.emplace_back(text.GetString());
    }
    return out;
  }
  static std::string Text(const CWnd& box) {
    CString text;
    box.GetWindowText(text);
    return text.GetString();
  }

  OneInstrumentTransport transport;
  std::unique_ptr<CInstrument> instrument;
  HWND parent = nullptr;
};

TEST_F(ControllerCombosTest, TheKindListFillsOnCreationAndCountsFromWheelWithoutVelocity) {
  CControllerTypeComboBox plain;
  Make(plain, 2008, CBS_DROPDOWNLIST);
  EXPECT_EQ(Entries(plain), (std::vector<std::string>{"Wheel", "ChanAft", "Control", "RPN", "NRPN"}));
  EXPECT_EQ(plain.GetSelectedType(), 0);  // nothing selected
  plain.SetCurSel(0);
  EXPECT_EQ(plain.GetSelectedType(), 1);
  plain.SetSelectedType(0);  // no velocity entry: nothing changes
  EXPECT_EQ(plain.GetCurSel(), 0);
  plain.SetSelectedType(5);
  EXPECT_EQ(plain.GetCurSel(), 4);
  EXPECT_EQ(plain.GetSelectedType(), 5);
  plain.SetSelectedType(6);
  EXPECT_EQ(plain.GetSelectedType(), 5);

  CControllerTypeComboBox withVelocity;
  withVelocity.m_bWithVelocity = TRUE;
  Make(withVelocity, 2009, CBS_DROPDOWNLIST);
  withVelocity.FillTypes();
  EXPECT_EQ(Entries(withVelocity), (std::vector<std::string>{"Tonstärke", "Wheel", "ChanAft", "Control", "RPN", "NRPN"}));
  EXPECT_EQ(withVelocity.GetSelectedType(), -1);
  withVelocity.SetSelectedType(0);
  EXPECT_EQ(withVelocity.GetSelectedType(), 0);
  withVelocity.SetSelectedType(3);
  EXPECT_EQ(withVelocity.GetCurSel(), 3);
}

TEST_F(ControllerCombosTest, TheNumberBoxListsTheInstrumentsNamesAndTakesTypedNumbers) {
  CControllerComboBox box(nullptr, track);
  Make(box, 1221);
  box.SetType(3);
  EXPECT_TRUE(box.IsWindowEnabled());
  EXPECT_EQ(Entries(box), (std::vector<std::string>{"Volume", "Pan"}));
  EXPECT_EQ(Text(box), "Volume");
  EXPECT_EQ(box.GetNumber(), 7);

  struct Row {
    const char* typed;
    int number;
  };
  const Row rows[] = {{"Pan", 10}, {"11", 11}, {"0", 0}, {"127", 127}, {"128", -1}, {"300", -1}, {"", -1},
                      {"abc", -1}};
  for (const Row& row : rows) {
    box.SetWindowText(row.typed);
    EXPECT_EQ(box.GetNumber(), row.number) << row.typed;
  }

  // No RPN names: an empty, enabled box showing the number 0; RPN numbers reach 16383.
  box.SetType(4);
  EXPECT_TRUE(box.IsWindowEnabled());
  EXPECT_EQ(box.GetCount(), 0);
  EXPECT_EQ(Text(box), "0");
  box.SetWindowText("16383");
  EXPECT_EQ(box.GetNumber(), 16383);
  box.SetWindowText("16384");
  EXPECT_EQ(box.GetNumber(), -1);

  // Wheel and channel aftertouch take no number; an unknown kind only empties the box.
  for (int kind : {1, 2, 0}) {
    box.SetType(3);
    box.SetType(kind);
    EXPECT_FALSE(box.IsWindowEnabled()) << kind;
    EXPECT_EQ(box.GetCount(), 0) << kind;
    EXPECT_EQ(Text(box), "") << kind;
  }
  box.SetType(3);
  box.SetType(6);
  EXPECT_EQ(box.GetCount(), 0);
  EXPECT_EQ(box.GetType(), 6);
}

TEST_F(ControllerCombosTest, WithoutAnInstrumentTheBoxShowsZero) {
  transport.instrument = nullptr;
  CControllerComboBox box(nullptr, track);
  Make(box, 1221);
  box.SetType(3);
  EXPECT_EQ(box.GetCount(), 0);
  EXPECT_TRUE(box.IsWindowEnabled());
  box.SetWindowText("64");
  EXPECT_EQ(box.GetNumber(), 64);
}

TEST_F(ControllerCombosTest, TheChannelListMapsAllChannelsToMinusOne) {
  CControllerChannelComboBox all;
  all.m_bWithAllChannels = TRUE;
  Make(all, 1197, CBS_DROPDOWNLIST);
  all.Fill(TRUE);
  ASSERT_EQ(all.GetCount(), 17);
  EXPECT_EQ(Entries(all).front(), "Alle Kanäle");
  EXPECT_EQ(Entries(all)[1], "Kanal 1");
  EXPECT_EQ(Entries(all).back(), "Kanal 16");
  EXPECT_EQ(all.GetCurSel(), 0);
  EXPECT_EQ(all.GetSelectedChannel(), -1);
  all.SetCurSel(1);
  EXPECT_EQ(all.GetSelectedChannel(), 0);
  all.SetCurSel(16);
  EXPECT_EQ(all.GetSelectedChannel(), 15);

  CControllerChannelComboBox plain;
  Make(plain, 1198, CBS_DROPDOWNLIST);
  plain.Fill(TRUE);
  ASSERT_EQ(plain.GetCount(), 16);
  EXPECT_EQ(Entries(plain).front(), "Kanal 1");
  EXPECT_EQ(plain.GetSelectedChannel(), 0);
  plain.Fill(FALSE);
  EXPECT_FALSE(plain.IsWindowEnabled());
  EXPECT_EQ(plain.GetCount(), 0);
  plain.Fill(TRUE);
  EXPECT_TRUE(plain.IsWindowEnabled());
}

}  // namespace
