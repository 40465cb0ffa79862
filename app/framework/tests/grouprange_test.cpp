#include "app/framework/grouprange.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/com/olestr.h"
#include "testing/automation_stubs.h"

namespace {

// Reference counting shared by the fakes: the test owns them; the count shows leaks.
#define KV_FAKE_UNKNOWN                                                       \
  HRESULT QueryInterface(REFIID, void** ppv) override {                       \
    *ppv = nullptr;                                                           \
    return E_NOINTERFACE;                                                     \
  }                                                                           \
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }              \
  ULONG Release() override { return static_cast<ULONG>(--refs); }             \
  int refs = 1;

class Connection final : public kvtest::ParamConnectionStub {
 public:
  KV_FAKE_UNKNOWN
  Connection(_MP_Type type, HRESULT answer) : type_(type), answer_(answer) {}
  HRESULT GetParamInfo(_MP_PARAMINFO* info) override {
    ++asked;
    if (FAILED(answer_)) return answer_;
    info->mpType = type_;
    return S_OK;
  }
  int asked = 0;

 private:
  _MP_Type type_;
  HRESULT answer_;
};

class Connections final : public IEnumParamConnections {
 public:
  KV_FAKE_UNKNOWN
  explicit Connections(std::vector<Connection*> items) : items_(std::move(items)) {}
  HRESULT Next(ULONG count, IParamConnection** out, ULONG* fetched) override {
    if (count != 1 || pos_ >= items_.size()) {
      if (fetched) *fetched = 0;
      return S_FALSE;
    }
    out[0] = items_[pos_++];
    out[0]->AddRef();
    if (fetched) *fetched = 1;
    return S_OK;
  }
  HRESULT Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT Reset() override { return E_NOTIMPL; }
  HRESULT Clone(IEnumParamConnections**) override { return E_NOTIMPL; }

 private:
  std::vector<Connection*> items_;
  size_t pos_ = 0;
};

class Group final : public kvtest::ConnectionGroupStub {
 public:
  KV_FAKE_UNKNOWN
  explicit Group(Connections* connections) : connections_(connections) {}
  HRESULT GetMappedMin(double* v) override { return *v = min, S_OK; }
  HRESULT GetMappedMax(double* v) override { return *v = max, S_OK; }
  HRESULT GetCurrentValue(double* v) override { return *v = value, S_OK; }
  HRESULT SetMappedMin(double v) override { return writtenMin.push_back(v), S_OK; }
  HRESULT SetMappedMax(double v) override { return writtenMax.push_back(v), S_OK; }
  HRESULT EnumParamConnections(IEnumParamConnections** out) override {
    connections_->AddRef();
    *out = connections_;
    return S_OK;
  }
  HRESULT GetName(LPWSTR* out) override {
    *out = kv::TaskStrDupUtf8("Fader Gruppe Ä");
    return S_OK;
  }
  double min = 0.25, max = 0.75, value = 0.5;
  std::vector<double> writtenMin, writtenMax;

 private:
  Connections* connections_;
};

TEST(GroupRangeTest, ScaleFollowsTheFirstBooleanParameter) {
  struct Case {
    std::vector<std::pair<_MP_Type, HRESULT>> params;
    double scale;
  };
  const Case cases[] = {
      {{{MPT_FLOAT, S_OK}, {MPT_INT, S_OK}}, 127.0},
      {{}, 127.0},
      {{{MPT_FLOAT, S_OK}, {MPT_BOOL, S_OK}, {MPT_FLOAT, S_OK}}, 1.0},
      {{{MPT_BOOL, E_FAIL}}, 127.0},
  };
  for (const Case& c : cases) {
    std::vector<Connection> connections;
    connections.reserve(c.params.size());
    for (const auto& [type, answer] : c.params) connections.emplace_back(type, answer);
    std::vector<Connection*> pointers;
    for (Connection& connection : connections) pointers.push_back(&connection);
    Connections enumerator(pointers);
    Group group(&enumerator);
    {
      CGroupRange range(&group);
      EXPECT_EQ(group.refs, 2);
      EXPECT_DOUBLE_EQ(range.m_dValue, 0.5 * c.scale);
      EXPECT_DOUBLE_EQ(range.m_dMin, 0.25 * c.scale);
      EXPECT_DOUBLE_EQ(range.m_dMax, 0.75 * c.scale);
      range.Apply();
      ASSERT_EQ(group.writtenMin.size(), 1u);
      EXPECT_DOUBLE_EQ(group.writtenMin[0], 0.25);
      EXPECT_DOUBLE_EQ(group.writtenMax[0], 0.75);
      CString name;
      range.GetName(name);
      EXPECT_STREQ(name, "Fader Gruppe Ä");
    }
    EXPECT_EQ(group.refs, 1);
    EXPECT_EQ(enumerator.refs, 1);
    for (const Connection& connection : connections) EXPECT_EQ(connection.refs, 1);
    // The search stops at the first Boolean parameter.
    if (c.scale == 1.0) EXPECT_EQ(connections.back().asked, 0);
  }
}

TEST(GroupRangeTest, WithoutAGroupNothingHappens) {
  CGroupRange range(nullptr);
  range.m_dMin = 3;
  range.Apply();
  CString name("x");
  range.GetName(name);
  EXPECT_STREQ(name, "");
  range.Release();
  EXPECT_EQ(range.m_pGroup, nullptr);
}

TEST(GroupRangeTest, ReleaseForgetsTheGroup) {
  Connections enumerator({});
  Group group(&enumerator);
  CGroupRange range(&group);
  range.Release();
  EXPECT_EQ(group.refs, 1);
  range.m_dMin = 12.7;
  range.Apply();
  EXPECT_TRUE(group.writtenMin.empty());
}

}  // namespace
