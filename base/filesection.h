// A length-prefixed section of a CFile: a 4-byte little-endian length followed by that many
// bytes, so a reader can skip what it does not understand.
//
// The section holds the file only while its user works on it, and owns nothing. Errors of the
// file itself come through as CFileException from the file; a section that cannot be valid
// (a position beyond what the 32-bit length field can hold, a stored length that runs past the
// end of the file) gives FALSE and leaves the file where it was.
#pragma once

#include "platform/mfc/file.h"
#include "platform/win/types.h"

class CFileSection {
 public:
  explicit CFileSection(CFile* file) : m_pFile(file) {}

  // Writes a 0 length as a placeholder and starts the section after it.
  BOOL BeginWrite();
  // Writes the bytes since the start into the placeholder and returns to where writing stopped.
  BOOL EndWrite();
  // Abandons the section: back to the placeholder, so the next write replaces it.
  void CancelWrite();
  // Reads the length and starts the section after it.
  BOOL BeginRead();
  // Moves to the end of the section being read.
  void SkipToEnd();

  BOOL IsOpen() const { return m_bOpen; }
  LONG GetStart() const { return m_nStart; }
  LONG GetLength() const { return m_nLength; }

 private:
  CFile* m_pFile;
  BOOL m_bOpen = FALSE;
  LONG m_nStart = 0;
  LONG m_nLength = 0;
};
