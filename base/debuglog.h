// The diagnostic log client and the functions that write to any log interface.
//
// IQVSLog is the interface of a log service; none exists in this system, so CDebugLog, the one
// process-wide client, stays unconnected and GetLog() gives null. The write functions take any
// IQVSLog (null included: then they do nothing and return 0), convert the program's UTF-8 text to
// UTF-16 and pass it on. Any thread may call them; the log itself must cope with that.
#pragma once

#include <cstdarg>

#include "platform/com/unknown.h"

class IQVSLogClientAdvise;

// The log service's interface. Results are the service's own.
class IQVSLog : public IUnknown {
 public:
  virtual HRESULT Write(LPCWSTR text, int level) = 0;
  // Nonzero when output for this area and level is switched off.
  virtual BOOL IsOff(int area, int level) = 0;
  virtual HRESULT WriteArea(int area, int level, LPCWSTR text) = 0;
  // Forgets the client; the service calls nothing on it afterwards.
  virtual HRESULT Unadvise(IQVSLogClientAdvise* client) = 0;

 protected:
  ~IQVSLog() = default;
};

KV_GUID(IID_IQVSLogClientAdvise, 0xE3369462, 0x2F19, 0x43DB, 0xB1, 0xD1, 0xB7, 0x2A, 0xBB, 0xF7, 0xBF, 0xA9);

// What a log service calls on its client to make it let go.
class IQVSLogClientAdvise : public IUnknown {
 public:
  virtual HRESULT Disconnect() = 0;

 protected:
  ~IQVSLogClientAdvise() = default;
};
KV_DEFINE_IID(IQVSLogClientAdvise, IID_IQVSLogClientAdvise)

// The process-wide log client. Its count is plain (not interlocked) and Release never deletes it:
// the one instance lives as long as the process.
class CDebugLog final : public IQVSLogClientAdvise {
 public:
  CDebugLog() = default;
  ~CDebugLog();
  CDebugLog(const CDebugLog&) = delete;
  CDebugLog& operator=(const CDebugLog&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // Lets go of the service (when connected); always S_OK.
  HRESULT Disconnect() override;

  // There is no log service to reach: returns 0 and changes nothing.
  BOOL Connect(LPCWSTR logName);
  // The service's log, or null while unconnected.
  IQVSLog* GetLog() const { return m_connected ? m_log : nullptr; }

  // Tests: connects to `log` as a service would (one reference taken).
  void AttachForTesting(IQVSLog* log);

 private:
  BOOL m_connected = FALSE;
  IQVSLog* m_log = nullptr;
  // Settings kept for the service.
  int m_setting1 = -1;
  int m_setting2 = -1;
  int m_setting3 = 1000;
  int m_setting4 = 5;
  LONG m_refCount = 1;
  int m_setting5 = 0;
  int m_setting6 = 1;
};

// The process-wide client.
CDebugLog& GetDebugLog();

// Each returns 0 at once for a null log, else the log's result.
// Passes the text (null passes as null) at `level` to the log's Write.
HRESULT DebugLogWrite(IQVSLog* log, LPCSTR text, int level);
// Formats into 511 characters at most (longer output is cut, never in the middle of a
// character) and passes it to the log's WriteArea. A null format gives E_POINTER.
HRESULT DebugLogVPrintf(IQVSLog* log, int area, int level, LPCSTR format, va_list args)
    __attribute__((format(printf, 4, 0)));
// As DebugLogVPrintf in area 0 (or the given area), and nothing at all (0) when the log has that
// area at this level off.
HRESULT DebugLogPrintf(IQVSLog* log, int level, LPCSTR format, ...) __attribute__((format(printf, 3, 4)));
HRESULT DebugLogPrintfArea(IQVSLog* log, int area, int level, LPCSTR format, ...)
    __attribute__((format(printf, 4, 5)));
