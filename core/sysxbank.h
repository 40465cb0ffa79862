// CSysxBank: one numbered bank of MIDI system-exclusive data of a sequence, and the process-wide
// system-exclusive settings, input and echo.
//
// A bank belongs to its sequence's bank dictionary under its number; it is made and removed only
// through Create / Destroy / Clone, which keep the dictionary and the bank in step. Its data is one
// movable global-heap block, kept locked and owned by the bank (null while empty); it holds whole
// messages from 0xF0 to 0xF7.
//
// Threads: banks are changed on the user-interface thread. SendBank takes no lock (the time of the
// last packet is shared by all banks). OnSysxInput runs on the MIDI input thread; it and the stop
// of input and echo (user-interface thread) exclude each other through the input lock.
#pragma once

#include <cstdint>

#include "base/persist.h"
#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

class CFile;
class CSeq;

// The progress sink of a send: told the bytes of this bank sent so far, returns false to cancel.
class ISysxSend {
 public:
  virtual bool OnCheckContinue(DWORD bytesSent) = 0;

 protected:
  ~ISysxSend() = default;
};

class CSysxBank : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1011;
  // The number of a bank that is in no dictionary yet.
  static constexpr int kNoNumber = -666;

  // ReadData results.
  enum ReadResult { kReadOk = 0, kReadNoMemory = 1, kReadShort = 2, kReadNotMessage = 3 };
  // SendBank results.
  enum SendResult { kSendOk = 0, kSendCancelled = 1, kSendRefused = 2, kSendNoPort = 3 };

  // A new bank entered in the sequence's dictionary under the number; null when the number is
  // taken, there is no sequence, or memory runs out.
  static CSysxBank* Create(CSeq* seq, int number);
  // Takes the bank out of its owner's dictionary and deletes it; null is ignored.
  static void Destroy(CSysxBank* bank);
  // A copy (number, size, port, name, auto-send flag, data in a block of its own) in the target
  // sequence; null (target unchanged) when the number is taken there or memory runs out.
  static CSysxBank* Clone(CSysxBank* bank, CSeq* target);
  // Destroys every bank of the sequence (when the sequence goes).
  static void DestroyAll(CSeq* seq);

  CSeq* GetOwner() const { return m_pOwner; }
  const char* GetName() const { return m_name.GetString(); }
  void SetName(const char* name) { m_name = name; }
  int GetNumber() const { return m_nNumber; }
  int GetAutoSend() const { return m_bAutoSend; }
  void SetAutoSend(int on) { m_bAutoSend = on != 0 ? 1 : 0; }
  int GetPort() const { return m_nPort; }
  void SetPort(int port) { m_nPort = port; }
  DWORD GetSize() const { return m_dwSize; }
  const BYTE* GetData() const { return m_pData; }

  // Appends the bytes as given. 1 on success (also for count 0); 0 when memory runs out, with
  // data and size unchanged.
  int AppendData(const BYTE* bytes, DWORD count);
  // Reads count bytes of a legacy work file onto the end of the data: kReadOk when they form a
  // message (first 0xF0, last 0xF7); kReadNoMemory; kReadShort when the file holds fewer bytes;
  // kReadNotMessage for count 0 or bytes that are no message. On kReadShort and kReadNotMessage
  // the data is as before.
  int ReadData(CFile* file, DWORD count);
  // Sends the data to the bank's port in packets; see SendResult. The sink may be null.
  int SendBank(ISysxSend* sink);

  // Version 0: name, number (uint32), auto-send (one byte), port (int32), size (uint32), data.
  // Loading replaces the fields only when the whole body was read; a bank in a dictionary keeps
  // the number it is entered under.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  // ---- process-wide settings ----
  static int GetAlwaysUseSysxBanks();
  static void SetAlwaysUseSysxBanks(int on);
  static int GetSysxRecordEnabled();
  static int GetSysxEchoEnabled();
  static int GetSysxRecordBuffers();
  static void SetSysxRecordEnabled(int on);
  static void SetSysxEchoEnabled(int on);
  static void SetSysxRecordBuffers(int buffers);

  // ---- input and echo ----
  // When the MIDI engine opens: reads the input options and starts input and echo.
  static void OpenSysxIo();
  static void CloseSysxIo();
  // MIDI input thread: takes one received message from the core, records it while the transport
  // records, and hands it to the input monitor.
  static void OnSysxInput(std::int32_t tick);
  static int IsInputPrepared();

  // Tests only: forget every option read and the last packet's time, as at program start.
  static void ResetProcessStateForTesting();

 private:
  CSysxBank();
  ~CSysxBank() override;
  CSysxBank(const CSysxBank&) = delete;
  CSysxBank& operator=(const CSysxBank&) = delete;

  // Grows or shrinks the data block to `size` bytes (new bytes zeroed); the data pointer follows.
  // False when memory runs out: the block is as it was.
  bool ResizeBlock(DWORD size);
  void FreeBlock();

  static void StartInput();
  static void StopInput();
  static void StartEcho();
  static void StopEcho();

  CSeq* m_pOwner = nullptr;
  CString m_name;
  int m_nNumber = kNoNumber;
  int m_bAutoSend = 0;
  int m_nPort = 0;
  DWORD m_dwSize = 0;
  BYTE* m_pData = nullptr;  // locked block, owned
};
