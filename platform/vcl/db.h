// Non-visual datasets: fields, a cursor with browse, edit and insert states, events, and data
// sources that tell their links when the data or the state changes.
//
// TDataSet owns its fields and the edit buffer of the current row; a descendant owns the rows
// and supplies them through the protected primitives. Strings are UTF-8; an empty string is null,
// as the tables treat it. Calculated fields are computed for the current row after every move
// and post; lookup fields are looked up whenever they are read. Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/vcl/classes.h"

namespace vcl {

class EDatabaseError : public Exception {
  using Exception::Exception;
};
// Thrown by a Before* handler to stop the operation quietly (the row stays as it was).
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

enum class TFieldType { ftUnknown, ftAutoInc, ftInteger, ftWord, ftString, ftBoolean, ftDateTime, ftMemo, ftFloat };
enum class TFieldKind { fkData, fkCalculated, fkLookup };
enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// A stored value: null, integer (also word, auto-increment, boolean as 0/1), float (also date-time
// as days since 1899-12-30) or text.
using TVariant = std::variant<std::monostate, std::int64_t, double, std::string>;

class TDataSet;

class TField : public TObject {
 public:
  TField(TDataSet* dataSet, std::string name, TFieldType type, int size, TFieldKind kind);

  const std::string& FieldName() const { return fName; }
  TFieldType DataType() const { return fType; }
  int Size() const { return fSize; }
  TFieldKind FieldKind() const { return fKind; }
  TDataSet* DataSet() const { return fDataSet; }
  // Position among the dataset's fields.
  int Index() const { return fIndex; }

  bool Required = false;
  bool ReadOnly = false;
  bool Visible = true;
  std::string DisplayLabel;
  // Given to a new row: a number, True/False, or text (quotes optional).
  std::string DefaultExpression;
  // Lookup: KeyFields of this dataset matched against LookupKeyFields of LookupDataSet.
  TDataSet* LookupDataSet = nullptr;
  std::string KeyFields;
  std::string LookupKeyFields;
  std::string LookupResultField;

  bool IsNull() const;
  TVariant Value() const;
  std::string AsString() const;
  std::int64_t AsInteger() const;
  bool AsBoolean() const;
  double AsFloat() const;
  double AsDateTime() const { return AsFloat(); }

  // Only in dsEdit or dsInsert (calculated fields also while they are computed). Texts of more
  // than Size characters are refused; a text given to a number field must be a number.
  void SetValue(const TVariant& value);
  void SetAsString(std::string_view value);
  void SetAsInteger(std::int64_t value) { SetValue(TVariant(value)); }
  void SetAsBoolean(bool value) { SetValue(TVariant(static_cast<std::int64_t>(value ? 1 : 0))); }
  void SetAsFloat(double value) { SetValue(TVariant(value)); }
  void SetAsDateTime(double value) { SetAsFloat(value); }
  void Clear() { SetValue(TVariant()); }

  // Converts a value to this field's kind; EDatabaseError when it cannot.
  TVariant Coerce(const TVariant& value) const;

 private:
  friend class TDataSet;
  TDataSet* fDataSet;
  std::string fName;
  TFieldType fType;
  int fSize;
  TFieldKind fKind;
  int fIndex = -1;
  int fSlot = -1;  // position in the row (data) or in the calculated values
};

struct TFieldDef {
  std::string Name;
  TFieldType DataType = TFieldType::ftString;
  int Size = 0;
  bool Required = false;
  std::string DefaultExpression;
};

enum TIndexOption : unsigned { ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8 };

struct TIndexDef {
  std::string Name;
  std::string Fields;  // field names separated by ";"
  unsigned Options = 0;
};

// Notifications a dataset sends to its data sources; deDisconnect goes to the listeners of a data
// source that is being destroyed.
enum class TDataEvent { deDataSetChange, deRecordChange, deDataSetScroll, deUpdateState, deDisconnect };

class TDataSource;

using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;

  // ---- fields ----
  int FieldCount() const { return static_cast<int>(fFields.size()); }
  TField* Fields(int index) const { return fFields.at(static_cast<size_t>(index)).get(); }
  TField* FindField(std::string_view name) const;  // case ignored; null when none
  TField* FieldByName(std::string_view name) const;  // EDatabaseError when none
  // Adds a calculated or lookup field (data fields come from the descendant's definitions).
  TField* AddField(std::string name, TFieldType type, int size, TFieldKind kind);

  // ---- state and cursor ----
  TDataSetState State() const { return fState; }
  bool Active() const { return fState != TDataSetState::dsInactive; }
  void Open();
  void Close();
  int RecordCount() const;
  // 1-based position among the visible rows; 0 when there are none.
  int RecNo() const { return IsEmpty() ? 0 : fCursor + 1; }
  void SetRecNo(int recNo);
  bool IsEmpty() const { return RecordCount() == 0; }
  bool Bof() const { return fBof; }
  bool Eof() const { return fEof; }
  void First();
  void Last();
  void Next();
  void Prior();
  int MoveBy(int distance);
  // Moves to the first visible row whose fields (";"-separated) equal the values.
  bool Locate(std::string_view fieldNames, const std::vector<TVariant>& values, unsigned options = 0);
  // The first visible row's value of resultField where keyFields equal the values, without moving.
  TVariant Lookup(std::string_view keyFields, const std::vector<TVariant>& values, std::string_view resultField) const;

  // A bookmark stays valid while its row exists.
  using TBookmark = std::int64_t;
  TBookmark GetBookmark() const;
  bool BookmarkValid(TBookmark bookmark) const;
  void GotoBookmark(TBookmark bookmark);

  // ---- editing ----
  void Append();
  void Insert() { Append(); }
  void Edit();
  // Checks required fields (EDatabaseError, row stays in edit), then stores the row.
  void Post();
  void Cancel();
  void Delete();
  // Posts a row in edit or insert; nothing otherwise.
  void CheckBrowseMode();

  // ---- filtering ----
  // Filter: comparisons of a field with a literal (= <> < > <= >=), joined with and/or/not and
  // parentheses; texts in single quotes. Applied with OnFilterRecord while Filtered is set.
  void SetFilter(std::string filter);
  const std::string& Filter() const { return fFilter; }
  void SetFiltered(bool filtered);
  bool Filtered() const { return fFiltered; }
  TFilterRecordEvent OnFilterRecord;

  // ---- events ----
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  // Failed posts (required field, bad value); when set, the handler decides: returning true
  // abandons the post quietly (the row stays in edit), false lets the error through.
  std::function<bool(TDataSet* dataSet, const EDatabaseError& error)> OnPostError;

  // While controls are disabled, data sources hear nothing; EnableControls sends one change.
  void DisableControls() { ++fDisableCount; }
  void EnableControls();
  bool ControlsDisabled() const { return fDisableCount > 0; }

  // Re-reads the visible rows (order, filter, master range) and keeps the current row if it
  // stays visible.
  void Refresh();

  // Runs `read` with the fields showing record `recNo` (1-based; calculated fields computed for
  // it), then puts the cursor back, all without scroll events: how grids draw their rows. The
  // record being edited shows its edit buffer.
  void ReadRecord(int recNo, const std::function<void()>& read);

  struct TFilterNode;  // a parsed Filter

 protected:
  using TRow = std::vector<TVariant>;

  // The descendant's rows, visible ones in order; ids are stable row identities.
  virtual void InternalOpen() = 0;  // defines data fields with DefineDataField
  virtual void InternalClose() = 0;
  virtual std::vector<std::int64_t> InternalVisibleRows() const = 0;
  virtual const TRow& InternalRow(std::int64_t id) const = 0;
  virtual std::int64_t InternalInsert(TRow row) = 0;
  virtual void InternalUpdate(std::int64_t id, TRow row) = 0;
  virtual void InternalDelete(std::int64_t id) = 0;
  // Fills a new row's own values (auto-increment, master link); called before OnNewRecord.
  virtual void InternalInitRecord(TRow& row) { (void)row; }
  // Checks a row before it is stored (unique keys); throws EDatabaseError.
  virtual void InternalCheckRow(const TRow& row, std::int64_t id) const { (void)row; (void)id; }

  TField* DefineDataField(const TFieldDef& def);
  void ClearDataFields();
  // Rebuilds the visible list; called by the descendant after the rows or the order change.
  void Resync(std::int64_t keepId);
  bool RowPassesFilter(const TRow& row) const;
  int DataFieldCount() const { return fDataCount; }

  void DataEvent(TDataEvent event);

 private:
  friend class TField;
  friend class TDataSource;
  TVariant FieldValue(const TField& field) const;
  void SetFieldValue(TField& field, TVariant value);
  void CalculateFields();
  void ScrollTo(int index);
  void DoScrollEvents(const std::function<void()>& move);
  std::int64_t CurrentId() const;

  std::vector<std::unique_ptr<TField>> fFields;
  int fDataCount = 0;
  int fCalcCount = 0;
  TDataSetState fState = TDataSetState::dsInactive;
  std::vector<std::int64_t> fVisible;
  int fCursor = 0;
  bool fBof = true, fEof = true;
  TRow fBuffer;                  // edit buffer of the current row in dsEdit/dsInsert
  std::vector<TVariant> fCalc;   // calculated values of the current row
  bool fCalculating = false;
  std::string fFilter;
  bool fFiltered = false;
  std::shared_ptr<TFilterNode> fFilterTree;
  int fDisableCount = 0;
  bool fPendingChange = false;
  std::vector<TDataSource*> fSources;
};

// Connects a dataset to the controls and handlers that show it.
class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner) : TComponent(owner) {}
  ~TDataSource() override;
  TDataSet* DataSet() const { return fDataSet; }
  void SetDataSet(TDataSet* dataSet);
  TDataSetState State() const { return fDataSet ? fDataSet->State() : TDataSetState::dsInactive; }
  bool Enabled = true;

  // field: the changed field, or null for a scroll or a change of several rows.
  std::function<void(TObject* sender, TField* field)> OnDataChange;
  TNotifyEvent OnStateChange;
  // Whether a data-aware control may put the dataset into dsEdit when the user changes a value.
  bool AutoEdit = true;

  // Further listeners (data-aware controls, detail datasets); the token removes one.
  using TListener = std::function<void(TDataEvent event)>;
  int AddListener(TListener listener);
  void RemoveListener(int token);

 private:
  friend class TDataSet;
  void Notify(TDataEvent event);
  TDataSet* fDataSet = nullptr;
  std::vector<std::pair<int, TListener>> fListeners;
  int fNextToken = 1;
};

// The first n characters of a UTF-8 text (never a part of one).
std::string LeftChars(std::string_view s, std::size_t n);

// Text of a value ("" for null; integers in decimal; booleans as "True"/"False" for a boolean field).
std::string VariantToString(const TVariant& value, TFieldType type);
// Whole-value comparison (null sorts first; numbers numerically; texts by bytes or ignoring ASCII case).
int CompareVariants(const TVariant& a, const TVariant& b, bool caseInsensitive = false);

}  // namespace vcl
