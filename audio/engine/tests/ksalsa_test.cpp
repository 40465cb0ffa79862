// The device model over ALSA: the pin path on the null PCM (every machine has it), the cards'
// hw devices where the machine has a sound card, and the choice of the kernel side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "audio/base/inifile.h"
#include "audio/base/tests/aud_test_env.h"
#include "audio/engine/ksdevice.h"
#include "audio/engine/tests/datafolderdoc.h"
#include "platform/media/ks/alsaks.h"
#include "platform/media/ks/fakeks.h"
#include "platform/media/tests/jack_server.h"
#include "platform/win/profile.h"
#include "testing/outsideprogram.h"

namespace {

using kv::ks::AlsaKsBackend;

WAVEFORMATEX Pcm(int channels, int bits, int rate) { return kvtest::WaveFormat(WAVE_FORMAT_PCM, channels, rate, bits); }

class KsAlsaTest : public ::testing::Test {
 protected:
  void Use(std::unique_ptr<AlsaKsBackend> backend) {
    backend_ = std::move(backend);
    kv::ks::InstallBackend(backend_.get());
  }
  void TearDown() override {
    StopKs();
    kv::ks::InstallBackend(nullptr);
    backend_.reset();
  }
  CPCMAudioFilter* First(bool render) {
    CKsFilterList* list = nullptr;
    EXPECT_EQ(GetKsFilterLists(render ? &list : nullptr, render ? nullptr : &list), S_OK);
    return list != nullptr && list->m_filters.GetCount() > 0
               ? static_cast<CPCMAudioFilter*>(list->m_filters.GetItem(0))
               : nullptr;
  }
  int PcmState(CKsPin* pin) { return backend_->LayoutOf(pin->GetHandle()).pcmState; }
  std::unique_ptr<AlsaKsBackend> backend_;
};

TEST_F(KsAlsaTest, AMissingLibraryLeavesTheLayerUnstartedUntilOneLoads) {
  Use(std::make_unique<AlsaKsBackend>("libkv-no-such-sound.so.2"));
  EXPECT_FALSE(StartKs());
  EXPECT_FALSE(StartKs());
  Use(std::make_unique<AlsaKsBackend>("libasound.so.2", std::vector<kv::ks::NamedPcm>{{"null", "Null"}}));
  EXPECT_TRUE(StartKs());
}

TEST_F(KsAlsaTest, NullPcmPlaysExactPeriodsThroughTheStates) {
  Use(std::make_unique<AlsaKsBackend>("libasound.so.2", std::vector<kv::ks::NamedPcm>{{"null", "Null"}}));
  ASSERT_TRUE(StartKs());
  CPCMAudioFilter* filter = First(true);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(filter->GetFriendlyName(), "Null");
  EXPECT_STREQ(filter->GetDevicePath(), "null playback");
  ASSERT_EQ(filter->m_renderSinkPins.GetCount(), 1);
  EXPECT_EQ(filter->m_capturePins.GetCount(), 0);
  // The ranges come from the PCM's hardware parameters: every listed width, rate and layout.
  auto* pcm = static_cast<CPCMAudioPin*>(filter->m_renderSinkPins.GetItem(0));
  constexpr DWORD kWanted = KS_CAP_8BIT | KS_CAP_16BIT | KS_CAP_24BIT | KS_CAP_32BIT | KS_CAP_44100 | KS_CAP_48000 |
                            KS_CAP_96000 | KS_CAP_STEREO | KS_CAP_7_1;
  EXPECT_EQ(pcm->m_caps & kWanted, kWanted);
  EXPECT_EQ(pcm->m_caps & KS_CAP_20BIT, 0u);

  const WAVEFORMATEX format = Pcm(2, 16, 48000);
  ASSERT_TRUE(filter->CreateRenderPin(&format, 4, 1152, 1152, FALSE, 0));
  CKsPin* pin = filter->m_renderPin;
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(pin->GetFramingSize(), 4u);  // the null PCM takes periods of any frame count
  const AlsaKsBackend::StreamLayout layout = backend_->LayoutOf(pin->GetHandle());
  EXPECT_EQ(layout.periods, 4u);
  EXPECT_EQ(layout.periodFrames, 1152u);
  EXPECT_EQ(pin->m_bufferSize, 1152u * 4);

  struct Step {
    ULONG state;
    snd_pcm_state_t pcm;
  };
  // Stop drops, acquire prepares, pause holds a prepared stream; running with nothing written
  // waits for the first buffer.
  for (const Step& s : {Step{KSSTATE_STOP, SND_PCM_STATE_SETUP}, Step{KSSTATE_ACQUIRE, SND_PCM_STATE_PREPARED},
                        Step{KSSTATE_PAUSE, SND_PCM_STATE_PREPARED}}) {
    ASSERT_TRUE(pin->SetState(s.state));
    EXPECT_EQ(PcmState(pin), s.pcm) << s.state;
  }
  for (int i = 0; i < 4; ++i) {
    std::memset(pin->m_records[i].data, 0x11 * (i + 1), pin->m_bufferSize);
    ASSERT_TRUE(pin->WriteData(i));
  }
  ASSERT_TRUE(pin->SetState(KSSTATE_RUN));
  EXPECT_EQ(PcmState(pin), SND_PCM_STATE_RUNNING);
  EXPECT_TRUE(pin->WaitAllBuffersDone(2000));
  auto* audio = static_cast<CPCMAudioPin*>(pin);
  KSAUDIO_POSITION position{};
  ASSERT_TRUE(audio->GetAudioPosition(&position));
  EXPECT_EQ(position.PlayOffset, 4u * 1152 * 4);
  EXPECT_EQ(position.WriteOffset, 4u * 1152 * 4);

  // The buffers go round again; pause and run keep the count.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(pin->WriteData(i));
  EXPECT_TRUE(pin->WaitBufferDone(2000, 1));
  ASSERT_TRUE(pin->SetState(KSSTATE_PAUSE));
  EXPECT_EQ(PcmState(pin), SND_PCM_STATE_PAUSED);
  ASSERT_TRUE(pin->SetState(KSSTATE_RUN));
  EXPECT_EQ(PcmState(pin), SND_PCM_STATE_RUNNING);
  ASSERT_TRUE(audio->GetAudioPosition(&position));
  EXPECT_EQ(position.PlayOffset, 6u * 1152 * 4);

  // Stop starts the count over.
  ASSERT_TRUE(pin->SetState(KSSTATE_STOP));
  EXPECT_EQ(PcmState(pin), SND_PCM_STATE_SETUP);
  ASSERT_TRUE(audio->GetAudioPosition(&position));
  EXPECT_EQ(position.PlayOffset, 0u);
  pin->Close();
  EXPECT_FALSE(pin->IsValid());
}

TEST_F(KsAlsaTest, NullPcmCapturesWholePeriodsIntoTheReadBuffers) {
  Use(std::make_unique<AlsaKsBackend>("libasound.so.2", std::vector<kv::ks::NamedPcm>{{"null", "Null"}}));
  ASSERT_TRUE(StartKs());
  CPCMAudioFilter* filter = First(false);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(filter->GetDevicePath(), "null capture");
  ASSERT_EQ(filter->m_capturePins.GetCount(), 1);
  const WAVEFORMATEX format = Pcm(2, 16, 44100);
  ASSERT_TRUE(filter->CreateCapturePin(&format, 3, 500, 500, 0));
  CKsPin* pin = filter->m_capturePin;
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(backend_->LayoutOf(pin->GetHandle()).periods, 3u);
  EXPECT_EQ(backend_->LayoutOf(pin->GetHandle()).periodFrames, 500u);
  ASSERT_TRUE(pin->SetState(KSSTATE_RUN));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pin->ReadData(i));
  ASSERT_TRUE(pin->WaitAllBuffersDone(2000));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pin->GetStreamHeader(i)->DataUsed, 2000u) << i;
  KSAUDIO_POSITION position{};
  ASSERT_TRUE(static_cast<CPCMAudioPin*>(pin)->GetAudioPosition(&position));
  EXPECT_EQ(position.PlayOffset, 3u * 2000);
  // A playback request on a capture pin is refused.
  EXPECT_FALSE(pin->WriteData(0));
}

TEST_F(KsAlsaTest, PinRefusesALayoutThatIsNotWholeFramesOrComesTwice) {
  Use(std::make_unique<AlsaKsBackend>("libasound.so.2", std::vector<kv::ks::NamedPcm>{{"null", "Null"}}));
  ASSERT_TRUE(StartKs());
  CPCMAudioFilter* filter = First(true);
  ASSERT_NE(filter, nullptr);
  const WAVEFORMATEX format = Pcm(2, 16, 48000);
  ASSERT_TRUE(filter->CreateRenderPin(&format, 2, 256, 256, FALSE, 0));
  EXPECT_FALSE(backend_->SetBuffers(filter->m_renderPin->GetHandle(), 2, 1024));
  filter->m_renderPin->Close();
  auto* pin = static_cast<CPCMAudioPin*>(filter->m_renderSinkPins.GetItem(0));
  ASSERT_TRUE(pin->Instantiate(2, FALSE));
  EXPECT_FALSE(backend_->SetBuffers(pin->GetHandle(), 2, 1023));
  EXPECT_FALSE(pin->WriteData(0));  // nothing laid out: nothing streams
  pin->Close();
}

// The cards' names as the card listing gives them ("card 0: ID [Name], device 0: ...").
std::set<std::string> ListedCardNames() {
  std::set<std::string> names;
  FILE* listing = kvtest::Popen("aplay -l 2>/dev/null; arecord -l 2>/dev/null");
  if (listing == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, listing) != nullptr) {
    const std::string text = line;
    if (text.rfind("card ", 0) != 0) continue;
    const size_t open = text.find('[');
    const size_t close = text.find(']', open);
    if (open != std::string::npos && close != std::string::npos) names.insert(text.substr(open + 1, close - open - 1));
  }
  pclose(listing);
  return names;
}

TEST_F(KsAlsaTest, ACardPlaysTwoSecondsAtItsRate) {
  if (access("/dev/snd", F_OK) != 0) GTEST_SKIP() << "no sound card on this machine (/dev/snd is missing)";
  Use(std::make_unique<AlsaKsBackend>());
  ASSERT_TRUE(StartKs());
  CKsFilterList* render = nullptr;
  if (GetKsFilterLists(&render, nullptr) != S_OK) GetKsFilterLists(&render, nullptr);
  if (render == nullptr || render->m_filters.GetCount() == 0)
    GTEST_SKIP() << "every card's playback device is held by another program";
  const std::set<std::string> listed = ListedCardNames();
  for (int i = 0; i < render->m_filters.GetCount(); ++i)
    EXPECT_EQ(listed.count(render->m_filters.GetItem(i)->GetFriendlyName()), 1u)
        << render->m_filters.GetItem(i)->GetFriendlyName();

  auto* filter = static_cast<CPCMAudioFilter*>(render->m_filters.GetItem(0));
  ASSERT_GT(filter->m_renderSinkPins.GetCount(), 0);
  auto* caps = static_cast<CPCMAudioPin*>(filter->m_renderSinkPins.GetItem(0));
  const DWORD rate = (caps->m_caps & KS_CAP_48000) != 0 ? 48000 : 44100;
  const WAVEFORMATEX format = Pcm(2, 16, rate);
  ASSERT_TRUE(filter->CreateRenderPin(&format, 4, 1024, 1024, FALSE, 0)) << "the card refuses 4 periods of 1024";
  auto* pin = static_cast<CPCMAudioPin*>(filter->m_renderPin);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pin->WriteData(i));
  ASSERT_TRUE(pin->SetState(KSSTATE_ACQUIRE));
  ASSERT_TRUE(pin->SetState(KSSTATE_PAUSE));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(pin->SetState(KSSTATE_RUN));
  int next = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    ASSERT_TRUE(pin->WaitBufferDone(1000, next));
    ASSERT_TRUE(pin->WriteData(next));
    next = (next + 1) % 4;
  }
  KSAUDIO_POSITION position{};
  ASSERT_TRUE(pin->GetAudioPosition(&position));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double frames = static_cast<double>(position.PlayOffset) / format.nBlockAlign;
  EXPECT_NEAR(frames / seconds, rate, rate * 0.01);
  pin->Close();
}

// AUD.INI's devices name the kernel side; with none named, a JACK server that answers keeps it.
TEST(JackKsChoice, DevicesKeyAndJackServerChooseTheKernelSide) {
  const std::string nobody = "kv-no-server-" + std::to_string(getpid());
  struct Case {
    const char* devices;
    bool chosen;
  } cases[] = {{"ks", true},     {"", true},          {"fakeks", true}, {"jack", false},
               {"alsa", false},  {"null", false},     {"wavefile", false}};
  for (const Case& c : cases)
    EXPECT_EQ(kv::ks::ChooseBackend({c.devices, nobody, ""}) != nullptr, c.chosen) << '"' << c.devices << '"';
  EXPECT_NE(kv::ks::ChooseBackend({"ks", nobody, ""}), kv::ks::ChooseBackend({"fakeks", nobody, ""}));

  if (!kvtest::HaveJackd()) GTEST_SKIP() << "jackd is not installed";
  kvtest::JackServer server;
  ASSERT_TRUE(server.Spawn(48000, 256));
  ASSERT_TRUE(kvtest::WaitFor([&] { return kv::ks::ChooseBackend({"", server.Name(), ""}) == nullptr; }));
  server.Started();
  EXPECT_NE(kv::ks::ChooseBackend({"ks", server.Name(), ""}), nullptr);
}

TEST(KsFakeCards, TextGivesCardsWithTheirPinsAndFraming) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
    std::vector<std::vector<ULONG>> pins;  // per card: channels of each pin (render first)
    ULONG framing;
  } cases[] = {
      {"Card A:2:2;Card B:0:4:2304", {"Card A", "Card B"}, {{2, 2}, {4}}, 4608},
      {"Solo:6:0", {"Solo"}, {{6}}, 4608},
      {"Bad:x:2;:2:2;Nothing:0:0;Short:2;Long:2:2:1:1;Ok:2:2", {"Ok"}, {{2, 2}}, 4608},
      {"", {}, {}, 0},
  };
  for (const Case& c : cases) {
    const std::vector<kv::ks::FakeFilterLayout> cards = kv::ks::FakeCardsFromText(c.text);
    ASSERT_EQ(cards.size(), c.names.size()) << c.text;
    for (size_t i = 0; i < cards.size(); ++i) {
      EXPECT_EQ(cards[i].name, c.names[i]) << c.text;
      EXPECT_EQ(cards[i].categories.front(), KSCATEGORY_AUDIO);
      ASSERT_EQ(cards[i].pins.size(), c.pins[i].size()) << c.text;
      for (size_t p = 0; p < cards[i].pins.size(); ++p)
        EXPECT_EQ(cards[i].pins[p].ranges.at(0).MaximumChannels, c.pins[i][p]) << c.text;
    }
    if (!cards.empty()) EXPECT_EQ(cards[0].pins[0].framing, c.framing) << c.text;
  }
  // A record-only card is a capture filter and no render one.
  const auto cards = kv::ks::FakeCardsFromText("In:0:2");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].categories, (std::vector<GUID>{KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE}));
  EXPECT_EQ(cards[0].pins[0].dataFlow, static_cast<ULONG>(KSPIN_DATAFLOW_OUT));
}

// The layer starts on the fake cards AUD.INI names.
class KsChoiceIniTest : public kvtest::AudEngineTest {
 protected:
  void TearDown() override {
    StopKs();
    kvtest::AudEngineTest::TearDown();
  }
};

TEST_F(KsChoiceIniTest, TheLayerStartsOnTheFakeCardsAudIniNames) {
  WritePrivateProfileStringA("Wave", "Devices", "fakeks", kAudIniName);
  WritePrivateProfileStringA("Wave", "FakeKsCards", "Card A:2:2;Card B:4:2", kAudIniName);
  ASSERT_TRUE(StartKs());
  CKsFilterList* render = nullptr;
  CKsFilterList* capture = nullptr;
  ASSERT_EQ(GetKsFilterLists(&render, &capture), S_OK);
  for (CKsFilterList* list : {render, capture}) {
    ASSERT_EQ(list->m_filters.GetCount(), 2);
    EXPECT_STREQ(list->m_filters.GetItem(0)->GetFriendlyName(), "Card A");
    EXPECT_STREQ(list->m_filters.GetItem(1)->GetFriendlyName(), "Card B");
  }
  StopKs();
  // Named devices of the wave API keep the layer off.
  WritePrivateProfileStringA("Wave", "Devices", "null", kAudIniName);
  EXPECT_FALSE(StartKs());
}

}  // namespace
