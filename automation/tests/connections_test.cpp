#include "automation/connections.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fakes.h"

namespace {

class ConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc.trackHandles = {{0, 100000}, {1, 100001}, {2, 100002}};
    connections = doc.Connections();
  }
  void TearDown() override {
    for (auto& c : made) EXPECT_EQ(c->Refs(), 0) << "a reference was kept";
  }

  FakeConnection* Make(DWORD id, bool envelope = false) {
    made.push_back(std::make_unique<FakeConnection>(MakeGuid(id), envelope));
    return made.back().get();
  }

  std::vector<IParamConnection*> List(IEnumParamConnections* e) {
    std::vector<IParamConnection*> out;
    IParamConnection* c = nullptr;
    while (e && e->Next(1, &c, nullptr) == S_OK) {
      out.push_back(c);
      c->Release();  // the test's connections outlive the list
    }
    return out;
  }
  std::vector<IParamConnection*> Enumerated() {
    kv::ComPtr<IEnumParamConnections> e;
    EXPECT_EQ(connections->Enum(&e), S_OK);
    return List(e.Get());
  }
  std::vector<IParamConnection*> FoundAll(HRESULT expected = S_OK) {
    GUID null = GUID_NULL;
    kv::ComPtr<IEnumParamConnections> e;
    ULONG count = 99;
    EXPECT_EQ(connections->FindByAttribute(&null, &null, kAnyContainer, &null, &null, &null, &null, kAnyParameter,
                                           nullptr, &e, &count),
              expected);
    auto list = List(e.Get());
    EXPECT_EQ(count, list.size());
    return list;
  }

  FakeDoc doc;
  IParamConnections* connections = nullptr;
  std::vector<std::unique_ptr<FakeConnection>> made;
};

TEST_F(ConnectionsTest, AddRefusesBadConnectionsAndChangesNothing) {
  FakeConnection* first = Make(1);
  ASSERT_EQ(connections->Add(first), S_OK);

  FakeConnection* duplicate = Make(1);
  FakeConnection* null = made.emplace_back(std::make_unique<FakeConnection>(GUID_NULL)).get();
  FakeConnection* failing = Make(3);
  failing->failGetter = E_ACCESSDENIED;
  FakeConnection* noId = Make(4);
  noId->failGetID = E_FAIL;
  EXPECT_EQ(connections->Add(duplicate), E_INVALIDARG);
  EXPECT_EQ(connections->Add(null), E_INVALIDARG);
  EXPECT_EQ(connections->Add(failing), E_ACCESSDENIED);
  EXPECT_EQ(connections->Add(noId), E_FAIL);
  EXPECT_EQ(connections->Add(nullptr), E_POINTER);

  EXPECT_EQ(Enumerated(), std::vector<IParamConnection*>{first});
  GUID id = MakeGuid(3);
  IParamConnection* found = nullptr;
  EXPECT_EQ(connections->Find(&id, &found), S_FALSE);  // a failed Add leaves nothing behind
  failing->failGetter = S_OK;
  EXPECT_EQ(connections->Add(failing), S_OK);
  EXPECT_EQ(connections->Remove(failing), S_OK);
  EXPECT_EQ(connections->Remove(first), S_OK);
}

TEST_F(ConnectionsTest, FindGivesAReferenceAndLeavesTheOutPointerOnAMiss) {
  FakeConnection* c = Make(1);
  ASSERT_EQ(connections->Add(c), S_OK);
  GUID id = MakeGuid(1);
  IParamConnection* found = nullptr;
  EXPECT_EQ(connections->Find(&id, &found), S_OK);
  EXPECT_EQ(found, static_cast<IParamConnection*>(c));
  EXPECT_EQ(c->Refs(), 1);
  found->Release();

  GUID other = MakeGuid(2);
  IParamConnection* untouched = reinterpret_cast<IParamConnection*>(0x1);
  EXPECT_EQ(connections->Find(&other, &untouched), S_FALSE);
  EXPECT_EQ(untouched, reinterpret_cast<IParamConnection*>(0x1));
  EXPECT_EQ(connections->Find(nullptr, &found), E_POINTER);
  EXPECT_EQ(connections->Remove(c), S_OK);
  EXPECT_EQ(connections->Remove(c), E_INVALIDARG);
}

TEST_F(ConnectionsTest, SearchesRunInGuidByteOrderAndSkipDisabledConnections) {
  // Added out of order; 0x0300.. sorts before 0x0100.. by bytes in memory (Data1 is little-endian).
  FakeConnection* b = Make(0x00000001);
  FakeConnection* a = Make(0x00000300);
  FakeConnection* disabled = Make(0x00000002, true);
  disabled->type = CONNTYPE_DISABLED;
  for (FakeConnection* c : {b, a, disabled}) ASSERT_EQ(connections->Add(c), S_OK);

  const std::vector<IParamConnection*> expected = {a, b};
  EXPECT_EQ(Enumerated(), expected);
  EXPECT_EQ(FoundAll(), expected);

  GUID id = MakeGuid(0x00000002);
  IParamConnection* found = nullptr;
  EXPECT_EQ(connections->Find(&id, &found), S_OK);  // but Find sees it
  found->Release();

  kv::ComPtr<IParamConnectionEnvelopes> envelopes;
  ASSERT_EQ(doc.QueryInterface(IID_IParamConnectionEnvelopes, envelopes.AsOut()), S_OK);
  kv::ComPtr<IEnumParamConnectionEnvelopes> e;
  ASSERT_EQ(envelopes->Enum(&e), S_OK);
  IParamConnectionEnvelope* env = nullptr;
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(1, &env, &fetched), S_FALSE);  // the only envelope is disabled
  for (FakeConnection* c : {a, b, disabled}) EXPECT_EQ(connections->Remove(c), S_OK);
}

TEST_F(ConnectionsTest, FindByAttributeMatchesFieldsAndWildcards) {
  FakeConnection* pan = Make(1);
  pan->parameterType = {0xB7BDD950, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
  FakeConnection* otherTrack = Make(2);
  otherTrack->containerNum = 2;
  otherTrack->handle = 100002;
  FakeConnection* anyNumber = Make(3);  // a stored wildcard is found by every query in that field
  anyNumber->parameterNum = kAnyParameter;
  for (FakeConnection* c : {pan, otherTrack, anyNumber}) ASSERT_EQ(connections->Add(c), S_OK);

  GUID null = GUID_NULL, track = CONTAINER_TRACK, aux = CONTAINER_AUX, filter = CONNTYPE_FILTER;
  struct Case {
    const char* what;
    GUID* containerID;
    INT number;
    ULONG parameterNum;
    std::vector<IParamConnection*> expected;
  } cases[] = {
      {"track 0 by number", &track, 0, kAnyParameter, {pan, anyNumber}},
      {"track 2 by number", &track, 2, kAnyParameter, {otherTrack}},
      {"parameter 0", &null, kAnyContainer, 0, {pan, otherTrack, anyNumber}},
      {"parameter 5", &null, kAnyContainer, 5, {anyNumber}},
      {"aux bus", &aux, kAnyContainer, kAnyParameter, {}},
      {"track without a handle yet", &track, 7, kAnyParameter, {pan, otherTrack, anyNumber}},
  };
  for (const Case& c : cases) {
    for (const char16_t* name : {u"Volume", u"anything"}) {  // names are never compared
      kv::ComPtr<IEnumParamConnections> e;
      ULONG count = 99;
      std::u16string text = name;
      HRESULT hr = connections->FindByAttribute(&filter, c.containerID, c.number, &null, &null, &null, &null,
                                                c.parameterNum, text.data(), &e, &count);
      EXPECT_EQ(hr, c.expected.empty() ? S_FALSE : S_OK) << c.what;
      EXPECT_EQ(count, c.expected.size()) << c.what;
      EXPECT_EQ(List(e.Get()), c.expected) << c.what;
    }
  }
  kv::ComPtr<IEnumParamConnections> e;
  EXPECT_EQ(connections->FindByAttribute(&filter, nullptr, 0, &null, &null, &null, &null, 0, nullptr, &e, nullptr),
            E_POINTER);
  EXPECT_EQ(connections->FindByAttribute(&filter, &null, kAnyContainer, &null, &null, &null, &null, 0, nullptr, &e,
                                         nullptr),
            S_OK);  // the count pointer may be null
  e.Reset();
  for (FakeConnection* c : {pan, otherTrack, anyNumber}) EXPECT_EQ(connections->Remove(c), S_OK);
  FoundAll(S_FALSE);
}

TEST_F(ConnectionsTest, AttributeUpdatesGoThroughTheLockProtocol) {
  FakeConnection* c = Make(1, true);
  ASSERT_EQ(connections->Add(c), S_OK);
  EXPECT_EQ(connections->Update(c), E_UNEXPECTED);  // Update without UpdateLock

  ASSERT_EQ(connections->UpdateLock(c), S_OK);
  EXPECT_EQ(connections->UpdateLock(c), E_UNEXPECTED);
  EXPECT_TRUE(Enumerated().empty());  // hidden from the searches while locked
  FoundAll(S_FALSE);
  GUID id = MakeGuid(1);
  IParamConnection* found = nullptr;
  EXPECT_EQ(connections->Find(&id, &found), S_OK);
  found->Release();

  c->containerNum = 1;
  c->handle = 100001;
  c->failGetter = E_ACCESSDENIED;
  EXPECT_EQ(connections->Update(c), E_ACCESSDENIED);  // still locked, old key kept
  EXPECT_EQ(connections->UpdateLock(c), E_UNEXPECTED);
  c->failGetter = S_OK;
  EXPECT_EQ(connections->Update(c), S_OK);

  GUID null = GUID_NULL, track = CONTAINER_TRACK;
  kv::ComPtr<IEnumParamConnections> e;
  ULONG count = 0;
  EXPECT_EQ(connections->FindByAttribute(&null, &track, 1, &null, &null, &null, &null, kAnyParameter, nullptr, &e,
                                         &count),
            S_OK);
  EXPECT_EQ(count, 1u);
  e.Reset();

  FakeConnection* stranger = Make(2);
  EXPECT_EQ(connections->UpdateLock(stranger), E_INVALIDARG);
  EXPECT_EQ(connections->Update(stranger), E_INVALIDARG);
  EXPECT_EQ(connections->Remove(c), S_OK);
}

TEST_F(ConnectionsTest, AConnectionInAGroupKeepsItsAttributes) {
  FakeConnection* c = Make(1);
  ASSERT_EQ(connections->Add(c), S_OK);
  FakeGroup group;
  c->group = &group;
  EXPECT_EQ(connections->UpdateLock(c), E_UNEXPECTED);
  EXPECT_EQ(connections->Update(c), E_UNEXPECTED);
  EXPECT_EQ(group.Refs(), 0);  // the group reference was given back
  c->group = nullptr;
  EXPECT_EQ(connections->Remove(c), S_OK);
}

TEST_F(ConnectionsTest, EnvelopeConnectionsAreListedSeparately) {
  FakeConnection* plain = Make(1);
  FakeConnection* envelope = Make(2, true);
  envelope->type = CONNTYPE_ENVELOPE;
  ASSERT_EQ(connections->Add(plain), S_OK);
  ASSERT_EQ(connections->Add(envelope), S_OK);

  kv::ComPtr<IParamConnectionEnvelopes> envelopes;
  ASSERT_EQ(doc.QueryInterface(IID_IParamConnectionEnvelopes, envelopes.AsOut()), S_OK);
  kv::ComPtr<IEnumParamConnectionEnvelopes> e;
  ASSERT_EQ(envelopes->Enum(&e), S_OK);
  IParamConnectionEnvelope* got[2] = {};
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(got[0], static_cast<IParamConnectionEnvelope*>(envelope));
  got[0]->Release();
  EXPECT_EQ(envelopes->Enum(nullptr), E_POINTER);

  // A removed connection stays in an enumerator made before, with the enumerator's reference.
  EXPECT_EQ(connections->Remove(envelope), S_OK);
  EXPECT_EQ(envelope->Refs(), 1);
  e.Reset();
  EXPECT_EQ(connections->Remove(plain), S_OK);
}

}  // namespace
