// CMemFile: a file in memory that grows in steps of its grow size.
//
// Memory comes from the virtual Alloc/Realloc/Free (malloc by default), so a derived class can
// take it from elsewhere (global memory for the clipboard). A buffer given to Attach is not freed
// by the file; with a grow size of 0 it is used as it is: its whole size is the file's length and
// writing beyond it throws CMemoryException. Gaps made by seeking past the end and writing, or by
// SetLength, read as zero bytes. Detach hands the buffer to the caller (to be freed with Free's
// counterpart, free() by default). A class that overrides Free must call Close() in its own
// destructor: the base destructor can only reach the base's Free.
#pragma once

#include "platform/mfc/file.h"

class CMemFile : public CFile {
 public:
  explicit CMemFile(UINT growBytes = 1024);
  CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
  ~CMemFile() override;

  void Attach(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
  // The buffer (the caller owns it from now on); the file is empty afterwards.
  BYTE* Detach();

  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetPosition() const override { return position_; }
  ULONGLONG GetLength() const override { return fileSize_; }
  // The position is kept, or moved back to the new end when it was beyond it.
  void SetLength(ULONGLONG newLength) override;
  void Flush() override {}
  // Frees memory the file allocated itself and empties the file.
  void Close() override;
  void Abort() override { Close(); }

  // The current allocation (at least the length).
  SIZE_T GetBufferSize() const { return bufferSize_; }
  // The file's bytes in place (the length of them), for a reader that walks them without copying;
  // valid until the next write, SetLength or Close.
  const BYTE* GetData() const { return buffer_; }

 protected:
  virtual BYTE* Alloc(SIZE_T bytes);
  virtual BYTE* Realloc(BYTE* block, SIZE_T bytes);
  virtual BYTE* Memcpy(BYTE* target, const BYTE* source, SIZE_T bytes);
  virtual void Free(BYTE* block);
  // Makes room for newLength bytes in steps of the grow size; CMemoryException when it cannot.
  virtual void GrowFile(SIZE_T newLength);

  UINT m_nGrowBytes;

 private:
  void Reset();

  BYTE* buffer_ = nullptr;
  SIZE_T bufferSize_ = 0;
  SIZE_T fileSize_ = 0;
  SIZE_T position_ = 0;
  bool autoDelete_ = true;
};
