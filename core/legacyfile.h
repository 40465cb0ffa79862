// Readers of legacy work files take counts from the file; each bounds such a count by what the file
// still holds before it allocates or reads.
#pragma once

#include "platform/mfc/file.h"

namespace kv {

// The bytes between the file's position and its end; 0 when the file cannot tell.
inline ULONGLONG BytesLeftInFile(CFile* file) {
  if (file == nullptr) return 0;
  try {
    const ULONGLONG length = file->GetLength();
    const ULONGLONG position = file->GetPosition();
    return position < length ? length - position : 0;
  } catch (const CException&) {
    return 0;
  }
}

}  // namespace kv
