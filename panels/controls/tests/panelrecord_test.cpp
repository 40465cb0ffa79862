// Widget entries of panel data: round trips of nested clusters, clones, and damaged entries read
// without a crash or a read outside the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/actions/action.h"
#include "panels/controls/panelrecord.h"
#include "panels/library/panellib.h"
#include "panels/library/panel.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "platform/mfc/memfile.h"

namespace {

class PanelRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitWidgetFactories());
    panel = std::make_unique<CPanel>();
    root = static_cast<CWCluster*>(CreateWidget(0, panel.get(), nullptr));
    panel->SetRoot(root);
  }
  void TearDown() override {
    delete root;
    panel.reset();
  }
  std::vector<BYTE> Bytes(CWidget* widget) {
    CMemFile file;
    EXPECT_EQ(WriteWidgetEntry(&file, widget), 1);
    std::vector<BYTE> out(static_cast<std::size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(out.data(), static_cast<UINT>(out.size()));
    return out;
  }
  CWidget* ReadBack(const std::vector<BYTE>& bytes, CWCluster* into, int* ok, ULONGLONG* consumed = nullptr) {
    CMemFile file(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    CWidget* w = ReadWidgetEntry(&file, panel.get(), into, ok);
    if (consumed) *consumed = file.GetPosition();
    return w;
  }
  // Zeroes the four id fields (own, parent, group and radio link) of every entry.
  static void WithoutIds(std::vector<BYTE>* bytes) {
    std::size_t at = 0;
    ZeroEntryIds(bytes, &at);
  }
  static std::uint32_t At32(const std::vector<BYTE>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
  }
  static void ZeroEntryIds(std::vector<BYTE>* bytes, std::size_t* at) {
    const std::size_t start = *at;
    const std::size_t end = start + 20 + At32(*bytes, start + 16);
    std::fill(bytes->begin() + static_cast<std::ptrdiff_t>(start + 20), bytes->begin() + static_cast<std::ptrdiff_t>(start + 36), 0);
    std::size_t p = start + 20 + 196;
    for (int i = 0; i < 9; ++i) p += 4 + At32(*bytes, p);
    if (p < end) {
      const std::uint32_t n = At32(*bytes, p);
      p += 4;
      for (std::uint32_t i = 0; i < n; ++i) ZeroEntryIds(bytes, &p);
    }
    *at = end;
  }
  // A cluster holding one widget of each kind 1..7, captions naming their index.
  CWCluster* Filled() {
    auto* cluster = static_cast<CWCluster*>(CreateWidget(0, panel.get(), root));
    SetWidgetPosition(cluster, 10, 10, 300, 200);
    for (int type = 1; type < 8; ++type) {
      // Laid out with its caption, as a read widget is.
      CWidget* w = CreateWidget(type, panel.get(), cluster);
      w->GetControl()->SetCaption(std::to_string(type).c_str());
      SetWidgetPosition(w, 10 * type, 20, 30, 40 + type);
    }
    return cluster;
  }
  std::unique_ptr<CPanel> panel;
  CWCluster* root = nullptr;
};

}  // namespace

TEST_F(PanelRecordTest, NestedClustersReadBackInOrder) {
  CWCluster* cluster = Filled();
  auto* inner = static_cast<CWCluster*>(CreateWidget(0, panel.get(), cluster));
  SetWidgetPosition(inner, 100, 100, 50, 50);
  CWidget* led = CreateWidget(4, panel.get(), inner);
  led->GetControl()->SetCaption("tief");
  SetWidgetPosition(led, 105, 105, 12, 12);
  const std::vector<BYTE> bytes = Bytes(cluster);
  // The header's length covers everything after it, children included.
  EXPECT_EQ(bytes[16] | (bytes[17] << 8) | (bytes[18] << 16), static_cast<int>(bytes.size()) - 20);
  int ok = 0;
  ULONGLONG consumed = 0;
  auto* back = dynamic_cast<CWCluster*>(ReadBack(bytes, root, &ok, &consumed));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(consumed, bytes.size());
  ASSERT_EQ(back->GetChildCount(), 8);
  for (int i = 0; i < 7; ++i) {
    CWidgetCtl* c = back->GetChild(i)->GetControl();
    EXPECT_EQ(c->GetType(), i + 1);
    EXPECT_STREQ(c->CaptionText(), std::to_string(i + 1).c_str());
    EXPECT_EQ(c->GetFrame().bottom - c->GetFrame().top, 41 + i);
  }
  auto* innerBack = dynamic_cast<CWCluster*>(back->GetChild(7));
  ASSERT_NE(innerBack, nullptr);
  ASSERT_EQ(innerBack->GetChildCount(), 1);
  EXPECT_STREQ(innerBack->GetChild(0)->GetControl()->CaptionText(), "tief");
  // Read widgets get ids of their own: apart from the id fields the bytes are the same.
  std::vector<BYTE> again = Bytes(back);
  ASSERT_EQ(again.size(), bytes.size());
  std::vector<BYTE> expected = bytes;
  WithoutIds(&again);
  WithoutIds(&expected);
  for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(again[i], expected[i]) << "at " << i;
}

TEST_F(PanelRecordTest, CloneReversesTheChildren) {
  CWCluster* cluster = Filled();
  auto* copy = dynamic_cast<CWCluster*>(CloneWidget(cluster, root));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->GetChildCount(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(copy->GetChild(i)->GetControl()->GetType(), 7 - i);
  EXPECT_EQ(copy->GetParentWidget(), root);
}

TEST_F(PanelRecordTest, DamagedCountsAndNestingFailCleanly) {
  // A child count of 2^31 in a cluster without children.
  auto* empty = static_cast<CWCluster*>(CreateWidget(0, panel.get(), root));
  std::vector<BYTE> bytes = Bytes(empty);
  const std::size_t countAt = bytes.size() - 4;
  bytes[countAt + 3] = 0x80;
  int ok = 1;
  CWidget* w = ReadBack(bytes, root, &ok);
  EXPECT_EQ(ok, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(static_cast<CWCluster*>(w)->GetChildCount(), 0);

  // Nesting of 10,000 clusters, each claiming one child: the read stops at the fixed depth.
  std::vector<BYTE> one = Bytes(empty);
  one[countAt] = 1;
  std::vector<BYTE> deep;
  for (int i = 0; i < 10000; ++i) deep.insert(deep.end(), one.begin(), one.end());
  const std::uint32_t total = static_cast<std::uint32_t>(deep.size());
  for (int i = 0; i < 10000; ++i) {
    const std::uint32_t len = total - static_cast<std::uint32_t>(i * one.size()) - 20;
    for (int b = 0; b < 4; ++b) deep[i * one.size() + 16 + b] = static_cast<BYTE>(len >> (8 * b));
  }
  ok = 1;
  w = ReadBack(deep, root, &ok);
  EXPECT_EQ(ok, 0);
  int depth = 0;
  for (auto* c = dynamic_cast<CWCluster*>(w); c && c->GetChildCount(); c = dynamic_cast<CWCluster*>(c->GetChild(0)))
    ++depth;
  EXPECT_EQ(depth, kMaxClusterDepth - 1);

  // A caption length beyond the entry.
  std::vector<BYTE> text = Bytes(CreateWidget(6, panel.get(), root));
  text[20 + 196 + 3] = 0x7F;
  ok = 1;
  EXPECT_EQ(ReadBack(text, root, &ok), nullptr);
  EXPECT_EQ(ok, 0);
}

TEST_F(PanelRecordTest, SeededMutationsNeverReadOutsideTheData) {
  const std::vector<BYTE> seed = Bytes(Filled());
  std::mt19937 rng(150);
  int whole = 0;
  for (int round = 0; round < 1500; ++round) {
    std::vector<BYTE> bytes = seed;
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = static_cast<BYTE>(rng());
    if (rng() % 5 == 0) bytes.resize(rng() % bytes.size());
    auto* into = static_cast<CWCluster*>(CreateWidget(0, panel.get(), nullptr));
    int ok = 0;
    ReadBack(bytes, into, &ok);
    whole += ok;
    EXPECT_LE(into->GetChildCount(), 1);
    delete into;
  }
  EXPECT_GT(whole, 0);
}

namespace {
void Patch32(std::vector<BYTE>* bytes, std::size_t at, std::int32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<BYTE>(static_cast<std::uint32_t>(value) >> (8 * i));
}
constexpr std::size_t kRecord = 20;  // the fixed record of an entry starts after its header
}  // namespace

TEST_F(PanelRecordTest, WidgetFieldsTextsAndActionsTravelWithTheRecord) {
  CWidget* w = CreateWidget(3, panel.get(), root);
  w->GetControl()->SetCaption("Pegel");
  w->SetAliasText("lvl");
  ASSERT_EQ(w->GetPrimaryAction()->Define(0xB0, "2", "7", "lvl", 0, 0), 0);
  ASSERT_EQ(w->GetMinimumAction()->Define(0x104, nullptr, nullptr, nullptr, 0, 3), 0);
  w->SetTrackText("4 + 1");
  w->SetGroupRange(10, 90);
  w->SetRestValue(12);
  w->SetValue(33, 0, nullptr, 0);
  std::vector<BYTE> bytes = Bytes(w);
  PanelLib().loadMap.clear();
  int ok = 0;
  CWidget* back = ReadBack(bytes, root, &ok);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(ok, 1);
  EXPECT_STREQ(back->GetControl()->CaptionText(), "Pegel");
  EXPECT_STREQ(back->GetAliasText(), "lvl");
  EXPECT_STREQ(back->GetTrackText(), "4 + 1");
  EXPECT_EQ(back->GetTrackNumber(), 5);
  EXPECT_EQ(back->GetPrimaryAction()->GetActionKind(), 0xB0);
  EXPECT_STREQ(back->GetPrimaryAction()->GetChannelText(), "2");
  EXPECT_STREQ(back->GetPrimaryAction()->GetData2Text(), "lvl");
  EXPECT_EQ(back->GetMinimumAction()->GetActionKind(), 0x104);
  EXPECT_EQ(back->GetMinimumAction()->GetTrackParameter(), 3);
  EXPECT_EQ(back->GetGroupLow(), 10);
  EXPECT_EQ(back->GetGroupHigh(), 90);
  EXPECT_EQ(back->GetRestValue(), 12);
  EXPECT_EQ(back->GetValue(), 33);
  // The stored id names the read widget in the load map; the widget keeps an id of its own.
  EXPECT_EQ(PanelLib().loadMap[w->GetId()], back);
  EXPECT_NE(back->GetId(), w->GetId());

  // A stored value and group range outside the range ends are limited into them.
  Patch32(&bytes, kRecord + 0x78, 500);
  Patch32(&bytes, kRecord + 0x6C, -50);
  Patch32(&bytes, kRecord + 0x70, 300);
  PanelLib().loadMap.clear();
  back = ReadBack(bytes, root, &ok);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetValue(), 127);
  EXPECT_EQ(back->GetGroupLow(), 0);
  EXPECT_EQ(back->GetGroupHigh(), 127);

  // A port text goes with output mode 1.
  w->SetPortNumber(3);
  PanelLib().loadMap.clear();
  back = ReadBack(Bytes(w), root, &ok);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetTrackText(), nullptr);
  EXPECT_STREQ(back->GetPortText(), "3");
  PanelLib().loadMap.clear();
}

TEST_F(PanelRecordTest, CopiedGroupMembersLinkOnlyToEachOtherAndDuplicateIdsResolveToTheFirst) {
  CWidget* a = CreateWidget(3, panel.get(), root);
  CWidget* b = CreateWidget(3, panel.get(), root);
  CWidget* c = CreateWidget(3, panel.get(), root);
  a->JoinGroup(b, false);
  b->JoinGroup(c, false);  // a, b, c
  a->JoinRadioGroup(b);
  // A widget alone links to itself.
  CWidget* single = CreateWidget(1, panel.get(), root);
  std::vector<BYTE> alone = Bytes(single);
  const auto id32 = [](const std::vector<BYTE>& v, std::size_t at) {
    return static_cast<std::uint32_t>(v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (std::uint32_t(v[at + 3]) << 24));
  };
  EXPECT_EQ(id32(alone, kRecord + 0x08), single->GetId());
  EXPECT_EQ(id32(alone, kRecord + 0x0C), single->GetId());
  EXPECT_EQ(id32(alone, kRecord + 0x04), root->GetId());

  // Copying a and c only: a's group link passes over b.
  std::vector<std::uint32_t> copied{a->GetId(), c->GetId()};
  PanelLib().saveSet = &copied;
  std::vector<BYTE> first = Bytes(a);
  std::vector<BYTE> second = Bytes(c);
  PanelLib().saveSet = nullptr;
  EXPECT_EQ(id32(first, kRecord + 0x08), c->GetId());
  EXPECT_EQ(id32(second, kRecord + 0x08), a->GetId());
  EXPECT_EQ(id32(first, kRecord + 0x0C), a->GetId());  // b, its radio partner, is not copied

  auto* into = static_cast<CWCluster*>(CreateWidget(0, panel.get(), root));
  PanelLib().loadMap.clear();
  int ok = 0;
  CWidget* a2 = ReadBack(first, into, &ok);
  CWidget* c2 = ReadBack(second, into, &ok);
  // A second record of c's id: it keeps a fresh id, and links still resolve to the first.
  CWidget* twin = ReadBack(second, into, &ok);
  ASSERT_TRUE(a2 && c2 && twin);
  into->ResolveLinks();
  EXPECT_EQ(a2->GetGroupSize(), 2);
  EXPECT_TRUE(a2->IsInGroup(c2));
  EXPECT_FALSE(a2->IsInGroup(twin));
  EXPECT_EQ(twin->GetGroupSize(), 1);
  EXPECT_EQ(a2->GetRadioNext(), nullptr);
  EXPECT_NE(twin->GetId(), c2->GetId());
  EXPECT_NE(twin->GetId(), c->GetId());
  PanelLib().loadMap.clear();
}

TEST_F(PanelRecordTest, LinksOfDamagedRecordsNeverMakeAnOpenRing) {
  CWidget* a = CreateWidget(3, panel.get(), root);
  CWidget* b = CreateWidget(3, panel.get(), root);
  a->JoinGroup(b, false);
  std::vector<BYTE> first = Bytes(a);
  std::vector<BYTE> second = Bytes(b);
  // b names itself, a names b; another pair names each other's group in the radio field.
  Patch32(&second, kRecord + 0x08, static_cast<std::int32_t>(b->GetId()));
  Patch32(&first, kRecord + 0x0C, static_cast<std::int32_t>(b->GetId()));
  Patch32(&second, kRecord + 0x0C, static_cast<std::int32_t>(b->GetId()));
  auto* into = static_cast<CWCluster*>(CreateWidget(0, panel.get(), root));
  PanelLib().loadMap.clear();
  int ok = 0;
  CWidget* a2 = ReadBack(first, into, &ok);
  CWidget* b2 = ReadBack(second, into, &ok);
  ASSERT_TRUE(a2 && b2);
  into->ResolveLinks();
  // Every walk comes back to where it started.
  EXPECT_EQ(a2->GetGroupSize(), 2);
  EXPECT_EQ(b2->GetGroupSize(), 2);
  EXPECT_EQ(a2->GetRadioGroupSize(), 2);
  EXPECT_EQ(b2->GetRadioGroupSize(), 2);
  PanelLib().loadMap.clear();
}
