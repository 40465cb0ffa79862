// The engine's parameter connections on a real automation document: value mapping, envelope
// delivery and its conversion into steps, holds, and the fall-back of a clip parameter.
#include "audio/mix/audparamconnection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "automation/automation_doc.h"
#include "automation/guids.h"
#include "automation/tests/group_fakes.h"
#include "platform/com/runtime.h"

using namespace kv::audio;

namespace {

constexpr REFERENCE_TIME kMs = 10000;
constexpr GUID kClipGuid{0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

// A parameter owner: records what reaches it. With a capture face or without.
class FakeOwner : public IMediaParams, public IMediaParamInfo, public IMediaParamsCapture {
 public:
  float minValue = 0.0f;
  float maxValue = 1.0f;
  float neutral = 101.0f / 127.0f;
  DWORD caps = 0x1F;
  bool hasCapture = true;
  std::vector<float> set;
  std::vector<std::vector<MP_ENVELOPE_SEGMENT>> envelopes;
  std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> flushes;
  std::vector<std::pair<REFERENCE_TIME, DWORD>> begins, ends;
  LONG refs = 1;

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IMediaParams || iid == IID_IUnknown) {
      *ppv = static_cast<IMediaParams*>(this);
    } else if (iid == IID_IMediaParamInfo) {
      *ppv = static_cast<IMediaParamInfo*>(this);
    } else if (iid == IID_IMediaParamsCapture && hasCapture) {
      *ppv = static_cast<IMediaParamsCapture*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ++refs;
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }

  HRESULT GetParam(DWORD, MP_DATA*) override { return E_NOTIMPL; }
  HRESULT SetParam(DWORD, MP_DATA v) override {
    set.push_back(v);
    return S_OK;
  }
  HRESULT AddEnvelope(DWORD, DWORD n, MP_ENVELOPE_SEGMENT* s) override {
    envelopes.emplace_back(s, s + n);
    return S_OK;
  }
  HRESULT FlushEnvelope(DWORD, REFERENCE_TIME a, REFERENCE_TIME b) override {
    flushes.emplace_back(a, b);
    return S_OK;
  }
  HRESULT SetTimeFormat(GUID, MP_TIMEDATA) override { return S_OK; }

  HRESULT GetParamCount(DWORD* n) override {
    *n = 1;
    return S_OK;
  }
  HRESULT GetParamInfo(DWORD, MP_PARAMINFO* info) override {
    *info = MP_PARAMINFO{};
    info->mpType = MPT_FLOAT;
    info->mopCaps = caps;
    info->mpdMinValue = minValue;
    info->mpdMaxValue = maxValue;
    info->mpdNeutralValue = neutral;
    return S_OK;
  }
  HRESULT GetParamText(DWORD, WCHAR**) override { return E_NOTIMPL; }
  HRESULT GetNumTimeFormats(DWORD*) override { return E_NOTIMPL; }
  HRESULT GetSupportedTimeFormat(DWORD, GUID*) override { return E_NOTIMPL; }
  HRESULT GetCurrentTimeFormat(GUID*, MP_TIMEDATA*) override { return E_NOTIMPL; }

  HRESULT BeginCapture(DWORD, REFERENCE_TIME rt, DWORD flags) override {
    begins.emplace_back(rt, flags);
    return S_OK;
  }
  HRESULT EndCapture(DWORD, REFERENCE_TIME rt, DWORD flags) override {
    ends.emplace_back(rt, flags);
    return S_OK;
  }

  size_t Steps() const {
    size_t n = 0;
    for (const auto& e : envelopes) n += e.size();
    return n;
  }
  std::vector<MP_ENVELOPE_SEGMENT> All() const {
    std::vector<MP_ENVELOPE_SEGMENT> all;
    for (const auto& e : envelopes) all.insert(all.end(), e.begin(), e.end());
    return all;
  }
};

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kv::CreateComInstance<CAutomationDoc>(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&doc)), S_OK);
    doc->SetTimeServer(&time);
  }
  void TearDown() override {
    for (IParamConnection* c : made) {
      IParamConnectionGroup* g = nullptr;
      if (c->GetConnectionGroup(&g) == S_OK && g != nullptr) {
        g->Unadvise(c);
        g->Release();
      }
      c->Release();
    }
    doc->Release();
  }

  IParamConnection* Collection(FakeOwner& owner, const GUID& container = CONTAINER_CLIP, const char* name = "Laut",
                               const GUID& type = CONNTYPE_FILTER) {
    IParamConnection* c = nullptr;
    EXPECT_EQ(CAudioParamConnection::CreateForParam(doc, 0, name, 101.0 / 127.0, &type, &container, kConnNoContainer,
                                                    &kClipGuid, &CATEGORY_MIXER, &GUID_NULL, &GUID_ParamGain,
                                                    "Volume", 0, &owner, &c),
              S_OK);
    if (c != nullptr) made.push_back(c);
    return c;
  }
  DOvAudParamConnection* Plugin(FakeOwner& owner) {
    IParamConnection* c = nullptr;
    EXPECT_EQ(DOvAudParamConnection::CreateForParam(
                  doc, 2, "Freq", 0.5, &CONNTYPE_FILTER, &CONTAINER_CLIP, kConnNoContainer, &GUID_NULL, &CATEGORY_UNKNOWN,
                  &GUID_NULL, &GUID_ParamGain, "Freq", 2, &owner, owner.hasCapture ? &owner : nullptr, &c),
              S_OK);
    if (c != nullptr) made.push_back(c);
    return static_cast<DOvAudParamConnection*>(c);
  }

  // Owners outlive the connections that hold them.
  FakeOwner& Owner() { return owners.emplace_back(); }

  grouptest::FakeTimeServer time;
  IAutomationDoc* doc = nullptr;
  std::deque<FakeOwner> owners;
  std::vector<IParamConnection*> made;
};

MP_ENVELOPE_SEGMENT Linear(REFERENCE_TIME s, REFERENCE_TIME e, float v0, float v1) {
  return MP_ENVELOPE_SEGMENT{s, e, v0, v1, MP_CURVE_LINEAR, 0};
}

}  // namespace

TEST(SegmentValueTest, CurvesAndBounds) {
  struct Case {
    _MP_CURVE_TYPE curve;
    REFERENCE_TIME t;
    double want;
  };
  const Case cases[] = {{MP_CURVE_SINE, 50, 0.5},  {MP_CURVE_SINE, 100, 1.0},   {MP_CURVE_LINEAR, 25, 0.25},
                        {MP_CURVE_SQUARE, 50, 0.25}, {MP_CURVE_INVSQUARE, 50, 0.75}, {MP_CURVE_JUMP, 70, 0.0}};
  for (const Case& c : cases) {
    double v = -1.0;
    EXPECT_EQ(SegmentValueAt(MP_ENVELOPE_SEGMENT{0, 100, 0.0f, 1.0f, c.curve, 0}, c.t, &v), S_OK);
    EXPECT_NEAR(v, c.want, 1e-12) << c.curve;
  }
  double v = 5.0;
  EXPECT_EQ(SegmentValueAt(MP_ENVELOPE_SEGMENT{0, 100, 0.0f, 1.0f, MP_CURVE_LINEAR, 0}, 101, &v), E_INVALIDARG);
  EXPECT_EQ(v, 0.0);
}

TEST_F(ConnectionTest, CreationChecksItsArgumentsAndDescribesTheConnection) {
  FakeOwner& owner = Owner();
  IParamConnection* c = reinterpret_cast<IParamConnection*>(0x1);
  EXPECT_EQ(CAudioParamConnection::CreateForParam(doc, 0, "x", 0.5, &CONNTYPE_FILTER, &CONTAINER_CLIP, 0, nullptr,
                                                  &CATEGORY_MIXER, nullptr, &GUID_ParamGain, nullptr, 0, nullptr, &c),
            E_INVALIDARG);
  EXPECT_EQ(CAudioParamConnection::Create(nullptr, doc, nullptr), E_POINTER);

  const std::string longName(300, 'a');
  IParamConnection* conn = Collection(owner, CONTAINER_CLIP, longName.c_str());
  ASSERT_NE(conn, nullptr);
  LPWSTR name = nullptr;
  ASSERT_EQ(conn->GetName(&name), S_OK);
  EXPECT_EQ(std::u16string(name).size(), 255u);
  CoTaskMemFree(name);
  double neutral = 0.0;
  conn->GetNeutralValue(&neutral);
  EXPECT_DOUBLE_EQ(neutral, 101.0 / 127.0);
  GUID type = GUID_NULL;
  conn->GetConnectionType(&type);
  EXPECT_EQ(type, CONNTYPE_FILTER);
  IMediaParams* params = nullptr;
  ASSERT_EQ(conn->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params)), S_OK);
  EXPECT_EQ(params, static_cast<IMediaParams*>(&owner));
  params->Release();
}

TEST_F(ConnectionTest, NotifiedValuesReachTheParametersRange) {
  struct Case {
    float min, max;
    double in, out;
  };
  for (const Case& c : {Case{20, 20000, 0.5, 10010}, Case{20, 20000, -0.2, 20}, Case{20, 20000, 1.5, 20000},
                        Case{0, 1, 1.2, 1.0}}) {
    FakeOwner& owner = Owner();
    owner.minValue = c.min;
    owner.maxValue = c.max;
    IParamConnection* conn = Plugin(owner);
    ASSERT_NE(conn, nullptr);
    ASSERT_EQ(conn->OnNotify(c.in), S_OK);
    ASSERT_FALSE(owner.set.empty());
    EXPECT_FLOAT_EQ(owner.set.back(), static_cast<float>(c.out)) << c.in;
  }
}

TEST_F(ConnectionTest, EnvelopesAreMappedInACopy) {
  FakeOwner& owner = Owner();
  owner.minValue = 20;
  owner.maxValue = 20000;
  IParamConnection* conn = Plugin(owner);
  MP_ENVELOPE_SEGMENT segs[] = {Linear(0, 100 * kMs, 0.0f, 1.0f)};
  ASSERT_EQ(conn->OnAddEnvelope(1, segs, 0, 100 * kMs), S_OK);
  ASSERT_EQ(owner.envelopes.size(), 1u);
  EXPECT_FLOAT_EQ(owner.envelopes[0][0].valEnd, 20000.0f);
  EXPECT_EQ(segs[0].valEnd, 1.0f);  // the group's segments go on unchanged to the next member
}

// A plug-in that takes only jumps gets a step every 50 ms of a curved segment, plus the start and
// the end of the delivery when they fall inside it.
TEST_F(ConnectionTest, JumpOnlyPluginReceivesSteps) {
  struct Case {
    REFERENCE_TIME start, end;
    std::vector<int> ms;
  };
  std::vector<int> full, to600, from120;
  for (int t = 0; t < 1000; t += 50) full.push_back(t);
  for (int t = 0; t <= 550; t += 50) to600.push_back(t);
  to600.push_back(600);
  from120.push_back(120);
  for (int t = 150; t < 1000; t += 50) from120.push_back(t);
  for (const Case& c : {Case{0, 1000 * kMs, full}, Case{0, 600 * kMs, to600}, Case{120 * kMs, 1000 * kMs, from120}}) {
    FakeOwner& owner = Owner();
    owner.caps = MP_CAPS_CURVE_JUMP;
    IParamConnection* conn = Plugin(owner);
    MP_ENVELOPE_SEGMENT seg = Linear(0, 1000 * kMs, 0.0f, 1.0f);
    ASSERT_EQ(conn->OnAddEnvelope(1, &seg, c.start, c.end), S_OK);
    const auto steps = owner.All();
    ASSERT_EQ(steps.size(), c.ms.size()) << c.end;
    for (size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(steps[i].rtStart, c.ms[i] * kMs);
      EXPECT_EQ(steps[i].rtEnd, steps[i].rtStart);
      EXPECT_EQ(steps[i].iCurve, MP_CURVE_JUMP);
      EXPECT_NEAR(steps[i].valStart, c.ms[i] / 1000.0, 1e-6);
    }
  }
}

TEST_F(ConnectionTest, StepsTravelInBatchesAndCurvesPassWhole) {
  FakeOwner& jumps = Owner();
  jumps.caps = MP_CAPS_CURVE_JUMP;
  MP_ENVELOPE_SEGMENT longRamp = Linear(0, 15000 * kMs, 0.0f, 1.0f);  // 300 steps
  ASSERT_EQ(Plugin(jumps)->OnAddEnvelope(1, &longRamp, 0, 15000 * kMs), S_OK);
  ASSERT_EQ(jumps.envelopes.size(), 2u);
  EXPECT_EQ(jumps.envelopes[0].size(), 256u);
  EXPECT_EQ(jumps.envelopes[1].size(), 44u);

  FakeOwner& curves = Owner();
  curves.minValue = 20;
  curves.maxValue = 20000;
  std::vector<MP_ENVELOPE_SEGMENT> many;
  for (int i = 0; i < 300; ++i) many.push_back(Linear(i * 10 * kMs, (i + 1) * 10 * kMs, 0.0f, 1.0f));
  ASSERT_EQ(Plugin(curves)->OnAddEnvelope(300, many.data(), 0, 3000 * kMs), S_OK);
  ASSERT_EQ(curves.envelopes.size(), 1u);
  ASSERT_EQ(curves.envelopes[0].size(), 300u);
  EXPECT_EQ(curves.envelopes[0][5].iCurve, MP_CURVE_LINEAR);
  EXPECT_FLOAT_EQ(curves.envelopes[0][5].valEnd, 20000.0f);
}

TEST_F(ConnectionTest, EmptyDeliveries) {
  FakeOwner& plugin = Owner();
  FakeOwner& collection = Owner();
  ASSERT_EQ(Plugin(plugin)->OnAddEnvelope(0, nullptr, 0, 0), S_OK);
  EXPECT_TRUE(plugin.envelopes.empty());
  ASSERT_EQ(Collection(collection)->OnAddEnvelope(0, nullptr, 0, 0), S_OK);
  ASSERT_EQ(collection.envelopes.size(), 1u);
  EXPECT_TRUE(collection.envelopes[0].empty());
}

TEST_F(ConnectionTest, HoldWithoutCaptureFaceFlushesAndDropsUntilPunchOut) {
  FakeOwner& owner = Owner();
  owner.hasCapture = false;
  DOvAudParamConnection* conn = Plugin(owner);
  EXPECT_EQ(conn->OnPunchIn(100 * kMs, PUNCH_REFTIME), E_NOTIMPL);
  EXPECT_EQ(conn->OnPunchOut(100 * kMs, PUNCH_OVERWRITE), E_NOTIMPL);
  ASSERT_EQ(conn->OnPunchIn(100 * kMs, PUNCH_NOW), S_OK);
  ASSERT_EQ(owner.flushes.size(), 1u);
  EXPECT_EQ(owner.flushes[0], std::make_pair(100 * kMs, kAutomationDay));
  EXPECT_TRUE(conn->IsHolding());
  MP_ENVELOPE_SEGMENT seg = Linear(0, 10 * kMs, 0.0f, 1.0f);
  conn->OnAddEnvelope(1, &seg, 0, 10 * kMs);
  EXPECT_TRUE(owner.envelopes.empty());
  ASSERT_EQ(conn->OnPunchOut(200 * kMs, PUNCH_NOW), S_OK);
  EXPECT_FALSE(conn->IsHolding());
  conn->OnAddEnvelope(1, &seg, 0, 10 * kMs);
  EXPECT_EQ(owner.envelopes.size(), 1u);
}

TEST_F(ConnectionTest, PunchesBecomeCapturesAndEndOfRecordClearsTheWindow) {
  FakeOwner& owner = Owner();
  IParamConnection* conn = Collection(owner);
  ASSERT_EQ(conn->OnPunchIn(5 * kMs, PUNCH_NOW), S_OK);
  ASSERT_EQ(conn->OnPunchOut(7 * kMs, PUNCH_REFTIME), S_OK);
  ASSERT_EQ(conn->OnEndRecord(), S_OK);
  ASSERT_EQ(owner.begins.size(), 2u);
  EXPECT_EQ(owner.begins[0], std::make_pair(5 * kMs, DWORD{1}));
  EXPECT_EQ(owner.begins[1], std::make_pair(REFERENCE_TIME{-1}, DWORD{0}));
  EXPECT_EQ(owner.ends.back(), std::make_pair(REFERENCE_TIME{-1}, DWORD{0}));
  FakeOwner& bare = Owner();
  bare.hasCapture = false;
  EXPECT_EQ(Collection(bare, CONTAINER_CLIP)->OnPunchIn(0, PUNCH_NOW), E_POINTER);
}

// A clip's volume and the clip envelope that drove it share a group: when the envelope leaves,
// the volume returns to neutral; with a third member still there nothing happens.
TEST_F(ConnectionTest, ClipParameterFallsBackToNeutralWhenItsEnvelopeLeaves) {
  for (int members : {2, 3}) {
    FakeOwner& volume = Owner();
    FakeOwner& envelope = Owner();
    FakeOwner& third = Owner();
    IParamConnection* a = Collection(volume);
    IParamConnection* b = Collection(envelope, CONTAINER_CLIP, "Env", CONNTYPE_ENVELOPE);
    IParamConnection* c = members == 3 ? Collection(third, CONTAINER_CLIP, "Ctl", CONNTYPE_NORECORD) : nullptr;
    for (IParamConnection* conn : {a, b, c}) {
      if (conn == nullptr) continue;
      ASSERT_EQ(conn->BindToConnectionGroup(), S_OK) << (conn == a ? "a" : conn == b ? "b" : "c");
    }
    IParamConnectionGroup* group = nullptr;
    ASSERT_EQ(a->GetConnectionGroup(&group), S_OK);
    ULONG count = 0;
    group->GetConnectionCount(&count);
    ASSERT_EQ(count, static_cast<ULONG>(members));
    volume.set.clear();
    ASSERT_EQ(group->Unadvise(b), S_OK);
    // The next round makes a group of its own.
    group->Unadvise(a);
    if (c != nullptr) group->Unadvise(c);
    group->Release();
    if (members == 2) {
      ASSERT_EQ(volume.set.size(), 1u);
      EXPECT_EQ(volume.set[0], 101.0f / 127.0f);
    } else {
      EXPECT_TRUE(volume.set.empty());
    }
  }
}
