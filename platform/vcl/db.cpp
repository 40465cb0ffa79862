#include "platform/vcl/db.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vcl {

namespace {

std::vector<std::string> SplitNames(std::string_view names) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string name = Trim(names.substr(start, end - start));
    if (!name.empty()) out.push_back(name);
    start = end + 1;
  }
  return out;
}

// Characters of a UTF-8 text (bytes that are not UTF-8 count one each).
std::size_t CharCount(std::string_view s) {
  if (!IsValidUTF8(s)) return s.size();
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool ParseInt(std::string_view s, std::int64_t& out) {
  std::string t = Trim(s);
  if (t.empty()) return false;
  const char* b = t.data();
  if (*b == '+') ++b;
  auto [p, ec] = std::from_chars(b, t.data() + t.size(), out);
  return ec == std::errc() && p == t.data() + t.size();
}

bool ParseFloat(std::string_view s, double& out) {
  std::string t = Trim(s);
  if (t.empty()) return false;
  char* end = nullptr;
  out = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size() && std::isfinite(out);
}

}  // namespace

std::string LeftChars(std::string_view s, std::size_t n) {
  std::size_t i = 0, chars = 0;
  bool utf8 = IsValidUTF8(s);
  while (i < s.size() && chars < n) {
    ++i;
    if (utf8)
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return std::string(s.substr(0, i));
}

std::string VariantToString(const TVariant& value, TFieldType type) {
  if (std::holds_alternative<std::monostate>(value)) return {};
  if (auto* s = std::get_if<std::string>(&value)) return *s;
  if (auto* i = std::get_if<std::int64_t>(&value)) {
    if (type == TFieldType::ftBoolean) return *i ? "True" : "False";
    return std::to_string(*i);
  }
  double d = std::get<double>(value);
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, p);
}

int CompareVariants(const TVariant& a, const TVariant& b, bool caseInsensitive) {
  bool an = std::holds_alternative<std::monostate>(a), bn = std::holds_alternative<std::monostate>(b);
  if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
  auto* as = std::get_if<std::string>(&a);
  auto* bs = std::get_if<std::string>(&b);
  if (as && bs) {
    int c = caseInsensitive ? CompareText(*as, *bs) : as->compare(*bs);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (as || bs) {  // text against number: compare as text
    std::string x = as ? *as : VariantToString(a, TFieldType::ftFloat);
    std::string y = bs ? *bs : VariantToString(b, TFieldType::ftFloat);
    int c = caseInsensitive ? CompareText(x, y) : x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  auto* ai = std::get_if<std::int64_t>(&a);
  auto* bi = std::get_if<std::int64_t>(&b);
  if (ai && bi) return *ai < *bi ? -1 : (*ai > *bi ? 1 : 0);
  double x = ai ? static_cast<double>(*ai) : std::get<double>(a);
  double y = bi ? static_cast<double>(*bi) : std::get<double>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// ---- TField --------------------------------------------------------------------------------

TField::TField(TDataSet* dataSet, std::string name, TFieldType type, int size, TFieldKind kind)
    : fDataSet(dataSet), fName(std::move(name)), fType(type), fSize(size), fKind(kind) {
  if (type == TFieldType::ftAutoInc) ReadOnly = true;
  DisplayLabel = fName;
}

TVariant TField::Value() const { return fDataSet->FieldValue(*this); }
bool TField::IsNull() const { return std::holds_alternative<std::monostate>(Value()); }
std::string TField::AsString() const { return VariantToString(Value(), fType); }

std::int64_t TField::AsInteger() const {
  TVariant v = Value();
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (auto* s = std::get_if<std::string>(&v)) {
    std::int64_t n = 0;
    return ParseInt(*s, n) ? n : 0;
  }
  return 0;
}

bool TField::AsBoolean() const {
  TVariant v = Value();
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
  if (auto* s = std::get_if<std::string>(&v)) return SameText(*s, "True");
  if (auto* d = std::get_if<double>(&v)) return *d != 0;
  return false;
}

double TField::AsFloat() const {
  TVariant v = Value();
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&v)) {
    double d = 0;
    return ParseFloat(*s, d) ? d : 0;
  }
  return 0;
}

TVariant TField::Coerce(const TVariant& value) const {
  if (std::holds_alternative<std::monostate>(value)) return value;
  auto fail = [&] { throw EDatabaseError("'" + VariantToString(value, TFieldType::ftString) + "' is not a valid value for field '" + fName + "'"); };
  switch (fType) {
    case TFieldType::ftString:
    case TFieldType::ftMemo: {
      std::string s = VariantToString(value, TFieldType::ftString);
      if (s.empty()) return TVariant();
      if (fType == TFieldType::ftString && fSize > 0 && CharCount(s) > static_cast<std::size_t>(fSize))
        throw EDatabaseError("Value for field '" + fName + "' is longer than " + std::to_string(fSize) + " characters");
      return s;
    }
    case TFieldType::ftBoolean: {
      if (auto* s = std::get_if<std::string>(&value)) {
        std::string t = Trim(*s);
        if (SameText(t, "True") || t == "-1" || t == "1") return std::int64_t{1};
        if (SameText(t, "False") || t == "0") return std::int64_t{0};
        if (t.empty()) return TVariant();
        fail();
      }
      if (auto* i = std::get_if<std::int64_t>(&value)) return std::int64_t{*i != 0};
      return std::int64_t{std::get<double>(value) != 0};
    }
    case TFieldType::ftAutoInc:
    case TFieldType::ftInteger:
    case TFieldType::ftWord: {
      std::int64_t n = 0;
      if (auto* s = std::get_if<std::string>(&value)) {
        if (Trim(*s).empty()) return TVariant();
        if (!ParseInt(*s, n)) fail();
      } else if (auto* i = std::get_if<std::int64_t>(&value)) {
        n = *i;
      } else {
        double d = std::get<double>(value);
        if (d != std::floor(d)) fail();
        n = static_cast<std::int64_t>(d);
      }
      bool word = fType == TFieldType::ftWord;
      if (word ? (n < 0 || n > 65535) : (n < INT32_MIN || n > INT32_MAX)) fail();
      return n;
    }
    case TFieldType::ftDateTime:
    case TFieldType::ftFloat: {
      double d = 0;
      if (auto* s = std::get_if<std::string>(&value)) {
        if (Trim(*s).empty()) return TVariant();
        if (!ParseFloat(*s, d)) fail();
      } else if (auto* i = std::get_if<std::int64_t>(&value)) {
        d = static_cast<double>(*i);
      } else {
        d = std::get<double>(value);
      }
      return d;
    }
    case TFieldType::ftUnknown:
      break;
  }
  return value;
}

void TField::SetValue(const TVariant& value) { fDataSet->SetFieldValue(*this, Coerce(value)); }
void TField::SetAsString(std::string_view value) { SetValue(TVariant(std::string(value))); }

// ---- filter expressions --------------------------------------------------------------------

struct TDataSet::TFilterNode {
  enum Kind { And, Or, Not, Compare } kind = Compare;
  std::shared_ptr<TFilterNode> left, right;
  int field = -1;       // field index for Compare
  std::string op;
  TVariant literal;
};

namespace {

class TFilterParser {
 public:
  TFilterParser(std::string_view text, const TDataSet& ds) : fText(text), fDs(ds) {}

  template <class N>
  std::shared_ptr<N> Parse() {
    auto node = ParseOr<N>();
    Skip();
    if (fPos != fText.size()) Fail("unexpected text");
    return node;
  }

 private:
  [[noreturn]] void Fail(const std::string& why) {
    throw EDatabaseError("Filter expression '" + std::string(fText) + "': " + why);
  }
  void Skip() {
    while (fPos < fText.size() && std::isspace(static_cast<unsigned char>(fText[fPos]))) ++fPos;
  }
  bool Word(std::string_view w) {
    Skip();
    if (fText.size() - fPos < w.size() || !SameText(fText.substr(fPos, w.size()), w)) return false;
    std::size_t end = fPos + w.size();
    if (end < fText.size() && (std::isalnum(static_cast<unsigned char>(fText[end])) || fText[end] == '_')) return false;
    fPos = end;
    return true;
  }
  template <class N>
  std::shared_ptr<N> ParseOr() {
    auto left = ParseAnd<N>();
    while (Word("or")) {
      auto n = std::make_shared<N>();
      n->kind = N::Or;
      n->left = left;
      n->right = ParseAnd<N>();
      left = n;
    }
    return left;
  }
  template <class N>
  std::shared_ptr<N> ParseAnd() {
    auto left = ParseUnary<N>();
    while (Word("and")) {
      auto n = std::make_shared<N>();
      n->kind = N::And;
      n->left = left;
      n->right = ParseUnary<N>();
      left = n;
    }
    return left;
  }
  template <class N>
  std::shared_ptr<N> ParseUnary() {
    if (Word("not")) {
      auto n = std::make_shared<N>();
      n->kind = N::Not;
      n->left = ParseUnary<N>();
      return n;
    }
    Skip();
    if (fPos < fText.size() && fText[fPos] == '(') {
      ++fPos;
      auto n = ParseOr<N>();
      Skip();
      if (fPos >= fText.size() || fText[fPos] != ')') Fail("missing )");
      ++fPos;
      return n;
    }
    auto n = std::make_shared<N>();
    n->kind = N::Compare;
    std::string name;
    if (fPos < fText.size() && fText[fPos] == '[') {
      std::size_t end = fText.find(']', fPos);
      if (end == std::string_view::npos) Fail("missing ]");
      name = std::string(fText.substr(fPos + 1, end - fPos - 1));
      fPos = end + 1;
    } else {
      std::size_t start = fPos;
      while (fPos < fText.size() && (std::isalnum(static_cast<unsigned char>(fText[fPos])) || fText[fPos] == '_')) ++fPos;
      name = std::string(fText.substr(start, fPos - start));
    }
    TField* f = fDs.FindField(name);
    if (!f) Fail("no field '" + name + "'");
    n->field = f->Index();
    Skip();
    static const char* kOps[] = {"<>", "<=", ">=", "=", "<", ">"};
    for (const char* op : kOps) {
      std::string_view o(op);
      if (fText.substr(fPos, o.size()) == o) {
        n->op = op;
        fPos += o.size();
        break;
      }
    }
    if (n->op.empty()) Fail("missing comparison after '" + name + "'");
    Skip();
    if (fPos < fText.size() && fText[fPos] == '\'') {
      std::string s;
      ++fPos;
      for (;;) {
        if (fPos >= fText.size()) Fail("unclosed text");
        if (fText[fPos] == '\'') {
          if (fPos + 1 < fText.size() && fText[fPos + 1] == '\'') {
            s += '\'';
            fPos += 2;
            continue;
          }
          ++fPos;
          break;
        }
        s += fText[fPos++];
      }
      n->literal = f->Coerce(TVariant(s));
    } else if (Word("null")) {
      n->literal = TVariant();
    } else {
      std::size_t start = fPos;
      while (fPos < fText.size() && !std::isspace(static_cast<unsigned char>(fText[fPos])) && fText[fPos] != ')') ++fPos;
      if (start == fPos) Fail("missing value");
      n->literal = f->Coerce(TVariant(std::string(fText.substr(start, fPos - start))));
    }
    return n;
  }

  std::string_view fText;
  const TDataSet& fDs;
  std::size_t fPos = 0;
};

}  // namespace

// ---- TDataSet ------------------------------------------------------------------------------

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
  for (TDataSource* s : fSources) s->fDataSet = nullptr;
}

TField* TDataSet::FindField(std::string_view name) const {
  for (const auto& f : fFields)
    if (SameText(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField* TDataSet::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (!f) throw EDatabaseError("Field '" + std::string(name) + "' not found");
  return f;
}

TField* TDataSet::AddField(std::string name, TFieldType type, int size, TFieldKind kind) {
  if (Active()) throw EDatabaseError("Cannot add a field to an open dataset");
  if (FindField(name)) throw EDatabaseError("Duplicate field name '" + name + "'");
  auto f = std::make_unique<TField>(this, std::move(name), type, size, kind);
  f->fIndex = static_cast<int>(fFields.size());
  if (kind == TFieldKind::fkCalculated) f->fSlot = fCalcCount++;
  fFields.push_back(std::move(f));
  return fFields.back().get();
}

TField* TDataSet::DefineDataField(const TFieldDef& def) {
  if (FindField(def.Name)) throw EDatabaseError("Duplicate field name '" + def.Name + "'");
  auto f = std::make_unique<TField>(this, def.Name, def.DataType, def.Size, TFieldKind::fkData);
  f->Required = def.Required;
  f->DefaultExpression = def.DefaultExpression;
  f->fSlot = fDataCount++;
  // Data fields come first, in definition order.
  auto pos = fFields.begin() + (f->fSlot);
  fFields.insert(pos, std::move(f));
  for (std::size_t i = 0; i < fFields.size(); ++i) fFields[i]->fIndex = static_cast<int>(i);
  return fFields[static_cast<size_t>(fDataCount - 1)].get();
}

void TDataSet::ClearDataFields() {
  fFields.erase(std::remove_if(fFields.begin(), fFields.end(), [](const auto& f) { return f->FieldKind() == TFieldKind::fkData; }),
                fFields.end());
  fDataCount = 0;
  for (std::size_t i = 0; i < fFields.size(); ++i) fFields[i]->fIndex = static_cast<int>(i);
}

void TDataSet::Open() {
  if (Active()) return;
  if (BeforeOpen) BeforeOpen(this);
  ClearDataFields();
  InternalOpen();
  fState = TDataSetState::dsBrowse;
  try {
    if (fFiltered && !fFilter.empty()) fFilterTree = TFilterParser(fFilter, *this).Parse<TFilterNode>();
  } catch (...) {
    fState = TDataSetState::dsInactive;
    InternalClose();
    throw;
  }
  Resync(-1);
  First();
  DataEvent(TDataEvent::deUpdateState);
  if (AfterOpen) AfterOpen(this);
}

void TDataSet::Close() {
  if (!Active()) return;
  if (BeforeClose) BeforeClose(this);
  if (fState != TDataSetState::dsBrowse) Cancel();
  InternalClose();
  fState = TDataSetState::dsInactive;
  fVisible.clear();
  fCursor = 0;
  fBof = fEof = true;
  fCalc.clear();
  DataEvent(TDataEvent::deUpdateState);
  if (AfterClose) AfterClose(this);
}

int TDataSet::RecordCount() const { return Active() ? static_cast<int>(fVisible.size()) : 0; }

std::int64_t TDataSet::CurrentId() const {
  if (fVisible.empty()) return -1;
  return fVisible[static_cast<size_t>(fCursor)];
}

void TDataSet::Resync(std::int64_t keepId) {
  if (!Active()) return;
  fVisible = InternalVisibleRows();
  int index = 0;
  if (keepId >= 0) {
    auto it = std::find(fVisible.begin(), fVisible.end(), keepId);
    if (it != fVisible.end()) index = static_cast<int>(it - fVisible.begin());
    else index = std::min(fCursor, static_cast<int>(fVisible.size()) - 1);
  }
  fCursor = std::max(0, index);
  fBof = fEof = fVisible.empty();
  CalculateFields();
  DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Resync(CurrentId());
}

bool TDataSet::RowPassesFilter(const TRow& row) const {
  if (!fFiltered) return true;
  std::function<bool(const TFilterNode&)> eval = [&](const TFilterNode& n) -> bool {
    switch (n.kind) {
      case TFilterNode::And: return eval(*n.left) && eval(*n.right);
      case TFilterNode::Or: return eval(*n.left) || eval(*n.right);
      case TFilterNode::Not: return !eval(*n.left);
      case TFilterNode::Compare: break;
    }
    const TField& f = *fFields[static_cast<size_t>(n.field)];
    TVariant v;
    if (f.FieldKind() == TFieldKind::fkData) v = row[static_cast<size_t>(f.fSlot)];
    bool vn = std::holds_alternative<std::monostate>(v), ln = std::holds_alternative<std::monostate>(n.literal);
    if (ln) return n.op == "=" ? vn : (n.op == "<>" ? !vn : false);
    if (vn) return n.op == "<>";
    int c = CompareVariants(v, n.literal);
    if (n.op == "=") return c == 0;
    if (n.op == "<>") return c != 0;
    if (n.op == "<") return c < 0;
    if (n.op == ">") return c > 0;
    if (n.op == "<=") return c <= 0;
    return c >= 0;
  };
  if (fFilterTree && !eval(*fFilterTree)) return false;
  if (OnFilterRecord) {
    // The handler reads the row through the fields: show it as the current row while it runs.
    auto* self = const_cast<TDataSet*>(this);
    TRow saved = std::move(self->fBuffer);
    TDataSetState state = self->fState;
    self->fBuffer = row;
    self->fState = TDataSetState::dsEdit;  // values are read from the buffer
    bool accept = true;
    try {
      OnFilterRecord(self, accept);
    } catch (...) {
      self->fBuffer = std::move(saved);
      self->fState = state;
      throw;
    }
    self->fBuffer = std::move(saved);
    self->fState = state;
    return accept;
  }
  return true;
}

void TDataSet::SetFilter(std::string filter) {
  std::shared_ptr<TFilterNode> tree;
  if (Active() && fFiltered && !filter.empty()) tree = TFilterParser(filter, *this).Parse<TFilterNode>();
  fFilter = std::move(filter);
  fFilterTree = tree;
  if (Active() && fFiltered) Refresh();
}

void TDataSet::SetFiltered(bool filtered) {
  if (fFiltered == filtered) return;
  std::shared_ptr<TFilterNode> tree;
  if (Active() && filtered && !fFilter.empty()) tree = TFilterParser(fFilter, *this).Parse<TFilterNode>();
  fFiltered = filtered;
  fFilterTree = tree;
  if (Active()) Refresh();
}

void TDataSet::DoScrollEvents(const std::function<void()>& move) {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(this);
  move();
  CalculateFields();
  DataEvent(TDataEvent::deDataSetScroll);
  if (AfterScroll) AfterScroll(this);
}

void TDataSet::ScrollTo(int index) {
  if (fVisible.empty()) {
    fCursor = 0;
    return;
  }
  fCursor = std::clamp(index, 0, static_cast<int>(fVisible.size()) - 1);
}

void TDataSet::First() {
  if (!Active()) throw EDatabaseError("Dataset not open");
  DoScrollEvents([&] {
    ScrollTo(0);
    fBof = true;
    fEof = fVisible.empty();
  });
}

void TDataSet::Last() {
  if (!Active()) throw EDatabaseError("Dataset not open");
  DoScrollEvents([&] {
    ScrollTo(static_cast<int>(fVisible.size()) - 1);
    fEof = true;
    fBof = fVisible.empty();
  });
}

int TDataSet::MoveBy(int distance) {
  if (!Active()) throw EDatabaseError("Dataset not open");
  int moved = 0;
  DoScrollEvents([&] {
    int target = fCursor + distance;
    int last = static_cast<int>(fVisible.size()) - 1;
    fBof = fEof = false;
    if (target > last) {
      fEof = true;
      target = std::max(last, 0);
    }
    if (target < 0) {
      fBof = true;
      target = 0;
    }
    if (fVisible.empty()) fBof = fEof = true;
    moved = target - fCursor;
    ScrollTo(target);
  });
  return moved;
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

void TDataSet::SetRecNo(int recNo) {
  if (recNo < 1 || recNo > RecordCount()) return;
  DoScrollEvents([&] {
    ScrollTo(recNo - 1);
    fBof = fEof = false;
  });
}

bool TDataSet::Locate(std::string_view fieldNames, const std::vector<TVariant>& values, unsigned options) {
  CheckBrowseMode();
  auto names = SplitNames(fieldNames);
  if (names.size() != values.size()) throw EDatabaseError("Locate: field and value counts differ");
  std::vector<TField*> fields;
  for (auto& n : names) fields.push_back(FieldByName(n));
  for (std::size_t i = 0; i < fVisible.size(); ++i) {
    const TRow& row = InternalRow(fVisible[i]);
    bool all = true;
    for (std::size_t k = 0; k < fields.size() && all; ++k) {
      if (fields[k]->FieldKind() != TFieldKind::fkData) throw EDatabaseError("Locate on a field that is not stored");
      const TVariant& v = row[static_cast<size_t>(fields[k]->fSlot)];
      TVariant want = fields[k]->Coerce(values[k]);
      if ((options & loPartialKey) && std::holds_alternative<std::string>(v) && std::holds_alternative<std::string>(want)) {
        const auto& a = std::get<std::string>(v);
        const auto& b = std::get<std::string>(want);
        all = a.size() >= b.size() && CompareVariants(a.substr(0, b.size()), b, options & loCaseInsensitive) == 0;
      } else {
        all = CompareVariants(v, want, options & loCaseInsensitive) == 0;
      }
    }
    if (all) {
      DoScrollEvents([&] {
        ScrollTo(static_cast<int>(i));
        fBof = fEof = false;
      });
      return true;
    }
  }
  return false;
}

TVariant TDataSet::Lookup(std::string_view keyFields, const std::vector<TVariant>& values, std::string_view resultField) const {
  if (!Active()) return TVariant();
  auto names = SplitNames(keyFields);
  if (names.size() != values.size()) return TVariant();
  std::vector<TField*> fields;
  for (auto& n : names) fields.push_back(FieldByName(n));
  TField* result = FieldByName(resultField);
  for (std::int64_t id : fVisible) {
    const TRow& row = InternalRow(id);
    bool all = true;
    for (std::size_t k = 0; k < fields.size() && all; ++k) {
      TVariant want;
      try {
        want = fields[k]->Coerce(values[k]);
      } catch (const EDatabaseError&) {
        return TVariant();
      }
      all = fields[k]->FieldKind() == TFieldKind::fkData && CompareVariants(row[static_cast<size_t>(fields[k]->fSlot)], want) == 0;
    }
    if (all) return result->FieldKind() == TFieldKind::fkData ? row[static_cast<size_t>(result->fSlot)] : TVariant();
  }
  return TVariant();
}

TDataSet::TBookmark TDataSet::GetBookmark() const { return CurrentId(); }

bool TDataSet::BookmarkValid(TBookmark bookmark) const {
  return bookmark >= 0 && std::find(fVisible.begin(), fVisible.end(), bookmark) != fVisible.end();
}

void TDataSet::GotoBookmark(TBookmark bookmark) {
  auto it = std::find(fVisible.begin(), fVisible.end(), bookmark);
  if (it == fVisible.end()) throw EDatabaseError("Record not found");
  DoScrollEvents([&] {
    ScrollTo(static_cast<int>(it - fVisible.begin()));
    fBof = fEof = false;
  });
}

TVariant TDataSet::FieldValue(const TField& field) const {
  switch (field.FieldKind()) {
    case TFieldKind::fkData:
      if (fState == TDataSetState::dsEdit || fState == TDataSetState::dsInsert) return fBuffer[static_cast<size_t>(field.fSlot)];
      if (fVisible.empty() || !Active()) return TVariant();
      return InternalRow(CurrentId())[static_cast<size_t>(field.fSlot)];
    case TFieldKind::fkCalculated:
      return static_cast<size_t>(field.fSlot) < fCalc.size() ? fCalc[static_cast<size_t>(field.fSlot)] : TVariant();
    case TFieldKind::fkLookup: {
      if (!field.LookupDataSet) return TVariant();
      auto keys = SplitNames(field.KeyFields);
      std::vector<TVariant> values;
      for (auto& k : keys) values.push_back(FieldByName(k)->Value());
      TVariant v = field.LookupDataSet->Lookup(field.LookupKeyFields, values, field.LookupResultField);
      try {
        return field.Coerce(v);
      } catch (const EDatabaseError&) {
        return TVariant();
      }
    }
  }
  return TVariant();
}

void TDataSet::SetFieldValue(TField& field, TVariant value) {
  if (field.FieldKind() == TFieldKind::fkCalculated) {
    if (!fCalculating) throw EDatabaseError("Field '" + field.FieldName() + "' is calculated");
    fCalc[static_cast<size_t>(field.fSlot)] = std::move(value);
    return;
  }
  if (field.FieldKind() == TFieldKind::fkLookup) throw EDatabaseError("Field '" + field.FieldName() + "' is a lookup field");
  if (fState != TDataSetState::dsEdit && fState != TDataSetState::dsInsert)
    throw EDatabaseError("Dataset not in edit or insert mode");
  if (field.ReadOnly) throw EDatabaseError("Field '" + field.FieldName() + "' cannot be modified");
  fBuffer[static_cast<size_t>(field.fSlot)] = std::move(value);
  CalculateFields();
  if (!ControlsDisabled())
    for (TDataSource* s : std::vector<TDataSource*>(fSources))
      if (s->Enabled && s->OnDataChange) s->OnDataChange(s, &field);
  for (TDataSource* s : std::vector<TDataSource*>(fSources))
    if (!ControlsDisabled()) s->Notify(TDataEvent::deRecordChange);
}

void TDataSet::ReadRecord(int recNo, const std::function<void()>& read) {
  if (!Active() || recNo < 1 || recNo > RecordCount()) return;
  bool editing = fState == TDataSetState::dsEdit || fState == TDataSetState::dsInsert;
  if (recNo == RecNo() && (editing || fState == TDataSetState::dsBrowse)) {
    read();
    return;
  }
  TDataSetState state = fState;
  int cursor = fCursor;
  std::vector<TVariant> calc = fCalc;
  auto restore = [&] {
    fState = state;
    fCursor = cursor;
    fCalc = std::move(calc);
  };
  fState = TDataSetState::dsBrowse;  // other records show what is stored
  fCursor = recNo - 1;
  try {
    CalculateFields();
    read();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TDataSet::CalculateFields() {
  fCalc.assign(static_cast<size_t>(fCalcCount), TVariant());
  if (!OnCalcFields || fCalcCount == 0 || !Active()) return;
  if (fVisible.empty() && fState == TDataSetState::dsBrowse) return;
  fCalculating = true;
  try {
    OnCalcFields(this);
  } catch (...) {
    fCalculating = false;
    throw;
  }
  fCalculating = false;
}

void TDataSet::Append() {
  if (!Active()) throw EDatabaseError("Dataset not open");
  CheckBrowseMode();
  if (BeforeInsert) BeforeInsert(this);
  fBuffer.assign(static_cast<size_t>(fDataCount), TVariant());
  for (const auto& f : fFields) {
    if (f->FieldKind() != TFieldKind::fkData || f->DefaultExpression.empty()) continue;
    std::string d = Trim(f->DefaultExpression);
    if (d.size() >= 2 && (d.front() == '\'' || d.front() == '"') && d.back() == d.front()) d = d.substr(1, d.size() - 2);
    fBuffer[static_cast<size_t>(f->fSlot)] = f->Coerce(TVariant(d));
  }
  InternalInitRecord(fBuffer);
  fState = TDataSetState::dsInsert;
  try {
    if (OnNewRecord) OnNewRecord(this);
  } catch (...) {
    fState = TDataSetState::dsBrowse;
    throw;
  }
  CalculateFields();
  DataEvent(TDataEvent::deUpdateState);
  if (AfterInsert) AfterInsert(this);
}

void TDataSet::Edit() {
  if (!Active()) throw EDatabaseError("Dataset not open");
  if (fState == TDataSetState::dsEdit || fState == TDataSetState::dsInsert) return;
  if (fVisible.empty()) {
    Append();
    return;
  }
  if (BeforeEdit) BeforeEdit(this);
  fBuffer = InternalRow(CurrentId());
  fState = TDataSetState::dsEdit;
  DataEvent(TDataEvent::deUpdateState);
  if (AfterEdit) AfterEdit(this);
}

void TDataSet::Post() {
  if (fState != TDataSetState::dsEdit && fState != TDataSetState::dsInsert) return;
  try {
    try {
      if (BeforePost) BeforePost(this);
    } catch (const EAbort&) {
      return;  // the handler refused the row; it stays in edit
    }
    for (const auto& f : fFields)
      if (f->FieldKind() == TFieldKind::fkData && f->Required && f->DataType() != TFieldType::ftAutoInc &&
          std::holds_alternative<std::monostate>(fBuffer[static_cast<size_t>(f->fSlot)]))
        throw EDatabaseError("Field '" + f->FieldName() + "' must have a value");
    InternalCheckRow(fBuffer, fState == TDataSetState::dsEdit ? CurrentId() : -1);
  } catch (const EDatabaseError& e) {
    if (OnPostError && OnPostError(this, e)) return;
    throw;
  }
  std::int64_t id;
  if (fState == TDataSetState::dsInsert) {
    id = InternalInsert(std::move(fBuffer));
  } else {
    id = CurrentId();
    InternalUpdate(id, std::move(fBuffer));
  }
  fBuffer.clear();
  fState = TDataSetState::dsBrowse;
  Resync(id);
  DataEvent(TDataEvent::deUpdateState);
  if (AfterPost) AfterPost(this);
}

void TDataSet::Cancel() {
  if (fState != TDataSetState::dsEdit && fState != TDataSetState::dsInsert) return;
  if (BeforeCancel) BeforeCancel(this);
  fBuffer.clear();
  fState = TDataSetState::dsBrowse;
  CalculateFields();
  DataEvent(TDataEvent::deUpdateState);
  DataEvent(TDataEvent::deDataSetChange);
  if (AfterCancel) AfterCancel(this);
}

void TDataSet::Delete() {
  if (!Active()) throw EDatabaseError("Dataset not open");
  if (fState == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (fVisible.empty()) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  if (fState == TDataSetState::dsEdit) Cancel();
  if (BeforeDelete) BeforeDelete(this);
  std::int64_t id = CurrentId();
  int cursor = fCursor;
  InternalDelete(id);
  fVisible = InternalVisibleRows();
  fCursor = std::clamp(cursor, 0, std::max(0, static_cast<int>(fVisible.size()) - 1));
  fBof = fEof = fVisible.empty();
  CalculateFields();
  DataEvent(TDataEvent::deDataSetChange);
  if (AfterDelete) AfterDelete(this);
  if (AfterScroll) AfterScroll(this);
}

void TDataSet::CheckBrowseMode() {
  if (fState == TDataSetState::dsEdit || fState == TDataSetState::dsInsert) Post();
}

void TDataSet::EnableControls() {
  if (fDisableCount > 0 && --fDisableCount == 0 && fPendingChange) {
    fPendingChange = false;
    DataEvent(TDataEvent::deDataSetChange);
  }
}

void TDataSet::DataEvent(TDataEvent event) {
  if (ControlsDisabled()) {
    fPendingChange = true;
    return;
  }
  for (TDataSource* s : std::vector<TDataSource*>(fSources)) s->Notify(event);
}

// ---- TDataSource ---------------------------------------------------------------------------

TDataSource::~TDataSource() {
  auto listeners = std::move(fListeners);
  fListeners.clear();
  for (auto& [token, l] : listeners) l(TDataEvent::deDisconnect);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (fDataSet == dataSet) return;
  if (fDataSet) {
    auto& v = fDataSet->fSources;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  fDataSet = dataSet;
  if (fDataSet) fDataSet->fSources.push_back(this);
  Notify(TDataEvent::deDataSetChange);
}

int TDataSource::AddListener(TListener listener) {
  fListeners.emplace_back(fNextToken, std::move(listener));
  return fNextToken++;
}

void TDataSource::RemoveListener(int token) {
  fListeners.erase(std::remove_if(fListeners.begin(), fListeners.end(), [&](const auto& p) { return p.first == token; }),
                   fListeners.end());
}

void TDataSource::Notify(TDataEvent event) {
  if (!Enabled) return;
  auto listeners = fListeners;
  for (auto& [token, l] : listeners) l(event);
  if (event == TDataEvent::deUpdateState) {
    if (OnStateChange) OnStateChange(this);
  } else if (event != TDataEvent::deRecordChange) {
    if (OnDataChange) OnDataChange(this, nullptr);
  }
}

}  // namespace vcl
