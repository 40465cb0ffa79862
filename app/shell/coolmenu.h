// Owner-drawn menus of the main window: left of each command the image of the tool-bar button
// with the same command, right of the text every keyboard shortcut of the command (the user's key
// binding first, then the accelerator-table entries). Hooked on the main frame; items become
// owner-drawn just before a pop-up opens and plain again when the menu closes.
//
// User-interface thread only.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "app/framework/commandids.h"
#include "app/framework/subclass.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/menuapi.h"

class CFrameWnd;

class CCoolMenuManager : public CSubclassWnd {
  DECLARE_DYNAMIC(CCoolMenuManager)
 public:
  static constexpr DWORD kSignature = 0x3064696D;  // "mid0"
  static constexpr UINT kHardwareMixerBitmap = 646;
  static constexpr UINT kHardwareMixerFirst = kHardwareMixerIds.first;
  static constexpr UINT kHardwareMixerLast = kHardwareMixerIds.last;

  // The record an owner-drawn item carries while it is ours.
  struct MenuItemData {
    DWORD signature = kSignature;
    CString text;
    UINT type = 0;
    int image = -1;
  };

  // What the menus need of the user's key bindings; either may be empty (no bindings).
  struct KeyBindingSource {
    // The first key slot bound to the command.
    std::function<BOOL(UINT command, ACCEL* key)> getKeyForCommand;
    // The command a key is bound to.
    std::function<BOOL(const ACCEL& key, UINT* command)> lookupKey;
  };

  CCoolMenuManager();
  ~CCoolMenuManager() override;

  BOOL m_bShowButtons = TRUE;
  BOOL m_bAutoAccel = TRUE;
  BOOL m_bUseDrawState = FALSE;
  BOOL m_bDrawDisabledButtonsInColor = FALSE;
  KeyBindingSource m_keyBindings;
  // The active document's table (else the frame's), the application's global table and the
  // track view frame's; the main frame supplies them. Unset: the frame's default table only.
  std::function<void(HACCEL tables[3])> m_getAcceleratorTables;

  void Install(CFrameWnd* frame);
  // RT_TOOLBAR data and bitmap of the same id; FALSE when either is missing or of another size.
  BOOL LoadToolbar(UINT id);
  // The same with a separate bitmap resource.
  BOOL LoadToolbar(UINT id, UINT bitmapId);
  // Bitmap 646 for every command 57088 to 57343.
  BOOL LoadHardwareMixerImage();
  // Everything again in the order it was loaded, so image indexes stay.
  void Refresh();
  void Destroy();
  // Converts every menu converted since the last close back to plain items.
  void RestoreMenus();

  // The text of an item: the record's for our owner-drawn items, else the item's own; FALSE when
  // the item is missing or carries data not ours.
  static BOOL GetMenuItemText(HMENU menu, UINT item, BOOL byPosition, CString& text);

  int GetImageIndex(UINT command) const;
  HIMAGELIST GetImageList() const { return m_images; }
  CSize GetImageSize() const { return m_imageSize; }
  CSize GetButtonSize() const { return m_buttonSize; }

  // Builds the merged accelerator buffer when the tables changed.
  void MergeAccelerators(HACCEL tables[3]);
  // Cuts the text at its first tab and appends the command's shortcuts.
  void AppendShortcutText(CString& text, UINT command) const;
  // "Strg+Umsch+A", "Alt+F5", "BildAuf"...
  static CString KeyText(const ACCEL& key);

  void OnInitMenuPopup(HMENU menu, UINT index, BOOL sysMenu);
  void ConvertMenu(HMENU menu, UINT index, BOOL sysMenu, BOOL showButtons);
  BOOL OnMeasureItem(MEASUREITEMSTRUCT* mis);
  BOOL OnDrawItem(const DRAWITEMSTRUCT* dis);
  LRESULT OnMenuChar(UINT ch, UINT flags, HMENU menu);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Our record behind an item's data, or null for anything else.
  static MenuItemData* RecordOf(ULONG_PTR data);

 private:
  struct LoadStep {
    enum Kind { kToolbar, kToolbarBitmap, kHardwareMixer } kind;
    UINT id;
    UINT bitmapId;
  };
  BOOL LoadToolbarImages(UINT id, UINT bitmapId, bool separateBitmap);
  BOOL AddImages(HBITMAP bitmap, CSize size, const std::vector<UINT>& commands, bool eightBit);
  HFONT MenuFont();
  void DrawEmbossed(HDC dc, int image, int x, int y) const;

  CFrameWnd* m_pFrame = nullptr;
  std::vector<LoadStep> m_loaded;
  HIMAGELIST m_images = nullptr;
  std::map<UINT, int> m_commandImages;
  std::map<UINT, int> m_commandAccels;  // command -> its last entry in m_accelBuffer
  std::vector<ACCEL> m_accelBuffer;     // cmd words are chain links back to the previous entry
  HACCEL m_merged[3] = {nullptr, nullptr, nullptr};
  bool m_bMerged = false;
  std::vector<HMENU> m_convertedMenus;
  std::vector<MenuItemData*> m_records;  // ours until converted back (or this manager goes)
  CSize m_imageSize{0, 0};
  CSize m_buttonSize{0, 0};
  HFONT m_menuFont = nullptr;
};
