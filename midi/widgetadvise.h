// CWidgetAdvise: the sink an on-screen control (a fader, knob, button or switch of the console or
// of a track-view strip) implements for its widget connection. Values are in the control's own
// range [min, max] as GetRange reports it.
#pragma once

#include "automation/automation.h"

class CWidgetAdvise {
 public:
  virtual HRESULT GetRange(float* min, float* max) = 0;
  virtual HRESULT SetValue(float value) = 0;
  // E_POINTER for null.
  virtual HRESULT GetValue(float* value) = 0;
  virtual HRESULT OnEnableRecord(BOOL enabled) = 0;
  // The gang's data block (its first 32-bit word is the gang colour), or null when the group
  // left its gang.
  virtual HRESULT SetGangColor(void* gangData) = 0;
  // TRUE for continuous controls, FALSE for two-state ones.
  virtual BOOL IsContinuous() = 0;
  virtual HRESULT OnEnableGroup(BOOL enabled) = 0;
  // Applies a value stored earlier; CDeferredNotify calls it on the user-interface thread.
  virtual HRESULT OnDeferredNotify() = 0;
  virtual HRESULT OnUnadvise(IParamConnection* connection) = 0;
  virtual HRESULT OnAdvise(IParamConnection* connection) = 0;
  // TRUE punch in, FALSE punch out.
  virtual HRESULT OnPunch(BOOL punchIn) = 0;
  virtual HRESULT OnModeChange(BOOL offsetMode) = 0;

 protected:
  ~CWidgetAdvise() = default;
};

// The owner-drawn menu the gang menu is appended to. The application's colour menu implements
// it, so the MIDI engine does not link the application.
class IGangMenu {
 public:
  // Appends an item with its command id, 32-bit item data (the gang colour) and text.
  virtual BOOL AppendItem(UINT commandId, DWORD itemData, LPCWSTR text, BOOL checked, int value) = 0;
  // Puts the check mark on the item at that position, counted from the top of the menu.
  virtual BOOL CheckItemByPosition(UINT position) = 0;
  virtual UINT GetItemCount() = 0;

 protected:
  ~IGangMenu() = default;
};
