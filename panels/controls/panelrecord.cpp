#include "panels/controls/panelrecord.h"

#include <cstring>
#include <string>
#include <vector>

#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"

namespace {

constexpr int kHeaderSize = 20;
constexpr int kRecordSize = 196;
// Texts after the record: caption, name, two actions' three texts, the link.
constexpr int kTextCount = 9;

void Put32(std::vector<BYTE>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// Strings of panel data: a length, then the bytes with their two halves exchanged.
void PutString(std::vector<BYTE>& out, const char* text) {
  const std::size_t n = text ? std::strlen(text) : 0;
  Put32(out, static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<BYTE>(text[i]);
    out.push_back(static_cast<BYTE>((b << 4) | (b >> 4)));
  }
}

// Reads exactly n bytes within the entry's remaining budget.
bool Take(CFile* file, void* buffer, std::uint64_t n, std::uint64_t* budget) {
  if (n > *budget) return false;
  if (file->Read(buffer, static_cast<UINT>(n)) != n) return false;
  *budget -= n;
  return true;
}

bool TakeString(CFile* file, std::string* out, std::uint64_t* budget) {
  BYTE len[4];
  if (!Take(file, len, 4, budget)) return false;
  const std::uint32_t n = len[0] | (len[1] << 8) | (len[2] << 16) | (std::uint32_t(len[3]) << 24);
  if (n > *budget) return false;
  out->resize(n);
  if (n && !Take(file, out->data(), n, budget)) return false;
  for (char& c : *out) {
    const auto b = static_cast<BYTE>(c);
    c = static_cast<char>((b << 4) | (b >> 4));
  }
  return true;
}

void Discard(CWidget* widget) {
  if (auto* parent = dynamic_cast<CWCluster*>(widget->GetParentWidget())) parent->RemoveChild(widget);
  delete widget;
}

CWidget* ReadEntry(CFile* file, CPanel* panel, CWCluster* parent, int depth, std::uint64_t* outer, int* ok) {
  *ok = 0;
  if (depth > kMaxClusterDepth) return nullptr;
  BYTE header[kHeaderSize];
  if (!Take(file, header, kHeaderSize, outer)) return nullptr;
  std::uint64_t budget = header[16] | (header[17] << 8) | (header[18] << 16) | (std::uint64_t(header[19]) << 24);
  if (budget > *outer) return nullptr;
  *outer -= budget;
  PanelClassId id;
  std::memcpy(id.bytes, header, 16);
  CWidgetCtlFactory* factory = FindFactoryByClassId(id);
  if (factory == nullptr) return nullptr;
  WidgetRecord record;
  if (!Take(file, record.bytes, kRecordSize, &budget)) return nullptr;
  std::string texts[kTextCount];
  for (std::string& text : texts)
    if (!TakeString(file, &text, &budget)) return nullptr;
  CWidget* widget = CreateWidget(GetFactoryIndex(factory), panel, parent);
  if (widget == nullptr) return nullptr;
  if (CWidgetCtl* ctl = widget->GetControl()) {
    ctl->FromRecord(record);
    ctl->SetCaption(texts[0].empty() ? nullptr : texts[0].c_str());
  }
  if (!texts[8].empty()) widget->SetAliasText(texts[8].c_str());
  auto* cluster = dynamic_cast<CWCluster*>(widget);
  if (cluster == nullptr) {
    // Bytes a later version added to the entry are passed over.
    if (budget) file->Seek(static_cast<LONGLONG>(budget), CFile::current);
    *ok = 1;
    return widget;
  }
  BYTE count[4];
  if (!Take(file, count, 4, &budget)) {
    Discard(widget);
    return nullptr;
  }
  const std::uint32_t n = count[0] | (count[1] << 8) | (count[2] << 16) | (std::uint32_t(count[3]) << 24);
  // Each child needs at least its header and record.
  if (n > budget / (kHeaderSize + kRecordSize)) return widget;
  for (std::uint32_t i = 0; i < n; ++i) {
    int childOk = 0;
    ReadEntry(file, panel, cluster, depth + 1, &budget, &childOk);
    if (!childOk) return widget;
  }
  if (budget) file->Seek(static_cast<LONGLONG>(budget), CFile::current);
  *ok = 1;
  return widget;
}

}  // namespace

int WriteWidgetEntry(CFile* file, CWidget* widget) {
  CWidgetCtl* ctl = widget->GetControl();
  if (ctl == nullptr || ctl->GetFactory() == nullptr) return 0;
  try {
    std::vector<BYTE> body(kRecordSize, 0);
    WidgetRecord record{};
    ctl->ToRecord(record);
    std::memcpy(body.data(), record.bytes, kRecordSize);
    PutString(body, ctl->CaptionText());
    PutString(body, widget->GetName());
    for (int i = 0; i < 6; ++i) PutString(body, nullptr);
    PutString(body, widget->GetAliasText());
    PanelClassId id;
    ctl->GetFactory()->GetClassId(&id);
    const ULONGLONG start = file->GetPosition();
    std::vector<BYTE> header(id.bytes, id.bytes + 16);
    Put32(header, kRecordSize);
    file->Write(header.data(), kHeaderSize);
    file->Write(body.data(), static_cast<UINT>(body.size()));
    if (auto* cluster = dynamic_cast<CWCluster*>(widget)) {
      std::vector<BYTE> count;
      Put32(count, static_cast<std::uint32_t>(cluster->GetChildCount()));
      file->Write(count.data(), 4);
      for (int i = 0; i < cluster->GetChildCount(); ++i) {
        if (!WriteWidgetEntry(file, cluster->GetChild(i))) {
          file->Seek(static_cast<LONGLONG>(start), CFile::begin);
          return 0;
        }
      }
    }
    const ULONGLONG end = file->GetPosition();
    header.resize(16);
    Put32(header, static_cast<std::uint32_t>(end - start - kHeaderSize));
    file->Seek(static_cast<LONGLONG>(start), CFile::begin);
    file->Write(header.data(), kHeaderSize);
    file->Seek(static_cast<LONGLONG>(end), CFile::begin);
    return 1;
  } catch (const CException&) {
    return 0;
  }
}

CWidget* ReadWidgetEntry(CFile* file, CPanel* panel, CWCluster* parent, int* ok) {
  int done = 0;
  CWidget* widget = nullptr;
  try {
    std::uint64_t budget = file->GetLength() - file->GetPosition();
    widget = ReadEntry(file, panel, parent, 1, &budget, &done);
  } catch (const CException&) {
    done = 0;
  }
  if (ok) *ok = done;
  return widget;
}

CWidget* CloneWidget(CWidget* widget, CWCluster* target) {
  CWidgetCtl* ctl = widget->GetControl();
  if (ctl == nullptr) return nullptr;
  if (target == nullptr) target = dynamic_cast<CWCluster*>(widget->GetParentWidget());
  CWidget* copy = CreateWidget(ctl->GetType(), widget->GetOwner(), target);
  if (copy == nullptr) return nullptr;
  if (CWidgetCtl* own = copy->GetControl()) own->CopyFrom(*ctl);
  if (auto* cluster = dynamic_cast<CWCluster*>(widget)) {
    auto* into = static_cast<CWCluster*>(copy);
    for (int i = cluster->GetChildCount() - 1; i >= 0; --i) CloneWidget(cluster->GetChild(i), into);
  }
  return copy;
}
