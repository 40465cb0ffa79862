#include "base/debuglog.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/com/olestr.h"

namespace {

constexpr int kPrintfBuffer = 512;

// Output cut at the buffer's end may stop inside a UTF-8 sequence: drop that partial sequence.
std::size_t DropPartialTail(const char* s, std::size_t length) {
  std::size_t p = length;
  while (p > 0 && length - p < 4) {
    --p;
    if ((static_cast<unsigned char>(s[p]) & 0xC0) != 0x80) break;
  }
  if (p == length) return length;
  const unsigned char lead = static_cast<unsigned char>(s[p]);
  std::size_t need = 1;
  if ((lead & 0xE0) == 0xC0) need = 2;
  else if ((lead & 0xF0) == 0xE0) need = 3;
  else if ((lead & 0xF8) == 0xF0) need = 4;
  return p + need > length ? p : length;
}

}  // namespace

CDebugLog::~CDebugLog() { Disconnect(); }

HRESULT CDebugLog::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IQVSLogClientAdvise) {
    *ppv = static_cast<IQVSLogClientAdvise*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CDebugLog::AddRef() { return static_cast<ULONG>(++m_refCount); }

ULONG CDebugLog::Release() { return static_cast<ULONG>(--m_refCount); }

HRESULT CDebugLog::Disconnect() {
  if (m_connected) {
    if (m_log) {
      m_log->Unadvise(this);
      m_log->Release();
      m_log = nullptr;
    }
    m_connected = FALSE;
  }
  return S_OK;
}

BOOL CDebugLog::Connect(LPCWSTR) { return FALSE; }

void CDebugLog::AttachForTesting(IQVSLog* log) {
  Disconnect();
  if (!log) return;
  log->AddRef();
  m_log = log;
  m_connected = TRUE;
}

CDebugLog& GetDebugLog() {
  static CDebugLog log;
  return log;
}

HRESULT DebugLogWrite(IQVSLog* log, LPCSTR text, int level) {
  if (!log) return 0;
  if (!text) return log->Write(nullptr, level);
  std::u16string wide = kv::Utf8ToUtf16(text);
  return log->Write(wide.c_str(), level);
}

HRESULT DebugLogVPrintf(IQVSLog* log, int area, int level, LPCSTR format, va_list args) {
  if (!log) return 0;
  if (!format) return E_POINTER;
  char buffer[kPrintfBuffer];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  std::size_t length = 0;
  if (n >= kPrintfBuffer) {
    length = DropPartialTail(buffer, kPrintfBuffer - 1);
  } else if (n > 0) {
    length = static_cast<std::size_t>(n);
  }
  std::u16string wide = kv::Utf8ToUtf16(std::string_view(buffer, length));
  return log->WriteArea(area, level, wide.c_str());
}

HRESULT DebugLogPrintf(IQVSLog* log, int level, LPCSTR format, ...) {
  if (!log || log->IsOff(0, level)) return 0;
  va_list args;
  va_start(args, format);
  HRESULT hr = DebugLogVPrintf(log, 0, level, format, args);
  va_end(args);
  return hr;
}

HRESULT DebugLogPrintfArea(IQVSLog* log, int area, int level, LPCSTR format, ...) {
  if (!log || log->IsOff(area, level)) return 0;
  va_list args;
  va_start(args, format);
  HRESULT hr = DebugLogVPrintf(log, area, level, format, args);
  va_end(args);
  return hr;
}
