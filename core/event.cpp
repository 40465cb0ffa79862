#include "core/event.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "audio/base/audevent.h"
#include "core/shape.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/transport_services.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/olestreamfile.h"
#include "core/auderror.h"

namespace {

bool IsTextKind(int kind) {
  return kind == CEvent::kText || kind == CEvent::kLyric || kind == CEvent::kMci || kind == CEvent::kExpression;
}

bool IsPointerKind(int kind) { return CEvent::KindHoldsPointer(kind); }

// A heap string holding a copy of text; null when memory is exhausted.
CString* NewString(const char* text) {
  try {
    return new (std::nothrow) CString(text);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool SetString(CString* target, const char* text) {
  try {
    *target = text;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The length from `from` to `to`, in the form of `form`, read from both absolute times.
XTimeValue Span(const CXTime& from, const CXTime& to, const CXTime& form) {
  if (form.IsSeconds()) return XTimeValue::FromSeconds(to.GetSeconds() - from.GetSeconds());
  return XTimeValue::FromUTicks(to.GetUTicks() - from.GetUTicks());
}

// The time server of the transport's active sequence, null when there is none.
ITimeConvert* ActiveSeqConverter() {
  CSeq* seq = kv::midi::TransportServices().GetActiveSeq();
  if (seq == nullptr) return nullptr;
  return SeqTimeServices().GetSeqTimeServer(seq);
}

}  // namespace

// ---- CChord ----------------------------------------------------------------------------------

CChord* CChord::Create() {
  auto* chord = new (std::nothrow) CChord();
  if (chord == nullptr) return nullptr;
  chord->name = NewString("C");
  if (chord->name == nullptr) {
    delete chord;
    return nullptr;
  }
  return chord;
}

CChord* CChord::Clone(const CChord* source) {
  if (source == nullptr) return nullptr;
  CChord* chord = Create();
  if (chord == nullptr) return nullptr;
  if (source->name != nullptr && !SetString(chord->name, *source->name)) {
    Destroy(chord);
    return nullptr;
  }
  if (source->count > 0 && source->entries != nullptr) {
    chord->entries = static_cast<Entry*>(std::malloc(sizeof(Entry) * static_cast<std::size_t>(source->count)));
    if (chord->entries == nullptr) {
      Destroy(chord);
      return nullptr;
    }
    std::memcpy(chord->entries, source->entries, sizeof(Entry) * static_cast<std::size_t>(source->count));
    chord->count = source->count;
  }
  return chord;
}

void CChord::Destroy(CChord* chord) {
  if (chord == nullptr) return;
  std::free(chord->entries);
  delete chord->name;
  delete chord;
}

HRESULT CChord::Persist(DWORD version, CPersistArchive* archive) {
  if (version != 0) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr = archive->TransferString(name);
  if (FAILED(hr)) return hr;
  std::int32_t n = count;
  if (FAILED(hr = archive->Transfer(4, &n))) return hr;
  if (!archive->IsStoring()) {
    if (n < 0) return PERSIST_E_BADCONTENT;
    if (FAILED(hr = archive->CheckCount(static_cast<ULONGLONG>(n), sizeof(Entry)))) return hr;
    Entry* fresh = nullptr;
    if (n > 0) {
      fresh = static_cast<Entry*>(std::malloc(sizeof(Entry) * static_cast<std::size_t>(n)));
      if (fresh == nullptr) return E_OUTOFMEMORY;
    }
    std::free(entries);
    entries = fresh;
    count = n;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    if (FAILED(hr = archive->Transfer(1, &entries[i].finger))) return hr;
    if (FAILED(hr = archive->Transfer(1, &entries[i].fret))) return hr;
  }
  return S_OK;
}

// ---- construction ----------------------------------------------------------------------------

void CEvent::Construct(int kind, XTimeValue time) {
  m_kind = static_cast<BYTE>(kind);
  m_time = time.bits;
  m_flags = 0;
  m_data = 0;
  m_second = 0;
  // The kind byte is compared exactly: a channel kind with a channel nibble gets no defaults.
  switch (m_kind) {
    case kAudio:
      SetPayload(CAudEvent::Create());
      break;
    case kHairpin:
      SetDataByte(0, 1);
      m_second = 960;
      break;
    case kChord:
      SetPayload(CChord::Create());
      break;
    case kShape: {
      ITimeConvert* converter = ActiveSeqConverter();
      if (converter != nullptr) SetPayload(CShapeEvent::Create(converter));
      break;
    }
    case kNote:
      SetDataByte(0, 60);
      SetDataByte(1, 64);
      m_second = 960;
      break;
    case kKeyAftertouch:
      SetDataByte(0, 60);
      break;
    case kController:
      SetDataByte(0, 1);
      break;
    case kPatch:
      SetDataWord2(0xFFFF);  // no bank
      break;
    default:
      break;
  }
}

CEvent::CEvent(int kind) { Construct(kind, XTimeValue::FromUTicks(0)); }

CEvent::CEvent(int kind, const CXTime& time) { Construct(kind, time.GetValue()); }

CEvent::CEvent(int kind, int value) : CEvent(kind) {
  switch (kind) {
    case kChannelAftertouch:
      SetDataByte(0, static_cast<BYTE>(value));
      break;
    case kWheel:
      SetWheel(value);
      break;
    case kSysxBank:
    case kValue16:
      SetValue16(static_cast<WORD>(value));
      break;
    default:
      break;
  }
}

CEvent::CEvent(int kind, int data1, int data2) : CEvent(kind) {
  switch (kind) {
    case kRpn:
    case kNrpn:
    case kController:
      SetCtrlNum(data1);
      SetCtrlVal(data2, 0);
      break;
    case kKeyAftertouch:
      SetDataByte(0, static_cast<BYTE>(data1));
      SetDataByte(1, GetDataByte(1) & 0x7F);
      SetVelocity(data2);
      break;
    case kPatch:
      SetDataWord2(static_cast<WORD>(data1));
      SetDataByte(0, static_cast<BYTE>(data2));
      SetDataByte(1, 0);
      break;
    default:
      break;
  }
}

CEvent::CEvent(int kind, const char* text) : CEvent(kind) {
  if (IsTextKind(kind) || kind == kChord) SetText(text);
}

CEvent::CEvent(int kind, const BYTE* bytes, int length) : CEvent(kind) {
  if (kind == kSysxData) SetSysxData(bytes, length);
}

CEvent::CEvent(const CAudEvent& clip) : m_kind(kAudio) { SetPayload(clip.CreateClone()); }

CEvent::CEvent(const CShapeEvent& segment) : m_kind(kShape) {
  CShapeEvent* copy = CShapeEvent::Clone(&segment);
  SetPayload(copy);
  m_time = segment.GetStart().GetValue().bits;
}

// ---- copy and release ------------------------------------------------------------------------

CEvent& CEvent::operator=(const CEvent& other) {
  if (&other == this) return *this;
  if (HasPayload()) FreePayload();
  if (other.HasPayload()) {
    DeepCopy(other);
  } else {
    m_flags = 0;
    m_kind = other.m_kind;
    m_time = other.m_time;
    m_data = other.m_data;
    m_second = other.m_second;
  }
  return *this;
}

CEvent::CEvent(CEvent&& other) noexcept
    : m_kind(other.m_kind), m_time(other.m_time), m_data(other.m_data), m_second(other.m_second) {
  other.m_kind = kNone;
  other.m_data = 0;
}

CEvent& CEvent::operator=(CEvent&& other) noexcept {
  if (&other == this) return *this;
  if (HasPayload()) FreePayload();
  m_flags = 0;
  m_kind = other.m_kind;
  m_time = other.m_time;
  m_data = other.m_data;
  m_second = other.m_second;
  other.m_kind = kNone;
  other.m_data = 0;
  return *this;
}

void CEvent::DeepCopy(const CEvent& source) {
  m_flags = 0;
  m_kind = source.m_kind;
  m_time = source.m_time;
  m_data = source.m_data;
  m_second = source.m_second;
  const int kind = GetKind();
  if (!IsPointerKind(kind)) return;
  m_data = 0;
  if (source.m_data == 0) return;
  if (IsTextKind(kind)) {
    const CString* text = source.Payload<CString>();
    if (!text->IsEmpty()) SetPayload(NewString(*text));
  } else if (kind == kAudio) {
    SetPayload(source.Payload<CAudEvent>()->CreateClone());
  } else if (kind == kChord) {
    SetPayload(CChord::Clone(source.Payload<CChord>()));
  } else if (kind == kSysxData) {
    const BYTE* block = source.Payload<BYTE>();
    auto* copy = static_cast<BYTE*>(std::malloc(block[0] + 1u));
    if (copy != nullptr) std::memcpy(copy, block, block[0] + 1u);
    SetPayload(copy);
  } else if (kind == kShape) {
    SetPayload(CShapeEvent::Clone(source.Payload<CShapeEvent>()));
  }
}

void CEvent::FreePayload() {
  const int kind = GetKind();
  if (m_data != 0) {
    if (IsTextKind(kind)) {
      delete Payload<CString>();
    } else if (kind == kAudio) {
      CAudEvent::Destroy(Payload<CAudEvent>());
    } else if (kind == kChord) {
      CChord::Destroy(Payload<CChord>());
    } else if (kind == kSysxData) {
      std::free(Payload<BYTE>());
    } else if (kind == kShape) {
      CShapeEvent::Destroy(Payload<CShapeEvent>());
    }
  }
  m_data = 0;
}

void CEvent::SetKind(int kind, ITimeConvert* converter) {
  kind &= 0xFF;
  if (kind == m_kind || (IsChannelKind(kind) && IsChannelKind(m_kind) && KindOf(kind) == GetKind())) return;
  if (kind == kShape) {
    if (HasPayload()) FreePayload();
    m_kind = kShape;
    SetPayload(CShapeEvent::Create(converter));
    return;
  }
  if (IsChannelKind(m_kind)) {
    if (IsChannelKind(kind)) {
      m_kind = static_cast<BYTE>((kind & 0xF0) | (m_kind & 0x0F));
      if (GetKind() == kPatch && GetDataByte(1) >= 4) SetDataByte(1, 0);
      return;
    }
    Construct(kind, TimeValue());
    return;
  }
  const XTimeValue time = GetRawTime();
  if (HasPayload()) FreePayload();
  Construct(kind, time);
}

// ---- data bytes ------------------------------------------------------------------------------

int CEvent::GetCtrlNum() const {
  switch (GetKind()) {
    case kController:
      return GetDataByte(0);
    case kRpn:
    case kNrpn:
      return GetDataByte(0) * 128 + GetDataByte(1);
    default:
      return 0;
  }
}

void CEvent::SetCtrlNum(int number) {
  switch (GetKind()) {
    case kController:
      SetDataByte(0, static_cast<BYTE>(number));
      break;
    case kRpn:
    case kNrpn:
      SetDataByte(0, static_cast<BYTE>((number >> 7) & 127));
      SetDataByte(1, static_cast<BYTE>(number & 127));
      break;
    default:
      break;
  }
}

int CEvent::GetCtrlVal(int* flag) const {
  switch (GetKind()) {
    case kController:
      if (flag != nullptr) *flag = 0;
      return GetDataByte(1);
    case kRpn:
    case kNrpn:
      if (flag != nullptr) *flag = (GetDataByte(2) >> 7) & 1;
      return (GetDataByte(2) & 127) * 128 + GetDataByte(3);
    default:
      if (flag != nullptr) *flag = 0;
      return 0;
  }
}

void CEvent::SetCtrlVal(int value, int flag) {
  switch (GetKind()) {
    case kController:
      SetDataByte(1, static_cast<BYTE>(value));
      break;
    case kRpn:
    case kNrpn:
      SetDataByte(2, static_cast<BYTE>(((value >> 7) & 127) | (flag != 0 ? 128 : 0)));
      SetDataByte(3, static_cast<BYTE>(value & 127));
      break;
    default:
      break;
  }
}

int CEvent::GetVelocity() const {
  if (GetKind() == kChannelAftertouch) return GetDataByte(0);
  return GetDataByte(1) & 127;
}

int CEvent::GetNoteVel() const {
  if (GetKind() == kAudio) return static_cast<int>(m_second >> 24);
  return GetDataByte(1) & 127;
}

void CEvent::SetNoteVel(int velocity) {
  if (GetKind() == kAudio) {
    m_second = (m_second & 0x00FFFFFFu) | (static_cast<DWORD>(velocity & 0xFF) << 24);
  } else {
    SetDataByte(1, static_cast<BYTE>((GetDataByte(1) & 128) | velocity));
  }
}

void CEvent::SetWheel(int value) {
  SetDataByte(0, static_cast<BYTE>(value & 127));
  SetDataByte(1, static_cast<BYTE>((value >> 7) & 127));
}

void CEvent::SetEnharmonicSpelling(int spelling) {
  SetDataByte(0, static_cast<BYTE>((GetDataByte(0) & 127) | ((spelling & 2) != 0 ? 128 : 0)));
  SetDataByte(1, static_cast<BYTE>((GetDataByte(1) & 127) | ((spelling & 1) != 0 ? 128 : 0)));
}

// ---- payloads --------------------------------------------------------------------------------

const char* CEvent::GetText() const {
  const int kind = GetKind();
  if (m_data == 0) return "";
  if (kind == kChord) {
    const CString* name = Payload<CChord>()->name;
    return name != nullptr ? name->GetString() : "";
  }
  if (IsTextKind(kind)) return Payload<CString>()->GetString();
  return "";
}

void CEvent::SetText(const char* text) {
  const int kind = GetKind();
  if (kind == kChord) {
    CChord* chord = Payload<CChord>();
    if (chord != nullptr && chord->name != nullptr) SetString(chord->name, text);
    return;
  }
  if (!IsTextKind(kind)) return;
  FreePayload();
  if (text != nullptr && text[0] != '\0') SetPayload(NewString(text));
}

int CEvent::GetSysxLength() const {
  if (GetKind() != kSysxData || m_data == 0) return 0;
  return Payload<BYTE>()[0];
}

const BYTE* CEvent::GetSysxBytes() const {
  if (GetKind() != kSysxData || m_data == 0) return nullptr;
  return Payload<BYTE>() + 1;
}

void CEvent::SetSysxData(const BYTE* bytes, int length) {
  if (GetKind() != kSysxData) return;
  FreePayload();
  if (bytes == nullptr || length <= 0) return;
  // The length byte holds at most 255; longer messages belong in system-exclusive banks.
  if (length > 255) length = 255;
  auto* block = static_cast<BYTE*>(std::malloc(static_cast<std::size_t>(length) + 1));
  if (block == nullptr) return;
  block[0] = static_cast<BYTE>(length);
  std::memcpy(block + 1, bytes, static_cast<std::size_t>(length));
  SetPayload(block);
}

int CEvent::GetChordStringCount() const {
  if (GetKind() != kChord || m_data == 0) return 0;
  return Payload<CChord>()->count;
}

int CEvent::GetChordFret(int index) const {
  if (index < 0 || index >= GetChordStringCount()) return -1;
  return Payload<CChord>()->entries[index].fret;
}

void CEvent::SetChordFret(int index, int fret) {
  if (index < 0 || index >= GetChordStringCount()) return;
  Payload<CChord>()->entries[index].fret = static_cast<std::int8_t>(fret);
}

int CEvent::GetChordFinger(int index) const {
  if (index < 0 || index >= GetChordStringCount()) return -1;
  return Payload<CChord>()->entries[index].finger;
}

void CEvent::SetChordFinger(int index, int finger) {
  if (index < 0 || index >= GetChordStringCount()) return;
  Payload<CChord>()->entries[index].finger = static_cast<std::int8_t>(finger);
}

int CEvent::SetChordStringCount(int n) {
  if (GetKind() != kChord || m_data == 0) return 0;
  CChord* chord = Payload<CChord>();
  CChord::Entry* fresh = nullptr;
  if (n > 0) {
    fresh = static_cast<CChord::Entry*>(std::malloc(sizeof(CChord::Entry) * static_cast<std::size_t>(n)));
    if (fresh == nullptr) return 0;
    for (int i = 0; i < n; ++i) fresh[i] = CChord::Entry{-1, -1};
  }
  std::free(chord->entries);
  chord->entries = fresh;
  chord->count = n > 0 ? n : 0;
  return 1;
}

CAudEvent* CEvent::GetAudEvent() const { return GetKind() == kAudio ? Payload<CAudEvent>() : nullptr; }

void CEvent::SetAudEvent(const CAudEvent* clip) {
  if (GetKind() != kAudio) return;
  FreePayload();
  if (clip != nullptr) SetPayload(clip->CreateClone());
}


void CEvent::SetShape(const CShapeEvent* segment) {
  if (GetKind() != kShape) return;
  FreePayload();
  SetPayload(CShapeEvent::Clone(segment));
}

int CEvent::SetShapeConverter(ITimeConvert* converter) {
  if (CShapeEvent* shape = GetShape()) shape->SetConverter(converter);
  return 0;
}

// ---- time ------------------------------------------------------------------------------------

XTimeValue CEvent::ShapeRawTime() const {
  if (const CShapeEvent* shape = GetShape()) return shape->GetStart().GetValue();
  return TimeValue();
}

void CEvent::SetShapeRawTime(XTimeValue raw) {
  if (CShapeEvent* shape = GetShape()) shape->GetStart().SetValue(raw);
}

LONGLONG CEvent::ShapeTimeUTicks() const {
  if (const CShapeEvent* shape = GetShape()) return shape->GetStart().GetUTicks();
  return TimeValue().UTicks();
}

LONGLONG CEvent::GetUTicks(const CXTime& reference) const {
  if (const CShapeEvent* shape = GetShape()) return shape->GetStart().GetUTicks(&reference);
  // A UTicks time reads without its converter: no counted time value is made for it.
  const XTimeValue value = TimeValue();
  if (value.IsUTicks()) return value.UTicks();
  const CXTime time(reference.GetConverter(), value);
  return time.GetUTicks(&reference);
}

void CEvent::GetXTime(CXTime* out, ITimeConvert* converter) const {
  if (out == nullptr) return;
  out->ComPtrAssign(converter);
  out->SetValue(GetRawTime());
}


void CEvent::SetXTimeRaw(const CXTime& time) {
  m_time = time.GetValue().bits;
  if (CAudEvent* clip = GetAudEvent()) clip->SetHotSpot(0);
  if (CShapeEvent* shape = GetShape()) shape->GetStart() = time;
}

void CEvent::SetTimeSamples(CSeq* seq, LONGLONG samples) {
  CXTime time(SeqTimeServices().GetSeqTimeServer(seq));
  time.SetSamples(samples, 0);
  if (CAudEvent* clip = GetAudEvent()) {
    clip->SetHotSpot(0);
    clip->SetAnchorPoint(0);
  }
  SetXTimeRaw(time);
}

HRESULT CEvent::ConvertTimeForm(const CXTime* form, const CXTime* reference) {
  if (form == nullptr) return E_POINTER;
  if (m_flags != 0 && reference == nullptr) return E_FAIL;
  auto convert = [form](CXTime* time, const CXTime* from) {
    if (form->IsSeconds()) {
      time->ConvertToSeconds(from);
    } else {
      time->ConvertToUTicks(from);
    }
  };
  if (CShapeEvent* shape = GetShape()) {
    // The duration is read from where the segment starts.
    CXTime absoluteStart(form->GetConverter(), shape->GetStart().GetValue());
    if (reference != nullptr) absoluteStart = *reference + absoluteStart;
    CXTime start(form->GetConverter(), shape->GetStart().GetValue());
    convert(&start, reference);
    CXTime duration(form->GetConverter(), shape->GetStoredDuration().GetValue());
    convert(&duration, &absoluteStart);
    shape->GetStart().SetValue(start.GetValue());
    CXTime stored(shape->GetStoredDuration().GetConverter(), duration.GetValue());
    shape->SetDuration(stored);
    m_time = start.GetValue().bits;
    return S_OK;
  }
  CXTime time(form->GetConverter(), TimeValue());
  convert(&time, reference);
  m_time = time.GetValue().bits;
  return S_OK;
}

void CEvent::ComputeDuration(CXTime* inout, int musical) const {
  if (inout == nullptr) return;
  switch (GetKind()) {
    case kAudio: {
      const CAudEvent* clip = GetAudEvent();
      if (clip == nullptr) {
        inout->SetUTicks(0);
      } else if (musical && clip->GetStretchable()) {
        const double uticks = static_cast<double>(clip->GetDuration()) * clip->GetUTicksPerSample();
        inout->SetUTicks(kv::TruncToInt64(uticks));
      } else {
        inout->SetSamples(clip->GetDuration(), 0);
      }
      break;
    }
    case kNote:
    case kHairpin:
      inout->SetUTicks(static_cast<LONGLONG>(static_cast<std::int32_t>(m_second)) * kUTicksPerTick);
      break;
    case kShape:
      if (const CShapeEvent* shape = GetShape()) {
        *inout = shape->GetDuration();
      } else {
        inout->SetUTicks(0);
      }
      break;
    default:
      inout->SetUTicks(0);
      break;
  }
}

void CEvent::GetDurationXTime(CXTime* out, ITimeConvert* converter, int musical) const {
  if (out == nullptr) return;
  out->ComPtrAssign(converter);
  out->SetUTicks(0);
  ComputeDuration(out, musical);
}

void CEvent::SetDurationXTime(const CXTime& duration) {
  const int kind = GetKind();
  if (CShapeEvent* shape = GetShape()) {
    shape->SetDuration(duration);
  } else if (kind == kNote || kind == kHairpin) {
    m_second = static_cast<DWORD>(duration.GetTIME());
  }
}

// ---- splitting -------------------------------------------------------------------------------

void CEvent::SplitAt(CEvent* before, const CXTime& split) {
  if (before == nullptr) return;
  if (GetKind() == kShape && GetShape() != nullptr) {
    SplitShape(before, split);
  } else if (GetKind() == kAudio && GetAudEvent() != nullptr) {
    SplitAudio(before, split);
  } else {
    *before = *this;
  }
}

void CEvent::SplitShape(CEvent* before, const CXTime& split) {
  CShapeEvent* shape = GetShape();
  // The split time read through the segment's converter when it carries none of its own.
  CXTime at(split.GetConverter() != nullptr ? split.GetConverter() : shape->GetStart().GetConverter(),
            split.GetValue());
  const REFERENCE_TIME t = at.GetRefTime();
  const REFERENCE_TIME s = shape->GetStart().GetRefTime();
  const CXTime end = shape->GetEndTime();
  const REFERENCE_TIME e = end.GetRefTime();

  CEvent part(*this);
  if (s == e) {
    *before = std::move(part);
    return;
  }
  if (t <= s) {
    part.SetKind(kNone);
    *before = std::move(part);
    return;
  }
  if (t >= e) {
    *before = std::move(part);
    SetKind(kNone);
    return;
  }
  double value = 0.0;
  CShapeEvent* first = part.GetShape();
  if (first == nullptr || FAILED(shape->GetValueAt(&value, at))) {
    *before = *this;
    return;
  }
  first->SetEndValue(value);
  first->SetDuration(
      CXTime(first->GetStoredDuration().GetConverter(), Span(first->GetStart(), at, first->GetStoredDuration())));

  shape->SetStartValue(value);
  shape->SetDuration(CXTime(shape->GetStoredDuration().GetConverter(), Span(at, end, shape->GetStoredDuration())));
  CXTime start(shape->GetStart().GetConverter(), at.GetValue());
  if (shape->GetStart().IsUTicks()) {
    start.ConvertToUTicks();
  } else {
    start.ConvertToSeconds();
  }
  shape->GetStart().SetValue(start.GetValue());
  m_time = start.GetValue().bits;
  *before = std::move(part);
}

void CEvent::SplitAudio(CEvent* before, const CXTime& split) {
  CAudEvent* clip = GetAudEvent();
  const LONGLONG t = split.GetSamples(nullptr, 0);
  const CXTime startTime(split.GetConverter(), TimeValue());
  const LONGLONG s = startTime.GetSamples(nullptr, 0);
  const LONGLONG d = clip->GetDuration();

  CEvent part(*this);
  if (t <= s) {
    part.SetKind(kNone);
  } else if (t < s + d) {
    CAudEvent* firstClip = part.GetAudEvent();
    if (firstClip == nullptr) {  // the clone failed: nothing is cut
      *before = std::move(part);
      return;
    }
    const LONG n = static_cast<LONG>(t - s);
    firstClip->Delete(n, static_cast<LONG>(d));
    clip->Delete(0, n);
    SetXTimeRaw(split);
  } else {
    SetKind(kNone);
  }
  *before = std::move(part);
}

// ---- persistence -----------------------------------------------------------------------------

HRESULT CEvent::Persist(DWORD version, CPersistArchive* archive) {
  if (version != 0) return PERSIST_E_UNKNOWNVERSION;
  const bool storing = archive->IsStoring() != FALSE;
  if (!storing) {
    // The record is replaced: release what it held, so a short read leaves no stale pointer.
    if (HasPayload()) FreePayload();
    m_data = 0;
    m_second = 0;
  }
  std::uint64_t time = m_time;
  BYTE kindByte = m_kind;
  HRESULT hr;
  if (FAILED(hr = archive->Transfer(8, &time))) return hr;
  if (FAILED(hr = archive->Transfer(1, &kindByte))) return hr;
  if (!storing) {
    m_time = time;
    m_kind = kindByte;
  }

  const int kind = GetKind();
  BYTE d[4] = {GetDataByte(0), GetDataByte(1), GetDataByte(2), GetDataByte(3)};
  DWORD second = m_second;
  switch (kind) {
    case kNote:
      if (FAILED(hr = archive->Transfer(1, &d[0])) || FAILED(hr = archive->Transfer(1, &d[1])) ||
          FAILED(hr = archive->Transfer(4, &second)) || FAILED(hr = archive->Transfer(2, &d[2]))) {
        return hr;
      }
      break;
    case kKeyAftertouch:
    case kController:
    case kWheel:
      if (FAILED(hr = archive->Transfer(1, &d[0])) || FAILED(hr = archive->Transfer(1, &d[1]))) return hr;
      break;
    case kPatch:
      if (FAILED(hr = archive->Transfer(2, &d[2])) || FAILED(hr = archive->Transfer(1, &d[0])) ||
          FAILED(hr = archive->Transfer(1, &d[1]))) {
        return hr;
      }
      break;
    case kChannelAftertouch:
      if (FAILED(hr = archive->Transfer(1, &d[0]))) return hr;
      break;
    case kSysxBank:
    case kValue16:
      if (FAILED(hr = archive->Transfer(2, &d[0]))) return hr;
      break;
    case kRpn:
    case kNrpn:
      for (BYTE& b : d) {
        if (FAILED(hr = archive->Transfer(1, &b))) return hr;
      }
      break;
    case kHairpin:
      if (FAILED(hr = archive->Transfer(1, &d[0])) || FAILED(hr = archive->Transfer(4, &second))) return hr;
      break;
    case kText:
    case kLyric:
    case kMci:
    case kExpression: {
      if (storing) return archive->TransferString(Payload<CString>());
      CString* text = NewString("");
      if (text == nullptr) return E_OUTOFMEMORY;
      SetPayload(text);
      if (FAILED(hr = archive->TransferString(text))) return hr;
      if (text->IsEmpty()) FreePayload();  // an empty text has no payload
      return S_OK;
    }
    case kAudio:
      return PersistAudio(archive);
    case kChord: {
      if (storing && m_data == 0) {
        // Keep the stored form readable: a chord without payload is stored as an empty one.
        CChord empty;
        return empty.Persist(version, archive);
      }
      if (!storing) {
        CChord* chord = CChord::Create();
        if (chord == nullptr) return E_OUTOFMEMORY;
        SetPayload(chord);
      }
      return Payload<CChord>()->Persist(version, archive);
    }
    case kSysxData:
      return PersistSysx(archive);
    case kShape: {
      if (storing && m_data == 0) {
        // A shape made while no sequence was active has no segment: store a default one.
        CShapeEvent* blank = CShapeEvent::Create(nullptr);
        if (blank == nullptr) return E_OUTOFMEMORY;
        hr = blank->Persist(version, archive);
        CShapeEvent::Destroy(blank);
        return hr;
      }
      if (!storing) {
        CShapeEvent* shape = CShapeEvent::Create(nullptr);
        if (shape == nullptr) return E_OUTOFMEMORY;
        SetPayload(shape);
      }
      return Payload<CShapeEvent>()->Persist(version, archive);
    }
    default:
      return S_OK;
  }
  if (!storing) {
    m_data = static_cast<std::uintptr_t>(d[0]) | (static_cast<std::uintptr_t>(d[1]) << 8) |
             (static_cast<std::uintptr_t>(d[2]) << 16) | (static_cast<std::uintptr_t>(d[3]) << 24);
    m_second = second;
  }
  return S_OK;
}

HRESULT CEvent::PersistSysx(CPersistArchive* archive) {
  HRESULT hr;
  if (archive->IsStoring()) {
    DWORD size = static_cast<DWORD>(GetSysxLength()) + 1;
    if (FAILED(hr = archive->Transfer(4, &size))) return hr;
    if (size > 1) return archive->Transfer(size, Payload<BYTE>());
    return S_OK;
  }
  DWORD size = 0;
  if (FAILED(hr = archive->Transfer(4, &size))) return hr;
  if (size <= 1) return S_OK;
  // The length byte and up to 255 data bytes; the size must agree with the length byte.
  if (size > 256) return PERSIST_E_BADCONTENT;
  if (FAILED(hr = archive->CheckCount(size, 1))) return hr;
  auto* block = static_cast<BYTE*>(std::malloc(size + 1));  // room for an appended F7
  if (block == nullptr) return E_OUTOFMEMORY;
  if (FAILED(hr = archive->Transfer(size, block))) {
    std::free(block);
    return hr;
  }
  if (block[0] + 1u != size) {
    std::free(block);
    return PERSIST_E_BADCONTENT;
  }
  if (block[size - 1] != 0xF7) block[size] = 0xF7;
  SetPayload(block);
  return S_OK;
}

HRESULT CEvent::PersistAudio(CPersistArchive* archive) {
  const bool storing = archive->IsStoring() != FALSE;
  if (storing && m_data == 0) return E_FAIL;  // an audio event without its clip
  AudGetLastError(nullptr, nullptr);          // report only what this transfer does
  COleStreamFile file(archive->GetStream());
  int ok = 0;
  try {
    if (storing) {
      ok = CAudArchive::Write(file, Payload<CAudEvent>());
    } else {
      CAudEvent* clip = nullptr;
      int velocity = 103;
      ok = CAudArchive::Read(file, &clip, &velocity);
      if (ok && clip != nullptr) {
        clip->SetHotSpot(0);
        SetPayload(clip);
        m_second = (m_second & 0x00FFFFFFu) | (static_cast<DWORD>(velocity & 0xFF) << 24);
      } else {
        CAudEvent::Destroy(clip);
        ok = 0;
      }
    }
  } catch (const CException& e) {
    file.Detach();
    return kv::HResultFromException(e);
  }
  file.Detach();
  const HRESULT hr = StatusFromEngineError(nullptr);
  // The engine may fail without leaving an error behind; that is still a failure.
  if (!ok && hr == S_OK) return storing ? STG_E_WRITEFAULT : PERSIST_E_BADCONTENT;
  return hr;
}
