#include "views/console/quadex/quadexchunks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/framework/recordio.h"
#include "core/midiecho.h"
#include "core/seqbag.h"
#include "platform/com/hglobal.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/memfile.h"

namespace kv::quadex {

namespace {

constexpr int kStatusOk = 21;

// The first 16 bytes of a chunk as a GUID; false when it holds fewer.
bool ChunkGuid(const CSeqBag* bag, GUID* out) {
  if (bag == nullptr || bag->GetData() == nullptr || bag->GetSize() < 16) return false;
  *out = kv::rec::DecodeGuid(bag->GetData());
  return true;
}

BOOL WriteGuidChunk(CSeqBagSet* bags, const char* name, const GUID& guid) {
  BYTE bytes[16];
  kv::rec::EncodeGuid(bytes, guid);
  return WriteChunk(bags, name, bytes, sizeof bytes);
}

}  // namespace

std::string NumberedChunk(const char* base, int number) { return std::string(base) + " " + std::to_string(number); }

CSeqBag* FindChunk(CSeqBagSet* bags, const char* name) {
  CSeqBag* bag = nullptr;
  if (bags == nullptr || name == nullptr || !bags->Find(name, &bag)) return nullptr;
  return bag;
}

BOOL WriteChunk(CSeqBagSet* bags, const char* name, const void* data, std::uint32_t size) {
  if (bags == nullptr || name == nullptr) return FALSE;
  CSeqBag* bag = FindChunk(bags, name);
  if (bag == nullptr) {
    bag = CSeqBag::Create();
    if (bag == nullptr) return FALSE;
    bag->SetName(name);
    if (!bags->Add(bag)) {
      CSeqBag::Destroy(bag);
      return FALSE;
    }
  }
  return bag->SetData(data, size) ? TRUE : FALSE;
}

void MoveChunk(CSeqBagSet* bags, const char* from, const char* to) {
  CSeqBag* old = FindChunk(bags, from);
  if (old == nullptr) return;
  // The copy is made before `from` goes, so a failed copy loses nothing stored.
  if (!WriteChunk(bags, to, old->GetData(), old->GetSize())) return;
  bags->Remove(from, 1);
}

BOOL SaveVersion(CSeqBagSet* bags, int number) {
  return WriteGuidChunk(bags, NumberedChunk(kChunkVersion, number).c_str(), GUID_QuadexStateCurrent);
}

BOOL LoadVersion(CSeqBagSet* bags, int number, GUID* version) {
  *version = GUID_QuadexStateCurrent;
  if (CSeqBag* old = FindChunk(bags, kChunkVersion)) {
    const BOOL ok = old->GetSize() != 0 ? TRUE : FALSE;
    ChunkGuid(old, version);
    bags->Remove(kChunkVersion, 1);
    return ok;
  }
  CSeqBag* bag = FindChunk(bags, NumberedChunk(kChunkVersion, number).c_str());
  if (bag == nullptr) return TRUE;
  if (bag->GetSize() == 0) return FALSE;
  ChunkGuid(bag, version);
  return TRUE;
}

BOOL SaveSystemClsid(CSeqBagSet* bags, const GUID& clsid) { return WriteGuidChunk(bags, kChunkSystemClsid, clsid); }

void ConvertOldChunks(CSeqBagSet* bags, int number, const GUID& hardware, GUID* version) {
  if (*version != GUID_QuadexStateOld) return;
  *version = GUID_QuadexStateCurrent;
  GUID owner{};
  if (!ChunkGuid(FindChunk(bags, kChunkSystemClsid), &owner) || owner != hardware) return;
  bags->Remove(kChunkSystemClsid, 1);
  for (const char* base : {kChunkStrips, kChunkGroups, kChunkRemote, kChunkConfig})
    MoveChunk(bags, base, NumberedChunk(base, number).c_str());
}

HRESULT SaveAutoDoc(CSeqBagSet* bags, const char* name, IPersistStream* document) {
  if (document == nullptr) return E_UNEXPECTED;
  IStream* stream = nullptr;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (FAILED(hr) || stream == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  hr = document->Save(stream, TRUE);
  HGLOBAL block = nullptr;
  if (SUCCEEDED(hr)) hr = GetHGlobalFromStream(stream, &block);
  if (SUCCEEDED(hr) && block != nullptr) {
    // The image is what was written; the block may have grown beyond it.
    ULARGE_INTEGER end{};
    LARGE_INTEGER zero{};
    hr = stream->Seek(zero, STREAM_SEEK_END, &end);
    const SIZE_T size = std::min<SIZE_T>(::GlobalSize(block), static_cast<SIZE_T>(end.QuadPart));
    if (SUCCEEDED(hr) && size > 0) {
      const void* bytes = ::GlobalLock(block);
      if (bytes == nullptr) hr = E_OUTOFMEMORY;
      else if (!WriteChunk(bags, name, bytes, static_cast<std::uint32_t>(size))) hr = E_OUTOFMEMORY;
      if (bytes != nullptr) ::GlobalUnlock(block);
    }
  }
  stream->Release();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT LoadAutoDoc(CSeqBagSet* bags, const char* name, IPersistStream* document) {
  if (document == nullptr) return E_UNEXPECTED;
  CSeqBag* bag = FindChunk(bags, name);
  if (bag == nullptr) return S_FALSE;
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bag->GetSize());
  if (block == nullptr) return E_OUTOFMEMORY;
  if (bag->GetSize() > 0) {
    void* bytes = ::GlobalLock(block);
    if (bytes == nullptr) {
      ::GlobalFree(block);
      return E_OUTOFMEMORY;
    }
    std::memcpy(bytes, bag->GetData(), bag->GetSize());
    ::GlobalUnlock(block);
  }
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || stream == nullptr) {
    ::GlobalFree(block);
    return E_OUTOFMEMORY;
  }
  // The stream owns the block from here and frees it once, when it goes.
  const HRESULT hr = document->Load(stream);
  stream->Release();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT SaveRemoteControl(CSeqBagSet* bags, const char* name, CRemoteControlMgr* manager, CSeq* seq) {
  if (manager == nullptr || seq == nullptr) return E_POINTER;
  CMemFile file(1024);
  int status = kStatusOk;
  HRESULT hr = S_OK;
  try {
    hr = manager->Save(&file, seq, &status);
  } catch (const CFileException&) {
    hr = E_FAIL;
  }
  if (FAILED(hr) || status != kStatusOk) return E_FAIL;
  const auto size = static_cast<std::uint32_t>(file.GetLength());
  BYTE* bytes = file.Detach();
  const BOOL stored = size == 0 || WriteChunk(bags, name, bytes, size);
  std::free(bytes);
  return stored ? S_OK : E_OUTOFMEMORY;
}

HRESULT LoadRemoteControl(CSeqBagSet* bags, const char* name, CRemoteControlMgr* manager, CSeq* seq) {
  if (manager == nullptr || seq == nullptr) return E_POINTER;
  CSeqBag* bag = FindChunk(bags, name);
  if (bag == nullptr || bag->GetSize() == 0 || bag->GetData() == nullptr) return S_FALSE;
  // Every record takes at least one byte: a larger count is damage, refused before any is read.
  if (bag->GetSize() < 4) return E_FAIL;
  std::uint32_t count = 0;
  std::memcpy(&count, bag->GetData(), 4);
  if (count > bag->GetSize() - 4) return E_FAIL;
  CMemFile file(const_cast<BYTE*>(bag->GetData()), bag->GetSize());
  int status = kStatusOk;
  try {
    manager->Load(&file, seq, &status, nullptr);
  } catch (const CFileException&) {
    return E_FAIL;
  }
  return status == kStatusOk ? S_OK : E_FAIL;
}

BOOL WriteViewData(CFile* file, const QuadexViewData& data) {
  try {
    WINDOWPLACEMENT placement = data.placement;
    placement.length = sizeof(WINDOWPLACEMENT);
    kv::rec::WritePlacement(file, placement);
    for (DWORD v : {data.showPlayback, data.showRecord, data.peakOnly, data.refreshMs, data.stripOption,
                    data.stripCount, DWORD{0}, DWORD{0}})
      kv::rec::WriteDword(file, v);
    kv::rec::WriteGuid(file, data.clsid);
  } catch (const CFileException&) {
    return FALSE;
  }
  return TRUE;
}

BOOL ReadViewData(CFile* file, QuadexViewData* out) {
  QuadexViewData read;
  try {
    read.placement = kv::rec::ReadPlacement(file);
    DWORD* fields[] = {&read.showPlayback, &read.showRecord, &read.peakOnly, &read.refreshMs, &read.stripOption,
                       &read.stripCount};
    for (DWORD* field : fields) *field = kv::rec::ReadDword(file);
    kv::rec::ReadDword(file);
    kv::rec::ReadDword(file);
    read.clsid = kv::rec::ReadGuid(file);
  } catch (const CFileException&) {
    return FALSE;
  }
  *out = read;
  return TRUE;
}

}  // namespace kv::quadex
