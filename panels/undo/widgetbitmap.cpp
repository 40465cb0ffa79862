#include "panels/undo/widgetbitmap.h"

#include <mutex>
#include <string>

#include "base/strres.h"
#include "panels/clusters/sharedbitmap.h"
#include "panels/dialogs/messagebox.h"
#include "panels/library/panel.h"
#include "panels/library/paneledit.h"
#include "panels/library/panelstrings.h"
#include "panels/undo/panelundo.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr int kDefaultButton = 9129;
constexpr int kNoneButton = 9130;

struct PictureChoice {
  std::string lastFolder;
  bool wantDefault = false;
  bool wantNone = false;
};

PictureChoice& Choice() {
  static PictureChoice choice;
  return choice;
}

void RegisterChildTemplate() {
  static std::once_flag once;
  std::call_once(once, [] {
    kv::ui::DialogTemplate t;
    t.style = WS_CHILD | DS_CONTROL;
    t.cx = 282, t.cy = 40;
    t.items = {
        kv::ui::MakeDialogItem(static_cast<UINT>(IDC_STATIC), "Static",
                               "Statt eine Datei auszuwählen, können Sie das Standardbild dieses Typs wählen oder kein Bild.", SS_LEFT, 7, 2,
                               210, 18),
        kv::ui::MakeDialogItem(kDefaultButton, "Button", "&Standard", WS_TABSTOP, 225, 2, 50, 14),
        kv::ui::MakeDialogItem(kNoneButton, "Button", "&Keins", WS_TABSTOP, 225, 20, 50, 14),
    };
    kv::ui::RegisterDialogTemplate(nullptr, "WIDGET_BITMAP", std::move(t));
  });
}

UINT_PTR CALLBACK PictureHook(HWND hook, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && (LOWORD(wParam) == kDefaultButton || LOWORD(wParam) == kNoneButton)) {
    (LOWORD(wParam) == kDefaultButton ? Choice().wantDefault : Choice().wantNone) = true;
    // The file dialog itself: the hook's window, or its parent when the template is a child window.
    HWND dialog = ::GetDlgItem(hook, IDCANCEL) ? hook : ::GetParent(hook);
    ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 1;
  }
  return 0;
}

// Gives every selected widget the picture (null: its control's default) as one undo step.
void Apply(CPanel* panel, CPanelUndoHistory* history, bool foreground, const CSharedBitmap* picture) {
  IPanelEditor* editor = panel->GetEditor();
  if (!editor) return;
  CPanelUndoAction* action = foreground ? static_cast<CPanelUndoAction*>(new CPanelUndoForegroundBitmap(panel, picture))
                                        : new CPanelUndoBackgroundBitmap(panel, picture);
  for (std::uint32_t id : editor->GetSelection()) editor->SetPicture(id, foreground, picture);
  editor->SetModified(1);
  action->Finish();
  if (!history || !history->Add(action)) delete action;
}

}  // namespace

namespace kv::panels {
void ResetWidgetBitmapFolder() { Choice() = PictureChoice{}; }
}  // namespace kv::panels

void ChooseWidgetBitmap(CPanel* panel, CPanelUndoHistory* history, int foreground) {
  if (!panel) return;
  RegisterPanelStrings();
  RegisterChildTemplate();
  PictureChoice& choice = Choice();
  choice.wantDefault = choice.wantNone = false;
  char filter[128] = {};
  LoadFilterString(nullptr, kIdsBitmapFilter, filter, sizeof filter);
  const std::string title = kv::panels::PanelString(kIdsBitmapTitle);
  char file[260] = {};
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = panel->GetWindowHandle();
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = choice.lastFolder.empty() ? nullptr : choice.lastFolder.c_str();
  ofn.lpstrTitle = title.c_str();
  ofn.lpstrDefExt = "dib";
  ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_FILEMUSTEXIST | OFN_EXPLORER;
  ofn.lpfnHook = &PictureHook;
  ofn.lpTemplateName = "WIDGET_BITMAP";
  const BOOL chosen = ::GetOpenFileNameA(&ofn);
  const std::string path = chosen ? file : "";
  const std::size_t cut = path.find_last_of("\\/");
  choice.lastFolder = cut == std::string::npos ? std::string() : path.substr(0, cut);

  const bool fg = foreground != 0;
  if (chosen) {
    CSharedBitmap picture;
    if (!picture.LoadFile(file)) {
      kv::panels::ShowPanelWarning(panel->GetWindowHandle(), kIdsCannotLoadFile);
      return;
    }
    Apply(panel, history, fg, &picture);
  } else if (choice.wantDefault) {
    Apply(panel, history, fg, nullptr);
  } else if (choice.wantNone) {
    const CSharedBitmap empty;
    Apply(panel, history, fg, &empty);
  }
}
