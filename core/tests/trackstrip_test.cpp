#include "core/trackstrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "audio/base/audchannels.h"
#include "audio/base/audtrack.h"
#include "audio/mix/fxinsert.h"
#include "core/event.h"
#include "base/kvcomptr.h"
#include "core/strip_services.h"
#include "core/transport_services.h"
#include "platform/com/stream.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "core/loadstate.h"
#include "core/model_records.h"
#include "testing/automation_stubs.h"
#include "testing/fxchain_fake.h"

namespace {

// ---- neighbours -------------------------------------------------------------------------------

// A parameter group holding one value; logs the calls the strip makes.
class FakeGroup final : public kvtest::ConnectionGroupStub {
 public:
  double value = 0.0;         // GetCurrentValue and GetValueAt
  bool enabled = true;        // IsGroupEnabled
  HRESULT notifyResult = S_OK;
  std::vector<std::string> calls;
  IParamConnection* lastConnection = reinterpret_cast<IParamConnection*>(1);
  double lastValue = -1.0;
  LONGLONG lastTime = -1;
  LONG refs = 0;

  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }

  HRESULT GetCurrentValue(double* v) override {
    *v = value;
    return S_OK;
  }
  HRESULT GetValueAt(LONGLONG rt, double* v) override {
    lastTime = rt;
    *v = value;
    return S_OK;
  }
  HRESULT EnableGroup(LONG on) override {
    calls.push_back(on ? "EnableGroup(1)" : "EnableGroup(0)");
    enabled = on != 0;
    return S_OK;
  }
  HRESULT IsGroupEnabled() override { return enabled ? S_OK : S_FALSE; }
  HRESULT Notify(IParamConnection* conn, double v) override {
    calls.push_back("Notify");
    lastConnection = conn;
    lastValue = v;
    value = v;
    return notifyResult;
  }
  HRESULT PunchIn(IParamConnection* conn, LONGLONG, PUNCH_TYPE type) override {
    calls.push_back(conn == nullptr && type == PUNCH_NOW ? "PunchIn" : "PunchIn?");
    return S_OK;
  }
  HRESULT PunchOut(IParamConnection* conn, LONGLONG, PUNCH_TYPE type) override {
    calls.push_back(conn == nullptr && type == PUNCH_NOW ? "PunchOut" : "PunchOut?");
    return S_OK;
  }
};

class FakeEngineTrack final : public CAudTrack {
 public:
  int accept = 1;
  std::vector<std::pair<int, int>> interleaveCalls;
  DWORD postFader = 0;
  int SetUserInterleaveMode(int mode, int flag) override {
    interleaveCalls.emplace_back(mode, flag);
    return accept;
  }
  void SetPostFaderSend(int aux, int flag) override {
    const DWORD bit = 1u << (aux % 32);
    postFader = flag ? (postFader | bit) : (postFader & ~bit);
  }
  int GetPostFaderSend(int aux) override { return (postFader >> (aux % 32)) & 1u; }
};

class FakeChain final : public kvtest::ChainFake {
 public:
  void SetDocument(CAudDocument*) override {}
};

class FakeInsert final : public IFxInsert {
 public:
  DWORD state = 0;
  LONG refs = 0;
  FakeChain chain;
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  IFxChain* GetFxChain() override { return &chain; }
  void SetUserData(int s) override { state = static_cast<DWORD>(s); }
  int GetUserData() override { return static_cast<int>(state); }
};

// Hands out an insert when asked to create one (or when it exists), as the engine and the
// sequence do.
struct InsertSlot {
  FakeInsert insert;
  bool exists = false;
  bool canCreate = true;
  std::vector<int> indexes;  // the track index of every request
  int Get(int index, IFxInsert** out, IFxChain** chain, int create) {
    indexes.push_back(index);
    if (!exists && !(create && canCreate)) return 0;
    exists = true;
    if (out != nullptr) {
      insert.AddRef();
      *out = &insert;
    }
    if (chain != nullptr) *chain = &insert.chain;
    return 1;
  }
};

class FakeBridge final : public ISeqAudBridge {
 public:
  std::vector<std::string> calls;
  std::map<int, int> useAux;
  InsertSlot fx;
  const CSeqShuttleProps* loop = nullptr;

  void UpdatePort(CTrack*) override { calls.push_back("UpdatePort"); }
  void UpdateArchive(CTrack*) override { calls.push_back("UpdateArchive"); }
  void UpdateSolo(CTrack*) override { calls.push_back("UpdateSolo"); }
  void UpdateMute(CTrack*) override { calls.push_back("UpdateMute"); }
  void UpdateArm(CTrack*) override { calls.push_back("UpdateArm"); }
  void UpdateInput(CTrack*) override { calls.push_back("UpdateInput"); }
  void UpdateTrim(CTrack*) override { calls.push_back("UpdateTrim"); }
  void SetUseAuxBus(CTrack*, int aux, int flag) override { useAux[aux] = flag; }
  int GetUseAuxBus(CTrack*, int aux) override { return useAux.count(aux) ? useAux[aux] : 0; }
  int GetFxInsert(int index, IFxInsert** insert, IFxChain** chain, int create) override {
    return fx.Get(index, insert, chain, create);
  }
  void SetLoopFromShuttleProps(const CSeqShuttleProps& props) override { loop = &props; }
  int Count(const std::string& name) const { return static_cast<int>(std::count(calls.begin(), calls.end(), name)); }
};

struct RecordRequest {
  BOOL enable;
  GUID connectionType, containerId, containerGuid, categoryId, categoryClsid, parameterType;
  INT containerNum;
  ULONG parameterNum;
};

class FakeSeq final : public IStripSeq {
 public:
  int solo = 0, armed = 0, muted = 0;
  CXTime now;
  FakeBridge* bridge = nullptr;
  InsertSlot midiFx;
  std::vector<RecordRequest> recordRequests;
  BOOL recordEnabled = FALSE;
  std::vector<int> problems;

  CSeq* AsSeq() override { return reinterpret_cast<CSeq*>(this); }
  void CountSolo(BOOL more) override { solo += more ? 1 : -1; }
  void CountArmed(BOOL more) override { armed += more ? 1 : -1; }
  void CountMuted(BOOL more) override { muted += more ? 1 : -1; }
  BOOL HasSoloTracks() override { return solo != 0; }
  CXTime GetNowTime() override { return now; }
  IInstrument* GetInstrument(int, int) override { return nullptr; }
  BOOL GetMidiFxInsert(int index, IFxInsert** insert, IFxChain** chain, BOOL create) override {
    return midiFx.Get(index, insert, chain, create);
  }
  HRESULT EnableParamRecord(BOOL enable, GUID* type, GUID* container, INT number, GUID* containerGuid, GUID* category,
                            GUID* categoryClsid, GUID* parameterType, ULONG parameterNum, LPWSTR, ULONG*) override {
    recordRequests.push_back(
        {enable, *type, *container, *containerGuid, *category, *categoryClsid, *parameterType, number, parameterNum});
    return S_OK;
  }
  HRESULT IsParamRecordEnabled(BOOL* enabled, GUID*, GUID* container, INT, GUID*, GUID*, GUID*, GUID*, ULONG,
                               LPWSTR, ULONG*) override {
    *enabled = (*container == CONTAINER_TRACK) ? recordEnabled : FALSE;
    return S_OK;
  }
  int ReportLoadProblem(int code) override {
    if (code == 21 || code < 12) return code;
    problems.push_back(code);
    return 21;
  }
  ISeqAudBridge* GetAudBridge() override { return bridge; }
};

class FakeTrack final : public IStripTrack {
 public:
  explicit FakeTrack(int port, int index = 3, FakeSeq* owner = nullptr) : strip(this, port), index_(index), seq(owner) {}

  CXStrip strip;
  int index_;
  FakeSeq* seq;
  int hidden = 0;
  FakeEngineTrack* engineTrack = nullptr;
  FakeGroup* volume = nullptr;
  FakeGroup* pan = nullptr;
  FakeGroup* mute = nullptr;
  FakeGroup* keyOffset = nullptr;
  FakeGroup* velOffset = nullptr;
  std::map<int, FakeGroup*> controllers;
  std::vector<int> connectionPorts;

  CTrack* AsTrack() override { return reinterpret_cast<CTrack*>(this); }
  int GetTrackIndex() override { return index_; }
  int IsHiddenTrack() override { return hidden; }
  IStripSeq* GetStripSeq() override { return seq; }
  HRESULT SetConnectionSetPort(int port) override {
    connectionPorts.push_back(port);
    return S_OK;
  }
  CAudTrack* GetAudTrack() override { return engineTrack; }
  HRESULT GetVolumeParamGroup(IParamConnectionGroup** g) override { return Hand(volume, g); }
  HRESULT GetPanParamGroup(IParamConnectionGroup** g) override { return Hand(pan, g); }
  HRESULT GetMuteParamGroup(IParamConnectionGroup** g) override { return Hand(mute, g); }
  HRESULT GetKeyOffsetParamGroup(IParamConnectionGroup** g) override { return Hand(keyOffset, g); }
  HRESULT GetVelOffsetParamGroup(IParamConnectionGroup** g) override { return Hand(velOffset, g); }
  HRESULT GetControllerParamGroup(IParamConnectionGroup** g, int number) override {
    return Hand(controllers.count(number) ? controllers[number] : nullptr, g);
  }

 private:
  static HRESULT Hand(FakeGroup* group, IParamConnectionGroup** out) {
    *out = group;
    if (group == nullptr) return E_FAIL;
    group->AddRef();
    return S_OK;
  }
};

struct SentEvent {
  CTrack* track;
  int kind, channel, patch, method, bank;
};

class FakeMidi final : public kv::midi::IStripMidiServices {
 public:
  std::map<int, int> methods;  // port * 256 + channel
  std::vector<SentEvent> previews;
  std::vector<CTrack*> liveStates;
  std::vector<CSeq*> refreshes;
  std::map<int, GUID> softSynths;  // port -> class id
  std::vector<std::string> live;

  int GetPortBankSelMethod(int port, int channel) override {
    auto it = methods.find(port * 256 + channel);
    return it != methods.end() ? it->second : 0;
  }
  void SetPortBankSelMethod(int port, int channel, int method) override { methods[port * 256 + channel] = method; }
  void PreviewMidiEvent(CTrack* track, CEvent* e, int, int) override {
    previews.push_back({track, e->GetKind(), e->GetChannel(), e->GetDataByte(0), e->GetDataByte(1),
                        static_cast<std::int16_t>(e->GetDataWord2())});
  }
  void SendLiveTrackState(CTrack* track) override { liveStates.push_back(track); }
  void RefreshLiveTracks(CSeq* seq) override { refreshes.push_back(seq); }
  BOOL GetSoftSynthClassId(CSeq*, int port, GUID* clsid) override {
    auto it = softSynths.find(port);
    if (it == softSynths.end()) return FALSE;
    *clsid = it->second;
    return TRUE;
  }
  void SendLiveNote(int t, int a, int b, int c) override { Log("Note", t, a, b, c); }
  void SendLiveKeyAftertouch(int t, int a, int b, int c) override { Log("KeyAftertouch", t, a, b, c); }
  void SendLiveController(int t, int a, int b, int c) override { Log("Controller", t, a, b, c); }
  void SendLiveRpn(int t, int a, int b, int c) override { Log("Rpn", t, a, b, c); }
  void SendLiveNrpn(int t, int a, int b, int c) override { Log("Nrpn", t, a, b, c); }
  void SendLiveWheel(int t, int a, int b) override { Log("Wheel", t, a, b, -1); }
  void SendLiveChannelAftertouch(int t, int a, int b) override { Log("ChannelAftertouch", t, a, b, -1); }

 private:
  void Log(const char* what, int t, int a, int b, int c) {
    live.push_back(std::string(what) + " " + std::to_string(t) + " " + std::to_string(a) + " " + std::to_string(b) +
                   " " + std::to_string(c));
  }
};

class FakeTransport final : public kv::midi::ITransportServices {
 public:
  bool running = false;
  CSeq* active = nullptr;
  bool IsRunning() const override { return running; }
  bool IsRecording() const override { return false; }
  CSeq* GetActiveSeq() const override { return active; }
  std::int32_t GetMidiPlayTick() const override { return 0; }
  void SetCoreTempo(std::int32_t) override {}
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}
};

class FakeChannels final : public kv::audio::IAudChannelServices {
 public:
  int inputs = 4;
  int GetInputCount() override { return inputs; }
};

// Writes a chain as a marker word and the chain's address tag; reads it back.
class FakeRecords final : public kv::projfile::IModelRecordServices {
 public:
  int saveResult = 1;
  int loadStatus = 21;
  bool throwOnLoad = false;
  std::vector<IFxChain*> saved, loaded;

  int SaveFxChain(CFile* file, IFxChain* chain, int flag) override {
    saved.push_back(chain);
    const DWORD marker = 0xC4A1u + static_cast<DWORD>(flag);
    file->Write(&marker, 4);
    return saveResult;
  }
  int LoadFxChain(CFile* file, IFxChain* chain, int kind, int flag) override {
    loaded.push_back(chain);
    if (throwOnLoad) AfxThrowFileException(CFileException::endOfFile);
    DWORD marker = 0;
    if (file->Read(&marker, 4) != 4 || marker != 0xC4A1u || kind != 2 || flag != 1) return 4;
    return loadStatus;
  }
  HRESULT PersistMainBusConfig(CMainBusConfig*, DWORD, CPersistArchive*) override { return E_NOTIMPL; }
  HRESULT PersistAuxBusConfig(CAuxBusConfig*, DWORD, CPersistArchive*) override { return E_NOTIMPL; }
};

// ---- streams ----------------------------------------------------------------------------------

using Bytes = std::vector<BYTE>;

KVComPtr<IStream> NewStream(const Bytes& bytes = {}) {
  IStream* raw = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
  KVComPtr<IStream> stream;
  stream.Attach(raw);
  if (!bytes.empty()) raw->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  LARGE_INTEGER zero{};
  raw->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

Bytes Save(CXStrip& strip) {
  KVComPtr<IStream> stream = NewStream();
  EXPECT_EQ(strip.Save(stream, TRUE), S_OK);
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  Bytes bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  return bytes;
}

HRESULT Load(CXStrip& strip, const Bytes& bytes) { return strip.Load(NewStream(bytes)); }

template <class T>
T At(const Bytes& bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Offsets in a strip chunk (12-byte header first).
enum : std::size_t {
  kPort = 12, kChannel = 16, kTimeOffset = 20, kArchive = 24, kSolo = 25, kInterleave = 26, kArm = 30,
  kMute = 31, kKey = 32, kVelocity = 36, kTrim = 40, kMethod = 48, kPatch = 52, kBank = 56, kInput = 60,
  kInputFlags = 64, kSynth = 68, kHasInsert = 84, kChunkWithoutInsert = 85
};
// An audio strip's chunk holds two parts: the first as above after a header of its own, then
// the sends' part (12-byte header, the on and the post-fader switches).
enum : std::size_t {
  kNestedPart0 = 12,
  kNestedPart1 = 12 + kChunkWithoutInsert,
  kNestedSendsOn = kNestedPart1 + 12,
  kNestedSendsPost = kNestedPart1 + 16
};

// ---- fixture ----------------------------------------------------------------------------------

class StripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seq.bridge = &bridge;
    kv::midi::SetStripMidiServices(&midi);
    kv::midi::SetTransportServices(&transport);
    kv::audio::SetAudChannelServices(&channels);
    kv::projfile::SetModelRecordServices(&records);
  }
  void TearDown() override {
    kv::midi::SetStripMidiServices(nullptr);
    kv::midi::SetTransportServices(nullptr);
    kv::audio::SetAudChannelServices(nullptr);
    kv::projfile::SetModelRecordServices(nullptr);
    SetLoadingProjectFile(nullptr);
  }
  void Play() {
    transport.active = seq.AsSeq();
    transport.running = true;
  }

  FakeMidi midi;
  FakeTransport transport;
  FakeChannels channels;
  FakeRecords records;
  FakeBridge bridge;
  FakeSeq seq;
};

// ---- construction and copies --------------------------------------------------------------------

TEST_F(StripTest, NewStripHasTheDocumentedDefaults) {
  FakeTrack track(5, 3, &seq);
  const CXStrip& s = track.strip;
  EXPECT_EQ(s.GetPersistId(), 0x100B0000u);
  EXPECT_EQ(s.GetPort(), 5);
  EXPECT_EQ(s.GetChannel(), -1);
  EXPECT_EQ(s.GetPatch(), -1);
  EXPECT_EQ(s.GetBank(), -1);
  EXPECT_EQ(s.GetInput(), -1);
  EXPECT_EQ(s.GetTrim(), 0.5);
  EXPECT_EQ(s.GetMuteFlags(), 0);
  EXPECT_EQ(s.GetSynthClassId(), GUID_NULL);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(s.m_aAuxSendLevel[i], 0);
    EXPECT_EQ(s.m_aAuxSendPan[i], 64);
  }
}

// The exchange of two tracks' settings: a holder from A, B into A, the holder into B.
TEST_F(StripTest, ExchangeThroughAHolderSwapsEveryCopyableSettingAndNothingElse) {
  FakeTrack a(1, 1, &seq), b(2, 2, &seq);
  a.strip.SetChannel(3);
  a.strip.SetTimeOffset(-40);
  a.strip.SetArchive(1);
  a.strip.SetKeyOffset(12);
  a.strip.SetVelocityOffset(-5);
  a.strip.SetTrim(0.25);
  a.strip.SetBankSelMethod(2);
  a.strip.SetPatch(17);
  a.strip.SetBank(300);
  a.strip.ChangeInputFlags(0x0F, 0);
  a.strip.SetSolo(1);
  a.strip.ChangeMuteFlags(CXStrip::kMuteUser, 0);
  b.strip.SetChannel(9);
  b.strip.SetPatch(1);
  b.strip.SetInterleave(2);

  CXStrip holder(a.strip);
  EXPECT_EQ(holder.GetTrack(), nullptr);
  EXPECT_EQ(holder.GetMuteFlags(), 0);
  b.strip.CopyTo(a.strip);
  holder.CopyTo(b.strip);

  EXPECT_EQ(a.strip.GetChannel(), 9);
  EXPECT_EQ(a.strip.GetPatch(), 1);
  EXPECT_EQ(a.strip.GetInterleave(), 2);
  EXPECT_EQ(a.strip.GetBank(), -1);
  EXPECT_EQ(a.strip.GetInputFlags(), 0u);
  EXPECT_EQ(b.strip.GetChannel(), 3);
  EXPECT_EQ(b.strip.GetTimeOffset(), -40);
  EXPECT_EQ(b.strip.GetArchive(), 1);
  EXPECT_EQ(b.strip.GetKeyOffset(), 12);
  EXPECT_EQ(b.strip.GetVelocityOffset(), -5);
  EXPECT_EQ(b.strip.GetTrim(), 0.25);
  EXPECT_EQ(b.strip.GetBankSelMethod(), 2);
  EXPECT_EQ(b.strip.GetPatch(), 17);
  EXPECT_EQ(b.strip.GetBank(), 300);
  EXPECT_EQ(b.strip.GetInputFlags(), 0x0Fu);
  // Port, solo and mute stay with their strips, so the counts are untouched.
  EXPECT_EQ(a.strip.GetPort(), 1);
  EXPECT_EQ(b.strip.GetPort(), 2);
  EXPECT_EQ(a.strip.GetSolo(), 1);
  EXPECT_EQ(b.strip.GetSolo(), 0);
  EXPECT_EQ(a.strip.GetMuteFlags() & CXStrip::kMuteUser, CXStrip::kMuteUser);
  EXPECT_EQ(seq.solo, 1);
  EXPECT_EQ(seq.muted, 1);
}

// ---- output and MIDI settings -------------------------------------------------------------------

TEST_F(StripTest, OffsetsOutsideTheRangeAreIgnored) {
  struct Row {
    int value;
    bool taken;
  };
  const Row rows[] = {{-128, false}, {-127, true}, {0, true}, {127, true}, {128, false}, {INT_MIN, false}, {INT_MAX, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    FakeTrack track(0, 3, &seq);
    track.strip.SetKeyOffset(7);
    track.strip.SetVelocityOffset(7);
    midi.liveStates.clear();
    track.strip.SetKeyOffset(row.value);
    track.strip.SetVelocityOffset(row.value);
    EXPECT_EQ(track.strip.GetKeyOffset(), row.taken ? row.value : 7);
    EXPECT_EQ(track.strip.GetVelocityOffset(), row.taken ? row.value : 7);
    EXPECT_EQ(midi.liveStates.size(), row.taken ? 2u : 0u);
  }
}

TEST_F(StripTest, PortChangeReachesConnectionsBridgeAndBankSelectMethod) {
  midi.methods[-2 * 256 + 4] = 3;
  midi.methods[6 * 256 + 4] = 1;
  FakeTrack track(0, 3, &seq);
  track.strip.SetChannel(4);
  track.strip.SetTimeOffset(120);

  track.strip.SetPort(6);
  EXPECT_EQ(track.strip.GetTimeOffset(), 120);
  EXPECT_EQ(track.strip.GetBankSelMethod(), 1);

  track.strip.SetPort(-2);  // an audio bus: no time offset
  EXPECT_EQ(track.strip.GetPort(), -2);
  EXPECT_EQ(track.strip.GetTimeOffset(), 0);
  EXPECT_EQ(track.strip.GetBankSelMethod(), 3);
  EXPECT_EQ(track.connectionPorts, (std::vector<int>{6, -2}));
  EXPECT_EQ(bridge.Count("UpdatePort"), 2);
}

TEST_F(StripTest, PatchIsResentOnlyForThePlayingSequenceWithABank) {
  FakeTrack track(2, 3, &seq);
  track.strip.SetPatch(10);  // not active
  track.strip.SetBank(5);
  EXPECT_TRUE(midi.previews.empty());

  Play();
  track.strip.SetBank(-1);
  track.strip.SetPatch(11);  // no bank: nothing, also while playing
  EXPECT_TRUE(midi.previews.empty());

  track.strip.SetBank(300);
  track.strip.SetBankSelMethod(2);
  ASSERT_EQ(midi.previews.size(), 2u);
  const SentEvent& sent = midi.previews.back();
  EXPECT_EQ(sent.track, track.AsTrack());
  EXPECT_EQ(sent.kind, 0xC0);
  EXPECT_EQ(sent.patch, 11);
  EXPECT_EQ(sent.bank, 300);
  EXPECT_EQ(sent.method, 2);
  EXPECT_EQ(midi.GetPortBankSelMethod(2, -1), 2);  // remembered for the port and channel

  SetLoadingProjectFile(seq.AsSeq());  // the loader is reading this sequence
  track.strip.SetPatch(12);
  EXPECT_EQ(midi.previews.size(), 2u);
  EXPECT_EQ(track.strip.GetPatch(), 12);
}

TEST_F(StripTest, FxInsertComesFromTheBridgeForAudioAndFromTheSequenceForMidi) {
  FakeTrack audio(-1, 7, &seq), midiTrack(0, 8, &seq);
  FakeSeq other;
  IFxInsert* insert = nullptr;
  IFxChain* chain = nullptr;

  EXPECT_EQ(audio.strip.GetFxInsert(&insert, &chain, 0, nullptr), 0);
  EXPECT_EQ(audio.strip.GetFxInsert(&insert, &chain, 1, nullptr), 1);
  EXPECT_EQ(insert, &bridge.fx.insert);
  EXPECT_EQ(chain, &bridge.fx.insert.chain);
  insert->Release();
  EXPECT_EQ(bridge.fx.indexes, (std::vector<int>{7, 7}));

  EXPECT_EQ(midiTrack.strip.GetFxInsert(nullptr, nullptr, 1, &other), 1);
  EXPECT_EQ(other.midiFx.indexes, (std::vector<int>{8}));
  EXPECT_TRUE(seq.midiFx.indexes.empty());
  EXPECT_EQ(midiTrack.strip.GetFxInsert(nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(seq.midiFx.indexes, (std::vector<int>{8}));

  seq.bridge = nullptr;
  EXPECT_EQ(audio.strip.GetFxInsert(&insert, nullptr, 1, nullptr), 0);
  EXPECT_EQ(insert, nullptr);
  EXPECT_EQ(bridge.fx.insert.refs, 0);
}

// ---- mute, solo, arm --------------------------------------------------------------------------

TEST_F(StripTest, SoloCountFollowsRealChangesOnly) {
  FakeTrack a(0, 1, &seq), b(0, 2, &seq);
  a.strip.SetSolo(1);
  a.strip.SetSolo(2);  // still soloed: no second count
  EXPECT_EQ(seq.solo, 1);
  EXPECT_EQ(a.strip.GetSolo(), 1);
  EXPECT_EQ(a.strip.IsSoloMuted(), 0);
  EXPECT_EQ(b.strip.IsSoloMuted(), 1);

  b.strip.ChangeMuteFlags(0, 0);  // recomputes the solo bit
  EXPECT_EQ(b.strip.GetMuteFlags(), CXStrip::kMuteSolo);

  a.strip.SetSolo(0);
  a.strip.SetSolo(0);
  EXPECT_EQ(seq.solo, 0);
  EXPECT_EQ(b.strip.IsSoloMuted(), 0);
  EXPECT_EQ(bridge.Count("UpdateSolo"), 4);
  EXPECT_EQ(midi.refreshes.size(), 4u);
}

TEST_F(StripTest, MuteFlagsClearWinsAndCountsTheUserBit) {
  FakeTrack track(0, 3, &seq);
  EXPECT_EQ(track.strip.ChangeMuteFlags(1, 1), S_OK);
  EXPECT_EQ(track.strip.GetMuteFlags() & CXStrip::kMuteUser, 0);
  EXPECT_EQ(seq.muted, 0);

  track.strip.ChangeMuteFlags(CXStrip::kMuteUser | CXStrip::kMuteScrub, 0);
  track.strip.ChangeMuteFlags(CXStrip::kMuteUser, 0);
  EXPECT_EQ(seq.muted, 1);
  EXPECT_EQ(track.strip.GetMuteFlags(), CXStrip::kMuteUser | CXStrip::kMuteScrub);

  track.strip.ChangeMuteFlags(0, CXStrip::kMuteUser);
  EXPECT_EQ(seq.muted, 0);
  EXPECT_EQ(track.strip.GetMuteFlags(), CXStrip::kMuteScrub);
  EXPECT_EQ(bridge.Count("UpdateMute"), 4);
  EXPECT_EQ(midi.liveStates.size(), 4u);
}

TEST_F(StripTest, TouchingTheAutomationBitWritesTheMuteGroup) {
  FakeTrack track(-1, 3, &seq);
  EXPECT_EQ(track.strip.ChangeMuteFlags(CXStrip::kMuteAutomation, 0), E_FAIL);  // no group
  EXPECT_EQ(track.strip.GetMuteFlags() & CXStrip::kMuteAutomation, CXStrip::kMuteAutomation);

  FakeGroup mute;
  mute.notifyResult = S_FALSE;
  track.mute = &mute;
  EXPECT_EQ(track.strip.ChangeMuteFlags(0, CXStrip::kMuteAutomation), S_FALSE);
  EXPECT_EQ(mute.calls, (std::vector<std::string>{"PunchIn", "Notify", "PunchOut"}));
  EXPECT_EQ(mute.lastConnection, nullptr);
  EXPECT_EQ(mute.lastValue, 0.0);
  track.strip.ChangeMuteFlags(CXStrip::kMuteAutomation, 0);
  EXPECT_EQ(mute.lastValue, 1.0);
  mute.calls.clear();
  track.strip.ChangeMuteFlags(CXStrip::kMuteUser, 0);  // other bits leave the group alone
  EXPECT_TRUE(mute.calls.empty());
  EXPECT_EQ(mute.refs, 0);
}

TEST_F(StripTest, MuteAutomationStateAndUpdateMuteState) {
  FakeTrack track(0, 3, &seq);
  EXPECT_EQ(track.strip.GetMuteAutomationState(CXTime()), 1);  // no group

  FakeGroup mute;
  track.mute = &mute;
  const CXTime at(nullptr, XTimeValue::FromSeconds(1.5));
  struct Row {
    double value;
    int state;
  };
  for (const Row& row : {Row{0.0, 0}, Row{0.5, 0}, Row{0.5001, 1}, Row{1.0, 1}}) {
    mute.value = row.value;
    EXPECT_EQ(track.strip.GetMuteAutomationState(at), row.state) << row.value;
    EXPECT_EQ(mute.lastTime, 15000000);
  }

  FakeTrack soloed(0, 4, &seq);
  soloed.strip.SetSolo(1);
  seq.now = CXTime(nullptr, XTimeValue::FromSeconds(2.0));
  mute.value = 0.9;
  track.strip.ChangeMuteFlags(CXStrip::kMuteUser, 0);
  BYTE flags = 0;
  track.strip.UpdateMuteState(&flags);
  EXPECT_EQ(flags, CXStrip::kMuteUser | CXStrip::kMuteAutomation | CXStrip::kMuteSolo);
  EXPECT_EQ(mute.lastTime, 20000000);
  soloed.strip.SetSolo(0);
  mute.value = 0.1;
  track.strip.UpdateMuteState(&flags);
  EXPECT_EQ(flags, CXStrip::kMuteUser);
  EXPECT_EQ(track.strip.GetMuteFlags(), CXStrip::kMuteUser);
}

TEST_F(StripTest, InputFlagsSetWinsAndLosingTheLastInputDisarms) {
  FakeTrack track(0, 3, &seq);
  track.strip.ChangeInputFlags(1, 1);
  EXPECT_EQ(track.strip.GetInputFlags(), 1u);

  track.strip.SetArm(1);  // has an input: no bit 31
  EXPECT_EQ(track.strip.GetArm(), 1);
  EXPECT_EQ(track.strip.GetInputFlags(), 1u);
  EXPECT_EQ(seq.armed, 1);

  track.strip.ChangeInputFlags(0, 1);
  EXPECT_EQ(track.strip.GetArm(), 0);
  EXPECT_EQ(seq.armed, 0);
}

TEST_F(StripTest, ArmingAMidiTrackWithoutInputFlagsBit31) {
  FakeTrack track(0, 3, &seq);
  track.strip.SetArm(1);
  track.strip.SetArm(7);  // already armed: no second count
  EXPECT_EQ(track.strip.GetInputFlags(), CXStrip::kInputFlagArmedWithoutInput);
  EXPECT_EQ(seq.armed, 1);
  EXPECT_EQ(bridge.Count("UpdateArm"), 0);  // MIDI tracks have no engine arm
  EXPECT_EQ(midi.liveStates.size(), 2u);
  track.strip.SetArm(0);
  EXPECT_EQ(seq.armed, 0);
}

TEST_F(StripTest, ArmingAnAudioTrackPicksTheInputFromThePan) {
  struct Row {
    const char* name;
    double pan;
    bool hasPanGroup;
    int inputs;
    int armed;
    int input;
  };
  const Row rows[] = {
      {"hard right", 1.0, true, 4, 1, 1},  {"hard left", 0.0, true, 4, 1, 0},
      {"centre", 0.5, true, 4, 1, 2},      {"centre, two inputs", 0.5, true, 2, 0, -1},
      {"no pan group", 0.7, false, 4, 1, 0}, {"hard right, one input", 1.0, true, 1, 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeSeq local;
    FakeBridge localBridge;
    local.bridge = &localBridge;
    FakeTrack track(-1, 3, &local);
    FakeGroup pan;
    pan.value = row.pan;
    if (row.hasPanGroup) track.pan = &pan;
    channels.inputs = row.inputs;

    track.strip.SetArm(1);
    EXPECT_EQ(track.strip.GetArm(), row.armed);
    EXPECT_EQ(track.strip.GetInput(), row.input);
    EXPECT_EQ(local.armed, row.armed);  // a refused arm is no change
    EXPECT_EQ(localBridge.Count("UpdateArm"), 1);
    EXPECT_EQ(localBridge.Count("UpdateInput"), row.armed);
  }
}

TEST_F(StripTest, InputIsTakenModuloTheInputCount) {
  struct Row {
    int inputs;
    int input;
    int stored;
  };
  // "None" (-1) stays none whatever the device has, also with one input or none.
  const Row rows[] = {{4, 5, 1}, {4, 3, 3}, {4, -1, -1}, {2, -1, -1}, {1, -1, -1}, {1, 9, 0},
                      {0, 7, 0}, {0, -1, -1}, {4, INT_MIN, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.inputs) + " inputs, input " + std::to_string(row.input));
    channels.inputs = row.inputs;
    FakeTrack track(-1, 3, &seq);
    track.strip.SetInput(row.input);
    EXPECT_EQ(track.strip.GetInput(), row.stored);
  }
  EXPECT_EQ(bridge.Count("UpdateInput"), 9);
}

TEST_F(StripTest, RemovingTheInputDisarmsUnlessInputFlagsRemain) {
  channels.inputs = 2;
  FakeTrack track(-1, 3, &seq);
  track.strip.SetInput(1);
  track.strip.SetArm(1);
  ASSERT_EQ(seq.armed, 1);
  track.strip.ChangeInputFlags(4, 0);
  track.strip.SetInput(-1);
  EXPECT_EQ(track.strip.GetArm(), 1);
  track.strip.ChangeInputFlags(0, 4);
  EXPECT_EQ(track.strip.GetArm(), 0);
  EXPECT_EQ(seq.armed, 0);

  track.strip.SetInput(0);
  track.strip.SetArm(1);
  track.strip.SetInput(-1);
  EXPECT_EQ(track.strip.GetArm(), 0);
  EXPECT_EQ(seq.armed, 0);
}

TEST_F(StripTest, ArchiveAndTrimReachTheBridge) {
  FakeTrack track(-1, 3, &seq);
  track.strip.SetArchive(5);
  EXPECT_EQ(track.strip.GetArchive(), 1);
  EXPECT_EQ(bridge.Count("UpdateArchive"), 1);

  struct Row {
    double value;
    double stored;
  };
  for (const Row& row : {Row{0.25, 0.25}, Row{-0.5, 0.0}, Row{1.5, 1.0}, Row{0.0, 0.0}, Row{1.0, 1.0},
                         Row{std::numeric_limits<double>::infinity(), 1.0}}) {
    track.strip.SetTrim(row.value);
    EXPECT_EQ(track.strip.GetTrim(), row.stored) << row.value;
  }
  track.strip.SetTrim(std::nan(""));
  EXPECT_EQ(track.strip.GetTrim(), 1.0);
  EXPECT_EQ(bridge.Count("UpdateTrim"), 6);
}

// ---- volume, pan, interleave, sends -----------------------------------------------------------

TEST_F(StripTest, VolumeAndPanGoToTheAudioParametersOrToControllers7And10) {
  FakeGroup volume, pan, cc7, cc10;
  volume.value = 0.8;
  cc7.value = 0.3;
  FakeTrack audio(-1, 3, &seq), midiTrack(0, 4, &seq);
  audio.volume = &volume;
  audio.pan = &pan;
  midiTrack.controllers[7] = &cc7;
  midiTrack.controllers[10] = &cc10;

  EXPECT_EQ(audio.strip.GetVolume(), 0.8);
  EXPECT_EQ(midiTrack.strip.GetVolume(), 0.3);
  EXPECT_EQ(FakeTrack(-1, 5, &seq).strip.GetVolume(), 0.0);  // no group

  // A disabled controller group is enabled first; the audio groups are not.
  cc7.enabled = false;
  cc10.enabled = false;
  pan.enabled = false;
  midiTrack.strip.SetVolume(0.5);
  midiTrack.strip.SetPan(0.25);
  audio.strip.SetPan(0.75);
  EXPECT_EQ(cc7.calls, (std::vector<std::string>{"EnableGroup(1)", "Notify"}));
  EXPECT_EQ(cc10.calls, (std::vector<std::string>{"EnableGroup(1)", "Notify"}));
  EXPECT_EQ(pan.calls, (std::vector<std::string>{"Notify"}));
  EXPECT_EQ(cc10.lastValue, 0.25);
  EXPECT_EQ(pan.lastValue, 0.75);
  EXPECT_EQ(pan.lastConnection, nullptr);

  Play();
  audio.strip.SetVolume(1.0);
  EXPECT_EQ(volume.lastConnection, reinterpret_cast<IParamConnection*>(~std::uintptr_t{0}));
  EXPECT_EQ(volume.lastValue, 1.0);
  EXPECT_EQ(volume.refs + pan.refs + cc7.refs + cc10.refs, 0);
}

TEST_F(StripTest, VolumeOutsideTheRangeOrOnTheHiddenTrackIsIgnored) {
  FakeGroup volume, cc7;
  FakeTrack audio(-1, 3, &seq);
  audio.volume = &volume;
  for (double value : {-0.01, 1.01, std::nan("")}) {
    audio.strip.SetVolume(value);
    audio.strip.SetPan(value);
  }
  EXPECT_TRUE(volume.calls.empty());

  // The hidden track is never audio: its level is controller 7, and it ignores the setters.
  FakeTrack hidden(-1, 2047, &seq);
  hidden.hidden = 1;
  hidden.volume = &volume;
  hidden.controllers[7] = &cc7;
  cc7.value = 0.4;
  EXPECT_EQ(hidden.strip.GetVolume(), 0.4);
  hidden.strip.SetVolume(0.5);
  EXPECT_TRUE(volume.calls.empty());
  EXPECT_TRUE(cc7.calls.empty());
}

TEST_F(StripTest, InterleaveFollowsTheEngineAnswer) {
  FakeTrack track(-1, 3, &seq);
  EXPECT_EQ(track.strip.SetInterleave(2), 1);  // no engine track
  EXPECT_EQ(track.strip.GetInterleave(), 2);

  FakeEngineTrack engine;
  track.engineTrack = &engine;
  engine.accept = 0;
  EXPECT_EQ(track.strip.SetInterleave(1), 0);
  EXPECT_EQ(track.strip.GetInterleave(), 2);
  engine.accept = 1;
  EXPECT_EQ(track.strip.SetInterleave(1), 1);
  EXPECT_EQ(track.strip.GetInterleave(), 1);
  EXPECT_EQ(engine.interleaveCalls, (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}}));
}

TEST_F(StripTest, AuxSendsAreForAudioTracksOnly) {
  FakeEngineTrack engine;
  FakeTrack audio(-1, 3, &seq), midiTrack(0, 4, &seq);
  audio.engineTrack = &engine;
  midiTrack.engineTrack = &engine;

  midiTrack.strip.SetUseAuxBus(1, 1);
  midiTrack.strip.SetPostFaderSend(1, 1);
  EXPECT_TRUE(bridge.useAux.empty());
  EXPECT_EQ(engine.postFader, 0u);

  audio.strip.SetUseAuxBus(1, 1);
  audio.strip.SetPostFaderSend(2, 1);
  EXPECT_EQ(audio.strip.GetUseAuxBus(1), 1);
  EXPECT_EQ(audio.strip.GetPostFaderSend(2), 1);
  EXPECT_EQ(midiTrack.strip.GetUseAuxBus(1), 0);
  EXPECT_EQ(midiTrack.strip.GetPostFaderSend(2), 0);

  audio.engineTrack = nullptr;
  seq.bridge = nullptr;
  EXPECT_EQ(audio.strip.GetUseAuxBus(1), 0);
  EXPECT_EQ(audio.strip.GetPostFaderSend(2), 0);
}

TEST_F(StripTest, OffsetAutomationMapsTheGroupValueOntoPlusMinus127) {
  FakeGroup key, velocity;
  FakeTrack track(0, 3, &seq);
  EXPECT_EQ(track.strip.GetKeyOffsetAutomation(), 0);  // no groups
  EXPECT_EQ(track.strip.GetVelOffsetAutomation(), 0);
  track.keyOffset = &key;
  track.velOffset = &velocity;

  struct Row {
    double value;
    int offset;
  };
  const CXTime at(nullptr, XTimeValue::FromSeconds(0.25));
  for (const Row& row : {Row{0.5, 0}, Row{1.0, 127}, Row{0.0, -127}, Row{0.75, 64}, Row{2.0, 127}, Row{-1.0, -127}}) {
    key.value = row.value;
    velocity.value = row.value;
    EXPECT_EQ(track.strip.GetKeyOffsetAutomationAt(at), row.offset) << row.value;
    EXPECT_EQ(track.strip.GetVelOffsetAutomationAt(at), row.offset) << row.value;
  }
  EXPECT_EQ(key.lastTime, 2500000);
  seq.now = CXTime(nullptr, XTimeValue::FromSeconds(3.0));
  EXPECT_EQ(track.strip.GetKeyOffsetAutomation(), -127);
  EXPECT_EQ(key.lastTime, 30000000);
}

// ---- automation recording and live messages ----------------------------------------------------

TEST_F(StripTest, AutomationRecordSelectsTheTracksMixerParameters) {
  FakeTrack track(-1, 9, &seq);
  EXPECT_EQ(track.strip.SetAutomationRecord(1), S_OK);
  ASSERT_EQ(seq.recordRequests.size(), 1u);
  const RecordRequest& r = seq.recordRequests[0];
  EXPECT_EQ(r.enable, 1);
  EXPECT_EQ(r.connectionType, GUID_NULL);
  EXPECT_EQ(r.containerId, CONTAINER_TRACK);
  EXPECT_EQ(r.containerNum, 9);
  EXPECT_EQ(r.containerGuid, GUID_NULL);
  EXPECT_EQ(r.categoryId, CATEGORY_MIXER);
  EXPECT_EQ(r.categoryClsid, GUID_NULL);
  EXPECT_EQ(r.parameterType, GUID_NULL);
  EXPECT_EQ(r.parameterNum, 0xFFFFFFFFu);
  seq.recordEnabled = TRUE;
  EXPECT_EQ(track.strip.IsAutomationRecordEnabled(), 1);

  track.hidden = 1;
  EXPECT_EQ(track.strip.SetAutomationRecord(1), S_FALSE);
  EXPECT_EQ(track.strip.IsAutomationRecordEnabled(), 0);
  EXPECT_EQ(seq.recordRequests.size(), 1u);
}

TEST_F(StripTest, LiveMessagesGoOutOnlyForTheActiveSequence) {
  FakeTrack track(0, 6, &seq);
  auto sendAll = [&] {
    track.strip.SendLiveNote(60, 100, 1);
    track.strip.SendLiveKeyAftertouch(61, 20, 2);
    track.strip.SendLiveController(7, 90, 3);
    track.strip.SendLiveRpn(1, 2, 3);
    track.strip.SendLiveNrpn(4, 5, 6);
    track.strip.SendLiveWheel(8192, 7);
    track.strip.SendLiveChannelAftertouch(33, 8);
  };
  sendAll();
  EXPECT_TRUE(midi.live.empty());
  transport.active = seq.AsSeq();  // active, stopped: still sent
  sendAll();
  EXPECT_EQ(midi.live, (std::vector<std::string>{"Note 6 60 100 1", "KeyAftertouch 6 61 20 2", "Controller 6 7 90 3",
                                                 "Rpn 6 1 2 3", "Nrpn 6 4 5 6", "Wheel 6 8192 7 -1",
                                                 "ChannelAftertouch 6 33 8 -1"}));
}

// ---- persistence --------------------------------------------------------------------------------

TEST_F(StripTest, StoredFormHasTheFieldsInOrderAndWidth) {
  const GUID synth = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  midi.softSynths[4] = synth;
  FakeTrack track(4, 3, &seq);
  track.strip.SetChannel(9);
  track.strip.SetTimeOffset(-7);
  track.strip.SetArchive(1);
  track.strip.SetSolo(1);
  track.strip.SetInterleave(2);
  track.strip.ChangeMuteFlags(CXStrip::kMuteUser, 0);
  track.strip.SetKeyOffset(-12);
  track.strip.SetVelocityOffset(33);
  track.strip.SetTrim(0.75);
  track.strip.SetBankSelMethod(3);
  track.strip.SetPatch(42);
  track.strip.SetBank(129);
  track.strip.ChangeInputFlags(0x10, 0);

  const Bytes bytes = Save(track.strip);
  ASSERT_EQ(bytes.size(), std::size_t{kChunkWithoutInsert});
  EXPECT_EQ(At<std::uint64_t>(bytes, 0), 85u);
  EXPECT_EQ(At<std::uint32_t>(bytes, 8), 0x100B0000u);
  EXPECT_EQ(At<std::int32_t>(bytes, kPort), 4);
  EXPECT_EQ(At<std::int32_t>(bytes, kChannel), 9);
  EXPECT_EQ(At<std::int32_t>(bytes, kTimeOffset), -7);
  EXPECT_EQ(bytes[kArchive], 1);
  EXPECT_EQ(bytes[kSolo], 1);
  EXPECT_EQ(At<std::int32_t>(bytes, kInterleave), 2);
  EXPECT_EQ(bytes[kArm], 0);
  EXPECT_EQ(bytes[kMute], CXStrip::kMuteUser);
  EXPECT_EQ(At<std::int32_t>(bytes, kKey), -12);
  EXPECT_EQ(At<std::int32_t>(bytes, kVelocity), 33);
  EXPECT_EQ(At<double>(bytes, kTrim), 0.75);
  EXPECT_EQ(At<std::int32_t>(bytes, kMethod), 3);
  EXPECT_EQ(At<std::int32_t>(bytes, kPatch), 42);
  EXPECT_EQ(At<std::int32_t>(bytes, kBank), 129);
  EXPECT_EQ(At<std::int32_t>(bytes, kInput), -1);
  EXPECT_EQ(At<std::uint32_t>(bytes, kInputFlags), 0x10u);
  EXPECT_EQ(At<GUID>(bytes, kSynth), synth);
  EXPECT_EQ(bytes[kHasInsert], 0);

  // A port that is no soft synth stores zeros there (the old class id is not kept).
  track.strip.SetPort(5);
  EXPECT_EQ(At<GUID>(Save(track.strip), kSynth), GUID_NULL);
  EXPECT_EQ(track.strip.GetSynthClassId(), GUID_NULL);
}

TEST_F(StripTest, LoadingAppliesTheValuesThroughTheSetters) {
  FakeTrack source(3, 1, &seq);
  source.strip.SetSolo(1);
  source.strip.SetArm(1);  // MIDI, no input: bit 31
  source.strip.ChangeMuteFlags(CXStrip::kMuteUser, 0);
  source.strip.SetKeyOffset(5);
  source.strip.ChangeInputFlags(0x3, 0);
  source.strip.SetChannel(2);
  source.strip.SetPatch(7);
  source.strip.SetBank(1);
  const Bytes bytes = Save(source.strip);

  FakeSeq other;
  FakeTrack target(0, 1, &other);
  ASSERT_EQ(Load(target.strip, bytes), S_OK);
  EXPECT_EQ(target.strip.GetPort(), 3);
  EXPECT_EQ(target.strip.GetChannel(), 2);
  EXPECT_EQ(target.strip.GetPatch(), 7);
  EXPECT_EQ(target.strip.GetBank(), 1);
  EXPECT_EQ(target.strip.GetSolo(), 1);
  EXPECT_EQ(target.strip.GetArm(), 1);
  EXPECT_EQ(target.strip.GetKeyOffset(), 5);
  EXPECT_EQ(target.strip.GetMuteFlags() & CXStrip::kMuteUser, CXStrip::kMuteUser);
  EXPECT_EQ(target.strip.GetInputFlags(), CXStrip::kInputFlagArmedWithoutInput | 0x3u);
  // Loading a strip adds its solo, arm and mute to the sequence's counts.
  EXPECT_EQ(other.solo, 1);
  EXPECT_EQ(other.armed, 1);
  EXPECT_EQ(other.muted, 1);
}

// A strip saved while its track had no mute group stored the automation bit that state derives
// (1 without a group). Loaded, that bit must not reach the new track's group: written there, it
// muted the track by automation for good.
TEST_F(StripTest, TheStoredAutomationBitIsNotWrittenIntoTheLoadedTracksMuteGroup) {
  FakeTrack source(3, 1, &seq);
  source.strip.ChangeMuteFlags(CXStrip::kMuteUser, 0);
  source.strip.UpdateMuteState(nullptr);  // no group: the automation bit is set
  ASSERT_EQ(source.strip.GetMuteFlags() & CXStrip::kMuteAutomation, CXStrip::kMuteAutomation);
  const Bytes bytes = Save(source.strip);

  FakeSeq other;
  FakeTrack target(0, 1, &other);
  FakeGroup mute;
  target.mute = &mute;
  ASSERT_EQ(Load(target.strip, bytes), S_OK);
  EXPECT_TRUE(mute.calls.empty()) << "the group was written on load";
  EXPECT_EQ(target.strip.GetMuteFlags() & CXStrip::kMuteUser, CXStrip::kMuteUser);
  EXPECT_EQ(target.strip.GetMuteAutomationState(CXTime()), 0);
}

TEST_F(StripTest, LoadedMidiStripArmedWithoutInputGetsBit31BesidesTheLoadedFlags) {
  FakeTrack source(0, 1, nullptr);  // no sequence: values stored as given
  Bytes bytes = Save(source.strip);
  bytes[kArm] = 1;
  std::uint32_t flags = 0x5;
  std::memcpy(bytes.data() + kInputFlags, &flags, 4);

  FakeTrack target(0, 1, &seq);
  ASSERT_EQ(Load(target.strip, bytes), S_OK);
  EXPECT_EQ(target.strip.GetInputFlags(), 0x80000005u);
  EXPECT_EQ(target.strip.GetInput(), -1);
  EXPECT_EQ(seq.armed, 1);
}

TEST_F(StripTest, LoadedAudioStripRestoresTrimInterleaveAndInputButMidiStripDoesNot) {
  channels.inputs = 4;
  FakeTrack source(-1, 1, nullptr);
  source.strip.SetTrim(0.9);
  source.strip.SetInterleave(1);
  source.strip.SetInput(3);
  source.strip.ChangeInputFlags(0x8, 0);
  Bytes bytes = Save(source.strip);

  FakeTrack audio(0, 1, &seq);
  ASSERT_EQ(Load(audio.strip, bytes), S_OK);
  EXPECT_EQ(audio.strip.GetTrim(), 0.9);
  EXPECT_EQ(audio.strip.GetInterleave(), 1);
  EXPECT_EQ(audio.strip.GetInput(), 3);
  EXPECT_EQ(audio.strip.GetInputFlags(), 0u);  // read, not applied

  // An audio strip's record in its first part.
  const std::int32_t midiPort = 2;
  std::memcpy(bytes.data() + kNestedPart0 + kPort, &midiPort, 4);
  FakeTrack midiTrack(0, 1, &seq);
  ASSERT_EQ(Load(midiTrack.strip, bytes), S_OK);
  EXPECT_EQ(midiTrack.strip.GetTrim(), 0.5);
  EXPECT_EQ(midiTrack.strip.GetInterleave(), 0);
  EXPECT_EQ(midiTrack.strip.GetInput(), -1);
  EXPECT_EQ(midiTrack.strip.GetInputFlags(), 0x8u);
}

TEST_F(StripTest, SendSwitchesAreStoredAndOlderRecordsKeepTheEnginesDefaults) {
  FakeEngineTrack engine;
  FakeTrack source(-1, 1, &seq);
  source.engineTrack = &engine;
  source.strip.SetUseAuxBus(1, 1);
  source.strip.SetUseAuxBus(15, 1);
  source.strip.SetPostFaderSend(2, 1);
  Bytes bytes = Save(source.strip);
  EXPECT_EQ(At<std::uint32_t>(bytes, 8), 0x100B0001u);
  EXPECT_EQ(At<std::uint32_t>(bytes, kNestedPart0 + 8), 0x100B0000u);
  EXPECT_EQ(At<std::uint32_t>(bytes, kNestedSendsOn), (1u << 1) | (1u << 15));
  EXPECT_EQ(At<std::uint32_t>(bytes, kNestedSendsPost), 1u << 2);

  bridge.useAux.clear();
  FakeEngineTrack loaded;
  loaded.postFader = 1u << 5;
  FakeTrack target(-1, 1, &seq);
  target.engineTrack = &loaded;
  ASSERT_EQ(Load(target.strip, bytes), S_OK);
  EXPECT_EQ(bridge.useAux[1], 1);
  EXPECT_EQ(bridge.useAux[15], 1);
  EXPECT_EQ(bridge.useAux[0], 0);
  EXPECT_EQ(loaded.postFader, 1u << 2);

  // The same record as an older file stored it: the first part alone.
  const Bytes older(bytes.begin() + kNestedPart0, bytes.begin() + kNestedPart1);
  bridge.useAux.clear();
  FakeEngineTrack untouched;
  untouched.postFader = 1u << 5;
  FakeTrack old(-1, 1, &seq);
  old.engineTrack = &untouched;
  ASSERT_EQ(Load(old.strip, older), S_OK);
  EXPECT_TRUE(bridge.useAux.empty());
  EXPECT_EQ(untouched.postFader, 1u << 5);
  EXPECT_EQ(old.strip.GetSolo(), source.strip.GetSolo());

  // A strip that became a MIDI strip writes the older form again.
  source.strip.SetPort(2);
  EXPECT_EQ(At<std::uint32_t>(Save(source.strip), 8), 0x100B0000u);
}

// The solo-muted bit is derived: the stored byte follows the solo state at the save, whatever
// order the edits came in, so a save, load and save gives the same bytes.
TEST_F(StripTest, StoredSoloBitFollowsTheSoloStateNotTheEditHistory) {
  struct Case {
    const char* what;
    void (*edit)(CXStrip& soloist, CXStrip& other);
    BYTE stored;
  };
  const Case cases[] = {
      {"other made after the solo", [](CXStrip& a, CXStrip&) { a.SetSolo(1); }, CXStrip::kMuteSolo},
      {"solo undone after a mute",
       [](CXStrip& a, CXStrip& b) {
         a.SetSolo(1);
         b.ChangeMuteFlags(CXStrip::kMuteUser, 0);
         a.SetSolo(0);
       },
       CXStrip::kMuteUser},
      {"other soloed itself later",
       [](CXStrip& a, CXStrip& b) {
         a.SetSolo(1);
         b.ChangeMuteFlags(0, 0);
         b.SetSolo(1);
       },
       0},
      {"no solo", [](CXStrip&, CXStrip& b) { b.ChangeMuteFlags(CXStrip::kMuteUser, 0); }, CXStrip::kMuteUser},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSeq owner;
    owner.bridge = &bridge;
    FakeTrack soloist(0, 1, &owner), other(0, 2, &owner);
    c.edit(soloist.strip, other.strip);
    const Bytes bytes = Save(other.strip);
    EXPECT_EQ(bytes[kMute], c.stored);
    EXPECT_EQ(Save(other.strip), bytes);
  }

  // Older files may hold a stale solo bit: loading recomputes it.
  FakeTrack source(0, 1, nullptr);
  Bytes bytes = Save(source.strip);
  bytes[kMute] = CXStrip::kMuteUser | CXStrip::kMuteSolo;
  FakeTrack target(0, 1, &seq);
  ASSERT_EQ(Load(target.strip, bytes), S_OK);
  EXPECT_EQ(target.strip.GetMuteFlags(), CXStrip::kMuteUser);
  EXPECT_EQ(Save(target.strip)[kMute], CXStrip::kMuteUser);
}

TEST_F(StripTest, RepeatedSoloInAStoredByteDoesNotCountTwice) {
  FakeTrack source(0, 1, nullptr);
  Bytes bytes = Save(source.strip);
  bytes[kSolo] = 2;  // any nonzero byte is a solo
  FakeTrack target(0, 1, &seq);
  target.strip.SetSolo(1);
  ASSERT_EQ(Load(target.strip, bytes), S_OK);
  EXPECT_EQ(seq.solo, 1);
  EXPECT_EQ(target.strip.GetSolo(), 1);
}

TEST_F(StripTest, EffectInsertRoundTripsWithItsStateAndChain) {
  FakeTrack source(-1, 4, &seq);
  bridge.fx.exists = true;
  bridge.fx.insert.state = 1;
  const Bytes bytes = Save(source.strip);
  // In the audio strip's first part; the sends' part of 20 bytes follows.
  const std::size_t insert = kNestedPart0 + kHasInsert;
  ASSERT_EQ(bytes.size(), kNestedPart0 + std::size_t{kChunkWithoutInsert} + 1 + 4 + 20);
  EXPECT_EQ(bytes[insert], 1);
  EXPECT_EQ(bytes[insert + 1], 1);
  EXPECT_EQ(At<std::uint32_t>(bytes, insert + 2), 0xC4A1u);  // the chain, written with flag 0
  EXPECT_EQ(records.saved, (std::vector<IFxChain*>{&bridge.fx.insert.chain}));
  EXPECT_EQ(bridge.fx.insert.refs, 0);

  FakeSeq other;
  FakeBridge otherBridge;
  other.bridge = &otherBridge;
  FakeTrack target(-1, 4, &other);
  ASSERT_EQ(Load(target.strip, bytes), S_OK);
  EXPECT_TRUE(otherBridge.fx.exists);  // made on load
  EXPECT_EQ(otherBridge.fx.insert.state, 1u);
  EXPECT_EQ(records.loaded, (std::vector<IFxChain*>{&otherBridge.fx.insert.chain}));
  EXPECT_EQ(otherBridge.fx.insert.refs, 0);
}

TEST_F(StripTest, EffectInsertFailuresEndThePersistWithTheirCodes) {
  FakeTrack source(0, 4, &seq);
  seq.midiFx.exists = true;
  const Bytes bytes = Save(source.strip);

  struct Row {
    const char* name;
    int status;
    bool canCreate;
    bool throws;
    HRESULT result;
    std::vector<int> problems;
  };
  const Row rows[] = {
      {"clean", 21, true, false, S_OK, {}},
      {"warning is kept", 15, true, false, S_OK, {15}},
      {"error ends the load", 4, true, false, MakeHresult(0x8CA20004), {}},
      {"insert cannot be made", 21, false, false, E_OUTOFMEMORY, {}},
      {"reader throws", 21, true, true, STG_E_READFAULT, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeSeq other;
    other.midiFx.canCreate = row.canCreate;
    records.loadStatus = row.status;
    records.throwOnLoad = row.throws;
    FakeTrack target(0, 4, &other);
    EXPECT_EQ(Load(target.strip, bytes), row.result);
    EXPECT_EQ(other.problems, row.problems);
    EXPECT_EQ(other.midiFx.insert.refs, 0);
  }

  records.saveResult = 0;
  KVComPtr<IStream> stream = NewStream();
  EXPECT_EQ(source.strip.Save(stream, TRUE), E_FAIL);
  EXPECT_EQ(seq.midiFx.insert.refs, 0);
}

TEST_F(StripTest, UnknownVersionAndShortInputAreErrors) {
  FakeTrack track(0, 1, &seq);
  KVComPtr<IStream> stream = NewStream();
  CPersistArchive archive(stream, FALSE, TRUE);
  EXPECT_EQ(track.strip.Persist(MakePersistId(CXStrip::kClassId, 2), &archive), PERSIST_E_UNKNOWNVERSION);

  FakeTrack source(0, 1, nullptr);
  source.strip.SetSolo(1);
  const Bytes whole = Save(source.strip);
  // Every cut inside the chunk fails cleanly and counts nothing the cut did not reach.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    if (length >= 8) {
      const std::uint64_t chunk = length;  // the header tells the truth about the cut chunk
      std::memcpy(cut.data(), &chunk, 8);
    }
    FakeSeq other;
    FakeTrack target(0, 1, &other);
    EXPECT_TRUE(FAILED(Load(target.strip, cut))) << length;
    EXPECT_EQ(other.solo, target.strip.GetSolo()) << length;
  }
}

}  // namespace
