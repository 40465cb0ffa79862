#include "base/persist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/hglobal.h"
#include "platform/com/taskmem.h"
#include "platform/mfc/cstring.h"
#include "testing/filesizelimit.h"
#include "testing/tempdir.h"

namespace {

constexpr WORD kClass = 0x1234;
constexpr WORD kOtherClass = 0x1235;

// A persisted class whose Persist runs what the test gives it, and remembers the versions asked.
class TestObject final : public CQVSPersistObject {
 public:
  explicit TestObject(WORD version = 0, WORD classId = kClass) : CQVSPersistObject(MakePersistId(classId, version)) {}

  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override {
    versions.push_back(PersistIdVersion(persistId));
    return body ? body(PersistIdVersion(persistId), archive) : S_OK;
  }

  std::function<HRESULT(WORD version, CPersistArchive*)> body;
  std::vector<WORD> versions;
};

struct Stream {
  Stream() { EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &p), S_OK); }
  ~Stream() { p->Release(); }
  ULONGLONG Position() const {
    LARGE_INTEGER zero{0};
    ULARGE_INTEGER at{};
    p->Seek(zero, STREAM_SEEK_CUR, &at);
    return at.QuadPart;
  }
  void SeekTo(ULONGLONG at) const {
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(at);
    p->Seek(move, STREAM_SEEK_SET, nullptr);
  }
  // The first `length` bytes (all when 0); the position is kept.
  std::vector<BYTE> Bytes(std::size_t length = 0) const {
    const ULONGLONG at = Position();
    STATSTG stat{};
    p->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(length != 0 ? length : static_cast<std::size_t>(stat.cbSize.QuadPart));
    SeekTo(0);
    ULONG read = 0;
    p->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    bytes.resize(read);
    SeekTo(at);
    return bytes;
  }
  void Put(const std::vector<BYTE>& bytes) const {
    ULARGE_INTEGER zero{0};
    p->SetSize(zero);
    SeekTo(0);
    p->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    SeekTo(0);
  }
  IStream* p = nullptr;
};

void Put32(std::vector<BYTE>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void Put64(std::vector<BYTE>& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
// A chunk header followed by a body.
std::vector<BYTE> Chunk(DWORD persistId, const std::vector<BYTE>& body, std::uint64_t length = 0) {
  std::vector<BYTE> b;
  Put64(b, length != 0 ? length : 12 + body.size());
  Put32(b, persistId);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
std::vector<BYTE> Concat(std::initializer_list<std::vector<BYTE>> parts) {
  std::vector<BYTE> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Transfers `n` int32 fields: 1, 2, 3... when storing; read into `loaded` when loading.
std::function<HRESULT(WORD, CPersistArchive*)> Fields(int n, std::vector<std::int32_t>* loaded = nullptr) {
  return [n, loaded](WORD, CPersistArchive* a) {
    for (std::int32_t i = 1; i <= n; ++i) {
      std::int32_t v = i;
      const HRESULT hr = a->Transfer(4, &v);
      if (FAILED(hr)) return hr;
      if (loaded != nullptr) loaded->push_back(v);
    }
    return S_OK;
  };
}

TEST(PersistChunkTest, ABodyOf20BytesMakesA32ByteChunk) {
  TestObject object;
  object.body = Fields(5);
  Stream stream;
  ASSERT_EQ(object.Save(stream.p, TRUE), S_OK);
  std::vector<BYTE> body;
  for (std::uint32_t i = 1; i <= 5; ++i) Put32(body, i);
  EXPECT_EQ(stream.Bytes(), Chunk(0x12340000, body));
  EXPECT_EQ(stream.Position(), 32u);
  ULARGE_INTEGER size{};
  ASSERT_EQ(object.GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 32u);

  std::vector<std::int32_t> loaded;
  TestObject reader;
  reader.body = Fields(5, &loaded);
  stream.SeekTo(0);
  ASSERT_EQ(reader.Load(stream.p), S_OK);
  EXPECT_EQ(loaded, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(stream.Position(), 32u);
}

TEST(PersistChunkTest, AnEmptyBodyLeavesNoChunkAndTheParentContinuesInItsPlace) {
  TestObject empty;
  Stream alone;
  ASSERT_EQ(empty.Save(alone.p, TRUE), S_OK);
  EXPECT_EQ(alone.Position(), 0u);

  TestObject parent(0, kOtherClass);
  parent.body = [&](WORD, CPersistArchive* a) {
    HRESULT hr = a->TransferObject(&empty);
    if (FAILED(hr)) return hr;
    std::int32_t after = 0x0A0B0C0D;
    return a->Transfer(4, &after);
  };
  Stream stream;
  ASSERT_EQ(parent.Save(stream.p, TRUE), S_OK);
  std::vector<BYTE> body;
  Put32(body, 0x0A0B0C0D);
  EXPECT_EQ(stream.Bytes(16), Chunk(0x12350000, body));
  EXPECT_EQ(stream.Position(), 16u);
}

TEST(PersistChunkTest, AChunkOfAnotherClassFailsBeforePersistRuns) {
  TestObject writer(0, kOtherClass);
  writer.body = Fields(2);
  Stream stream;
  ASSERT_EQ(writer.Save(stream.p, TRUE), S_OK);
  TestObject reader;
  stream.SeekTo(0);
  EXPECT_EQ(reader.Load(stream.p), STG_E_INVALIDHEADER);
  EXPECT_TRUE(reader.versions.empty());
}

// Version 1 of a class: an int32 for version 0's data and one for version 1's.
TestObject VersionOneWriter(bool writesVersionZero) {
  TestObject writer(1);
  writer.body = [writesVersionZero](WORD version, CPersistArchive* a) {
    if (version == 0 && !writesVersionZero) return S_OK;
    std::int32_t v = version == 0 ? 100 : 101;
    return a->Transfer(4, &v);
  };
  return writer;
}

TEST(PersistChunkTest, NewerVersionsNestOneChunkPerVersion) {
  TestObject writer = VersionOneWriter(true);
  Stream stream;
  ASSERT_EQ(writer.Save(stream.p, TRUE), S_OK);
  std::vector<BYTE> v0;
  std::vector<BYTE> v1;
  Put32(v0, 100);
  Put32(v1, 101);
  EXPECT_EQ(stream.Bytes(), Chunk(0x12340001, Concat({Chunk(0x12340000, v0), Chunk(0x12340001, v1)})));
  ULARGE_INTEGER size{};
  ASSERT_EQ(writer.GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 44u);

  // A reader that knows only version 0 reads its part and skips the rest.
  std::vector<std::int32_t> loaded;
  TestObject oldReader(0);
  oldReader.body = [&](WORD, CPersistArchive* a) {
    std::int32_t v = 0;
    const HRESULT hr = a->Transfer(4, &v);
    loaded.push_back(v);
    return hr;
  };
  stream.SeekTo(0);
  ASSERT_EQ(oldReader.Load(stream.p), S_OK);
  EXPECT_EQ(loaded, std::vector<std::int32_t>{100});
  EXPECT_EQ(oldReader.versions, std::vector<WORD>{0});
  EXPECT_EQ(stream.Position(), 44u);

  TestObject reader(1);
  reader.body = oldReader.body;
  loaded.clear();
  stream.SeekTo(0);
  ASSERT_EQ(reader.Load(stream.p), S_OK);
  EXPECT_EQ(loaded, (std::vector<std::int32_t>{100, 101}));
}

TEST(PersistChunkTest, AVersionThatWritesNothingLeavesNoNestedChunk) {
  TestObject writer = VersionOneWriter(false);
  Stream stream;
  ASSERT_EQ(writer.Save(stream.p, TRUE), S_OK);
  std::vector<BYTE> v1;
  Put32(v1, 101);
  EXPECT_EQ(stream.Bytes(28), Chunk(0x12340001, Chunk(0x12340001, v1)));
  EXPECT_EQ(stream.Position(), 28u);
  TestObject reader(1);
  stream.SeekTo(0);
  reader.body = Fields(1);
  ASSERT_EQ(reader.Load(stream.p), S_OK);
  EXPECT_EQ(reader.versions, std::vector<WORD>{1});
}

TEST(PersistChunkTest, DirtyFlagFollowsSavesAndLoads) {
  TestObject object(1);
  object.body = Fields(1);
  Stream stream;
  object.SetDirty();
  EXPECT_EQ(object.IsDirty(), S_OK);
  ASSERT_EQ(object.Save(stream.p, FALSE), S_OK);
  EXPECT_EQ(object.IsDirty(), S_OK);
  ASSERT_EQ(object.Save(stream.p, TRUE), S_OK);
  EXPECT_EQ(object.IsDirty(), S_FALSE);

  // The nested form's load clears the flag; the plain form's leaves it to Persist.
  object.SetDirty();
  stream.SeekTo(0);
  ASSERT_EQ(object.Load(stream.p), S_OK);
  EXPECT_EQ(object.IsDirty(), S_FALSE);

  TestObject plain;
  plain.body = Fields(1);
  Stream other;
  ASSERT_EQ(plain.Save(other.p, TRUE), S_OK);
  plain.SetDirty();
  other.SeekTo(0);
  ASSERT_EQ(plain.Load(other.p), S_OK);
  EXPECT_EQ(plain.IsDirty(), S_OK);
}

TEST(PersistChunkTest, ArgumentChecks) {
  TestObject object(1);
  Stream stream;
  CLSID clsid = CLSID_NULL;
  clsid.Data1 = 7;
  EXPECT_EQ(object.GetClassID(&clsid), S_FALSE);
  EXPECT_EQ(clsid, GUID_NULL);
  EXPECT_EQ(object.GetClassID(nullptr), E_POINTER);
  EXPECT_EQ(object.Load(nullptr), STG_E_INVALIDPOINTER);
  EXPECT_EQ(object.Save(nullptr, TRUE), STG_E_INVALIDPOINTER);
  EXPECT_EQ(object.GetSizeMax(nullptr), E_POINTER);
  EXPECT_EQ(object.InitNew(), S_OK);

  ULONGLONG size = 0;
  const DWORD ids[] = {MakePersistId(kOtherClass, 0), MakePersistId(kClass, 2)};
  for (DWORD id : ids) {
    EXPECT_EQ(object.LoadVersion(id, stream.p, 0), E_INVALIDARG) << std::hex << id;
    EXPECT_EQ(object.SaveVersion(id, stream.p, &size, TRUE), E_INVALIDARG) << std::hex << id;
    EXPECT_EQ(object.GetSizeMaxVersion(id, &size), E_INVALIDARG) << std::hex << id;
  }
  EXPECT_EQ(object.SaveVersion(MakePersistId(kClass, 1), stream.p, nullptr, TRUE), E_POINTER);
  EXPECT_EQ(object.GetSizeMaxVersion(MakePersistId(kClass, 0), nullptr), E_POINTER);
  EXPECT_TRUE(object.versions.empty());
}

TEST(PersistChunkTest, QueryInterfaceAnswersTwoInterfacesAndReleaseNeverDeletes) {
  TestObject object;
  void* p = nullptr;
  EXPECT_EQ(object.QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<IPersistStreamInit*>(&object));
  EXPECT_EQ(object.QueryInterface(IID_IPersistStreamInit, &p), S_OK);
  EXPECT_EQ(object.QueryInterface(IID_IPersistStream, &p), E_NOTIMPL);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(object.Release(), 1u);
  EXPECT_EQ(object.Release(), 0u);
  EXPECT_EQ(object.AddRef(), 1u);
  EXPECT_EQ(object.Release(), 0u);  // the owner deletes it, not Release
}

TEST(PersistChunkTest, HoldsTheOwnersLockWhileItWorks) {
  CRITICAL_SECTION lock;
  InitializeCriticalSection(&lock);
  TestObject object;
  object.SetPersistLock(&lock);
  std::vector<BOOL> othersGotIn;
  object.body = [&](WORD, CPersistArchive* a) {
    std::thread other([&] {
      const BOOL entered = TryEnterCriticalSection(&lock);
      if (entered) LeaveCriticalSection(&lock);
      othersGotIn.push_back(entered);
    });
    other.join();
    std::int32_t v = 1;
    return a->Transfer(4, &v);
  };
  Stream stream;
  ASSERT_EQ(object.Save(stream.p, TRUE), S_OK);
  ULARGE_INTEGER size{};
  ASSERT_EQ(object.GetSizeMax(&size), S_OK);
  stream.SeekTo(0);
  ASSERT_EQ(object.Load(stream.p), S_OK);
  EXPECT_EQ(othersGotIn, (std::vector<BOOL>{FALSE, FALSE, FALSE}));
  DeleteCriticalSection(&lock);
}

// ---- bounds of a damaged chunk ---------------------------------------------------------------

TEST(PersistBoundsTest, DamagedChunksGiveClearErrors) {
  std::vector<BYTE> four;
  Put32(four, 7);
  std::vector<BYTE> eight;
  Put32(eight, 7);
  Put32(eight, 8);
  struct Case {
    const char* name;
    WORD readerVersion;
    int fieldsRead;
    std::vector<BYTE> bytes;
    HRESULT expected;
  };
  const Case cases[] = {
      {"length below the header", 0, 1, Chunk(0x12340000, four, 11), STG_E_INVALIDHEADER},
      {"length past the end of the stream", 0, 1, Chunk(0x12340000, four, 17), STG_E_READFAULT},
      {"header cut short", 0, 1, std::vector<BYTE>(four.begin(), four.begin() + 3), STG_E_READFAULT},
      // The body holds one field but more bytes follow the chunk: the second read stops at its end.
      {"field past the body", 0, 2, Concat({Chunk(0x12340000, four), four}), STG_E_READFAULT},
      {"nested chunk longer than its parent", 1, 1,
       Concat({Chunk(0x12340001, Chunk(0x12340000, four, 24)), eight}), STG_E_UNKNOWN},
      {"nested chunk of another class", 1, 1, Chunk(0x12340001, Chunk(0x12350000, four)), STG_E_INVALIDHEADER},
      {"nested version above the outer one", 1, 1, Chunk(0x12340000 + 1, Chunk(0x12340002, four)), STG_E_INVALIDHEADER},
      {"bytes left after the last nested chunk", 1, 1,
       Chunk(0x12340001, Concat({Chunk(0x12340001, four), four})), STG_E_UNKNOWN},
      {"a few bytes after a lower nested chunk", 1, 1,
       Chunk(0x12340001, Concat({Chunk(0x12340000, four), four})), STG_E_UNKNOWN},
  };
  for (const Case& c : cases) {
    TestObject reader(c.readerVersion);
    reader.body = Fields(c.fieldsRead);
    Stream stream;
    stream.Put(c.bytes);
    EXPECT_EQ(reader.Load(stream.p), c.expected) << c.name;
  }
}

TEST(PersistBoundsTest, AChildCannotReadPastItsParent) {
  // Parent body: a child chunk that claims 4 bytes more than the parent holds; after the
  // parent, another object's bytes.
  std::vector<BYTE> four;
  Put32(four, 5);
  const std::vector<BYTE> child = Chunk(0x12350000, Concat({four, four}), 24);
  const std::vector<BYTE> bytes = Concat({Chunk(0x12340000, child), four, four});
  TestObject childObject(0, kOtherClass);
  childObject.body = Fields(3);
  TestObject parent;
  parent.body = [&](WORD, CPersistArchive* a) { return a->TransferObject(&childObject); };
  Stream stream;
  stream.Put(bytes);
  EXPECT_EQ(parent.Load(stream.p), STG_E_READFAULT);
  EXPECT_TRUE(childObject.versions.empty());
}

// ---- archive transfers -----------------------------------------------------------------------

std::vector<BYTE> Stored(const std::function<HRESULT(CPersistArchive&)>& transfer) {
  Stream stream;
  CPersistArchive archive(stream.p, TRUE, FALSE);
  EXPECT_EQ(transfer(archive), S_OK);
  return stream.Bytes();
}

// Loads through the chunk layer, so the archive's body ends where the bytes end.
HRESULT Loaded(const std::vector<BYTE>& body, const std::function<HRESULT(CPersistArchive&)>& transfer) {
  TestObject reader;
  reader.body = [&](WORD, CPersistArchive* a) { return transfer(*a); };
  Stream stream;
  stream.Put(Chunk(0x12340000, body));
  return reader.Load(stream.p);
}

TEST(PersistArchiveTest, StringsAreCountedWithTheirTerminator) {
  CString abc("abc");
  EXPECT_EQ(Stored([&](CPersistArchive& a) { return a.TransferString(&abc); }),
            (std::vector<BYTE>{4, 0, 0, 0, 'a', 'b', 'c', 0}));
  EXPECT_EQ(Stored([](CPersistArchive& a) { return a.TransferString(nullptr); }), (std::vector<BYTE>{0, 0, 0, 0}));
  CString empty;
  EXPECT_EQ(Stored([&](CPersistArchive& a) { return a.TransferString(&empty); }), (std::vector<BYTE>{1, 0, 0, 0, 0}));

  struct Case {
    const char* name;
    std::vector<BYTE> body;
    HRESULT expected;
    const char* text;
  };
  const Case cases[] = {
      {"abc", {4, 0, 0, 0, 'a', 'b', 'c', 0}, S_OK, "abc"},
      {"count 0", {0, 0, 0, 0}, S_OK, ""},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}, S_OK, ""},
      {"stops at the first NUL", {5, 0, 0, 0, 'a', 0, 'c', 'd', 0}, S_OK, "a"},
      {"no terminator", {2, 0, 0, 0, 'h', 'i'}, S_OK, "hi"},
      {"longer than what remains", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}, STG_E_READFAULT, "unchanged"},
      {"count cut short", {4, 0}, STG_E_READFAULT, "unchanged"},
  };
  for (const Case& c : cases) {
    CString text("unchanged");
    EXPECT_EQ(Loaded(c.body, [&](CPersistArchive& a) { return a.TransferString(&text); }), c.expected) << c.name;
    EXPECT_STREQ(text, c.text) << c.name;
  }
}

TEST(PersistArchiveTest, BooleansAreOneByte) {
  std::int32_t five = 5;
  std::int32_t zero = 0;
  EXPECT_EQ(Stored([&](CPersistArchive& a) {
              HRESULT hr = a.TransferBool(&five);
              return FAILED(hr) ? hr : a.TransferBool(&zero);
            }),
            (std::vector<BYTE>{1, 0}));
  std::int32_t value = -1;
  EXPECT_EQ(Loaded({2}, [&](CPersistArchive& a) { return a.TransferBool(&value); }), S_OK);
  EXPECT_EQ(value, 2);
}

TEST(PersistArchiveTest, WideStringsAreTaskAllocated) {
  WCHAR text[] = u"h\u00e9";
  WCHAR* p = text;
  const std::vector<BYTE> stored = Stored([&](CPersistArchive& a) { return a.TransferWString(&p); });
  EXPECT_EQ(stored, (std::vector<BYTE>{4, 0, 0, 0, 'h', 0, 0xE9, 0}));
  WCHAR* none = nullptr;
  EXPECT_EQ(Stored([&](CPersistArchive& a) { return a.TransferWString(&none); }), (std::vector<BYTE>{0, 0, 0, 0}));

  WCHAR* loaded = nullptr;
  ASSERT_EQ(Loaded(stored, [&](CPersistArchive& a) { return a.TransferWString(&loaded); }), S_OK);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(std::u16string(loaded), u"h\u00e9");
  CoTaskMemFree(loaded);

  loaded = nullptr;
  EXPECT_EQ(Loaded({0xF0, 0xFF, 0xFF, 0x7F, 'a', 0}, [&](CPersistArchive& a) { return a.TransferWString(&loaded); }),
            STG_E_READFAULT);
  EXPECT_EQ(loaded, nullptr);

  kv::FailTaskAllocationForTesting(1);
  EXPECT_EQ(Loaded(stored, [&](CPersistArchive& a) { return a.TransferWString(&loaded); }), E_OUTOFMEMORY);
  kv::FailTaskAllocationForTesting(0);
  EXPECT_EQ(loaded, nullptr);
}

TEST(PersistArchiveTest, ArchiveWithoutStreamOrData) {
  CPersistArchive none(nullptr, TRUE, FALSE);
  std::int32_t v = 0;
  CString s;
  WCHAR* w = nullptr;
  TestObject child;
  EXPECT_EQ(none.Transfer(4, &v), E_FAIL);
  EXPECT_EQ(none.TransferBool(&v), E_FAIL);
  EXPECT_EQ(none.TransferString(&s), E_FAIL);
  EXPECT_EQ(none.TransferWString(&w), E_FAIL);
  EXPECT_EQ(none.TransferObject(&child), E_FAIL);
  Stream stream;
  CPersistArchive archive(stream.p, TRUE, FALSE);
  EXPECT_EQ(archive.Transfer(4, nullptr), E_POINTER);
  EXPECT_EQ(archive.TransferBool(nullptr), E_POINTER);
  EXPECT_EQ(archive.TransferWString(nullptr), E_POINTER);
  EXPECT_EQ(archive.TransferObject(nullptr), E_POINTER);
}

// ---- stream failures -------------------------------------------------------------------------

// A memory stream whose n-th write fails with STG_E_MEDIUMFULL, or writes short.
class FaultyStream : public IStream {
 public:
  FaultyStream(int failAt, bool shortWrite) : m_failAt(failAt), m_short(shortWrite) {
    CreateStreamOnHGlobal(nullptr, TRUE, &m_inner);
  }
  ~FaultyStream() { m_inner->Release(); }
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return m_inner->QueryInterface(iid, ppv); }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER at{};
    m_inner->Seek(zero, STREAM_SEEK_CUR, &at);
    if (at.QuadPart + cb > readLimit) {
      if (read != nullptr) *read = 0;
      return STG_E_ACCESSDENIED;
    }
    return m_inner->Read(pv, cb, read);
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    if (++m_writes == m_failAt) {
      if (!m_short) return STG_E_MEDIUMFULL;
      cb /= 2;
    }
    return m_inner->Write(pv, cb, written);
  }
  HRESULT Seek(LARGE_INTEGER m, DWORD o, ULARGE_INTEGER* n) override { return m_inner->Seek(m, o, n); }
  HRESULT SetSize(ULARGE_INTEGER s) override { return m_inner->SetSize(s); }
  HRESULT CopyTo(IStream* t, ULARGE_INTEGER cb, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override {
    return m_inner->CopyTo(t, cb, r, w);
  }
  HRESULT Commit(DWORD f) override { return m_inner->Commit(f); }
  HRESULT Revert() override { return m_inner->Revert(); }
  HRESULT LockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override { return m_inner->LockRegion(o, cb, t); }
  HRESULT UnlockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override {
    return m_inner->UnlockRegion(o, cb, t);
  }
  HRESULT Stat(STATSTG* s, DWORD f) override { return m_inner->Stat(s, f); }
  HRESULT Clone(IStream** c) override { return m_inner->Clone(c); }

  // A read that would reach past this offset fails, reading nothing.
  ULONGLONG readLimit = ~0ULL;
  int Writes() const { return m_writes; }

 private:
  IStream* m_inner = nullptr;
  int m_failAt;
  bool m_short;
  int m_writes = 0;
};

TEST(PersistStreamFailureTest, EveryFailingWriteEndsInItsErrorAndTheObjectStaysDirty) {
  for (bool shortWrite : {false, true}) {
    for (int failAt = 1;; ++failAt) {
      TestObject object(1);
      object.body = Fields(3);
      object.SetDirty();
      FaultyStream stream(failAt, shortWrite);
      const HRESULT hr = object.Save(&stream, TRUE);
      if (hr == S_OK) {
        EXPECT_EQ(object.IsDirty(), S_FALSE);
        EXPECT_GT(failAt, 9);  // 3 headers of 2 writes, then 3 fields, then 2 final lengths
        break;
      }
      EXPECT_EQ(hr, shortWrite ? STG_E_WRITEFAULT : STG_E_MEDIUMFULL) << failAt;
      EXPECT_EQ(object.IsDirty(), S_OK) << failAt;
      ASSERT_LT(failAt, 100);
    }
  }
}

TEST(PersistStreamFailureTest, AReadFaultEndsTheLoadAtTheFieldThatReachesIt) {
  TestObject writer;
  writer.body = Fields(50);
  FaultyStream stream(0, false);
  ASSERT_EQ(writer.Save(&stream, TRUE), S_OK);
  // Limit -> fields read before the fault: in the header, inside field 10, at the last byte.
  const std::pair<ULONGLONG, std::size_t> cases[] = {{5, 0}, {12 + 4 * 10 + 2, 10}, {211, 49}};
  for (const auto& [limit, fieldsRead] : cases) {
    std::vector<std::int32_t> loaded;
    TestObject reader;
    reader.body = Fields(50, &loaded);
    stream.readLimit = limit;
    LARGE_INTEGER zero{};
    stream.Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(reader.Load(&stream), STG_E_ACCESSDENIED) << limit;
    EXPECT_EQ(loaded.size(), fieldsRead) << limit;
  }
}

// ---- bodies larger than the reader's block ---------------------------------------------------

// One byte (so no later field is aligned), 100,000 int32 fields, a text of 300,000 characters and
// a child object: the fields straddle block boundaries and the text is longer than a block.
TEST(PersistReaderTest, LargeBodiesLoadWholeAndLeaveTheStreamAfterTheChunk) {
  constexpr int kFields = 100000;
  const CString text(std::string(300000, 'x').append("end").c_str());
  TestObject child(0, kOtherClass);
  child.body = Fields(2);
  TestObject writer;
  writer.body = [&](WORD, CPersistArchive* a) {
    BYTE first = 0xAB;
    HRESULT hr = a->Transfer(1, &first);
    for (std::int32_t i = 0; i < kFields && SUCCEEDED(hr); ++i) {
      std::int32_t v = i * 7;
      hr = a->Transfer(4, &v);
    }
    CString copy = text;
    if (SUCCEEDED(hr)) hr = a->TransferString(&copy);
    return SUCCEEDED(hr) ? a->TransferObject(&child) : hr;
  };
  Stream stream;
  ASSERT_EQ(writer.Save(stream.p, TRUE), S_OK);
  std::int32_t trailer = 0x600D;
  stream.p->Write(&trailer, 4, nullptr);
  const ULONGLONG chunkEnd = stream.Position() - 4;

  std::vector<std::int32_t> childFields;
  TestObject childReader(0, kOtherClass);
  childReader.body = Fields(2, &childFields);
  BYTE first = 0;
  std::vector<std::int32_t> fields;
  CString loadedText;
  TestObject reader;
  reader.body = [&](WORD, CPersistArchive* a) {
    HRESULT hr = a->Transfer(1, &first);
    for (int i = 0; i < kFields && SUCCEEDED(hr); ++i) {
      std::int32_t v = 0;
      hr = a->Transfer(4, &v);
      fields.push_back(v);
    }
    if (SUCCEEDED(hr)) hr = a->TransferString(&loadedText);
    return SUCCEEDED(hr) ? a->TransferObject(&childReader) : hr;
  };
  stream.SeekTo(0);
  ASSERT_EQ(reader.Load(stream.p), S_OK);
  EXPECT_EQ(first, 0xAB);
  ASSERT_EQ(fields.size(), static_cast<std::size_t>(kFields));
  for (int i = 0; i < kFields; ++i) ASSERT_EQ(fields[i], i * 7) << i;
  EXPECT_TRUE(loadedText == text);
  EXPECT_EQ(childFields, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(stream.Position(), chunkEnd) << "the stream stands right after the chunk";
  std::int32_t after = 0;
  ULONG read = 0;
  ASSERT_EQ(stream.p->Read(&after, 4, &read), S_OK);
  EXPECT_EQ(after, 0x600D);
}

// ---- gathered writes -------------------------------------------------------------------------

// The bytes and final position of a save into `stream` that already holds `before` and is at `at`.
std::pair<std::vector<BYTE>, ULONGLONG> SavedInto(IStream* stream, CQVSPersistStream& object,
                                                  const std::vector<BYTE>& before, ULONGLONG at) {
  if (!before.empty()) stream->Write(before.data(), static_cast<ULONG>(before.size()), nullptr);
  LARGE_INTEGER move;
  move.QuadPart = static_cast<LONGLONG>(at);
  stream->Seek(move, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(object.Save(stream, TRUE), S_OK);
  ULARGE_INTEGER end{};
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_CUR, &end);
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::vector<BYTE> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (!bytes.empty()) stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  return {bytes, end.QuadPart};
}

// A stream of a layer above that asks for its saves' writes to be gathered. As the framework's
// file does, a new size puts it at its new end.
class GatheringStream final : public FaultyStream, public kv::persist::GatheredWriteTarget {
 public:
  GatheringStream() : FaultyStream(0, false) {}
  HRESULT SetSize(ULARGE_INTEGER size) override {
    const HRESULT hr = FaultyStream::SetSize(size);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size.QuadPart);
    if (SUCCEEDED(hr)) FaultyStream::Seek(end, STREAM_SEEK_SET, nullptr);
    return hr;
  }
};

// A save into the layer's memory and file streams, or into a stream that asks for it, gathers its
// writes; a stream that merely wraps a memory stream gets every field as a write of its own. All
// must end with the same bytes, the same size and the same position, whatever the stream held and
// wherever the save began.
TEST(PersistWriterTest, GatheredWritesLeaveWhatFieldByFieldWritesLeave) {
  TestObject emptyChild(0, kOtherClass);
  TestObject child(0, kOtherClass);
  child.body = Fields(3);
  std::vector<ULONGLONG> seen;
  struct Case {
    const char* name;
    WORD version;
    std::function<HRESULT(WORD, CPersistArchive*)> body;
  };
  const Case objects[] = {
      {"empty", 0, nullptr},
      {"small", 0, Fields(5)},
      {"larger than a block, with children", 1,
       [&](WORD version, CPersistArchive* a) {
         HRESULT hr = a->TransferObject(&emptyChild);
         for (std::int32_t i = 0; i < (version == 0 ? 3 : 90000) && SUCCEEDED(hr); ++i) {
           BYTE b = static_cast<BYTE>(i);
           std::int32_t v = i;
           if (SUCCEEDED(hr = a->Transfer(1, &b))) hr = a->Transfer(4, &v);
         }
         return SUCCEEDED(hr) ? a->TransferObject(&child) : hr;
       }},
      // Chunks of many sizes, empty ones among them, over several blocks: lengths go back over
      // headers that already went out.
      {"many children over several blocks", 0,
       [&](WORD, CPersistArchive* a) {
         HRESULT hr = S_OK;
         for (int i = 0; i < 900 && SUCCEEDED(hr); ++i) {
           TestObject part(0, kOtherClass);
           part.body = Fields((i * 37) % 500);
           hr = a->TransferObject(&part);
         }
         return hr;
       }},
      // A chunk taken back at the end, as an empty one is: the stream shrinks again and the next
      // bytes go where the chunk began.
      {"taking a chunk back", 0,
       [&](WORD, CPersistArchive* a) {
         HRESULT hr = Fields(4)(0, a);
         IStream* s = a->GetStream();
         LARGE_INTEGER move{};
         ULARGE_INTEGER start{};
         if (SUCCEEDED(hr)) hr = s->Seek(move, STREAM_SEEK_CUR, &start);
         const BYTE header[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
         if (SUCCEEDED(hr)) hr = a->Transfer(12, const_cast<BYTE*>(header));
         STATSTG stat{};
         if (SUCCEEDED(hr)) hr = s->Stat(&stat, STATFLAG_NONAME);
         if (SUCCEEDED(hr)) hr = s->SetSize(start);
         move.QuadPart = static_cast<LONGLONG>(start.QuadPart);
         if (SUCCEEDED(hr)) hr = s->Seek(move, STREAM_SEEK_SET, nullptr);
         return SUCCEEDED(hr) ? Fields(6)(0, a) : hr;
       }},
      // What the stream says of itself mid-way: its size, its end, the bytes under a field.
      {"asking the stream mid-way", 0,
       [&](WORD, CPersistArchive* a) {
         std::int32_t v = 0x11223344;
         HRESULT hr = a->Transfer(4, &v);
         IStream* s = a->GetStream();
         STATSTG stat{};
         if (SUCCEEDED(hr)) hr = s->Stat(&stat, STATFLAG_NONAME);
         seen.push_back(stat.cbSize.QuadPart);
         LARGE_INTEGER move{};
         ULARGE_INTEGER here{};
         ULARGE_INTEGER end{};
         if (SUCCEEDED(hr)) hr = s->Seek(move, STREAM_SEEK_CUR, &here);
         if (SUCCEEDED(hr)) hr = s->Seek(move, STREAM_SEEK_END, &end);
         seen.push_back(end.QuadPart);
         move.QuadPart = static_cast<LONGLONG>(here.QuadPart) - 4;
         std::int32_t back = 0;
         ULONG read = 0;
         if (SUCCEEDED(hr)) hr = s->Seek(move, STREAM_SEEK_SET, nullptr);
         if (SUCCEEDED(hr)) hr = s->Read(&back, 4, &read);
         seen.push_back(static_cast<ULONGLONG>(back));
         return SUCCEEDED(hr) ? a->Transfer(4, &v) : hr;
       }},
  };
  const std::vector<BYTE> lots(600000, 0xEE);
  const std::pair<std::vector<BYTE>, ULONGLONG> starts[] = {{{}, 0}, {{1, 2, 3}, 3}, {lots, 5}, {{9}, 7}};
  for (const Case& c : objects) {
    for (const auto& [before, at] : starts) {
      TestObject object(c.version);
      object.body = c.body;
      seen.clear();
      FaultyStream wrapped(0, false);
      const auto expected = SavedInto(&wrapped, object, before, at);
      const std::vector<ULONGLONG> expectedSeen = seen;
      seen.clear();
      Stream memory;
      EXPECT_EQ(SavedInto(memory.p, object, before, at), expected) << c.name << " at " << at;
      EXPECT_EQ(seen, expectedSeen) << c.name << " at " << at;

      seen.clear();
      kvtest::TempDir dir;
      IStream* file = nullptr;
      ASSERT_EQ(SHCreateStreamOnFileA(dir.File("o.bin").c_str(), STGM_CREATE | STGM_READWRITE, &file), S_OK);
      EXPECT_EQ(SavedInto(file, object, before, at), expected) << c.name << " at " << at << " (file)";
      EXPECT_EQ(seen, expectedSeen) << c.name << " at " << at << " (file)";
      file->Release();

      seen.clear();
      GatheringStream gathering;
      EXPECT_EQ(SavedInto(&gathering, object, before, at), expected) << c.name << " at " << at << " (asking)";
      EXPECT_EQ(seen, expectedSeen) << c.name << " at " << at << " (asking)";
      if (wrapped.Writes() > 1000) {
        EXPECT_LT(gathering.Writes() * 100, wrapped.Writes()) << c.name << " at " << at;
      }
    }
  }
}

TEST(PersistWriterTest, AGatheredWriteThatFailsIsTheSavesResult) {
  // A fixed block cannot grow: 20 bytes cannot take a 32-byte chunk.
  HGLOBAL block = GlobalAlloc(GPTR, 20);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
  TestObject object;
  object.body = Fields(5);
  object.SetDirty();
  EXPECT_EQ(object.Save(stream, TRUE), STG_E_MEDIUMFULL);
  EXPECT_EQ(object.IsDirty(), S_OK);
  stream->Release();
}

// A block of a large save into a file that fails to go out, the first, one in the middle or the
// last, is the save's result, and the object stays dirty.
TEST(PersistWriterTest, AFileWriteThatFailsMidSaveIsTheSavesResult) {
  for (const rlim_t limit : {rlim_t{1000}, rlim_t{400000}, rlim_t{990000}}) {
    TestObject object;
    object.body = Fields(250000);  // a million bytes: four blocks
    kvtest::TempDir dir;
    IStream* file = nullptr;
    ASSERT_EQ(SHCreateStreamOnFileA(dir.File("o.bin").c_str(), STGM_CREATE | STGM_READWRITE, &file), S_OK);
    object.SetDirty();
    HRESULT hr = S_OK;
    {
      const kvtest::FileSizeLimit cap(limit);
      hr = object.Save(file, TRUE);
    }
    EXPECT_EQ(hr, STG_E_MEDIUMFULL) << limit;
    EXPECT_EQ(object.IsDirty(), S_OK) << limit;
    file->Release();
  }
  // Only the first block fails: the limit is lifted before the rest go out, and the failure
  // still sticks.
  TestObject object;
  std::optional<kvtest::FileSizeLimit> cap;
  cap.emplace(1000);
  object.body = [&](WORD, CPersistArchive* a) {
    for (std::int32_t i = 0; i < 250000; ++i) {
      if (i == 170000) cap.reset();
      const HRESULT hr = a->Transfer(4, &i);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  };
  kvtest::TempDir dir;
  IStream* file = nullptr;
  ASSERT_EQ(SHCreateStreamOnFileA(dir.File("o.bin").c_str(), STGM_CREATE | STGM_READWRITE, &file), S_OK);
  EXPECT_EQ(object.Save(file, TRUE), STG_E_MEDIUMFULL);
  cap.reset();
  file->Release();
}

// A file stream reads short with S_FALSE at its end: a chunk at the end of a file loads.
TEST(PersistReaderTest, AChunkAtTheEndOfAFileLoads) {
  kvtest::TempDir dir;
  const std::string path = dir.File("object.bin");
  TestObject writer;
  writer.body = Fields(5);
  IStream* out = nullptr;
  ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_CREATE | STGM_WRITE, &out), S_OK);
  ASSERT_EQ(writer.Save(out, TRUE), S_OK);
  out->Release();

  IStream* in = nullptr;
  ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_READ, &in), S_OK);
  std::vector<std::int32_t> loaded;
  TestObject reader;
  reader.body = Fields(5, &loaded);
  EXPECT_EQ(reader.Load(in), S_OK);
  EXPECT_EQ(loaded, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  LARGE_INTEGER zero{};
  ULARGE_INTEGER at{};
  in->Seek(zero, STREAM_SEEK_CUR, &at);
  EXPECT_EQ(at.QuadPart, 32u);
  in->Release();
}

// ---- the sizing stream -----------------------------------------------------------------------

TEST(NullWriteStreamTest, CountsHowFarWritesReach) {
  NullWriteStream stream;
  BYTE data[10] = {};
  ULONG written = 0;
  ASSERT_EQ(stream.Write(data, 10, &written), S_OK);
  EXPECT_EQ(written, 10u);
  ULARGE_INTEGER at{};
  LARGE_INTEGER move;
  move.QuadPart = 4;
  ASSERT_EQ(stream.Seek(move, STREAM_SEEK_SET, &at), S_OK);
  ASSERT_EQ(stream.Write(data, 2, nullptr), S_OK);
  EXPECT_EQ(stream.GetPosition(), 6u);
  EXPECT_EQ(stream.GetSize(), 10u);

  STATSTG stat{};
  ASSERT_EQ(stream.Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 10u);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  ASSERT_NE(stat.pwcsName, nullptr);
  EXPECT_EQ(std::u16string(stat.pwcsName), u"NullWriteStream");
  CoTaskMemFree(stat.pwcsName);
  ASSERT_EQ(stream.Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.pwcsName, nullptr);

  move.QuadPart = 5;
  ASSERT_EQ(stream.Seek(move, STREAM_SEEK_END, &at), S_OK);  // seeking past the end also reaches
  EXPECT_EQ(at.QuadPart, 15u);
  EXPECT_EQ(stream.GetSize(), 15u);
  move.QuadPart = -16;
  EXPECT_EQ(stream.Seek(move, STREAM_SEEK_CUR, &at), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream.Seek(move, 3, &at), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream.Seek(move, STREAM_SEEK_SET, nullptr), STG_E_INVALIDPOINTER);
  EXPECT_EQ(stream.Read(data, 1, nullptr), E_NOTIMPL);

  void* p = nullptr;
  EXPECT_EQ(stream.QueryInterface(IID_ISequentialStream, &p), S_OK);
  EXPECT_EQ(stream.QueryInterface(IID_IPersistStreamInit, &p), E_NOTIMPL);
}

}  // namespace
