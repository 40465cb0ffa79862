#include "base/filesection.h"

#include <cstdint>

namespace {

constexpr ULONGLONG kMaxPosition = 0x7FFFFFFF;

}  // namespace

BOOL CFileSection::BeginWrite() {
  if (!m_pFile) return FALSE;
  const ULONGLONG start = m_pFile->GetPosition() + 4;
  if (start > kMaxPosition) return FALSE;
  const BYTE zero[4] = {};
  m_pFile->Write(zero, sizeof zero);
  m_nStart = static_cast<LONG>(start);
  m_nLength = 0;
  m_bOpen = TRUE;
  return TRUE;
}

BOOL CFileSection::EndWrite() {
  if (!m_pFile || !m_bOpen) return FALSE;
  const ULONGLONG end = m_pFile->GetPosition();
  if (end < static_cast<ULONGLONG>(m_nStart) || end > kMaxPosition) return FALSE;
  const auto length = static_cast<std::uint32_t>(end - static_cast<ULONGLONG>(m_nStart));
  const BYTE bytes[4] = {static_cast<BYTE>(length), static_cast<BYTE>(length >> 8), static_cast<BYTE>(length >> 16),
                         static_cast<BYTE>(length >> 24)};
  m_pFile->Seek(m_nStart - 4, CFile::begin);
  m_pFile->Write(bytes, sizeof bytes);
  m_pFile->Seek(static_cast<LONGLONG>(end), CFile::begin);
  m_nLength = static_cast<LONG>(length);
  m_bOpen = FALSE;
  return TRUE;
}

void CFileSection::CancelWrite() {
  if (!m_pFile || !m_bOpen) return;
  m_pFile->Seek(m_nStart - 4, CFile::begin);
  m_nLength = 0;
  m_bOpen = FALSE;
}

BOOL CFileSection::BeginRead() {
  if (!m_pFile) return FALSE;
  const ULONGLONG before = m_pFile->GetPosition();
  BYTE bytes[4] = {};
  UINT got = 0;
  while (got < sizeof bytes) {
    const UINT n = m_pFile->Read(bytes + got, sizeof bytes - got);
    if (n == 0) break;
    got += n;
  }
  const ULONGLONG start = before + got;
  const std::uint32_t length = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                               (static_cast<std::uint32_t>(bytes[2]) << 16) |
                               (static_cast<std::uint32_t>(bytes[3]) << 24);
  const ULONGLONG fileLength = m_pFile->GetLength();
  if (got != sizeof bytes || start > kMaxPosition || start > fileLength || length > fileLength - start ||
      start + length > kMaxPosition) {
    m_pFile->Seek(static_cast<LONGLONG>(before), CFile::begin);
    return FALSE;
  }
  m_nStart = static_cast<LONG>(start);
  m_nLength = static_cast<LONG>(length);
  m_bOpen = TRUE;
  return TRUE;
}

void CFileSection::SkipToEnd() {
  if (!m_pFile || !m_bOpen) return;
  m_pFile->Seek(static_cast<LONGLONG>(m_nStart) + m_nLength, CFile::begin);
  m_bOpen = FALSE;
}
