// The object runtime: initialisation, creating objects by class id from registrations, class objects
// registered by the program itself, ProgIDs, and the free-threaded marshaler stand-in.
//
// In-process servers are found under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 (default value:
// the path of the shared library), loaded with dlopen(RTLD_NOW | RTLD_LOCAL) on first use and kept
// loaded; CoFreeUnusedLibraries unloads those whose DllCanUnloadNow answers S_OK. There are no
// apartments: interface pointers are used directly from any thread, and every function here may be
// called from any thread. Creating objects needs an initialised thread (CoInitialize/CoInitializeEx),
// or any thread of the process initialised with COINIT_MULTITHREADED; else CO_E_NOTINITIALIZED.
#pragma once

#include <string>

#include "platform/com/unknown.h"

// Class contexts.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Initialisation models.
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// CoRegisterClassObject flags.
constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;
constexpr DWORD REGCLS_MULTI_SEPARATE = 2;

// The exports of an in-process server library.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID clsid, REFIID iid, LPVOID* ppv);
using LPFNCANUNLOADNOW = HRESULT (*)();

// S_OK for the thread's first call, S_FALSE for a nested one (each needs its CoUninitialize),
// RPC_E_CHANGED_MODE when the thread is already initialised with the other model.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// Ends one initialisation of the thread. When the last initialised thread of the process ends its
// last one, the servers that agree are unloaded (as CoFreeUnusedLibraries).
void CoUninitialize();

// The class object of clsid for iid: a class object registered with CoRegisterClassObject whose
// context matches, else the in-process server's DllGetClassObject. REGDB_E_CLASSNOTREG when nothing
// is registered for the context; CO_E_DLLNOTFOUND when the library cannot be loaded;
// CO_E_ERRORINDLL when it lacks DllGetClassObject; E_INVALIDARG for null ppv. serverInfo is unused.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID iid, LPVOID* ppv);
// CoGetClassObject(IClassFactory) and CreateInstance. E_POINTER for null ppv; CLASS_E_NOAGGREGATION
// for an outer unknown with an iid other than IID_IUnknown, or from a class that refuses it.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* ppv);

// Classes compiled into the program: unknown (usually an IClassFactory) is answered for clsid until
// revoked. The runtime holds a reference. cookie receives a nonzero id for CoRevokeClassObject.
// A REGCLS_SINGLEUSE registration serves one CoGetClassObject and is then hidden.
HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN unknown, DWORD context, DWORD flags, LPDWORD cookie);
// CO_E_OBJNOTREG for an unknown cookie.
HRESULT CoRevokeClassObject(DWORD cookie);

// Unloads every loaded server whose DllCanUnloadNow answers S_OK and that no call is using.
// DllCanUnloadNow runs with the runtime's lock held and must not call back into it.
void CoFreeUnusedLibraries();

// HKEY_CLASSES_ROOT\<progId>\CLSID (following CurVer once when there is none);
// CO_E_CLASSSTRING when the ProgID is not registered or its class id is malformed.
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);
// HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID as a task-allocated string; REGDB_E_CLASSNOTREG when none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

constexpr DWORD USERCLASSTYPE_FULL = 1;
constexpr DWORD USERCLASSTYPE_SHORT = 2;
constexpr DWORD USERCLASSTYPE_APPNAME = 3;
// The class's user type name as a task-allocated string: the full name is the default value of
// CLSID\{clsid}; the short name and the application name are AuxUserType\2 and \3 below it (the
// short one falls back to the full name). REGDB_E_CLASSNOTREG when the class has no such name,
// E_INVALIDARG for another form or a null out pointer.
HRESULT OleRegGetUserType(REFCLSID clsid, DWORD form, LPOLESTR* userType);

// An object answering IMarshal (every method E_NOTIMPL) for aggregation into outer: *marshaler is
// its inner unknown, to be held by the outer object and asked for IMarshal in its QueryInterface.
HRESULT CoCreateFreeThreadedMarshaler(LPUNKNOWN outer, LPUNKNOWN* marshaler);

namespace kv {
// 8-bit forms of the ProgID look-ups.
HRESULT ClsidFromProgId(const char* progId, CLSID* clsid);
HRESULT ProgIdFromClsid(REFCLSID clsid, std::string* progId);
}  // namespace kv
