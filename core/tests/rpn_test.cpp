// RPN/NRPN assembly and bank selects folded into patch changes and taken apart again.
#include "core/rpn.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/tests/stream_fixture.h"
#include "core/midioutdev.h"
#include "core/seqoptions.h"

namespace {

using kvtest::ModelTest;

class RpnTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    CRpnParser::ResetTranslateOption();
  }
  void TearDown() override {
    kv::midi::SetSeqOptions(nullptr);
    CRpnParser::ResetTranslateOption();
    ModelTest::TearDown();
  }
  static CEvent At(CEvent event, TIME tick) {
    event.SetXTime(tick);
    return event;
  }
  static CEvent Cc(int number, int value, TIME tick, int channel = 0) {
    CEvent e(CEvent::kController | channel);
    e.SetCtrlNum(number);
    e.SetCtrlVal(value);
    return At(e, tick);
  }
  static CEvent Patch(int bank, int program, TIME tick, int channel = 0) {
    CEvent e(CEvent::kPatch | channel);
    e.SetDataWord2(static_cast<WORD>(bank));
    e.SetDataByte(0, static_cast<BYTE>(program));
    e.SetDataByte(1, 0);
    return At(e, tick);
  }
  static void Append(CStream* s, CEvent e) { ASSERT_TRUE(s->InsertEventAt(s->GetEventCount(), &e)); }
};

TEST_F(RpnTest, DataEntryAssemblesOneRpnEventAndTheLsbCompletesIt) {
  CRpnParser parser;
  CEvent out;
  EXPECT_EQ(parser.ParseToEvent(0, 1, 101, 0, nullptr, &out), 0);
  EXPECT_EQ(parser.ParseToEvent(0, 1, 100, 0, nullptr, &out), 0);
  ASSERT_EQ(parser.ParseToEvent(10, 1, 6, 2, nullptr, &out), 1);
  EXPECT_EQ(out.GetKindByte(), 0x61);
  EXPECT_EQ(out.GetCtrlNum(), 0);
  int flag = 0;
  EXPECT_EQ(out.GetCtrlVal(&flag), 256);
  EXPECT_EQ(flag, 1);
  CEvent previous = out;
  CEvent unused;
  ASSERT_EQ(parser.ParseToEvent(500, 1, 38, 5, &previous, &unused), 2);
  EXPECT_EQ(previous.GetCtrlVal(&flag), 261);
  EXPECT_EQ(flag, 0);

  // Too late for the previous event: a new one.
  CEvent old = out;
  EXPECT_EQ(parser.ParseToEvent(2000, 1, 38, 5, &old, &unused), 1);
  // Another channel has its own state: a data entry there is a plain controller.
  ASSERT_EQ(parser.ParseToEvent(0, 2, 6, 9, nullptr, &out), 1);
  EXPECT_EQ(out.GetKind(), CEvent::kController);
}

TEST_F(RpnTest, IncrementAndDecrementStopAtTheEnds) {
  struct Case {
    int start;
    int controller;
    int result;
    int value;  // of the emitted event
  } cases[] = {
      {16382, 96, 0, -1}, {16381, 96, 1, 16382}, {0, 97, 0, -1}, {1, 97, 1, 0},
  };
  for (const Case& c : cases) {
    RpnChannelState state;
    state.type = RpnChannelState::kNrpn;
    state.valueHigh = c.start >> 7;
    state.valueLow = c.start & 127;
    CEvent out;
    EXPECT_EQ(state.Parse(0, 0, c.controller, 0, nullptr, &out), c.result) << c.start;
    if (c.result == 1) {
      EXPECT_EQ(out.GetKind(), CEvent::kNrpn);
      EXPECT_EQ(out.GetCtrlVal(), c.value);
    } else {
      EXPECT_EQ(state.valueHigh * 128 + state.valueLow, c.start) << "unchanged";
    }
  }
}

class OptionOff final : public kv::midi::ISeqOptions {
 public:
  int GetInt(const char* key, int defaultValue) override {
    return std::string(key) == "TranslateRPN" ? 0 : defaultValue;
  }
};

TEST_F(RpnTest, ParsingIntoAStreamAndTheOptionThatTurnsItOff) {
  CStream* s = NewStream();
  CRpnParser parser;
  EXPECT_EQ(parser.Parse(0, 0, 101, 0, s, 0), 1);
  EXPECT_EQ(parser.Parse(0, 0, 100, 0, s, 0), 1);
  EXPECT_EQ(parser.Parse(5, 0, 6, 2, s, 0), 1);
  EXPECT_EQ(parser.Parse(6, 0, 38, 5, s, 1), 1);
  ASSERT_EQ(s->GetEventCount(), 1);
  EXPECT_EQ(s->GetChildAt(0)->GetKind(), CEvent::kRpn);
  EXPECT_EQ(s->GetChildAt(0)->GetCtrlVal(), 261);

  OptionOff off;
  kv::midi::SetSeqOptions(&off);
  CRpnParser::ResetTranslateOption();
  CStream* plain = NewStream();
  CRpnParser other;
  EXPECT_EQ(other.Parse(0, 0, 101, 0, plain, 0), 1);
  EXPECT_EQ(other.Parse(1, 0, 100, 0, plain, 1), 1);
  EXPECT_EQ(other.Parse(2, 0, 6, 2, plain, 2), 1);
  ASSERT_EQ(plain->GetEventCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plain->GetChildAt(i)->GetKind(), CEvent::kController);
}

TEST_F(RpnTest, BankSelectsBeforeAPatchFoldIntoIt) {
  struct Case {
    const char* name;
    std::vector<CEvent> before;
    int deleteFlag;
    int method;
    int bank;
    int left;  // events of the stream afterwards, the patch included
    TIME patchTick = 120;
  };
  const std::vector<Case> cases = {
      {"msb and lsb, removed", {Cc(0, 1, 100), Cc(32, 3, 110)}, 1, 0, 131, 1},
      {"msb and lsb, kept", {Cc(0, 1, 100), Cc(32, 3, 110)}, 0, 0, 131, 3},
      {"msb alone", {Cc(0, 7, 100)}, 1, 1, 7, 1},
      {"lsb alone", {Cc(32, 9, 100)}, 1, 2, 9, 1},
      {"a note keeps the controller", {Cc(0, 1, 100), At(CEvent(CEvent::kNote), 105)}, 1, 1, 1, 3},
      {"program change of 100 or more", {Patch(-1, 105, 100)}, 1, 3, 5, 1},
      {"too early", {Cc(0, 1, 100)}, 1, 0, -1, 2, 100 + 3841},
      {"another channel", {Cc(0, 1, 100, 3)}, 1, 0, -1, 2},
  };
  for (const Case& c : cases) {
    CStream* s = NewStream();
    for (const CEvent& e : c.before) Append(s, e);
    const CEvent patch = Patch(-1, 12, c.patchTick);
    ASSERT_TRUE(MergeBankSelectIntoPatch(&patch, s, s->GetEventCount(), c.deleteFlag)) << c.name;
    ASSERT_EQ(s->GetEventCount(), c.left) << c.name;
    const CEvent* folded = s->GetChildAt(s->GetEventCount() - 1);
    EXPECT_EQ(folded->GetKind(), CEvent::kPatch) << c.name;
    EXPECT_EQ(PatchMethod(*folded), c.method) << c.name;
    EXPECT_EQ(PatchBank(*folded), c.bank) << c.name;
    EXPECT_EQ(folded->GetDataByte(0), 12) << c.name;
  }
}

class PortLog final : public CMidiOutDev {
 public:
  BOOL SendShort(DWORD message) override {
    sent.push_back(message);
    return TRUE;
  }
  std::vector<DWORD> sent;
};

CEvent PatchWith(int method, int bank, int program, int channel) {
  CEvent patch(CEvent::kPatch | channel);
  patch.SetDataWord2(static_cast<WORD>(bank));
  patch.SetDataByte(0, static_cast<BYTE>(program));
  patch.SetDataByte(1, static_cast<BYTE>(method));
  return patch;
}

TEST_F(RpnTest, SendingAPatchSendsTheBankThenTheProgram) {
  struct Case {
    int method;
    int bank;
    int program;
    std::vector<DWORD> sent;
  } cases[] = {
      {0, 131, 5, {0x0100B2, 0x0320B2, 0x05C2}},
      {1, 131, 5, {0x0300B2, 0x05C2}},
      {2, 131, 5, {0x0120B2, 0x05C2}},
      {3, 30, 5, {0x7FC2, 0x05C2}},
      {0, -1, 5, {0x05C2}},
      {0, 20000, 5, {0x05C2}},  // a bank that cannot be sent still lets the program go
      {7, 3, 5, {0x05C2}},
      {0, 3, 255, {0x0000B2, 0x0320B2}},
  };
  for (const Case& c : cases) {
    PortLog port;
    const CEvent patch = PatchWith(c.method, c.bank, c.program, 2);
    SendPatchWithBank(&patch, 2, &port);
    EXPECT_EQ(port.sent, c.sent) << c.method << " " << c.bank;
  }
}

TEST_F(RpnTest, ExpandingAndInsertingReproduceThePatch) {
  CEvent out[3];
  CEvent patch = PatchWith(0, 131, 5, 1);
  patch.SetXTime(100);
  ASSERT_EQ(ExpandPatchWithBank(&patch, out), 3);
  EXPECT_EQ(out[0].GetCtrlNum(), 0);
  EXPECT_EQ(out[0].GetCtrlVal(), 1);
  EXPECT_EQ(out[1].GetCtrlNum(), 32);
  EXPECT_EQ(out[1].GetCtrlVal(), 3);
  EXPECT_EQ(out[2].GetKindByte(), 0xC1);
  EXPECT_EQ(out[2].GetTime(), 100);
  const CEvent noBank = PatchWith(0, -1, 5, 1);
  EXPECT_EQ(ExpandPatchWithBank(&noBank, out), 1) << "a patch without a bank gives no bank selects";
  const CEvent badBank = PatchWith(0, 20000, 5, 1);
  EXPECT_EQ(ExpandPatchWithBank(&badBank, out), 0);

  CStream* s = NewStream();
  ASSERT_EQ(InsertPatchEventWithBank(&patch, s, 0), 1);
  std::vector<TIME> ticks;
  for (int i = 0; i < s->GetEventCount(); ++i) {
    TIME t = 0;
    s->GetEventAtTicks(i, &t);
    ticks.push_back(t);
  }
  EXPECT_EQ(ticks, (std::vector<TIME>{99, 100, 100}));
  EXPECT_EQ(s->GetChildAt(2)->GetKindByte(), 0xC1);
  EXPECT_EQ(s->GetChildAt(2)->GetDataByte(0), 5);
  CStream* refused = NewStream();
  EXPECT_EQ(InsertPatchWithBank(0, 20000, 5, 1, refused, 100, 0, 1), 0);
  EXPECT_EQ(refused->GetEventCount(), 0);
  EXPECT_EQ(InsertPatchWithBank(9, 1, 5, 1, refused, 100, 0, 1), 0);
}

}  // namespace
