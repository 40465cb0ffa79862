// CReportLog: the log object the project information report writes into.
//
// It takes the log interface's lines (UTF-16) and appends them as UTF-8 to one file, in the order
// written and with nothing added: the report supplies its own line ends. Areas are registered by
// name and each has a level; a line above its area's level is suppressed. Lines for an area that
// was never registered (-1 included) go to the default area 0. Begin opens the file for writing
// (emptied), End flushes and closes it, so the file can be read once End has returned.
//
// One thread uses one object. Reference counted; the creator holds the first reference.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/debuglog.h"

class CReportLog final : public IQVSLog {
 public:
  CReportLog() = default;
  CReportLog(const CReportLog&) = delete;
  CReportLog& operator=(const CReportLog&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;

  // The file the log writes; the flags are the caller's and only kept. E_INVALIDARG for no path.
  HRESULT Open(LPCWSTR path, DWORD flags);
  // A new area (null or empty name: the default area 0, registered once); its id in *id, level
  // 15. E_POINTER for a null id.
  HRESULT AddArea(LPCSTR name, int* id);
  HRESULT SetAreaLevel(int area, int level);
  // Opens (empties) the file; E_FAIL when it cannot be created or no path was given.
  HRESULT Begin();
  // Flushes and closes; E_FAIL when a write or the close failed.
  HRESULT End();

  HRESULT Write(LPCWSTR text, int level) override { return WriteArea(0, level, text); }
  BOOL IsOff(int area, int level) override;
  HRESULT WriteArea(int area, int level, LPCWSTR text) override;
  HRESULT Unadvise(IQVSLogClientAdvise*) override { return S_OK; }

 private:
  ~CReportLog();
  int Area(int area) const;

  ULONG m_refs = 1;
  std::string m_path;
  std::FILE* m_file = nullptr;
  bool m_failed = false;
  std::vector<std::string> m_names;  // index = area id
  std::vector<int> m_levels;
};
