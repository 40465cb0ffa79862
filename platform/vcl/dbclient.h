// An in-memory table on TDataSet: field and index definitions, an auto-increment counter, named
// orders, a filter, a master-detail range, and the .dat table file (format: datfile.md).
//
// Rows keep their insertion order; the active index orders the visible rows (ties keep insertion
// order). A detail table shows only the rows whose first index fields equal the master's
// MasterFields and gives new rows those values. Writes go through a temporary file and a rename.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/vcl/db.h"

namespace vcl {

// What a table file holds.
struct TDataPacket {
  std::vector<TFieldDef> Fields;
  std::vector<TIndexDef> Indexes;
  std::int32_t AutoIncValue = 1;  // next auto-increment value
  std::vector<std::vector<TVariant>> Rows;
};

// Encodes a packet; rows must have one value per field, coerced to the field's kind.
std::string EncodeDataPacket(const TDataPacket& packet);
// Decodes a packet; EDatabaseError on anything malformed, truncated or too large for the data.
TDataPacket DecodeDataPacket(std::string_view bytes);

class TClientDataSet : public TDataSet {
 public:
  explicit TClientDataSet(TComponent* owner);

  std::vector<TFieldDef> FieldDefs;
  std::vector<TIndexDef> IndexDefs;

  // The file read at Open (when it exists) and written at Close when rows changed since the last
  // load or save. Empty: memory only.
  std::string FileName;
  // A read-only table never writes its file (Close keeps changes in memory only).
  bool ReadOnlyFile = false;

  // Opens the table empty with FieldDefs (an existing file is not read).
  void CreateDataSet();
  // Replaces definitions and rows by the file's; the table is open afterwards. EDatabaseError when
  // the file is malformed (the table keeps what it had), EFOpenError when it cannot be read.
  void LoadFromFile(const std::string& fileName);
  // Writes definitions and rows; EFCreateError when the file cannot be written.
  void SaveToFile(const std::string& fileName);
  void EmptyDataSet();

  // Changes since the last MergeChangeLog; unsaved changes since the last load or save.
  int ChangeCount() const { return fChangeCount; }
  void MergeChangeLog() { fChangeCount = 0; }
  bool Modified() const { return fModified; }

  void SetIndexName(std::string name);
  const std::string& IndexName() const { return fIndexName; }
  void SetIndexFieldNames(std::string names);
  const std::string& IndexFieldNames() const { return fIndexFieldNames; }

  // A source destroyed first leaves the table without a master.
  void SetMasterSource(TDataSource* source);
  TDataSource* MasterSource() const { return fMasterSource; }
  void SetMasterFields(std::string fields);
  const std::string& MasterFields() const { return fMasterFields; }

  std::int32_t AutoIncValue() const { return fAutoInc; }

  ~TClientDataSet() override;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  std::vector<std::int64_t> InternalVisibleRows() const override;
  const TRow& InternalRow(std::int64_t id) const override;
  std::int64_t InternalInsert(TRow row) override;
  void InternalUpdate(std::int64_t id, TRow row) override;
  void InternalDelete(std::int64_t id) override;
  void InternalInitRecord(TRow& row) override;
  void InternalCheckRow(const TRow& row, std::int64_t id) const override;

 private:
  struct TOrderField {
    int slot;
    bool descending;
    bool caseInsensitive;
  };
  std::vector<TOrderField> ActiveOrder() const;
  std::vector<std::pair<int, TVariant>> MasterRange() const;
  void Touch();
  void OpenWith(TDataPacket packet);

  std::map<std::int64_t, TRow> fRows;
  std::int64_t fNextRowId = 0;
  std::int32_t fAutoInc = 1;
  int fChangeCount = 0;
  bool fModified = false;
  bool fLoading = false;
  std::string fIndexName, fIndexFieldNames;
  TDataSource* fMasterSource = nullptr;
  int fMasterToken = 0;
  std::string fMasterFields;
  TDataPacket fPending;  // definitions and rows InternalOpen takes
};

}  // namespace vcl
