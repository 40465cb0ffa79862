#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/mix/fxinsert.h"
#include "core/midiecho.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/tests/mixer_fakes.h"
#include "core/echo_services.h"
#include "midi/midiinconnection.h"
#include "platform/com/stream.h"
#include "platform/mfc/memfile.h"
#include "testing/fxchain_fake.h"

namespace {

using kvtest::NamedEffect;

class FakeChain final : public kvtest::ChainFake {
 public:
  int GetCount() override { return static_cast<int>(effects.size()); }
  HRESULT Insert(int index, FxInsertInfo* info) override {
    if (std::string(info->name) == refuse) return E_FAIL;
    effects.insert(effects.begin() + index, std::make_unique<NamedEffect>(std::string("new ") + info->name));
    return S_OK;
  }
  BOOL GetEffectInfo(int index, FxInsertInfo* info) override {
    std::snprintf(info->name, sizeof info->name, "%s", effects[static_cast<std::size_t>(index)]->name.c_str());
    return TRUE;
  }
  BOOL GetEffect(int index, IUnknown** out) override {
    *out = static_cast<IPersistStream*>(effects[static_cast<std::size_t>(index)].get());
    return 1;
  }
  void SetDocument(CAudDocument*) override {}
  std::vector<std::unique_ptr<NamedEffect>> effects;
  std::string refuse;
};

class FakeInsert final : public kvtest::Unowned<IFxInsert> {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  IFxChain* GetFxChain() override { return &chain; }
  void SetUserData(int s) override { state = s; }
  int GetUserData() override { return state; }
  FakeChain chain;
  int state = 0;
};

TEST(TrackEffects, EachSavedStateReachesTheEffectItCameFromWhenAnInsertFails) {
  CSeq* seq = CSeq::Create(nullptr);
  CTrack* source = CTrack::Create(seq, 0, 0);
  CTrack* destination = CTrack::Create(seq, 1, 0);
  FakeInsert from;
  FakeInsert to;
  for (const char* name : {"a", "b", "c"}) from.chain.effects.push_back(std::make_unique<NamedEffect>(name));
  to.chain.refuse = "b";
  seq->m_midiFxInserts.Add(0, &from);
  seq->m_midiFxInserts.Add(1, &to);

  EXPECT_EQ(source->CopyEffectsTo(destination), 1);
  ASSERT_EQ(to.chain.effects.size(), 2u);
  EXPECT_EQ(to.chain.effects[0]->name, "new a");
  EXPECT_EQ(to.chain.effects[0]->state, "a");
  EXPECT_EQ(to.chain.effects[1]->name, "new c");
  EXPECT_EQ(to.chain.effects[1]->state, "c");
  CSeq::Destroy(seq);
}

TEST(TrackEffects, ASourceWithoutInsertCopiesNothing) {
  CSeq* seq = CSeq::Create(nullptr);
  CTrack* source = CTrack::Create(seq, 0, 0);
  CTrack* destination = CTrack::Create(seq, 1, 0);
  EXPECT_EQ(source->CopyEffectsTo(destination), 1);
  CSeq::Destroy(seq);
}

// ---- MIDI echo ----------------------------------------------------------------------------------

class EchoEngine final : public kv::midi::IEchoMidiServices {
 public:
  EchoEngine() { kv::midi::SetEchoMidiServices(this); }
  ~EchoEngine() override { kv::midi::SetEchoMidiServices(nullptr); }
  int GetSeqOptionInt(const char*, int defaultValue) override { return stored >= -1 ? stored : defaultValue; }
  void SetSeqOptionInt(const char* key, int value) override { writes.push_back(std::string(key) + "=" + std::to_string(value)); }
  int GetMidiOutDeviceCount() override { return 2; }
  BOOL GetMidiOutDeviceId(int index, int* id) override {
    *id = 100 + index % 2;
    return TRUE;
  }
  void SetMidiEcho(int mode, int echoId, int channel, int key, int velocity, int localOn, DWORD mask) override {
    calls.push_back({mode, echoId, channel, key, velocity, localOn, static_cast<int>(mask)});
  }
  int stored = -2;
  std::vector<std::string> writes;
  std::vector<std::vector<int>> calls;
};

TEST(MidiEcho, DefaultsApplyAndLocalOnPort) {
  EchoEngine engine;
  CMidiEcho::ResetLocalOnPort();
  engine.stored = 1;
  CMidiEcho echo;
  EXPECT_EQ(CMidiEcho::GetLocalOnPort(), 1);  // read once from the INI file
  EXPECT_EQ(echo.GetMode(), CMidiEcho::kAuto);
  EXPECT_EQ(echo.GetPort(), 0);
  EXPECT_EQ(echo.GetChannel(), 0);
  EXPECT_EQ(echo.GetChannelMask(), 0xFFFFFFFFu);

  echo.SetMode(1, 0);
  EXPECT_TRUE(engine.calls.empty());
  echo.SetMode(1, 1);
  ASSERT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(engine.calls[0], (std::vector<int>{1, 100, 0, 0, 0, 101, -1}));

  echo.SetPort(5, 1);  // beyond the two ports
  EXPECT_EQ(engine.calls.back()[1], 0);

  echo.SetLocalOnPort(-1, 0);
  EXPECT_EQ(engine.calls.size(), 2u);
  EXPECT_EQ(engine.writes, (std::vector<std::string>{"LocalOnPort=-1"}));
  echo.Apply();
  EXPECT_EQ(engine.calls.back()[5], 0);
  CMidiEcho::ResetLocalOnPort();
}

// ---- remote-control list --------------------------------------------------------------------

TEST(RemoteControlList, WithoutAnEngineNoConnectionIsMade) {
  CSeq* seq = CSeq::Create(nullptr);
  CMemFile file;
  const std::uint32_t one = 1;
  file.Write(&one, 4);
  file.SeekToBegin();
  CRemoteControlMgr list;
  int status = 21;
  list.Load(&file, seq, &status, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(list.GetCount(), 0);
  CSeq::Destroy(seq);
}

}  // namespace
