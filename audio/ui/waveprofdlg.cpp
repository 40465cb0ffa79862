#include "audio/ui/waveprofdlg.h"

#include <memory>

#include "audio/base/audapi.h"
#include "audio/base/auduser.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"

namespace {
// The six animation frames, drawn as text in the icon control.
const char* const kFrames[6] = {"\xE2\x97\x90", "\xE2\x97\x93", "\xE2\x97\x91", "\xE2\x97\x92", "\xE2\x97\x8F",
                                "\xE2\x97\x8B"};
}  // namespace

CWaveProfilerDialog::CWaveProfilerDialog(HWND owner)
    : CAudConfigDialog(kv::audio::AudModule(), kTemplateId, owner) {
  static const bool registered = [] {
    kv::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    t.caption = "Wave-Profiler";
    t.cx = 220;
    t.cy = 80;
    constexpr auto item = kv::ui::MakeDialogItem;
    t.items = {item(kIconId, "STATIC", kFrames[0], SS_LEFT, 7, 7, 20, 20),
               item(static_cast<UINT>(-1), "STATIC", "Analysiere:", SS_LEFT, 34, 7, 170, 10),
               item(kDeviceId, "STATIC", "Generische Windows-Multimedia-Hardware", SS_LEFT, 34, 20, 180, 20),
               item(2, "BUTTON", "Abbrechen", BS_DEFPUSHBUTTON | WS_TABSTOP, 85, 58, 50, 14)};
    kv::ui::RegisterDialogTemplate(kv::audio::AudModule(), kTemplateId, std::move(t));
    return true;
  }();
  (void)registered;
}

void CWaveProfilerDialog::OnCommand(int id, HWND, UINT) {
  if (id == 2) m_bRunning = FALSE;
}

void CWaveProfilerDialog::ShowIcon(int index) {
  m_nIcon = index;
  SetDlgItemTextA(GetSafeHwnd(), kIconId, kFrames[((index % 6) + 6) % 6]);
}

namespace kv::audio {
namespace {

class CWaveProfilerWindows final : public IWaveProfilerUi {
 public:
  BOOL Ask(HWND, const char* text, const char* caption, Box box) override {
    const UINT type = box == kOkInformation ? MB_OK | MB_ICONINFORMATION
                      : box == kYesNoQuestion ? MB_YESNO | MB_ICONQUESTION
                                              : MB_YESNO | MB_ICONINFORMATION;
    const int answer = AudMessageBox(text, caption, type);
    return box == kOkInformation || answer == IDYES ? TRUE : FALSE;
  }
  BOOL Create(HWND owner, const char* caption) override {
    dialog_ = std::make_unique<CWaveProfilerDialog>(owner);
    if (dialog_->Create() == nullptr) {
      dialog_.reset();
      return FALSE;
    }
    ShowWindow(dialog_->GetSafeHwnd(), SW_HIDE);
    SetWindowTextA(dialog_->GetSafeHwnd(), caption);
    return TRUE;
  }
  void ShowDevice(const char* name) override {
    if (!dialog_) return;
    ShowWindow(dialog_->GetSafeHwnd(), SW_SHOW);
    SetDlgItemTextA(dialog_->GetSafeHwnd(), CWaveProfilerDialog::kDeviceId, name);
    dialog_->ShowIcon(0);
    dialog_->m_bRunning = TRUE;
  }
  void ShowIcon(int index) override {
    if (dialog_) dialog_->ShowIcon(index);
  }
  BOOL Pump() override {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (dialog_ && IsDialogMessageA(dialog_->GetSafeHwnd(), &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return dialog_ && dialog_->m_bRunning ? TRUE : FALSE;
  }
  void Destroy() override {
    if (!dialog_) return;
    ShowWindow(dialog_->GetSafeHwnd(), SW_HIDE);
    DestroyWindow(dialog_->GetSafeHwnd());
    dialog_.reset();
  }
  BOOL Stopped() override { return kv::ui::ModalLoopsEnd() ? TRUE : FALSE; }
  CWaveProfilerDialog* Dialog() { return dialog_.get(); }

 private:
  std::unique_ptr<CWaveProfilerDialog> dialog_;
};

CWaveProfilerWindows g_profiler;

}  // namespace

IWaveProfilerUi* WaveProfilerWindows() { return &g_profiler; }

}  // namespace kv::audio
