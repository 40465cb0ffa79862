// The percussion page's stored form: its class id, the round trip of a layout, and streams that
// are short, too long or refused, which leave the edited layout as it was.
#include "settings/options/percbindingspage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/layouts.h"
#include "platform/com/stream.h"

namespace {

class PercussionPageStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layout = CPercLayout::Create();
    ASSERT_NE(layout, nullptr);
    page.m_pLayout = layout;
  }
  void TearDown() override { CPercLayout::Destroy(layout); }
  static IStream* NewStream(const std::vector<BYTE>& bytes = {}) {
    IStream* stream = nullptr;
    EXPECT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
  }
  // What the page writes.
  static std::vector<BYTE> Saved(CPercussionBindingsPropPage& page) {
    IStream* stream = NewStream();
    EXPECT_EQ(page.Save(stream, TRUE), S_OK);
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    stream->Release();
    return bytes;
  }

  CPercussionBindingsPropPage page{nullptr, nullptr};
  CPercLayout* layout = nullptr;
};

TEST_F(PercussionPageStreamTest, ALayoutGoesThroughItsStreamUnderThePagesClassId) {
  CLSID id{};
  ASSERT_EQ(page.GetClassID(&id), S_OK);
  EXPECT_EQ(id, (CLSID{0x5B525600, 0x39B9, 0x11D0, {0xBB, 0xF3, 0x00, 0xAA, 0x00, 0xA8, 0x64, 0xA5}}));
  ASSERT_EQ(layout->SetMapping(42, 79, 1, 0, 0), 1);
  ASSERT_EQ(layout->SetMapping(46, 79, 1, 0, 1), 1);
  layout->SetDefault(58, 60, 2, 0, 0);
  const std::vector<BYTE> bytes = Saved(page);
  ASSERT_EQ(bytes.size(), 4u + 7 + 10);
  EXPECT_EQ(bytes[0], 17);
  EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
  ULARGE_INTEGER size{};
  ASSERT_EQ(page.GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, bytes.size());

  CPercLayout* other = CPercLayout::Create();
  CPercussionBindingsPropPage reader(nullptr, nullptr);
  reader.m_pLayout = other;
  IStream* stream = NewStream(bytes);
  EXPECT_EQ(reader.Load(stream), S_OK);
  stream->Release();
  EXPECT_EQ(other->GetMappingCount(), 2);
  int notehead = -1, articulation = -1, circle = -1;
  EXPECT_EQ(other->GetMapping(46, &notehead, &articulation, &circle), 79);
  EXPECT_EQ(notehead, 1);
  EXPECT_EQ(circle, 1);
  CPercLayout::Destroy(other);
}

TEST_F(PercussionPageStreamTest, ADamagedStreamFailsAndLeavesTheLayoutAsItWas) {
  ASSERT_EQ(layout->SetMapping(38, 72, 0, 0, 0), 1);
  std::vector<BYTE> good;
  {
    CPercLayout* source = CPercLayout::Create();
    source->SetMapping(42, 79, 1, 0, 0);
    CPercussionBindingsPropPage writer(nullptr, nullptr);
    writer.m_pLayout = source;
    good = Saved(writer);
    CPercLayout::Destroy(source);
  }
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
  };
  std::vector<BYTE> shortData(good.begin(), good.end() - 3);
  std::vector<BYTE> huge = good;
  huge[3] = 0x7F;
  std::vector<BYTE> moreEntries = good;
  moreEntries[4 + 5] = 2;  // two entries in the room of one
  std::vector<BYTE> refused = good;
  refused[4 + 7 + 1] = 200;  // a staff position beyond the notes
  const Case cases[] = {
      {"data shorter than its length", shortData},
      {"no length", {0x05, 0x00}},
      {"a length beyond any layout", huge},
      {"an entry count that does not fill the length", moreEntries},
      {"a refused entry", refused},
  };
  for (const Case& c : cases) {
    IStream* stream = NewStream(c.bytes);
    EXPECT_EQ(page.Load(stream), E_FAIL) << c.name;
    stream->Release();
    EXPECT_EQ(layout->GetMappingCount(), 1) << c.name;
    EXPECT_EQ(layout->GetMapping(38, nullptr, nullptr, nullptr), 72) << c.name;
    EXPECT_EQ(layout->HasMapping(42), 0) << c.name;
  }
}

// Damaged streams of a full layout: each is refused with the layout as it was, or taken whole, in
// which case the layout writes back a form that loads again to the same layout.
TEST_F(PercussionPageStreamTest, MutatedStreamsAreRefusedWholeOrTakenWhole) {
  const int notes[][3] = {{35, 64, 0}, {38, 72, 0}, {42, 79, 1}, {46, 79, 1}, {49, 81, 1}, {56, 76, 2}, {59, 74, 1}};
  CPercLayout* source = CPercLayout::Create();
  for (const auto& n : notes) ASSERT_EQ(source->SetMapping(n[0], n[1], n[2], 0, n[0] == 46), 1);
  CPercussionBindingsPropPage writer(nullptr, nullptr);
  writer.m_pLayout = source;
  const std::vector<BYTE> good = Saved(writer);
  CPercLayout::Destroy(source);
  ASSERT_EQ(layout->SetMapping(40, 72, 3, 2, 0), 1);
  const std::vector<BYTE> before = Saved(page);
  std::mt19937 random(112);
  int refused = 0, taken = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<BYTE> bytes = good;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const size_t at = random() % bytes.size();
      switch (random() % 4) {
        case 0: bytes[at] = static_cast<BYTE>(random()); break;
        case 1: bytes[at] ^= static_cast<BYTE>(1u << (random() % 8)); break;
        case 2: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default: bytes.resize(at); break;
      }
    }
    IStream* stream = NewStream(bytes);
    const HRESULT hr = page.Load(stream);
    stream->Release();
    if (hr == S_OK) {
      ++taken;
      const std::vector<BYTE> again = Saved(page);
      CPercLayout* copy = CPercLayout::Create();
      CPercussionBindingsPropPage reader(nullptr, nullptr);
      reader.m_pLayout = copy;
      IStream* back = NewStream(again);
      EXPECT_EQ(reader.Load(back), S_OK) << round;
      back->Release();
      EXPECT_EQ(Saved(reader), again) << round;
      CPercLayout::Destroy(copy);
      // Back to the layout the next round starts from.
      IStream* reset = NewStream(before);
      ASSERT_EQ(page.Load(reset), S_OK);
      reset->Release();
    } else {
      ++refused;
      EXPECT_EQ(hr, E_FAIL) << round;
      EXPECT_EQ(Saved(page), before) << round;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(taken, 0);
}

}  // namespace
