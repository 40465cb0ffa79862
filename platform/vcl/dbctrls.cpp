#include "platform/vcl/dbctrls.h"

namespace vcl {

// ---- link ----------------------------------------------------------------------------------

void TDataLink::SetDataSource(TDataSource* source) {
  if (fSource) fSource->RemoveListener(fToken);
  fSource = source;
  fToken = 0;
  if (fSource) {
    fToken = fSource->AddListener([this](TDataEvent event) {
      if (event == TDataEvent::deDisconnect) {
        fSource = nullptr;
        fToken = 0;
      }
      fChanged();
    });
  }
  fChanged();
}

void TFieldDataLink::SetFieldName(std::string name) {
  fFieldName = std::move(name);
  fChanged();
}

TField* TFieldDataLink::Field() const {
  TDataSet* ds = fSource ? fSource->DataSet() : nullptr;
  if (!ds || !ds->Active()) return nullptr;
  return ds->FindField(fFieldName);
}

bool TFieldDataLink::Editing() const {
  TDataSet* ds = fSource ? fSource->DataSet() : nullptr;
  return ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
}

bool TFieldDataLink::Edit() {
  TDataSet* ds = fSource ? fSource->DataSet() : nullptr;
  if (!ds || !Field()) return false;
  if (!Editing()) {
    if (!fSource->AutoEdit || ds->IsEmpty()) return false;
    ds->Edit();
  }
  return Editing();
}

// ---- edit ----------------------------------------------------------------------------------

TDBEdit::TDBEdit(TComponent* owner) : TEdit(owner), fLink([this] { Show(); }) {}

void TDBEdit::Show() {
  if (fShowing) return;
  fShowing = true;
  TField* f = fLink.Field();
  std::string text = f ? f->AsString() : std::string();
  if (Text() != text) SetText(text);
  SetEnabled(f != nullptr);
  fShowing = false;
}

void TDBEdit::HandleCreated() {
  TEdit::HandleCreated();
  Show();
}

void TDBEdit::CommandNotify(WORD code) {
  if (code == EN_CHANGE && !fShowing) {
    // What the user types goes into the record at once; a record that cannot be edited shows
    // its value again.
    fShowing = true;
    if (fLink.Edit()) {
      try {
        fLink.Field()->SetAsString(Text());
      } catch (const Exception&) {
        fShowing = false;
        Show();
        throw;
      }
    }
    fShowing = false;
    if (!fLink.Editing()) Show();
  }
  TEdit::CommandNotify(code);
}

// ---- text ----------------------------------------------------------------------------------

TDBText::TDBText(TComponent* owner) : TLabel(owner), fLink([this] {
  TField* f = fLink.Field();
  SetCaption(f ? f->AsString() : std::string());
}) {}

// ---- check box -----------------------------------------------------------------------------

TDBCheckBox::TDBCheckBox(TComponent* owner) : TCheckBox(owner), fLink([this] { Show(); }) {}

void TDBCheckBox::Show() {
  if (fShowing) return;
  fShowing = true;
  TField* f = fLink.Field();
  bool checked = false;
  if (f && !f->IsNull())
    checked = f->DataType() == TFieldType::ftBoolean ? f->AsBoolean() : SameText(f->AsString(), ValueChecked);
  fChecked = checked;
  if (fHandle) SendMessageA(fHandle, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  SetEnabled(f != nullptr);
  fShowing = false;
}

void TDBCheckBox::CommandNotify(WORD code) {
  if (code == BN_CLICKED && !fShowing) {
    bool checked = Checked();
    if (fLink.Edit()) {
      TField* f = fLink.Field();
      if (f->DataType() == TFieldType::ftBoolean) f->SetAsBoolean(checked);
      else f->SetAsString(checked ? ValueChecked : ValueUnchecked);
    } else {
      Show();
      return;
    }
  }
  TCheckBox::CommandNotify(code);
}

}  // namespace vcl
