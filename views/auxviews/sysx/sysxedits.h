// The Sysex view's edits of a bank as steps of the project's undo history: deleting a bank and
// toggling its auto-send flag. A step keeps a copy of the bank as it was, so undo puts back the
// very bytes.
#pragma once

#include <string>

#include "app/undo/undoaction.h"

class CKorvantaDoc;
class CSeq;

class CSysxBankEdit final : public CUndoAction {
 public:
  enum Kind { kDelete, kToggleAutoSend };
  ~CSysxBankEdit() override;

  // Does the edit on the project's bank at the number and enters it in the undo history; marks
  // the project modified and updates its views. False (nothing changed) without a bank there or
  // when the copy cannot be made.
  static bool Run(CKorvantaDoc* doc, int number, Kind kind);

  std::string GetName() override;
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  CSysxBankEdit(CKorvantaDoc* doc, int number, Kind kind) : m_doc(doc), m_number(number), m_kind(kind) {}
  bool Apply();
  void Changed();

  CKorvantaDoc* m_doc;
  int m_number;
  Kind m_kind;
  int m_autoSendBefore = 0;
  CSeq* m_holder = nullptr;  // owned; holds the copy of the bank as it was
};
