#include "core/seqcont.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/tests/record_streams.h"
#include "core/timeserver.h"
#include "core/shape.h"
#include "platform/mfc/memfile.h"
#include "platform/mfc/olestreamfile.h"

namespace {

constexpr LONGLONG kTick = kUTicksPerTick;

// A container without children.
class Box final : public CXContainer<int> {
 public:
  explicit Box(ITimeConvert* converter) : CXContainer<int>(converter) {}
  CTypedCollection<int*>* GetChildren() override { return nullptr; }
};

class ContainerTest : public ::testing::Test {
 protected:
  ContainerTest() : server(CreateTimeServer()) {}
  ~ContainerTest() override { server->Release(); }

  CXTime Ticks(TIME t) const { return CXTime(server, t); }
  CXTime Seconds(double s) const {
    CXTime t(server);
    t.SetSeconds(s);
    return t;
  }

  CTimeServer* server;
};

TEST_F(ContainerTest, ANewContainerIsAnOpenEndedOrphanAtZero) {
  Box box(server);
  EXPECT_EQ(box.GetStart().GetUTicks(), 0);
  EXPECT_EQ(box.GetStartOffset().GetUTicks(), 0);
  EXPECT_EQ(box.GetLength().GetUTicks(), 0x7FFFFFFFLL * kTick);
  EXPECT_EQ(box.GetEnd().GetUTicks(), 0x7FFFFFFFLL * kTick);
  EXPECT_EQ(box.GetId(), -1);
  EXPECT_STREQ(box.GetName(), "");
  EXPECT_TRUE(box.IsOrphan());
  Box other(server);
  GUID a{};
  GUID b{};
  EXPECT_NE(*box.GetGuid(&a), *other.GetGuid(&b));
}

TEST_F(ContainerTest, AnAttachedStartIsHeldRelativeAndReadAbsolute) {
  Box parent(server);
  Box child(server);
  parent.SetStart(Ticks(100));
  child.SetParent(&parent);
  EXPECT_FALSE(child.IsOrphan());

  child.SetStart(Seconds(0.6));  // 960 ticks at 100 BPM
  CXTime relative(server);
  child.GetRelStart(&relative);
  EXPECT_TRUE(relative.IsUTicks());
  EXPECT_EQ(relative.GetUTicks(), 860 * kTick);
  EXPECT_EQ(child.GetStart().GetUTicks(), 960 * kTick);

  // Switching to an orphan and back keeps the absolute start.
  EXPECT_EQ(child.SetOrphan(1), S_OK);
  EXPECT_EQ(child.GetStart().GetUTicks(), 960 * kTick);
  EXPECT_EQ(child.SetOrphan(0), S_OK);
  EXPECT_EQ(child.GetStart().GetUTicks(), 960 * kTick);

  // Moving the parent moves the child.
  parent.SetStart(Ticks(200));
  child.InvalidateTimes();
  EXPECT_EQ(child.GetStart().GetUTicks(), 1060 * kTick);

  Box lone(server);
  EXPECT_EQ(lone.SetOrphan(0), E_FAIL);
  EXPECT_TRUE(lone.IsOrphan());
}

TEST_F(ContainerTest, LengthFollowsTheOffsetsFormAndNeverGoesNegative) {
  Box box(server);
  box.SetStart(Ticks(960));
  box.SetLength(Seconds(0.6));  // offset in UTicks: stored in UTicks
  EXPECT_TRUE(box.GetLength().IsUTicks());
  EXPECT_EQ(box.GetLength().GetUTicks(), 960 * kTick);
  EXPECT_EQ(box.GetEnd().GetUTicks(), 1920 * kTick);

  box.SetLength(Ticks(-5));
  EXPECT_TRUE(box.GetLength().IsZero());

  // An offset in seconds takes the length along.
  box.SetLength(Ticks(960));
  box.SetStartOffset(Seconds(0.0));
  EXPECT_TRUE(box.GetLength().IsSeconds());
  EXPECT_NEAR(box.GetLength().GetSeconds(), 0.6, 1e-9);
}

TEST_F(ContainerTest, EndAndOffsetStartMovesReportWindowsThatCannotExist) {
  Box box(server);
  box.SetStart(Ticks(100));
  box.SetLength(Ticks(50));

  EXPECT_EQ(box.SetEnd(Ticks(120)), S_OK);
  EXPECT_EQ(box.GetLength().GetUTicks(), 20 * kTick);
  EXPECT_EQ(box.SetEnd(Ticks(90)), E_FAIL);
  EXPECT_TRUE(box.GetLength().IsZero());

  box.SetLength(Ticks(50));  // window 100..150
  EXPECT_EQ(box.SetOffsetStart(Ticks(110)), S_OK);
  EXPECT_EQ(box.GetStartOffset().GetUTicks(), 10 * kTick);
  EXPECT_EQ(box.GetEnd().GetUTicks(), 150 * kTick);
  EXPECT_EQ(box.SetOffsetStart(Ticks(170)), E_FAIL);
  EXPECT_EQ(box.GetStartOffset().GetUTicks(), 70 * kTick);
  EXPECT_TRUE(box.GetLength().IsZero());

  // Moving the offset start moves the whole container and keeps the window's size.
  box.SetStartOffset(Ticks(10));
  box.SetLength(Ticks(40));
  EXPECT_EQ(box.MoveOffsetStart(Ticks(500)), S_OK);
  EXPECT_EQ(box.GetStart().GetUTicks(), 490 * kTick);
  EXPECT_EQ(box.GetEnd().GetUTicks(), 540 * kTick);
}

TEST_F(ContainerTest, RelativeStartChangesReachTheCachedEnd) {
  Box parent(server);
  Box child(server);
  child.SetParent(&parent);
  child.SetLength(Ticks(10));
  EXPECT_EQ(child.GetEnd().GetUTicks(), 10 * kTick);
  child.SetRelStart(Ticks(30));
  EXPECT_EQ(child.GetEnd().GetUTicks(), 40 * kTick);
  EXPECT_EQ(child.GetOffsetStartAs(CBaseSeqCont::kUTicks).GetUTicks(), 30 * kTick);
  // The seconds reading lies on a whole sample.
  EXPECT_NEAR(child.GetEndAs(CBaseSeqCont::kSeconds).GetSeconds(), 40 * 0.000625, 1.0 / 44100);
}

TEST_F(ContainerTest, TheSameOffsetAgainKeepsTheWindowAndATempoChangeStillReachesIt) {
  Box box(server);
  box.SetStart(Ticks(960));
  box.SetStartOffset(Seconds(0.5));
  box.SetLength(Seconds(1.0));
  // 100 BPM: tick 960 is 0.6 s.
  EXPECT_NEAR(box.GetOffsetStart().GetSeconds(), 1.1, 1e-9);
  EXPECT_NEAR(box.GetEnd().GetSeconds(), 2.1, 1e-9);

  box.SetStartOffset(box.GetStartOffset());
  EXPECT_NEAR(box.GetOffsetStart().GetSeconds(), 1.1, 1e-9);
  EXPECT_NEAR(box.GetEnd().GetSeconds(), 2.1, 1e-9);

  // 60 BPM from the start: tick 960 is 1 s. The tempo change marks the window on its own, and
  // setting the same offset again afterwards reads the new tempo.
  TempoEntry slow;
  slow.tempo = 6000;
  slow.tick = 0;
  ASSERT_TRUE(server->GetTempoMap()->AddTempo(nullptr, slow, nullptr));
  box.InvalidateTimes();
  box.SetStartOffset(box.GetStartOffset());
  EXPECT_NEAR(box.GetOffsetStart().GetSeconds(), 1.5, 1e-9);
  EXPECT_NEAR(box.GetEnd().GetSeconds(), 2.5, 1e-9);

  // A different offset moves the window at once.
  box.SetStartOffset(Seconds(0.25));
  EXPECT_NEAR(box.GetOffsetStart().GetSeconds(), 1.25, 1e-9);
  EXPECT_NEAR(box.GetEnd().GetSeconds(), 2.25, 1e-9);
}

TEST_F(ContainerTest, SwappingIdentityTwiceRestoresBoth) {
  Box parent(server);
  Box a(server);
  Box b(server);
  a.SetName("a");
  a.SetId(1);
  a.SetParent(&parent);
  a.SetStart(Ticks(5));
  a.SetLength(Ticks(6));
  b.SetName("b");
  b.SetId(2);
  b.SetStart(Ticks(7));
  GUID ga{};
  GUID gb{};
  a.GetGuid(&ga);
  b.GetGuid(&gb);

  a.SwapIdentity(b);
  GUID g{};
  EXPECT_EQ(*a.GetGuid(&g), gb);
  EXPECT_STREQ(a.GetName(), "b");
  EXPECT_EQ(a.GetParent(), nullptr);
  EXPECT_EQ(b.GetParent(), &parent);
  EXPECT_EQ(b.GetStart().GetUTicks(), 5 * kTick);

  a.SwapIdentity(b);
  EXPECT_EQ(*a.GetGuid(&g), ga);
  EXPECT_EQ(*b.GetGuid(&g), gb);
  EXPECT_STREQ(a.GetName(), "a");
  EXPECT_EQ(a.GetId(), 1);
  EXPECT_EQ(b.GetId(), 2);
  EXPECT_EQ(a.GetParent(), &parent);
  EXPECT_EQ(a.GetStart().GetUTicks(), 5 * kTick);
  EXPECT_EQ(a.GetLength().GetUTicks(), 6 * kTick);
  EXPECT_EQ(b.GetStart().GetUTicks(), 7 * kTick);
}

// ---- the container block ----

kvtest::Bytes SaveBlock(CBaseSeqCont* box) {
  KVComPtr<IStream> stream = kvtest::StreamOf({});
  COleStreamFile file(stream);
  EXPECT_EQ(SaveSeqContBlock(box, &file), S_OK);
  return kvtest::ContentOf(stream);
}

HRESULT LoadBlock(CBaseSeqCont* box, const kvtest::Bytes& bytes) {
  KVComPtr<IStream> stream = kvtest::StreamOf(bytes);
  COleStreamFile file(stream);
  return LoadSeqContBlock(box, &file);
}

TEST_F(ContainerTest, TheContainerBlockHasItsFixedLayoutAndRoundTrips) {
  Box box(server);
  box.SetName("Lead");
  box.SetStart(Ticks(3));
  box.SetLength(Ticks(4));
  const kvtest::Bytes bytes = SaveBlock(&box);
  ASSERT_EQ(bytes.size(), 4u + 3 * 12 + 16 + 4 + 1 + 4);
  EXPECT_EQ(bytes[0], 1);             // block version
  EXPECT_EQ(bytes[4], 1);             // time-value version of the start
  EXPECT_EQ(bytes[15], 0xFF);         // the UTicks mark in the top byte of the start
  EXPECT_EQ(bytes[4 + 36 + 16], 1);   // orphan flag
  EXPECT_EQ(bytes[4 + 36 + 20], 4);   // name length
  EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "Lead");

  Box loaded(server);
  ASSERT_EQ(LoadBlock(&loaded, bytes), S_OK);
  GUID a{};
  GUID b{};
  EXPECT_EQ(*loaded.GetGuid(&a), *box.GetGuid(&b));
  EXPECT_STREQ(loaded.GetName(), "Lead");
  EXPECT_EQ(loaded.GetStart().GetUTicks(), 3 * kTick);
  EXPECT_EQ(loaded.GetEnd().GetUTicks(), 7 * kTick);
}

TEST_F(ContainerTest, ADamagedBlockFailsAndLeavesTheContainerAsItWas) {
  Box source(server);
  source.SetName("Strings");
  source.SetStart(Ticks(9));
  const kvtest::Bytes bytes = SaveBlock(&source);
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    Box target(server);
    target.SetName("keep");
    target.SetStart(Ticks(1));
    EXPECT_EQ(LoadBlock(&target, kvtest::Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut))), E_FAIL)
        << "cut " << cut;
    EXPECT_STREQ(target.GetName(), "keep");
    EXPECT_EQ(target.GetStart().GetUTicks(), 1 * kTick);
  }
  kvtest::Bytes newer = bytes;
  newer[0] = 2;
  Box target(server);
  EXPECT_EQ(LoadBlock(&target, newer), E_FAIL);
}

TEST_F(ContainerTest, ALongNameIsCutAtACharacterBoundary) {
  Box box(server);
  std::string name(254, 'x');
  name += "\xC3\xA4\xC3\xA4";  // two two-byte characters crossing byte 255
  box.SetName(name.c_str());
  const kvtest::Bytes bytes = SaveBlock(&box);
  const std::size_t lengthAt = 4 + 36 + 20;
  EXPECT_EQ(bytes[lengthAt], 254);
  Box loaded(server);
  ASSERT_EQ(LoadBlock(&loaded, bytes), S_OK);
  EXPECT_EQ(std::string(loaded.GetName()), std::string(254, 'x'));
}

TEST_F(ContainerTest, TheBlockOnAPlainFileCarriesAnIdInItsFourthFieldAndAVersion0IsFourBytes) {
  Box box(server);
  box.SetName(std::string(300, 'n').c_str());
  box.SetStart(Ticks(2));
  CMemFile file;
  const std::int32_t id = 0x1234;
  ASSERT_EQ(SaveSeqContBlock(&box, &file, &id), S_OK);
  ASSERT_EQ(file.GetLength(), 4u + 36 + 16 + 4 + 1 + 255);
  const std::uint32_t zero = 0;
  file.Write(&zero, 4);  // a block of version 0 after it
  file.SeekToBegin();

  Box loaded(server);
  std::int32_t got = 0;
  ASSERT_EQ(LoadSeqContBlock(&loaded, &file, &got), S_OK);
  EXPECT_EQ(got, 0x1234);
  EXPECT_TRUE(loaded.IsOrphan());  // the id never makes an orphan flag
  EXPECT_EQ(std::string(loaded.GetName()), std::string(255, 'n'));
  EXPECT_EQ(loaded.GetStart().GetUTicks(), 2 * kTick);
  const ULONGLONG before = file.GetPosition();
  ASSERT_EQ(LoadSeqContBlock(&loaded, &file, &got), S_OK);
  EXPECT_EQ(file.GetPosition(), before + 4);
  EXPECT_EQ(loaded.GetStart().GetUTicks(), 2 * kTick);
}

TEST(ShapeHeaderTest, RoundTripsAndRefusesDamagedHeaders) {
  CShapeEvent* shape = CShapeEvent::Create(nullptr);
  ASSERT_NE(shape, nullptr);
  shape->SetStart(CXTime(nullptr, XTimeValue::FromUTicks(5 * kTick)));
  shape->SetDuration(CXTime(nullptr, XTimeValue::FromUTicks(7 * kTick)));
  shape->SetStartValue(0.25);
  shape->SetEndValue(0.75);
  shape->SetCurve(kCurveSlowStart);
  shape->SetTag(3);
  CMemFile file;
  ASSERT_EQ(WriteShapeHeader(shape, &file), S_OK);
  ASSERT_EQ(file.GetLength(), 4u + 24 + 16 + 8);
  const ULONGLONG whole = file.GetLength();
  BYTE* bytes = file.Detach();
  std::vector<BYTE> stored(bytes, bytes + whole);
  std::free(bytes);

  for (std::size_t cut = 0; cut <= stored.size(); ++cut) {
    CShapeEvent* loaded = CShapeEvent::Create(nullptr);
    CMemFile in(stored.data(), static_cast<UINT>(cut));
    const HRESULT hr = ReadShapeHeader(loaded, &in);
    if (cut == stored.size()) {
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(loaded->GetStart().GetUTicks(), 5 * kTick);
      EXPECT_EQ(loaded->GetStoredDuration().GetUTicks(), 7 * kTick);
      EXPECT_EQ(loaded->GetStartValue(), 0.25);
      EXPECT_EQ(loaded->GetEndValueField(), 0.75);
      EXPECT_EQ(loaded->GetCurve(), kCurveSlowStart);
      EXPECT_EQ(loaded->GetTag(), 3);
    } else {
      EXPECT_EQ(hr, E_FAIL) << "cut " << cut;
      EXPECT_EQ(loaded->GetCurve(), kCurveJump) << "cut " << cut;
    }
    CShapeEvent::Destroy(loaded);
  }
  stored[0] = 2;
  CMemFile newer(stored.data(), static_cast<UINT>(stored.size()));
  EXPECT_EQ(ReadShapeHeader(shape, &newer), E_FAIL);
  stored[0] = 0;
  CMemFile empty(stored.data(), static_cast<UINT>(stored.size()));
  EXPECT_EQ(ReadShapeHeader(shape, &empty), S_OK);
  EXPECT_EQ(empty.GetPosition(), 4u);
  CShapeEvent::Destroy(shape);
}

}  // namespace
