#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <string>

#include "automation/stream_block.h"
#include "doc_fixture.h"
#include "streams.h"

namespace doctest {
namespace {

std::vector<BYTE> Saved(IUnknown* object, BOOL clearDirty = TRUE) {
  auto persist = As<IPersistStreamInit>(object);
  kv::ComPtr<IStream> stream = StreamOf({});
  EXPECT_EQ(persist->Save(stream.Get(), clearDirty), S_OK);
  return BytesOf(stream.Get());
}

HRESULT LoadInto(IUnknown* object, const std::vector<BYTE>& bytes) {
  auto stream = StreamOf(bytes);
  return As<IPersistStreamInit>(object)->Load(stream.Get());
}

std::string Hex(const std::vector<BYTE>& bytes, size_t from, size_t n) {
  std::string out;
  char buf[3];
  for (size_t i = from; i < from + n && i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    out += buf;
  }
  return out;
}

using DocumentTest = DocTest;

TEST_F(DocumentTest, NewDocumentHasItsDefaultsAndSavesItsExactBytes) {
  AUTOMATION_MODE mode{};
  AUTOMATION_RENDERMODE render{};
  AUTOMATION_RECORDMODE record{};
  LONG loop = -1;
  LONGLONG a = -1, b = -1, in = -1, out = -1;
  ASSERT_EQ(doc->GetAutomationMode(&mode), S_OK);
  ASSERT_EQ(doc->GetRenderMode(&render), S_OK);
  ASSERT_EQ(doc->GetRecordMode(&record), S_OK);
  ASSERT_EQ(doc->GetLoopProperties(&loop, &a, &b), S_OK);
  ASSERT_EQ(doc->GetPunchIn(&in), S_OK);
  ASSERT_EQ(doc->GetPunchOut(&out), S_OK);
  EXPECT_EQ(mode, AUTOMATION_MODE_READWRITE);
  EXPECT_EQ(render, 0xFFFF);
  EXPECT_EQ(record, AUTOMATION_RECORDMODE_TOUCH);
  EXPECT_EQ(loop, 0);
  EXPECT_EQ(a + b + in + out, 0);
  CLSID clsid{};
  EXPECT_EQ(As<IPersistStreamInit>(doc.Get())->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_AutomationDoc);

  ASSERT_EQ(As<IPersistStreamInit>(doc.Get())->InitNew(), S_OK);
  const auto bytes = Saved(doc.Get());
  ASSERT_EQ(bytes.size(), 108u);
  EXPECT_EQ(Hex(bytes, 0, 12), "6C0000000000000001000100");
  EXPECT_EQ(Hex(bytes, 12, 24), "04000000020000000400000000000000" "04000000FFFF0000");
  EXPECT_EQ(Hex(bytes, 36, 24), "080000000000000000000000" "080000000000000000000000");
  // Gangs: outer chunk, one version-1 sub-chunk, count 0. Groups: one chunk with count 0.
  EXPECT_EQ(Hex(bytes, 60, 28), "1C0000000000000001000100" "100000000000000001000100" "00000000");
  EXPECT_EQ(Hex(bytes, 88, 20), "140000000000000000000100" "0400000000000000");
  ULARGE_INTEGER max{};
  ASSERT_EQ(As<IPersistStreamInit>(doc.Get())->GetSizeMax(&max), S_OK);
  EXPECT_GE(max.QuadPart, 108u);

  auto copy = NewDocument();
  ASSERT_EQ(LoadInto(copy.Get(), bytes), S_OK);
  EXPECT_EQ(Saved(copy.Get()), bytes);
  EXPECT_EQ(LoadInto(copy.Get(), bytes), E_UNEXPECTED);
  EXPECT_EQ(As<IPersistStreamInit>(copy.Get())->InitNew(), E_UNEXPECTED);
  EXPECT_EQ(As<IPersistStreamInit>(doc.Get())->InitNew(), E_UNEXPECTED);
  EXPECT_EQ(LoadInto(doc.Get(), bytes), E_UNEXPECTED);
  EXPECT_EQ(As<IPersistStreamInit>(copy.Get())->Load(nullptr), STG_E_INVALIDPOINTER);
}

// Asked for IPersistStream the document hands out that interface itself (not its
// IPersistStreamInit under the other name): saving and loading through it give the same bytes.
TEST_F(DocumentTest, PersistStreamIsItsOwnInterface) {
  void* raw = nullptr;
  ASSERT_EQ(doc->QueryInterface(IID_IPersistStream, &raw), S_OK);
  kv::ComPtr<IPersistStream> persist;
  persist.Attach(static_cast<IPersistStream*>(raw));
  EXPECT_NE(dynamic_cast<IPersistStreamInit*>(persist.Get()), nullptr);
  EXPECT_EQ(As<IUnknown>(persist.Get()).Get(), As<IUnknown>(doc.Get()).Get());
  ASSERT_EQ(As<IPersistStreamInit>(doc.Get())->InitNew(), S_OK);
  CLSID clsid{};
  EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_AutomationDoc);
  kv::ComPtr<IStream> stream = StreamOf({});
  ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  const auto bytes = BytesOf(stream.Get());
  EXPECT_EQ(bytes, Saved(doc.Get()));

  auto copy = NewDocument();
  kv::ComPtr<IStream> in = StreamOf(bytes);
  EXPECT_EQ(As<IPersistStream>(copy.Get())->Load(in.Get()), S_OK);
  EXPECT_EQ(Saved(copy.Get()), bytes);
}

TEST_F(DocumentTest, SettingsRoundTripAndMarkDirtyOnlyWhenSavedStateChanges) {
  auto persist = As<IPersistStreamInit>(doc.Get());
  ASSERT_EQ(persist->InitNew(), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  // The loop is not saved: it leaves the document clean.
  EXPECT_EQ(doc->SetLoopProperties(1, 20, 40), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  EXPECT_EQ(doc->SetAutomationMode(AUTOMATION_MODE_READWRITE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);

  // Every record mode is kept; anything else is refused and changes nothing.
  for (auto mode : {AUTOMATION_RECORDMODE_OVERWRITE, AUTOMATION_RECORDMODE_AUTOPUNCH, AUTOMATION_RECORDMODE_DISABLED,
                    AUTOMATION_RECORDMODE_TOUCH}) {
    EXPECT_EQ(doc->SetRecordMode(mode), S_OK);
    AUTOMATION_RECORDMODE got{};
    doc->GetRecordMode(&got);
    EXPECT_EQ(got, mode);
  }
  EXPECT_EQ(doc->SetRecordMode(static_cast<AUTOMATION_RECORDMODE>(4)), E_INVALIDARG);
  EXPECT_EQ(doc->SetRecordMode(static_cast<AUTOMATION_RECORDMODE>(-1)), E_INVALIDARG);
  EXPECT_EQ(persist->IsDirty(), S_OK);

  ASSERT_EQ(doc->SetAutomationMode(AUTOMATION_MODE_LIVE), S_OK);
  ASSERT_EQ(doc->SetRenderMode(AUTOMATION_RENDERMODE_TRACK), S_OK);
  ASSERT_EQ(doc->SetRecordMode(AUTOMATION_RECORDMODE_DISABLED), S_OK);
  ASSERT_EQ(doc->SetPunchIn(30000000), S_OK);
  ASSERT_EQ(doc->SetPunchOut(-5), S_OK);
  const auto bytes = Saved(doc.Get());
  EXPECT_EQ(persist->IsDirty(), S_FALSE);

  auto copy = NewDocument();
  ASSERT_EQ(LoadInto(copy.Get(), bytes), S_OK);
  EXPECT_EQ(As<IPersistStreamInit>(copy.Get())->IsDirty(), S_FALSE);
  AUTOMATION_MODE mode{};
  AUTOMATION_RENDERMODE render{};
  AUTOMATION_RECORDMODE record{};
  LONG loop = -1;
  LONGLONG a = -1, b = -1, in = 0, out = 0;
  copy->GetAutomationMode(&mode);
  copy->GetRenderMode(&render);
  copy->GetRecordMode(&record);
  copy->GetLoopProperties(&loop, &a, &b);
  copy->GetPunchIn(&in);
  copy->GetPunchOut(&out);
  EXPECT_EQ(mode, AUTOMATION_MODE_LIVE);
  EXPECT_EQ(render, AUTOMATION_RENDERMODE_TRACK);
  EXPECT_EQ(record, AUTOMATION_RECORDMODE_TOUCH);  // a load always starts in touch mode
  EXPECT_EQ(loop, 0);
  EXPECT_EQ(in, 30000000);
  EXPECT_EQ(out, -5);

  EXPECT_EQ(doc->GetAutomationMode(nullptr), E_POINTER);
  EXPECT_EQ(doc->GetLoopProperties(&loop, nullptr, &b), E_POINTER);
  EXPECT_EQ(doc->GetTimeServer(nullptr), E_POINTER);
}

TEST_F(DocumentTest, SavesInTheMiddleOfALongerStream) {
  ASSERT_EQ(doc->SetPunchIn(77), S_OK);
  auto stream = StreamOf(std::vector<BYTE>(300, 0xEE));
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{16}, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(As<IPersistStreamInit>(doc.Get())->Save(stream.Get(), TRUE), S_OK);
  EXPECT_EQ(PositionOf(stream.Get()), 16u + 108u);
  const auto bytes = BytesOf(stream.Get());
  EXPECT_EQ(bytes.size(), 300u);
  EXPECT_EQ(bytes[16 + 108], 0xEE);  // what followed is left as it was

  auto copy = NewDocument();
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{16}, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(As<IPersistStreamInit>(copy.Get())->Load(stream.Get()), S_OK);
  LONGLONG in = 0;
  copy->GetPunchIn(&in);
  EXPECT_EQ(in, 77);
}

// The document's chunk with version 0 content (no punch blocks), the given class tag, and the
// empty collection chunks a new document writes.
std::vector<BYTE> OlderDocument(WORD classTag) {
  auto doc = NewDocument();
  auto bytes = Saved(doc.Get());
  // Drop the two punch blocks and patch the header.
  bytes.erase(bytes.begin() + 36, bytes.begin() + 60);
  kv::le::Put64(&bytes[0], bytes.size());
  kv::le::Put32(&bytes[8], (static_cast<DWORD>(classTag) << 16) | 0);
  return bytes;
}

TEST_F(DocumentTest, OlderAndDamagedDocumentChunks) {
  {
    auto older = NewDocument();
    ASSERT_EQ(LoadInto(older.Get(), OlderDocument(1)), S_OK);
    LONGLONG in = -1, out = -1;
    older->GetPunchIn(&in);
    older->GetPunchOut(&out);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 0);
  }
  {
    auto other = NewDocument();
    EXPECT_EQ(LoadInto(other.Get(), OlderDocument(2)), STG_E_INVALIDHEADER);
  }
  {
    // Bytes left in the chunk after both collections.
    auto bytes = Saved(NewDocument().Get());
    bytes.insert(bytes.end(), 4, 0);
    kv::le::Put64(&bytes[0], bytes.size());
    EXPECT_EQ(LoadInto(NewDocument().Get(), bytes), STG_E_UNKNOWN);
  }
  {
    // Cut short inside the punch blocks.
    auto bytes = Saved(NewDocument().Get());
    bytes.resize(44);
    EXPECT_NE(LoadInto(NewDocument().Get(), bytes), S_OK);
  }
}

TEST_F(DocumentTest, GangsChunkOfANewerBuildLoads) {
  auto bytes = Saved(NewDocument().Get());
  // Append a version-2 sub-chunk (four bytes of content) to the gangs chunk and mark it version 2.
  const std::vector<BYTE> sub = {0x10, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x01, 0x00, 0xAA, 0xBB, 0xCC, 0xDD};
  bytes.insert(bytes.begin() + 88, sub.begin(), sub.end());
  kv::le::Put64(&bytes[60], 28 + sub.size());
  kv::le::Put32(&bytes[68], 0x00010002);
  kv::le::Put64(&bytes[0], bytes.size());
  auto copy = NewDocument();
  EXPECT_EQ(LoadInto(copy.Get(), bytes), S_OK);
}

// ---- container handles -------------------------------------------------------------------------

struct Handles {
  IAutomationDoc* doc;
  GUID track = CONTAINER_TRACK;
  INT Of(INT n) {
    INT h = 0;
    HRESULT hr = doc->GetContainerHandle(&track, n, &h);
    return hr == S_OK || hr == S_FALSE ? h : -99;
  }
  std::vector<std::pair<INT, INT>> Map() {
    std::vector<std::pair<INT, INT>> out;
    UINT size = 0;
    doc->GetHandleMapSize(&track, &size);
    for (UINT i = 0; i < size; ++i) {
      INT n = 0, h = 0;
      doc->GetHandleMapPair(&track, i, &n, &h);
      out.emplace_back(n, h);
    }
    return out;
  }
};

TEST_F(DocumentTest, ContainerHandlesOfEveryCategory) {
  GUID track = CONTAINER_TRACK, main = CONTAINER_MAIN, aux = CONTAINER_AUX, bus = CONTAINER_QUADEX_BUS;
  GUID channel = CONTAINER_QUADEX_CHANNEL, null = GUID_NULL, other = CATEGORY_MIXER;
  INT h = 0;
  EXPECT_EQ(doc->CreateContainerHandle(&track, 0, &h), S_OK);
  EXPECT_EQ(h, 100000);
  EXPECT_EQ(doc->CreateContainerHandle(&track, 1, &h), S_OK);
  EXPECT_EQ(h, 100001);
  EXPECT_EQ(doc->CreateContainerHandle(&track, 0, &h), E_INVALIDARG);

  struct Case {
    GUID* category;
    INT number;
    HRESULT create;
    INT handle;
  };
  const Case cases[] = {
      {&main, 3, S_OK, 300003},      {&aux, 0, S_OK, 200000},       {&bus, 2047, S_OK, 502047},
      {&channel, 5, S_OK, 400005},   {&main, 2048, E_INVALIDARG, 0}, {&main, -1, E_INVALIDARG, 0},
      {&other, 1, E_INVALIDARG, 0},  {&null, 1, E_INVALIDARG, 0},
  };
  for (const auto& c : cases) {
    INT got = 0;
    EXPECT_EQ(doc->CreateContainerHandle(c.category, c.number, &got), c.create) << c.number;
    if (c.create != S_OK) continue;
    EXPECT_EQ(got, c.handle);
    INT number = -1;
    EXPECT_EQ(doc->GetContainerNumber(c.category, c.handle, &number), S_OK);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(doc->HandleExists(c.category, c.handle), S_OK);
    EXPECT_EQ(doc->ContainerExists(c.category, c.number), S_OK);
  }
  EXPECT_EQ(doc->GetContainerNumber(&main, 200000, &h), E_INVALIDARG);
  EXPECT_EQ(doc->HandleExists(&aux, 300000), E_INVALIDARG);

  // GUID_NULL and the wildcard number mean no container.
  h = 0;
  EXPECT_EQ(doc->GetContainerHandle(&null, 4, &h), S_OK);
  EXPECT_EQ(h, static_cast<INT>(0x80000000u));
  h = 0;
  EXPECT_EQ(doc->GetContainerHandle(&track, static_cast<INT>(0x80000000u), &h), S_OK);
  EXPECT_EQ(h, static_cast<INT>(0x80000000u));
  EXPECT_EQ(doc->GetContainerNumber(&null, 100000, &h), S_OK);
  EXPECT_EQ(h, static_cast<INT>(0x80000000u));
  EXPECT_EQ(doc->HandleExists(&null, 100000), E_INVALIDARG);
  EXPECT_EQ(doc->GetContainerHandle(nullptr, 0, &h), E_INVALIDARG);
  EXPECT_EQ(doc->GetContainerHandle(&track, 0, nullptr), E_INVALIDARG);

  // A track without handle: S_FALSE with nothing written.
  h = 12345;
  EXPECT_EQ(doc->GetContainerHandle(&track, 7, &h), S_FALSE);
  EXPECT_EQ(h, 12345);
  EXPECT_EQ(doc->ContainerExists(&track, 7), S_FALSE);
  EXPECT_EQ(doc->HandleExists(&track, 100001), S_OK);
  EXPECT_EQ(doc->HandleExists(&track, 100002), S_FALSE);
  EXPECT_EQ(doc->HandleExists(&track, 99999), E_INVALIDARG);
  EXPECT_EQ(doc->GetContainerNumber(&track, 100002, &h), E_INVALIDARG);

  UINT size = 9;
  EXPECT_EQ(doc->GetHandleMapSize(&main, &size), S_OK);
  EXPECT_EQ(size, 0u);
  INT n = 0;
  EXPECT_EQ(doc->GetHandleMapPair(&main, 0, &n, &h), E_INVALIDARG);
  EXPECT_EQ(doc->GetHandleMapPair(&track, 2, &n, &h), E_INVALIDARG);
  EXPECT_EQ(doc->GetHandleMapSize(&track, nullptr), E_POINTER);
}

TEST_F(DocumentTest, HandlesGivenExplicitlyAreNotHandedOutAgain) {
  GUID track = CONTAINER_TRACK;
  ASSERT_EQ(doc->CreateContainerHandleAs(&track, 5, 100000), S_OK);
  ASSERT_EQ(doc->CreateContainerHandleAs(&track, 6, 100001), S_OK);
  EXPECT_EQ(doc->CreateContainerHandleAs(&track, 7, 100001), E_INVALIDARG);  // in use
  EXPECT_EQ(doc->CreateContainerHandleAs(&track, 5, 100009), E_INVALIDARG);  // track has one
  EXPECT_EQ(doc->CreateContainerHandleAs(&track, 8, 99999), E_INVALIDARG);
  GUID main = CONTAINER_MAIN;
  EXPECT_EQ(doc->CreateContainerHandleAs(&main, 8, 300008), E_INVALIDARG);
  INT h = 0;
  ASSERT_EQ(doc->CreateContainerHandle(&track, 0, &h), S_OK);
  EXPECT_EQ(h, 100002);
  ASSERT_EQ(doc->CreateContainerHandle(&track, 1, &h), S_OK);
  EXPECT_EQ(h, 100003);
  Handles handles{doc.Get()};
  EXPECT_EQ(handles.Map(), (std::vector<std::pair<INT, INT>>{{0, 100002}, {1, 100003}, {5, 100000}, {6, 100001}}));
}

TEST_F(DocumentTest, InsertDeleteAndSwapMoveHandlesWithTheirTracks) {
  GUID track = CONTAINER_TRACK;
  Handles handles{doc.Get()};
  INT h[3];
  auto three = [&](kv::ComPtr<IAutomationDoc>& d) {
    for (INT i = 0; i < 3; ++i) ASSERT_EQ(d->CreateContainerHandle(&track, i, &h[i]), S_OK);
  };
  three(doc);
  ASSERT_EQ(doc->InsertContainers(&track, 1, 1), S_OK);
  EXPECT_EQ(handles.Map(), (std::vector<std::pair<INT, INT>>{{0, h[0]}, {1, -1}, {2, h[1]}, {3, h[2]}}));
  // The track without a handle takes the next one.
  INT fresh = 0;
  ASSERT_EQ(doc->CreateContainerHandle(&track, 1, &fresh), S_OK);
  EXPECT_EQ(fresh, 100003);

  auto second = NewDocument();
  Handles other{second.Get()};
  three(second);
  ASSERT_EQ(second->DeleteContainers(&track, 1, 1), S_OK);
  EXPECT_EQ(other.Map(), (std::vector<std::pair<INT, INT>>{{0, h[0]}, {1, h[2]}, {2, -1}}));
  EXPECT_EQ(second->DeleteContainers(&track, 9, 1), E_INVALIDARG);
  EXPECT_EQ(second->DeleteContainers(&track, 0, 0), E_INVALIDARG);

  auto third = NewDocument();
  Handles swapped{third.Get()};
  three(third);
  SHORT order[] = {1, 0};
  ASSERT_EQ(third->SwapContainers(&track, order, 2), S_OK);
  EXPECT_EQ(swapped.Map(), (std::vector<std::pair<INT, INT>>{{0, h[1]}, {1, h[0]}, {2, h[2]}}));
  SHORT missing[] = {5, 0};
  EXPECT_EQ(third->SwapContainers(&track, missing, 2), E_FAIL);
  SHORT tooMany[] = {0, 1, 2, 3};
  EXPECT_EQ(third->SwapContainers(&track, tooMany, 4), E_FAIL);
  GUID main = CONTAINER_MAIN;
  EXPECT_EQ(third->SwapContainers(&main, order, 2), S_OK);
  EXPECT_EQ(third->InsertContainers(&main, 0, 1), S_OK);
  EXPECT_EQ(third->InsertContainers(nullptr, 0, 1), E_INVALIDARG);

  // Near the top the shift stops: a track moved to 2047 or beyond keeps its handle.
  auto fourth = NewDocument();
  Handles top{fourth.Get()};
  INT high = 0;
  ASSERT_EQ(fourth->CreateContainerHandle(&track, 2046, &high), S_OK);
  ASSERT_EQ(fourth->InsertContainers(&track, 2000, 1), S_OK);
  EXPECT_EQ(top.Map(), (std::vector<std::pair<INT, INT>>{{2046, high}}));
}

// The handle-to-number queries answer from what the map holds after every change: a handle moved
// with its track is found at its new number, one that left the map exists no more, one held by two
// numbers (a swap naming a track twice) answers the lower, and a new handle steps over all held.
TEST_F(DocumentTest, HandleQueriesFollowEveryChangeOfTheMap) {
  GUID track = CONTAINER_TRACK;
  struct Case {
    const char* name;
    std::function<HRESULT(IAutomationDoc*)> change;
  };
  const Case cases[] = {
      {"insert", [&](IAutomationDoc* d) { return d->InsertContainers(&track, 1, 2); }},
      {"delete", [&](IAutomationDoc* d) { return d->DeleteContainers(&track, 1, 2); }},
      {"swap", [&](IAutomationDoc* d) {
         SHORT order[] = {3, 2, 1, 0};
         return d->SwapContainers(&track, order, 4);
       }},
      {"swap naming one twice", [&](IAutomationDoc* d) {
         SHORT order[] = {1, 1};
         return d->SwapContainers(&track, order, 2);
       }},
      {"insert onto a kept top", [&](IAutomationDoc* d) {
         INT h = 0;
         if (d->CreateContainerHandle(&track, 2046, &h) != S_OK) return E_FAIL;
         return d->InsertContainers(&track, 3, 2043);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = NewDocument();
    Handles handles{d.Get()};
    std::vector<INT> made;
    ASSERT_EQ(d->CreateContainerHandleAs(&track, 4, 100001), S_OK);
    made.push_back(100001);
    for (INT i = 0; i < 4; ++i) {
      INT h = 0;
      ASSERT_EQ(d->CreateContainerHandle(&track, i, &h), S_OK);
      made.push_back(h);
    }
    ASSERT_EQ(c.change(d.Get()), S_OK);
    std::map<INT, INT> lowest;  // handle -> lowest number holding it
    for (const auto& [number, handle] : handles.Map()) {
      if (handle != -1) lowest.emplace(handle, number);
    }
    INT h = 0;
    for (INT handle : made) {
      INT number = -1;
      auto held = lowest.find(handle);
      if (held == lowest.end()) {
        EXPECT_EQ(d->HandleExists(&track, handle), S_FALSE) << handle;
        EXPECT_EQ(d->GetContainerNumber(&track, handle, &number), E_INVALIDARG) << handle;
        continue;
      }
      EXPECT_EQ(d->HandleExists(&track, handle), S_OK) << handle;
      EXPECT_EQ(d->GetContainerNumber(&track, handle, &number), S_OK) << handle;
      EXPECT_EQ(number, held->second) << handle;
      EXPECT_EQ(d->CreateContainerHandleAs(&track, 1000, handle), E_INVALIDARG) << handle;  // in use
    }
    ASSERT_EQ(d->CreateContainerHandle(&track, 1001, &h), S_OK);
    EXPECT_EQ(lowest.count(h), 0u) << h;
    EXPECT_EQ(d->GetContainerNumber(&track, h, &h), S_OK);
    EXPECT_EQ(h, 1001);
  }
}

// ---- render cycle --------------------------------------------------------------------------------

// A group that logs what the renderer asks of it; SendEnvelope can ask for a larger buffer.
class RenderGroup final : public kvtest::ConnectionGroupStub {
 public:
  std::vector<std::string> log;
  HRESULT initRender = S_OK;
  ULONG grow = 0;  // segments SendEnvelope needs; more than offered reallocates the buffer
  ULONG offered = 0;
  LONG Refs() const { return refs_; }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_IParamConnectionGroup) return E_NOINTERFACE;
    *ppv = static_cast<IParamConnectionGroup*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override { return static_cast<ULONG>(--refs_); }
  HRESULT InitRender() override {
    log.push_back("InitRender");
    return initRender;
  }
  HRESULT EndRender() override {
    log.push_back("EndRender");
    return S_OK;
  }
  HRESULT SetNow(LONGLONG prev, LONGLONG now) override {
    log.push_back("SetNow(" + std::to_string(prev) + "," + std::to_string(now) + ")");
    return S_OK;
  }
  HRESULT SendEnvelope(LONGLONG a, LONGLONG b, ULONG* pc, _MP_ENVELOPE_SEGMENT** pp, SEND_TYPE t) override {
    offered = *pc;
    if (grow > *pc) {
      *pp = static_cast<_MP_ENVELOPE_SEGMENT*>(CoTaskMemRealloc(*pp, grow * sizeof(_MP_ENVELOPE_SEGMENT)));
      *pc = grow;
    }
    for (ULONG i = 0; i < *pc; ++i) (*pp)[i] = _MP_ENVELOPE_SEGMENT{a, b, 0, 0, MP_CURVE_JUMP, 0};
    log.push_back("Send(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(t) + ")");
    return S_OK;
  }

 private:
  std::atomic<LONG> refs_{0};
};

class RendererTest : public DocTest {
 protected:
  void TearDown() override {
    if (envelope) {
      As<IParamConnections>(doc.Get())->Remove(envelope);
      envelope->SetConnectionGroup(nullptr);
    }
    DocTest::TearDown();
    EXPECT_EQ(group.Refs(), 0);
  }
  // An envelope connection whose group is the logging group.
  void AddEnvelope() {
    envelope = Make(40, CONNTYPE_ENVELOPE);
    envelope->SetConnectionGroup(&group);
    ASSERT_EQ(As<IParamConnections>(doc.Get())->Add(envelope), S_OK);
  }
  RenderGroup group;
  Member* envelope = nullptr;
};

TEST_F(RendererTest, BeginDependsOnTheAutomationMode) {
  AddEnvelope();
  ASSERT_EQ(doc->SetAutomationMode(AUTOMATION_MODE_NONE), S_OK);
  EXPECT_EQ(renderer->Begin(0), E_UNEXPECTED);
  EXPECT_EQ(renderer->IsRendering(), S_FALSE);

  // Live: rendering, but no group is touched and Send reaches nobody.
  ASSERT_EQ(doc->SetAutomationMode(AUTOMATION_MODE_LIVE), S_OK);
  EXPECT_EQ(renderer->Begin(0), S_OK);
  EXPECT_EQ(renderer->IsRendering(), S_OK);
  EXPECT_EQ(renderer->Send(0, 100, SEND), S_OK);
  EXPECT_TRUE(group.log.empty());
  EXPECT_EQ(doc->SetRenderMode(AUTOMATION_RENDERMODE_CLIP), E_UNEXPECTED);
  EXPECT_EQ(renderer->Begin(0), E_UNEXPECTED);
  EXPECT_EQ(renderer->End(), S_OK);
  EXPECT_EQ(renderer->IsRendering(), S_FALSE);
  EXPECT_EQ(renderer->Send(0, 100, SEND), E_UNEXPECTED);
  EXPECT_EQ(doc->SetRenderMode(AUTOMATION_RENDERMODE_CLIP), S_OK);

  // Read-write without a time server cannot start.
  ASSERT_EQ(doc->SetAutomationMode(AUTOMATION_MODE_READWRITE), S_OK);
  ASSERT_EQ(doc->SetTimeServer(nullptr), S_OK);
  EXPECT_EQ(renderer->Begin(0), E_UNEXPECTED);
  EXPECT_EQ(renderer->IsRendering(), S_FALSE);
}

TEST_F(RendererTest, ReadWriteWithoutEnvelopesRendersNothing) {
  EXPECT_EQ(renderer->Begin(0), S_FALSE);
  EXPECT_EQ(renderer->IsRendering(), S_OK);
  EXPECT_EQ(renderer->Send(0, 100, SEND), S_OK);
  EXPECT_EQ(renderer->End(), S_OK);
}

TEST_F(RendererTest, RenderCycleSendsEveryWindowToTheEnvelopesGroups) {
  AddEnvelope();
  time.SetNow(777);
  ASSERT_EQ(renderer->Begin(5000), S_OK);
  EXPECT_EQ(renderer->IsRenderingGroup(&group), S_OK);
  EXPECT_EQ(group.log, (std::vector<std::string>{"InitRender"}));
  group.log.clear();
  group.grow = 50;  // more than the 32 segments the buffer starts with
  ASSERT_EQ(renderer->Send(5000, 9000, SEND), S_OK);
  EXPECT_EQ(group.offered, 32u);
  group.grow = 0;
  ASSERT_EQ(renderer->Send(9000, 12000, LOOP), S_OK);
  EXPECT_EQ(group.offered, 50u);  // the buffer only grows
  ASSERT_EQ(renderer->End(), S_OK);
  EXPECT_EQ(group.log, (std::vector<std::string>{"Send(5000,9000,0)", "Send(9000,12000,1)", "EndRender"}));
  EXPECT_EQ(renderer->IsRenderingGroup(&group), S_FALSE);

  // A group that will not render is left out.
  group.log.clear();
  group.initRender = S_FALSE;
  EXPECT_EQ(renderer->Begin(0), S_FALSE);
  EXPECT_EQ(renderer->IsRenderingGroup(&group), S_FALSE);
  EXPECT_EQ(renderer->End(), S_OK);
}

TEST_F(RendererTest, RealGroupsAreFlushedAndSetToTheStartTime) {
  auto g = NewGroup();
  Member* m = Make(1, CONNTYPE_CONTROL);
  ASSERT_EQ(g->Advise(m), S_OK);
  m->Clear();
  time.SetNow(2500);
  EXPECT_EQ(renderer->Begin(10000), S_FALSE);
  EXPECT_EQ(m->Log().front(), "OnFlushEnvelope(0,max)");
  EXPECT_EQ(renderer->End(), S_OK);
}

TEST_F(RendererTest, AGroupJoiningLateCatchesUpWithTheLastWindow) {
  EXPECT_EQ(renderer->AddRenderGroup(&group), E_UNEXPECTED);
  EXPECT_EQ(renderer->AddRenderGroup(nullptr), E_POINTER);
  ASSERT_EQ(renderer->Begin(0), S_FALSE);
  ASSERT_EQ(renderer->Send(3000, 8000, PREROLL), S_OK);
  EXPECT_EQ(renderer->AddRenderGroup(&group), S_OK);
  EXPECT_EQ(group.log, (std::vector<std::string>{"InitRender", "Send(3000,8000,2)"}));
  EXPECT_EQ(renderer->AddRenderGroup(&group), S_FALSE);
  EXPECT_EQ(renderer->IsRenderingGroup(&group), S_OK);
  RenderGroup refusing;
  refusing.initRender = S_FALSE;
  EXPECT_EQ(renderer->AddRenderGroup(&refusing), S_FALSE);
  EXPECT_EQ(renderer->IsRenderingGroup(&refusing), S_FALSE);
  ASSERT_EQ(renderer->End(), S_OK);
  EXPECT_EQ(group.Refs(), 0);
}

// A group whose SendEnvelope waits until the test lets it go, to hold the render lock.
class BlockingGroup final : public kvtest::ConnectionGroupStub {
 public:
  std::atomic<bool> block{false};
  std::promise<void> entered;
  std::promise<void> release;
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT InitRender() override { return S_OK; }
  HRESULT EndRender() override { return S_OK; }
  HRESULT SendEnvelope(LONGLONG, LONGLONG, ULONG*, _MP_ENVELOPE_SEGMENT**, SEND_TYPE) override {
    if (!block) return S_OK;
    entered.set_value();
    release.get_future().wait();
    return S_OK;
  }
};

TEST_F(DocumentTest, GroupsQueriesDoNotWaitForARenderCycleOrASave) {
  BlockingGroup group;
  ASSERT_EQ(renderer->Begin(0), S_FALSE);
  ASSERT_EQ(renderer->AddRenderGroup(&group), S_OK);
  group.block = true;
  // Another thread sends a window and is held inside the group, with the render lock.
  auto sending = std::async(std::launch::async, [&] { return renderer->Send(0, 100, SEND); });
  ASSERT_EQ(group.entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

  // What a group asks while it holds its own lock answers meanwhile.
  auto asking = std::async(std::launch::async, [&] {
    AUTOMATION_MODE mode{};
    AUTOMATION_RENDERMODE render{};
    AUTOMATION_RECORDMODE record{};
    LONG loop = 0;
    LONGLONG a = 0, b = 0;
    kv::ComPtr<ITimeConvert> server;
    return renderer->IsRendering() == S_OK && doc->GetAutomationMode(&mode) == S_OK &&
           doc->GetRenderMode(&render) == S_OK && doc->GetRecordMode(&record) == S_OK &&
           doc->GetLoopProperties(&loop, &a, &b) == S_OK && doc->GetTimeServer(&server) == S_OK && server;
  });
  const bool answered = asking.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  group.release.set_value();
  EXPECT_EQ(sending.get(), S_OK);
  ASSERT_TRUE(answered) << "a query waited for the render lock";
  EXPECT_TRUE(asking.get());
  ASSERT_EQ(renderer->End(), S_OK);
}

}  // namespace
}  // namespace doctest
