// The records and queues that MIDI effects and soft synths exchange with the host: fixed 17-byte
// event records (MvxEventRec) in time-ordered event queues, raw input messages in data queues,
// and the buffer factory that holds the variable-length data records name by a 32-bit handle.
// Plug-ins hold these as binary interfaces, so the slot orders are fixed.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

#pragma pack(push, 1)
struct MvxEventRec {
  std::int32_t time;
  BYTE port;
  BYTE channel;
  std::uint32_t type;
  BYTE data[7];
};
struct MvxDataItem {
  std::int32_t time;
  BYTE status;
  BYTE data1;
  BYTE data2;
  BYTE unused;
};
#pragma pack(pop)
static_assert(sizeof(MvxEventRec) == 17);
static_assert(sizeof(MvxDataItem) == 8);

enum MvxEventType : std::uint32_t {
  kMvxNote = 0,
  kMvxKeyAftertouch = 1,
  kMvxController = 2,
  kMvxPatch = 3,
  kMvxChannelAftertouch = 4,
  kMvxWheel = 5,
  kMvxRpn = 6,
  kMvxNrpn = 7,
  kMvxSysx = 8,
  kMvxText = 9,
  kMvxLyric = 10,
  kMvxTwoState = 11,
};

KV_GUID(IID_IMvxBufferFactory, 0xC779B641, 0xEDE2, 0x11D2, 0xA8, 0xE0, 0x00, 0x00, 0xB1, 0xD2, 0x7C, 0x4E);
KV_GUID(IID_IMvxEventQueue, 0xFF76F7C2, 0xF166, 0x11D1, 0xA8, 0xE0, 0x00, 0x00, 0xB1, 0xD2, 0x7C, 0x4E);
KV_GUID(IID_IMvxEventQueue2, 0xC51273A1, 0xF0EA, 0x11D2, 0xA8, 0xE0, 0x00, 0x00, 0xB1, 0xD2, 0x7C, 0x4E);
KV_GUID(IID_IMvxDataQueue, 0x7A37A621, 0x1B1B, 0x11D2, 0xA8, 0xE0, 0x00, 0x00, 0xB1, 0xD2, 0x7C, 0x4E);

class IMvxBufferFactory : public IUnknown {
 public:
  // As CreateCopy without a source.
  virtual HRESULT Create(DWORD size, DWORD* handle) = 0;
  // A new buffer of `size` bytes; from a source handle of this factory min(size, its size) bytes
  // are copied, the rest is not cleared. E_FAIL when the arena cannot be made, E_OUTOFMEMORY
  // when the arena is full, E_POINTER for a null out.
  virtual HRESULT CreateCopy(DWORD source, DWORD size, DWORD* handle) = 0;
  // The buffer's bytes and size (size may be null). E_POINTER for a null data out, E_INVALIDARG
  // for 0 or a handle that is not a buffer of this factory.
  virtual HRESULT GetPointer(DWORD handle, BYTE** data, DWORD* size) = 0;

 protected:
  ~IMvxBufferFactory() = default;
};
KV_DEFINE_IID(IMvxBufferFactory, IID_IMvxBufferFactory)

class IMvxEventQueue : public IUnknown {
 public:
  // E_POINTER for null, E_INVALIDARG for a record that is not valid, E_OUTOFMEMORY when the
  // array cannot grow; the record goes after every record of the same time.
  virtual HRESULT Add(MvxEventRec* record) = 0;
  virtual HRESULT GetCount(LONG* count) = 0;
  // E_POINTER for a null out, E_INVALIDARG for an index outside 0..count-1.
  virtual HRESULT GetAt(LONG index, MvxEventRec* record) = 0;

 protected:
  ~IMvxEventQueue() = default;
};
KV_DEFINE_IID(IMvxEventQueue, IID_IMvxEventQueue)

class IMvxEventQueue2 : public IMvxEventQueue {
 public:
  // The queue's factory with a new reference.
  virtual HRESULT GetBufferFactory(IMvxBufferFactory** factory) = 0;

 protected:
  ~IMvxEventQueue2() = default;
};
KV_DEFINE_IID(IMvxEventQueue2, IID_IMvxEventQueue2)

class IMvxDataQueue : public IUnknown {
 public:
  // E_POINTER for null, E_INVALIDARG when the status is below 0x80 or a data byte above 0x7F,
  // E_OUTOFMEMORY when the array cannot grow.
  virtual HRESULT Add(MvxDataItem* item) = 0;
  virtual HRESULT GetCount(LONG* count) = 0;
  virtual HRESULT GetAt(LONG index, MvxDataItem* item) = 0;

 protected:
  ~IMvxDataQueue() = default;
};
KV_DEFINE_IID(IMvxDataQueue, IID_IMvxDataQueue)
