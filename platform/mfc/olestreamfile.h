// COleStreamFile: a CFile over an IStream, so code written against CFile reads and writes a
// persistence stream at its current position.
//
// The file does not own a stream given to the constructor or to Attach (no reference is taken or
// dropped); it owns the memory stream that CreateMemoryStream makes and releases it on Close or
// destruction. A failing stream call throws CFileException whose m_lOsError is the stream's HRESULT
// (kv::HResultFromException returns it unchanged); a short write throws diskFull.
#pragma once

#include "platform/com/stream.h"
#include "platform/mfc/file.h"

class COleStreamFile : public CFile {
 public:
  explicit COleStreamFile(IStream* stream = nullptr);
  ~COleStreamFile() override;

  void Attach(IStream* stream);
  // The stream, given back to the caller; the file is closed afterwards.
  IStream* Detach();
  // A new memory stream (CreateStreamOnHGlobal) that the file owns. FALSE on failure, with the
  // exception's fields filled in when error is given.
  BOOL CreateMemoryStream(CFileException* error = nullptr);
  // The stream in use, without a new reference; null when none.
  IStream* GetStream() const { return stream_; }

  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetPosition() const override;
  ULONGLONG GetLength() const override;
  void SetLength(ULONGLONG newLength) override;
  // Commits the stream.
  void Flush() override;
  // Lets go of the stream (releasing it when the file owns it).
  void Close() override;
  void Abort() override { Close(); }

  // The cause for a stream's failure code.
  static int CauseFromHResult(HRESULT hr);

 private:
  [[noreturn]] void ThrowStream(HRESULT hr) const;
  IStream* Require() const;

  IStream* stream_ = nullptr;
  bool owned_ = false;
};
