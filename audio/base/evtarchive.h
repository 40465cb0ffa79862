// What a file-reference record needs of the audio chunk being read or written: the open archive
// (its file and document), the data files of a bundle being loaded, and the search for audio
// files that have gone missing. The chunk reader and writer fill these in; the search finds
// nothing until it is built.
//
// Used on the document's thread.
#pragma once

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
  CAudDocument* GetDocument() const { return m_pDoc; }
  // The chunk's file references in number order: number n (1-based) is entry n - 1. The list
  // holds no references of its own.
  std::vector<CFileRef*>& GetFileRefList() { return m_fileRefs; }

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
// (the path then stays as it is).
void ResetMissingFileSearch();
BOOL FindMissingFile(CEventArchive* archive, char* path, int size);

}  // namespace kv::audio
