// The program's notification-area icon: a tip, a pop-up menu, cycling through the frames of an
// image list (the program's icon "MAINICON" when it has none), and minimising the main form to
// the tray. Mouse messages of the icon arrive at a
// hidden window of the component as message 0x8001 (the mouse message in lParam).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/shellapi.h"
#include "platform/ui/wndapi.h"
#include "platform/vcl/classes.h"
#include "platform/vcl/controls.h"

namespace vcl {

class TImageList;
class TPopupMenu;
class TTimer;
class TCustomForm;

constexpr UINT WM_TRAYNOTIFY = 0x8001;

class TCoolTrayIcon : public TComponent {
 public:
  explicit TCoolTrayIcon(TComponent* owner);
  ~TCoolTrayIcon() override;

  const std::string& Hint() const { return fHint; }
  // The tip shows at most 63 bytes of it.
  void SetHint(const std::string& hint);
  TImageList* IconList() const { return fIcons; }
  void SetIconList(TImageList* list);
  int IconIndex() const { return fIndex; }
  void SetIconIndex(int index);
  bool CycleIcons() const { return fCycle; }
  void SetCycleIcons(bool cycle);
  unsigned CycleInterval() const { return fInterval; }
  void SetCycleInterval(unsigned ms);
  TPopupMenu* PopupMenu = nullptr;
  // Minimising the form hides it and shows the icon.
  bool MinimizeToTray = false;

  bool IconVisible() const { return fShown; }
  void ShowIcon();
  void HideIcon();
  // The form the component watches (its owner when that is a form, else the main form).
  TCustomForm* Form() const;
  void HideMainForm();
  void ShowMainForm();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnMouseMove;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  std::function<void(TObject* sender, int& nextIndex)> OnCycle;
  TNotifyEvent OnMinimizeToTray;

  HWND Window() const { return fWindow; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  void Update();
  HICON MakeIcon() const;
  NOTIFYICONDATAA Record() const;
  void Cycle();
  void Hook();
  std::string fHint;
  TImageList* fIcons = nullptr;
  int fIndex = 0;
  bool fCycle = false;
  unsigned fInterval = 400;
  bool fShown = false;
  HWND fWindow = nullptr;
  HICON fIcon = nullptr;
  TTimer* fTimer = nullptr;
  TCustomForm* fHooked = nullptr;
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};

}  // namespace vcl
