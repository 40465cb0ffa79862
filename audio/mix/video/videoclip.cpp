#include "audio/mix/video/videoclip.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "audio/base/audapi.h"
#include "platform/media/baseclasses.h"
#include "platform/mfc/file.h"
#include "platform/win/files.h"

namespace {

int TypeOf(const std::string& name) {
  // The extension of the file part: from its last dot on.
  const std::size_t slash = name.find_last_of("/\\:");
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string::npos) return 0;
  const char* ext = file.c_str() + dot;
  if (strcasecmp(ext, ".avi") == 0) return 1;
  if (strcasecmp(ext, ".mpg") == 0) return 2;
  if (strcasecmp(ext, ".mov") == 0) return 3;
  return 0;
}

}  // namespace

struct CVideoClip::Types {
  CMediaType source;
  CMediaType video;
  CMediaType audio;
};

CVideoClip::CVideoClip() : m_types(std::make_unique<Types>()) {}

CVideoClip::~CVideoClip() = default;

const AM_MEDIA_TYPE* CVideoClip::GetSourceMediaType() const { return &m_types->source; }
const AM_MEDIA_TYPE* CVideoClip::GetVideoMediaType() const { return &m_types->video; }
const AM_MEDIA_TYPE* CVideoClip::GetAudioMediaType() const { return &m_types->audio; }

CVideoClip::CVideoClip(const char* fileName, HRESULT* result, BOOL validate) : m_types(std::make_unique<Types>()) {
  const HRESULT hr = Initialize(fileName, validate);
  if (result != nullptr) *result = hr;
}

CVideoClip::CVideoClip(const CVideoClip& source, HRESULT* result, BOOL validate)
    : m_types(std::make_unique<Types>()) {
  CopyFrom(source);
  HRESULT hr = E_INVALIDARG;
  if (!validate || source.IsValid()) {
    *m_types = *source.m_types;
    hr = Initialize(source.m_name.c_str(), validate);
  }
  if (result != nullptr) *result = hr;
}

CVideoClip::CVideoClip(const CVideoClip& source) : CVideoClip(source, nullptr, TRUE) {}

void CVideoClip::CopyFrom(const CVideoClip& source) {
  m_position = source.m_position;
  m_trimStart = source.m_trimStart;
  m_trimEnd = source.m_trimEnd;
  m_duration = source.m_duration;
  m_frames = source.m_frames;
  m_bNull = source.m_bNull;
  m_nType = source.m_nType;
}

HRESULT CVideoClip::Initialize(const char* fileName, BOOL validate) {
  if (fileName != nullptr && fileName[0] != 0) {
    // A name cut to fit would name another file.
    if (std::strlen(fileName) > kVideoClipNameMax) return _theAudHR = E_INVALIDARG;
    m_bNull = FALSE;
    m_name = fileName;
    m_nType = TypeOf(m_name);
  } else {
    m_bNull = TRUE;
    m_nType = 1;
    m_duration = m_trimEnd - m_trimStart;
    m_trimEnd = m_duration;
    m_name.clear();
  }
  if (validate && !IsValid()) {
    const HRESULT hr = CVideoPlayer::GetClipMediaProperties(this);
    if (FAILED(hr)) return _theAudHR = hr;
  }
  return S_OK;
}

BOOL CVideoClip::IsValid() const {
  if (m_bNull) return TRUE;
  const Types& t = *m_types;
  return t.source.majortype == MEDIATYPE_Stream && t.video.majortype == MEDIATYPE_Video &&
                 (t.audio.majortype == MEDIATYPE_Audio || t.audio.majortype == GUID_NULL)
             ? TRUE
             : FALSE;
}

void CVideoClip::SetMediaTypes(const AM_MEDIA_TYPE& source, const AM_MEDIA_TYPE& video, const AM_MEDIA_TYPE& audio) {
  m_types->source = source;
  m_types->video = video;
  m_types->audio = audio;
}

HRESULT CVideoClip::SetDuration(LONGLONG duration, BOOL resetTrim) {
  m_duration = duration;
  if (resetTrim) {
    m_trimStart = 0;
    m_trimEnd = duration;
  } else {
    // An end never measured is the whole file, however long it is.
    if (m_trimEnd > duration || m_trimEnd == kVideoUnmeasured) m_trimEnd = duration;
    if (m_trimStart > duration) m_trimStart = m_trimEnd;
  }
  return S_OK;
}

HRESULT CVideoClip::SetTrim(LONGLONG start, LONGLONG end) {
  if (start > end || end > m_duration || start < 0 || end < 0) return E_INVALIDARG;
  if (start == m_trimStart && end == m_trimEnd) return S_OK;
  if (m_nType != 1) return start == 0 && end == m_duration ? S_OK : E_NOTIMPL;
  m_trimStart = start;
  m_trimEnd = end;
  return S_OK;
}

LONG CVideoClip::GetFrameCount(BOOL full) const {
  if (full) return m_frames;
  if (m_duration == 0) return 0;
  const LONGLONG product = (m_trimEnd - m_trimStart) * static_cast<LONGLONG>(m_frames);
  return static_cast<LONG>(static_cast<double>(product) / static_cast<double>(m_duration));
}

// ---- the track ----------------------------------------------------------------------------

CVideoClipTrack::~CVideoClipTrack() { RemoveAllClips(); }

HRESULT CVideoClipTrack::AddClip(const char* fileName, CVideoClip** out, BOOL validate) {
  if (out != nullptr) *out = nullptr;
  HRESULT hr = S_OK;
  auto* clip = new (std::nothrow) CVideoClip(fileName, &hr, validate);
  if (clip == nullptr) return _theAudHR = E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete clip;
    return _theAudHR = hr;
  }
  bool accepted = !validate || clip->IsValid();
  if (accepted && !m_clips.empty()) {
    const bool firstAvi = m_clips.front()->GetClipType() == 1;
    accepted = clip->IsNull() ? firstAvi : firstAvi && clip->GetClipType() == 1;
  }
  if (!accepted) {
    delete clip;
    return _theAudHR = E_INVALIDARG;
  }
  m_clips.push_back(clip);
  if (!clip->IsNull()) ++m_nFileClips;
  m_nActive = static_cast<int>(m_clips.size()) - 1;
  if (out != nullptr) *out = clip;
  return S_OK;
}

HRESULT CVideoClipTrack::AddClip(CVideoClip* clip, BOOL validate) {
  if (clip == nullptr) return E_INVALIDARG;
  if (validate && !clip->IsValid()) {
    delete clip;
    return E_INVALIDARG;
  }
  m_clips.push_back(clip);
  if (!clip->IsNull()) ++m_nFileClips;
  m_nActive = static_cast<int>(m_clips.size()) - 1;
  return S_OK;
}

HRESULT CVideoClipTrack::RemoveClipAt(int index) {
  if (index < 0 || index >= static_cast<int>(m_clips.size())) return E_INVALIDARG;
  CVideoClip* clip = m_clips[static_cast<std::size_t>(index)];
  if (!clip->IsNull()) --m_nFileClips;
  delete clip;
  m_clips.erase(m_clips.begin() + index);
  m_nActive = index - 1;
  if (m_nActive < 0) m_nActive = m_clips.empty() ? -1 : 0;
  if (m_nFileClips == 0 && !m_clips.empty()) RemoveAllClips();
  return S_OK;
}

HRESULT CVideoClipTrack::RemoveAllClips() {
  for (CVideoClip* clip : m_clips) delete clip;
  m_clips.clear();
  m_nActive = -1;
  m_nFileClips = 0;
  return S_OK;
}

HRESULT CVideoClipTrack::MoveClip(int index, LONGLONG position) {
  if (position < 0 || index < 0 || index >= static_cast<int>(m_clips.size())) return E_INVALIDARG;
  CVideoClip* clip = m_clips[static_cast<std::size_t>(index)];
  if (clip->GetPosition() == position) return S_OK;
  clip->SetPosition(position);
  CVideoClip* gap = index > 0 ? m_clips[static_cast<std::size_t>(index - 1)] : nullptr;
  if (gap != nullptr && gap->IsNull()) {
    if (position == 0) return RemoveClipAt(index - 1);
  } else {
    if (position == 0) return S_OK;
    gap = new (std::nothrow) CVideoClip();
    if (gap == nullptr) return E_OUTOFMEMORY;
    m_clips.insert(m_clips.begin() + index, gap);
    m_nActive = index + 1;
  }
  gap->SetDuration(position - 1, TRUE);
  const LONGLONG full = clip->GetDuration(TRUE);
  gap->SetFrameCount(full != 0 ? static_cast<LONG>(clip->GetFrameCount(TRUE) * gap->GetDuration(TRUE) / full) : 0);
  return S_OK;
}

HRESULT CVideoClipTrack::SetActiveClip(int index) {
  if (index < 0 || index >= static_cast<int>(m_clips.size())) return E_INVALIDARG;
  m_nActive = index;
  return S_OK;
}

CVideoClip* CVideoClipTrack::GetClip(int index) const {
  return index >= 0 && index < static_cast<int>(m_clips.size()) ? m_clips[static_cast<std::size_t>(index)] : nullptr;
}

LONGLONG CVideoClipTrack::GetDuration(BOOL full) const {
  LONGLONG sum = 0;
  for (const CVideoClip* clip : m_clips) sum += clip->GetDuration(full);
  return sum;
}

LONG CVideoClipTrack::GetFrameCount(BOOL full) const {
  LONG sum = 0;
  for (const CVideoClip* clip : m_clips) sum += clip->GetFrameCount(full);
  return sum;
}

HRESULT CVideoClipTrack::CopyPropsTo(CVideoClipTrack* dest) const {
  if (dest == nullptr) return E_POINTER;
  dest->RemoveAllClips();
  for (const CVideoClip* clip : m_clips) {
    HRESULT hr = S_OK;
    auto* copy = new (std::nothrow) CVideoClip(*clip, &hr, FALSE);
    if (copy == nullptr) return _theAudHR = E_OUTOFMEMORY;
    if (FAILED(hr)) {
      delete copy;
      return _theAudHR = hr;
    }
    hr = dest->AddClip(copy, TRUE);
    if (FAILED(hr)) return _theAudHR = hr;
  }
  dest->m_nActive = m_nActive;
  dest->m_nFileClips = m_nFileClips;
  return S_OK;
}

namespace {

template <class T>
void Put(CFile& file, T value) {
  unsigned char bytes[sizeof(T)];
  const auto bits = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
  file.Write(bytes, sizeof bytes);
}

template <class T>
bool Get(CFile& file, T* value) {
  unsigned char bytes[sizeof(T)];
  if (file.Read(bytes, sizeof bytes) != sizeof bytes) return false;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  *value = static_cast<T>(v);
  return true;
}

}  // namespace

HRESULT CVideoClipTrack::SaveClips(CFile& file) const {
  try {
    Put<std::uint16_t>(file, static_cast<std::uint16_t>(m_nFileClips));
    for (const CVideoClip* clip : m_clips) {
      if (clip == nullptr) return E_POINTER;
      if (clip->IsNull()) continue;
      const std::size_t length = std::strlen(clip->GetClipFileName()) + 1;
      LONGLONG start = 0, end = 0;
      clip->GetTrim(&start, &end);
      Put<std::uint16_t>(file, static_cast<std::uint16_t>(length));
      file.Write(clip->GetClipFileName(), static_cast<UINT>(length));
      Put<std::int64_t>(file, clip->GetPosition());
      Put<std::int64_t>(file, start);
      Put<std::int64_t>(file, end);
    }
  } catch (const CException&) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CVideoClipTrack::LoadClips(CFile& file, BOOL validate) {
  RemoveAllClips();
  bool missing = false;
  HRESULT hr;
  try {
    hr = Load(file, validate, &missing);
  } catch (const CException&) {
    hr = E_FAIL;
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    RemoveAllClips();
    return hr;
  }
  if (m_nFileClips == 0) {
    RemoveAllClips();
  } else {
    for (std::size_t i = 0; i < m_clips.size(); ++i) {
      if (!m_clips[i]->IsNull()) {
        m_nActive = static_cast<int>(i);
        break;
      }
    }
  }
  return missing ? S_FALSE : S_OK;
}

HRESULT CVideoClipTrack::Load(CFile& file, BOOL validate, bool* missing) {
  std::uint16_t count = 0;
  if (!Get(file, &count)) return E_FAIL;
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint16_t length = 0;
    // The name has to fit a clip's name field with its terminator.
    if (!Get(file, &length) || length == 0 || length > kVideoClipNameMax + 1) return E_FAIL;
    std::string name(length, '\0');
    if (file.Read(name.data(), length) != length || name[length - 1] != 0) return E_FAIL;
    name.resize(std::strlen(name.c_str()));
    std::int64_t position = 0, start = 0, end = 0;
    if (!Get(file, &position) || !Get(file, &start) || !Get(file, &end)) return E_FAIL;
    if (name.empty() || _access(name.c_str(), 0) != 0) {
      *missing = true;
      CVideoClip* gap = nullptr;
      HRESULT hr = AddClip(nullptr, &gap, validate);
      if (FAILED(hr)) return hr;
      gap->SetDuration(end - start, FALSE);
      continue;
    }
    CVideoClip* clip = nullptr;
    HRESULT hr = AddClip(name.c_str(), &clip, validate);
    if (FAILED(hr)) return hr;
    clip->SetTrim(start, end);
    // A negative position is a damaged record, not a lack of memory.
    if (position < 0) return E_FAIL;
    if (FAILED(MoveClip(m_nActive, position))) return E_OUTOFMEMORY;
  }
  return S_OK;
}
