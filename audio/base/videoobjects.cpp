#include "audio/base/videoobjects.h"

#include "platform/media/baseclasses.h"

struct CVideoClip::Types {
  CMediaType source;
  CMediaType video;
  CMediaType audio;
};

CVideoClip::CVideoClip(const char* fileName, int clipType)
    : m_fileName(fileName != nullptr ? fileName : ""),
      m_isNull(m_fileName.empty() ? 1 : 0),
      m_clipType(clipType),
      m_types(std::make_unique<Types>()) {}

CVideoClip::CVideoClip(const CVideoClip& other)
    : m_fileName(other.m_fileName),
      m_isNull(other.m_isNull),
      m_clipType(other.m_clipType),
      m_types(std::make_unique<Types>(*other.m_types)) {}

CVideoClip& CVideoClip::operator=(const CVideoClip& other) {
  if (this != &other) {
    m_fileName = other.m_fileName;
    m_isNull = other.m_isNull;
    m_clipType = other.m_clipType;
    *m_types = *other.m_types;
  }
  return *this;
}

CVideoClip::~CVideoClip() = default;

const AM_MEDIA_TYPE* CVideoClip::GetSourceMediaType() const { return &m_types->source; }
const AM_MEDIA_TYPE* CVideoClip::GetVideoMediaType() const { return &m_types->video; }
const AM_MEDIA_TYPE* CVideoClip::GetAudioMediaType() const { return &m_types->audio; }
