#include "settings/script/scripthost.h"

#include <cstring>

#include "app/dialogs/smalldlgs.h"
#include "platform/com/comobject.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"
#include "settings/script/jscriptengine.h"

namespace {

using kv::ui::MakeDialogItem;

void RegisterScriptTemplate() {
  RegisterDialogTemplateOnce(
      CScriptDialog::kTemplateId, "Skript eingeben", 280, 180,
      {MakeDialogItem(static_cast<UINT>(-1), "STATIC", "Skriptart:", SS_LEFT, 7, 9, 40, 8),
       MakeDialogItem(CScriptDialog::kKindId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 50, 7, 100, 60),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC", "Skript:", SS_LEFT, 7, 26, 40, 8),
       MakeDialogItem(CScriptDialog::kTextId, "EDIT", "",
                      ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_BORDER | WS_VSCROLL | WS_TABSTOP, 7, 37, 266,
                      114),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 166, 159, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 223, 159, 50, 14)});
}

bool SameName(LPCOLESTR name, const char* ascii) {
  if (name == nullptr) return false;
  std::size_t i = 0;
  for (; name[i] != 0 && ascii[i] != 0; ++i) {
    auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(name[i]) != lower(static_cast<unsigned char>(ascii[i]))) return false;
  }
  return name[i] == 0 && ascii[i] == 0;
}

// Names of the application object, by dispatch id.
constexpr const char* kMembers[] = {"Play", "Minimize", "Maximize"};

class CAppDispatch final : public kv::ComObject<IDispatch> {
 public:
  explicit CAppDispatch(CKorvantaAppAutomation* app) : m_app(app) {}
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (names == nullptr || ids == nullptr || count != 1) return E_INVALIDARG;
    for (DISPID i = 0; i < 3; ++i) {
      if (SameName(names[0], kMembers[i])) {
        ids[0] = i + 1;
        return S_OK;
      }
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    const UINT argc = params != nullptr ? params->cArgs : 0;
    if (id == 1) {
      if ((flags & DISPATCH_PROPERTYGET) != 0 && argc == 0) {
        if (result != nullptr) *result = kv::VariantFromBool(m_app->GetPlay() != FALSE);
        return S_OK;
      }
      if ((flags & DISPATCH_PROPERTYPUT) != 0 && argc == 1) {
        VARIANT value;
        VariantInit(&value);
        if (FAILED(VariantChangeType(&value, &params->rgvarg[0], 0, VT_BOOL))) return DISP_E_TYPEMISMATCH;
        m_app->SetPlay(value.boolVal != VARIANT_FALSE ? TRUE : FALSE);
        return S_OK;
      }
      return DISP_E_MEMBERNOTFOUND;
    }
    if (id == 2 || id == 3) {
      if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
      if (argc != 0) return DISP_E_BADPARAMCOUNT;
      if (id == 2) m_app->Minimize();
      else m_app->Maximize();
      if (result != nullptr) VariantInit(result);
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  CKorvantaAppAutomation* m_app;
};

void Box(HWND owner, const char* text, UINT type) { ::MessageBoxA(owner, text, "ZARVO Start", type); }

}  // namespace

IDispatch* CreateApplicationDispatch(CKorvantaAppAutomation* app) {
  CAppDispatch* dispatch = nullptr;
  if (app == nullptr || FAILED(kv::NewComObject(&dispatch, app))) return nullptr;
  return dispatch;
}

CScriptEngine::CScriptEngine(IDispatch* application, HWND mainWindow)
    : m_application(application), m_mainWindow(mainWindow) {
  if (m_application != nullptr) m_application->AddRef();
}

CScriptEngine::~CScriptEngine() {
  Drop();
  if (m_application != nullptr) m_application->Release();
}

HRESULT CScriptEngine::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (iid == IID_IUnknown || iid == IID_IActiveScriptSite) *ppv = static_cast<IActiveScriptSite*>(this);
  else if (iid == IID_IActiveScriptSiteWindow) *ppv = static_cast<IActiveScriptSiteWindow*>(this);
  if (*ppv == nullptr) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG CScriptEngine::Release() {
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HWND CScriptEngine::Owner() const {
  return m_mainWindow != nullptr ? ::GetLastActivePopup(m_mainWindow) : nullptr;
}

void CScriptEngine::Drop() {
  if (m_parse != nullptr) m_parse->Release();
  if (m_script != nullptr) m_script->Release();
  m_parse = nullptr;
  m_script = nullptr;
}

int CScriptEngine::Create(REFCLSID clsid) {
  Drop();
  kv::script::RegisterJScriptEngine();
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                              reinterpret_cast<void**>(&m_script))) ||
      m_script == nullptr) {
    m_script = nullptr;
    Box(Owner(), "Failed to create script engine.", MB_OK);
    return 0;
  }
  const char* failure = nullptr;
  if (FAILED(m_script->SetScriptSite(static_cast<IActiveScriptSite*>(this)))) {
    failure = "Failed to set script engine's site.";
  } else if (FAILED(m_script->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&m_parse))) ||
             m_parse == nullptr) {
    m_parse = nullptr;
    failure = "Failed to obtain script engine's IActiveScriptParse interface.";
  } else if (FAILED(m_parse->InitNew())) {
    failure = "Failed to initialize script engine.";
  }
  if (failure != nullptr) {
    Box(Owner(), failure, MB_OK);
    if (m_script != nullptr) m_script->Close();
    Drop();
    return 0;
  }
  static const char16_t kApplication[] = u"Application";
  m_script->AddNamedItem(reinterpret_cast<LPCOLESTR>(kApplication), SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE);
  return 1;
}

HRESULT CScriptEngine::ParseScript(LPCOLESTR text) {
  if (m_parse == nullptr) return E_UNEXPECTED;
  return m_parse->ParseScriptText(text, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
}

HRESULT CScriptEngine::Run() {
  if (m_script == nullptr) return E_UNEXPECTED;
  m_error = S_OK;
  const HRESULT hr = m_script->SetScriptState(SCRIPTSTATE_CONNECTED);
  return FAILED(hr) ? hr : m_error;
}

HRESULT CScriptEngine::Close() {
  if (m_script == nullptr) return E_UNEXPECTED;
  const HRESULT hr = m_script->Close();
  Drop();
  return hr;
}

HRESULT CScriptEngine::GetLCID(LCID*) { return E_NOTIMPL; }

HRESULT CScriptEngine::GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** typeInfo) {
  if (item != nullptr) *item = nullptr;
  if (typeInfo != nullptr) *typeInfo = nullptr;
  if (!SameName(name, "Application")) return E_UNEXPECTED;
  if ((mask & SCRIPTINFO_IUNKNOWN) != 0 && item != nullptr && m_application != nullptr) {
    m_application->AddRef();
    *item = m_application;
  }
  return S_OK;
}

HRESULT CScriptEngine::GetDocVersionString(BSTR* version) {
  if (version != nullptr) *version = nullptr;
  return S_OK;
}

HRESULT CScriptEngine::OnScriptError(IActiveScriptError* error) {
  DWORD context = 0;
  ULONG line = 0;
  LONG character = 0;
  BSTR source = nullptr;
  EXCEPINFO info{};
  if (error != nullptr) {
    error->GetSourcePosition(&context, &line, &character);
    error->GetSourceLineText(&source);
    error->GetExceptionInfo(&info);
  }
  char head[64];
  std::snprintf(head, sizeof head, "Script error detected at line %d.", static_cast<int>(line));
  std::string text = head;
  const std::string sourceText = kv::BstrToUtf8(source);
  const std::string description = kv::BstrToUtf8(info.bstrDescription);
  if (source != nullptr) text += "\nSource line: " + sourceText;
  if (!description.empty()) text += "\nDescription: " + description;
  SysFreeString(source);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  Box(Owner(), text.c_str(), MB_OK | MB_ICONEXCLAMATION);
  m_error = E_FAIL;
  return S_OK;
}

HRESULT CScriptEngine::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = Owner();
  return S_OK;
}

HRESULT CScriptEngine::EnableModeless(BOOL enable) {
  if (HWND owner = Owner()) ::EnableWindow(owner, enable);
  return S_OK;
}

CScriptDialog::CScriptDialog(IDispatch* application, CWnd* parent)
    : CGenDialog((RegisterScriptTemplate(), kTemplateId), parent), m_application(application) {}

BOOL CScriptDialog::OnInitDialog() {
  CGenDialog::OnInitDialog();
  auto add = [this](const char* name, const CLSID& clsid) {
    const LRESULT at = ::SendDlgItemMessageA(m_hWnd, kKindId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    ::SendDlgItemMessageA(m_hWnd, kKindId, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&clsid));
    return at;
  };
  add("JScript", CLSID_JScript);
  ::SendDlgItemMessageA(m_hWnd, kKindId, CB_SETCURSEL, static_cast<WPARAM>(add("VBScript", CLSID_VBScript)), 0);
  SetDlgItemText(kTextId, m_script.GetString());
  return TRUE;
}

void CScriptDialog::OnOK() {
  GetDlgItemText(kTextId, m_script);
  if (m_script.IsEmpty()) {
    CGenDialog::OnOK();
    return;
  }
  const LRESULT selected = ::SendDlgItemMessageA(m_hWnd, kKindId, CB_GETCURSEL, 0, 0);
  const LRESULT data =
      selected >= 0 ? ::SendDlgItemMessageA(m_hWnd, kKindId, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0) : 0;
  const auto* clsid = data != 0 && data != CB_ERR ? reinterpret_cast<const CLSID*>(data) : &CLSID_VBScript;
  HWND main = AfxGetMainWnd() != nullptr ? AfxGetMainWnd()->m_hWnd : m_hWnd;
  auto* engine = new CScriptEngine(m_application, main);
  bool ok = false;
  if (!engine->Create(*clsid)) {
    Box(m_hWnd, "Failed to create script engine.", MB_OK);
  } else {
    const std::u16string wide = kv::Utf8ToUtf16(m_script.GetString());
    if (FAILED(engine->ParseScript(reinterpret_cast<LPCOLESTR>(wide.c_str())))) {
      Box(m_hWnd, "Failed to parse script.", MB_OK);
    } else if (FAILED(engine->Run())) {
      Box(m_hWnd, "Script failed to run.", MB_OK);
    } else {
      ok = true;
    }
  }
  engine->Close();
  engine->Release();
  if (ok) CGenDialog::OnOK();
}

void RunScriptDialog(CKorvantaAppAutomation* app, CWnd* parent) {
  IDispatch* dispatch = CreateApplicationDispatch(app);
  CScriptDialog(dispatch, parent).DoModal();
  if (dispatch != nullptr) dispatch->Release();
}
