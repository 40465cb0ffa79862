#include "platform/vcl/dbclient.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace vcl {

// ---- table file encoding (see datfile.md) --------------------------------------------------

namespace {

constexpr char kMagic[4] = {'K', 'V', 'D', 'T'};
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kMaxFields = 1024;
constexpr std::size_t kMaxIndexes = 256;

std::uint8_t TypeCode(TFieldType t) {
  switch (t) {
    case TFieldType::ftAutoInc: return 1;
    case TFieldType::ftInteger: return 2;
    case TFieldType::ftWord: return 3;
    case TFieldType::ftString: return 4;
    case TFieldType::ftBoolean: return 5;
    case TFieldType::ftDateTime: return 6;
    case TFieldType::ftMemo: return 7;
    case TFieldType::ftFloat: return 8;
    case TFieldType::ftUnknown: break;
  }
  throw EDatabaseError("Field of unknown type");
}

TFieldType TypeOfCode(std::uint8_t c) {
  static const TFieldType kTypes[] = {TFieldType::ftUnknown, TFieldType::ftAutoInc, TFieldType::ftInteger,
                                      TFieldType::ftWord,    TFieldType::ftString,  TFieldType::ftBoolean,
                                      TFieldType::ftDateTime, TFieldType::ftMemo,   TFieldType::ftFloat};
  if (c == 0 || c > 8) throw EDatabaseError("Table file: unknown field type " + std::to_string(c));
  return kTypes[c];
}

class TWriter {
 public:
  void U8(std::uint8_t v) { fOut.push_back(static_cast<char>(v)); }
  void U16(std::uint16_t v) {
    U8(v & 0xFF);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) U8((v >> (8 * i)) & 0xFF);
  }
  void F64(double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) U8((v >> (8 * i)) & 0xFF);
  }
  void Str16(const std::string& s) {
    if (s.size() > 0xFFFF) throw EDatabaseError("Name too long for the table file");
    U16(static_cast<std::uint16_t>(s.size()));
    fOut += s;
  }
  void Str32(const std::string& s) {
    U32(static_cast<std::uint32_t>(s.size()));
    fOut += s;
  }
  void Raw(const char* p, std::size_t n) { fOut.append(p, n); }
  std::string fOut;
};

class TReader {
 public:
  explicit TReader(std::string_view in) : fIn(in) {}
  std::size_t Remaining() const { return fIn.size() - fPos; }
  void Need(std::size_t n) const {
    if (n > Remaining()) throw EDatabaseError("Table file is truncated");
  }
  std::uint8_t U8() {
    Need(1);
    return static_cast<std::uint8_t>(fIn[fPos++]);
  }
  std::uint16_t U16() {
    std::uint16_t lo = U8();
    return static_cast<std::uint16_t>(lo | (U8() << 8));
  }
  std::uint32_t U32() {
    Need(4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(fIn[fPos++])) << (8 * i);
    return v;
  }
  double F64() {
    Need(8);
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(fIn[fPos++])) << (8 * i);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  std::string Bytes(std::size_t n) {
    Need(n);
    std::string s(fIn.substr(fPos, n));
    fPos += n;
    return s;
  }
  std::string Str16() { return Bytes(U16()); }
  std::string Str32() { return Bytes(U32()); }

 private:
  std::string_view fIn;
  std::size_t fPos = 0;
};

}  // namespace

std::string EncodeDataPacket(const TDataPacket& packet) {
  if (packet.Fields.size() > kMaxFields || packet.Indexes.size() > kMaxIndexes)
    throw EDatabaseError("Too many fields or indexes for the table file");
  TWriter w;
  w.Raw(kMagic, 4);
  w.U16(kVersion);
  w.U16(static_cast<std::uint16_t>(packet.Fields.size()));
  for (const auto& f : packet.Fields) {
    w.Str16(f.Name);
    w.U8(TypeCode(f.DataType));
    w.U32(static_cast<std::uint32_t>(f.Size));
    w.U8(f.Required ? 1 : 0);
    w.Str16(f.DefaultExpression);
  }
  w.U16(static_cast<std::uint16_t>(packet.Indexes.size()));
  for (const auto& i : packet.Indexes) {
    w.Str16(i.Name);
    w.Str16(i.Fields);
    w.U8(static_cast<std::uint8_t>(i.Options));
  }
  w.U32(static_cast<std::uint32_t>(packet.AutoIncValue));
  w.U32(static_cast<std::uint32_t>(packet.Rows.size()));
  for (const auto& row : packet.Rows) {
    if (row.size() != packet.Fields.size()) throw EDatabaseError("Row does not match the fields");
    for (std::size_t k = 0; k < row.size(); ++k) {
      const TVariant& v = row[k];
      if (std::holds_alternative<std::monostate>(v)) {
        w.U8(0);
        continue;
      }
      w.U8(1);
      switch (packet.Fields[k].DataType) {
        case TFieldType::ftAutoInc:
        case TFieldType::ftInteger: w.U32(static_cast<std::uint32_t>(std::get<std::int64_t>(v))); break;
        case TFieldType::ftWord: w.U16(static_cast<std::uint16_t>(std::get<std::int64_t>(v))); break;
        case TFieldType::ftBoolean: w.U8(std::get<std::int64_t>(v) ? 1 : 0); break;
        case TFieldType::ftDateTime:
        case TFieldType::ftFloat: w.F64(std::get<double>(v)); break;
        case TFieldType::ftString:
        case TFieldType::ftMemo: w.Str32(std::get<std::string>(v)); break;
        case TFieldType::ftUnknown: break;
      }
    }
  }
  return std::move(w.fOut);
}

TDataPacket DecodeDataPacket(std::string_view bytes) {
  TReader r(bytes);
  if (r.Bytes(4) != std::string_view(kMagic, 4)) throw EDatabaseError("Not a table file");
  if (std::uint16_t version = r.U16(); version != kVersion)
    throw EDatabaseError("Table file of unknown version " + std::to_string(version));
  TDataPacket p;
  std::size_t nFields = r.U16();
  if (nFields > kMaxFields || nFields * 9 > r.Remaining()) throw EDatabaseError("Table file: bad field count");
  for (std::size_t i = 0; i < nFields; ++i) {
    TFieldDef f;
    f.Name = r.Str16();
    if (f.Name.empty()) throw EDatabaseError("Table file: field without a name");
    f.DataType = TypeOfCode(r.U8());
    std::uint32_t size = r.U32();
    if (size > 0x7FFFFFFF) throw EDatabaseError("Table file: bad field size");
    f.Size = static_cast<int>(size);
    f.Required = r.U8() != 0;
    f.DefaultExpression = r.Str16();
    for (const auto& g : p.Fields)
      if (SameText(g.Name, f.Name)) throw EDatabaseError("Table file: duplicate field " + f.Name);
    p.Fields.push_back(std::move(f));
  }
  std::size_t nIndexes = r.U16();
  if (nIndexes > kMaxIndexes || nIndexes * 5 > r.Remaining()) throw EDatabaseError("Table file: bad index count");
  for (std::size_t i = 0; i < nIndexes; ++i) {
    TIndexDef d;
    d.Name = r.Str16();
    d.Fields = r.Str16();
    d.Options = r.U8();
    p.Indexes.push_back(std::move(d));
  }
  p.AutoIncValue = static_cast<std::int32_t>(r.U32());
  std::size_t nRows = r.U32();
  // Every value takes at least its presence byte.
  if (nFields == 0 ? nRows != 0 : nRows > r.Remaining() / nFields) throw EDatabaseError("Table file: bad row count");
  p.Rows.reserve(nRows);
  for (std::size_t n = 0; n < nRows; ++n) {
    std::vector<TVariant> row(nFields);
    for (std::size_t k = 0; k < nFields; ++k) {
      std::uint8_t present = r.U8();
      if (present > 1) throw EDatabaseError("Table file: bad value marker");
      if (!present) continue;
      switch (p.Fields[k].DataType) {
        case TFieldType::ftAutoInc:
        case TFieldType::ftInteger: row[k] = static_cast<std::int64_t>(static_cast<std::int32_t>(r.U32())); break;
        case TFieldType::ftWord: row[k] = static_cast<std::int64_t>(r.U16()); break;
        case TFieldType::ftBoolean: row[k] = static_cast<std::int64_t>(r.U8() != 0); break;
        case TFieldType::ftDateTime:
        case TFieldType::ftFloat: row[k] = r.F64(); break;
        case TFieldType::ftString:
        case TFieldType::ftMemo: {
          std::string s = r.Str32();
          if (!s.empty()) row[k] = std::move(s);
          break;
        }
        case TFieldType::ftUnknown: break;
      }
    }
    p.Rows.push_back(std::move(row));
  }
  if (r.Remaining() != 0) throw EDatabaseError("Table file: data after the last row");
  return p;
}

// ---- TClientDataSet ------------------------------------------------------------------------

TClientDataSet::TClientDataSet(TComponent* owner) : TDataSet(owner) {}

TClientDataSet::~TClientDataSet() {
  if (fMasterSource && fMasterToken) fMasterSource->RemoveListener(fMasterToken);
}

void TClientDataSet::CreateDataSet() {
  Close();
  fPending = TDataPacket{FieldDefs, IndexDefs, 1, {}};
  fLoading = true;
  try {
    Open();
  } catch (...) {
    fLoading = false;
    throw;
  }
  fLoading = false;
}

void TClientDataSet::LoadFromFile(const std::string& fileName) {
  std::string bytes;
  if (!ReadFileBytes(fileName, bytes)) throw EFOpenError("Cannot open file \"" + fileName + "\": " + LastErrorText());
  TDataPacket packet = DecodeDataPacket(bytes);
  // Values outside their field's kind (a damaged or hand-made file) are refused before anything
  // of the open table is given up.
  std::vector<std::unique_ptr<TField>> check;
  for (const auto& def : packet.Fields)
    check.push_back(std::make_unique<TField>(nullptr, def.Name, def.DataType, def.Size, TFieldKind::fkData));
  for (auto& row : packet.Rows)
    for (std::size_t k = 0; k < row.size(); ++k) row[k] = check[k]->Coerce(row[k]);
  OpenWith(std::move(packet));
}

void TClientDataSet::OpenWith(TDataPacket packet) {
  bool keepFile = !FileName.empty();
  std::string saved = FileName;
  FileName.clear();  // closing must not write the old rows over the file being loaded
  Close();
  FileName = saved;
  (void)keepFile;
  fPending = std::move(packet);
  fLoading = true;
  try {
    Open();
  } catch (...) {
    fLoading = false;
    throw;
  }
  fLoading = false;
}

void TClientDataSet::SaveToFile(const std::string& fileName) {
  CheckBrowseMode();
  TDataPacket p;
  p.Fields = FieldDefs;
  p.Indexes = IndexDefs;
  p.AutoIncValue = fAutoInc;
  for (const auto& [id, row] : fRows) p.Rows.push_back(row);
  std::string bytes = EncodeDataPacket(p);
  if (!WriteFileAtomic(fileName, bytes)) throw EFCreateError("Cannot create file \"" + fileName + "\": " + LastErrorText());
  if (fileName == FileName) fModified = false;
}

void TClientDataSet::EmptyDataSet() {
  CheckBrowseMode();
  fRows.clear();
  Touch();
  Resync(-1);
}

void TClientDataSet::InternalOpen() {
  TDataPacket packet;
  if (fLoading) {
    packet = std::move(fPending);
  } else if (!FileName.empty() && FileExists(FileName)) {
    std::string bytes;
    if (!ReadFileBytes(FileName, bytes)) throw EFOpenError("Cannot open file \"" + FileName + "\": " + LastErrorText());
    packet = DecodeDataPacket(bytes);
  } else {
    packet.Fields = FieldDefs;
    packet.Indexes = IndexDefs;
  }
  std::vector<std::unique_ptr<TField>> none;
  for (const auto& def : packet.Fields) DefineDataField(def);
  FieldDefs = packet.Fields;
  IndexDefs = packet.Indexes;
  fAutoInc = std::max<std::int32_t>(1, packet.AutoIncValue);
  fRows.clear();
  fNextRowId = 0;
  for (auto& row : packet.Rows) {
    // Values outside the field's kind (a hand-made file) are refused here rather than later.
    for (int k = 0; k < DataFieldCount(); ++k) row[static_cast<size_t>(k)] = Fields(k)->Coerce(row[static_cast<size_t>(k)]);
    for (int k = 0; k < DataFieldCount(); ++k)
      if (Fields(k)->DataType() == TFieldType::ftAutoInc && std::holds_alternative<std::int64_t>(row[static_cast<size_t>(k)]))
        fAutoInc = std::max<std::int64_t>(fAutoInc, std::get<std::int64_t>(row[static_cast<size_t>(k)]) + 1);
    fRows.emplace(fNextRowId++, std::move(row));
  }
  fChangeCount = 0;
  fModified = false;
}

void TClientDataSet::InternalClose() {
  if (!FileName.empty() && !ReadOnlyFile && fModified) SaveToFile(FileName);
  fRows.clear();
}

std::vector<TClientDataSet::TOrderField> TClientDataSet::ActiveOrder() const {
  std::vector<TOrderField> order;
  auto add = [&](std::string_view names, unsigned options) {
    std::size_t start = 0;
    while (start <= names.size()) {
      std::size_t end = names.find(';', start);
      if (end == std::string_view::npos) end = names.size();
      std::string n = Trim(names.substr(start, end - start));
      if (!n.empty()) {
        TField* f = FieldByName(n);
        if (f->FieldKind() != TFieldKind::fkData) throw EDatabaseError("Index on field '" + n + "' that is not stored");
        order.push_back({f->Index(), (options & ixDescending) != 0, (options & ixCaseInsensitive) != 0});
      }
      start = end + 1;
    }
  };
  if (!fIndexFieldNames.empty()) {
    add(fIndexFieldNames, 0);
  } else if (!fIndexName.empty()) {
    for (const auto& d : IndexDefs)
      if (SameText(d.Name, fIndexName)) {
        add(d.Fields, d.Options);
        return order;
      }
    throw EDatabaseError("Index '" + fIndexName + "' not found");
  }
  return order;
}

std::vector<std::pair<int, TVariant>> TClientDataSet::MasterRange() const {
  std::vector<std::pair<int, TVariant>> range;
  if (!fMasterSource || !fMasterSource->DataSet() || fMasterFields.empty()) return range;
  TDataSet* master = fMasterSource->DataSet();
  auto order = ActiveOrder();
  std::size_t i = 0, start = 0;
  std::string_view names = fMasterFields;
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string n = Trim(names.substr(start, end - start));
    if (!n.empty()) {
      if (i >= order.size()) throw EDatabaseError("Master fields need as many index fields");
      TVariant v = master->Active() && !master->IsEmpty() ? master->FieldByName(n)->Value() : TVariant();
      // An empty master shows nothing: null never equals a stored value.
      range.emplace_back(order[i].slot, master->Active() && !master->IsEmpty() ? v : TVariant(std::string("\x01no master")));
      ++i;
    }
    start = end + 1;
  }
  return range;
}

std::vector<std::int64_t> TClientDataSet::InternalVisibleRows() const {
  auto order = ActiveOrder();
  auto range = MasterRange();
  std::vector<std::int64_t> ids;
  for (const auto& [id, row] : fRows) {
    bool in = true;
    for (const auto& [slot, v] : range) {
      if (std::holds_alternative<std::string>(v) && std::get<std::string>(v) == "\x01no master") {
        in = false;
        break;
      }
      TVariant want = Fields(slot)->Coerce(v);
      if (CompareVariants(row[static_cast<size_t>(slot)], want) != 0) {
        in = false;
        break;
      }
    }
    if (in && RowPassesFilter(row)) ids.push_back(id);
  }
  if (!order.empty())
    std::stable_sort(ids.begin(), ids.end(), [&](std::int64_t a, std::int64_t b) {
      const TRow& ra = fRows.at(a);
      const TRow& rb = fRows.at(b);
      for (const auto& o : order) {
        int c = CompareVariants(ra[static_cast<size_t>(o.slot)], rb[static_cast<size_t>(o.slot)], o.caseInsensitive);
        if (c != 0) return o.descending ? c > 0 : c < 0;
      }
      return false;
    });
  return ids;
}

const TDataSet::TRow& TClientDataSet::InternalRow(std::int64_t id) const { return fRows.at(id); }

void TClientDataSet::Touch() {
  ++fChangeCount;
  fModified = true;
}

std::int64_t TClientDataSet::InternalInsert(TRow row) {
  for (int k = 0; k < DataFieldCount(); ++k)
    if (Fields(k)->DataType() == TFieldType::ftAutoInc && std::holds_alternative<std::monostate>(row[static_cast<size_t>(k)])) {
      if (fAutoInc == INT32_MAX) throw EDatabaseError("Auto-increment counter exhausted");
      row[static_cast<size_t>(k)] = static_cast<std::int64_t>(fAutoInc++);
    }
  std::int64_t id = fNextRowId++;
  fRows.emplace(id, std::move(row));
  Touch();
  return id;
}

void TClientDataSet::InternalUpdate(std::int64_t id, TRow row) {
  fRows.at(id) = std::move(row);
  Touch();
}

void TClientDataSet::InternalDelete(std::int64_t id) {
  fRows.erase(id);
  Touch();
}

void TClientDataSet::InternalInitRecord(TRow& row) {
  for (const auto& [slot, v] : MasterRange())
    if (!(std::holds_alternative<std::string>(v) && std::get<std::string>(v) == "\x01no master"))
      row[static_cast<size_t>(slot)] = Fields(slot)->Coerce(v);
}

void TClientDataSet::InternalCheckRow(const TRow& row, std::int64_t id) const {
  for (const auto& d : IndexDefs) {
    if (!(d.Options & (ixUnique | ixPrimary))) continue;
    std::vector<int> slots;
    std::string_view names = d.Fields;
    std::size_t start = 0;
    while (start <= names.size()) {
      std::size_t end = names.find(';', start);
      if (end == std::string_view::npos) end = names.size();
      std::string n = Trim(names.substr(start, end - start));
      if (!n.empty()) {
        TField* f = FindField(n);
        if (f && f->FieldKind() == TFieldKind::fkData) slots.push_back(f->Index());
      }
      start = end + 1;
    }
    if (slots.empty()) continue;
    bool allNull = true;
    for (int s : slots) allNull = allNull && std::holds_alternative<std::monostate>(row[static_cast<size_t>(s)]);
    // A new row's auto-increment key is still null and will be unique.
    if (allNull) continue;
    for (const auto& [other, r] : fRows) {
      if (other == id) continue;
      bool same = true;
      for (int s : slots)
        same = same && CompareVariants(r[static_cast<size_t>(s)], row[static_cast<size_t>(s)], d.Options & ixCaseInsensitive) == 0;
      if (same) throw EDatabaseError("Key violation in index '" + d.Name + "'");
    }
  }
}

void TClientDataSet::SetIndexName(std::string name) {
  std::string oldName = std::exchange(fIndexName, std::move(name));
  std::string oldFields = std::exchange(fIndexFieldNames, std::string());
  try {
    if (Active()) Refresh();
  } catch (...) {
    fIndexName = std::move(oldName);
    fIndexFieldNames = std::move(oldFields);
    throw;
  }
}

void TClientDataSet::SetIndexFieldNames(std::string names) {
  std::string oldName = std::exchange(fIndexName, std::string());
  std::string oldFields = std::exchange(fIndexFieldNames, std::move(names));
  try {
    if (Active()) Refresh();
  } catch (...) {
    fIndexName = std::move(oldName);
    fIndexFieldNames = std::move(oldFields);
    throw;
  }
}

void TClientDataSet::SetMasterSource(TDataSource* source) {
  if (fMasterSource && fMasterToken) fMasterSource->RemoveListener(fMasterToken);
  fMasterSource = source;
  fMasterToken = 0;
  if (fMasterSource)
    fMasterToken = fMasterSource->AddListener([this](TDataEvent event) {
      if (event == TDataEvent::deDisconnect) {
        fMasterSource = nullptr;
        fMasterToken = 0;
        if (Active() && State() == TDataSetState::dsBrowse) Resync(-1);
        return;
      }
      if (event == TDataEvent::deRecordChange || event == TDataEvent::deUpdateState) return;
      if (!Active() || State() != TDataSetState::dsBrowse) return;
      Resync(-1);
    });
  if (Active()) Refresh();
}

void TClientDataSet::SetMasterFields(std::string fields) {
  fMasterFields = std::move(fields);
  if (Active()) Refresh();
}

}  // namespace vcl
