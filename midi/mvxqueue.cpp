#include "core/mvxqueue.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/event.h"
#include "platform/com/olestr.h"
#include "platform/win/sync.h"

// ---- buffer factory -----------------------------------------------------------------------------

namespace {
constexpr DWORD kHeaderBytes = 4;
constexpr DWORD kAlign = 8;
constexpr DWORD kOffsetBits = 20;  // an arena offset (+1) fits below bit 20
constexpr DWORD kOffsetMask = (1u << kOffsetBits) - 1;
std::atomic<DWORD> g_nextTag{1};
}  // namespace

CIMvxBufferFactory::CIMvxBufferFactory() {
  // Each factory tags its handles, so another factory's handle never names a block here.
  DWORD tag = g_nextTag.fetch_add(1) & 0xFFF;
  if (tag == 0) tag = g_nextTag.fetch_add(1) & 0xFFF;
  m_tag = tag;
}

CIMvxBufferFactory::~CIMvxBufferFactory() { DestroyHeap(); }

HRESULT CIMvxBufferFactory::QueryInterface(REFIID iid, void** ppv) {
  return kv::midi::QueryOne<CIMvxBufferFactory, IMvxBufferFactory>(this, iid, ppv);
}
ULONG CIMvxBufferFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
ULONG CIMvxBufferFactory::Release() {
  const LONG left = InterlockedDecrement(&m_refs);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

BOOL CIMvxBufferFactory::EnsureHeap() {
  std::lock_guard lock(m_lock);
  if (!m_arena.empty()) return TRUE;
  try {
    m_arena.resize(kArenaBytes);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  m_free.clear();
  m_used.clear();
  m_free.emplace(0, kArenaBytes);
  return TRUE;
}

void CIMvxBufferFactory::DestroyHeap() {
  std::lock_guard lock(m_lock);
  std::vector<BYTE>().swap(m_arena);
  m_used.clear();
  m_free.clear();
}

long CIMvxBufferFactory::OffsetOf(DWORD handle) const {
  if (handle == 0 || (handle >> kOffsetBits) != m_tag) return -1;
  const DWORD offset = (handle & kOffsetMask) - 1;
  return m_used.count(offset) != 0 ? static_cast<long>(offset) : -1;
}

BOOL CIMvxBufferFactory::ValidateBuffer(DWORD handle) {
  std::lock_guard lock(m_lock);
  return OffsetOf(handle) >= 0 ? TRUE : FALSE;
}

HRESULT CIMvxBufferFactory::Create(DWORD size, DWORD* handle) { return CreateCopy(0, size, handle); }

HRESULT CIMvxBufferFactory::CreateCopy(DWORD source, DWORD size, DWORD* handle) {
  if (handle == nullptr) return E_POINTER;
  *handle = 0;
  if (!EnsureHeap()) return E_FAIL;
  if (size > kArenaBytes) return E_OUTOFMEMORY;
  std::lock_guard lock(m_lock);
  const DWORD span = (size + kHeaderBytes + kAlign - 1) / kAlign * kAlign;
  auto slot = std::find_if(m_free.begin(), m_free.end(), [span](const auto& f) { return f.second >= span; });
  if (slot == m_free.end()) return E_OUTOFMEMORY;
  const DWORD offset = slot->first;
  const DWORD rest = slot->second - span;
  m_free.erase(slot);
  if (rest > 0) m_free.emplace(offset + span, rest);
  m_used.emplace(offset, Block{span, 0});
  BYTE* block = &m_arena[offset];
  std::memcpy(block, &size, kHeaderBytes);
  const long from = OffsetOf(source);
  if (from >= 0 && from != static_cast<long>(offset)) {
    DWORD fromSize = 0;
    std::memcpy(&fromSize, &m_arena[static_cast<std::size_t>(from)], kHeaderBytes);
    std::memcpy(block + kHeaderBytes, &m_arena[static_cast<std::size_t>(from) + kHeaderBytes], std::min(size, fromSize));
  }
  *handle = (m_tag << kOffsetBits) | (offset + 1);
  return S_OK;
}

HRESULT CIMvxBufferFactory::GetPointer(DWORD handle, BYTE** data, DWORD* size) {
  if (data == nullptr) return E_POINTER;
  *data = nullptr;
  std::lock_guard lock(m_lock);
  const long offset = OffsetOf(handle);
  if (offset < 0) return E_INVALIDARG;
  BYTE* block = &m_arena[static_cast<std::size_t>(offset)];
  *data = block + kHeaderBytes;
  if (size != nullptr) std::memcpy(size, block, kHeaderBytes);
  return S_OK;
}

void CIMvxBufferFactory::AddBufferRef(DWORD handle) {
  std::lock_guard lock(m_lock);
  const long offset = OffsetOf(handle);
  if (offset >= 0) ++m_used[static_cast<DWORD>(offset)].records;
}

void CIMvxBufferFactory::ReleaseBufferRef(DWORD handle) {
  std::lock_guard lock(m_lock);
  const long offset = OffsetOf(handle);
  if (offset >= 0) {
    Block& block = m_used[static_cast<DWORD>(offset)];
    if (block.records > 0) --block.records;
  }
}

void CIMvxBufferFactory::FreeBlock(std::map<DWORD, Block>::iterator it) {
  DWORD offset = it->first;
  DWORD span = it->second.span;
  m_used.erase(it);
  // Joins the free neighbours, so the arena does not crumble over long runs.
  auto next = m_free.lower_bound(offset);
  if (next != m_free.end() && next->first == offset + span) {
    span += next->second;
    next = m_free.erase(next);
  }
  if (next != m_free.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == offset) {
      offset = prev->first;
      span += prev->second;
      m_free.erase(prev);
    }
  }
  m_free.emplace(offset, span);
}

void CIMvxBufferFactory::Reset() {
  std::lock_guard lock(m_lock);
  for (auto it = m_used.begin(); it != m_used.end();) {
    auto current = it++;
    if (current->second.records == 0) FreeBlock(current);
  }
}

DWORD CIMvxBufferFactory::GetBytesInUse() {
  std::lock_guard lock(m_lock);
  DWORD total = 0;
  for (const auto& [offset, block] : m_used) total += block.span;
  return total;
}

// ---- event queue ----------------------------------------------------------------------------------

namespace {

template <class T>
T ReadData(const MvxEventRec& r, int at) {
  return kv::midi::ReadRecordData<T>(r, at);
}
template <class T>
void WriteData(MvxEventRec& r, int at, T value) {
  kv::midi::WriteRecordData<T>(r, at, value);
}

}  // namespace

CMidiEventQueue::CMidiEventQueue(IMvxBufferFactory* factory) {
  if (factory != nullptr) {
    factory->AddRef();
    m_pFactory = factory;
    m_pFactoryImpl = dynamic_cast<CIMvxBufferFactory*>(factory);
  } else {
    m_pFactoryImpl = new (std::nothrow) CIMvxBufferFactory();
    m_pFactory = m_pFactoryImpl;
  }
}

CMidiEventQueue::~CMidiEventQueue() {
  RemoveAll();
  if (m_pFactory != nullptr) m_pFactory->Release();
}

HRESULT CMidiEventQueue::QueryInterface(REFIID iid, void** ppv) {
  return kv::midi::QueryOne<CMidiEventQueue, IMvxEventQueue, IMvxEventQueue2>(this, iid, ppv);
}
ULONG CMidiEventQueue::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
ULONG CMidiEventQueue::Release() {
  const LONG left = InterlockedDecrement(&m_refs);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

bool CMidiEventQueue::IsValid(const MvxEventRec& r) {
  if (r.time < 0 || r.channel > 15 || r.type > kMvxTwoState) return false;
  const BYTE* d = r.data;
  switch (r.type) {
    case kMvxNote:
      return d[0] <= 127 && d[1] <= 127 && d[2] <= 127;
    case kMvxKeyAftertouch:
    case kMvxController:
      return d[0] <= 127 && d[1] <= 127;
    case kMvxPatch: {
      const WORD bank = ReadData<WORD>(r, 2);
      return d[0] <= 127 && d[1] <= 3 && (bank == 0xFFFF || bank <= 16383);
    }
    case kMvxChannelAftertouch:
      return d[1] <= 127;
    case kMvxWheel: {
      const std::int16_t value = ReadData<std::int16_t>(r, 0);
      return value >= -8192 && value <= 8191;
    }
    case kMvxRpn:
    case kMvxNrpn:
      return ReadData<WORD>(r, 0) <= 16383 && ReadData<WORD>(r, 2) <= 16383;
    case kMvxSysx:
    case kMvxText:
    case kMvxLyric: {
      if (m_pFactory == nullptr) return false;
      BYTE* bytes = nullptr;
      DWORD size = 0;
      if (FAILED(m_pFactory->GetPointer(BufferOf(r), &bytes, &size)) || bytes == nullptr) return false;
      if (r.type == kMvxSysx) return size >= 2 && bytes[0] == 0xF0 && bytes[size - 1] == 0xF7;
      for (DWORD i = 0; i + 1 < size; i += 2) {
        if (bytes[i] == 0 && bytes[i + 1] == 0) return true;
      }
      return false;
    }
    default: {  // two-state switch: bit 1 in exactly one of port and channel
      const bool inPort = (r.port & 2) != 0;
      const bool inChannel = (r.channel & 2) != 0;
      return inPort != inChannel;
    }
  }
}

BOOL CMidiEventQueue::InsertAt(int index, const MvxEventRec& record, int copies) {
  if (!m_records.InsertAt(index, record, copies)) return FALSE;
  if (const DWORD buffer = BufferOf(record); buffer != 0 && m_pFactoryImpl != nullptr) {
    for (int i = 0; i < copies; ++i) m_pFactoryImpl->AddBufferRef(buffer);
  }
  return TRUE;
}

void CMidiEventQueue::RemoveAt(int index, int n) {
  if (m_pFactoryImpl != nullptr) {
    for (int i = index; i < index + n && i < m_records.GetCount(); ++i) {
      if (const DWORD buffer = BufferOf(*m_records.GetRecordPtr(i)); buffer != 0) m_pFactoryImpl->ReleaseBufferRef(buffer);
    }
  }
  m_records.RemoveAt(index, n);
}

HRESULT CMidiEventQueue::Add(MvxEventRec* record) {
  if (record == nullptr) return E_POINTER;
  if (!IsValid(*record)) return E_INVALIDARG;
  return InsertAt(m_records.FindInsertPos(record->time), *record) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMidiEventQueue::GetCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = m_records.GetCount();
  return S_OK;
}

HRESULT CMidiEventQueue::GetAt(LONG index, MvxEventRec* record) {
  if (record == nullptr) return E_POINTER;
  const MvxEventRec* at = m_records.GetRecordPtr(index);
  if (at == nullptr) return E_INVALIDARG;
  *record = *at;
  return S_OK;
}

HRESULT CMidiEventQueue::GetBufferFactory(IMvxBufferFactory** factory) {
  if (factory == nullptr) return E_POINTER;
  *factory = m_pFactory;
  if (m_pFactory != nullptr) m_pFactory->AddRef();
  return S_OK;
}

HRESULT CMidiEventQueue::AddTwoStateEvent(BOOL on, std::int32_t tick, DWORD value) {
  MvxEventRec r{};
  r.time = tick;
  r.type = kMvxTwoState;
  r.port = on ? 2 : 0;
  r.channel = on ? 0 : 2;
  WriteData<DWORD>(r, 0, value);
  return InsertAt(m_records.FindInsertPos(tick), r) ? S_OK : E_OUTOFMEMORY;
}

BOOL CMidiEventQueue::AddEvent(const CEvent* event, BYTE port) {
  return event != nullptr ? AddEventAt(event, port, event->GetTime()) : FALSE;
}

bool CMidiEventQueue::ChannelRecordOf(const CEvent& event, BYTE port, std::int32_t tick, MvxEventRec* record) {
  MvxEventRec& r = *record;
  r = MvxEventRec{};
  r.time = tick;
  r.port = port;
  const int kind = event.GetKind();
  r.channel = CEvent::IsChannelKind(event.GetKindByte()) ? static_cast<BYTE>(event.GetKindByte() & 0x0F) : 0;
  switch (kind) {
    case 0x90:
      r.type = kMvxNote;
      r.data[0] = event.GetDataByte(0) & 0x7F;
      r.data[1] = static_cast<BYTE>(event.GetNoteVel());
      r.data[2] = 64;
      WriteData<std::uint32_t>(r, 3, static_cast<std::uint32_t>(event.GetDuration()));
      return true;
    case 0xA0:
      r.type = kMvxKeyAftertouch;
      r.data[0] = event.GetDataByte(0) & 0x7F;
      r.data[1] = static_cast<BYTE>(event.GetVelocity());
      return true;
    case 0xB0:
      r.type = kMvxController;
      r.data[0] = static_cast<BYTE>(event.GetCtrlNum());
      r.data[1] = static_cast<BYTE>(event.GetCtrlVal());
      return true;
    case 0xC0:
      r.type = kMvxPatch;
      r.data[0] = event.GetDataByte(0);
      r.data[1] = event.GetDataByte(1);
      WriteData<WORD>(r, 2, event.GetDataWord2());
      return true;
    case 0xD0:
      r.type = kMvxChannelAftertouch;
      r.data[1] = static_cast<BYTE>(event.GetVelocity());
      return true;
    case 0xE0:
      r.type = kMvxWheel;
      WriteData<std::int16_t>(r, 0, static_cast<std::int16_t>(event.GetWheel() - 8192));
      return true;
    case 0x60:
    case 0x70:
      r.type = kind == 0x60 ? kMvxRpn : kMvxNrpn;
      WriteData<WORD>(r, 0, static_cast<WORD>(event.GetCtrlNum()));
      WriteData<WORD>(r, 2, static_cast<WORD>(event.GetCtrlVal()));
      return true;
    default:
      return false;
  }
}

BOOL CMidiEventQueue::AddChannelRecord(const MvxEventRec& record) {
  if (!IsValid(record)) return FALSE;
  // Clips and envelopes come in time order: most records go at the end.
  const int count = m_records.GetCount();
  const int at = count == 0 || m_records.GetRecordPtr(count - 1)->time <= record.time ? count
                                                                                      : m_records.FindInsertPos(record.time);
  return InsertAt(at, record);
}

BOOL CMidiEventQueue::AddChannelRecords(const MvxEventRec* records, int n) {
  if (records == nullptr || n <= 0) return n == 0 ? TRUE : FALSE;
  // Controller records, what envelopes render, are checked here in line: IsValid's own test for
  // them, and they hold no buffer.
  auto controller = [](const MvxEventRec& r) {
    return r.type == kMvxController && r.time >= 0 && r.channel <= 15 && r.data[0] <= 127 && r.data[1] <= 127;
  };
  bool mergeable = true;
  for (int i = 0; i < n && mergeable; ++i) {
    mergeable = (controller(records[i]) || (IsValid(records[i]) && BufferOf(records[i]) == 0)) &&
                (i == 0 || records[i - 1].time <= records[i].time);
  }
  if (mergeable && m_records.MergeSorted(records, n)) return TRUE;
  // Refused or unsorted records, or no room: one at a time, as they would have gone.
  BOOL all = TRUE;
  for (int i = 0; i < n; ++i) all = AddChannelRecord(records[i]) && all;
  return all;
}

void CMidiEventQueue::MergeFrom(CMidiEventQueue& other) {
  const int n = other.m_records.GetCount();
  if (n == 0) return;
  const MvxEventRec* records = other.m_records.GetRecordPtr(0);
  bool sorted = true;
  for (int i = 1; i < n && sorted; ++i) sorted = records[i - 1].time <= records[i].time;
  if (!sorted || !m_records.MergeSorted(records, n)) {
    // Out of order (a plug-in placed records itself) or no room: one at a time.
    for (int i = 0; i < n; ++i) InsertAt(m_records.FindInsertPos(records[i].time), records[i]);
    return;
  }
  if (m_pFactoryImpl != nullptr) {
    for (int i = 0; i < n; ++i) {
      if (const DWORD buffer = BufferOf(records[i]); buffer != 0) m_pFactoryImpl->AddBufferRef(buffer);
    }
  }
}

BOOL CMidiEventQueue::AddEventAt(const CEvent* event, BYTE port, std::int32_t tick) {
  if (event == nullptr) return FALSE;
  MvxEventRec r{};
  if (ChannelRecordOf(*event, port, tick, &r)) return SUCCEEDED(Add(&r)) ? TRUE : FALSE;
  const int kind = event->GetKind();
  switch (kind) {
    case CEvent::kSysxData: {
      const int length = event->GetSysxLength();
      DWORD handle = 0;
      if (m_pFactory == nullptr || length < 0 || FAILED(m_pFactory->Create(static_cast<DWORD>(length), &handle))) {
        return FALSE;
      }
      BYTE* bytes = nullptr;
      if (length > 0 && SUCCEEDED(m_pFactory->GetPointer(handle, &bytes, nullptr))) {
        std::memcpy(bytes, event->GetSysxBytes(), static_cast<std::size_t>(length));
      }
      r.type = kMvxSysx;
      WriteData<DWORD>(r, 0, handle);
      break;
    }
    case CEvent::kText:
    case CEvent::kLyric: {
      const char* text = event->GetText();
      const std::u16string wide = kv::Utf8ToUtf16(text != nullptr ? text : "");
      const DWORD size = static_cast<DWORD>((wide.size() + 1) * 2 + 2);
      DWORD handle = 0;
      if (m_pFactory == nullptr || FAILED(m_pFactory->Create(size, &handle))) return FALSE;
      BYTE* bytes = nullptr;
      if (SUCCEEDED(m_pFactory->GetPointer(handle, &bytes, nullptr))) {
        std::memset(bytes, 0, size);
        std::memcpy(bytes, wide.data(), wide.size() * 2);
      }
      r.type = kind == CEvent::kText ? kMvxText : kMvxLyric;
      WriteData<DWORD>(r, 0, handle);
      break;
    }
    default:
      return FALSE;
  }
  return SUCCEEDED(Add(&r)) ? TRUE : FALSE;
}

BOOL CMidiEventQueue::GetEventAt(CEvent* event, int index) {
  const MvxEventRec* at = m_records.GetRecordPtr(index);
  if (event == nullptr || at == nullptr) return FALSE;
  const MvxEventRec& r = *at;
  CEvent out;
  const BYTE channel = r.channel & 0x0F;
  switch (r.type) {
    case kMvxNote:
      out = CEvent(0x90 | channel);
      out.SetDataByte(0, r.data[0] & 0x7F);
      out.SetNoteVel(r.data[1]);
      out.SetDuration(static_cast<int>(ReadData<std::uint32_t>(r, 3)));
      break;
    case kMvxKeyAftertouch:
      out = CEvent(0xA0 | channel);
      out.SetDataByte(0, r.data[0]);
      out.SetVelocity(r.data[1]);
      break;
    case kMvxController:
      out = CEvent(0xB0 | channel);
      out.SetCtrlNum(r.data[0]);
      out.SetCtrlVal(r.data[1], 0);
      break;
    case kMvxPatch:
      out = CEvent(0xC0 | channel);
      out.SetDataByte(0, r.data[0]);
      out.SetDataByte(1, r.data[1]);
      out.SetDataWord2(ReadData<WORD>(r, 2));
      break;
    case kMvxChannelAftertouch:
      out = CEvent(0xD0 | channel);
      out.SetVelocity(r.data[1]);
      break;
    case kMvxWheel: {
      out = CEvent(0xE0 | channel);
      const int v = ReadData<std::int16_t>(r, 0) + 8192;
      out.SetDataByte(0, static_cast<BYTE>(v % 128));
      out.SetDataByte(1, static_cast<BYTE>((v / 128) & 0x7F));
      break;
    }
    case kMvxRpn:
    case kMvxNrpn:
      out = CEvent((r.type == kMvxRpn ? 0x60 : 0x70) | channel);
      out.SetCtrlNum(ReadData<WORD>(r, 0));
      out.SetCtrlVal(ReadData<WORD>(r, 2), 0);
      break;
    case kMvxSysx:
    case kMvxText:
    case kMvxLyric: {
      BYTE* bytes = nullptr;
      DWORD size = 0;
      if (m_pFactory == nullptr || FAILED(m_pFactory->GetPointer(ReadData<DWORD>(r, 0), &bytes, &size))) break;
      if (r.type == kMvxSysx) {
        out = CEvent(CEvent::kSysxData);
        out.SetSysxData(bytes, static_cast<int>(size));
      } else {
        std::u16string wide(size / 2, u'\0');
        std::memcpy(wide.data(), bytes, wide.size() * 2);
        wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
        out = CEvent(r.type == kMvxText ? CEvent::kText : CEvent::kLyric);
        out.SetText(kv::Utf16ToUtf8(wide).c_str());
      }
      break;
    }
    default:
      break;
  }
  out.SetXTime(r.time);
  *event = std::move(out);
  return TRUE;
}

