#include "core/sysxbank.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "core/legacyfile.h"
#include "core/seq.h"
#include "base/threadmsg.h"
#include "core/sysx_services.h"
#include "core/transport_services.h"
#include "platform/com/hglobal.h"
#include "platform/mfc/file.h"
#include "platform/win/clock.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace {

constexpr BYTE kSysxStart = 0xF0;
constexpr BYTE kSysxEnd = 0xF7;
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;
// The core hands over one received message at a time into a buffer of this size.
constexpr DWORD kInputBufferSize = 264;
// The longest sleep of one turn of the packet wait, so the progress sink is asked often.
constexpr DWORD kWaitTurnMsecs = 10;

kv::midi::ISysxMidiServices& Midi() { return kv::midi::SysxMidiServices(); }

int ClampRecordBuffers(int n) { return std::clamp(n, 2, 128); }

// The process-wide system-exclusive state.
struct SysxState {
  bool sendOptionsRead = false;
  int packetSize = 1024;
  int delayMsecs = 60;
  int delayAfterF7 = 1;
  int alwaysUseBanks = 1;
  int recordEnabled = 1;
  int recordBuffers = 64;
  int echoEnabled = 0;
  bool packetSent = false;
  DWORD lastPacketTick = 0;
  std::atomic<int> inputPrepared{0};

  void ReadSendOptions() {
    if (sendOptionsRead) return;
    sendOptionsRead = true;
    packetSize = Midi().GetSeqOptionInt("SysxSendPacketSize", 1024);
    delayMsecs = Midi().GetSeqOptionInt("SysxSendDelayMsecs", 60);
    delayAfterF7 = Midi().GetSeqOptionInt("SysxDelayAfterF7", 1);
    alwaysUseBanks = Midi().GetSeqOptionInt("AlwaysUseSysxBanks", 1);
  }
};

SysxState& State() {
  static SysxState state;
  return state;
}

// Created at the first use and kept until the program ends.
CHeapCriticalSection& InputLock() {
  static CHeapCriticalSection lock;
  return lock;
}

class InputLockHolder {
 public:
  InputLockHolder() { EnterCriticalSection(InputLock()); }
  ~InputLockHolder() { LeaveCriticalSection(InputLock()); }
  InputLockHolder(const InputLockHolder&) = delete;
  InputLockHolder& operator=(const InputLockHolder&) = delete;
};

}  // namespace

// ---- lifetime ---------------------------------------------------------------------------------

CSysxBank::CSysxBank() : CQVSPersistObject(MakePersistId(kClassId, 0)) { State().ReadSendOptions(); }

CSysxBank::~CSysxBank() { FreeBlock(); }

CSysxBank* CSysxBank::Create(CSeq* seq, int number) {
  if (seq == nullptr) return nullptr;
  auto* bank = new (std::nothrow) CSysxBank();
  if (bank == nullptr) return nullptr;
  if (!seq->m_sysxBanks.Add(number, bank)) {
    delete bank;
    return nullptr;
  }
  bank->m_pOwner = seq;
  bank->m_nNumber = number;
  return bank;
}

void CSysxBank::Destroy(CSysxBank* bank) {
  if (bank == nullptr) return;
  if (bank->m_pOwner != nullptr) {
    CSysxBank* entered = nullptr;
    if (bank->m_pOwner->m_sysxBanks.Lookup(bank->m_nNumber, &entered) && entered == bank) {
      bank->m_pOwner->m_sysxBanks.RemoveKey(bank->m_nNumber);
    }
  }
  delete bank;
}

CSysxBank* CSysxBank::Clone(CSysxBank* bank, CSeq* target) {
  if (bank == nullptr || target == nullptr) return nullptr;
  CSysxBank* copy = Create(target, bank->m_nNumber);
  if (copy == nullptr) return nullptr;
  if (bank->m_dwSize > 0 && !copy->ResizeBlock(bank->m_dwSize)) {
    Destroy(copy);
    return nullptr;
  }
  if (bank->m_dwSize > 0) std::memcpy(copy->m_pData, bank->m_pData, bank->m_dwSize);
  copy->m_dwSize = bank->m_dwSize;
  copy->m_nPort = bank->m_nPort;
  copy->m_name = bank->m_name;
  copy->m_bAutoSend = bank->m_bAutoSend;
  return copy;
}

void CSysxBank::DestroyAll(CSeq* seq) {
  if (seq == nullptr) return;
  while (seq->m_sysxBanks.GetCount() > 0) {
    CSysxBank* bank = seq->m_sysxBanks.GetItem(0);
    const int before = seq->m_sysxBanks.GetCount();
    Destroy(bank);
    if (seq->m_sysxBanks.GetCount() == before) seq->m_sysxBanks.RemoveAt(0);
  }
}

CSysxBank* CSeq::GetSysxBank(int number) const {
  CSysxBank* bank = nullptr;
  return m_sysxBanks.Lookup(number, &bank) ? bank : nullptr;
}

// ---- the data block ---------------------------------------------------------------------------

bool CSysxBank::ResizeBlock(DWORD size) {
  if (size == 0) {
    FreeBlock();
    return true;
  }
  if (m_pData == nullptr) {
    HGLOBAL block = GlobalAlloc(kBlockFlags, size);
    if (block == nullptr) return false;
    auto* data = static_cast<BYTE*>(GlobalLock(block));
    if (data == nullptr) {
      GlobalFree(block);
      return false;
    }
    m_pData = data;
    return true;
  }
  HGLOBAL block = GlobalHandle(m_pData);
  GlobalUnlock(block);
  HGLOBAL resized = GlobalReAlloc(block, size, kBlockFlags);
  if (resized == nullptr) {
    // The old block stays and is locked again.
    m_pData = static_cast<BYTE*>(GlobalLock(block));
    return false;
  }
  m_pData = static_cast<BYTE*>(GlobalLock(resized));
  if (m_pData == nullptr) {
    GlobalFree(resized);
    m_dwSize = 0;
    return false;
  }
  return true;
}

void CSysxBank::FreeBlock() {
  if (m_pData == nullptr) return;
  HGLOBAL block = GlobalHandle(m_pData);
  GlobalUnlock(block);
  GlobalFree(block);
  m_pData = nullptr;
}

int CSysxBank::AppendData(const BYTE* bytes, DWORD count) {
  if (count == 0) return 1;
  if (bytes == nullptr || count > std::numeric_limits<DWORD>::max() - m_dwSize) return 0;
  const DWORD old = m_dwSize;
  if (!ResizeBlock(old + count)) return 0;
  std::memcpy(m_pData + old, bytes, count);
  m_dwSize = old + count;
  return 1;
}

int CSysxBank::ReadData(CFile* file, DWORD count) {
  if (count == 0) return kReadNotMessage;
  if (file == nullptr) return kReadShort;
  const DWORD old = m_dwSize;
  // A count beyond what the file still holds is a short read; nothing is allocated for it.
  if (count > kv::BytesLeftInFile(file)) return kReadShort;
  if (count > std::numeric_limits<DWORD>::max() - old) return kReadNoMemory;
  if (!ResizeBlock(old + count)) return kReadNoMemory;

  UINT got = 0;
  try {
    got = file->Read(m_pData + old, count);
  } catch (const CException&) {
    got = 0;
  }
  int result = kReadOk;
  if (got < count) {
    result = kReadShort;
  } else if (m_pData[old] != kSysxStart || m_pData[old + count - 1] != kSysxEnd) {
    result = kReadNotMessage;
  }
  if (result != kReadOk) {
    if (!ResizeBlock(old)) {
      // The block could not shrink back: the bank is left empty rather than holding bad bytes.
      FreeBlock();
      m_dwSize = 0;
    }
    return result;
  }
  m_dwSize = old + count;
  return kReadOk;
}

// ---- sending ----------------------------------------------------------------------------------

int CSysxBank::SendBank(ISysxSend* sink) {
  if (m_nPort < 0) return kSendNoPort;
  int deviceId = 0;
  if (!Midi().GetMidiOutDeviceId(m_nPort, &deviceId)) return kSendNoPort;

  SysxState& state = State();
  state.ReadSendOptions();
  // A packet size below 1 would never make progress.
  const DWORD packetSize = static_cast<DWORD>(std::max(state.packetSize, 1));
  const DWORD delay = static_cast<DWORD>(std::max(state.delayMsecs, 0));

  DWORD remaining = m_dwSize;
  const BYTE* position = m_pData;
  while (remaining > 0) {
    if (sink != nullptr && !sink->OnCheckContinue(m_dwSize - remaining)) return kSendCancelled;
    DWORD n = std::min(packetSize, remaining);
    if (state.delayAfterF7 != 0) {
      for (DWORD i = 0; i + 1 < n; ++i) {
        if (position[i] == kSysxEnd) {
          n = i + 1;
          break;
        }
      }
      // Wait out the pause since the last packet of any bank, sleeping between looks.
      while (state.packetSent) {
        const DWORD passed = GetTickCount() - state.lastPacketTick;
        if (passed >= delay) break;
        if (sink != nullptr && !sink->OnCheckContinue(m_dwSize - remaining)) return kSendCancelled;
        Sleep(std::min(delay - passed, kWaitTurnMsecs));
      }
    }
    if (!Midi().SendLongMessage(deviceId, position, n)) return kSendRefused;
    state.lastPacketTick = GetTickCount();
    state.packetSent = true;
    position += n;
    remaining -= n;
  }
  if (sink != nullptr) return !sink->OnCheckContinue(m_dwSize) ? kSendCancelled : kSendOk;
  return kSendOk;
}

// ---- stored form ------------------------------------------------------------------------------

HRESULT CSysxBank::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  if (archive == nullptr) return E_POINTER;
  HRESULT hr;
  if (archive->IsStoring()) {
    std::uint32_t number = static_cast<std::uint32_t>(m_nNumber);
    std::int32_t autoSend = m_bAutoSend;
    std::int32_t port = m_nPort;
    std::uint32_t size = m_dwSize;
    if (FAILED(hr = archive->TransferString(&m_name))) return hr;
    if (FAILED(hr = archive->Transfer(4, &number))) return hr;
    if (FAILED(hr = archive->TransferBool(&autoSend))) return hr;
    if (FAILED(hr = archive->Transfer(4, &port))) return hr;
    if (FAILED(hr = archive->Transfer(4, &size))) return hr;
    if (size > 0 && FAILED(hr = archive->Transfer(size, m_pData))) return hr;
    return S_OK;
  }

  // Everything is read aside first, so a damaged body leaves the bank as it was.
  CString name;
  std::uint32_t number = 0;
  std::int32_t autoSend = 0;
  std::int32_t port = 0;
  std::uint32_t size = 0;
  if (FAILED(hr = archive->TransferString(&name))) return hr;
  if (FAILED(hr = archive->Transfer(4, &number))) return hr;
  if (FAILED(hr = archive->TransferBool(&autoSend))) return hr;
  if (FAILED(hr = archive->Transfer(4, &port))) return hr;
  if (FAILED(hr = archive->Transfer(4, &size))) return hr;
  if (FAILED(hr = archive->CheckCount(size, 1))) return hr;
  HGLOBAL block = nullptr;
  BYTE* data = nullptr;
  if (size > 0) {
    block = GlobalAlloc(kBlockFlags, size);
    data = block != nullptr ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (data == nullptr) {
      if (block != nullptr) GlobalFree(block);
      return E_OUTOFMEMORY;
    }
    if (FAILED(hr = archive->Transfer(size, data))) {
      GlobalUnlock(block);
      GlobalFree(block);
      return hr;
    }
  }
  FreeBlock();
  m_pData = data;
  m_dwSize = size;
  m_name = name;
  // The dictionary key stays the bank's number.
  if (m_pOwner == nullptr) m_nNumber = static_cast<int>(number);
  m_bAutoSend = autoSend != 0 ? 1 : 0;
  m_nPort = port;
  return S_OK;
}

// ---- settings ---------------------------------------------------------------------------------

int CSysxBank::GetAlwaysUseSysxBanks() {
  State().ReadSendOptions();
  return State().alwaysUseBanks;
}

void CSysxBank::SetAlwaysUseSysxBanks(int on) {
  SysxState& state = State();
  state.ReadSendOptions();
  state.alwaysUseBanks = on != 0 ? 1 : 0;
  Midi().SetSeqOptionInt("AlwaysUseSysxBanks", state.alwaysUseBanks);
}

int CSysxBank::GetSysxRecordEnabled() { return State().recordEnabled; }
int CSysxBank::GetSysxEchoEnabled() { return State().echoEnabled; }
int CSysxBank::GetSysxRecordBuffers() { return State().recordBuffers; }
int CSysxBank::IsInputPrepared() { return State().inputPrepared; }

void CSysxBank::SetSysxRecordEnabled(int on) {
  const int value = on != 0 ? 1 : 0;
  SysxState& state = State();
  if (value == state.recordEnabled) return;
  StopInput();
  state.recordEnabled = value;
  StartInput();
  Midi().SetSeqOptionInt("SysxRecordEnabled", value);
}

void CSysxBank::SetSysxEchoEnabled(int on) {
  const int value = on != 0 ? 1 : 0;
  SysxState& state = State();
  if (value == state.echoEnabled) return;
  StopEcho();
  state.echoEnabled = value;
  StartEcho();
  Midi().SetSeqOptionInt("SysxEchoEnabled", value);
}

void CSysxBank::SetSysxRecordBuffers(int buffers) {
  const int value = std::max(buffers, 2);
  SysxState& state = State();
  if (value == state.recordBuffers) return;
  // Both sides size their buffers by this count.
  StopInput();
  StopEcho();
  state.recordBuffers = value;
  StartInput();
  StartEcho();
  Midi().SetSeqOptionInt("SysxRecordBuffers", value);
}

// ---- input and echo ---------------------------------------------------------------------------

void CSysxBank::OpenSysxIo() {
  SysxState& state = State();
  state.recordEnabled = Midi().GetSeqOptionInt("SysxRecordEnabled", 1) != 0 ? 1 : 0;
  state.recordBuffers = ClampRecordBuffers(Midi().GetSeqOptionInt("SysxRecordBuffers", 64));
  state.echoEnabled = Midi().GetSeqOptionInt("SysxEchoEnabled", 0) != 0 ? 1 : 0;
  state.inputPrepared = 0;
  StartInput();
  StartEcho();
}

void CSysxBank::CloseSysxIo() {
  StopInput();
  StopEcho();
}

void CSysxBank::StartInput() {
  SysxState& state = State();
  const int devices = Midi().GetMidiInDeviceCount();
  if (state.recordEnabled == 0 || devices < 1) return;
  state.inputPrepared = 0;
  if (!Midi().PrepareSysxInput(devices * state.recordBuffers)) return;
  state.inputPrepared = 1;
  for (int i = 0; i < devices; ++i) {
    int id = 0;
    if (Midi().GetMidiInDeviceId(i, &id)) Midi().AddSysxInputDevice(state.recordBuffers, id, 255);
  }
}

void CSysxBank::StopInput() {
  SysxState& state = State();
  const int devices = Midi().GetMidiInDeviceCount();
  if (state.recordEnabled == 0 || devices < 1) return;
  InputLockHolder hold;
  if (state.inputPrepared == 0) return;
  state.inputPrepared = 0;
  for (int i = 0; i < devices; ++i) {
    int id = 0;
    if (Midi().GetMidiInDeviceId(i, &id)) Midi().RemoveSysxInputDevice(id);
  }
  Midi().ReleaseSysxInput();
}

void CSysxBank::StartEcho() {
  SysxState& state = State();
  const int outputs = Midi().GetMidiOutDeviceCount();
  if (state.echoEnabled == 0 || outputs < 1) return;
  if (!Midi().PrepareSysxEcho(outputs, state.recordBuffers)) return;
  for (int i = 0; i < outputs; ++i) {
    int id = 0;
    if (!Midi().GetMidiOutDeviceId(i, &id)) break;
    if (Midi().AddSysxEchoDevice(state.recordBuffers, id, 255) <= 0) break;
  }
}

void CSysxBank::StopEcho() {
  if (State().echoEnabled == 0) return;
  InputLockHolder hold;
  Midi().EndSysxEcho();
}

void CSysxBank::OnSysxInput(std::int32_t tick) {
  InputLockHolder hold;
  if (State().inputPrepared == 0) return;
  BYTE buffer[kInputBufferSize] = {};
  WORD length = 0;
  if (!Midi().TakeSysxInput(buffer, kInputBufferSize, &length, 1)) return;
  // The core's length is not trusted beyond the buffer.
  const int count = std::min<int>(length, static_cast<int>(kInputBufferSize));
  const kv::midi::ITransportServices& transport = kv::midi::TransportServices();
  if (transport.IsRunning() && transport.IsRecording() && count > 0 && buffer[0] == kSysxStart &&
      buffer[count - 1] == kSysxEnd) {
    Midi().RecordSysxData(tick, buffer, count);
  }
  Midi().NotifySysxObservers(buffer, count);
}

void CSysxBank::ResetProcessStateForTesting() {
  SysxState& state = State();
  const SysxState fresh;
  state.sendOptionsRead = fresh.sendOptionsRead;
  state.packetSize = fresh.packetSize;
  state.delayMsecs = fresh.delayMsecs;
  state.delayAfterF7 = fresh.delayAfterF7;
  state.alwaysUseBanks = fresh.alwaysUseBanks;
  state.recordEnabled = fresh.recordEnabled;
  state.recordBuffers = fresh.recordBuffers;
  state.echoEnabled = fresh.echoEnabled;
  state.packetSent = false;
  state.lastPacketTick = 0;
  state.inputPrepared = 0;
}
