#include "audio/base/audclip.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <new>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/fileref.h"
#include "audio/mix/sampleconv.h"

CAudClip* CAudClip::CreateClip() {
  auto* clip = new (std::nothrow) CAudClip();
  if (clip == nullptr) return nullptr;
  clip->m_pImp.reset(new (std::nothrow) CAudEventImp());
  if (clip->m_pImp == nullptr) {
    delete clip;
    return nullptr;
  }
  clip->m_nMaterialType = 1;
  clip->m_created = clip->m_modified = std::time(nullptr);
  clip->SyncLoop();
  return clip;
}

bool CAudClip::copyData(const CAudClip& source) {
  m_lHotSpot = source.m_lHotSpot;
  m_lAnchor = source.m_lAnchor;
  m_nMaterialType = source.m_nMaterialType;
  m_description = source.m_description;
  m_name = source.m_name;
  m_created = source.m_created;
  m_modified = source.m_modified;
  m_bPseudoStretchable = source.m_bPseudoStretchable;
  m_lSamplesInPreview = source.m_lSamplesInPreview;
  m_pImp.reset(new (std::nothrow) CAudEventImp());
  if (m_pImp == nullptr) return false;
  if (source.m_pImp != nullptr && !m_pImp->copyData(*source.m_pImp, 1)) return false;
  SyncLoop();
  return true;
}

CAudClip& CAudClip::operator=(const CAudClip& other) {
  if (this != &other) copyData(other);
  return *this;
}

CAudEvent* CAudClip::CreateClone() const {
  auto* clip = new (std::nothrow) CAudClip();
  if (clip == nullptr) return nullptr;
  clip->copyData(*this);
  return clip;
}

void CAudClip::SyncLoop() {
  if (m_pImp == nullptr) return;
  m_loop.stretchable = m_pImp->GetStretchable();
  m_loop.transposable = m_pImp->GetTransposable();
  m_loop.beats = m_pImp->GetBeats();
  m_loop.refPitch = m_pImp->GetRefPitch();
  m_loop.origBpm = m_pImp->GetOrigBPM();
  m_loop.finePitch = m_pImp->GetFinePitch();
  m_loop.uticksPerSample = m_pImp->GetUTicksPerSample();
  m_loop.relStartUTicks = m_pImp->GetRelStartUTicks();
}

void CAudClip::SetStretchable(int value) { m_pImp->SetStretchable(value), SyncLoop(); }
void CAudClip::SetTransposable(int value) { m_pImp->SetTransposable(value), SyncLoop(); }
void CAudClip::SetBeats(unsigned value) { m_pImp->SetBeats(value), SyncLoop(); }
void CAudClip::SetRefPitch(unsigned value) { m_pImp->SetRefPitch(value), SyncLoop(); }
void CAudClip::SetOrigBPM(double value) { m_pImp->SetOrigBPM(value), SyncLoop(); }
void CAudClip::SetFinePitch(double value) { m_pImp->SetFinePitch(value), SyncLoop(); }
void CAudClip::SetUTicksPerSample(double value) { m_pImp->SetUTicksPerSample(value), SyncLoop(); }
void CAudClip::SetRelStartUTicks(LONGLONG value) { m_pImp->SetRelStartUTicks(value), SyncLoop(); }

int CAudClip::LoadLoopRemixProps(CFile& file) {
  const int ok = m_pImp->LoadLoopRemixProps(file, 0);
  SyncLoop();
  return ok;
}

int CAudClip::SaveLoopRemixProps(CFile& file) const { return m_pImp->SaveLoopRemixProps(file, 0); }

unsigned CAudClip::GetInterleave() const {
  const tWAVEFORMATEX* format = m_pImp != nullptr ? m_pImp->GetWaveFormat() : nullptr;
  return format != nullptr && format->nChannels > 0 ? format->nChannels : 1;
}

void CAudClip::SetAnchorPoint(LONG sample) {
  const LONG duration = GetDuration();
  m_lAnchor = static_cast<LONGLONG>(sample) + m_lHotSpot >= duration ? duration - m_lHotSpot - 1 : sample;
}

int CAudClip::GetMaterialTypeName(int type, char* buffer, int size) {
  static const char* const kNames[14] = {"Unbekannt",
                                         "Generisch",
                                         "Bass",
                                         "Schlagzeug",
                                         "Ensemble",
                                         "Holzblasinstrument",
                                         "Gitarre - Akustisch",
                                         "Gitarre - Lead oder verzerrt",
                                         "Gitarre - Enger Rhythmus",
                                         "Klavier",
                                         "Saxophon",
                                         "Blechblasinstrument",
                                         "Stimme",
                                         "<Nicht dehnbar>"};
  if (buffer == nullptr || size <= 0) return FALSE;
  const int row = type % 14;
  const char* name = row < 0 ? "---" : kNames[row];
  std::strncpy(buffer, name, static_cast<std::size_t>(size) - 1);
  buffer[size - 1] = '\0';
  return TRUE;
}

void CAudClip::SetIsSelected(int value) {
  for (int i = 0; i < GetRegionCount(); ++i) m_pImp->GetRegion(i)->SetIsSelected(value);
}

int CAudClip::GetIsSelected(int all) const {
  const int count = GetRegionCount();
  if (count == 0) return FALSE;
  for (int i = 0; i < count; ++i) {
    const bool selected = m_pImp->GetRegion(i)->GetIsSelected() != 0;
    if (all != 0 && !selected) return FALSE;
    if (all == 0 && selected) return TRUE;
  }
  return all != 0 ? TRUE : FALSE;
}

int CAudClip::GetWaveFormat(tWAVEFORMATEX* out, int size) const {
  if (m_pImp == nullptr) {
    if (out != nullptr && size > 0) std::memset(out, 0, static_cast<std::size_t>(size));
    return TRUE;
  }
  return m_pImp->GetWaveFormat(out, size);
}

const tWAVEFORMATEX* CAudClip::GetRegionWaveFormat(int region) const {
  if (region < 0 || region >= GetRegionCount()) return nullptr;
  return m_pImp->GetRegion(region)->GetWaveFormat();
}

void CAudClip::ReleaseRegion(int region) {
  if (region < 0 || region >= GetRegionCount()) return;
  CRegion* r = m_pImp->GetRegion(region);
  r->Release();
  *r = CRegion();
}

// ---- sample access ------------------------------------------------------------------------------

namespace {

bool InRange(LONG start, LONG end, LONG duration) {
  if (0 <= start && start <= end && end <= duration) return true;
  _theAudHR = E_INVALIDARG;
  return false;
}

}  // namespace

int CAudClip::GetWaveData(LONG start, LONG end, char* buffer) const {
  if (!InRange(start, end, GetDuration())) return FALSE;
  return m_pImp->GetWaveData(start, end, buffer, CAudEventImp::kNative);
}

int CAudClip::GetWaveDataLong(LONG start, LONG end, LONG* buffer) const {
  if (!InRange(start, end, GetDuration())) return FALSE;
  return m_pImp->GetWaveData(start, end, reinterpret_cast<char*>(buffer), CAudEventImp::kLong);
}

int CAudClip::GetWaveDataFloat(LONG start, LONG end, float* buffer) const {
  if (!InRange(start, end, GetDuration())) return FALSE;
  return m_pImp->GetWaveData(start, end, reinterpret_cast<char*>(buffer), CAudEventImp::kFloat);
}

int CAudClip::GetWaveDataShort(LONG start, LONG end, short* buffer) const {
  if (!InRange(start, end, GetDuration())) return FALSE;
  tWAVEFORMATEX format{};
  if (!GetWaveFormat(&format, sizeof(format))) return FALSE;
  if (format.wBitsPerSample == 16) return m_pImp->GetWaveData(start, end, reinterpret_cast<char*>(buffer), CAudEventImp::kNative);
  constexpr LONG kMaxFrames = 4096;
  if (end - start > kMaxFrames) return FALSE;
  // 4096 stereo frames of floats; one per engine, as the kernels expect whole groups of four.
  alignas(16) static float s_conversion[kMaxFrames * 2 + 4];
  const int channels = std::max<int>(format.nChannels, 1);
  if (channels > 2) return FALSE;
  if (!m_pImp->GetWaveData(start, end, reinterpret_cast<char*>(s_conversion), CAudEventImp::kFloat)) return FALSE;
  const int count = static_cast<int>(end - start) * channels;
  CopyFloatToInt16Clip(buffer, s_conversion, count, 32768.0, 1, 0);
  return TRUE;
}

// ---- pictures -----------------------------------------------------------------------------------

namespace {

// Per channel the smaller minimum and the larger maximum of two picture entries.
void MergeEntry(LONG* into, const LONG* other, int channels) {
  if (channels == 1) {
    into[0] = std::min(into[0], other[0]);
    into[1] = std::max(into[1], other[1]);
    return;
  }
  std::int16_t a[4], b[4];
  std::memcpy(a, into, sizeof(a));
  std::memcpy(b, other, sizeof(b));
  for (int i = 0; i < 2; ++i) a[i] = std::min(a[i], b[i]);
  for (int i = 2; i < 4; ++i) a[i] = std::max(a[i], b[i]);
  std::memcpy(into, a, sizeof(a));
}

}  // namespace

int CAudClip::GetWavePicture(LONG start, LONG end, double zoom, LONG* entries, unsigned count,
                             LONG_PTR* pPending) const {
  if (pPending != nullptr) *pPending = 0;
  if (m_pImp == nullptr || !InRange(start, end, GetDuration())) return _theAudHR = E_INVALIDARG, FALSE;
  const CAudEventImp& imp = *m_pImp;
  int index = imp.IndexForSampleGE(start);
  if (index >= imp.GetCount()) return _theAudHR = E_INVALIDARG, FALSE;
  if (start == end) return TRUE;
  if (entries == nullptr || count == 0 || count > 0x7FFFFFF) return _theAudHR = E_INVALIDARG, FALSE;
  // The file layer writes the entry after its columns too: the walk works in room for one more,
  // cleared so that columns a leading silence covers start at zero.
  std::vector<LONG> picture;
  try {
    picture.assign(2 * (static_cast<std::size_t>(count) + 1), 0);
  } catch (const std::bad_alloc&) {
    return _theAudHR = E_OUTOFMEMORY, FALSE;
  }
  const LONGLONG total = static_cast<LONGLONG>(end) - start;
  LONGLONG covered = 0;
  LONG column = 0;
  const int channels = GetInterleave() == 2 ? 2 : 1;
  // Whether the entry at the cursor holds nothing yet (rather than a column shared with the region
  // before).
  bool fresh = true;
  for (; covered < total && index < imp.GetCount(); ++index) {
    const CRegion* region = imp.GetRegion(index);
    const LONG inside = covered == 0 ? start - region->GetPosition() : 0;
    const LONG take = static_cast<LONG>(std::min<LONGLONG>(region->GetLength() - inside, total - covered));
    if (take <= 0) continue;
    covered += take;
    const LONG next = static_cast<LONG>(covered * count / total);
    const LONG columns = next - column;
    LONG* cursor = picture.data() + 2 * static_cast<std::ptrdiff_t>(column);
    CFileRef* ref = region->GetFileRef();
    if (ref != nullptr) {
      if (fresh) CFileRef::InitializeMinMax(channels, cursor, 4);
      // A column shared with the region before: reading straight from the audio starts the column
      // anew, so what that region left there is merged back afterwards.
      LONG shared[2] = {cursor[0], cursor[1]};
      LONG* const first = cursor;
      const LONG from = region->GetOffset() + inside;
      const HRESULT hr = ref->GetRenderData(from, from + take, zoom, cursor, columns);
      if (hr < 0) return FALSE;
      if (hr == 1) {
        if (pPending != nullptr) *pPending = reinterpret_cast<LONG_PTR>(ref);
        break;
      }
      if (!fresh) MergeEntry(first, shared, channels);
      fresh = false;
    } else {
      static constexpr LONG kSilence[2] = {0, 0};
      if (fresh) std::fill(cursor, cursor + 2, 0);
      MergeEntry(cursor, kSilence, channels);
      if (columns > 1) std::fill(cursor + 2, cursor + 2 * static_cast<std::ptrdiff_t>(columns), 0);
      fresh = columns > 0;
    }
    // A region narrower than a column still moves the file layer's cursor: the columns decide.
    column = next;
  }
  std::copy_n(picture.data(), 2 * static_cast<std::size_t>(count), entries);
  return TRUE;
}

// The pending id of a picture is the file whose overview the renderer still makes.
int CAudEvent::IsPictureReady(LONG_PTR pending) {
  return CFileRef::IsRendering(reinterpret_cast<CFileRef*>(pending)) ? FALSE : TRUE;
}

namespace {

// The extremes of [start, end) as a one-column picture entry, read from the samples.
bool MinMaxFromSamples(const CAudEventImp& imp, LONG start, LONG end, int channels, LONG* entry) {
  std::int32_t low[2] = {INT32_MAX, INT32_MAX}, high[2] = {INT32_MIN, INT32_MIN};
  constexpr LONG kBlock = 16384;
  std::vector<LONG> block(static_cast<std::size_t>(kBlock) * channels);
  for (LONG at = start; at < end;) {
    const LONG n = std::min(kBlock, end - at);
    if (!imp.GetWaveData(at, at + n, reinterpret_cast<char*>(block.data()), CAudEventImp::kLong)) return false;
    for (LONG i = 0; i < n * channels; ++i) {
      const int c = static_cast<int>(i % channels);
      low[c] = std::min<std::int32_t>(low[c], block[static_cast<std::size_t>(i)]);
      high[c] = std::max<std::int32_t>(high[c], block[static_cast<std::size_t>(i)]);
    }
    at += n;
  }
  if (channels == 1) {
    entry[0] = low[0];
    entry[1] = high[0];
    return true;
  }
  // The overviews' stereo form: the minima as 16-bit halves, then the maxima.
  const auto pack = [](std::int32_t a, std::int32_t b) {
    return static_cast<LONG>((static_cast<std::uint32_t>(a) >> 16) | (static_cast<std::uint32_t>(b) & 0xFFFF0000u));
  };
  entry[0] = pack(low[0], low[1]);
  entry[1] = pack(high[0], high[1]);
  return true;
}

}  // namespace

int CAudClip::GetMinMax(LONG start, LONG end, LONG* pMin, LONG* pMax) const {
  if (pMin == nullptr || pMax == nullptr || !InRange(start, end, GetDuration())) {
    _theAudHR = E_INVALIDARG;
    return FALSE;
  }
  const int channels = GetInterleave() == 2 ? 2 : 1;
  LONG column[2] = {0, 0};
  LONG_PTR pending = 0;
  // A file whose overview is still being made is waited for a while, then read directly: the
  // renderer pauses while the transport plays.
  // Up to 2 s in short steps, so that an overview finished early is used at once.
  constexpr int kPolls = 100;
  for (int poll = 0;; ++poll) {
    if (!GetWavePicture(start, end, 1.0, column, 1, &pending)) return _theAudHR = AUDERR_FILEREAD, FALSE;
    if (pending == 0) break;
    if (poll == kPolls) {
      if (!MinMaxFromSamples(*m_pImp, start, end, channels, column)) return _theAudHR = AUDERR_FILEREAD, FALSE;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (channels == 1) {
    *pMin = column[0];
    *pMax = column[1];
    return TRUE;
  }
  std::int16_t half[4];
  std::memcpy(half, column, sizeof(half));
  *pMin = static_cast<LONG>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(std::min(half[0], half[1]))) << 16);
  *pMax = static_cast<LONG>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(std::max(half[2], half[3]))) << 16 |
                            0xFFFFu);
  return TRUE;
}

// ---- editing --------------------------------------------------------------------------------------

int CAudClip::Cut(LONG start, LONG end, CAudClip* dest) {
  if (dest == this || !InRange(start, end, GetDuration())) {
    _theAudHR = E_INVALIDARG;
    return FALSE;
  }
  CAudEventImp& imp = *m_pImp;
  if (dest == nullptr) {
    if (!imp.DeleteSamples(start, end)) return _theAudHR = E_INVALIDARG, FALSE;
    return TRUE;
  }
  const int i = imp.InsertAtSample(start, 0);
  const int j = i < 0 ? -1 : imp.InsertAtSample(end, 0);
  if (i < 0 || j < 0) {
    _theAudHR = E_INVALIDARG;
    return FALSE;
  }
  if (!dest->m_pImp->SetLength(j - i) || !dest->m_pImp->Copy(0, imp, i, j)) {
    _theAudHR = E_OUTOFMEMORY;
    return FALSE;
  }
  dest->m_pImp->UpdateSampleOffsets(0);
  const int count = imp.GetCount();
  if ((j < count && !imp.Copy(i, imp, j, count)) || !imp.SetLength(count - (j - i))) {
    _theAudHR = E_OUTOFMEMORY;
    return FALSE;
  }
  imp.UpdateSampleOffsets(i);
  return TRUE;
}

int CAudClip::Delete(LONG start, LONG end, CAudEventImp::DeletedRegions* taken) {
  if (!InRange(start, end, GetDuration())) return FALSE;
  if (!m_pImp->DeleteSamples(start, end, taken)) return _theAudHR = E_OUTOFMEMORY, FALSE;
  return TRUE;
}

int CAudClip::Copy(LONG start, LONG end, CAudClip* dest) const {
  if (dest == nullptr || dest == this || !InRange(start, end, GetDuration())) {
    _theAudHR = E_INVALIDARG;
    return FALSE;
  }
  CAudEventImp& out = *dest->m_pImp;
  if (start == end) {
    // Nothing to copy: the destination is left empty.
    if (!out.SetLength(0)) return _theAudHR = E_OUTOFMEMORY, FALSE;
    return TRUE;
  }
  const int i = m_pImp->IndexForSampleGE(start);
  const int j = m_pImp->IndexForSampleGE(end - 1);
  if (!out.SetLength(j - i + 1) || !out.Copy(0, *m_pImp, i, j + 1)) {
    _theAudHR = E_OUTOFMEMORY;
    return FALSE;
  }
  CRegion* first = out.GetRegion(0);
  first->Indent(start - first->GetPosition());
  first->SetPosition(start);
  CRegion* last = out.GetRegion(j - i);
  last->SetLength(end - last->GetPosition());
  out.UpdateSampleOffsets(0);
  return TRUE;
}

int CAudClip::DeleteAll() { return m_pImp != nullptr ? m_pImp->SetLength(0) : FALSE; }

int CAudClip::Paste(LONG pos, const CAudClip* source) {
  if (source == nullptr || !InRange(pos, pos, GetDuration())) {
    _theAudHR = E_INVALIDARG;
    return FALSE;
  }
  tWAVEFORMATEX format{};
  if (!source->GetWaveFormat(&format, sizeof(format)) || !m_pImp->IsCompatibleFormat(&format)) {
    _theAudHR = AUDERR_BADWAVEFILE;
    return FALSE;
  }
  CAudEventImp& imp = *m_pImp;
  int i;
  if (source != this) {
    const int n = source->GetRegionCount();
    i = imp.InsertAtSample(pos, n);
    if (i < 0) return _theAudHR = E_OUTOFMEMORY, FALSE;
    if (n > 0 && !imp.Copy(i, *source->m_pImp, 0, n)) return _theAudHR = E_OUTOFMEMORY, FALSE;
  } else {
    i = imp.InsertAtSample(pos, 0);
    if (i < 0) return _theAudHR = E_OUTOFMEMORY, FALSE;
    const int m = imp.GetCount();
    // A duplicate of the whole clip behind its end, then moved down over the slots from i on: the
    // tail of the duplicate that stays is the second half.
    if (!imp.Copy(m, imp, 0, m) || !imp.Copy(i, imp, m, 2 * m)) {
      return _theAudHR = E_OUTOFMEMORY, FALSE;
    }
  }
  imp.UpdateSampleOffsets(i);
  return TRUE;
}

int CAudClip::InsertSilence(LONG pos, LONG length) {
  if (length < 0 || !InRange(pos, pos, GetDuration())) {
    _theAudHR = E_INVALIDARG;
    return FALSE;
  }
  CRegion silence;
  silence.SetLength(length);
  if (!m_pImp->PasteRegion(silence, pos)) return _theAudHR = E_OUTOFMEMORY, FALSE;
  return TRUE;
}

int CAudClip::MergeAdjacentRegions(CAudEvent* other) {
  CAudClip* next = From(other);
  if (next == nullptr || GetRegionCount() == 0 || next->GetRegionCount() == 0) return TRUE;
  CRegion* r = m_pImp->GetRegion(0);
  const CRegion* n = next->m_pImp->GetRegion(0);
  // Only a continuation in the same file is one stretch of audio.
  if (r->GetFileRef() != n->GetFileRef()) return TRUE;
  if (n->GetOffset() == r->GetOffset() + r->GetLength()) {
    r->SetLength(r->GetLength() + n->GetLength());
    m_pImp->UpdateSampleOffsets(1);
  }
  return TRUE;
}
