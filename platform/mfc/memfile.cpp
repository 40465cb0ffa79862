#include "platform/mfc/memfile.h"

#include <cstdlib>
#include <cstring>
#include <limits>

CMemFile::CMemFile(UINT growBytes) : m_nGrowBytes(growBytes) {}

CMemFile::CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes) : m_nGrowBytes(growBytes) {
  Attach(buffer, bufferSize, growBytes);
}

CMemFile::~CMemFile() {
  if (buffer_ != nullptr && autoDelete_) Free(buffer_);
}

void CMemFile::Reset() {
  buffer_ = nullptr;
  bufferSize_ = 0;
  fileSize_ = 0;
  position_ = 0;
  autoDelete_ = true;
}

void CMemFile::Attach(BYTE* buffer, UINT bufferSize, UINT growBytes) {
  Close();
  buffer_ = buffer;
  bufferSize_ = buffer != nullptr ? bufferSize : 0;
  m_nGrowBytes = growBytes;
  // A fixed buffer is the file; a growable one starts empty and is extended in place.
  fileSize_ = growBytes == 0 ? bufferSize_ : 0;
  autoDelete_ = false;
}

BYTE* CMemFile::Detach() {
  BYTE* buffer = buffer_;
  Reset();
  return buffer;
}

UINT CMemFile::Read(void* buffer, UINT count) {
  if (count == 0 || position_ >= fileSize_) return 0;
  if (buffer == nullptr) throw CFileException(CFileException::genericException, ERROR_INVALID_PARAMETER);
  SIZE_T n = std::min<SIZE_T>(count, fileSize_ - position_);
  Memcpy(static_cast<BYTE*>(buffer), buffer_ + position_, n);
  position_ += n;
  return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buffer, UINT count) {
  if (count == 0) return;
  if (buffer == nullptr) throw CFileException(CFileException::genericException, ERROR_INVALID_PARAMETER);
  if (position_ > std::numeric_limits<SIZE_T>::max() - count) AfxThrowMemoryException();
  SIZE_T end = position_ + count;
  if (end > bufferSize_) GrowFile(end);
  if (position_ > fileSize_) std::memset(buffer_ + fileSize_, 0, position_ - fileSize_);
  Memcpy(buffer_ + position_, static_cast<const BYTE*>(buffer), count);
  position_ = end;
  if (position_ > fileSize_) fileSize_ = position_;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
  __int128 base = from == begin ? 0 : from == current ? static_cast<__int128>(position_)
                                  : from == end       ? static_cast<__int128>(fileSize_)
                                                      : -1;
  __int128 target = base + offset;
  if (base < 0 || target < 0 || target > static_cast<__int128>(std::numeric_limits<LONG_PTR>::max()))
    throw CFileException(CFileException::badSeek, ERROR_NEGATIVE_SEEK);
  position_ = static_cast<SIZE_T>(target);
  return position_;
}

void CMemFile::SetLength(ULONGLONG newLength) {
  if (newLength > std::numeric_limits<SIZE_T>::max()) AfxThrowMemoryException();
  auto length = static_cast<SIZE_T>(newLength);
  if (length > bufferSize_) GrowFile(length);
  if (length > fileSize_) std::memset(buffer_ + fileSize_, 0, length - fileSize_);
  fileSize_ = length;
  if (position_ > length) position_ = length;
}

void CMemFile::Close() {
  if (buffer_ != nullptr && autoDelete_) Free(buffer_);
  Reset();
}

BYTE* CMemFile::Alloc(SIZE_T bytes) { return static_cast<BYTE*>(std::malloc(bytes)); }

BYTE* CMemFile::Realloc(BYTE* block, SIZE_T bytes) { return static_cast<BYTE*>(std::realloc(block, bytes)); }

BYTE* CMemFile::Memcpy(BYTE* target, const BYTE* source, SIZE_T bytes) {
  return static_cast<BYTE*>(std::memcpy(target, source, bytes));
}

void CMemFile::Free(BYTE* block) { std::free(block); }

void CMemFile::GrowFile(SIZE_T newLength) {
  if (newLength <= bufferSize_) return;
  if (m_nGrowBytes == 0) AfxThrowMemoryException();  // a fixed buffer cannot grow
  SIZE_T size = bufferSize_;
  SIZE_T steps = (newLength - size + m_nGrowBytes - 1) / m_nGrowBytes;
  if (steps > (std::numeric_limits<SIZE_T>::max() - size) / m_nGrowBytes) AfxThrowMemoryException();
  size += steps * m_nGrowBytes;
  BYTE* grown = buffer_ == nullptr ? Alloc(size) : Realloc(buffer_, size);
  if (grown == nullptr) AfxThrowMemoryException();
  buffer_ = grown;
  bufferSize_ = size;
}
