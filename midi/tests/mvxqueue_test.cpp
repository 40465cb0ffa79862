// Event records, event and data queues, and the buffer factory.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/event.h"
#include "core/mvxqueue.h"

namespace {

MvxEventRec Record(std::int32_t time, std::uint32_t type, BYTE channel = 0) {
  MvxEventRec r{};
  r.time = time;
  r.type = type;
  r.channel = channel;
  return r;
}

template <class T>
void Put(MvxEventRec& r, int at, T value) {
  std::memcpy(r.data + at, &value, sizeof value);
}

struct QueueRef {
  CMidiEventQueue* q = new CMidiEventQueue();
  ~QueueRef() { q->Release(); }
  CMidiEventQueue* operator->() { return q; }
};

TEST(MidiEventQueue, EqualTimesKeepInsertionOrder) {
  QueueRef q;
  const std::int32_t times[] = {10, 5, 10, 5};
  for (int i = 0; i < 4; ++i) {
    MvxEventRec r = Record(times[i], kMvxController);
    r.data[0] = static_cast<BYTE>(i);
    ASSERT_EQ(q->Add(&r), S_OK);
  }
  std::vector<std::pair<int, int>> order;
  for (int i = 0; i < 4; ++i) {
    MvxEventRec r{};
    ASSERT_EQ(q->GetAt(i, &r), S_OK);
    order.emplace_back(int{r.time}, int{r.data[0]});
  }
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{5, 1}, {5, 3}, {10, 0}, {10, 2}}));
  MvxEventRec r{};
  EXPECT_EQ(q->GetAt(4, &r), E_INVALIDARG);
  EXPECT_EQ(q->GetAt(-1, &r), E_INVALIDARG);
  EXPECT_EQ(q->GetAt(0, nullptr), E_POINTER);
  EXPECT_EQ(q->Add(nullptr), E_POINTER);
  EXPECT_EQ(q->FindFirstAtOrAfter(6), 2);
  EXPECT_EQ(q->FindInsertPos(5), 2);
  EXPECT_EQ(q->FindFirstAtOrAfter(11), 4);
}

TEST(MidiEventQueue, ValidationTable) {
  struct Case {
    const char* name;
    MvxEventRec record;
    HRESULT expected;
  };
  auto with = [](MvxEventRec r, auto edit) {
    edit(r);
    return r;
  };
  const Case cases[] = {
      {"channel 16", Record(0, kMvxController, 16), E_INVALIDARG},
      {"type 12", Record(0, 12), E_INVALIDARG},
      {"time -1", Record(-1, kMvxController), E_INVALIDARG},
      {"note velocity 128", with(Record(0, kMvxNote), [](auto& r) { r.data[1] = 128; }), E_INVALIDARG},
      {"bank none", with(Record(0, kMvxPatch), [](auto& r) { Put<WORD>(r, 2, 0xFFFF); }), S_OK},
      {"bank 16383", with(Record(0, kMvxPatch), [](auto& r) { Put<WORD>(r, 2, 16383); }), S_OK},
      {"bank 16384", with(Record(0, kMvxPatch), [](auto& r) { Put<WORD>(r, 2, 16384); }), E_INVALIDARG},
      {"method 4", with(Record(0, kMvxPatch), [](auto& r) { r.data[1] = 4; }), E_INVALIDARG},
      {"wheel -8192", with(Record(0, kMvxWheel), [](auto& r) { Put<std::int16_t>(r, 0, -8192); }), S_OK},
      {"wheel 8192", with(Record(0, kMvxWheel), [](auto& r) { Put<std::int16_t>(r, 0, 8192); }), E_INVALIDARG},
      {"rpn 16384", with(Record(0, kMvxRpn), [](auto& r) { Put<WORD>(r, 2, 16384); }), E_INVALIDARG},
      {"sysx handle 0", Record(0, kMvxSysx), E_INVALIDARG},
      {"switch on", with(Record(0, kMvxTwoState), [](auto& r) { r.port = 2; }), S_OK},
      {"switch both", with(Record(0, kMvxTwoState, 2), [](auto& r) { r.port = 2; }), E_INVALIDARG},
  };
  for (const Case& c : cases) {
    QueueRef q;
    MvxEventRec r = c.record;
    EXPECT_EQ(q->Add(&r), c.expected) << c.name;
    LONG count = -1;
    q->GetCount(&count);
    EXPECT_EQ(count, c.expected == S_OK ? 1 : 0) << c.name;
  }
}

TEST(MidiEventQueue, EventsConvertBothWays) {
  QueueRef q;
  CEvent note(0x93);
  note.SetDataByte(0, 60);
  note.SetNoteVel(100);
  note.SetDuration(480);
  note.SetXTime(7);
  ASSERT_TRUE(q->AddEvent(&note, 4));
  MvxEventRec r{};
  ASSERT_EQ(q->GetAt(0, &r), S_OK);
  EXPECT_EQ(std::uint32_t{r.type}, kMvxNote);
  EXPECT_EQ(r.port, 4);
  EXPECT_EQ(r.channel, 3);
  EXPECT_EQ(r.data[0], 60);
  EXPECT_EQ(r.data[1], 100);
  EXPECT_EQ(r.data[2], 64);  // release velocity
  CEvent back;
  ASSERT_TRUE(q->GetEventAt(&back, 0));
  EXPECT_EQ(back.GetKindByte(), 0x93);
  EXPECT_EQ(back.GetDataByte(0), 60);
  EXPECT_EQ(back.GetNoteVel(), 100);
  EXPECT_EQ(back.GetDuration(), 480);
  EXPECT_EQ(back.GetTime(), 7);

  struct Wheel {
    int stored;
    int value;
  } wheels[] = {{0, -8192}, {16383, 8191}, {8192, 0}};
  for (const Wheel& w : wheels) {
    QueueRef wq;
    CEvent wheel(0xE0);
    wheel.SetWheel(w.stored);
    ASSERT_TRUE(wq->AddEvent(&wheel, 0));
    ASSERT_EQ(wq->GetAt(0, &r), S_OK);
    std::int16_t value;
    std::memcpy(&value, r.data, 2);
    EXPECT_EQ(value, w.value);
    ASSERT_TRUE(wq->GetEventAt(&back, 0));
    EXPECT_EQ(back.GetDataByte(0), w.stored & 127);
    EXPECT_EQ(back.GetDataByte(1), w.stored >> 7);
  }

  CEvent text(CEvent::kText, "abc");
  text.SetXTime(8);
  ASSERT_TRUE(q->AddEvent(&text, 0));
  ASSERT_EQ(q->GetAt(1, &r), S_OK);
  EXPECT_EQ(std::uint32_t{r.type}, kMvxText);
  DWORD handle;
  std::memcpy(&handle, r.data, 4);
  BYTE* bytes = nullptr;
  DWORD size = 0;
  ASSERT_EQ(q->GetBufferFactoryImpl()->GetPointer(handle, &bytes, &size), S_OK);
  EXPECT_EQ(size, 10u);
  ASSERT_TRUE(q->GetEventAt(&back, 1));
  EXPECT_STREQ(back.GetText(), "abc");

  const BYTE good[] = {0xF0, 0x7E, 0x7F, 0xF7};
  const BYTE bad[] = {0x41, 0x10, 0xF7};
  CEvent sysx(CEvent::kSysxData, good, 4);
  sysx.SetXTime(9);
  CEvent broken(CEvent::kSysxData, bad, 3);
  EXPECT_TRUE(q->AddEvent(&sysx, 0));
  EXPECT_FALSE(q->AddEvent(&broken, 0));
  ASSERT_TRUE(q->GetEventAt(&back, 2));
  ASSERT_EQ(back.GetSysxLength(), 4);
  EXPECT_EQ(std::memcmp(back.GetSysxBytes(), good, 4), 0);

  CEvent mci(CEvent::kMci, "play");
  EXPECT_FALSE(q->AddEvent(&mci, 0));
}

TEST(MidiEventQueue, EveryChannelKindRoundTrips) {
  auto make = [](int kind, int channel, auto edit) {
    CEvent e(kind);
    e.SetChannel(channel);
    edit(e);
    return e;
  };
  const CEvent events[] = {
      make(0xA0, 1, [](CEvent& e) { e.SetDataByte(0, 61), e.SetVelocity(90); }),
      make(0xB0, 2, [](CEvent& e) { e.SetCtrlNum(7), e.SetCtrlVal(100); }),
      make(0xC0, 3, [](CEvent& e) { e.SetDataByte(0, 5), e.SetDataByte(1, 2), e.SetDataWord2(0xFFFF); }),
      make(0xC0, 3, [](CEvent& e) { e.SetDataByte(0, 6), e.SetDataByte(1, 0), e.SetDataWord2(300); }),
      make(0xD0, 4, [](CEvent& e) { e.SetVelocity(44); }),
      make(0x60, 5, [](CEvent& e) { e.SetCtrlNum(0x0101), e.SetCtrlVal(9000); }),
      make(0x70, 6, [](CEvent& e) { e.SetCtrlNum(16383), e.SetCtrlVal(0); }),
  };
  for (const CEvent& e : events) {
    QueueRef q;
    ASSERT_TRUE(q->AddEvent(&e, 0)) << std::hex << int{e.GetKindByte()};
    CEvent back;
    ASSERT_TRUE(q->GetEventAt(&back, 0));
    EXPECT_EQ(back.GetKindByte(), e.GetKindByte());
    EXPECT_EQ(back.GetDataByte(0), e.GetDataByte(0)) << std::hex << int{e.GetKindByte()};
    EXPECT_EQ(back.GetDataByte(1) & 0x7F, e.GetDataByte(1) & 0x7F) << std::hex << int{e.GetKindByte()};
    EXPECT_EQ(back.GetDataWord2(), e.GetDataWord2()) << std::hex << int{e.GetKindByte()};
  }
  CEvent lyric(CEvent::kLyric, "la");
  QueueRef q;
  ASSERT_TRUE(q->AddEvent(&lyric, 0));
  MvxEventRec r{};
  q->GetAt(0, &r);
  EXPECT_EQ(std::uint32_t{r.type}, kMvxLyric);
}

TEST(MidiEventQueue, TwoStateSwitchesGoInTimeOrderUnchecked) {
  QueueRef q;
  ASSERT_EQ(q->AddTwoStateEvent(TRUE, 20, 7), S_OK);
  ASSERT_EQ(q->AddTwoStateEvent(FALSE, 10, 7), S_OK);
  ASSERT_EQ(q->AddTwoStateEvent(TRUE, -5, 8), S_OK);  // not validated
  std::vector<std::vector<int>> got;
  for (int i = 0; i < 3; ++i) {
    MvxEventRec r{};
    q->GetAt(i, &r);
    DWORD value;
    std::memcpy(&value, r.data, 4);
    got.push_back({int{r.time}, int{r.port}, int{r.channel}, static_cast<int>(value)});
  }
  EXPECT_EQ(got, (std::vector<std::vector<int>>{{-5, 2, 0, 8}, {10, 0, 2, 7}, {20, 2, 0, 7}}));
  CEvent back;
  ASSERT_TRUE(q->GetEventAt(&back, 1));
  EXPECT_EQ(back.GetKind(), 0);
  EXPECT_EQ(back.GetTime(), 10);
}

TEST(MidiEventQueue, CapacityGrowsInStepsAndStaysAboveTheCount) {
  QueueRef q;
  EXPECT_EQ(q->GetCapacity(), 128);
  for (int i = 0; i < 127; ++i) {
    MvxEventRec r = Record(i, kMvxController);
    ASSERT_EQ(q->Add(&r), S_OK);
  }
  EXPECT_EQ(q->GetCapacity(), 128);
  MvxEventRec r = Record(500, kMvxController);
  ASSERT_EQ(q->Add(&r), S_OK);
  EXPECT_EQ(q->GetCapacity(), 256);
  EXPECT_FALSE(q->SetSize(-1));
  EXPECT_FALSE(q->SetSize(0x7FFFFF80));
  EXPECT_EQ(q->GetCapacity(), 256);
}

TEST(MidiEventQueue, QueryInterfaceAndForeignBuffers) {
  QueueRef a;
  QueueRef b;
  IMvxEventQueue2* two = nullptr;
  ASSERT_EQ(a->QueryInterface(IID_IMvxEventQueue2, reinterpret_cast<void**>(&two)), S_OK);
  EXPECT_EQ(static_cast<IMvxEventQueue2*>(a.q), two);
  two->Release();
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(a->QueryInterface(IID_IMvxDataQueue, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);

  // A record naming a buffer of another queue's factory is refused.
  DWORD handle = 0;
  ASSERT_EQ(b->GetBufferFactoryImpl()->Create(4, &handle), S_OK);
  BYTE* bytes = nullptr;
  b->GetBufferFactoryImpl()->GetPointer(handle, &bytes, nullptr);
  const BYTE message[] = {0xF0, 1, 2, 0xF7};
  std::memcpy(bytes, message, 4);
  MvxEventRec r = Record(0, kMvxSysx);
  Put<DWORD>(r, 0, handle);
  EXPECT_EQ(a->Add(&r), E_INVALIDARG);
  EXPECT_EQ(b->Add(&r), S_OK);
}

TEST(BufferFactory, CreateCopyAndLimits) {
  auto* factory = new CIMvxBufferFactory();
  DWORD empty = 0;
  ASSERT_EQ(factory->Create(0, &empty), S_OK);
  BYTE* data = nullptr;
  DWORD size = 99;
  ASSERT_EQ(factory->GetPointer(empty, &data, &size), S_OK);
  EXPECT_EQ(size, 0u);
  EXPECT_NE(data, nullptr);

  DWORD ten = 0;
  ASSERT_EQ(factory->Create(10, &ten), S_OK);
  factory->GetPointer(ten, &data, nullptr);
  for (int i = 0; i < 10; ++i) data[i] = static_cast<BYTE>(i + 1);
  DWORD four = 0;
  ASSERT_EQ(factory->CreateCopy(ten, 4, &four), S_OK);
  factory->GetPointer(four, &data, &size);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::vector<BYTE>(data, data + 4), (std::vector<BYTE>{1, 2, 3, 4}));
  DWORD grown = 0;
  ASSERT_EQ(factory->CreateCopy(four, 10, &grown), S_OK);
  factory->GetPointer(grown, &data, &size);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::vector<BYTE>(data, data + 4), (std::vector<BYTE>{1, 2, 3, 4}));

  EXPECT_EQ(factory->GetPointer(0, &data, nullptr), E_INVALIDARG);
  EXPECT_EQ(factory->GetPointer(ten, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(factory->GetPointer(ten + 8, &data, nullptr), E_INVALIDARG);  // inside a block, not one
  auto* other = new CIMvxBufferFactory();
  EXPECT_EQ(other->GetPointer(ten, &data, nullptr), E_INVALIDARG);
  other->Release();

  // The arena holds 524288 bytes with headers; past that nothing more fits.
  DWORD handle = 0;
  HRESULT hr = S_OK;
  int made = 0;
  while ((hr = factory->Create(4092, &handle)) == S_OK) ++made;
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_LE(factory->GetBytesInUse(), CIMvxBufferFactory::kArenaBytes);
  EXPECT_GT(made, 100);
  EXPECT_EQ(factory->Create(CIMvxBufferFactory::kArenaBytes + 1, &handle), E_OUTOFMEMORY);
  factory->Release();
}

// Long loops: buffers of records that left their queues come back at Reset; buffers still queued
// stay valid.
TEST(BufferFactory, ResetFreesOnlyBuffersNoQueuedRecordNames) {
  QueueRef q;
  CIMvxBufferFactory* factory = q->GetBufferFactoryImpl();
  const BYTE message[] = {0xF0, 0x43, 0x10, 0xF7};
  CEvent sysx(CEvent::kSysxData, message, 4);
  for (int pass = 0; pass < 1000; ++pass) {
    ASSERT_TRUE(q->AddEvent(&sysx, 0)) << pass;
    q->RemoveAll();
    factory->Reset();
  }
  EXPECT_EQ(factory->GetBytesInUse(), 0u);

  ASSERT_TRUE(q->AddEvent(&sysx, 0));
  MvxEventRec r{};
  q->GetAt(0, &r);
  DWORD handle;
  std::memcpy(&handle, r.data, 4);
  factory->Reset();
  EXPECT_TRUE(factory->ValidateBuffer(handle));
  CEvent back;
  ASSERT_TRUE(q->GetEventAt(&back, 0));
  EXPECT_EQ(back.GetSysxLength(), 4);
}

std::vector<MvxEventRec> Contents(CMidiEventQueue* q) {
  std::vector<MvxEventRec> out;
  LONG n = 0;
  q->GetCount(&n);
  for (LONG i = 0; i < n; ++i) out.push_back(*q->GetRecordPtr(i));
  return out;
}

bool SameRecords(const std::vector<MvxEventRec>& a, const std::vector<MvxEventRec>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(MvxEventRec)) == 0);
}

// Records added or merged many at a time land where adding them one by one puts them: after the
// records of their time, in their order, refused ones left out, whether sorted or not.
TEST(MidiEventQueue, BatchesLandWhereSingleRecordsWould) {
  std::mt19937 random(66);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  auto batch = [&](int n, bool sorted, bool refused) {
    std::vector<MvxEventRec> out;
    std::int32_t time = uniform(0, 50);
    for (int i = 0; i < n; ++i) {
      time = sorted ? time + uniform(0, 3) : uniform(0, 200);
      MvxEventRec r = Record(time, kMvxController, static_cast<BYTE>(refused && uniform(0, 5) == 0 ? 16 : uniform(0, 15)));
      r.data[0] = static_cast<BYTE>(i & 0x7F);
      r.data[1] = static_cast<BYTE>(uniform(0, 127));
      out.push_back(r);
    }
    return out;
  };
  for (int round = 0; round < 300; ++round) {
    QueueRef merged;
    QueueRef single;
    for (const MvxEventRec& r : batch(uniform(0, 40), true, false)) {
      merged->AddChannelRecord(r);
      single->AddChannelRecord(r);
    }
    const std::vector<MvxEventRec> more = batch(uniform(0, 40), round % 3 != 0, round % 4 == 0);
    BOOL all = TRUE;
    for (const MvxEventRec& r : more) all = single->AddChannelRecord(r) && all;
    EXPECT_EQ(merged->AddChannelRecords(more.data(), static_cast<int>(more.size())), all) << round;
    ASSERT_TRUE(SameRecords(Contents(merged.q), Contents(single.q))) << round;

    // A whole queue into another, as the pump merges a track's waiting records.
    QueueRef source;
    for (const MvxEventRec& r : batch(uniform(0, 40), true, false)) source->AddChannelRecord(r);
    for (const MvxEventRec& r : Contents(source.q)) single->InsertAt(single->FindInsertPos(r.time), r);
    merged->MergeFrom(*source.q);
    ASSERT_TRUE(SameRecords(Contents(merged.q), Contents(single.q))) << round;
  }
}

// A merged record that names a buffer counts it, so the buffer outlives the source's records.
TEST(MidiEventQueue, MergedBuffersAreCountedAgain) {
  QueueRef target;
  auto* source = new CMidiEventQueue(target->GetBufferFactoryImpl());
  const BYTE message[] = {0xF0, 0x43, 0x10, 0xF7};
  CEvent sysx(CEvent::kSysxData, message, 4);
  ASSERT_TRUE(source->AddEventAt(&sysx, 0, 30));
  const MvxEventRec early = Record(40, kMvxController);
  target->AddChannelRecord(early);
  target->MergeFrom(*source);
  source->RemoveAll();
  source->Release();
  target->GetBufferFactoryImpl()->Reset();
  ASSERT_EQ(Contents(target.q).size(), 2u);
  CEvent back;
  ASSERT_TRUE(target->GetEventAt(&back, 0));
  EXPECT_EQ(back.GetSysxLength(), 4);
}

TEST(MidiDataQueue, ItemsAreCheckedAndOrdered) {
  CMidiDataQueue queue;
  struct Case {
    BYTE status, d1, d2;
    HRESULT expected;
  } cases[] = {{0x7F, 0, 0, E_INVALIDARG}, {0x90, 0x80, 0, E_INVALIDARG}, {0x90, 0, 0x80, E_INVALIDARG},
               {0x80, 0x7F, 0x7F, S_OK}, {0xFF, 0, 0, S_OK}};
  for (const Case& c : cases) {
    MvxDataItem item{0, c.status, c.d1, c.d2, 0};
    EXPECT_EQ(queue.Add(&item), c.expected) << int{c.status};
  }
  queue.RemoveAll();
  const std::int32_t times[] = {3, 1, 3};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(queue.AddMessage(times[i], 0x90 | (i << 8)), S_OK);
  std::vector<std::pair<int, int>> order;
  for (int i = 0; i < 3; ++i) {
    MvxDataItem item{};
    ASSERT_EQ(queue.GetAt(i, &item), S_OK);
    order.emplace_back(int{item.time}, int{item.data1});
  }
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{1, 1}, {3, 0}, {3, 2}}));
  CMidiDataQueue other;
  queue.Swap(other);
  EXPECT_EQ(queue.GetCount(), 0);
  EXPECT_EQ(other.GetCount(), 3);
}

}  // namespace
