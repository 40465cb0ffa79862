// Test plug-ins of the MIDI effect host: a transpose effect (amount stored through IPersistStream,
// +12 by default, set through ITestTranspose), a pass-through one, one whose ConnectHost fails,
// one without IPersistStream, and a soft synth that logs every call (ticks, track id) and names
// patch 1 "Piano". Every call worth seeing goes to the library's log.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/com/comobject.h"
#include "platform/com/guid.h"
#include "platform/com/server.h"
#include "platform/com/stream.h"
#include "platform/com/taskmem.h"
#include "platform/media/mediaapi.h"
#include "platform/media/plugin/plugin.h"
#include "platform/win/registry.h"
#include "testing/plugins/mvx/mvx_ids.h"

namespace {

kv::ComModule& Module();

std::mutex g_logLock;
std::string g_log;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard lock(g_logLock);
  g_log += line;
  g_log += '\n';
}

void Copy(IMvxEventQueue* in, IMvxEventQueue* out, LONG transpose) {
  LONG count = 0;
  if (in == nullptr || out == nullptr || FAILED(in->GetCount(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    MvxEventRec r{};
    if (FAILED(in->GetAt(i, &r))) continue;
    if (r.type == kMvxNote) r.data[0] = static_cast<BYTE>(std::clamp<LONG>(r.data[0] + transpose, 0, 127));
    out->Add(&r);
  }
}

void CopyInput(IMvxDataQueue* in, IMvxDataQueue* out, LONG transpose) {
  LONG count = 0;
  if (in == nullptr || out == nullptr || FAILED(in->GetCount(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    MvxDataItem item{};
    if (FAILED(in->GetAt(i, &item))) continue;
    const BYTE kind = item.status & 0xF0;
    if (kind == 0x80 || kind == 0x90) item.data1 = static_cast<BYTE>(std::clamp<LONG>(item.data1 + transpose, 0, 127));
    out->Add(&item);
  }
}

// The effects: Kind 0 transpose (with a property page), 1 pass-through, 2 failing ConnectHost.
template <int Kind>
class CEffect final : public kv::ComObject<IMvxEventFilter, IPersistStream, ITestTranspose, ISpecifyPropertyPages> {
 public:
  CEffect() : ComObject(nullptr, &Module()) {}
  ~CEffect() override {
    if (m_host != nullptr) m_host->Release();
  }
  HRESULT ConnectHost(IUnknown* context) override {
    Log("%s ConnectHost", Name());
    if (Kind == 2) return E_FAIL;
    m_host = context;  // the reference handed over is ours
    return S_OK;
  }
  HRESULT DisconnectHost() override {
    Log("%s DisconnectHost", Name());
    if (m_host != nullptr) m_host->Release();
    m_host = nullptr;
    return S_OK;
  }
  HRESULT BeginPlayback(LONG start, IMvxEventQueue*) override {
    Log("%s BeginPlayback %ld", Name(), static_cast<long>(start));
    return S_OK;
  }
  HRESULT LoopPlayback(LONG from, LONG to, IMvxEventQueue*) override {
    Log("%s LoopPlayback %ld %ld", Name(), static_cast<long>(from), static_cast<long>(to));
    return S_OK;
  }
  HRESULT EndPlayback(LONG stop, IMvxEventQueue*) override {
    Log("%s EndPlayback %ld", Name(), static_cast<long>(stop));
    return S_OK;
  }
  HRESULT FilterEvents(LONG, LONG, IMvxEventQueue* in, IMvxEventQueue* out) override {
    Copy(in, out, Kind == 0 ? m_amount.load() : 0);
    return S_OK;
  }
  HRESULT FilterInput(IMvxDataQueue* in, IMvxDataQueue* out) override {
    CopyInput(in, out, Kind == 0 ? m_amount.load() : 0);
    return S_OK;
  }
  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = Kind == 0 ? CLSID_TestTranspose : Kind == 1 ? CLSID_TestPassThrough : CLSID_TestFailConnect;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream* stream) override {
    LONG amount = 0;
    ULONG read = 0;
    if (stream == nullptr) return E_POINTER;
    if (FAILED(stream->Read(&amount, sizeof amount, &read)) || read != sizeof amount) return E_FAIL;
    m_amount = amount;
    return S_OK;
  }
  HRESULT Save(IStream* stream, BOOL) override {
    if (stream == nullptr) return E_POINTER;
    const LONG amount = m_amount.load();
    return stream->Write(&amount, sizeof amount, nullptr);
  }
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    if (size == nullptr) return E_POINTER;
    size->QuadPart = sizeof(LONG);
    return S_OK;
  }
  HRESULT SetAmount(LONG semitones) override {
    m_amount = semitones;
    return S_OK;
  }
  LONG GetAmount() override { return m_amount.load(); }
  // The transpose effect names its page; the others have none.
  HRESULT GetPages(CAUUID* pages) override {
    if (pages == nullptr) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = nullptr;
    if (Kind != 0) return E_NOTIMPL;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) return E_OUTOFMEMORY;
    pages->cElems = 1;
    pages->pElems[0] = CLSID_TestTransposePage;
    return S_OK;
  }

 private:
  static const char* Name() { return Kind == 0 ? "Transpose" : Kind == 1 ? "PassThrough" : "FailConnect"; }
  IUnknown* m_host = nullptr;
  std::atomic<LONG> m_amount{12};
};

// An effect without IPersistStream.
class CNoPersist final : public kv::ComObject<IMvxEventFilter> {
 public:
  CNoPersist() : ComObject(nullptr, &Module()) {}
  ~CNoPersist() override {
    if (m_host != nullptr) m_host->Release();
  }
  HRESULT ConnectHost(IUnknown* context) override {
    Log("NoPersist ConnectHost");
    m_host = context;
    return S_OK;
  }
  HRESULT DisconnectHost() override {
    Log("NoPersist DisconnectHost");
    return S_OK;
  }
  HRESULT BeginPlayback(LONG, IMvxEventQueue*) override { return S_OK; }
  HRESULT LoopPlayback(LONG, LONG, IMvxEventQueue*) override { return S_OK; }
  HRESULT EndPlayback(LONG, IMvxEventQueue*) override { return S_OK; }
  HRESULT FilterEvents(LONG, LONG, IMvxEventQueue* in, IMvxEventQueue* out) override {
    Copy(in, out, 0);
    return S_OK;
  }
  HRESULT FilterInput(IMvxDataQueue* in, IMvxDataQueue* out) override {
    CopyInput(in, out, 0);
    return S_OK;
  }

 private:
  IUnknown* m_host = nullptr;
};

// The synth's patch names of bank 0: 1 "Piano", 2 "Strings".
class CPatchNames final : public kv::ComObject<ISoftSynthNameList> {
 public:
  CPatchNames() : ComObject(nullptr, &Module()) {}
  HRESULT GetTitle(char* text, LONG size) override { return Put("Log Synth Patches", text, size); }
  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT GetCount(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 2;
    return S_OK;
  }
  HRESULT GetFirst(LONG* position) override {
    if (position == nullptr) return E_POINTER;
    *position = 0;
    return S_OK;
  }
  HRESULT GetNext(LONG* position, LONG* number, char* text, LONG size) override {
    if (position == nullptr || number == nullptr || *position < 0 || *position >= 2) return S_FALSE;
    *number = *position + 1;
    ++*position;
    return Put(Of(*number), text, size);
  }
  HRESULT GetName(LONG number, char* text, LONG size) override {
    const char* name = Of(number);
    if (name == nullptr) return S_FALSE;
    return text == nullptr ? S_OK : Put(name, text, size);
  }

 private:
  static const char* Of(LONG number) { return number == 1 ? "Piano" : number == 2 ? "Strings" : nullptr; }
  static HRESULT Put(const char* name, char* text, LONG size) {
    if (text == nullptr || size <= 0) return E_POINTER;
    std::snprintf(text, static_cast<std::size_t>(size), "%s", name);
    return S_OK;
  }
};

class CLogSynth final : public kv::ComObject<ISoftSynthMidi, IPersistStream> {
 public:
  CLogSynth() : ComObject(nullptr, &Module()) {}
  ~CLogSynth() override {
    if (m_host != nullptr) m_host->Release();
  }
  HRESULT ConnectHost(IUnknown* context) override {
    Log("Synth ConnectHost");
    if (m_host != nullptr) m_host->Release();
    m_host = context;
    return S_OK;
  }
  HRESULT DisconnectHost() override {
    Log("Synth DisconnectHost");
    if (m_host != nullptr) m_host->Release();
    m_host = nullptr;
    return S_OK;
  }
  HRESULT BeginPlayback(LONG start) override {
    Log("Synth BeginPlayback %ld", static_cast<long>(start));
    return S_OK;
  }
  HRESULT LoopPlayback(LONG from, LONG to) override {
    Log("Synth LoopPlayback %ld %ld", static_cast<long>(from), static_cast<long>(to));
    return S_OK;
  }
  HRESULT EndPlayback(LONG stop) override {
    Log("Synth EndPlayback %ld", static_cast<long>(stop));
    return S_OK;
  }
  HRESULT PlayEvents(LONG from, LONG to, LONG track, IMvxEventQueue* events) override {
    Log("Synth PlayEvents %ld %ld %ld", static_cast<long>(from), static_cast<long>(to), static_cast<long>(track));
    LONG count = 0;
    if (events != nullptr && SUCCEEDED(events->GetCount(&count))) {
      for (LONG i = 0; i < count; ++i) {
        MvxEventRec r{};
        if (SUCCEEDED(events->GetAt(i, &r)) && r.type == kMvxNote)
          Log("Synth Note %ld %d %ld", static_cast<long>(r.time), r.data[0], static_cast<long>(track));
      }
    }
    return S_OK;
  }
  HRESULT PlayInput(LONG track, IMvxDataQueue* input) override {
    LONG count = 0;
    if (input != nullptr) input->GetCount(&count);
    for (LONG i = 0; i < count; ++i) {
      MvxDataItem item{};
      input->GetAt(i, &item);
      Log("Synth PlayInput %ld %02X %d %d", static_cast<long>(track), item.status, item.data1, item.data2);
    }
    return S_OK;
  }
  HRESULT GetBanks(LONG** banks, LONG* count) override {
    if (banks == nullptr || count == nullptr) return E_POINTER;
    *banks = static_cast<LONG*>(CoTaskMemAlloc(sizeof(LONG)));
    if (*banks == nullptr) return E_OUTOFMEMORY;
    (*banks)[0] = 0;
    *count = 1;
    return S_OK;
  }
  HRESULT IsDrumPatch(LONG, LONG patch) override { return patch == 127 ? S_OK : S_FALSE; }
  HRESULT IsDiatonicNoteNames(LONG, LONG) override { return S_FALSE; }
  HRESULT GetPatchNames(LONG bank, ISoftSynthNameList** names) override {
    if (names == nullptr) return E_POINTER;
    *names = nullptr;
    if (bank != 0) return S_FALSE;
    CPatchNames* list = nullptr;
    const HRESULT hr = kv::NewComObject(&list);
    *names = list;
    return hr;
  }
  HRESULT GetNoteNames(LONG, LONG, ISoftSynthNameList** names) override { return None(names); }
  HRESULT GetControllerNames(ISoftSynthNameList** names) override { return None(names); }
  HRESULT GetRpnNames(ISoftSynthNameList** names) override { return None(names); }
  HRESULT GetNrpnNames(ISoftSynthNameList** names) override { return None(names); }
  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_TestLogSynth;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream*) override { return S_OK; }
  HRESULT Save(IStream*, BOOL) override { return S_OK; }
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    if (size == nullptr) return E_POINTER;
    size->QuadPart = 0;
    return S_OK;
  }

 private:
  static HRESULT None(ISoftSynthNameList** names) {
    if (names != nullptr) *names = nullptr;
    return S_FALSE;
  }
  IUnknown* m_host = nullptr;
};

const kv::ServerClass kClasses[] = {
    {&CLSID_TestTranspose, &kv::CreateComInstance<CEffect<0>>, "Test Transpose", nullptr, nullptr, "Both", nullptr},
    {&CLSID_TestPassThrough, &kv::CreateComInstance<CEffect<1>>, "Test Pass Through", nullptr, nullptr, "Both",
     nullptr},
    {&CLSID_TestFailConnect, &kv::CreateComInstance<CEffect<2>>, "Test Fail Connect", nullptr, nullptr, "Both",
     nullptr},
    {&CLSID_TestNoPersist, &kv::CreateComInstance<CNoPersist>, "Test No Persist", nullptr, nullptr, "Both", nullptr},
    {&CLSID_TestLogSynth, &kv::CreateComInstance<CLogSynth>, "Test Log Synth", nullptr, nullptr, "Both", nullptr},
};

kv::ComModule& Module() {
  static kv::ComModule module(kClasses);
  return module;
}

const char* kFilterKey = "Software\\Korvanta Music Software\\MIDI Filters";

LONG WriteKey(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  const LONG r = RegCreateKeyA(root, path.c_str(), &key);
  if (r == ERROR_SUCCESS) RegCloseKey(key);
  return r;
}

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  return Module().GetClassObject(clsid, iid, ppv);
}

extern "C" HRESULT DllCanUnloadNow() { return Module().CanUnloadNow(); }

namespace {
const GUID* const kEffects[] = {&CLSID_TestTranspose, &CLSID_TestPassThrough, &CLSID_TestFailConnect, &CLSID_TestNoPersist,
                                &CLSID_TestUnbuilt};
}  // namespace

// The classes, each effect (and one never built) under the MIDI effect key, the synth under the
// soft-synth key with its description and help.

extern "C" HRESULT DllRegisterServer() {
  HRESULT hr = Module().RegisterServer();
  if (FAILED(hr)) return hr;
  // Each effect's MIDI filter key and the host's entry (no description or help); the synth's entry
  // has its own.
  for (const GUID* c : kEffects) {
    if (WriteKey(HKEY_LOCAL_MACHINE, std::string(kFilterKey) + "\\" + kv::GuidToString(*c)) != ERROR_SUCCESS ||
        FAILED(RegisterPlugInEntry(*c, false, nullptr, nullptr, DWORD(-1))))
      return E_FAIL;
  }
  if (FAILED(RegisterPlugInEntry(CLSID_TestLogSynth, true, "Log Synth", "logsynth.hlp", 7))) return E_FAIL;
  return S_OK;
}

extern "C" HRESULT DllUnregisterServer() {
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kFilterKey);
  for (const GUID* c : kEffects) UnregisterPlugInEntry(*c, false);
  UnregisterPlugInEntry(CLSID_TestLogSynth, true);
  return Module().UnregisterServer();
}

extern "C" int MvxTestLog(char* buffer, int size, int clear) {
  std::lock_guard lock(g_logLock);
  const int needed = static_cast<int>(g_log.size()) + 1;
  if (buffer != nullptr && size > 0) std::snprintf(buffer, static_cast<std::size_t>(size), "%s", g_log.c_str());
  if (clear != 0) g_log.clear();
  return needed;
}
