#include "edit/transforms/transformcmds.h"

#include "app/undo/undoaction.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "edit/standin.h"

namespace {
CXTime OnServer(CSeq* seq) { return CXTime(seq != nullptr ? seq->GetTimeServer() : nullptr, TIME{0}); }
CPropXTime ZeroTime(CSeq* seq) { return CPropXTime(OnServer(seq)); }
}  // namespace

BOOL CDialogCommand::RunInteractive(CSelection*) { return kv::edit::StandInDialog(GetName()); }

CCmdSlide::CCmdSlide(CSeq* seq) : m_time1(OnServer(seq)), m_time2(OnServer(seq)) {}

CCmdLength::CCmdLength(CSeq* seq) : m_time1(OnServer(seq)), m_time2(OnServer(seq)) {}

CCmdRetrograde::CCmdRetrograde(CSeq* seq) : m_time1(OnServer(seq)), m_time2(OnServer(seq)) {}

CCmdFitToTime::CCmdFitToTime(CSeq* seq)
    : m_target(ZeroTime(seq)), m_times{OnServer(seq), OnServer(seq), OnServer(seq), OnServer(seq)} {}

CCmdInsertTimeProps::CCmdInsertTimeProps(CSeq* seq) : m_position(ZeroTime(seq)) {}

CCmdInsertTime::CCmdInsertTime(CSeq* seq) : CCmdInsertTimeProps(seq), m_time(OnServer(seq)) {}
