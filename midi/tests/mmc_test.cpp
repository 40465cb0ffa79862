// MIDI machine control on the loopback core with three output ports: the messages' bytes, the
// ports they go to, the options and the record strobes of the service.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "core/seq.h"
#include "core/seqsettings.h"
#include "core/tempomap.h"
#include "midi/mmc.h"
#include "midi/tests/engine_fixture.h"
#include "midi/tests/playseq_fixture.h"
#include "midi/transport.h"

namespace {

using Bytes = std::vector<BYTE>;

class MmcTest : public kvtest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    OutPorts({"Out A", "Out B", "Out C"});
    Option("MMCDelayMsecs", 0);
    ASSERT_EQ(Open(), kMidiEngineOpened);
    seq = kvtest::MakePlaySeq();
    ASSERT_NE(seq, nullptr);
    seq->GetTempoMap()->SetSmpteFormat(1);  // 25 frames a second
    seq->m_nClock = CSeq::kClockSmpte;
    CSeqOutputProps props = seq->GetOutputProps();
    props.m_bSendMmc = 1;
    props.m_dwMmcDeviceId = 5;
    seq->SetOutputProps(props);
    Sent();
  }
  void TearDown() override {
    CTransport::ClearPunch();
    if (seq != nullptr) CSeq::Destroy(seq);
    kv::midi::ResetMmcForTesting();
    EngineTest::TearDown();
  }
  static void Option(const char* key, int value) {
    WritePrivateProfileStringA("Options", key, std::to_string(value).c_str(), kSeqIniName);
    kv::midi::ResetMmcForTesting();
  }
  // The messages port 0 received (every message goes to each port unless MMCPort says otherwise).
  std::vector<Bytes> Port0() {
    std::vector<Bytes> out;
    for (auto& [device, bytes] : Sent()) {
      if (device == 0) out.push_back(bytes);
    }
    return out;
  }
  static Bytes Message(std::initializer_list<BYTE> body, BYTE id = 0x7F) {
    Bytes out{0xF0, 0x7F, id, 0x06};
    out.insert(out.end(), body);
    out.push_back(0xF7);
    return out;
  }
  // 00:00:01:10 at 25 frames a second and 120 beats a minute.
  static constexpr std::int32_t kOneSecondTenFrames = 2688;

  CSeq* seq = nullptr;
};

TEST_F(MmcTest, LocateTakesThePreRollOffTheTarget) {
  struct Case {
    int preRoll;
    Bytes time;
  };
  for (const Case& c : {Case{20, {0x20, 0, 0, 0, 0}}, Case{0, {0x20, 0, 1, 10, 0}}, Case{5, {0x20, 0, 0, 0, 0}}}) {
    Option("MMCPreRoll", c.preRoll);
    MmcLocate(seq, kOneSecondTenFrames);
    Bytes expected{0x44, 0x06, 0x01};
    expected.insert(expected.end(), c.time.begin(), c.time.end());
    Bytes message{0xF0, 0x7F, 0x7F, 0x06};
    message.insert(message.end(), expected.begin(), expected.end());
    message.push_back(0xF7);
    EXPECT_EQ(Port0(), (std::vector<Bytes>{message})) << c.preRoll;
  }
}

TEST_F(MmcTest, ThePortOptionChoosesTheOutputs) {
  Option("MMCPort", 2);
  MmcStop(seq);
  const auto sent = Sent();
  ASSERT_FALSE(sent.empty());
  for (const auto& [device, bytes] : sent) EXPECT_EQ(device, 2);
  Option("MMCPort", -1);
  MmcStop(seq);
  std::set<int> devices;
  for (const auto& [device, bytes] : Sent()) devices.insert(device);
  EXPECT_EQ(devices, (std::set<int>{0, 1, 2}));
}

TEST_F(MmcTest, OnlyASequenceOnTimeCodeWithItsSwitchOnSendsMmc) {
  seq->m_nClock = CSeq::kClockInternal;
  MmcReset(seq);
  MmcLocate(seq, 0);
  MmcPlay(seq, 0);
  MmcStop(seq);
  EXPECT_TRUE(Sent().empty());
  seq->m_nClock = CSeq::kClockSmpte;
  CSeqOutputProps props = seq->GetOutputProps();
  props.m_bSendMmc = 0;
  seq->SetOutputProps(props);
  MmcLocate(seq, 0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(MmcTest, MessagesByteForByte) {
  MmcPunchEvents(seq, 0, 0);
  EXPECT_EQ(Port0(), (std::vector<Bytes>{{0xF0, 0x7F, 0x7F, 0x06, 0x51, 0x02, 0x01, 0x01, 0x51, 0x02, 0x01, 0x02, 0xF7}}));
  // The reset goes once per run.
  MmcReset(seq);
  MmcReset(seq);
  EXPECT_EQ(Port0(), (std::vector<Bytes>{Message({0x0D})}));
  MmcAssignMaster(seq);
  EXPECT_EQ(Port0(), (std::vector<Bytes>{Message({0x49, 0x01, 0x05}), Message({0x40, 0x04, 0x5F, 0x02, 0x00, 0x01}, 5),
                                         Message({0x4B, 0x01, 0x02}, 5)}));
  // Punch events: in at 00:00:01:10, out at 00:00:02:00, without pre-roll.
  CTransport::SetPunch(kOneSecondTenFrames, 3840);
  MmcPlay(seq, 0);
  EXPECT_EQ(Port0(), (std::vector<Bytes>{Message({0x40, 0x0C, 0x09, 0x20, 0, 1, 10, 0, 0x0A, 0x20, 0, 2, 0, 0, 0x51, 0x06,
                                                  0x00, 0x01, 0x00, 0x01, 0x09, 0x06, 0x51, 0x06, 0x00, 0x02, 0x00,
                                                  0x01, 0x0A, 0x07}),
                                         Message({0x03})}));
  MmcStop(seq);
  EXPECT_EQ(Port0(), (std::vector<Bytes>{Message({0x01}), Message({0x51, 0x02, 0x01, 0x01, 0x51, 0x02, 0x01, 0x02})}));
}

TEST_F(MmcTest, LiveStrobesWithoutEvents) {
  Option("MMCUseEvent", 0);
  MmcRecord(seq, TRUE, FALSE);
  EXPECT_EQ(Port0(), (std::vector<Bytes>{Message({0x06})}));
  MmcStop(seq);  // a record exit first
  EXPECT_EQ(Port0(), (std::vector<Bytes>{Message({0x07}), Message({0x01})}));
  Option("MMCUseEvent", 1);
  MmcRecord(seq, TRUE, FALSE);  // the device handles it
  EXPECT_TRUE(Port0().empty());
}

TEST_F(MmcTest, TheServiceStrobesRecordingOnceAndExitsAfterIt) {
  ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
  // Binding sends the reset and the master assignment.
  EXPECT_EQ(Port0().size(), 4u);
  ASSERT_TRUE(CTransport::StartRecording());
  MmcService(seq);
  MmcService(seq);
  EXPECT_EQ(Port0(), (std::vector<Bytes>{Message({0x06})}));
  // With punch and events the device punches by itself.
  CTransport::SetPunch(0, 960);
  MmcService(seq);
  EXPECT_TRUE(Port0().empty());
  CTransport::ClearPunch();
  ASSERT_TRUE(CTransport::StopRecording());
  MmcService(seq);
  MmcService(seq);
  EXPECT_EQ(Port0(), (std::vector<Bytes>{Message({0x07})}));
  CTransport::SetActiveSeq(nullptr, FALSE);
}

TEST_F(MmcTest, TwoMessagesKeepTheDelayApart) {
  Option("MMCDelayMsecs", 60);
  const auto start = std::chrono::steady_clock::now();
  MmcRecord(seq, TRUE, TRUE);
  MmcRecord(seq, FALSE, TRUE);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_EQ(Port0().size(), 2u);
}

TEST(MmcTime, AdjustSmpteTime) {
  struct Case {
    int delta;
    int in[4];
    int out[4];
  };
  for (const Case& c : {Case{5, {23, 59, 59, 20}, {23, 59, 59, 0}}, Case{-20, {0, 0, 1, 10}, {0, 0, 0, 0}},
                        Case{15, {0, 0, 59, 3}, {0, 1, 1, 0}}, Case{-11, {1, 0, 0, 5}, {0, 59, 58, 0}},
                        Case{0, {1, 2, 3, 4}, {1, 2, 3, 4}}}) {
    int h = c.in[0], m = c.in[1], s = c.in[2], f = c.in[3];
    AdjustSmpteTime(c.delta, &h, &m, &s, &f);
    EXPECT_EQ((std::vector<int>{h, m, s, f}), (std::vector<int>{c.out[0], c.out[1], c.out[2], c.out[3]})) << c.delta;
  }
}

TEST(MmcMessageBuffer, BytesBeyondSixtyFourAreLeftOut) {
  CMmcMessage message(nullptr, FALSE, TRUE);
  message.Begin();
  EXPECT_EQ(message.GetBytes()[3], 0x07);
  for (int i = 0; i < 100; ++i) message.AppendByte(1);
  EXPECT_EQ(message.GetCount(), CMmcMessage::kMaxBytes);
}

}  // namespace
