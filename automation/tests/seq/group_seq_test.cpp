// The groups with the sequencer's own objects: a track's envelope stream and a control connection
// join one group, and what the control notifies while the group records lands in the stream.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/mix/paramconnection.h"
#include "automation/tests/group_fakes.h"
#include "core/tests/audio_fakes.h"
#include "core/tests/stream_fixture.h"

namespace {

class ControlConnection final : public CParamConnection<ControlConnection> {};

class GroupWithSequenceTest : public kvtest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    doc.Self()->SetTimeServer(seq->GetTimeServer());
    seq->m_pAudDoc = new kvtest::AutomationAudDocument(doc.Self());
  }
  void TearDown() override {
    if (control) {
      kv::ComPtr<IParamConnectionGroup> group;
      if (control->GetConnectionGroup(&group) == S_OK) group->Unadvise(control);
      control->Release();
    }
    ModelTest::TearDown();
  }

  grouptest::RealDoc doc;
  ControlConnection* control = nullptr;
};

TEST_F(GroupWithSequenceTest, ControlValuesAreRecordedIntoTheTracksEnvelope) {
  CStream* envelope = NewStream();
  envelope->SetLength(Ticks(100 * 1600));
  GUID parameter = GUID_NULL, mixer = CATEGORY_MIXER;
  ASSERT_EQ(envelope->SetEnvelopeTarget(&CONTAINER_TRACK, 0, &GUID_NULL, &parameter, 0, &mixer, &GUID_NULL, TRUE),
            S_OK);

  // A console control on the same parameter finds the envelope's group.
  control = new ControlConnection();
  control->AddRef();
  ASSERT_EQ(control->Lock(TRUE), S_OK);
  GUID type = CONNTYPE_CONTROL, track = CONTAINER_TRACK, null = GUID_NULL;
  INT number = 0;
  GUID envelopeContainer = GUID_NULL;
  {
    kv::ComPtr<IParamConnection> connection;
    connection.Attach(envelope->GetParamConnection(nullptr));
    connection->GetContainerAttributes(&track, &number, &envelopeContainer);
  }
  control->SetConnectionType(&type);
  control->SetContainerAttributes(&track, number, &null);
  control->SetCategoryAttributes(&mixer, &null);
  control->SetParameterAttributes(&parameter, 0);
  ASSERT_EQ(control->Lock(FALSE), S_OK);
  ASSERT_EQ(control->Register(GUID_NULL, doc.Self()), S_OK);
  // Any connection type on that track's parameter: the envelope's group.
  kv::ComPtr<IEnumParamConnectionGroups> found;
  ULONG count = 0;
  ASSERT_EQ(doc.Groups()->FindByAttribute(&null, &track, number, &null, &mixer, &null, &parameter, 0, nullptr, &found,
                                          &count),
            S_OK);
  ASSERT_EQ(count, 1u);
  kv::ComPtr<IParamConnectionGroup> group;
  ASSERT_EQ(found->Next(1, &group, nullptr), S_OK);
  ASSERT_EQ(group->Advise(control), S_OK);
  ULONG members = 0;
  group->GetConnectionCount(&members);
  ASSERT_EQ(members, 2u);
  EXPECT_EQ(group->HasEnvelope(), S_OK);

  ASSERT_EQ(group->EnableRecord(TRUE), S_OK);
  ASSERT_EQ(group->InitRecord(), S_OK);
  seq->GetTimeServer()->SetNow(1.0);
  ASSERT_EQ(group->PunchIn(nullptr, 0, PUNCH_NOW), S_OK);
  const double values[] = {0.2, 0.5, 0.8};
  double seconds = 1.5;
  for (double v : values) {
    seq->GetTimeServer()->SetNow(seconds);
    ASSERT_EQ(group->Notify(control, v), S_OK);
    seconds += 0.5;
  }
  seq->GetTimeServer()->SetNow(3.5);
  ASSERT_EQ(group->PunchOut(nullptr, 0, PUNCH_NOW), S_OK);
  EXPECT_EQ(group->EndRecord(), S_OK);  // the envelope recorded something

  // The three values stand in the stream at their times.
  std::vector<std::pair<double, double>> shapes;
  for (int i = 0; i < envelope->GetEventCount(); ++i) {
    CXTime at(Converter());
    const CShapeEvent* shape = envelope->GetEventAt(i, &at)->GetShape();
    shapes.emplace_back(std::round(at.GetSeconds() * 1000) / 1000, shape->GetStartValue());
  }
  for (size_t k = 0; k < 3; ++k) {
    const std::pair<double, double> point{1.5 + 0.5 * k, values[k]};
    EXPECT_NE(std::find(shapes.begin(), shapes.end(), point), shapes.end()) << point.first << " " << point.second;
  }
  ASSERT_EQ(group->EnableRecord(FALSE), S_OK);
  ASSERT_EQ(envelope->UnadviseEnvelopeGroup(), S_OK);
}

}  // namespace
