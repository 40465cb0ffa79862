// The host interface of the panel library: everything a panel needs of the application. The
// library calls the operations by position, so their order is part of the contract; the
// application's panel view implements them.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

class CPanel;
struct WidgetTouchRecord;

class IConsoluxHostApp {
 public:
  // 0: broadcasts the track's update hints (a widget wrote its volume or pan).
  virtual void NotifyTrackChanged(int trackIndex) = 0;
  virtual void RefreshFrameTitle() = 0;
  virtual void OnWidgetInserted() = 0;
  virtual void StorePanelViewState() = 0;
  virtual void RestorePanelViewState() = 0;
  // 5: runs a script text with the named variable bound to *value; the script may change it.
  virtual int RunScript(const char* text, char* message, int messageSize, const char* variableName,
                        std::int32_t* value) = 0;
  // 6: runs a key-binding code; 2 done, 1 not done, 0 no such code.
  virtual int ExecuteCommand(std::int32_t* code) = 0;
  virtual void FillCommandList(HWND comboBox, const std::int32_t* current) = 0;
  virtual void ReadCommandList(HWND comboBox, std::int32_t* chosen) = 0;
  virtual HWND GetActiveWindow() = 0;
  // 10
  virtual int GetCurrentTrack() = 0;
  virtual BOOL EnsureTrack(int trackIndex) = 0;
  virtual BOOL HandleKey(UINT virtualKey) = 0;
  virtual void SetProjectModified() = 0;
  virtual const char* GetOpenName() = 0;
  // 15
  virtual BOOL IsPlaying() = 0;
  virtual BOOL IsRecording() = 0;
  virtual void SetTouchActive(int flag) = 0;
  // 18: the keystroke context: 1 main menu open, 3 a property edit field learns MIDI input,
  // 2 the control surface's guided mode, else 0.
  virtual int GetInputState() = 0;
  virtual void SendSurfaceCommand(const char* name, std::int32_t value) = 0;
  // 20
  virtual const char* GetPanelFolder() = 0;
  virtual int GetMaxUndoSteps() = 0;
  virtual int GetBaseOctave() = 0;
  virtual BOOL GetShowWidgetBitmaps() = 0;
  virtual void Reserved24() = 0;
  // 25
  virtual void RecordWidgetMoves(WidgetTouchRecord* chain) = 0;
  virtual BOOL ShowProgress(int done, int total, const char* text, int cancelAllowed) = 0;
  virtual int Reserved27() = 0;
  virtual BOOL IsCompilationEnabled() = 0;
  virtual void GetSelectionStart(std::int32_t* ticks) = 0;
  // 30
  virtual void GetSelectionEnd(std::int32_t* ticks) = 0;
  // 31: whether an action of this kind of a panel may run code outside the panel now
  // (keystrokes, MCI commands, surface commands): only during a user's touch, and for a panel
  // loaded from a file once the user allowed it. A refusal sends nothing.
  virtual BOOL MayRunPanelCommand(CPanel* panel, int actionKind) = 0;

 protected:
  ~IConsoluxHostApp() = default;
};
