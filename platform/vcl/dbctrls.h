// Controls that show and edit one field of their data source's current record.
#pragma once

#include <functional>
#include <string>

#include "platform/vcl/db.h"
#include "platform/vcl/stdctrls.h"

namespace vcl {

// The link of a control to a data source: tells the control when the record, the state or the
// dataset changes (and when the source goes away).
class TDataLink {
 public:
  explicit TDataLink(std::function<void()> changed) : fChanged(std::move(changed)) {}
  // Leaves the source without telling the control, which is going away.
  ~TDataLink() {
    if (fSource) fSource->RemoveListener(fToken);
  }
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  TDataSource* DataSource() const { return fSource; }
  void SetDataSource(TDataSource* source);
  // The dataset, null without one.
  TDataSet* DataSet() const { return fSource ? fSource->DataSet() : nullptr; }

 protected:
  std::function<void()> fChanged;
  TDataSource* fSource = nullptr;
  int fToken = 0;
};

// The link to one field of the source's dataset.
class TFieldDataLink : public TDataLink {
 public:
  using TDataLink::TDataLink;
  const std::string& FieldName() const { return fFieldName; }
  void SetFieldName(std::string name);
  // The field, null while the dataset is closed or has none of that name.
  TField* Field() const;
  // Puts the dataset into dsEdit for a change by the user; false when that is not possible.
  bool Edit();
  bool Editing() const;

 private:
  std::string fFieldName;
};

class TDBEdit : public TEdit {
 public:
  explicit TDBEdit(TComponent* owner);
  TFieldDataLink& DataLink() { return fLink; }
  void SetDataSource(TDataSource* source) { fLink.SetDataSource(source); }
  void SetDataField(std::string name) { fLink.SetFieldName(std::move(name)); }
  void CommandNotify(WORD code) override;

 protected:
  void HandleCreated() override;

 private:
  void Show();
  TFieldDataLink fLink;
  bool fShowing = false;
};

class TDBText : public TLabel {
 public:
  explicit TDBText(TComponent* owner);
  void SetDataSource(TDataSource* source) { fLink.SetDataSource(source); }
  void SetDataField(std::string name) { fLink.SetFieldName(std::move(name)); }

 private:
  TFieldDataLink fLink;
};

class TDBCheckBox : public TCheckBox {
 public:
  explicit TDBCheckBox(TComponent* owner);
  void SetDataSource(TDataSource* source) { fLink.SetDataSource(source); }
  void SetDataField(std::string name) { fLink.SetFieldName(std::move(name)); }
  // Texts of a string field that mean checked and unchecked (a boolean field needs none).
  std::string ValueChecked = "True";
  std::string ValueUnchecked = "False";
  void CommandNotify(WORD code) override;

 private:
  void Show();
  TFieldDataLink fLink;
  bool fShowing = false;
};

}  // namespace vcl
