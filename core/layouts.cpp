#include "core/layouts.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/mfc/file.h"

namespace {

// Default tunings for up to eight strings, highest first.
constexpr std::int32_t kDefaultTunings[CTabLayout::kMaxStrings] = {90, 69, 64, 59, 55, 50, 45, 40};

// The longest packed form: the header and 65535 entries (the count is 16 bits).
constexpr std::uint32_t kMaxPackedSize = 7 + 5 * 65535u;

std::uint32_t Read32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void Write32(BYTE* p, std::uint32_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}

bool IsNote(int note) { return note >= 0 && note <= 127; }

}  // namespace

int UnpackPercMapping(std::uint32_t packed, int* notehead, int* articulation, int* circle) {
  if (notehead != nullptr) *notehead = static_cast<int>((packed >> 8) & 0xFF);
  if (articulation != nullptr) *articulation = static_cast<int>((packed >> 16) & 0xFF);
  if (circle != nullptr) *circle = static_cast<int>((packed >> 24) & 1);
  return static_cast<std::int8_t>(packed & 0xFF);
}

// ---- CPercLayout -----------------------------------------------------------------------------

CPercLayout::CPercLayout() : CQVSPersistObject(MakePersistId(kClassId, 0)) {}

CPercLayout::~CPercLayout() { RemoveAll(); }

CPercLayout* CPercLayout::Create() { return new (std::nothrow) CPercLayout(); }

void CPercLayout::Destroy(CPercLayout* layout) { delete layout; }

CPercLayout* CPercLayout::Clone() const {
  CPercLayout* copy = Create();
  if (copy == nullptr) return nullptr;
  copy->m_defaultMidiNote = m_defaultMidiNote;
  copy->m_defaultMapping = m_defaultMapping;
  for (int i = 0; i < m_forward.GetCount(); ++i) {
    int notehead = 0;
    int articulation = 0;
    int circle = 0;
    const int staff = UnpackPercMapping(m_forward.GetItem(i), &notehead, &articulation, &circle);
    if (!copy->SetMapping(m_forward.GetKeyAt(i), staff, notehead, articulation, circle)) {
      Destroy(copy);
      return nullptr;
    }
  }
  return copy;
}

CPercLayout::ReverseList* CPercLayout::FindReverse(int staffPitch) const {
  ReverseList* list = nullptr;
  return m_reverse.Lookup(staffPitch, &list) ? list : nullptr;
}

int CPercLayout::SetMapping(int midiNote, int staffPitch, int notehead, int articulation, int circle) {
  if (!IsNote(midiNote) || !IsNote(staffPitch)) return 0;
  RemoveMapping(midiNote);
  if (!m_forward.Add(midiNote, PackPercMapping(staffPitch, notehead, articulation, circle))) return 0;
  ReverseList* list = FindReverse(staffPitch);
  const bool fresh = list == nullptr;
  if (fresh) {
    list = new (std::nothrow) ReverseList(16, 0, TRUE);
    if (list == nullptr || !m_reverse.Add(staffPitch, list)) {
      delete list;
      m_forward.RemoveKey(midiNote);
      return 0;
    }
  }
  if (!list->InsertAt(0, PackPercMapping(midiNote, notehead, articulation, circle))) {
    m_forward.RemoveKey(midiNote);
    if (fresh) {
      m_reverse.RemoveKey(staffPitch);
      delete list;
    }
    return 0;
  }
  return 1;
}

int CPercLayout::RemoveMapping(int midiNote) {
  std::uint32_t packed = 0;
  if (!m_forward.Lookup(midiNote, &packed)) return 0;
  m_forward.RemoveKey(midiNote);
  const int staff = UnpackPercMapping(packed, nullptr, nullptr, nullptr);
  if (ReverseList* list = FindReverse(staff)) {
    for (int i = 0; i < list->GetCount(); ++i) {
      if (UnpackPercMapping(list->GetItem(i), nullptr, nullptr, nullptr) == midiNote) {
        list->RemoveAt(i);
        break;
      }
    }
    if (list->GetCount() == 0) {
      m_reverse.RemoveKey(staff);
      delete list;
    }
  }
  return 1;
}

void CPercLayout::RemoveAll() {
  m_forward.RemoveAll();
  for (int i = 0; i < m_reverse.GetCount(); ++i) delete m_reverse.GetItem(i);
  m_reverse.RemoveAll();
}

int CPercLayout::HasMapping(int midiNote) const { return m_forward.Lookup(midiNote, nullptr); }

int CPercLayout::IsOutputUsed(int staffPitch) const { return FindReverse(staffPitch) != nullptr ? 1 : 0; }

int CPercLayout::GetMapping(int midiNote, int* notehead, int* articulation, int* circle) const {
  std::uint32_t packed = m_defaultMapping;
  m_forward.Lookup(midiNote, &packed);
  return UnpackPercMapping(packed, notehead, articulation, circle);
}

int CPercLayout::GetReverseCount(int staffPitch) const {
  const ReverseList* list = FindReverse(staffPitch);
  return list != nullptr ? list->GetCount() : 1;
}

int CPercLayout::GetReverse(int staffPitch, int index, int* notehead, int* articulation, int* circle) const {
  const ReverseList* list = FindReverse(staffPitch);
  if (list == nullptr || index < 0 || index >= list->GetCount()) {
    UnpackPercMapping(m_defaultMapping, notehead, articulation, circle);
    return m_defaultMidiNote;
  }
  return UnpackPercMapping(list->GetItem(index), notehead, articulation, circle);
}

void CPercLayout::SetDefault(int defaultMidiNote, int staffPitch, int notehead, int articulation, int circle) {
  m_defaultMidiNote = defaultMidiNote;
  m_defaultMapping = PackPercMapping(staffPitch, notehead, articulation, circle);
}

int CPercLayout::GetDefault(int* notehead, int* articulation, int* circle) const {
  return UnpackPercMapping(m_defaultMapping, notehead, articulation, circle);
}

void CPercLayout::Pack(BYTE* out) const {
  out[0] = static_cast<BYTE>(m_defaultMidiNote);
  Write32(out + 1, m_defaultMapping);
  const int n = m_forward.GetCount();
  out[5] = static_cast<BYTE>(n);
  out[6] = static_cast<BYTE>(n >> 8);
  BYTE* entry = out + 7;
  for (int i = 0; i < n; ++i, entry += 5) {
    entry[0] = static_cast<BYTE>(m_forward.GetKeyAt(i));
    Write32(entry + 1, m_forward.GetItem(i));
  }
}

int CPercLayout::Unpack(const BYTE* in, std::uint32_t size) {
  RemoveAll();
  if (in == nullptr) return 1;
  if (size >= 1) m_defaultMidiNote = in[0];
  if (size >= 5) m_defaultMapping = Read32(in + 1);
  if (size < 7) return 1;
  const std::uint32_t n = static_cast<std::uint32_t>(in[5]) | (static_cast<std::uint32_t>(in[6]) << 8);
  for (std::uint32_t i = 0; i < n && 7 + 5 * (i + 1) <= size; ++i) {
    const BYTE* entry = in + 7 + 5 * i;
    int notehead = 0;
    int articulation = 0;
    int circle = 0;
    const int staff = UnpackPercMapping(Read32(entry + 1), &notehead, &articulation, &circle);
    if (!SetMapping(entry[0], staff, notehead, articulation, circle)) return 0;
  }
  return 1;
}

HRESULT CPercLayout::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr;
  std::uint32_t size = static_cast<std::uint32_t>(GetPackedSize());
  if (FAILED(hr = archive->Transfer(4, &size))) return hr;
  if (!archive->IsStoring()) {
    if (size > kMaxPackedSize) return PERSIST_E_BADCONTENT;
    if (FAILED(hr = archive->CheckCount(size, 1))) return hr;
  }
  BYTE* packed = nullptr;
  if (size > 0) {
    packed = static_cast<BYTE*>(std::malloc(size));
    if (packed == nullptr) return E_OUTOFMEMORY;
  }
  if (archive->IsStoring()) {
    Pack(packed);
    hr = archive->Transfer(size, packed);
  } else {
    hr = size > 0 ? archive->Transfer(size, packed) : S_OK;
    if (SUCCEEDED(hr)) Unpack(packed, size);  // a refused entry does not fail the load
  }
  std::free(packed);
  return hr;
}

// ---- CTabLayout ------------------------------------------------------------------------------

CTabLayout::CTabLayout() : CQVSPersistObject(MakePersistId(kClassId, 0)) { SetStringCount(6); }

CTabLayout* CTabLayout::Create() {
  CTabLayout* layout = new (std::nothrow) CTabLayout();
  if (layout != nullptr && layout->m_stringCount != 6) {
    delete layout;
    return nullptr;
  }
  return layout;
}

void CTabLayout::Destroy(CTabLayout* layout) { delete layout; }

CTabLayout* CTabLayout::Clone() const {
  CTabLayout* copy = Create();
  if (copy == nullptr) return nullptr;
  copy->m_option = m_option;
  copy->m_inUse = m_inUse;
  copy->m_method = m_method;
  copy->m_span = m_span;
  copy->m_lowestFret = m_lowestFret;
  copy->m_frets = m_frets;
  copy->m_firstChannel = m_firstChannel;
  copy->m_skipChannel10 = m_skipChannel10;
  copy->m_extra = m_extra;
  if (!copy->m_tunings.Copy(m_tunings)) {
    Destroy(copy);
    return nullptr;
  }
  copy->m_stringCount = m_stringCount;
  return copy;
}

void CTabLayout::SetStringCount(int n) {
  if (n > kMaxStrings) n = kMaxStrings;
  if (n < 0) n = 0;
  const int current = m_tunings.GetCount();
  if (n > current) {
    // The new strings are the higher ones: the first n - current defaults from position 8 - n.
    for (int i = 0; i < n - current; ++i) {
      if (!m_tunings.InsertAt(i, kDefaultTunings[kMaxStrings - n + i])) break;
    }
  } else if (n < current) {
    m_tunings.RemoveAt(0, current - n);
  }
  m_stringCount = m_tunings.GetCount();
}

int CTabLayout::LoadLegacy(CFile* file, int* error) {
  int localError = kLoadStatusOk;
  if (error == nullptr) error = &localError;
  if (file == nullptr) {
    *error = kLoadStatusCannotRead;
    return 0;
  }
  std::int32_t values[9];
  for (std::int32_t& value : values) {
    if (file->Read(&value, 4) != 4) {
      *error = kLoadStatusCannotRead;
      return 0;
    }
  }
  m_option = values[0];
  m_inUse = values[1];
  m_method = values[2];
  m_span = values[3];
  m_lowestFret = values[4];
  m_frets = values[5];
  m_firstChannel = values[6];
  m_skipChannel10 = values[7];
  SetStringCount(values[8]);
  for (int i = 0; i < m_stringCount; ++i) {
    std::int32_t tuning = 0;
    if (file->Read(&tuning, 4) != 4) {
      *error = kLoadStatusCannotRead;
      return 0;
    }
    SetTuning(i, tuning);
  }
  return *error == kLoadStatusOk ? 1 : 0;
}

HRESULT CTabLayout::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr;
  if (FAILED(hr = archive->TransferBool(&m_inUse))) return hr;
  if (!m_inUse) return S_OK;
  if (FAILED(hr = archive->TransferBool(&m_option))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_method))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_span))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_lowestFret))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_frets))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_firstChannel))) return hr;
  if (FAILED(hr = archive->TransferBool(&m_skipChannel10))) return hr;
  std::int32_t count = m_stringCount;
  if (FAILED(hr = archive->Transfer(4, &count))) return hr;
  if (!archive->IsStoring()) {
    // This program never stores more than eight strings: anything else is damage.
    if (count < 0 || count > kMaxStrings) return PERSIST_E_BADCONTENT;
    if (FAILED(hr = archive->CheckCount(static_cast<ULONGLONG>(count), 4))) return hr;
    SetStringCount(count);
  }
  for (int i = 0; i < m_stringCount; ++i) {
    std::int32_t tuning = GetTuning(i);
    if (FAILED(hr = archive->Transfer(4, &tuning))) return hr;
    if (!archive->IsStoring()) SetTuning(i, tuning);
  }
  return S_OK;
}
