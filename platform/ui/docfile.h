// What documents read and write through: the archive over an open file, and the replacing write
// that puts a new file in place only once it is complete.
#pragma once

#include <functional>
#include <string>

#include "platform/mfc/file.h"

class CDocument;

// A document's view of the file it is read from or written to. Serialize implementations take
// the file and read or write it themselves.
class CArchive {
 public:
  enum Mode : UINT { store = 0, load = 1 };

  CArchive(CFile* file, UINT mode) : m_pFile(file), m_nMode(mode) {}
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  BOOL IsStoring() const { return (m_nMode & load) == 0 ? TRUE : FALSE; }
  BOOL IsLoading() const { return (m_nMode & load) != 0 ? TRUE : FALSE; }
  CFile* GetFile() const { return m_pFile; }
  // Nothing is buffered in the archive; writes reach the file at once.
  void Flush() {}
  void Close() {}

  // The document being read or written, when a document does it.
  CDocument* m_pDocument = nullptr;

 private:
  CFile* m_pFile;
  UINT m_nMode;
};

namespace kv::ui {

// Writes a file through `write` into a temporary file beside `path`, flushes it and renames it
// over `path`. When `write` throws (or the file cannot be written) the temporary is removed, the
// old file is untouched and the exception goes on. A new file keeps an old one's permissions.
void WriteFileReplacing(const std::string& path, const std::function<void(CFile& file)>& write);

// Test seam: called after each replacing write's contents and before it is flushed; throwing
// there fails the write as a full disk would. Null removes it.
void SetReplacingWriteFault(std::function<void(const std::string& path)> fault);

}  // namespace kv::ui
