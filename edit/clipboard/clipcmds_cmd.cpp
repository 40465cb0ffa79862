#include "edit/clipboard/clipcmds.h"

#include "app/document/seqclipboard.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "edit/standin.h"

namespace {
CXTime OnServer(CSeq* seq) { return CXTime(seq != nullptr ? seq->GetTimeServer() : nullptr, TIME{0}); }
}  // namespace

CCmdCopyProps::CCmdCopyProps() { m_options.fill(CPropBool(1)); }

CCmdCopyProps& CCmdCopyProps::Global() {
  static CCmdCopyProps global;
  return global;
}

CCmdCopy::CCmdCopy(CSeq* seq) : m_times{OnServer(seq), OnServer(seq), OnServer(seq)} {}

BOOL CCmdCopy::RunInteractive(CSelection*) { return kv::edit::StandInDialog("Kopieren"); }

void CCmdCopy::MergeGlobalOptions() {
  const CCmdCopyProps& global = Global();
  for (size_t i = 0; i < m_options.size(); ++i) {
    if (global.m_options[i].m_value == 0) m_options[i].m_value = 0;
  }
}

CCmdCutOrDeleteProps::CCmdCutOrDeleteProps() {
  static constexpr int kStart[9] = {1, 1, 1, 1, 1, 1, 0, 1, 0};
  for (size_t i = 0; i < m_options.size(); ++i) m_options[i] = CPropBool(kStart[i]);
}

CCmdCutOrDelete::CCmdCutOrDelete(BOOL cut, CSeq* seq)
    : m_bCut(cut ? TRUE : FALSE), m_times{OnServer(seq), OnServer(seq), OnServer(seq), OnServer(seq), OnServer(seq)} {
  m_bSwapFlag = FALSE;
}

BOOL CCmdCutOrDelete::RunInteractive(CSelection*) { return kv::edit::StandInDialog(m_bCut ? "Ausschneiden" : "Löschen"); }

CCmdPaste::CCmdPaste(CSeq* seq, const std::array<int, kOptionCount>& options) : m_pSeq(seq), m_options(options) {}

std::string CCmdPaste::GetName() { return kv::undo::ResourceName(57637, "Einfügen"); }

BOOL CCmdPaste::Run(CSelection*) { return kv::edit::StandInDialog("Einfügen"); }

namespace kv::edit {
namespace {
BOOL DefaultCanPaste(CSelection* selection) {
  return selection != nullptr && CSeqClipboard::Get().HasData() ? TRUE : FALSE;
}
BOOL (*g_canPaste)(CSelection*) = &DefaultCanPaste;
}  // namespace

BOOL CanPaste(CSelection* selection) { return g_canPaste(selection); }
void InstallCanPaste(BOOL (*test)(CSelection*)) { g_canPaste = test != nullptr ? test : &DefaultCanPaste; }
}  // namespace kv::edit
