#include "core/seqcont.h"

#include <cstring>
#include <memory>
#include <utility>

#include "platform/com/guid.h"
#include "platform/mfc/exceptions.h"
#include "core/shape.h"
#include "platform/mfc/file.h"

namespace {

constexpr TIME kMaxTicks = 0x7FFFFFFF;

void MarkCache(CXTimeCache& cache) {
  cache.SetDirty();
  cache.SetStale();
}

// A cache keeps the converter its value was first given, so a new converter means a new cache.
void ResetCache(CXTimeCache& cache, ITimeConvert* converter, const CXTime& value) {
  const XTimeValue bits = value.GetValue();  // value may live in the cache
  if (converter != nullptr && cache.GetValue().GetConverter() == converter) {
    // The same converter: only the value is new, and no reference is taken and dropped again
    // (moving thousands of linked clips spent a fifth of its time in those counts).
    const_cast<CXTime&>(cache.GetValue()).SetValue(bits);
    cache.Set(cache.GetValue());
    MarkCache(cache);
    return;
  }
  std::destroy_at(&cache);
  std::construct_at(&cache);
  cache.Set(CXTime(converter, bits));
  MarkCache(cache);
}

CXTime ZeroLike(const CXTime& time) {
  CXTime zero(time.GetConverter());
  if (time.IsSeconds()) {
    zero.SetSeconds(0.0);
  } else {
    zero.SetUTicks(0);
  }
  return zero;
}

}  // namespace

CBaseSeqCont::CBaseSeqCont(ITimeConvert* converter)
    : m_start(converter, TIME{0}), m_startOffset(converter, TIME{0}), m_length(converter, kMaxTicks) {
  CoCreateGuid(&m_guid);
  ResetCache(m_absStartCache, converter, CXTime(converter, TIME{0}));
  ResetCache(m_offsetStartCache, converter, CXTime(converter, TIME{0}));
  ResetCache(m_endCache, converter, CXTime(converter, kMaxTicks));
}

void CBaseSeqCont::MarkCaches() {
  MarkCache(m_absStartCache);
  MarkCache(m_offsetStartCache);
  MarkCache(m_endCache);
}

CBaseSeqCont* CBaseSeqCont::SetParent(CBaseSeqCont* parent) {
  CBaseSeqCont* old = m_pParent;
  m_pParent = parent;
  if (old == nullptr && parent != nullptr) {
    m_bOrphan = 0;
  } else if (parent == nullptr) {
    m_bOrphan = 1;
  }
  MarkCaches();
  return parent;
}

void CBaseSeqCont::SetName(const char* name) { m_name = name; }

HRESULT CBaseSeqCont::SetId(int id) {
  m_nId = id;
  return S_OK;
}

GUID* CBaseSeqCont::GetGuid(GUID* out) const {
  if (out != nullptr) *out = m_guid;
  return out;
}

HRESULT CBaseSeqCont::SetOrphan(BOOL orphan) {
  const BOOL flag = orphan != 0 ? 1 : 0;
  if (m_pParent == nullptr && flag == 0) return E_FAIL;
  if (flag == (m_bOrphan != 0 ? 1 : 0)) return S_OK;
  if (m_bOrphan != 0) {
    CXTime relative(m_start.GetConverter());
    GetRelStart(&relative);
    m_start = relative;
  } else {
    const CXTime absolute = GetStart();
    m_start = absolute;
  }
  m_bOrphan = flag;
  return S_OK;
}

const CXTime& CBaseSeqCont::GetStart() {
  if (IsOrphan()) return m_start;
  if (m_absStartCache.IsDirty()) {
    CXTime absolute(m_start);
    absolute.Add(m_pParent->GetStart());
    m_absStartCache.Set(absolute);
  }
  return m_absStartCache.GetValue();
}

const CXTime& CBaseSeqCont::GetStartAs(int form) {
  if (IsOrphan()) {
    m_absStartCache.Set(m_start);
  } else {
    GetStart();
  }
  return m_absStartCache.GetAs(form);
}

HRESULT CBaseSeqCont::SetStart(const CXTime& absolute) {
  MarkCaches();
  m_start = absolute;
  if (m_start.IsSeconds()) m_start.ConvertToUTicks(nullptr);
  if (!IsOrphan()) m_start.Subtract(m_pParent->GetStart());
  return S_OK;
}

HRESULT CBaseSeqCont::SetRelStart(const CXTime& relative) {
  MarkCaches();
  if (!IsOrphan()) {
    m_start = relative;
  } else if (m_pParent != nullptr) {
    m_start = relative + m_pParent->GetStart();
  } else {
    m_start = relative + CXTime(m_start.GetConverter(), TIME{0});
  }
  return S_OK;
}

CXTime* CBaseSeqCont::GetRelStart(CXTime* out) {
  if (out == nullptr) return out;
  if (IsOrphan() && m_pParent != nullptr) {
    *out = m_start - m_pParent->GetStart();
  } else {
    *out = m_start;
  }
  return out;
}

HRESULT CBaseSeqCont::SetStartOffset(const CXTime& offset) {
  // The same offset again (a stream refreshing itself) keeps the window's cached times: the
  // tempo map and the start mark them on their own.
  const bool same = offset.GetValue().bits == m_startOffset.GetValue().bits && m_startOffset.GetConverter() != nullptr;
  if (!same) {
    MarkCache(m_offsetStartCache);
    MarkCache(m_endCache);
  }
  m_startOffset = offset;
  if (m_startOffset.IsSeconds() != m_length.IsSeconds()) {
    const CXTime length(m_length);
    return CBaseSeqCont::SetLength(length);
  }
  return S_OK;
}

const CXTime& CBaseSeqCont::GetOffsetStart() {
  if (m_offsetStartCache.IsDirty()) {
    CXTime offsetStart(GetStart());
    offsetStart.Add(m_startOffset);
    const CXTime inForm = offsetStart.InFormOf(m_startOffset);
    m_offsetStartCache.Set(inForm);
  }
  return m_offsetStartCache.GetValue();
}

const CXTime& CBaseSeqCont::GetOffsetStartAs(int form) {
  GetOffsetStart();
  return m_offsetStartCache.GetAs(form);
}

const CXTime& CBaseSeqCont::GetEnd() {
  if (m_endCache.IsDirty()) {
    CXTime offsetStart(GetStart());
    offsetStart.Add(m_startOffset);
    CXTime end = offsetStart.InFormOf(m_startOffset);
    end.Add(GetLength());
    m_endCache.Set(end);
  }
  return m_endCache.GetValue();
}

const CXTime& CBaseSeqCont::GetEndAs(int form) {
  GetEnd();
  return m_endCache.GetAs(form);
}

HRESULT CBaseSeqCont::SetLength(const CXTime& length) {
  MarkCache(m_endCache);
  m_length = length;
  if (!XTimeValueIsPositive(m_length.GetValue()) && !m_length.IsZero()) {
    // Negative (or not a number): zero in its own form.
    m_length = ZeroLike(m_length);
  }
  if (length.IsSeconds() != GetStartOffset().IsSeconds()) {
    const CXTime reference(GetOffsetStart());
    if (GetStartOffset().IsSeconds()) {
      m_length.ConvertToSeconds(&reference);
    } else {
      m_length.ConvertToUTicks(&reference);
    }
  }
  return S_OK;
}

CXTime* CBaseSeqCont::GetEndOffset(CXTime* out) {
  if (out != nullptr) *out = m_startOffset + m_length;
  return out;
}

HRESULT CBaseSeqCont::SetEnd(const CXTime& absoluteEnd) {
  CXTime length = absoluteEnd - GetOffsetStart();
  HRESULT hr = S_OK;
  if (XTimeValueIsNegative(length.GetValue())) {
    length.SetUTicks(0);
    hr = E_FAIL;
  }
  SetLength(length);
  return hr;
}

HRESULT CBaseSeqCont::SetOffsetStart(const CXTime& absolute) {
  const CXTime reference(GetStart());
  CXTime offset = absolute - GetStart();
  if (GetStartOffset().IsSeconds()) {
    offset.ConvertToSeconds(&reference);
  } else {
    offset.ConvertToUTicks(&reference);
  }
  CXTime length = GetEnd() - absolute;
  HRESULT hr = S_OK;
  if (XTimeValueIsNegative(length.GetValue())) {
    length.SetUTicks(0);
    hr = E_FAIL;
  }
  SetStartOffset(offset);
  SetLength(length);
  return hr;
}

HRESULT CBaseSeqCont::MoveOffsetStart(const CXTime& absolute) {
  MarkCache(m_offsetStartCache);
  CXTime start = absolute.InFormOf(GetStart());
  start = start + (-GetStartOffset());
  return SetStart(start);
}

HRESULT CBaseSeqCont::SetTimeConverter(ITimeConvert* converter) {
  m_start.ComPtrAssign(converter);
  m_startOffset.ComPtrAssign(converter);
  m_length.ComPtrAssign(converter);
  ResetCache(m_absStartCache, converter, m_absStartCache.GetValue());
  ResetCache(m_offsetStartCache, converter, m_offsetStartCache.GetValue());
  ResetCache(m_endCache, converter, m_endCache.GetValue());
  return S_OK;
}

void CBaseSeqCont::InvalidateTimes() { MarkCaches(); }

void CBaseSeqCont::CopyTimes(const CBaseSeqCont& other) {
  m_start = other.m_start;
  m_startOffset = other.m_startOffset;
  m_length = other.m_length;
  m_bOrphan = other.m_bOrphan;
  MarkCaches();
}

CXTime* CBaseSeqCont::GetLowTime(CXTime* out) {
  if (out != nullptr) {
    out->ComPtrAssign(m_start.GetConverter());
    out->SetUTicks(0);
  }
  return out;
}

CXTime* CBaseSeqCont::GetHighTime(CXTime* out) {
  if (out != nullptr) {
    out->ComPtrAssign(m_start.GetConverter());
    out->SetUTicks(static_cast<LONGLONG>(kMaxTicks) * kUTicksPerTick);
  }
  return out;
}

void CBaseSeqCont::CopyParentAndId(const CBaseSeqCont& other) {
  m_pParent = other.m_pParent;
  m_nId = other.m_nId;
  MarkCaches();
}

void CBaseSeqCont::CopyGuidAndName(const CBaseSeqCont& other) {
  m_guid = other.m_guid;
  m_name = other.m_name;
}

void CBaseSeqCont::ExchangeBase(CBaseSeqCont& other, bool identity) {
  // CXTime assignment keeps each side's converter, so only the values change hands.
  auto swapValue = [](CXTime& a, CXTime& b) {
    const XTimeValue v = a.GetValue();
    a.SetValue(b.GetValue());
    b.SetValue(v);
  };
  swapValue(m_start, other.m_start);
  swapValue(m_startOffset, other.m_startOffset);
  swapValue(m_length, other.m_length);
  std::swap(m_bOrphan, other.m_bOrphan);
  if (identity) {
    std::swap(m_guid, other.m_guid);
    std::swap(m_name, other.m_name);
    std::swap(m_pParent, other.m_pParent);
    std::swap(m_nId, other.m_nId);
  }
}

void CBaseSeqCont::SwapTimes(CBaseSeqCont& other) {
  if (&other == this) return;
  ExchangeBase(other, false);
  MarkCaches();
  other.MarkCaches();
}

void CBaseSeqCont::SwapIdentity(CBaseSeqCont& other) {
  if (&other == this) return;
  ExchangeBase(other, true);
  MarkCaches();
  other.MarkCaches();
}

// ---- the container block -----------------------------------------------------------------

HRESULT SaveSeqContBlock(CBaseSeqCont* object, CFile* file, const std::int32_t* fourth) {
  if (object == nullptr || file == nullptr) return E_POINTER;
  try {
    const std::uint32_t version = 1;
    file->Write(&version, 4);
    HRESULT hr;
    // The start as the container holds it: relative when attached, absolute for an orphan.
    if (FAILED(hr = SaveXTimeValue(&object->m_start, file))) return hr;
    if (FAILED(hr = SaveXTimeValue(&object->m_startOffset, file))) return hr;
    if (FAILED(hr = SaveXTimeValue(&object->m_length, file))) return hr;
    file->Write(&object->m_guid, 16);
    const std::int32_t field = fourth != nullptr ? *fourth : object->m_bOrphan;
    file->Write(&field, 4);
    const char* name = object->GetName();
    std::size_t length8 = name != nullptr ? std::strlen(name) : 0;
    if (length8 > 255) {
      length8 = 255;
      // Never cut a UTF-8 sequence in two: back off to the start of a character.
      while (length8 > 0 && (static_cast<unsigned char>(name[length8]) & 0xC0) == 0x80) --length8;
    }
    const BYTE count = static_cast<BYTE>(length8);
    file->Write(&count, 1);
    if (count > 0) file->Write(name, count);
  } catch (const CException& e) {
    return kv::HResultFromException(e);
  }
  return S_OK;
}

HRESULT LoadSeqContBlock(CBaseSeqCont* object, CFile* file, std::int32_t* fourth) {
  if (object == nullptr || file == nullptr) return E_POINTER;
  try {
    std::uint32_t version = 0;
    if (file->Read(&version, 4) != 4 || version > 1) return E_FAIL;
    if (version == 0) return S_OK;
    // Read everything first, so a short or damaged block leaves the object as it was.
    CXTime start(object->m_start);
    CXTime offset(object->m_startOffset);
    CXTime length(object->m_length);
    HRESULT hr;
    if (FAILED(hr = LoadXTimeValue(&start, file))) return hr;
    if (FAILED(hr = LoadXTimeValue(&offset, file))) return hr;
    if (FAILED(hr = LoadXTimeValue(&length, file))) return hr;
    GUID guid{};
    std::int32_t orphan = 0;
    if (file->Read(&guid, 16) != 16) return E_FAIL;
    if (file->Read(&orphan, 4) != 4) return E_FAIL;
    BYTE count = 0;
    if (file->Read(&count, 1) != 1) return E_FAIL;
    char name[256];
    if (count > 0 && file->Read(name, count) != count) return E_FAIL;
    name[count] = '\0';

    object->m_start.SetValue(start.GetValue());
    object->m_startOffset.SetValue(offset.GetValue());
    object->m_length.SetValue(length.GetValue());
    object->m_guid = guid;
    if (fourth != nullptr) {
      *fourth = orphan;
    } else {
      object->m_bOrphan = orphan;
    }
    object->SetName(name);
    object->MarkCaches();
  } catch (const CException& e) {
    return kv::HResultFromException(e);
  }
  return S_OK;
}

// ---- the shape header --------------------------------------------------------------------

HRESULT WriteShapeHeader(CShapeEvent* shape, CFile* file) {
  if (shape == nullptr || file == nullptr) return E_POINTER;
  try {
    const std::uint32_t version = 1;
    file->Write(&version, 4);
    CXTime start = shape->GetStart();
    CXTime duration = shape->GetStoredDuration();
    HRESULT hr;
    if (FAILED(hr = SaveXTimeValue(&start, file))) return hr;
    if (FAILED(hr = SaveXTimeValue(&duration, file))) return hr;
    const double values[2] = {shape->GetStartValue(), shape->GetEndValueField()};
    file->Write(values, 16);
    const std::int32_t tail[2] = {shape->GetTag(), shape->GetCurve()};
    file->Write(tail, 8);
  } catch (const CException& e) {
    return kv::HResultFromException(e);
  }
  return S_OK;
}

HRESULT ReadShapeHeader(CShapeEvent* shape, CFile* file) {
  if (shape == nullptr || file == nullptr) return E_POINTER;
  try {
    std::uint32_t version = 0;
    if (file->Read(&version, 4) != 4 || version > 1) return E_FAIL;
    if (version == 0) return S_OK;
    CXTime start = shape->GetStart();
    CXTime duration = shape->GetStoredDuration();
    HRESULT hr;
    if (FAILED(hr = LoadXTimeValue(&start, file))) return hr;
    if (FAILED(hr = LoadXTimeValue(&duration, file))) return hr;
    double values[2] = {};
    std::int32_t tail[2] = {};
    if (file->Read(values, 16) != 16 || file->Read(tail, 8) != 8) return E_FAIL;
    shape->SetStart(start);
    shape->SetDuration(duration);
    shape->SetStartValue(values[0]);
    shape->SetEndValue(values[1]);
    shape->SetTag(tail[0]);
    shape->SetCurve(tail[1]);
  } catch (const CException& e) {
    return kv::HResultFromException(e);
  }
  return S_OK;
}
