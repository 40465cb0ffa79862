#include "audio/engine/wavedevices.h"

#include <gtest/gtest.h>

#include "audio/base/tests/aud_test_env.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A core that reports the given device names.
class NamedCore final : public IDXWaveCore {
 public:
  NamedCore(std::vector<std::string> outs, std::vector<std::string> ins) : outs_(std::move(outs)), ins_(std::move(ins)) {}
  BOOL Initialize() override { return TRUE; }
  int GetOutputDeviceCount() override { return static_cast<int>(outs_.size()); }
  int GetInputDeviceCount() override { return static_cast<int>(ins_.size()); }
  int GetOutputDeviceName(int, char*, int) override { return 2; }
  int GetInputDeviceName(int, char*, int) override { return 2; }
  UINT WaveOutGetNumDevs() override { return static_cast<UINT>(outs_.size()); }
  UINT WaveInGetNumDevs() override { return static_cast<UINT>(ins_.size()); }
  MMRESULT WaveOutGetDevCaps(UINT id, WaveDevCaps* caps) override { return Caps(outs_, id, caps); }
  MMRESULT WaveInGetDevCaps(UINT id, WaveDevCaps* caps) override { return Caps(ins_, id, caps); }

 private:
  static MMRESULT Caps(const std::vector<std::string>& names, UINT id, WaveDevCaps* caps) {
    if (id >= names.size()) return MMSYSERR_BADDEVICEID;
    *caps = WaveDevCaps{};
    caps->kind = 1;
    std::snprintf(caps->name, sizeof caps->name, "%s", names[id].c_str());
    return MMSYSERR_NOERROR;
  }
  std::vector<std::string> outs_;
  std::vector<std::string> ins_;
};

std::vector<NameToken> Tokens(const char* name) {
  std::vector<NameToken> t;
  EXPECT_EQ(TokenizeDeviceName(name, &t), S_OK) << name;
  return t;
}

TEST(DeviceNames, TokensAndTheirWeights) {
  const auto t = Tokens("  [Card-2] 3/4 x7:  12: ");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].text, "Card-2");
  EXPECT_EQ(t[0].Weight(), 2) << "a word ending in a digit weighs 2";
  EXPECT_TRUE(t[1].number);
  EXPECT_EQ(t[1].value, 3);
  EXPECT_TRUE(t[1].hasSecond);
  EXPECT_EQ(t[1].second, 4);
  EXPECT_EQ(t[2].text, "x7");
  EXPECT_TRUE(t[3].hasSecond);
  EXPECT_EQ(t[3].second, 0) << "a separator without digits gives 0";

  std::string long63;
  for (int i = 0; i < 63; ++i) long63 += "a ";
  std::vector<NameToken> tokens;
  EXPECT_EQ(TokenizeDeviceName(long63.c_str(), &tokens), S_OK);
  EXPECT_EQ(TokenizeDeviceName((long63 + "b").c_str(), &tokens), E_OUTOFMEMORY);
}

TEST(DeviceNames, ScoresDecideGroupsAndCommonNames) {
  struct Case {
    const char* self;
    const char* other;
    bool successors;
    int front;
    int back;
  };
  const Case cases[] = {
      {"Out 2", "Out 1", true, 2, 2},
      {"Line 2", "Out 1", true, 1, 1},
      {"Out 4", "Out 1", true, 1, 1},  // three above is no successor
      {"Out 3/5", "Out 2/4", true, 2, 2},
      {"Out 3/5", "Out 2/5", true, 1, 1},
      {"Card Out 1", "Card In 1", false, 2, 2},
      {"A B Card1", "Card1", false, 0, 2},
  };
  for (const Case& c : cases) {
    int f = -1;
    int b = -1;
    ScoreNames(Tokens(c.self), Tokens(c.other), c.successors, &f, &b);
    EXPECT_EQ(f, c.front) << c.self << " / " << c.other;
    EXPECT_EQ(b, c.back) << c.self << " / " << c.other;
  }
  struct Common {
    const char* playback;
    const char* record;
    const char* name;
  };
  const Common commons[] = {
      {"Card Out 1", "Card In 1", "Card 1"},
      {"1 Card Out", "1 Card In", "Card"},  // a leading number is left out
      {"Out Fire 2/3", "In Fire 2/3", "Fire 2/3"},
      {"X Y Studio", "Studio", "Studio"},  // end-aligned
  };
  for (const Common& c : commons) EXPECT_EQ(CommonDeviceName(Tokens(c.playback), Tokens(c.record)), c.name);
}

TEST(DeviceTable, GroupsCardsIntoPhysicalDevices) {
  NamedCore core({"Card Out 1", "Card Out 2", "Line 2", "[Pro] Out"}, {"Card In 1", "Line 3", "[Pro] In"});
  CWaveDeviceTable table;
  ASSERT_EQ(table.EnumerateDevices(&core, {true, true, false, true}, {true, true, true}), S_OK);
  ASSERT_EQ(table.m_physical.size(), 3u);
  EXPECT_EQ(table.m_physical[0].name, "Card 1 (1 in, 2 out)");
  EXPECT_EQ(table.m_physical[1].name, "Line (1 in, 1 out)");
  EXPECT_EQ(table.m_physical[2].name, "Pro (1 in, 1 out)") << "brackets are no part of a token";
  EXPECT_EQ(table.m_outPhysical, (std::vector<int>{0, 0, 1, 2}));
  ASSERT_EQ(table.m_outputs.size(), 3u) << "the switched-off output has no map entry";
  EXPECT_EQ(table.FindOutputIndex(3), 2);
  EXPECT_EQ(table.FindOutputIndex(2), -1);
  EXPECT_EQ(table.GetOutputDeviceId(2), 3);
  EXPECT_EQ(table.GetOutputDeviceId(4), 1) << "an index past the end wraps";
  EXPECT_EQ(table.GetOutputDeviceId(-1), 0);

  CWaveDeviceTable alone;
  NamedCore single({"Card Out 1"}, {"Card In 1"});
  ASSERT_EQ(alone.BuildDeviceTable(&single), S_OK);
  EXPECT_EQ(alone.m_physical[0].name, "Card 1 (1 in, 1 out)");

  std::string many = "Card";
  for (int i = 0; i < 63; ++i) many += " x";
  NamedCore tooLong({many}, {"Card In 1"});
  EXPECT_EQ(alone.BuildDeviceTable(&tooLong), E_OUTOFMEMORY);
  NamedCore noInputs({"Card Out 1"}, {});
  EXPECT_EQ(alone.BuildDeviceTable(&noInputs), E_FAIL);
}

TEST(DeviceTable, PairsRecordDevicesByNameThenByFirstWord) {
  NamedCore core({"Alpha Out", "beta", "Gamma Out", "Delta"}, {"Gamma In", "BETA", "Alpha In"});
  CWaveDeviceTable table;
  ASSERT_EQ(table.PairDevices(&core), S_OK);
  EXPECT_EQ(table.m_partners, (std::vector<int>{2, 1, 0, -1}));
  NamedCore none({"Out"}, {});
  EXPECT_EQ(table.PairDevices(&none), static_cast<HRESULT>(0x8CA00006));
}

TEST(DeviceTable, InputPortsOfStereoAndMonoDevices) {
  NamedCore core({"A Out 1", "B Out"}, {"A In 1", "B In"});
  CWaveDeviceTable table;
  ASSERT_EQ(table.EnumerateDevices(&core, {true, true}, {true, true}), S_OK);
  EXPECT_EQ(table.GetInputCount(), 6);
  struct Port {
    int port;
    const char* text;
    int interleave;
  };
  const Port ports[] = {{0, "Links A In 1", 1}, {2, "Stereo A In 1", 2}, {4, "Rechts B In", 1}, {5, "Stereo B In", 2},
                        {9, "Links B In", 1}};
  char text[64];
  for (const Port& p : ports) {
    ASSERT_EQ(table.GetInputDescription(&core, p.port, text, sizeof text), S_OK);
    EXPECT_STREQ(text, p.text) << p.port;
    if (p.port < 6) EXPECT_EQ(table.GetInputInterleave(p.port), p.interleave) << p.port;
  }
  ASSERT_EQ(table.GetInputDescription(&core, 5, text, 8), S_OK);
  EXPECT_STREQ(text, "Stereo ") << "cut to the buffer";
  // The second card records only in mono: one port.
  table.InputPhysical(1).channels = 1;
  EXPECT_EQ(table.GetInputCount(), 4);
  ASSERT_EQ(table.GetInputDescription(&core, 3, text, sizeof text), S_OK);
  EXPECT_STREQ(text, "Mono B In");
  EXPECT_EQ(table.GetInputInterleave(3), 1);
  ASSERT_EQ(table.GetOutputDescription(&core, 3, text, sizeof text), S_OK);
  EXPECT_STREQ(text, "B Out");
  EXPECT_EQ(table.GetOutputInterleave(0), 2);
  EXPECT_EQ(table.GetOutputInterleave(1), 1) << "the card's channel count serves both directions";
}

TEST(DeviceTable, GranularityLookup) {
  PhysicalDevice d;
  EXPECT_EQ(d.Granularity(3, 16), 4096);
  EXPECT_EQ(d.Granularity(10, 16), 1);
  EXPECT_EQ(d.Granularity(-1, 24), 1);
  d.granularity[1][2] = 1;
  EXPECT_EQ(d.Granularity(2, 24), 1);
  d.granularity[1][2] = 256;
  EXPECT_EQ(d.Granularity(2, 24), 256);
  EXPECT_EQ(d.Granularity(2, 16), 4096);
}

class DeviceProfileTest : public kvtest::AudEngineTest {};

TEST_F(DeviceProfileTest, TheProfileOfAPhysicalDeviceGivesItsGranularities) {
  // Codes 2 and 3 (44.1 and 48 kHz): stereo 16-bit, mono 16-bit, stereo deep, mono deep; a key
  // with fewer values keeps the defaults for the rest, another device's section is not read.
  WriteIni("[Card (1 in, 1 out)]\nNT.2=512,1024,768,1536\nNT.3=256\n[Other (1 in, 1 out)]\nNT.0=64,64,64,64\n");
  NamedCore core({"Card Out"}, {"Card In"});
  CWaveDeviceTable table;
  ASSERT_EQ(table.BuildDeviceTable(&core), S_OK);
  ASSERT_EQ(table.m_physical.size(), 1u);
  const PhysicalDevice& d = table.m_physical[0];
  ASSERT_EQ(d.name, "Card (1 in, 1 out)");
  EXPECT_EQ(d.Granularity(2, 16), 512);
  EXPECT_EQ(d.Granularity(7, 16), 1024);
  EXPECT_EQ(d.Granularity(2, 24), 768);
  EXPECT_EQ(d.Granularity(7, 24), 1536);
  EXPECT_EQ(d.Granularity(3, 16), 256);
  EXPECT_EQ(d.Granularity(8, 16), 4096);
  EXPECT_EQ(d.Granularity(0, 16), 4096);
}

}  // namespace
