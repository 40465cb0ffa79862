// Named data bags: opaque blocks of bytes that other parts of the program store with a project
// (console and window layouts, file statistics, records taken over from legacy work files)
// without the model knowing their contents.
//
// CSeqBag is one bag: a name of at most 31 characters and a malloc'd data block it owns.
// CSeqBagSet is the persisted set that the sequence owns; it owns its bags, and names are unique
// within it (compared case-sensitively). Used on the user-interface thread; no lock.
#pragma once

#include <cstdint>

#include "base/collections.h"
#include "base/persist.h"

class CFile;

class CSeqBag {
 public:
  static constexpr int kNameSize = 32;

  // A new empty bag (name "", no data); null when memory runs out.
  static CSeqBag* Create();
  // The same name and a copy of the data; null (nothing left behind) when memory runs out.
  CSeqBag* Clone() const;
  // Frees the data and the bag; null is ignored.
  static void Destroy(CSeqBag* bag);

  const char* GetName() const { return m_name; }
  // Copies the name; a longer name is cut to 31 characters, null gives "".
  void SetName(const char* name);
  std::uint32_t GetSize() const { return m_size; }
  const BYTE* GetData() const { return m_data; }
  // Replaces the data with a copy of the bytes (none for a count of 0). 0 when the copy cannot be
  // allocated (the bag then holds no data), else 1.
  int SetData(const void* bytes, std::uint32_t count);
  // Fills the bag with count bytes from one read of the legacy file. 1 on success; otherwise the
  // bag holds no data and the result is 0 (also for a count of 0 or less). A count beyond what the
  // file still holds is refused before anything is allocated or read.
  int ReadData(CFile* file, int count);

  // Version 0 (else 0x8CA2000B): the 32 name bytes, the size, the data. Loading terminates the
  // name and refuses a size larger than what remains of the chunk.
  [[nodiscard]] HRESULT Persist(DWORD version, CPersistArchive* archive);

 private:
  CSeqBag() = default;
  ~CSeqBag() = default;
  CSeqBag(const CSeqBag&) = delete;
  CSeqBag& operator=(const CSeqBag&) = delete;
  void FreeData();

  char m_name[kNameSize] = {};
  std::uint32_t m_size = 0;
  BYTE* m_data = nullptr;
};

class CSeqBagSet : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1013;

  CSeqBagSet();
  ~CSeqBagSet() override;
  CSeqBagSet(const CSeqBagSet&) = delete;
  CSeqBagSet& operator=(const CSeqBagSet&) = delete;

  // 0 when a bag of that name is present (the caller keeps the bag); else the set takes the bag
  // at index 0 and returns 1.
  int Add(CSeqBag* bag);
  // 0 when no bag has the name; else the bag leaves the set and is destroyed, or with
  // destroy 0 handed to the caller; 1.
  int Remove(const char* name, int destroy);
  void RemoveAll(int destroy);
  // 1 when found (the bag through out when given), else 0.
  int Find(const char* name, CSeqBag** out = nullptr) const;
  // Adds a clone of each bag of the other set; 0 (stopping there) when a clone cannot be made or
  // its name is present already; else 1. The set is not emptied first.
  int CopyFrom(const CSeqBagSet& other);

  int GetCount() const { return m_bags.GetCount(); }
  // Unchecked: 0 <= index < GetCount().
  CSeqBag* GetAt(int index) const { return m_bags.GetItem(index); }

  // Version 0: the count, then each bag in index order. Loading adds each bag at the front, so
  // the set ends in the reverse of the stored order; a name met twice is a format error.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

 private:
  KVArray<CSeqBag*> m_bags{16, 0, TRUE};
};
