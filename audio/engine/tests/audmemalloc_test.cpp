// The engine allocator: wishes counted by requester kind, one block for all samples, no waiting,
// and deferred zero fill on its samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/base/inifile.h"
#include "audio/engine/audmemalloc.h"
#include "platform/com/comobject.h"

extern HRESULT _theAudHR;

namespace {

struct AllocatorFixture : ::testing::Test {
  void SetUp() override { ASSERT_EQ(CreateAudMemAllocator(&allocator), S_OK); }
  void TearDown() override {
    if (allocator != nullptr) static_cast<IMemAllocator*>(allocator)->Release();
  }
  HRESULT Request(REFCLSID clsid, LONG buffers, LONG size, LONG align = 16, LONG prefix = 0) {
    ALLOCATOR_PROPERTIES request{buffers, size, align, prefix};
    return allocator->SetPropertiesFor(clsid, &request, &actual);
  }
  CAudMemAllocator* allocator = nullptr;
  ALLOCATOR_PROPERTIES actual{};
};

TEST_F(AllocatorFixture, CountsWishesByRequesterKind) {
  allocator->ResetRequests(3);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Request(CLSID_AudTrackSourceFilter, 1, 512), S_OK);
  ASSERT_EQ(Request(CLSID_AudMainMixer, 2, 512), S_OK);
  EXPECT_EQ(allocator->GetCount(), 11);
  // Each requester sees its own request granted.
  EXPECT_EQ(actual.cBuffers, 2);

  struct Case {
    const GUID* clsid;
    LONG buffers;
    LONG added;
  } cases[] = {
      {&CLSID_AudSubmixSend, 2, 0},  {&CLSID_AudSubmixSend, 1, 1}, {&CLSID_BufferMatchFilter, 3, 3},
      {&GUID_NULL, 2, 2},            {&IID_IPin, 4, 0},  // any other class id counts nothing
  };
  for (const Case& c : cases) {
    LONG before = allocator->GetCount();
    ASSERT_EQ(Request(*c.clsid, c.buffers, 512), S_OK);
    EXPECT_EQ(allocator->GetCount() - before, c.added) << c.buffers;
  }
  // Plain SetProperties counts as the null class id.
  ALLOCATOR_PROPERTIES request{1, 64, 16, 0};
  LONG before = allocator->GetCount();
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(allocator->GetCount(), before + 1);
}

TEST_F(AllocatorFixture, SizesRoundAndStayLargest) {
  ASSERT_EQ(Request(CLSID_AudTrackSourceFilter, 1, 1000), S_OK);
  EXPECT_EQ(actual.cbBuffer, 1008);
  EXPECT_EQ(allocator->GetSize(), 1008);
  ASSERT_EQ(Request(CLSID_AudMainMixer, 1, 200), S_OK);
  EXPECT_EQ(actual.cbBuffer, 208);
  EXPECT_EQ(allocator->GetSize(), 1008);
  // An unlisted requester changes no size.
  ASSERT_EQ(Request(IID_IPin, 1, 5000), S_OK);
  EXPECT_EQ(allocator->GetSize(), 1008);

  // Bad alignments are refused and left in the last error.
  struct {
    LONG align;
    HRESULT hr;
  } aligns[] = {{0, VFW_E_BADALIGN}, {0x20000, VFW_E_BADALIGN}, {1, S_OK}, {32, S_OK}};
  for (auto a : aligns) {
    _theAudHR = S_OK;
    EXPECT_EQ(Request(CLSID_AudMainMixer, 1, 10, a.align), a.hr) << a.align;
    EXPECT_EQ(_theAudHR, a.hr == S_OK ? S_OK : a.hr);
  }
}

TEST_F(AllocatorFixture, UnlistedFirstRequestKeepsNoSize) {
  ASSERT_EQ(Request(IID_IPin, 3, 4000), S_OK);
  EXPECT_EQ(allocator->GetCount(), 1);
  EXPECT_EQ(allocator->GetSize(), 0);
  EXPECT_EQ(actual.cbBuffer, 4000);
}

TEST_F(AllocatorFixture, HandsOutWithoutWaitingAndIgnoresCommit) {
  allocator->ResetRequests(0);
  ASSERT_EQ(Request(CLSID_AudMainMixer, 8, 256), S_OK);
  ASSERT_EQ(allocator->GetCount(), 9);
  IMediaSample* s = nullptr;
  EXPECT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(allocator->AllocSamples(), S_OK);
  ALLOCATOR_PROPERTIES props{};
  allocator->GetProperties(&props);
  EXPECT_EQ(props.cBuffers, 2);
  EXPECT_EQ(props.cbBuffer, 256);
  // Properties are fixed while the samples exist.
  EXPECT_EQ(Request(CLSID_AudMainMixer, 1, 256), VFW_E_ALREADY_COMMITTED);

  IMemAllocator* plain = allocator;
  EXPECT_EQ(plain->Decommit(), S_OK);
  std::vector<IMediaSample*> out;
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(plain->GetBuffer(&s, nullptr, nullptr, 0), S_OK) << i;
    out.push_back(s);
  }
  // All of them are in one block, each its own slice.
  std::vector<BYTE*> payloads;
  for (IMediaSample* sample : out) {
    BYTE* p = nullptr;
    GetMediaSamplePointer(sample, &p);
    payloads.push_back(p);
  }
  std::sort(payloads.begin(), payloads.end());
  for (std::size_t i = 1; i < payloads.size(); ++i) EXPECT_EQ(payloads[i] - payloads[i - 1], 256);

  _theAudHR = S_OK;
  EXPECT_EQ(plain->GetBuffer(&s, nullptr, nullptr, 0), E_OUTOFMEMORY);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(_theAudHR, E_OUTOFMEMORY);
  EXPECT_EQ(Request(CLSID_AudMainMixer, 1, 256), VFW_E_ALREADY_COMMITTED);
  for (IMediaSample* sample : out) sample->Release();
  LONG free = 0;
  allocator->GetFreeCount(&free);
  EXPECT_EQ(free, 9);

  // Freed and allocated again without a new wish: the same block is used.
  allocator->FreeSamples();
  EXPECT_EQ(plain->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  LONG allocations = allocator->GetAllocationCount();
  ASSERT_EQ(allocator->AllocSamples(), S_OK);
  EXPECT_EQ(allocator->GetAllocationCount() - allocations, 9);
}

TEST_F(AllocatorFixture, NothingWishedAllocatesNothing) {
  EXPECT_EQ(allocator->AllocSamples(), S_OK);
  EXPECT_EQ(allocator->GetAllocationCount(), 0);
  IMediaSample* s = nullptr;
  EXPECT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
}

TEST(AudMemAllocatorFunctions, CreationAndRecognition) {
  EXPECT_EQ(CreateAudMemAllocator(nullptr), E_POINTER);
  CAudMemAllocator* a = nullptr;
  ASSERT_EQ(CreateAudMemAllocator(&a), S_OK);
  CAudMemAllocator* found = reinterpret_cast<CAudMemAllocator*>(1);
  EXPECT_TRUE(IsAudMemAllocator(a, &found));
  EXPECT_EQ(found, a);
  kv::ComPtr<IMemAllocator> plain;
  ASSERT_EQ(CMemAllocator::Create(&plain), S_OK);
  EXPECT_FALSE(IsAudMemAllocator(plain.Get(), &found));
  EXPECT_EQ(found, nullptr);
  // Recognising keeps no reference: this is the last one.
  EXPECT_EQ(static_cast<IMemAllocator*>(a)->Release(), 0u);
}

struct ZeroFillFixture : AllocatorFixture {
  void SetUp() override {
    AllocatorFixture::SetUp();
    savedMethod = theAudCfg.m_nZeroFillMethod;
    savedLevel = theAudCfg.m_fZeroFillLevel;
    // Alternating signs at a level no payload byte pattern below matches.
    theAudCfg.m_nZeroFillMethod = 3;
    theAudCfg.m_fZeroFillLevel = 0.25f;
    ASSERT_EQ(Request(CLSID_AudMainMixer, 2, 64), S_OK);
    ASSERT_EQ(allocator->AllocSamples(), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* p = nullptr;
    ASSERT_EQ(GetMediaSamplePointer(sample, &p), S_OK);
    payload = reinterpret_cast<float*>(p);
    for (int i = 0; i < 16; ++i) payload[i] = 7.0f;
  }
  void TearDown() override {
    sample->Release();
    theAudCfg.m_nZeroFillMethod = savedMethod;
    theAudCfg.m_fZeroFillLevel = savedLevel;
    AllocatorFixture::TearDown();
  }
  int CountPattern() const {
    int n = 0;
    for (int i = 0; i < 16; ++i) n += payload[i] != 7.0f && std::fabs(payload[i]) == 0.25f;
    return n;
  }
  IMediaSample* sample = nullptr;
  float* payload = nullptr;
  int savedMethod = 0;
  float savedLevel = 0;
};

TEST_F(ZeroFillFixture, GetPointerFillsTheActualLengthOnce) {
  struct {
    LONG actual;
    int filled;
  } cases[] = {{32, 8}, {0, 16}, {64, 16}};
  for (auto c : cases) {
    for (int i = 0; i < 16; ++i) payload[i] = 7.0f;
    ASSERT_EQ(sample->SetActualDataLength(c.actual), S_OK);
    ASSERT_EQ(DeferZeroFill(sample), S_OK);
    EXPECT_TRUE(IsDeferredZerofill(sample));
    // Marking touches nothing.
    EXPECT_EQ(CountPattern(), 0);
    BYTE* p = nullptr;
    ASSERT_EQ(sample->GetPointer(&p), S_OK);
    EXPECT_EQ(CountPattern(), c.filled) << c.actual;
    for (int i = c.filled; i < 16; ++i) EXPECT_EQ(payload[i], 7.0f);
    EXPECT_FALSE(IsDeferredZerofill(sample));
    // A second read does not fill again.
    payload[0] = 7.0f;
    sample->GetPointer(&p);
    EXPECT_EQ(payload[0], 7.0f);
  }
}

TEST_F(ZeroFillFixture, WritersTakeThePayloadWithoutFill) {
  ASSERT_EQ(DeferZeroFill(sample), S_OK);
  BYTE* p = nullptr;
  ASSERT_EQ(GetMediaSamplePointer(sample, &p), S_OK);
  EXPECT_EQ(reinterpret_cast<float*>(p), payload);
  EXPECT_EQ(CountPattern(), 0);
  EXPECT_FALSE(IsDeferredZerofill(sample));
}

TEST_F(ZeroFillFixture, ASampleComesOutOfThePoolNotPending) {
  ASSERT_EQ(DeferZeroFill(sample), S_OK);
  sample->Release();
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  EXPECT_FALSE(IsDeferredZerofill(sample));
}

TEST_F(ZeroFillFixture, SamplesOfOtherAllocatorsAreFilledAtOnce) {
  kv::ComPtr<IMemAllocator> plain;
  ASSERT_EQ(CMemAllocator::Create(&plain), S_OK);
  ALLOCATOR_PROPERTIES request{1, 64, 4, 0}, granted{};
  ASSERT_EQ(plain->SetProperties(&request, &granted), S_OK);
  ASSERT_EQ(plain->Commit(), S_OK);
  IMediaSample* other = nullptr;
  ASSERT_EQ(plain->GetBuffer(&other, nullptr, nullptr, 0), S_OK);
  BYTE* p = nullptr;
  other->GetPointer(&p);
  auto* f = reinterpret_cast<float*>(p);
  for (int i = 0; i < 16; ++i) f[i] = 7.0f;
  other->SetActualDataLength(8);
  ASSERT_EQ(DeferZeroFill(other), S_OK);
  // The whole buffer, not the actual length.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(std::fabs(f[i]), 0.25f) << i;
  EXPECT_FALSE(IsDeferredZerofill(other));
  other->Release();
  plain->Decommit();
}

}  // namespace
