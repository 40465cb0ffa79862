#include "app/undo/cropclips.h"

#include <vector>

#include "app/undo/duperswapper.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"

namespace {
// The visible start read through the converter of the sequence whose tempo changed.
bool StartsBeforeZero(CStream* stream, ITimeConvert* converter) {
  CXTime visible = stream->GetOffsetStart();
  visible.ComPtrAssign(converter);
  visible.ConvertToSeconds(nullptr);
  return XTimeValueIsNegative(visible.GetValue());
}
}  // namespace

void CropClipsBeforeZero(CSeq* seq, CDuperSwapper* snapshot) {
  if (seq == nullptr || seq->GetTimeServer() == nullptr) return;
  ITimeConvert* converter = seq->GetTimeServer();
  CSeq* source = snapshot != nullptr && snapshot->GetProjectSeq() != nullptr ? snapshot->GetProjectSeq() : seq;
  std::vector<CStream*> late;
  auto* tracks = source->GetChildren();
  for (int t = 0; t < tracks->GetCount(); ++t) {
    KVArray<CStream*>* streams = tracks->GetItem(t)->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      if (stream->GetClipPtr() != nullptr && StartsBeforeZero(stream, converter)) late.push_back(stream);
    }
  }
  for (CStream* stream : late) {
    CStream* target = snapshot != nullptr ? snapshot->DupeStream(stream) : stream;
    if (target == nullptr) continue;
    // The start offset that puts the visible start at zero, in the offset's own form.
    CXTime start = target->GetStart();
    start.ComPtrAssign(converter);
    CXTime offset = (-start).InFormOf(target->GetStartOffset());
    target->SetStartOffset(offset);
  }
}
