// How a connection chooses its group among what the document finds, and the keys it searches
// with, on a scripted document.
#include <gtest/gtest.h>

#include <vector>

#include "audio/mix/paramconnection.h"
#include "testing/automation_stubs.h"

namespace {

class ScriptedGroup final : public kvtest::ConnectionGroupStub {
 public:
  explicit ScriptedGroup(ULONG members) : members(members) {}
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetConnectionCount(ULONG* n) override {
    *n = members;
    return S_OK;
  }
  HRESULT Notify(IParamConnection*, double) override { return S_OK; }
  HRESULT GetCurrentValue(double* v) override {
    if (current == S_OK) *v = value;
    return current;
  }
  HRESULT current = S_OK;
  double value = 0.0;
  HRESULT EnableGroup(LONG) override { return S_OK; }
  HRESULT Advise(IParamConnection* c) override {
    ++advised;
    return c->SetConnectionGroup(this);
  }
  ULONG members;
  int advised = 0;
};

class GroupList final : public IEnumParamConnectionGroups {
 public:
  explicit GroupList(std::vector<IParamConnectionGroup*> groups) : m_groups(std::move(groups)) {}
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Next(ULONG, IParamConnectionGroup** out, ULONG*) override {
    if (m_next >= m_groups.size()) return S_FALSE;
    *out = m_groups[m_next++];
    return S_OK;
  }
  HRESULT Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT Reset() override { return E_NOTIMPL; }
  HRESULT Clone(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }

 private:
  std::vector<IParamConnectionGroup*> m_groups;
  size_t m_next = 0;
};

// Answers each search from a script and records its keys.
class ScriptedGroups final : public kvtest::ConnectionGroupsStub {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT FindByAttribute(GUID* type, GUID*, INT, GUID*, GUID* category, GUID* clsid, GUID*, ULONG, LPWSTR,
                          IEnumParamConnectionGroups** out, ULONG* count) override {
    searches.push_back({*type, *category, *clsid});
    const size_t i = searches.size() - 1;
    if (i >= answers.size() || answers[i].empty()) {
      *out = nullptr;
      *count = 0;
      return S_FALSE;
    }
    lists.emplace_back(answers[i]);
    *out = &lists.back();
    *count = static_cast<ULONG>(answers[i].size());
    return S_OK;
  }
  HRESULT Create(GUID*, LPWSTR, IParamConnectionGroup** out) override {
    ++created;
    *out = &fresh;
    return S_OK;
  }
  struct Keys {
    GUID type, category, clsid;
  };
  std::vector<Keys> searches;
  std::vector<std::vector<IParamConnectionGroup*>> answers;
  std::vector<GroupList> lists = [] {
    std::vector<GroupList> v;
    v.reserve(8);
    return v;
  }();
  ScriptedGroup fresh{0};
  int created = 0;
};

class ScriptedConnections final : public IParamConnections {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Add(IParamConnection*) override { return S_OK; }
  HRESULT Enum(IEnumParamConnections**) override { return E_NOTIMPL; }
  HRESULT Find(GUID*, IParamConnection**) override { return E_NOTIMPL; }
  HRESULT FindByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, ULONG, LPWSTR, IEnumParamConnections**,
                          ULONG*) override {
    return E_NOTIMPL;
  }
  HRESULT Remove(IParamConnection*) override { return S_OK; }
  HRESULT Update(IParamConnection*) override {
    ++calls;
    return S_OK;
  }
  HRESULT UpdateLock(IParamConnection*) override {
    ++calls;
    return S_OK;
  }
  int calls = 0;
};

class ScriptedDoc final : public kvtest::AutomationDocStub {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid == IID_IParamConnections) *ppv = static_cast<IParamConnections*>(&connections);
    if (iid == IID_IParamConnectionGroups) *ppv = static_cast<IParamConnectionGroups*>(&groups);
    if (iid == IID_IUnknown || iid == IID_IAutomationDoc) *ppv = static_cast<IAutomationDoc*>(this);
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetContainerHandle(GUID*, INT n, INT* h) override { return handles.Get(n, h); }
  HRESULT CreateContainerHandle(GUID*, INT n, INT* h) override { return handles.Create(n, h); }
  HRESULT GetContainerNumber(GUID*, INT h, INT* n) override { return handles.Number(h, n); }
  kvtest::ContainerHandleTable handles;
  ScriptedConnections connections;
  ScriptedGroups groups;
};

class Plain final : public CParamConnection<Plain> {};

class BindingKeysTest : public ::testing::Test {
 protected:
  Plain* Make(const GUID& type, const GUID& category, const GUID& clsid) {
    Plain* c = nullptr;
    EXPECT_EQ(Plain::CreateInstance(&c, &doc, nullptr, true), S_OK);
    GUID t = type, track = CONTAINER_TRACK, none = GUID_NULL, cat = category, cls = clsid, gain = GUID_ParamGain;
    c->Lock(TRUE);
    c->SetConnectionType(&t);
    c->SetContainerAttributes(&track, 2, &none);
    c->SetCategoryAttributes(&cat, &cls);
    c->SetParameterAttributes(&gain, 0);
    c->Lock(FALSE);
    connection = c;
    return c;
  }
  void TearDown() override {
    if (connection != nullptr) {
      connection->SetConnectionGroup(nullptr);
      connection->Release();
    }
  }
  ScriptedDoc doc;
  Plain* connection = nullptr;
};

TEST_F(BindingKeysTest, AmongSeveralGroupsTheFirstWithConnectionsIsJoined) {
  const struct {
    std::vector<ULONG> members;
    int chosen;
  } cases[] = {{{0, 2, 3}, 1}, {{0, 0}, 0}, {{1, 4}, 0}, {{0}, 0}};
  for (const auto& k : cases) {
    ScriptedDoc d;
    std::vector<ScriptedGroup> groups;
    groups.reserve(k.members.size());
    std::vector<IParamConnectionGroup*> list;
    for (ULONG m : k.members) groups.emplace_back(m);
    for (auto& g : groups) list.push_back(&g);
    d.groups.answers = {list};
    Plain* c = nullptr;
    ASSERT_EQ(Plain::CreateInstance(&c, &d, nullptr, true), S_OK);
    GUID t = CONNTYPE_CONTROL, track = CONTAINER_TRACK, none = GUID_NULL;
    c->Lock(TRUE);
    c->SetConnectionType(&t);
    c->SetContainerAttributes(&track, 0, &none);
    c->Lock(FALSE);
    ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
    for (size_t i = 0; i < groups.size(); ++i) EXPECT_EQ(groups[i].advised, static_cast<int>(i) == k.chosen ? 1 : 0);
    EXPECT_EQ(d.groups.created, 0);
    c->SetConnectionGroup(nullptr);
    c->Release();
  }
}

TEST_F(BindingKeysTest, AnEffectFilterSearchesAgainUnderAnyClassId) {
  const GUID plugin = {0xABCDEF01, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  const struct {
    GUID category;
    GUID clsid;
    size_t searches;
  } cases[] = {{CATID_UNKNOWN, plugin, 1}, {GUID_ParamPan, plugin, 2}, {GUID_ParamPan, GUID_NULL, 1}};
  for (const auto& k : cases) {
    ScriptedDoc d;
    Plain* c = nullptr;
    ASSERT_EQ(Plain::CreateInstance(&c, &d, nullptr, true), S_OK);
    GUID t = CONNTYPE_FILTER, track = CONTAINER_TRACK, none = GUID_NULL, cat = k.category, cls = k.clsid;
    c->Lock(TRUE);
    c->SetConnectionType(&t);
    c->SetContainerAttributes(&track, 0, &none);
    c->SetCategoryAttributes(&cat, &cls);
    c->Lock(FALSE);
    ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
    ASSERT_EQ(d.groups.searches.size(), k.searches);
    EXPECT_EQ(d.groups.searches[0].type, GUID_NULL) << "any connection type";
    EXPECT_EQ(d.groups.searches[0].clsid, k.clsid);
    EXPECT_EQ(d.groups.searches.back().clsid, k.searches == 2 ? GUID_NULL : k.clsid);
    EXPECT_EQ(d.groups.created, 1) << "nothing found: a new group";
    c->SetConnectionGroup(nullptr);
    c->Release();
  }
}

TEST_F(BindingKeysTest, AMixerFilterSearchesUnderAnyCategory) {
  Plain* c = Make(CONNTYPE_FILTER, CATID_MIXER, GUID_ParamPan);
  ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
  ASSERT_EQ(doc.groups.searches.size(), 1u);
  EXPECT_EQ(doc.groups.searches[0].category, GUID_NULL);
  EXPECT_EQ(doc.groups.searches[0].clsid, GUID_NULL);
}

TEST_F(BindingKeysTest, UnlockingAnUnlockedConnectionLeavesTheDocumentAlone) {
  Plain* c = Make(CONNTYPE_CONTROL, CATID_MIXER, GUID_NULL);
  const int calls = doc.connections.calls;
  EXPECT_EQ(c->Lock(FALSE), S_OK);
  EXPECT_EQ(doc.connections.calls, calls);
  EXPECT_EQ(c->Lock(TRUE), S_OK);
  EXPECT_EQ(doc.connections.calls, calls + 1);
}

TEST_F(BindingKeysTest, TheCurrentValueIsTheGroupsOrElseTheNeutralValue) {
  const struct {
    HRESULT group;
    HRESULT result;
    double value;
  } cases[] = {{S_OK, S_OK, 0.3}, {S_FALSE, S_OK, 0.625}, {E_FAIL, E_FAIL, 0.625}};
  Plain* c = Make(CONNTYPE_CONTROL, CATID_MIXER, GUID_NULL);
  c->SetNeutralValue(0.625);
  ScriptedGroup group(1);
  group.value = 0.3;
  ASSERT_EQ(c->SetConnectionGroup(&group), S_OK);
  for (const auto& k : cases) {
    group.current = k.group;
    double value = -1.0;
    EXPECT_EQ(c->GetCurrentValue(&value), k.result) << k.group;
    EXPECT_EQ(value, k.value) << k.group;
  }
  c->SetConnectionGroup(nullptr);
}

}  // namespace
