#include "audio/engine/ksdevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/media/ks/fakeks.h"
#include "platform/win/sync.h"
#include "platform/win/version.h"

namespace {

using kv::ks::FakeFilterLayout;
using kv::ks::FakeKsBackend;
using kv::ks::FakePinLayout;
using kv::ks::PcmRange;

FakePinLayout RenderPin(ULONG channels, ULONG minBits = 16, ULONG maxBits = 16, ULONG minRate = 8000,
                      ULONG maxRate = 48000) {
  FakePinLayout pin;
  pin.dataFlow = KSPIN_DATAFLOW_IN;
  pin.communication = KSPIN_COMMUNICATION_SINK;
  pin.ranges.push_back(PcmRange(channels, minBits, maxBits, minRate, maxRate));
  pin.framing = 64;
  return pin;
}

FakeFilterLayout RenderCard(const char* path, const char* name, std::vector<FakePinLayout> pins) {
  return FakeFilterLayout{path, name, {KSCATEGORY_AUDIO, KSCATEGORY_RENDER}, std::move(pins)};
}

WAVEFORMATEX Pcm(WORD channels, WORD bits, DWORD rate) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.wBitsPerSample = bits;
  f.nSamplesPerSec = rate;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * rate;
  return f;
}

class KsDeviceTest : public ::testing::Test {
 protected:
  void Use(std::vector<FakeFilterLayout> filters) {
    fake_ = std::make_unique<FakeKsBackend>(std::move(filters));
    kv::ks::InstallBackend(fake_.get());
  }
  void TearDown() override {
    StopKs();
    kv::ks::InstallBackend(nullptr);
    kv::SetVersionAnswer(std::nullopt);
  }
  CPCMAudioFilter* FirstRender() {
    // A card without capture pins fails the first call (no capture filter); the lists stay.
    CKsFilterList* render = nullptr;
    if (GetKsFilterLists(&render, nullptr) != S_OK) EXPECT_EQ(GetKsFilterLists(&render, nullptr), S_OK);
    return render != nullptr && render->m_filters.GetCount() > 0
               ? static_cast<CPCMAudioFilter*>(render->m_filters.GetItem(0))
               : nullptr;
  }
  std::unique_ptr<FakeKsBackend> fake_;
};

TEST_F(KsDeviceTest, StartRefusesOlderSystemsAndMissingLibrariesUntilTheyAreThere) {
  Use({});
  struct Case {
    DWORD platform, major, minor, build;
    BOOL expected;
  } cases[] = {
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2221, FALSE}, {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222, TRUE},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0x0A0008AE, TRUE},  // only the low 16 bits count
      {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, FALSE},   {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, TRUE},
      {VER_PLATFORM_WIN32_NT, 4, 0, 1381, FALSE},       {VER_PLATFORM_WIN32_NT, 5, 1, 2600, TRUE},
      {VER_PLATFORM_WIN32s, 3, 10, 0, FALSE},
  };
  for (const Case& c : cases) {
    OSVERSIONINFOA answer{};
    answer.dwPlatformId = c.platform;
    answer.dwMajorVersion = c.major;
    answer.dwMinorVersion = c.minor;
    answer.dwBuildNumber = c.build;
    kv::SetVersionAnswer(answer);
    EXPECT_EQ(StartKs(), c.expected) << c.platform << " " << c.major << "." << c.minor << " " << c.build;
    StopKs();
  }
  kv::SetVersionAnswer(std::nullopt);
  fake_->loadable = false;
  EXPECT_FALSE(StartKs());
  fake_->loadable = true;
  EXPECT_TRUE(StartKs());
}

TEST_F(KsDeviceTest, CapabilitiesChooseThePinForAFormat) {
  Use({RenderCard("card0", "Card", {RenderPin(2)})});
  ASSERT_TRUE(StartKs());
  CPCMAudioFilter* filter = FirstRender();
  ASSERT_NE(filter, nullptr);
  ASSERT_EQ(filter->m_renderSinkPins.GetCount(), 1);
  auto* pin = static_cast<CPCMAudioPin*>(filter->m_renderSinkPins.GetItem(0));
  EXPECT_EQ(pin->m_caps, 0x37F02u);

  WAVEFORMATEX high = Pcm(2, 16, 96000);
  EXPECT_EQ(filter->FindPinForFormat(filter->m_renderSinkPins, &high), pin);
  WAVEFORMATEX deep = Pcm(2, 24, 44100);
  EXPECT_EQ(filter->FindPinForFormat(filter->m_renderSinkPins, &deep), nullptr);
  EXPECT_FALSE(filter->CreateRenderPin(&deep, 3, 256, 256, FALSE, 0));
  EXPECT_EQ(filter->GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
  EXPECT_EQ(filter->m_renderPin, nullptr);
  EXPECT_EQ(fake_->createPinCalls, 0);
}

TEST_F(KsDeviceTest, SevenChannelsNeedAnEightChannelPin) {
  Use({RenderCard("card0", "Card", {RenderPin(6), RenderPin(8)})});
  ASSERT_TRUE(StartKs());
  CPCMAudioFilter* filter = FirstRender();
  ASSERT_NE(filter, nullptr);
  ASSERT_EQ(filter->m_renderSinkPins.GetCount(), 2);
  WAVEFORMATEX seven = Pcm(7, 16, 48000);
  EXPECT_EQ(filter->FindPinForFormat(filter->m_renderSinkPins, &seven), filter->m_renderSinkPins.GetItem(1));
  WAVEFORMATEX six = Pcm(6, 16, 48000);
  EXPECT_EQ(filter->FindPinForFormat(filter->m_renderSinkPins, &six), filter->m_renderSinkPins.GetItem(0));
}

TEST_F(KsDeviceTest, InstantiatingReplacesTheRecordsOnlyForAnotherCount) {
  Use({RenderCard("card0", "Card", {RenderPin(2)})});
  ASSERT_TRUE(StartKs());
  CPCMAudioFilter* filter = FirstRender();
  ASSERT_NE(filter, nullptr);
  WAVEFORMATEX f = Pcm(2, 16, 44100);
  ASSERT_TRUE(filter->CreateRenderPin(&f, 3, 100, 100, FALSE, 0));
  CKsPin* pin = filter->m_renderPin;
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(pin->m_bufferCount, 3);
  pin->Close();
  ASSERT_TRUE(filter->CreateRenderPin(&f, 4, 100, 100, FALSE, 0));
  EXPECT_EQ(pin->m_bufferCount, 4);
  KsBufferRecord* four = pin->m_records;
  pin->Close();
  ASSERT_TRUE(filter->CreateRenderPin(&f, 4, 100, 100, FALSE, 0));
  EXPECT_EQ(pin->m_records, four);
  // 4 bytes a frame, 100 frames, rounded to the 64-byte framing.
  EXPECT_EQ(pin->m_bufferSize, 448u);
  ASSERT_EQ(fake_->pins.size(), 3u);
  const auto& connect = fake_->pins.back().connect;
  EXPECT_EQ(connect.Interface.Set, KSINTERFACESETID_Standard);
  EXPECT_EQ(connect.Priority.PriorityClass, 0x40000000u);
  EXPECT_EQ(fake_->pins.back().format.nSamplesPerSec, 44100u);
  EXPECT_FALSE(fake_->pins[0].open);
}

TEST_F(KsDeviceTest, FilterListsKeepRenderAndCaptureApart) {
  FakeFilterLayout audioOnly{"midi0", "Synth", {KSCATEGORY_AUDIO}, {RenderPin(2)}};
  FakePinLayout capturePin = RenderPin(2);
  capturePin.dataFlow = KSPIN_DATAFLOW_OUT;
  FakeFilterLayout capture{"cap0", "Mic", {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE}, {capturePin}};
  Use({audioOnly, capture});
  ASSERT_TRUE(StartKs());
  CKsFilterList* render = nullptr;
  CKsFilterList* captureList = nullptr;
  EXPECT_EQ(GetKsFilterLists(&render, &captureList), E_FAIL);
  EXPECT_EQ(GetKsFilterLists(&render, &captureList), S_OK);
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->m_filters.GetCount(), 0);
  ASSERT_NE(captureList, nullptr);
  ASSERT_EQ(captureList->m_filters.GetCount(), 1);
  CKsFilter* mic = captureList->m_filters.GetItem(0);
  EXPECT_STREQ(mic->GetFriendlyName(), "Mic");
  EXPECT_EQ(mic->m_capturePins.GetCount(), 1);
  EXPECT_EQ(mic->m_renderSinkPins.GetCount(), 0);
}

TEST_F(KsDeviceTest, PinsWithoutStandardStreamingOrPcmRangesAreLeftOut) {
  FakePinLayout noInterface = RenderPin(2);
  noInterface.standardInterface = false;
  FakePinLayout noMedium = RenderPin(2);
  noMedium.standardMedium = false;
  FakePinLayout noRanges = RenderPin(2);
  noRanges.ranges.clear();
  FakePinLayout badCommunication = RenderPin(2);
  badCommunication.communication = 0;
  Use({RenderCard("card0", "Card", {noInterface, noMedium, noRanges, badCommunication, RenderPin(2)}),
       RenderCard("card1", "Empty", {noInterface})});
  ASSERT_TRUE(StartKs());
  CKsFilterList* render = nullptr;
  ASSERT_EQ(GetKsFilterLists(&render, nullptr), E_FAIL);  // no capture filter
  ASSERT_EQ(GetKsFilterLists(&render, nullptr), S_OK);
  ASSERT_EQ(render->m_filters.GetCount(), 1);
  CKsFilter* card = render->m_filters.GetItem(0);
  ASSERT_EQ(card->m_pins.GetCount(), 1);
  EXPECT_EQ(card->m_pins.GetItem(0)->m_pinId, 4u);
}

TEST_F(KsDeviceTest, BuffersPlayAndRecordThroughTheVirtualClock) {
  FakePinLayout in = RenderPin(2);
  in.dataFlow = KSPIN_DATAFLOW_OUT;
  in.framing = 0;
  in.framingEx = 16;
  FakeFilterLayout card = RenderCard("card0", "Card", {RenderPin(2), in});
  card.categories.push_back(KSCATEGORY_CAPTURE);
  Use({card});
  ASSERT_TRUE(StartKs());
  CPCMAudioFilter* filter = FirstRender();
  ASSERT_NE(filter, nullptr);
  WAVEFORMATEX f = Pcm(2, 16, 48000);
  ASSERT_TRUE(filter->CreateRenderPin(&f, 2, 16, 16, FALSE, 0));
  auto* out = static_cast<CPCMAudioPin*>(filter->m_renderPin);
  ASSERT_EQ(out->m_bufferSize, 64u);
  for (int i = 0; i < 2; ++i) {
    std::memset(out->m_records[i].data, 0x10 + i, out->m_bufferSize);
    ASSERT_TRUE(out->WriteData(i));
    EXPECT_FALSE(out->IsBufferDone(i));
  }
  EXPECT_EQ(out->GetStreamHeader(0)->OptionsFlags, KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM);
  fake_->Step();  // not running: nothing moves
  EXPECT_FALSE(out->IsBufferDone(0));
  ASSERT_TRUE(out->SetState(KSSTATE_ACQUIRE));
  ASSERT_TRUE(out->SetState(KSSTATE_PAUSE));
  ASSERT_TRUE(out->SetState(KSSTATE_RUN));
  fake_->Step();
  EXPECT_TRUE(out->IsBufferDone(0));
  EXPECT_FALSE(out->IsBufferDone(1));
  KSAUDIO_POSITION position{};
  ASSERT_TRUE(out->GetAudioPosition(&position));
  EXPECT_EQ(position.PlayOffset, 64u);
  fake_->Step();
  EXPECT_TRUE(out->WaitAllBuffersDone(0));
  const auto& played = fake_->pins[0].played;
  ASSERT_EQ(played.size(), 128u);
  EXPECT_EQ(played[0], 0x10);
  EXPECT_EQ(played[64], 0x11);
  EXPECT_EQ(fake_->pins[0].states, (std::vector<ULONG>{1, 2, 3}));

  ASSERT_TRUE(filter->CreateCapturePin(&f, 1, 8, 8, 0));
  CKsPin* rec = filter->m_capturePin;
  ASSERT_EQ(rec->m_bufferSize, 32u);  // the extended framing's minimum
  ASSERT_TRUE(rec->ReadData(0));
  ASSERT_TRUE(rec->SetState(KSSTATE_RUN));
  fake_->Step();
  EXPECT_TRUE(rec->IsBufferDone(0));
  EXPECT_EQ(rec->GetStreamHeader(0)->DataUsed, 32u);
  EXPECT_EQ(rec->m_records[0].data[5], 5);
  EXPECT_FALSE(rec->IsBufferDone(1));
  EXPECT_FALSE(rec->WriteData(1));

  fake_->refuseStates = true;
  EXPECT_FALSE(out->SetState(KSSTATE_STOP));
}

// Requests complete in the order they were made, also when a pin holds more than the fake first
// made room for while its oldest are already taken off.
TEST_F(KsDeviceTest, BuffersCompleteInTheOrderWrittenPastTheFirstRoom) {
  Use({RenderCard("card0", "Card", {RenderPin(2)})});
  ASSERT_TRUE(StartKs());
  CPCMAudioFilter* filter = FirstRender();
  ASSERT_NE(filter, nullptr);
  WAVEFORMATEX f = Pcm(2, 16, 48000);
  ASSERT_TRUE(filter->CreateRenderPin(&f, 12, 16, 16, FALSE, 0));
  CKsPin* out = filter->m_renderPin;
  ASSERT_TRUE(out->SetState(KSSTATE_RUN));
  auto write = [&](int i, BYTE value) {
    std::memset(out->m_records[i].data, value, out->m_bufferSize);
    ASSERT_TRUE(out->WriteData(i));
  };
  for (int i = 0; i < 8; ++i) write(i, static_cast<BYTE>(i));
  for (int n = 0; n < 3; ++n) fake_->Step();
  EXPECT_TRUE(out->IsBufferDone(2));
  EXPECT_FALSE(out->IsBufferDone(3));
  for (int i = 8; i < 12; ++i) write(i, static_cast<BYTE>(i));
  write(0, 0x20);
  EXPECT_EQ(fake_->QueuedCount(0), 10u);
  for (int n = 0; n < 9; ++n) fake_->Step();
  EXPECT_FALSE(out->IsBufferDone(0));
  fake_->Step();
  EXPECT_TRUE(out->WaitAllBuffersDone(0));
  const auto& played = fake_->pins[0].played;
  ASSERT_EQ(played.size(), 13u * out->m_bufferSize);
  std::vector<int> firsts;
  for (size_t at = 0; at < played.size(); at += out->m_bufferSize) firsts.push_back(played[at]);
  EXPECT_EQ(firsts, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x20}));
  EXPECT_EQ(fake_->QueuedCount(0), 0u);
}

TEST_F(KsDeviceTest, ASeventeenthRequestInFlightFails) {
  Use({RenderCard("card0", "Card", {RenderPin(2)})});
  ASSERT_TRUE(StartKs());
  CPCMAudioFilter* filter = FirstRender();
  ASSERT_NE(filter, nullptr);
  fake_->holdRequests = true;
  std::atomic<int> succeeded{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      ULONG count = 0;
      if (filter->GetPinProperty(0, KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, &count, sizeof(count)) && count == 1)
        ++succeeded;
    });
  }
  while (fake_->HeldCount() < 16) std::this_thread::yield();
  ULONG count = 0;
  EXPECT_FALSE(filter->GetPinProperty(0, KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, &count, sizeof(count)));
  fake_->ReleaseHeld();
  for (auto& t : threads) t.join();
  EXPECT_EQ(succeeded.load(), 16);
  fake_->holdRequests = false;
  EXPECT_TRUE(filter->GetPinProperty(0, KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, &count, sizeof(count)));
}

TEST_F(KsDeviceTest, RefusedPinCreationFailsTheOpen) {
  Use({RenderCard("card0", "Card", {RenderPin(2)})});
  ASSERT_TRUE(StartKs());
  CPCMAudioFilter* filter = FirstRender();
  ASSERT_NE(filter, nullptr);
  fake_->refusePins = true;
  WAVEFORMATEX f = Pcm(2, 16, 44100);
  EXPECT_FALSE(filter->CreateRenderPin(&f, 2, 64, 64, FALSE, 0));
  ASSERT_NE(filter->m_renderPin, nullptr);  // chosen; the caller closes and forgets it
  EXPECT_FALSE(filter->m_renderPin->IsValid());
}

}  // namespace
