#include "app/views/printpreview.h"

#include <utility>
#include <vector>

#include "platform/ui/afxprint.h"
#include "platform/ui/app.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/docview.h"
#include "platform/ui/mdi.h"
#include "platform/ui/resource.h"

namespace kv::views {

void RegisterPreviewBar(UINT barId, UINT configureId) {
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(barId)) != nullptr) return;
  std::vector<std::pair<UINT, const char*>> buttons = {{AFX_ID_PREVIEW_PRINT, "&Drucken..."}};
  if (configureId != 0) buttons.emplace_back(configureId, "Kon&figurieren...");
  buttons.insert(buttons.end(), {{AFX_ID_PREVIEW_NEXT, "Seite &vor"}, {AFX_ID_PREVIEW_PREV, "Seite &zurück"},
                                 {AFX_ID_PREVIEW_CLOSE, "S&chließen"}});
  kv::ui::DialogTemplate bar;
  bar.style = WS_CHILD | DS_SETFONT;
  bar.cx = static_cast<int>(65 * buttons.size() + 5), bar.cy = 18;
  int x = 2;
  for (const auto& [id, text] : buttons) {
    bar.items.push_back(kv::ui::MakeDialogItem(id, "BUTTON", text, BS_PUSHBUTTON, x, 2, 62, 14));
    x += 65;
  }
  kv::ui::RegisterDialogTemplate(nullptr, barId, std::move(bar));
}

bool PreviewInMainWindow(CView* view, UINT barId, CPrintPreviewState* state) {
  if (state == nullptr) state = new CPrintPreviewState;
  if (view == nullptr || view->GetSafeHwnd() == nullptr) {
    delete state;
    return false;
  }
  CWnd* frame = view->GetParent();
  auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  const bool moved = main != nullptr && main->m_hWndMDIClient != nullptr && frame != nullptr;
  if (moved) ::SetParent(view->m_hWnd, main->m_hWndMDIClient);
  const BOOL started = view->DoPrintPreview(barId, view, RUNTIME_CLASS(CPreviewView), state);
  if (moved) ::SetParent(view->m_hWnd, frame->m_hWnd);
  if (started) return true;
  const CString failed = kv::ui::LoadResString(0xF108);
  AfxMessageBox(failed.IsEmpty() ? "Befehl fehlgeschlagen." : failed.GetString(), MB_OK | MB_ICONEXCLAMATION);
  return false;
}

}  // namespace kv::views
