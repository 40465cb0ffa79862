// The framework's exceptions. They are thrown and caught as C++ exceptions by value
// (catch (const CFileException& e)); they never leave a library: callers catch them at their
// persistence boundary and turn them into an HRESULT with kv::HResultFromException.
#pragma once

#include <exception>
#include <string>

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

class CException : public std::exception {
 public:
  CException() = default;
  ~CException() override = default;
  const char* what() const noexcept override { return "framework exception"; }
};

class CMemoryException : public CException {
 public:
  const char* what() const noexcept override { return "out of memory"; }
};

// Thrown to abandon an operation after the user has been told (or needs no message).
class CUserException : public CException {
 public:
  const char* what() const noexcept override { return "operation abandoned"; }
};

class CFileException : public CException {
 public:
  enum {
    none = 0,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };

  // osError: the Win32 error code behind the failure, the failing HRESULT for a stream's failure
  // (COleStreamFile), or -1 when there is none.
  explicit CFileException(int cause = none, LONG osError = -1, LPCSTR fileName = nullptr);
  const char* what() const noexcept override { return what_.c_str(); }

  // The cause for a Win32 error code (genericException for codes without their own cause).
  static int OsErrorToException(LONG osError);
  [[noreturn]] static void ThrowOsError(LONG osError, LPCSTR fileName = nullptr);

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;

 private:
  std::string what_;
};

[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, LPCSTR fileName = nullptr);
[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowUserException();

namespace kv {
// The HRESULT for a caught framework exception: a stream's own failure code when the exception
// carries one, else by cause (fileNotFound STG_E_FILENOTFOUND, badPath STG_E_PATHNOTFOUND,
// accessDenied STG_E_ACCESSDENIED, diskFull and directoryFull STG_E_MEDIUMFULL, endOfFile
// STG_E_READFAULT, hardIO STG_E_READFAULT or STG_E_WRITEFAULT by its OS error, badSeek
// STG_E_SEEKERROR, ...); E_OUTOFMEMORY for CMemoryException, E_ABORT for CUserException,
// E_FAIL otherwise.
HRESULT HResultFromException(const CException& e);
}  // namespace kv
