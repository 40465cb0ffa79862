// The automation-script host (command 32834 "Automations-Skripte testen"): the dialog in which
// the user types a JScript or VBScript text, and CScriptEngine, the site through which the engine
// reaches the one named item "Application" (the application's automation object, IDispatch).
//
// Only the JScript engine of jscriptengine.h exists here; VBScript gives the creation failure.
// User-interface thread only.
#pragma once

#include <functional>
#include <string>

#include "app/properties/gendialog.h"
#include "app/shell/appautomation.h"
#include "platform/com/activscp.h"
#include "platform/mfc/cstring.h"

// The application object's dispatch interface: "Play" (a property) and the methods "Minimize"
// and "Maximize". Reference counted; the automation object must outlive it.
IDispatch* CreateApplicationDispatch(CKorvantaAppAutomation* app);

class CScriptEngine final : public IActiveScriptSite, public IActiveScriptSiteWindow {
 public:
  // The site hands `application` (may be null) out for "Application"; message boxes and the
  // site window belong to the last active popup of `mainWindow`.
  CScriptEngine(IDispatch* application, HWND mainWindow);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;

  // 1 on success; 0 after its message, holding no engine.
  int Create(REFCLSID clsid);
  HRESULT ParseScript(LPCOLESTR text);
  HRESULT Run();
  HRESULT Close();

  HRESULT GetLCID(LCID* lcid) override;
  HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** typeInfo) override;
  HRESULT GetDocVersionString(BSTR* version) override;
  HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT OnScriptError(IActiveScriptError* error) override;
  HRESULT OnEnterScript() override { return S_OK; }
  HRESULT OnLeaveScript() override { return S_OK; }
  HRESULT GetWindow(HWND* window) override;
  HRESULT EnableModeless(BOOL enable) override;

 private:
  ~CScriptEngine();
  void Drop();
  HWND Owner() const;

  ULONG m_refs = 1;
  HRESULT m_error = S_OK;
  IActiveScript* m_script = nullptr;
  IActiveScriptParse* m_parse = nullptr;
  IDispatch* m_application;
  HWND m_mainWindow;
};

class CScriptDialog : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 165;
  static constexpr int kKindId = 1058;
  static constexpr int kTextId = 1059;
  static constexpr UINT kCommandId = 32834;

  CScriptDialog(IDispatch* application, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  const CString& GetScript() const { return m_script; }

 private:
  IDispatch* m_application;
  CString m_script;
};

// Shows the dialog for the application's automation object (command 32834).
void RunScriptDialog(CKorvantaAppAutomation* app, CWnd* parent);
