#include "settings/report/reportlog.h"

#include <cstring>

#include "platform/com/olestr.h"

namespace {
std::u16string_view View(LPCWSTR text) {
  if (text == nullptr) return {};
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return {text, n};
}
}  // namespace

CReportLog::~CReportLog() {
  if (m_file != nullptr) std::fclose(m_file);
}

HRESULT CReportLog::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown) {
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CReportLog::Release() {
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT CReportLog::Open(LPCWSTR path, DWORD) {
  m_path = kv::Utf16ToUtf8(View(path));
  return m_path.empty() ? E_INVALIDARG : S_OK;
}

HRESULT CReportLog::AddArea(LPCSTR name, int* id) {
  if (id == nullptr) return E_POINTER;
  const std::string text = name != nullptr ? name : "";
  if (m_names.empty()) {
    m_names.emplace_back();
    m_levels.push_back(15);
  }
  if (text.empty()) {
    *id = 0;
    return S_OK;
  }
  m_names.push_back(text);
  m_levels.push_back(15);
  *id = static_cast<int>(m_names.size()) - 1;
  return S_OK;
}

HRESULT CReportLog::SetAreaLevel(int area, int level) {
  if (area < 0 || area >= static_cast<int>(m_levels.size())) return E_INVALIDARG;
  m_levels[static_cast<std::size_t>(area)] = level;
  return S_OK;
}

int CReportLog::Area(int area) const {
  return area > 0 && area < static_cast<int>(m_levels.size()) ? area : 0;
}

BOOL CReportLog::IsOff(int area, int level) {
  const int a = Area(area);
  const int limit = a < static_cast<int>(m_levels.size()) ? m_levels[static_cast<std::size_t>(a)] : 15;
  return level > limit ? TRUE : FALSE;
}

HRESULT CReportLog::Begin() {
  if (m_path.empty()) return E_FAIL;
  if (m_file != nullptr) return S_OK;
  m_file = std::fopen(m_path.c_str(), "wb");
  m_failed = false;
  return m_file != nullptr ? S_OK : E_FAIL;
}

HRESULT CReportLog::End() {
  if (m_file == nullptr) return E_FAIL;
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  return closed && !m_failed ? S_OK : E_FAIL;
}

HRESULT CReportLog::WriteArea(int area, int level, LPCWSTR text) {
  if (m_file == nullptr) return E_FAIL;
  if (IsOff(area, level)) return S_FALSE;
  const std::string line = kv::Utf16ToUtf8(View(text));
  if (!line.empty() && std::fwrite(line.data(), 1, line.size(), m_file) != line.size()) m_failed = true;
  return m_failed ? E_FAIL : S_OK;
}
