// Moving an automation envelope to another parameter as one undo step: the source envelope's
// shapes go into the target's envelope (made when the target has none) and the source goes.
#pragma once

#include <string>

#include "app/undo/command.h"

class CSeq;
class CSelection;
class CStream;
struct CEnvelopeInfo;

class CCmdAssignEnvelope : public CCommand {
 public:
  // The records stay the caller's and must live until the command has run; it points their
  // envelopes at the working copies.
  CCmdAssignEnvelope(CSeq* seq, CEnvelopeInfo& source, CEnvelopeInfo& target);

  std::string GetName() override;
  std::string GetScriptName() override { return "N/A"; }
  UINT GetCommandId() override { return 0; }
  // Clears a selection that holds more than envelopes, then runs; TRUE when the command is done.
  BOOL RunOnSelection(CSelection* selection);
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;

 private:
  CEnvelopeInfo& m_source;
  CEnvelopeInfo& m_target;
  CSeq* m_pSeq;
  CStream* m_pCreated = nullptr;
  bool m_bAimLater = false;
};
