// What a file-reference record needs of the audio chunk being read or written: the open archive
// (its file and document, the chunk's place in the file), the data files of a bundle being
// loaded, and the search for audio files that have gone missing.
//
// Used on the document's thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/mfc/file.h"
#include "platform/win/types.h"

class CAudDocument;
class CFileRef;

class CEventArchive {
 public:
  CEventArchive(CFile* file, CAudDocument* document) : m_pFile(file), m_pDoc(document) {}
  CFile* GetFile() const { return m_pFile; }
  void SetDocument(CAudDocument* document) { m_pDoc = document; }
  CAudDocument* GetDocument() const { return m_pDoc; }
  // The chunk's file references in number order: number n (1-based) is entry n - 1. The list
  // holds no references of its own.
  std::vector<CFileRef*>& GetFileRefList() { return m_fileRefs; }

  // Storage that records read through the archive may keep their regions in, in place of a
  // block each; what it hands out stays valid as long as the records read (null when it has
  // none to give).
  class RegionStore {
   public:
    virtual void* Take(std::size_t bytes) = 0;

   protected:
    ~RegionStore() = default;
  };
  RegionStore* m_pRegionStore = nullptr;

  // The chunk: implementation records written or announced, the position right after the tag,
  // the file-reference table's offset from there and the chunk's length from there.
  LONG m_nRecords = 0;
  ULONGLONG m_start = 0;
  ULONGLONG m_tableOffset = 0;
  ULONGLONG m_length = 0;

 private:
  CFile* m_pFile;
  CAudDocument* m_pDoc;
  std::vector<CFileRef*> m_fileRefs;
};

namespace kv::audio {

// The data files of the bundle being loaded (0 mono, 1 stereo). Set for the length of a bundle
// load; outside one no stored "**" name resolves.
void SetBundleDataPaths(const char* mono, const char* stereo);
void ClearBundleDataPaths();
bool IsBundleLoad();
const std::string& BundleDataPath(int index);

// The missing-file search: reset at the first record of a chunk; FALSE when nothing was found
// (the path then stays as it is). storedExternal: the record names a full path of its own.
void ResetMissingFileSearch();
BOOL FindMissingFile(CEventArchive* archive, char* path, int size, bool storedExternal);

}  // namespace kv::audio
