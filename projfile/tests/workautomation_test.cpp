// The work file's automation records: the automation document's state (0x60), the remote-control
// list (0x5F) and the tracks' MIDI connections (0x67) with the version that stores inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/track.h"
#include "midi/midiinconnection.h"
#include "core/seqhost.h"
#include "core/trackconnections.h"
#include "platform/mfc/memfile.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"
#include "projfile/workfile.h"

namespace {

using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

// A set whose record is two words; it notes whether inputs were left out.
class RecordingConnections final : public CTrackConnections {
 public:
  explicit RecordingConnections(CTrack* track, std::vector<int>* log) : CTrackConnections(track), m_log(log) {}
  void Load(CFile* file, CSeq*, int* status, int skipInputs) override {
    std::uint32_t words[2] = {};
    if (file->Read(words, sizeof words) != sizeof words) {
      *status = 4;
      return;
    }
    m_log->push_back(skipInputs);
  }

 private:
  std::vector<int>* m_log;
};

class Connections final : public kv::midi::IMidiConnectionFactory {
 public:
  HRESULT CreateAutomationHost(CMidiAutomationHost** out) override {
    *out = CMidiAutomationHost::CreatePlain();
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT CreateInConnection(CMidiInConnection** out, IAutomationDoc*, CMidiInConnectionMgr*, DWORD_PTR) override {
    *out = nullptr;
    ++creates;
    return E_FAIL;
  }
  HRESULT SaveInConnection(CMidiInConnection*, CFile*, void*, int*) override { return E_NOTIMPL; }
  HRESULT LoadInConnection(CMidiInConnection*, CFile*, void*, int*) override { return E_NOTIMPL; }
  HRESULT PutToWork(CMidiInConnection*) override { return E_NOTIMPL; }
  HRESULT CreateTrackConnections(CTrack* track, IAutomationDoc*, CTrackConnections** out) override {
    *out = new RecordingConnections(track, &skipped);
    return S_OK;
  }
  std::vector<int> skipped;
  int creates = 0;
};

class WorkAutomationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::midi::SetMidiConnectionFactory(&connections);
    seq = engine.NewSeq();
  }
  void TearDown() override {
    for (CSeq* s : engine.made) CSeq::Destroy(s);
    engine.made.clear();
    kv::midi::SetMidiConnectionFactory(nullptr);
  }
  // Two MIDI tracks after the version text, then the records.
  int Load(const std::string& version, std::vector<std::pair<BYTE, WorkBody>> records) {
    WorkFileBuilder file;
    if (!version.empty()) file.Version(version);
    for (unsigned i : {0u, 1u}) {
      WorkFileBuilder::TrackHeader h;
      h.index = i;
      file.Record(0x5C, WorkFileBuilder::Header(h));
    }
    for (const auto& [id, body] : records) file.Record(id, body);
    return kvtest::LoadBytes(seq, file.End().Bytes());
  }
  kvtest::ProjectAutomation& Automation() { return kvtest::FakeProjectEngine::Doc(seq)->automation; }

  kvtest::FakeProjectEngine engine;
  Connections connections;
  CSeq* seq = nullptr;
};

TEST_F(WorkAutomationTest, TheAutomationDocumentLoadsItsSavedState) {
  const WorkBody state = WorkBody().U32(4).U32(kvtest::ProjectAutomation::kMarker);
  ASSERT_EQ(Load("", {{0x60, state}}), 21);
  EXPECT_EQ(Automation().loads, 1);

  // A state the document refuses fails the load; E_UNEXPECTED is taken as success.
  EXPECT_EQ(Load("", {{0x60, WorkBody().U32(4).U32(0x12345678)}}), 4);
  Automation().loadAnswer = E_UNEXPECTED;
  EXPECT_EQ(Load("", {{0x60, state}}), 21);
  // A size beyond the record is refused before anything is read.
  Automation().loadAnswer = S_OK;
  const int before = Automation().loads;
  EXPECT_EQ(Load("", {{0x60, WorkBody().U32(0x7FFFFFF0).U32(kvtest::ProjectAutomation::kMarker)}}), 4);
  EXPECT_EQ(Automation().loads, before);
}

TEST_F(WorkAutomationTest, WithoutAnAudioDocumentTheAutomationRecordFailsWithStatusOne) {
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = nullptr;
  WorkBody framed = WorkBody().U32(4).U32(0);  // length, then s = 0
  CMemFile record(framed.bytes.data(), static_cast<UINT>(framed.bytes.size()));
  int status = 21;
  kv::projfile::ReadWorkAutomation(&record, seq, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(record.GetPosition(), framed.bytes.size());
}

TEST_F(WorkAutomationTest, AnEmptyRemoteControlListReadsItsCountOnly) {
  ASSERT_EQ(Load("", {{0x5F, WorkBody().U32(0)}}), 21);
  EXPECT_EQ(connections.creates, 0);
  // A connection that cannot be made fails the load with status 0.
  EXPECT_EQ(Load("", {{0x5F, WorkBody().U32(1).Zeros(8)}}), 0);
  EXPECT_EQ(connections.creates, 1);
  EXPECT_EQ(Load("", {{0x5F, WorkBody().U16(0)}}), 4);
}

TEST_F(WorkAutomationTest, TrackInputConnectionsAreReadFromVersionTenOneOneHundredSixty) {
  const struct {
    const char* version;
    int skipInputs;
  } cases[] = {{"10.1.159", 1}, {"10.1.160", 0}, {"10.2.5", 0}, {"11.0", 0}, {"11.0.5", 0}, {"9.9.999", 1}};
  for (const auto& c : cases) {
    connections.skipped.clear();
    seq = engine.NewSeq();
    ASSERT_EQ(Load(c.version, {{0x67, WorkBody().U32(0).U32(0).U32(0).U32(0)}}), 21) << c.version;
    EXPECT_EQ(connections.skipped, (std::vector<int>{c.skipInputs, c.skipInputs})) << c.version;
  }
  // One set cut short: status 4, and the file does not read on into the next record.
  connections.skipped.clear();
  seq = engine.NewSeq();
  EXPECT_EQ(Load("10.2.5", {{0x67, WorkBody().U32(0).U32(0).U32(0)}, {0x5F, WorkBody().U32(0)}}), 4);
  EXPECT_EQ(connections.skipped.size(), 1u);
}

}  // namespace
