// Copy, cut, delete and paste as the document builds them: their identities, start values and
// least behaviour. Their dialogs and working code come with the edit commands.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/properties/property.h"
#include "app/selection/selection.h"
#include "app/undo/command.h"
#include "core/xtime.h"

class CSeq;

// The copy options: seven switches, all on.
class CCmdCopyProps {
 public:
  CCmdCopyProps();
  std::array<CPropBool, 7> m_options;
  // Lives for the whole run; the copy dialog works on it, so choices carry over.
  static CCmdCopyProps& Global();
};

class CCmdCopy : public CCommand,
                 public CCmdCopyProps,
                 public IForEachEvent,
                 public IForEachTrack,
                 public IForEachTempo,
                 public IForEachMeter,
                 public IForEachMarker {
 public:
  explicit CCmdCopy(CSeq* seq);
  std::string GetScriptName() override { return "EditCopy40"; }
  UINT GetCommandId() override { return 57634; }
  BOOL RunInteractive(CSelection* selection) override;
  BOOL CheckParameters(CSelection*, CDuperSwapper*) override { return TRUE; }
  int Visit(CSelection*, CStream*, int) override { return kVisitNext; }
  int Visit(CSelection*, CTrack*) override { return kVisitNext; }
  int Visit(CSelection*, int) override { return kVisitNext; }
  // Keeps an option on only where the global options have it on as well (after the dialog's OK).
  void MergeGlobalOptions();

  std::array<CXTime, 3> m_times;
  std::array<std::uint32_t, 5> m_work{};
};

// Nine switches: on, on, on, on, on, on, off, on, off.
class CCmdCutOrDeleteProps {
 public:
  CCmdCutOrDeleteProps();
  std::array<CPropBool, 9> m_options;
};

class CCmdCutOrDelete : public CCommand,
                        public CCmdCutOrDeleteProps,
                        public IForEachEvent,
                        public IForEachStream,
                        public IForEachTrack,
                        public IForEachTempo,
                        public IForEachMeter,
                        public IForEachMarker {
 public:
  CCmdCutOrDelete(BOOL cut, CSeq* seq);
  BOOL RunInteractive(CSelection* selection) override;
  int Visit(CSelection*, CStream*, int) override { return kVisitNext; }
  int Visit(CSelection*, CStream*) override { return kVisitNext; }
  int Visit(CSelection*, CTrack*) override { return kVisitNext; }
  int Visit(CSelection*, int) override { return kVisitNext; }
  BOOL IsCut() const { return m_bCut; }
  BOOL GetSwapFlag() const { return m_bSwapFlag; }

  BOOL m_bCut;
  std::array<CXTime, 5> m_times;
  std::uint32_t m_counter = 0;
  std::array<std::uint32_t, 4> m_work{};
};

class CCmdCut : public CCmdCutOrDelete {
 public:
  explicit CCmdCut(CSeq* seq) : CCmdCutOrDelete(TRUE, seq) {}
  std::string GetScriptName() override { return "EditCut40"; }
  UINT GetCommandId() override { return 57635; }
};

class CCmdDelete : public CCmdCutOrDelete {
 public:
  explicit CCmdDelete(CSeq* seq) : CCmdCutOrDelete(FALSE, seq) {}
  std::string GetScriptName() override { return "EditDelete40"; }
  UINT GetCommandId() override { return 32800; }
};

// Paste is an undo action of its own that the handler runs itself.
class CCmdPaste : public CUndoAction {
 public:
  static constexpr int kOptionCount = 27;
  // The menu's start values, in the constructor's order.
  static constexpr std::array<int, kOptionCount> kMenuOptions = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1,
                                                                 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0};
  CCmdPaste(CSeq* seq, const std::array<int, kOptionCount>& options);
  std::string GetName() override;
  // Shows the paste dialog and pastes; FALSE when cancelled or failed.
  virtual BOOL Run(CSelection* selection);
  BOOL Undo() override { return FALSE; }
  BOOL Redo() override { return FALSE; }
  const std::array<int, kOptionCount>& GetOptions() const { return m_options; }

 private:
  CSeq* m_pSeq;
  std::array<int, kOptionCount> m_options;
};

namespace kv::edit {
// Whether the clipboard holds sequence data the selection can take. The default asks the
// sequence clipboard's owner; tests and the clipboard layer install theirs.
BOOL CanPaste(CSelection* selection);
void InstallCanPaste(BOOL (*test)(CSelection* selection));
}  // namespace kv::edit
