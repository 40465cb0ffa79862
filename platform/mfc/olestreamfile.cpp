#include "platform/mfc/olestreamfile.h"

COleStreamFile::COleStreamFile(IStream* stream) : stream_(stream) {}

COleStreamFile::~COleStreamFile() {
  if (stream_ != nullptr && owned_) stream_->Release();
}

void COleStreamFile::Attach(IStream* stream) {
  Close();
  stream_ = stream;
  owned_ = false;
}

IStream* COleStreamFile::Detach() {
  IStream* stream = stream_;
  stream_ = nullptr;
  owned_ = false;
  return stream;
}

BOOL COleStreamFile::CreateMemoryStream(CFileException* error) {
  Close();
  IStream* stream = nullptr;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (FAILED(hr)) {
    if (error != nullptr) *error = CFileException(CauseFromHResult(hr), hr);
    return FALSE;
  }
  stream_ = stream;
  owned_ = true;
  return TRUE;
}

int COleStreamFile::CauseFromHResult(HRESULT hr) {
  switch (hr) {
    case S_OK:
      return CFileException::none;
    case STG_E_FILENOTFOUND:
      return CFileException::fileNotFound;
    case STG_E_PATHNOTFOUND:
    case STG_E_INVALIDNAME:
      return CFileException::badPath;
    case STG_E_TOOMANYOPENFILES:
      return CFileException::tooManyOpenFiles;
    case STG_E_ACCESSDENIED:
    case E_ACCESSDENIED:
      return CFileException::accessDenied;
    case STG_E_INVALIDHANDLE:
    case STG_E_INVALIDPOINTER:
      return CFileException::invalidFile;
    case STG_E_SEEKERROR:
    case STG_E_INVALIDFUNCTION:
      return CFileException::badSeek;
    case STG_E_READFAULT:
    case STG_E_WRITEFAULT:
      return CFileException::hardIO;
    case STG_E_SHAREVIOLATION:
      return CFileException::sharingViolation;
    case STG_E_LOCKVIOLATION:
      return CFileException::lockViolation;
    case STG_E_MEDIUMFULL:
    case STG_E_INSUFFICIENTMEMORY:
    case E_OUTOFMEMORY:
      return CFileException::diskFull;
    default:
      return CFileException::genericException;
  }
}

void COleStreamFile::ThrowStream(HRESULT hr) const { throw CFileException(CauseFromHResult(hr), hr, m_strFileName); }

IStream* COleStreamFile::Require() const {
  if (stream_ == nullptr) throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
  return stream_;
}

UINT COleStreamFile::Read(void* buffer, UINT count) {
  IStream* s = Require();
  if (count == 0) return 0;
  ULONG got = 0;
  HRESULT hr = s->Read(buffer, count, &got);
  if (FAILED(hr)) ThrowStream(hr);
  return got;
}

void COleStreamFile::Write(const void* buffer, UINT count) {
  IStream* s = Require();
  if (count == 0) return;
  ULONG written = 0;
  HRESULT hr = s->Write(buffer, count, &written);
  if (FAILED(hr)) ThrowStream(hr);
  if (written != count) throw CFileException(CFileException::diskFull, STG_E_MEDIUMFULL, m_strFileName);
}

ULONGLONG COleStreamFile::Seek(LONGLONG offset, UINT from) {
  IStream* s = Require();
  ULARGE_INTEGER pos{};
  HRESULT hr = s->Seek(LARGE_INTEGER{offset}, from, &pos);
  if (FAILED(hr)) ThrowStream(hr);
  return pos.QuadPart;
}

ULONGLONG COleStreamFile::GetPosition() const {
  IStream* s = Require();
  ULARGE_INTEGER pos{};
  HRESULT hr = s->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &pos);
  if (FAILED(hr)) ThrowStream(hr);
  return pos.QuadPart;
}

ULONGLONG COleStreamFile::GetLength() const {
  IStream* s = Require();
  STATSTG st{};
  HRESULT hr = s->Stat(&st, STATFLAG_NONAME);
  if (FAILED(hr)) ThrowStream(hr);
  return st.cbSize.QuadPart;
}

void COleStreamFile::SetLength(ULONGLONG newLength) {
  HRESULT hr = Require()->SetSize(ULARGE_INTEGER{newLength});
  if (FAILED(hr)) ThrowStream(hr);
}

void COleStreamFile::Flush() {
  if (stream_ == nullptr) return;
  HRESULT hr = stream_->Commit(STGC_DEFAULT);
  if (FAILED(hr)) ThrowStream(hr);
}

void COleStreamFile::Close() {
  IStream* stream = stream_;
  bool owned = owned_;
  stream_ = nullptr;
  owned_ = false;
  if (stream != nullptr && owned) stream->Release();
}
