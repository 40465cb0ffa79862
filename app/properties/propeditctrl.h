// Edit fields of typed properties: only the characters the property accepts get in, the keypad
// keys, the bracket keys and a spin control step the value, F5 in a time field picks a time from
// the marker list, a pitch field takes a note from the MIDI keyboard, and leaving the field tidies
// the text into the property's own form. The cell editor edits one property in place over a grid
// cell with a message loop of its own.
#pragma once

#include <memory>

#include "platform/ui/afxctl.h"

class CProperty;
class CSeq;
class CSpinCtrl;
class CBaseDocument;

// Whether a property edit field holds the keyboard focus (the control-panel host reads it).
bool IsPropEditFocused();

class CPropEditCtrl : public CEdit {
 public:
  static constexpr UINT kSpinId = 65535;
  static constexpr UINT_PTR kCaptureTimer = 1;

  CPropEditCtrl(CProperty* property, BOOL reformat);
  ~CPropEditCtrl() override;

  // The spin control beside the field (numeric properties only); with shrink the field narrows
  // to make room for it.
  BOOL CreateSpin(BOOL shrink);
  CSpinCtrl* GetSpin() const { return m_spin.get(); }
  // One step for '+', '-', ']' or '[' from the field's text (or the property's value when the
  // text does not read); the text is replaced and selected.
  void Step(char key);
  // F5: a time from the marker list of the active document into the field.
  BOOL PickMarker();

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  CProperty* m_pProperty;
  std::unique_ptr<CSpinCtrl> m_spin;
  std::int32_t m_bReformat;
  std::int32_t m_bNotifyParent = 0;

 protected:
  // The sequence the conversions use.
  virtual CSeq* GetSeq() const;
  virtual CBaseDocument* GetDocument() const;
  // A key the field handles before its own processing; TRUE when consumed.
  BOOL HandleKeyDown(UINT vk);
  BOOL HandleChar(UINT ch);
  void SetTextSelected(const CString& text);
};

class CCellPropEditCtrl : public CPropEditCtrl {
 public:
  CCellPropEditCtrl(CBaseDocument* document, CProperty* property);

  // Edits the property over the cell until the user ends the edit; true when a valid value was
  // committed. m_exitKey tells how the edit ended.
  BOOL EditInPlace(CWnd* parent, const RECT& cell, DWORD style, UINT firstChar, int spinMode, CFont* font, UINT id);

  CBaseDocument* m_pDocument;
  CSeq* m_pSeq;
  BOOL m_bDone = FALSE;
  BOOL m_bCommit = FALSE;
  UINT m_exitKey = 0;
  BOOL m_bFreeWord = FALSE;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  CSeq* GetSeq() const override { return m_pSeq; }
  CBaseDocument* GetDocument() const override { return m_pDocument; }

 private:
  // Keys of the editor itself; TRUE when consumed.
  BOOL EditorKeyDown(UINT vk);
  BOOL EditorChar(UINT ch);
  void End(BOOL commit, UINT key);
  bool m_bOutside = false;
  // The character message of a key that already ended the edit.
  UINT m_swallowChar = 0;
};
