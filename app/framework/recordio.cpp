#include "app/framework/recordio.h"

#include <algorithm>

namespace kv::rec {

namespace {
void Put32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
DWORD Get32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
}  // namespace

void EncodeGuid(BYTE* out, const GUID& g) {
  Put32(out, g.Data1);
  out[4] = static_cast<BYTE>(g.Data2), out[5] = static_cast<BYTE>(g.Data2 >> 8);
  out[6] = static_cast<BYTE>(g.Data3), out[7] = static_cast<BYTE>(g.Data3 >> 8);
  std::copy(g.Data4, g.Data4 + 8, out + 8);
}

GUID DecodeGuid(const BYTE* in) {
  GUID g{Get32(in), static_cast<WORD>(in[4] | (in[5] << 8)), static_cast<WORD>(in[6] | (in[7] << 8)), {}};
  std::copy(in + 8, in + 16, g.Data4);
  return g;
}

void WriteDword(CFile* file, DWORD value) {
  BYTE b[4];
  Put32(b, value);
  file->Write(b, 4);
}

void WriteGuid(CFile* file, const GUID& guid) {
  BYTE b[16];
  EncodeGuid(b, guid);
  file->Write(b, 16);
}

void WritePlacement(CFile* file, const WINDOWPLACEMENT& wp) {
  const DWORD fields[11] = {wp.length,
                            wp.flags,
                            wp.showCmd,
                            static_cast<DWORD>(wp.ptMinPosition.x),
                            static_cast<DWORD>(wp.ptMinPosition.y),
                            static_cast<DWORD>(wp.ptMaxPosition.x),
                            static_cast<DWORD>(wp.ptMaxPosition.y),
                            static_cast<DWORD>(wp.rcNormalPosition.left),
                            static_cast<DWORD>(wp.rcNormalPosition.top),
                            static_cast<DWORD>(wp.rcNormalPosition.right),
                            static_cast<DWORD>(wp.rcNormalPosition.bottom)};
  BYTE b[44];
  for (int i = 0; i < 11; ++i) Put32(b + 4 * i, fields[i]);
  file->Write(b, 44);
}

void ReadExact(CFile* file, void* buffer, UINT count) {
  if (file->Read(buffer, count) != count) AfxThrowFileException(CFileException::endOfFile);
}

DWORD ReadDword(CFile* file) {
  BYTE b[4];
  ReadExact(file, b, 4);
  return Get32(b);
}

GUID ReadGuid(CFile* file) {
  BYTE b[16];
  ReadExact(file, b, 16);
  return DecodeGuid(b);
}

WINDOWPLACEMENT ReadPlacement(CFile* file) {
  BYTE b[44];
  ReadExact(file, b, 44);
  auto at = [&](int i) { return static_cast<LONG>(Get32(b + 4 * i)); };
  WINDOWPLACEMENT wp{};
  wp.length = Get32(b), wp.flags = Get32(b + 4), wp.showCmd = Get32(b + 8);
  wp.ptMinPosition = {at(3), at(4)};
  wp.ptMaxPosition = {at(5), at(6)};
  wp.rcNormalPosition = {at(7), at(8), at(9), at(10)};
  return wp;
}

ULONGLONG Remaining(const CFile* file) {
  const ULONGLONG length = file->GetLength(), position = file->GetPosition();
  return position < length ? length - position : 0;
}

}  // namespace kv::rec

UINT CFileWindow::Read(void* buffer, UINT count) {
  if (m_nPosition >= m_nLength) return 0;
  const UINT n = static_cast<UINT>(std::min<ULONGLONG>(count, m_nLength - m_nPosition));
  m_pFile->Seek(static_cast<LONGLONG>(m_nStart + m_nPosition), CFile::begin);
  const UINT got = m_pFile->Read(buffer, n);
  m_nPosition += got;
  return got;
}

void CFileWindow::Write(const void*, UINT) { AfxThrowFileException(CFileException::accessDenied); }
void CFileWindow::SetLength(ULONGLONG) { AfxThrowFileException(CFileException::accessDenied); }

ULONGLONG CFileWindow::Seek(LONGLONG offset, UINT from) {
  LONGLONG base = 0;
  if (from == CFile::current) base = static_cast<LONGLONG>(m_nPosition);
  if (from == CFile::end) base = static_cast<LONGLONG>(m_nLength);
  const LONGLONG target = base + offset;
  if (target < 0) AfxThrowFileException(CFileException::badSeek);
  m_nPosition = static_cast<ULONGLONG>(target);
  return m_nPosition;
}
