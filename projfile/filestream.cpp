#include "projfile/filestream.h"

#include <cstring>

#include "platform/com/olestr.h"
#include "platform/mfc/exceptions.h"

HRESULT CFileStream::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IStream) {
    *ppv = static_cast<IStream*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CFileStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead != nullptr) *pcbRead = 0;
  try {
    const UINT read = m_pFile->Read(pv, cb);
    if (pcbRead != nullptr) *pcbRead = read;
  } catch (const CException&) {
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT CFileStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten != nullptr) *pcbWritten = 0;
  try {
    m_pFile->Write(pv, cb);
  } catch (const CException&) {
    return E_UNEXPECTED;
  }
  if (pcbWritten != nullptr) *pcbWritten = cb;
  return S_OK;
}

HRESULT CFileStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  const auto high = static_cast<LONG>(static_cast<ULONGLONG>(move.QuadPart) >> 32);
  const auto low = static_cast<LONG>(static_cast<ULONGLONG>(move.QuadPart) & 0xFFFFFFFFu);
  if (!(high == 0 || (high == -1 && low < 0))) return E_NOTIMPL;
  UINT from = CFile::begin;
  if (origin == STREAM_SEEK_CUR) {
    from = CFile::current;
  } else if (origin == STREAM_SEEK_END) {
    from = CFile::end;
  }
  try {
    const ULONGLONG position = m_pFile->Seek(move.QuadPart, from);
    if (newPosition != nullptr) newPosition->QuadPart = position & 0xFFFFFFFFu;
  } catch (const CException&) {
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT CFileStream::SetSize(ULARGE_INTEGER newSize) {
  try {
    m_pFile->SetLength(newSize.QuadPart);
  } catch (const CException&) {
    return STG_E_MEDIUMFULL;
  }
  return S_OK;
}

HRESULT CFileStream::Stat(STATSTG* stat, DWORD flags) {
  if (stat == nullptr) return E_POINTER;
  std::memset(stat, 0, sizeof *stat);
  stat->type = STGTY_STREAM;
  try {
    stat->cbSize.QuadPart = m_pFile->GetLength();
  } catch (const CException&) {
    return E_UNEXPECTED;
  }
  if ((flags & STATFLAG_NONAME) == 0) {
    stat->pwcsName = kv::TaskStrDupUtf8("FileStream");
    if (stat->pwcsName == nullptr) return E_OUTOFMEMORY;
  }
  return S_OK;
}
