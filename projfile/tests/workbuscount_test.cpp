// A work file's stored number of virtual main buses, as the pre-scan takes it before the tracks
// are read: a count no engine can have ends the load with its status, and the audio track's port
// is mirrored over a sound count only.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/track.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"

namespace {

using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

class WorkBusCountTest : public ::testing::Test {
 protected:
  // An audio track on the first bus (the third header form, which the pre-scan does not read),
  // after the bus record.
  int Load(unsigned id, const WorkBody& buses) {
    seq = engine.NewSeq();
    WorkFileBuilder::TrackHeader h;
    h.port = -1;
    return kvtest::LoadBytes(
        seq, WorkFileBuilder().Revision(10).Record(id, buses).Record(0x5C, WorkFileBuilder::Header(h)).End().Bytes());
  }

  kvtest::FakeProjectEngine engine;
  CSeq* seq = nullptr;
};

// The list of the first form: its count, then output, interleave and name of each bus.
WorkBody FirstForm(std::uint32_t count, int listed) {
  WorkBody body;
  body.U32(count);
  for (int i = 0; i < listed; ++i) body.U32(0).U32(2).Str("Summe");
  return body;
}

// The second form: a reserved word and the needed count before the list.
WorkBody SecondForm(std::uint32_t needed, int listed) {
  WorkBody body;
  body.U16(0).U32(needed);
  for (const BYTE b : FirstForm(static_cast<std::uint32_t>(listed), listed).bytes) body.U8(b);
  return body;
}

TEST_F(WorkBusCountTest, ACountOutsideTheBusLimitsEndsTheLoadWithItsStatus) {
  engine.config.mainsConfigured = 8;
  engine.config.mainsMaximum = 16;
  constexpr int kCannotRead = 4;
  constexpr int kOverMaximum = 9;
  const struct {
    const char* what;
    unsigned id;
    WorkBody body;
    int status;
  } cases[] = {
      {"two buses", 0x68, FirstForm(2, 2), 21},
      {"the lowest 32-bit count", 0x68, FirstForm(0x80000000u, 0), kCannotRead},
      {"a count of -1", 0x68, FirstForm(0xFFFFFFFFu, 0), kCannotRead},
      {"the highest 32-bit count", 0x68, FirstForm(0x7FFFFFFFu, 0), kOverMaximum},
      {"second form, two buses", 0x6E, SecondForm(2, 2), 21},
      {"second form, the lowest 32-bit count", 0x6E, SecondForm(0x80000000u, 0), kCannotRead},
      {"second form, a count of -1", 0x6E, SecondForm(0xFFFFFFFFu, 0), kCannotRead},
      {"second form, the highest 32-bit count", 0x6E, SecondForm(0x7FFFFFFFu, 0), kOverMaximum},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Load(c.id, c.body), c.status) << c.what;
    if (c.status != 21) continue;
    // Stored bus 1 of two, mirrored: the second bus of the engine, as a port.
    ASSERT_NE(seq->GetTrack(0), nullptr) << c.what;
    EXPECT_EQ(seq->GetTrack(0)->GetPort(), -2) << c.what;
  }
}

}  // namespace
