#include "base/ui/uiservices.h"

#include <cstring>

#include "base/ui/drawhelpers.h"
#include "base/pathutil.h"
#include "base/strres.h"
#include "base/waitcursor.h"
#include "platform/com/taskmem.h"
#include "platform/ui/commdlg.h"

namespace kv::app {

namespace {
// The hourglass over nested Begin/End pairs; the cursor of the outermost Begin comes back.
class WaitCursor final : public kv::IWaitCursorService {
 public:
  void Begin() override {
    const HCURSOR previous = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    if (m_depth++ == 0) m_previous = previous;
  }
  void End() override {
    if (m_depth > 0 && --m_depth == 0) ::SetCursor(m_previous);
  }

 private:
  HCURSOR m_previous = nullptr;
  int m_depth = 0;
};
WaitCursor g_waitCursor;
}  // namespace

void InstallUiServices() {
  kv::ui::SetStringSource([](HMODULE module, UINT id) { return kv::FindStringResource(module, id); });
  kv::SetYesNoQuestion([](const CString& text) { return AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES; });
  kv::SetWaitCursorService(&g_waitCursor);
}

}  // namespace kv::app

namespace {

struct BrowseState {
  LPCSTR initial;
};

int CALLBACK BrowseCallback(HWND picker, UINT message, LPARAM data, LPARAM user) {
  auto* state = reinterpret_cast<BrowseState*>(user);
  if (message == BFFM_INITIALIZED) {
    if (state && state->initial && *state->initial) ::SendMessageA(picker, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(state->initial));
  } else if (message == BFFM_SELCHANGED) {
    char path[260] = {0};
    if (!::SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(data), path)) return 0;
    CString shown = path;
    if (HWND status = ::GetDlgItem(picker, KV_BF_STATUS)) {
      RECT r;
      ::GetClientRect(status, &r);
      CClientDC dc(CWnd::FromHandle(status));
      HGDIOBJ old = ::SelectObject(dc.m_hDC, reinterpret_cast<HGDIOBJ>(::SendMessageA(status, WM_GETFONT, 0, 0)));
      CompactPathToWidth(&dc, shown, r.right - r.left);
      if (old) ::SelectObject(dc.m_hDC, old);
    }
    ::SendMessageA(picker, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(shown.GetString()));
  }
  return 0;
}

}  // namespace

BOOL BrowseForFolder(HWND owner, LPCSTR title, LPSTR path, LPCSTR initialFolder) {
  if (!path) return FALSE;
  BrowseState state{initialFolder};
  char display[260] = {0};
  BROWSEINFOA bi{};
  bi.hwndOwner = owner;
  bi.pszDisplayName = display;
  bi.lpszTitle = title;
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
  bi.lpfn = BrowseCallback;
  bi.lParam = reinterpret_cast<LPARAM>(&state);
  LPITEMIDLIST pidl = ::SHBrowseForFolderA(&bi);
  if (!pidl) return FALSE;
  BOOL ok = ::SHGetPathFromIDListA(pidl, path);
  CoTaskMemFree(pidl);
  return ok;
}
