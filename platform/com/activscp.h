// The script engine interfaces of the automation-script host: the engine (IActiveScript,
// IActiveScriptParse), the host's site (IActiveScriptSite, IActiveScriptSiteWindow) and the
// error the engine hands the site (IActiveScriptError). Declarations only.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/win/types.h"

class ITypeInfo;

enum SCRIPTSTATE {
  SCRIPTSTATE_UNINITIALIZED = 0,
  SCRIPTSTATE_STARTED = 1,
  SCRIPTSTATE_CONNECTED = 2,
  SCRIPTSTATE_DISCONNECTED = 3,
  SCRIPTSTATE_CLOSED = 4,
  SCRIPTSTATE_INITIALIZED = 5,
};

enum SCRIPTTHREADSTATE { SCRIPTTHREADSTATE_NOTINSCRIPT = 0, SCRIPTTHREADSTATE_RUNNING = 1 };
using SCRIPTTHREADID = DWORD;

constexpr DWORD SCRIPTITEM_ISVISIBLE = 0x2;
constexpr DWORD SCRIPTITEM_ISSOURCE = 0x4;
constexpr DWORD SCRIPTINFO_IUNKNOWN = 0x1;
constexpr DWORD SCRIPTINFO_ITYPEINFO = 0x2;

// The engine refused the text (a syntax error), and a script error the engine already reported.
constexpr HRESULT OLESCRIPT_E_SYNTAX = MakeHresult(0x80020101);
constexpr HRESULT SCRIPT_E_REPORTED = MakeHresult(0x80020101);

KV_GUID(IID_IActiveScriptError, 0xEAE1BA61, 0xA4ED, 0x11CF, 0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64);
KV_GUID(IID_IActiveScriptSite, 0xDB01A1E3, 0xA42B, 0x11CF, 0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64);
KV_GUID(IID_IActiveScriptSiteWindow, 0xD10F6761, 0x83E9, 0x11CF, 0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64);
KV_GUID(IID_IActiveScript, 0xBB1A2AE1, 0xA4F9, 0x11CF, 0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64);
KV_GUID(IID_IActiveScriptParse, 0xBB1A2AE2, 0xA4F9, 0x11CF, 0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64);

class IActiveScriptError : public IUnknown {
 public:
  // The texts are BSTRs the caller frees.
  virtual HRESULT GetExceptionInfo(EXCEPINFO* info) = 0;
  virtual HRESULT GetSourcePosition(DWORD* context, ULONG* line, LONG* character) = 0;
  virtual HRESULT GetSourceLineText(BSTR* line) = 0;

 protected:
  ~IActiveScriptError() = default;
};
KV_DEFINE_IID(IActiveScriptError, IID_IActiveScriptError)

class IActiveScriptSite : public IUnknown {
 public:
  virtual HRESULT GetLCID(LCID* lcid) = 0;
  virtual HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** typeInfo) = 0;
  virtual HRESULT GetDocVersionString(BSTR* version) = 0;
  virtual HRESULT OnScriptTerminate(const VARIANT* result, const EXCEPINFO* exception) = 0;
  virtual HRESULT OnStateChange(SCRIPTSTATE state) = 0;
  virtual HRESULT OnScriptError(IActiveScriptError* error) = 0;
  virtual HRESULT OnEnterScript() = 0;
  virtual HRESULT OnLeaveScript() = 0;

 protected:
  ~IActiveScriptSite() = default;
};
KV_DEFINE_IID(IActiveScriptSite, IID_IActiveScriptSite)

class IActiveScriptSiteWindow : public IUnknown {
 public:
  virtual HRESULT GetWindow(HWND* window) = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;

 protected:
  ~IActiveScriptSiteWindow() = default;
};
KV_DEFINE_IID(IActiveScriptSiteWindow, IID_IActiveScriptSiteWindow)

class IActiveScript : public IUnknown {
 public:
  virtual HRESULT SetScriptSite(IActiveScriptSite* site) = 0;
  virtual HRESULT GetScriptSite(REFIID iid, void** site) = 0;
  virtual HRESULT SetScriptState(SCRIPTSTATE state) = 0;
  virtual HRESULT GetScriptState(SCRIPTSTATE* state) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) = 0;
  virtual HRESULT AddTypeLib(REFGUID libid, DWORD major, DWORD minor, DWORD flags) = 0;
  virtual HRESULT GetScriptDispatch(LPCOLESTR item, IDispatch** dispatch) = 0;
  virtual HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* id) = 0;
  virtual HRESULT GetScriptThreadID(DWORD win32Thread, SCRIPTTHREADID* id) = 0;
  virtual HRESULT GetScriptThreadState(SCRIPTTHREADID id, SCRIPTTHREADSTATE* state) = 0;
  virtual HRESULT InterruptScriptThread(SCRIPTTHREADID id, const EXCEPINFO* exception, DWORD flags) = 0;
  virtual HRESULT Clone(IActiveScript** copy) = 0;

 protected:
  ~IActiveScript() = default;
};
KV_DEFINE_IID(IActiveScript, IID_IActiveScript)

class IActiveScriptParse : public IUnknown {
 public:
  virtual HRESULT InitNew() = 0;
  virtual HRESULT AddScriptlet(LPCOLESTR defaultName, LPCOLESTR code, LPCOLESTR itemName, LPCOLESTR subItem,
                               LPCOLESTR eventName, LPCOLESTR delimiter, DWORD_PTR context, ULONG startLine,
                               DWORD flags, BSTR* name, EXCEPINFO* exception) = 0;
  virtual HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown* context, LPCOLESTR delimiter,
                                  DWORD_PTR sourceContext, ULONG startLine, DWORD flags, VARIANT* result,
                                  EXCEPINFO* exception) = 0;

 protected:
  ~IActiveScriptParse() = default;
};
KV_DEFINE_IID(IActiveScriptParse, IID_IActiveScriptParse)
