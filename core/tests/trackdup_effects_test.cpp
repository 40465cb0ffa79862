#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/mix/fxinsert.h"
#include "core/midiecho.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/tests/mixer_fakes.h"
#include "midi/echo_services.h"
#include "midi/midiinconnection.h"
#include "platform/com/stream.h"
#include "platform/mfc/memfile.h"

namespace {

using kvtest::NamedEffect;

class FakeChain final : public kvtest::Unowned<IFxChain> {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  int GetCount() override { return static_cast<int>(effects.size()); }
  HRESULT InsertEffect(int index, FxInsertInfo* info) override {
    if (std::string(info->szName) == refuse) return E_FAIL;
    effects.insert(effects.begin() + index, std::make_unique<NamedEffect>(std::string("new ") + info->szName));
    return S_OK;
  }
  HRESULT GetEffectInfo(int index, FxInsertInfo* info) override {
    std::snprintf(info->szName, sizeof info->szName, "%s", effects[static_cast<std::size_t>(index)]->name.c_str());
    return S_OK;
  }
  int GetEffect(int index, IUnknown** out) override {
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
  void SetState(DWORD s) override { state = s; }
  DWORD GetState() override { return state; }
  FakeChain chain;
  DWORD state = 0;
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

class StoredConnection final : public CMidiInConnection {
 public:
  HRESULT Load(CFile* file, void*, int* status) override {
    if (file->Read(&value, 1) != 1) *status = 4;
    return S_OK;
  }
  HRESULT Save(CFile* file, void*, int*) override {
    file->Write(&value, 1);
    return S_OK;
  }
  BYTE value = 0;
};

class Dispatcher final : public kv::midi::IMidiInConnectionFactory {
 public:
  Dispatcher() { kv::midi::SetMidiInConnectionFactory(this); }
  ~Dispatcher() override { kv::midi::SetMidiInConnectionFactory(nullptr); }
  CMidiInConnection* NewConnection(void*) override { return new StoredConnection(); }
  HRESULT AttachToDispatcher(CMidiInConnection*) override {
    ++attached;
    return S_OK;
  }
  int attached = 0;
};

TEST(RemoteControlList, SavesAndLoadsAndRefusesTruncatedInput) {
  Dispatcher dispatcher;
  CSeq* seq = CSeq::Create(nullptr);
  ASSERT_NE(seq->GetMidiAutomationHost(), nullptr);
  CMemFile file;
  {
    CRemoteControlMgr list;
    for (BYTE v : {7, 9}) {
      CMidiInConnection* c = nullptr;
      ASSERT_EQ(CMidiInConnection::Create(&c, nullptr, seq->GetMidiAutomationHost()), S_OK);
      static_cast<StoredConnection*>(c)->value = v;
      EXPECT_EQ(list.Add(c), S_OK);
      c->Release();
    }
    int status = 21;
    list.Save(&file, nullptr, &status);
    EXPECT_EQ(list.Remove(nullptr), E_FAIL);
    EXPECT_EQ(list.RemoveAt(0), S_OK);
    EXPECT_EQ(list.GetCount(), 1);
  }
  const ULONGLONG length = file.GetLength();

  // Every cut: a short count gives 4 and adds nothing; a cut inside the records keeps only the
  // records read whole.
  for (ULONGLONG cut = 0; cut <= length; ++cut) {
    SCOPED_TRACE(cut);
    CMemFile part;
    file.SeekToBegin();
    std::vector<BYTE> bytes(static_cast<std::size_t>(cut));
    if (cut > 0) file.Read(bytes.data(), static_cast<UINT>(cut));
    if (cut > 0) part.Write(bytes.data(), static_cast<UINT>(cut));
    part.SeekToBegin();
    CRemoteControlMgr loaded;
    int status = 21;
    loaded.Load(&part, seq, &status, nullptr);
    if (cut < 4) {
      EXPECT_EQ(status, 4);
      EXPECT_EQ(loaded.GetCount(), 0);
    } else if (cut < length) {
      EXPECT_EQ(status, 4);
      EXPECT_EQ(loaded.GetCount(), static_cast<int>(cut - 4));
    } else {
      EXPECT_EQ(status, 21);
      ASSERT_EQ(loaded.GetCount(), 2);
      CMidiInConnection* second = nullptr;
      ASSERT_EQ(loaded.GetAt(1, &second), S_OK);
      EXPECT_EQ(static_cast<StoredConnection*>(second)->value, 9);
      EXPECT_EQ(second->GetState(), 1);
      EXPECT_EQ(second->IsAttached(), 1);
    }
  }
  CSeq::Destroy(seq);
}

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
