#include "core/seqbag.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/legacyfile.h"
#include "platform/mfc/file.h"

// ---- CSeqBag ---------------------------------------------------------------------------------

CSeqBag* CSeqBag::Create() { return new (std::nothrow) CSeqBag(); }

CSeqBag* CSeqBag::Clone() const {
  CSeqBag* bag = Create();
  if (bag == nullptr) return nullptr;
  std::memcpy(bag->m_name, m_name, kNameSize);
  if (m_size > 0 && !bag->SetData(m_data, m_size)) {
    Destroy(bag);
    return nullptr;
  }
  return bag;
}

void CSeqBag::Destroy(CSeqBag* bag) {
  if (bag == nullptr) return;
  bag->FreeData();
  delete bag;
}

void CSeqBag::FreeData() {
  std::free(m_data);
  m_data = nullptr;
  m_size = 0;
}

void CSeqBag::SetName(const char* name) {
  std::memset(m_name, 0, kNameSize);
  if (name == nullptr) return;
  std::strncpy(m_name, name, kNameSize - 1);
}

int CSeqBag::SetData(const void* bytes, std::uint32_t count) {
  FreeData();
  if (count == 0) return 1;
  if (bytes == nullptr) return 0;
  m_data = static_cast<BYTE*>(std::malloc(count));
  if (m_data == nullptr) return 0;
  std::memcpy(m_data, bytes, count);
  m_size = count;
  return 1;
}

int CSeqBag::ReadData(CFile* file, int count) {
  FreeData();
  if (count <= 0 || file == nullptr) return 0;
  // The count comes from the file: one beyond what it still holds is refused before allocating.
  if (static_cast<ULONGLONG>(count) > kv::BytesLeftInFile(file)) return 0;
  auto* block = static_cast<BYTE*>(std::malloc(static_cast<std::size_t>(count)));
  if (block == nullptr) return 0;
  if (file->Read(block, static_cast<UINT>(count)) != static_cast<UINT>(count)) {
    std::free(block);
    return 0;
  }
  m_data = block;
  m_size = static_cast<std::uint32_t>(count);
  return 1;
}

HRESULT CSeqBag::Persist(DWORD version, CPersistArchive* archive) {
  if (version != 0) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr;
  if (archive->IsStoring()) {
    std::uint32_t size = m_size;
    if (FAILED(hr = archive->Transfer(kNameSize, m_name))) return hr;
    if (FAILED(hr = archive->Transfer(4, &size))) return hr;
    return size > 0 ? archive->Transfer(size, m_data) : S_OK;
  }
  FreeData();
  if (FAILED(hr = archive->Transfer(kNameSize, m_name))) return hr;
  m_name[kNameSize - 1] = '\0';  // a stored name may lack its terminator
  std::uint32_t size = 0;
  if (FAILED(hr = archive->Transfer(4, &size))) return hr;
  if (size == 0) return S_OK;
  if (FAILED(hr = archive->CheckCount(size, 1))) return hr;
  auto* block = static_cast<BYTE*>(std::malloc(size));
  if (block == nullptr) return E_OUTOFMEMORY;
  if (FAILED(hr = archive->Transfer(size, block))) {
    std::free(block);
    return hr;
  }
  m_data = block;
  m_size = size;
  return S_OK;
}

// ---- CSeqBagSet ------------------------------------------------------------------------------

CSeqBagSet::CSeqBagSet() : CQVSPersistObject(MakePersistId(kClassId, 0)) {}

CSeqBagSet::~CSeqBagSet() { RemoveAll(TRUE); }

int CSeqBagSet::Add(CSeqBag* bag) {
  if (bag == nullptr || Find(bag->GetName())) return 0;
  return m_bags.InsertAt(0, bag);
}

int CSeqBagSet::Remove(const char* name, int destroy) {
  if (name == nullptr) return 0;
  for (int i = 0; i < m_bags.GetCount(); ++i) {
    CSeqBag* bag = m_bags.GetItem(i);
    if (std::strncmp(bag->GetName(), name, CSeqBag::kNameSize) == 0) {
      m_bags.RemoveAt(i);
      if (destroy) CSeqBag::Destroy(bag);
      return 1;
    }
  }
  return 0;
}

void CSeqBagSet::RemoveAll(int destroy) {
  while (m_bags.GetCount() > 0) {
    CSeqBag* bag = m_bags.GetItem(0);
    m_bags.RemoveAt(0);
    if (destroy) CSeqBag::Destroy(bag);
  }
}

int CSeqBagSet::Find(const char* name, CSeqBag** out) const {
  if (name == nullptr) return 0;
  for (int i = 0; i < m_bags.GetCount(); ++i) {
    CSeqBag* bag = m_bags.GetItem(i);
    if (std::strncmp(bag->GetName(), name, CSeqBag::kNameSize) == 0) {
      if (out != nullptr) *out = bag;
      return 1;
    }
  }
  return 0;
}

int CSeqBagSet::CopyFrom(const CSeqBagSet& other) {
  if (&other == this) return 1;
  for (int i = 0; i < other.GetCount(); ++i) {
    CSeqBag* clone = other.GetAt(i)->Clone();
    if (clone == nullptr) return 0;
    if (!Add(clone)) {
      CSeqBag::Destroy(clone);
      return 0;
    }
  }
  return 1;
}

HRESULT CSeqBagSet::Persist(DWORD persistId, CPersistArchive* archive) {
  const DWORD version = PersistIdVersion(persistId);
  if (version != 0) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr;
  if (archive->IsStoring()) {
    std::uint32_t count = static_cast<std::uint32_t>(m_bags.GetCount());
    if (FAILED(hr = archive->Transfer(4, &count))) return hr;
    for (int i = 0; i < m_bags.GetCount(); ++i) {
      if (FAILED(hr = m_bags.GetItem(i)->Persist(version, archive))) return hr;
    }
    return S_OK;
  }
  std::uint32_t count = 0;
  if (FAILED(hr = archive->Transfer(4, &count))) return hr;
  // Each stored bag takes at least its name and its size.
  if (FAILED(hr = archive->CheckCount(count, CSeqBag::kNameSize + 4))) return hr;
  for (std::uint32_t i = 0; i < count; ++i) {
    CSeqBag* bag = CSeqBag::Create();
    if (bag == nullptr) return E_OUTOFMEMORY;
    if (FAILED(hr = bag->Persist(version, archive))) {
      CSeqBag::Destroy(bag);
      return hr;
    }
    if (Find(bag->GetName())) {
      CSeqBag::Destroy(bag);
      return PERSIST_E_BADCONTENT;  // names are unique: the stored set is damaged
    }
    if (!m_bags.InsertAt(0, bag)) {
      CSeqBag::Destroy(bag);
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}
