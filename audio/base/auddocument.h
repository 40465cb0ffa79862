// CAudDocument: what the sequencer core uses of a project's audio document in the engine.
//
// The sequence creates and owns its audio document (null for a sequence made without audio).
// The engine's document implements these entries; called on the user-interface thread.
#pragma once

#include "automation/automation.h"
#include "audio/engine/audfiltergraph.h"
#include "core/kvcomptr.h"

class CAudDocument {
 public:
  virtual ~CAudDocument() = default;

  // The document's filter graph with a reference added.
  virtual KVComPtr<IAudFilterGraph> GetFilterGraph() = 0;
  // The document's automation document with a reference added, null when it has none.
  virtual KVComPtr<IAutomationDoc> GetAutomationDocument() const = 0;
};
