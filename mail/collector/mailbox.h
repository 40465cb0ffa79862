// The message store of one local user: a folder of message files "mf" + 10 digits + ".msg" with
// counter.mf ([Highest] Count, the highest number given out), a "Deleted" subfolder of the same
// form for filtered mail that is kept, and the listing the POP3 server serves.
//
// Threads: the mailbox lock (an auto-reset event, free when created) gives one user at a time
// the mailbox: a POP3 session from its login to its end, the collector around each store. The
// listing (Scan, Messages, marks) belongs to whoever holds the lock. The store guard makes the
// numbering and writing of a new file atomic against other stores, with or without the lock.
// Message numbers n are 1-based; callers check the range.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/classes.h"

namespace mail {

struct TStatMailRec {
  std::int32_t Time = 0;  // the file's DOS date and time
  std::int32_t Size = 0;  // bytes
  std::string FileName;   // without folder
  bool Deleted = false;   // marked by the POP3 client
};

class TMailBox {
 public:
  TMailBox() = default;
  TMailBox(const TMailBox&) = delete;
  TMailBox& operator=(const TMailBox&) = delete;

  // The folder as stored (a relative one is relative to the program's folder); it always ends
  // with a separator once set.
  const std::string& Folder() const { return fFolder; }
  void SetFolder(std::string_view path);
  // The folder as a usable path ending in '/'.
  std::string Path() const;

  bool SaveFiltered = false;
  // How long Lock(true) waits.
  int LockTimeoutMs = 60000;

  int Count() const { return static_cast<int>(fMessages.size()); }
  std::int64_t TotalSize() const { return fTotalSize; }
  const TStatMailRec& Message(int n) const { return fMessages.at(static_cast<size_t>(n - 1)); }

  // Rebuilds the listing from the folder's *.msg files, in the order of their names.
  void Scan();
  std::int32_t MessageSize(int n) const { return Message(n).Size; }
  // The file's lines, each ended by CR LF, then "." and CR LF. Lines go out exactly as stored,
  // with the transparency dots they arrived with.
  std::string MessageText(int n) const;
  // The header lines, the empty line and the next k body lines (the whole message when there is
  // no empty line), then "." and CR LF.
  std::string TopText(int n, int k) const;
  // The file name with "." turned into ":", then ":" size ":" time.
  std::string UniqueId(int n) const;
  void MarkDeleted(int n);
  void ClearDeleteMarks();
  // Deletes the file of every marked message; false when any could not be deleted.
  bool CommitDeletes();

  // Writes one new message file (each line ended by CR LF) under the next free number and
  // records that number in counter.mf; into the "Deleted" subfolder when asked. The file appears
  // complete or not at all. false when the folder, counter or file cannot be written.
  [[nodiscard]] bool StoreMessage(std::string_view text, bool intoDeleted);

  // wait true: waits up to LockTimeoutMs for the lock, true when obtained. wait false: releases
  // it, true.
  bool Lock(bool wait);
  // Waits up to ms for the lock; true when obtained.
  bool LockWithin(int ms);

  // The state stored inside the user's item: Folder (never scrambled), then SaveFiltered.
  void SaveToStream(vcl::TStream& stream) const;
  void LoadFromStream(vcl::TStream& stream);

 private:
  std::string ReadMessage(int n) const;

  std::string fFolder;
  std::int64_t fTotalSize = 0;
  std::vector<TStatMailRec> fMessages;
  std::mutex fLockMutex;
  std::condition_variable fLockFreed;
  bool fLockFree = true;
  std::mutex fStoreGuard;
};

// "mf" + 10-digit number + ".msg".
std::string MessageFileName(std::int32_t number);

}  // namespace mail
