#include "views/auxviews/sysx/sysxedits.h"

#include "app/document/korvantadoc.h"
#include "app/undo/undohistory.h"
#include "core/seq.h"
#include "core/sysxbank.h"

CSysxBankEdit::~CSysxBankEdit() {
  if (m_holder != nullptr) CSeq::Destroy(m_holder);
}

bool CSysxBankEdit::Run(CKorvantaDoc* doc, int number, Kind kind) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  CSysxBank* bank = seq != nullptr ? seq->GetSysxBank(number) : nullptr;
  if (bank == nullptr) return false;
  auto* edit = new CSysxBankEdit(doc, number, kind);
  edit->m_holder = CSeq::Create(seq);
  if (edit->m_holder == nullptr || CSysxBank::Clone(bank, edit->m_holder) == nullptr) {
    delete edit;
    return false;
  }
  edit->m_autoSendBefore = bank->GetAutoSend();
  edit->Apply();
  edit->m_state = kDone;
  doc->SetModifiedFlag(TRUE);
  edit->Changed();
  doc->GetUndoHistory().Add(edit);
  return true;
}

std::string CSysxBankEdit::GetName() { return m_kind == kDelete ? "Bank löschen" : "Bank automatisch senden"; }

bool CSysxBankEdit::Apply() {
  CSysxBank* bank = m_doc->GetSeq()->GetSysxBank(m_number);
  if (bank == nullptr) return false;
  if (m_kind == kDelete) CSysxBank::Destroy(bank);
  else bank->SetAutoSend(m_autoSendBefore == 0 ? 1 : 0);
  return true;
}

void CSysxBankEdit::Changed() { m_doc->NotifyViews(nullptr, 0, static_cast<LONG>(m_number)); }

BOOL CSysxBankEdit::Undo() {
  if (!CanUndo()) return FALSE;
  CSeq* seq = m_doc->GetSeq();
  CSysxBank::Destroy(seq->GetSysxBank(m_number));
  if (CSysxBank::Clone(m_holder->GetSysxBank(m_number), seq) == nullptr) return FALSE;
  m_state = kUndone;
  Changed();
  return TRUE;
}

BOOL CSysxBankEdit::Redo() {
  if (!CanRedo() || !Apply()) return FALSE;
  m_state = kDone;
  Changed();
  return TRUE;
}
