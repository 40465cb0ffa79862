// A run of in-place effects, each behind a joint of the host's (a pin that passes each block on
// unchanged), goes through one loop of the host's instead of every stage calling the next inside
// its own Receive. Each stage passes the joint after it itself, reading the joint's route as the
// joint's own Receive would, so a block's way from one effect to the next is one call. Both sides
// answer these interfaces on their pins and find each other when they connect; a pin that answers
// neither gets its blocks delivered as always.
//
// Each gate of the run is passed before the one in front of it ends its pass, so a stop or
// disconnect waits for a block at the stage it changes, as it would for a nested delivery.
#pragma once

#include <atomic>

#include "platform/media/baseclasses.h"
#include "platform/win/streamgate.h"

KV_GUID(IID_IInPlaceStage, 0xCB25A5EB, 0xF5B1, 0x40F8, 0x87, 0x7C, 0xDD, 0xB6, 0x09, 0xE1, 0x52, 0x8C);
KV_GUID(IID_IInPlaceJoint, 0xB68733AA, 0xD595, 0x422F, 0xA2, 0xFF, 0x89, 0xF1, 0x35, 0xB8, 0x24, 0xC9);

class IInPlaceStage;

// What a stage gives back: two words, so it comes back in registers, not through memory.
struct InPlaceStep {
  // The gate of the joint after the stage, passed: the block goes on to next, the stage that
  // joint's route leads to. Null when the stage delivered the block itself (or stopped it) and hr
  // is its final result.
  CStreamGate* gate;
  union {
    IInPlaceStage* next;
    HRESULT hr;
  };

  static InPlaceStep Done(HRESULT result) {
    InPlaceStep s{nullptr, {nullptr}};
    s.hr = result;
    return s;
  }
  static InPlaceStep Go(CStreamGate* passed, IInPlaceStage* to) { return InPlaceStep{passed, {to}}; }
};

// A joint's route as a stage in front of it reads it: under gate passed, stage is the stage the
// joint's blocks go to now, null when they go anywhere else. The joint keeps it for its life.
struct InPlaceRoute {
  explicit InPlaceRoute(CStreamGate* joint) : gate(joint) {}
  CStreamGate* const gate;
  std::atomic<IInPlaceStage*> stage{nullptr};
};

// The input pin of an in-place effect on the plug-in base.
class IInPlaceStage : public IUnknown {
 public:
  // The pin's Receive, entered with the gate of the joint in front of it passed (ended here once
  // the pin's own is passed). When the transformed block would go on to a joint whose route leads
  // to a stage: Go with that joint's gate passed and its stage, the block not delivered. Otherwise
  // Done with what Receive returns, the block delivered (or stopped) as Receive does it.
  virtual InPlaceStep PassInPlace(IMediaSample* sample, CStreamGate* joint) = 0;

  // The code behind the stage, as an address of its module's own: a stage passes a block on to
  // one of its own module's without going back to the host, in direct calls.
  const void* Module() const { return module_; }

 protected:
  explicit IInPlaceStage(const void* module) : module_(module) {}
  ~IInPlaceStage() = default;

 private:
  const void* const module_;
};

// A pin of the host's that hands each block on as it came; its result is S_OK for any success
// after it and a failure as it is, so a run's caller can give the run's result for every joint.
class IInPlaceJoint : public IUnknown {
 public:
  virtual InPlaceRoute* Route() = 0;

 protected:
  ~IInPlaceJoint() = default;
};
