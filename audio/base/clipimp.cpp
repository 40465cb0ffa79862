#include "audio/base/clipimp.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/fileref.h"
#include "platform/mfc/exceptions.h"

// ---- CRegion -----------------------------------------------------------------------------------

CRegion::CRegion(const CRegion& other)
    : m_lPosition(other.m_lPosition),
      m_lOffset(other.m_lOffset),
      m_lLength(other.m_lLength),
      m_pFileRef(other.m_pFileRef),
      m_bSelected(other.m_bSelected),
      m_lTag(other.m_lTag) {
  AddRef();
}

CRegion& CRegion::operator=(const CRegion& other) {
  if (this == &other) return *this;
  Release();
  m_lPosition = other.m_lPosition;
  m_lOffset = other.m_lOffset;
  m_lLength = other.m_lLength;
  m_pFileRef = other.m_pFileRef;
  m_bSelected = other.m_bSelected;
  m_lTag = other.m_lTag;
  AddRef();
  return *this;
}

void CRegion::SetFileRef(CFileRef* ref) {
  Release();
  m_pFileRef = ref;
  AddRef();
}

void CRegion::AddRef() {
  if (m_pFileRef != nullptr) m_pFileRef->AddRef();
}

void CRegion::Release() {
  if (m_pFileRef != nullptr) m_pFileRef->Release();
  m_pFileRef = nullptr;
}

BOOL CRegion::IsSilent() const { return m_pFileRef == nullptr || m_pFileRef->GetFile() == nullptr ? TRUE : FALSE; }

BOOL CRegion::Init(CAudDocument* document, const char* path) {
  CFileRef* ref = CFileRef::CreateExisting(document, path, 1);
  if (ref == nullptr) return FALSE;
  Release();
  m_pFileRef = ref;  // CreateExisting took the reference for us
  m_lOffset = 0;
  m_lPosition = 0;
  m_lLength = ref->GetFile() != nullptr ? ref->GetFile()->GetDuration() : 0;
  return TRUE;
}

BOOL CRegion::OpenOutput(const char* path, LONG sizeHint, const tWAVEFORMATEX* format) {
  if (format == nullptr) return FALSE;
  CFileRef* ref = CFileRef::CreateNew(path, format->nBlockAlign, sizeHint, 0);
  if (ref == nullptr) return FALSE;
  Release();
  m_pFileRef = ref;
  if (!SetWaveFormat(format)) {
    _theAudHR = AUDERR_FILEWRITE;
    return FALSE;
  }
  m_lPosition = m_lOffset = m_lLength = 0;
  return TRUE;
}

BOOL CRegion::CloseOutput() {
  IFile* file = m_pFileRef != nullptr ? m_pFileRef->GetFile() : nullptr;
  if (file == nullptr) return FALSE;
  HRESULT hr = S_OK;
  if (file->IsOpen()) hr = file->Close();
  if (SUCCEEDED(hr)) hr = file->Open(m_pFileRef->GetFileName(), 9, 2, 0);
  if (SUCCEEDED(hr)) hr = file->Close();
  if (FAILED(hr)) {
    _theAudHR = hr;
    return FALSE;
  }
  m_lLength = file->GetDuration();
  return TRUE;
}

BOOL CRegion::GetWaveFormat(tWAVEFORMATEX* buffer, int size) const {
  if (IsSilent()) {
    if (buffer != nullptr && size > 0) std::memset(buffer, 0, static_cast<std::size_t>(size));
    return TRUE;
  }
  return SUCCEEDED(m_pFileRef->GetFile()->GetWaveFormat(buffer, size)) ? TRUE : FALSE;
}

const tWAVEFORMATEX* CRegion::GetWaveFormat() const {
  return IsSilent() ? nullptr : m_pFileRef->GetFile()->GetWaveFormat();
}

BOOL CRegion::SetWaveFormat(const tWAVEFORMATEX* format) {
  if (format == nullptr || IsSilent()) return FALSE;
  return SUCCEEDED(m_pFileRef->GetFile()->SetWaveFormat(format)) ? TRUE : FALSE;
}

namespace {

constexpr LONG kRegionRecordBytes = 16;

bool ReadExact(CFile& file, void* buffer, UINT bytes) {
  try {
    return file.Read(buffer, bytes) == bytes;
  } catch (const CException&) {
    return false;
  }
}

bool WriteAll(CFile& file, const void* buffer, UINT bytes) {
  try {
    file.Write(buffer, bytes);
    return true;
  } catch (const CException&) {
    return false;
  }
}

// Bytes left behind the file's position; 0 when the file cannot tell.
ULONGLONG Remaining(CFile& file) {
  try {
    const ULONGLONG length = file.GetLength();
    const ULONGLONG position = file.GetPosition();
    return length > position ? length - position : 0;
  } catch (const CException&) {
    return 0;
  }
}

}  // namespace

BOOL CRegion::WriteTo(CEventArchive* archive) const {
  if (archive == nullptr || archive->GetFile() == nullptr) return FALSE;
  LONG number = 0;
  if (m_pFileRef != nullptr) {
    std::vector<CFileRef*>& list = archive->GetFileRefList();
    const LONG id = m_pFileRef->GetID();
    if (id <= 0 || static_cast<std::size_t>(id) > list.size() || list[static_cast<std::size_t>(id - 1)] != m_pFileRef) {
      list.push_back(m_pFileRef);
      m_pFileRef->SetID(static_cast<LONG>(list.size()));
    }
    number = m_pFileRef->GetID();
    if (m_lTag != 0) {
      // The bundle's appended take is always entry 2.
      if (list.size() == 1) list.push_back(nullptr);
      number = 2;
    }
  }
  const LONG record[4] = {number, m_lPosition, m_lOffset, m_lLength};
  if (!WriteAll(*archive->GetFile(), record, sizeof(record))) return FALSE;
  if (m_pFileRef != nullptr) m_pFileRef->SetArchived(TRUE);
  return TRUE;
}

BOOL CRegion::ReadFrom(CEventArchive* archive) {
  if (archive == nullptr || archive->GetFile() == nullptr) return FALSE;
  Release();
  LONG record[4];
  if (!ReadExact(*archive->GetFile(), record, sizeof(record))) return FALSE;
  return FromRecord(record, archive->GetFileRefList());
}

BOOL CRegion::FromRecord(const LONG record[4], const std::vector<CFileRef*>& list, FileFrames* last) {
  const LONG number = record[0];
  CFileRef* ref = number > 0 && static_cast<std::size_t>(number) <= list.size() ? list[static_cast<std::size_t>(number - 1)] : nullptr;
  if (ref != m_pFileRef) {
    if (m_pFileRef != nullptr) m_pFileRef->Release();
    m_pFileRef = ref;
    if (ref != nullptr) ref->AddRef();
  }
  m_lPosition = record[1];
  m_lOffset = record[2];
  m_lLength = record[3];
  // A record that would reach outside its file, or run backwards, is damage.
  if (m_lPosition < 0 || m_lLength < 0 || m_lOffset < 0) return FALSE;
  IFile* file = ref != nullptr ? ref->GetFile() : nullptr;
  if (file != nullptr) {
    LONG duration = 0;
    if (last != nullptr && last->ref == ref) {
      duration = last->frames;
    } else {
      duration = file->GetDuration();
      if (last != nullptr) *last = FileFrames{ref, duration};
    }
    if (static_cast<LONGLONG>(m_lOffset) + m_lLength > duration) return FALSE;
  }
  return TRUE;
}

// ---- CAudEventImp: the region list -------------------------------------------------------------

LONG CAudEventImp::NextKey() {
  static std::atomic<std::uint32_t> next{0};
  return static_cast<LONG>(++next);
}

CAudEventImp::CAudEventImp() : CGrowBuf(sizeof(CRegion), 1, TRUE) {}

CAudEventImp::CAudEventImp(const CAudEventImp& other) : CGrowBuf(sizeof(CRegion), 1, TRUE) {
  CopyFields(other);
  Copy(0, other, 0, other.GetCount());
}

CAudEventImp& CAudEventImp::operator=(const CAudEventImp& other) {
  if (this != &other) copyData(other, 1);
  return *this;
}

CAudEventImp::~CAudEventImp() {
  CAudEventImp::SetLength(0);
  m_transients.RemoveAll();
}

void CAudEventImp::CopyFields(const CAudEventImp& other) {
  m_bStretchable = other.m_bStretchable;
  m_nBeats = other.m_nBeats;
  m_dOrigBpm = other.m_dOrigBpm;
  m_dUTicksPerSample = other.m_dUTicksPerSample;
  m_llRelStart = other.m_llRelStart;
  m_llOrigRelStart = other.m_llOrigRelStart;
  m_bTransposable = other.m_bTransposable;
  m_nRefPitch = other.m_nRefPitch;
  m_dFinePitch = other.m_dFinePitch;
  m_bHasStretchHeader = other.m_bHasStretchHeader;
}

int CAudEventImp::copyData(const CAudEventImp& source, int withRegions) {
  if (this == &source) return 1;
  CopyFields(source);
  if (withRegions == 0) return 1;
  if (!SetLength(0)) return 0;
  return Copy(0, source, 0, source.GetCount());
}

LONG CAudEventImp::GetDuration() const {
  const int count = GetCount();
  return count > 0 ? GetRegion(count - 1)->GetEndPos() : 0;
}

LONGLONG CAudEventImp::GetUTickDuration() const {
  return static_cast<LONGLONG>(static_cast<double>(GetDuration()) * m_dUTicksPerSample);
}

LONG CAudEventImp::GetTickDuration() const {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetUTickDuration())) >> 16;
}

int CAudEventImp::IndexForSampleGE(LONG pos) const {
  const int count = GetCount();
  if (count == 0 || pos == 0) return 0;
  if (pos >= GetDuration()) return count;
  int lo = 0;
  int hi = count - 1;
  int mid = (count - 1) / 2;
  while (lo < hi) {
    const CRegion* r = GetRegion(mid);
    if (pos < r->GetPosition()) {
      hi = mid - 1;
    } else if (pos < r->GetEndPos()) {
      return mid;
    } else {
      lo = mid + 1;
    }
    mid = (lo + hi) / 2;
  }
  return mid;
}

int CAudEventImp::InsertAtSample(LONG pos, int n) {
  if (n < 0) return -1;
  const int idx = IndexForSampleGE(pos);
  if (idx < GetCount() && GetRegion(idx)->GetPosition() != pos) {
    if (!InsertAt(idx, n + 1)) return -1;
    CRegion* split = GetRegion(idx + n + 1);
    const LONG d = pos - split->GetPosition();
    new (GetRegion(idx)) CRegion(*split);  // the slot was zeroed: nothing to release
    GetRegion(idx)->SetLength(d);
    split->Indent(d);
    if (n == 0) split->SetPosition(pos);
    return idx + 1;
  }
  if (n >= 1 && !InsertAt(idx, n)) return -1;
  return idx;
}

void CAudEventImp::UpdateSampleOffsets(int index) {
  const int count = GetCount();
  int i = index >= 1 ? index - 1 : 0;
  if (i >= count) return;
  LONG sum = index >= 1 ? GetRegion(i)->GetPosition() : 0;
  for (; i < count; ++i) {
    GetRegion(i)->SetPosition(sum);
    sum += GetRegion(i)->GetLength();
  }
}

BOOL CAudEventImp::PasteRegion(const CRegion& region, LONG pos) {
  const int idx = InsertAtSample(pos, 1);
  if (idx < 0) return FALSE;
  *GetRegion(idx) = region;
  UpdateSampleOffsets(idx);
  return TRUE;
}

void CAudEventImp::ReleaseRefs(int from, int to) {
  // Neighbouring regions mostly share a file: each run gives its references back at once.
  CFileRef* run = nullptr;
  LONG count = 0;
  for (int i = to - 1; i >= from; --i) {
    CFileRef* ref = GetRegion(i)->GetFileRef();
    if (ref == nullptr) continue;
    if (ref != run) {
      if (run != nullptr) run->Release(count);
      run = ref;
      count = 0;
    }
    ++count;
  }
  if (run != nullptr) run->Release(count);
}

int CAudEventImp::SetLength(int n) {
  const int count = GetCount();
  if (n >= 0 && n < count) {
    ReleaseRefs(n, count);
    for (int i = n; i < count; ++i) GetRegion(i)->m_pFileRef = nullptr;
  }
  return CGrowBuf::SetLength(n);
}

int CAudEventImp::Copy(int dst, const CAudEventImp& src, int from, int to) {
  if (from < 0 || to < from || to > src.GetCount() || dst < 0) return 0;
  if (from == to) return 1;
  const LONGLONG end = static_cast<LONGLONG>(dst) + (to - from);
  if (end > 0x7FFFFFFF) return 0;
  // Room first: once references have moved nothing may fail. New slots are empty silence.
  const int held = std::min(GetCount(), static_cast<int>(end));
  if (end > GetCount() && !CGrowBuf::SetLength(static_cast<int>(end))) return 0;
  // The sources take their references before the overwritten slots give theirs back, so that
  // copies inside one list (overlapping or not) count right.
  for (int k = from; k < to; ++k) {
    if (CFileRef* ref = src.GetRegion(k)->GetFileRef()) ref->AddRef();
  }
  ReleaseRefs(dst, held);
  return CGrowBuf::CopyRange(dst, &src, from, to);
}

void CAudEventImp::RemoveRegions(int from, int to) {
  if (from >= to) return;
  ReleaseRefs(from, to);
  const int count = GetCount();
  if (to < count) CGrowBuf::CopyRange(from, this, to, count);
  // The slots left behind the count are duplicates of moved regions: no references to give back.
  CGrowBuf::SetLength(count - (to - from));
}

int CAudEventImp::DeleteSamples(LONG start, LONG end) {
  return DeleteAt(start, end, IndexForSampleGE(start), IndexForSampleGE(end));
}

int CAudEventImp::DeleteAt(LONG start, LONG end, int first, int last) {
  const int count = GetCount();
  const bool cutFirst = first < count && GetRegion(first)->GetPosition() != start;
  if (cutFirst && last == first) {
    // Both edges inside one region: its head and its tail become two regions.
    if (!InsertAt(first + 1, 1)) return 0;
    CRegion* head = GetRegion(first);
    new (GetRegion(first + 1)) CRegion(*head);  // the slot was zeroed: nothing to release
    GetRegion(first + 1)->Indent(end - head->GetPosition());
    head->SetLength(start - head->GetPosition());
    UpdateSampleOffsets(first + 1);
    return 1;
  }
  const int kept = cutFirst ? first + 1 : first;
  if (cutFirst) GetRegion(first)->SetLength(start - GetRegion(first)->GetPosition());
  if (last < count) GetRegion(last)->Indent(end - GetRegion(last)->GetPosition());
  RemoveRegions(kept, last);
  UpdateSampleOffsets(kept);
  return 1;
}

int CAudEventImp::DeleteSamples(LONG start, LONG end, DeletedRegions* taken) {
  if (taken == nullptr) return DeleteSamples(start, end);
  const int count = GetCount();
  // The regions from the one holding start to the one holding end may change; later ones only
  // move.
  const int first = IndexForSampleGE(start);
  const int holdingEnd = IndexForSampleGE(end);
  const int last = std::min(holdingEnd + 1, count);
  std::vector<CRegion>& held = taken->held;
  held.clear();
  try {
    // Room for the two pieces of a split region too: putting back and deleting again then
    // find the room they need.
    held.reserve(static_cast<std::size_t>(std::max(last - first, 2)));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (int i = first; i < last; ++i) held.push_back(*GetRegion(i));
  if (!DeleteAt(start, end, first, holdingEnd)) {
    held.clear();
    return 0;
  }
  taken->index = first;
  taken->count = GetCount() - first - (count - last);
  return 1;
}

int CAudEventImp::PutBack(DeletedRegions* taken) {
  if (taken == nullptr) return 0;
  const int index = taken->index;
  const int now = taken->count;
  const int count = GetCount();
  const int held = static_cast<int>(taken->held.size());
  if (index < 0 || now < 0 || now > count - index) return 0;
  if (held > now) {
    if (!InsertAt(index + now, held - now)) return 0;  // zeroed slots: nothing to release
  } else if (held < now) {
    RemoveRegions(index + held, index + now);
  }
  for (int i = 0; i < held; ++i) *GetRegion(index + i) = taken->held[static_cast<std::size_t>(i)];
  UpdateSampleOffsets(index);
  taken->held.clear();
  return 1;
}

// ---- formats ------------------------------------------------------------------------------------

BOOL CAudEventImp::GetWaveFormat(tWAVEFORMATEX* buffer, int size) const {
  if (buffer != nullptr && size > 0) std::memset(buffer, 0, static_cast<std::size_t>(size));
  for (int i = 0; i < GetCount(); ++i) {
    if (!GetRegion(i)->GetWaveFormat(buffer, size)) return FALSE;
    if (buffer == nullptr || size < 2 || buffer->wFormatTag != 0) return TRUE;
  }
  return TRUE;
}

const tWAVEFORMATEX* CAudEventImp::GetWaveFormat() const {
  for (int i = 0; i < GetCount(); ++i) {
    if (const tWAVEFORMATEX* format = GetRegion(i)->GetWaveFormat()) return format;
  }
  return nullptr;
}

BOOL CAudEventImp::IsCompatibleFormat(const tWAVEFORMATEX* format) const {
  if (format == nullptr || format->wFormatTag == 0) return TRUE;
  tWAVEFORMATEX own{};
  if (!GetWaveFormat(&own, sizeof(own))) return FALSE;
  if (own.wFormatTag == 0) return TRUE;
  return std::memcmp(&own, format, sizeof(own)) == 0 ? TRUE : FALSE;
}

// ---- records ------------------------------------------------------------------------------------

BOOL CAudEventImp::WriteTo(CEventArchive* archive) const {
  if (archive == nullptr || archive->GetFile() == nullptr) return FALSE;
  CFile& file = *archive->GetFile();
  const LONG head[2] = {-1, GetCount()};
  if (!WriteAll(file, head, sizeof(head))) return FALSE;
  for (int i = 0; i < GetCount(); ++i) {
    if (!GetRegion(i)->WriteTo(archive)) return FALSE;
  }
  return SaveLoopRemixProps(file, 1);
}

BOOL CAudEventImp::ReadFrom(CEventArchive* archive) {
  if (archive == nullptr || archive->GetFile() == nullptr) return FALSE;
  CFile& file = *archive->GetFile();
  SetLength(0);
  LONG value = 0;
  if (!ReadExact(file, &value, sizeof(value))) return FALSE;
  const bool marked = value == -1;
  if (marked && !ReadExact(file, &value, sizeof(value))) return FALSE;
  if (value < 0) return FALSE;
  // Each region takes 16 bytes: a count beyond what is left is damage, not a reason to allocate.
  if (static_cast<ULONGLONG>(value) * kRegionRecordBytes > Remaining(file)) return FALSE;
  if (value > 0 && archive->m_pRegionStore != nullptr) {
    // Exactly the count: the list stays in the store until it changes size.
    if (void* storage = archive->m_pRegionStore->Take(static_cast<std::size_t>(value) * sizeof(CRegion))) {
      UseLentStorage(storage, value);
    }
  }
  if (!SetLength(value)) {
    _theAudHR = E_OUTOFMEMORY;
    return FALSE;
  }
  // The records in blocks: one read of the file serves many regions.
  constexpr int kBlock = 256;
  LONG block[kBlock][4];
  const std::vector<CFileRef*>& table = archive->GetFileRefList();
  CRegion::FileFrames last;
  bool ok = true;
  // Regions must lie end to end from 0.
  LONGLONG expected = 0;
  for (int i = 0; ok && i < value;) {
    const int n = std::min(kBlock, value - i);
    ok = ReadExact(file, block, static_cast<UINT>(n) * sizeof(block[0]));
    for (int k = 0; ok && k < n; ++k, ++i) {
      CRegion* region = GetRegion(i);
      ok = region->FromRecord(block[k], table, &last) != FALSE && region->GetPosition() == expected;
      expected += region->GetLength();
      ok = ok && expected <= 0x7FFFFFFF;
    }
  }
  if (ok && marked) ok = LoadLoopRemixProps(file, 1) != FALSE;
  if (!ok) {
    // Never half a clip.
    SetLength(0);
    return FALSE;
  }
  return TRUE;
}

// ---- loop blocks ----------------------------------------------------------------------------------

namespace {

#pragma pack(push, 1)
struct FullLoopBlock {
  std::int32_t stretchable;
  std::int32_t reserved;
  std::uint32_t beats;
  double origBpm;
  double uticksPerSample;
  std::int64_t relStart;
  std::int64_t origRelStart;
  std::int32_t transposable;
  std::uint32_t refPitch;
  double finePitch;
  std::uint32_t trailing;
};
struct ShortLoopTail {
  double uticksPerSample;
  std::int64_t relStart;
  std::int64_t origRelStart;
};
#pragma pack(pop)
static_assert(sizeof(FullLoopBlock) == 64);
static_assert(sizeof(ShortLoopTail) == 24);

}  // namespace

BOOL CAudEventImp::SaveLoopRemixProps(CFile& file, LONG version) const {
  if (version == 0) {
    const FullLoopBlock block{m_bStretchable, 0, m_nBeats, m_dOrigBpm, m_dUTicksPerSample, m_llRelStart,
                              m_llOrigRelStart, m_bTransposable, m_nRefPitch, m_dFinePitch, 0};
    return WriteAll(file, &block, sizeof(block)) ? TRUE : FALSE;
  }
  const unsigned char flag = m_bStretchable != 0 ? 1 : 0;
  if (!WriteAll(file, &flag, 1)) return FALSE;
  if (flag == 0) return TRUE;
  const ShortLoopTail tail{m_dUTicksPerSample, m_llRelStart, m_llOrigRelStart};
  return WriteAll(file, &tail, sizeof(tail)) ? TRUE : FALSE;
}

BOOL CAudEventImp::LoadLoopRemixProps(CFile& file, LONG version) {
  // Everything is read before anything changes: a short block changes nothing.
  bool stretchable = false;
  if (version == 0) {
    FullLoopBlock block{};
    if (!ReadExact(file, &block, sizeof(block))) return FALSE;
    if (static_cast<ULONGLONG>(block.trailing) * 4 > Remaining(file)) return FALSE;
    for (std::uint32_t i = 0; i < block.trailing; ++i) {
      std::uint32_t skipped;
      if (!ReadExact(file, &skipped, sizeof(skipped))) return FALSE;
    }
    m_bStretchable = block.stretchable;
    m_nBeats = block.beats;
    m_dOrigBpm = block.origBpm;
    m_dUTicksPerSample = block.uticksPerSample;
    m_llRelStart = block.relStart;
    m_llOrigRelStart = block.origRelStart;
    m_bTransposable = block.transposable;
    m_nRefPitch = block.refPitch;
    m_dFinePitch = block.finePitch;
    stretchable = block.stretchable != 0;
  } else if (version == 1) {
    unsigned char flag = 0;
    if (!ReadExact(file, &flag, 1)) return FALSE;
    if (flag != 0) {
      ShortLoopTail tail{};
      if (!ReadExact(file, &tail, sizeof(tail))) return FALSE;
      m_dUTicksPerSample = tail.uticksPerSample;
      m_llRelStart = tail.relStart;
      m_llOrigRelStart = tail.origRelStart;
      stretchable = true;
    }
  }
  if (stretchable) LoadToMem(1);
  return TRUE;
}

// ---- memory -------------------------------------------------------------------------------------

int CAudEventImp::IsLoadedToMem() const {
  if (GetCount() == 0 || GetRegion(0)->IsSilent()) return FALSE;
  const CRegion* r = GetRegion(0);
  return r->GetFileRef()->IsLoadedToMem(r->GetOffset(), r->GetOffset() + r->GetLength());
}

int CAudEventImp::LoadToMem(int defer) {
  if (GetCount() == 0 || GetRegion(0)->IsSilent()) return FALSE;
  const CRegion* r = GetRegion(0);
  const LONG first = r->GetOffset();
  const LONG end = first + r->GetLength();
  if (defer != 0) return r->GetFileRef()->DeferLoadToMem(first, end);
  if (r->GetFileRef()->IsLoadedToMem(first, end)) return FALSE;
  return r->GetFileRef()->LoadToMem(first, end);
}

int CAudEventImp::UnloadFromMem() {
  if (GetCount() == 0 || GetRegion(0)->IsSilent()) return FALSE;
  const CRegion* r = GetRegion(0);
  return r->GetFileRef()->UnloadFromMem(r->GetOffset(), r->GetOffset() + r->GetLength());
}
