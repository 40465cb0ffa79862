// Panel data (the author password, the header, the track ids, the widget tree and the shared
// pictures) and panel files (a window-layout file holding the panel data as its one view
// record). Every read is bounded by the record that holds it, and a load that fails leaves the
// panel as it was.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/seq.h"
#include "core/track.h"
#include "panels/clusters/sharedbitmap.h"
#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/controls/panelrecord.h"
#include "panels/library/host.h"
#include "panels/library/panel.h"
#include "panels/library/paneledit.h"
#include "panels/library/panellib.h"
#include "panels/library/panelstring.h"
#include "panels/library/panelwindow.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "platform/mfc/memfile.h"
#include "platform/win/files.h"

namespace {

constexpr int kHeaderBytes = 88;
constexpr int kRecordHeader = 20;
// A bitmap record: its header and the key.
constexpr int kBitmapRecordMinimum = kRecordHeader + 4;

std::int32_t At32(const BYTE* p) {
  return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
void Put32(BYTE* p, std::int32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(static_cast<std::uint32_t>(value) >> (8 * i));
}

void WriteRecordHeader(CFile* file, const GUID& tag, std::uint32_t length) {
  WritePanelGuid(file, tag);
  WritePanelInt(file, static_cast<std::int32_t>(length));
}

bool SeekTo(CFile* file, ULONGLONG position) {
  return file->Seek(static_cast<LONGLONG>(position), CFile::begin) == position;
}

// The pictures of a panel while it is written or read: written ones are collected by key, read
// ones looked up in the load table.
class SectionPictures : public IPanelPictureTable {
 public:
  std::uint32_t RegisterPicture(const CSharedBitmap& picture) override {
    const auto key = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(picture.GetImp()));
    if (!picture.IsLoaded() || !IsCustomBitmapKey(key) || key == 0) return key;
    PanelLib().bitmapSaveTable.emplace(key, &picture);
    return key;
  }
  bool LookUpPicture(std::uint32_t key, CSharedBitmap* picture) override {
    if (key == 0) return false;
    const auto& table = PanelLib().bitmapLoadTable;
    const auto found = table.find(key);
    if (found == table.end()) return false;
    *picture = *found->second;
    return true;
  }
};

// Puts the section's picture table in place for a save or a load.
class PictureScope {
 public:
  explicit PictureScope(CPanel* panel) : m_panel(panel), m_previous(panel->GetPictureTable()) {
    panel->SetPictureTable(&m_pictures);
  }
  ~PictureScope() { m_panel->SetPictureTable(m_previous); }
  PictureScope(const PictureScope&) = delete;
  PictureScope& operator=(const PictureScope&) = delete;

 private:
  CPanel* m_panel;
  IPanelPictureTable* m_previous;
  SectionPictures m_pictures;
};

void FreeLoadedBitmaps() {
  auto& table = PanelLib().bitmapLoadTable;
  for (auto& entry : table) delete entry.second;
  table.clear();
}

bool WriteBitmapSection(CFile* file) {
  auto& table = PanelLib().bitmapSaveTable;
  bool ok = true;
  try {
    WritePanelInt(file, static_cast<std::int32_t>(table.size()));
    for (const auto& [key, picture] : table) {
      const ULONGLONG p0 = file->GetPosition();
      WriteRecordHeader(file, GUID_PanelBitmapRecord, 0);
      WritePanelInt(file, static_cast<std::int32_t>(key));
      if (!picture->Write(file)) {
        ok = false;
        break;
      }
      const ULONGLONG p1 = file->GetPosition();
      // The length of a bitmap record counts its own header.
      if (!SeekTo(file, p0)) {
        ok = false;
        break;
      }
      WriteRecordHeader(file, GUID_PanelBitmapRecord, static_cast<std::uint32_t>(p1 - p0));
      if (!SeekTo(file, p1)) {
        ok = false;
        break;
      }
    }
  } catch (const CException&) {
    ok = false;
  }
  table.clear();
  return ok;
}

// Each record's tag and length are checked, and its picture is read from its own bytes only.
bool ReadBitmapSection(CFile* file, std::uint64_t* budget) {
  std::int32_t count = 0;
  if (!ReadPanelInt(file, &count, budget)) return false;
  if (count < 0 || static_cast<std::uint64_t>(count) > *budget / kBitmapRecordMinimum) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    BYTE header[kRecordHeader];
    if (!ReadPanelBytes(file, header, kRecordHeader, budget)) return false;
    if (!(DecodePanelGuid(header) == GUID_PanelBitmapRecord)) return false;
    const auto length = static_cast<std::uint32_t>(At32(header + 16));
    if (length < kBitmapRecordMinimum || length - kRecordHeader > *budget) return false;
    std::int32_t key = 0;
    if (!ReadPanelInt(file, &key, budget)) return false;
    std::vector<BYTE> bytes(length - kBitmapRecordMinimum);
    if (!ReadPanelBytes(file, bytes.data(), bytes.size(), budget)) return false;
    auto picture = std::make_unique<CSharedBitmap>();
    CMemFile data(bytes.data(), static_cast<UINT>(bytes.size()));
    if (!picture->Read(&data)) return false;
    auto& table = PanelLib().bitmapLoadTable;
    if (table.find(static_cast<std::uint32_t>(key)) == table.end())
      table[static_cast<std::uint32_t>(key)] = picture.release();
  }
  return true;
}

// What panel data holds before its widget tree.
struct PanelHead {
  bool hasPassword = false;
  std::string password;
  BYTE header[kHeaderBytes] = {};
  std::vector<std::int32_t> trackIds;
  bool hasWidgets = false;
};

// Reads the data's head and, when the record holds more, the widget tree into the root and the
// bitmap section into the load table. False for anything that does not fit its record.
bool ReadPanelData(CFile* file, std::uint64_t length, CPanel* panel, CWidget* root, PanelHead* head) {
  std::uint64_t budget = length;
  if (!ReadPanelString(file, true, &head->password, &budget)) return false;
  head->hasPassword = !head->password.empty();
  if (!ReadPanelBytes(file, head->header, kHeaderBytes, &budget)) return false;
  const std::int32_t n = At32(head->header + 84);
  if (n < 0 || static_cast<std::uint64_t>(n) > budget / 4) return false;
  head->trackIds.resize(static_cast<std::size_t>(n));
  for (std::int32_t& id : head->trackIds)
    if (!ReadPanelInt(file, &id, &budget)) return false;
  head->hasWidgets = budget > 0;
  if (!head->hasWidgets || root == nullptr) return true;
  PanelLib().loadMap.clear();
  int ok = 0;
  const ULONGLONG before = file->GetPosition();
  ReadWidgetEntry(file, panel, nullptr, &ok, budget, root);
  if (!ok) return false;
  const ULONGLONG used = file->GetPosition() - before;
  if (used > budget) return false;
  budget -= used;
  return ReadBitmapSection(file, &budget);
}

}  // namespace

BOOL CPanel::Save(CFile* file) {
  if (file == nullptr || m_pRoot == nullptr) return FALSE;
  PictureScope pictures(this);
  PanelLib().bitmapSaveTable.clear();
  bool ok = false;
  try {
    WritePanelString(file, m_password.c_str());
    BYTE header[kHeaderBytes] = {};
    // The window's grid and the host's frame placement and modes come first.
    if (m_pWindow) m_pWindow->FillSettings(header);
    for (std::size_t i = 0; i < m_placement.size(); ++i) Put32(header + 4 * i, m_placement[i]);
    Put32(header + 44, m_recordMode);
    Put32(header + 48, m_updateFromInput);
    Put32(header + 52, m_fileDirty);
    Put32(header + 84, static_cast<std::int32_t>(m_trackTable.size()));
    file->Write(header, kHeaderBytes);
    for (const auto& entry : m_trackTable) WritePanelInt(file, entry.second->GetTrackIndex());
    ok = WriteWidgetEntry(file, m_pRoot) && WriteBitmapSection(file);
  } catch (const CException&) {
    ok = false;
  }
  PanelLib().bitmapSaveTable.clear();
  if (!ok) return FALSE;
  ClearModified();
  return TRUE;
}

BOOL CPanel::Load(CFile* file, const GUID& /*tag*/, std::uint32_t length, int mode) {
  if (file == nullptr || m_pRoot == nullptr) return FALSE;
  PanelLibraryState& lib = PanelLib();
  ULONGLONG start = 0;
  // First into a panel of its own: only data that reads to its end reaches this panel.
  bool valid = false;
  try {
    start = file->GetPosition();
    CPanel scratch(m_pSeq, nullptr);
    scratch.BeginLoad();
    CWidget* root = CreateWidget(0, &scratch, nullptr);
    scratch.SetRoot(root);
    PanelHead probe;
    if (root) {
      PictureScope pictures(&scratch);
      valid = ReadPanelData(file, length, &scratch, root, &probe);
    }
    scratch.SetRoot(nullptr);
    delete root;
  } catch (const CException&) {
    valid = false;
  }
  FreeLoadedBitmaps();
  lib.loadMap.clear();
  if (!valid) return FALSE;

  BeginLoad();
  PanelHead head;
  bool ok = false;
  try {
    ok = SeekTo(file, start) && ReadPanelData(file, length, this, nullptr, &head);
  } catch (const CException&) {
    ok = false;
  }
  if (!ok) {
    EndLoad();
    return FALSE;
  }
  if (head.hasPassword) SetPasswordHash(head.password);
  SetUnlocked(FALSE);
  for (std::size_t i = 0; i < m_placement.size(); ++i) m_placement[i] = At32(head.header + 4 * i);
  m_recordMode = At32(head.header + 44);
  m_updateFromInput = At32(head.header + 48);
  m_fileDirty = At32(head.header + 52) ? TRUE : FALSE;
  if (m_pWindow) m_pWindow->ApplySettings(head.header);
  if (mode == 1 && m_pHost) SetTitle(m_pHost->GetOpenName());
  if (mode == 1) ClearFileDirty();
  RefreshCaption();
  // Widgets read into a panel that still held others would stand beside them; data without a
  // widget tree leaves the widgets alone.
  if (head.hasWidgets) ClearAll();
  if (!head.trackIds.empty() && mode == 0) {
    ClearTrackTable();
    for (std::int32_t id : head.trackIds) AddTrackById(id);
  }
  BeginDefer();
  m_evaluationEnabled = FALSE;
  if (head.hasWidgets) {
    try {
      PictureScope pictures(this);
      ok = SeekTo(file, start) && ReadPanelData(file, length, this, m_pRoot, &head);
      if (ok) m_pRoot->ResolveLinks();
    } catch (const CException&) {
      ok = false;
    }
    FreeLoadedBitmaps();
    lib.loadMap.clear();
  }
  RefreshTrackParamActions(-1);
  RebuildTrackStreams();
  m_evaluationEnabled = TRUE;
  EndLoad();
  m_pRoot->RefreshEnabled();
  EndDefer();
  if (m_hWnd && m_pHost) m_pHost->RestorePanelViewState();
  // The data read once already; the second reading fails only when memory runs out.
  return ok ? TRUE : FALSE;
}

namespace {
// The identifiers in the order the entries of the widget and its members are written.
void RecordUndoIds(CWidget* widget, std::vector<std::uint32_t>* ids) {
  ids->push_back(widget->GetId());
  if (auto* cluster = dynamic_cast<CWCluster*>(widget))
    for (int i = 0; i < cluster->GetChildCount(); ++i) RecordUndoIds(cluster->GetChild(i), ids);
}
}  // namespace

BOOL CPanel::WriteSelection(CFile* file) {
  if (file == nullptr) return FALSE;
  PictureScope pictures(this);
  PanelLib().bitmapSaveTable.clear();
  PanelUndoCopyContext* context = GetUndoCopyContext();
  bool ok = true;
  try {
    WritePanelInt(file, static_cast<std::int32_t>(m_selection.size()));
    for (CWidget* widget : m_selection) {
      if (context && context->ids) RecordUndoIds(widget, context->ids);
      if (context && context->parents) {
        CWidget* parent = widget->GetParentWidget();
        context->parents->push_back(parent && parent != m_pRoot ? parent->GetId() : 0);
      }
      if (context && context->places) {
        auto* parent = dynamic_cast<CWCluster*>(widget->GetParentWidget());
        std::int32_t place = -1;
        for (int i = 0; parent && i < parent->GetChildCount(); ++i)
          if (parent->GetChild(i) == widget) place = i;
        context->places->push_back(place);
      }
      if (!WriteWidgetEntry(file, widget)) {
        ok = false;
        break;
      }
    }
    ok = ok && WriteBitmapSection(file);
  } catch (const CException&) {
    ok = false;
  }
  PanelLib().bitmapSaveTable.clear();
  return ok ? TRUE : FALSE;
}

BOOL CPanel::ReadWidgets(CFile* file) {
  if (file == nullptr || m_pRoot == nullptr) return FALSE;
  PanelLibraryState& lib = PanelLib();
  PanelUndoCopyContext* context = GetUndoCopyContext();
  std::vector<CWidget*> read;
  bool ok = false;
  BeginLoad();
  BeginDefer();
  try {
    std::uint64_t budget = file->GetLength() > file->GetPosition() ? file->GetLength() - file->GetPosition() : 0;
    std::int32_t count = 0;
    lib.loadMap.clear();
    ok = ReadPanelInt(file, &count, &budget) && count >= 0;
    for (std::int32_t i = 0; ok && i < count; ++i) {
      CWidget* parent = m_pRoot;
      if (context && context->parents && context->nextParent < context->parents->size()) {
        const std::uint32_t id = (*context->parents)[context->nextParent++];
        if (CWidget* found = id ? FindWidgetById(id) : nullptr; dynamic_cast<CWCluster*>(found)) parent = found;
      }
      const ULONGLONG before = file->GetPosition();
      int done = 0;
      CWidget* widget = ReadWidgetEntry(file, this, static_cast<CWCluster*>(parent), &done, budget);
      budget -= std::min<std::uint64_t>(budget, file->GetPosition() - before);
      std::int32_t place = -1;
      if (context && context->places && context->nextPlace < context->places->size())
        place = (*context->places)[context->nextPlace++];
      if (auto* into = widget ? dynamic_cast<CWCluster*>(widget->GetParentWidget()) : nullptr;
          into && place >= 0 && place < into->GetChildCount())
        into->PlaceBefore(widget, into->GetChild(place));
      if (widget) {
        read.push_back(widget);
        AddToSelection(widget);
        if (CWidgetCtl* ctl = widget->GetControl()) ctl->OnSelectionChanged(1);
      }
      ok = done != 0;
    }
    PictureScope pictures(this);
    ok = ok && ReadBitmapSection(file, &budget);
    for (CWidget* widget : read) {
      widget->ResolveLinks();
      widget->RefreshEnabled();
      if (auto* parent = dynamic_cast<CWCluster*>(widget->GetParentWidget())) parent->NormalizeParent(widget, 0);
    }
  } catch (const CException&) {
    ok = false;
  }
  FreeLoadedBitmaps();
  lib.loadMap.clear();
  EndLoad();
  // The members changed: the clusters' enabled states follow them.
  m_pRoot->RefreshEnabled();
  EndDefer();
  SetModified();
  return ok ? TRUE : FALSE;
}

BOOL CPanel::WritePanelDataRecord(CFile* file) {
  try {
    const ULONGLONG p0 = file->GetPosition();
    WriteRecordHeader(file, GUID_NULL, 0);
    const ULONGLONG p1 = file->GetPosition();
    if (!Save(file)) {
      SeekTo(file, p0);
      return FALSE;
    }
    const ULONGLONG p2 = file->GetPosition();
    if (p2 > p1) {
      if (p2 - p1 > 0xFFFFFFFFull || !SeekTo(file, p0)) return FALSE;
      WriteRecordHeader(file, GUID_PanelDataRecord, static_cast<std::uint32_t>(p2 - p1));
      return SeekTo(file, p2) ? TRUE : FALSE;
    }
    return SeekTo(file, p0) ? TRUE : FALSE;
  } catch (const CException&) {
    return FALSE;
  }
}

BOOL CPanel::WriteHostValueRecord(CFile* file) {
  ULONGLONG p0 = 0;
  try {
    p0 = file->GetPosition();
    const int current = m_pHost ? m_pHost->GetCurrentTrack() : 0;
    WriteRecordHeader(file, GUID_PanelHostValueRecord, 4);
    WritePanelInt(file, current);
    return TRUE;
  } catch (const CException&) {
    try {
      SeekTo(file, p0);
    } catch (const CException&) {
    }
    return FALSE;
  }
}

BOOL CPanel::WritePanelFile(CFile* file) {
  try {
    WritePanelGuid(file, GUID_PanelLayoutSignature);
  } catch (const CException&) {
    return FALSE;
  }
  if (!WriteHostValueRecord(file) || !WritePanelDataRecord(file)) return FALSE;
  try {
    WriteRecordHeader(file, GUID_PanelLayoutEnd, 0);
  } catch (const CException&) {
    return FALSE;
  }
  return TRUE;
}

BOOL CPanel::SaveToFile(const char* path) {
  if (path == nullptr || *path == 0) return FALSE;
  CMemFile file;
  if (!WritePanelFile(&file)) return FALSE;
  const auto size = static_cast<std::size_t>(file.GetLength());
  BYTE* bytes = file.Detach();
  const int error = kv::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes), size), 0644);
  std::free(bytes);
  return error == 0 ? TRUE : FALSE;
}
