#include "platform/mfc/exceptions.h"

#include <cstdio>

namespace {

const char* CauseText(int cause) {
  static const char* const kTexts[] = {
      "no error",         "file error",         "file not found", "bad path",       "too many open files",
      "access denied",    "invalid file",       "cannot remove current folder",   "folder full",
      "bad seek",         "hardware I/O error", "sharing violation", "lock violation", "disk full",
      "end of file",
  };
  return cause >= 0 && cause < static_cast<int>(std::size(kTexts)) ? kTexts[cause] : "file error";
}

}  // namespace

CFileException::CFileException(int cause, LONG osError, LPCSTR fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {
  what_ = CauseText(cause);
  if (!m_strFileName.IsEmpty()) what_ += std::string(": ") + m_strFileName.GetString();
  if (osError != -1) {
    char code[32];
    std::snprintf(code, sizeof code, " (0x%08X)", static_cast<unsigned>(osError));
    what_ += code;
  }
}

int CFileException::OsErrorToException(LONG osError) {
  switch (osError) {
    case ERROR_SUCCESS:
      return none;
    case ERROR_FILE_NOT_FOUND:
      return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILENAME_EXCED_RANGE:
      return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
      return accessDenied;
    case ERROR_INVALID_HANDLE:
      return invalidFile;
    case ERROR_NEGATIVE_SEEK:
      return badSeek;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
      return hardIO;
    case ERROR_SHARING_VIOLATION:
      return sharingViolation;
    case ERROR_LOCK_VIOLATION:
      return lockViolation;
    case ERROR_DISK_FULL:
      return diskFull;
    case ERROR_HANDLE_EOF:
      return endOfFile;
    default:
      return genericException;
  }
}

void CFileException::ThrowOsError(LONG osError, LPCSTR fileName) {
  throw CFileException(OsErrorToException(osError), osError, fileName);
}

void AfxThrowFileException(int cause, LONG osError, LPCSTR fileName) { throw CFileException(cause, osError, fileName); }
void AfxThrowMemoryException() { throw CMemoryException(); }
void AfxThrowUserException() { throw CUserException(); }

namespace kv {

HRESULT HResultFromException(const CException& e) {
  if (dynamic_cast<const CMemoryException*>(&e) != nullptr) return E_OUTOFMEMORY;
  if (dynamic_cast<const CUserException*>(&e) != nullptr) return E_ABORT;
  const auto* f = dynamic_cast<const CFileException*>(&e);
  if (f == nullptr) return E_FAIL;
  // A stream's failure travels as its own code.
  if (f->m_lOsError < 0 && f->m_lOsError != -1) return f->m_lOsError;
  switch (f->m_cause) {
    case CFileException::fileNotFound:
      return STG_E_FILENOTFOUND;
    case CFileException::badPath:
      return STG_E_PATHNOTFOUND;
    case CFileException::tooManyOpenFiles:
      return STG_E_TOOMANYOPENFILES;
    case CFileException::accessDenied:
    case CFileException::removeCurrentDir:
      return STG_E_ACCESSDENIED;
    case CFileException::invalidFile:
      return STG_E_INVALIDHANDLE;
    case CFileException::directoryFull:
    case CFileException::diskFull:
      return STG_E_MEDIUMFULL;
    case CFileException::badSeek:
      return STG_E_SEEKERROR;
    case CFileException::hardIO:
      return f->m_lOsError == ERROR_WRITE_FAULT ? STG_E_WRITEFAULT : STG_E_READFAULT;
    case CFileException::sharingViolation:
      return STG_E_SHAREVIOLATION;
    case CFileException::lockViolation:
      return STG_E_LOCKVIOLATION;
    case CFileException::endOfFile:
      return STG_E_READFAULT;
    default:
      return E_FAIL;
  }
}

}  // namespace kv
