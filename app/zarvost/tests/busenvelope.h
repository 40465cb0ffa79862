// A shown envelope of the first main bus for the projects of the program tests: one linear shape.
#pragma once

#include <gtest/gtest.h>

#include "app/document/korvantadoc.h"
#include "core/tests/stream_fixture.h"

namespace kvprogram {

// The shape runs from `from` for `seconds` seconds, from v0 to v1, on `parameter` of the mixer.
inline void AddMainBusEnvelope(CSeq* seq, GUID parameter, double from, double seconds, double v0, double v1) {
  if (seq->GetTrack(2047) == nullptr) CKorvantaDoc::CreateMainsTrack(seq);
  CTrack* buses = seq->GetTrack(2047);
  ASSERT_NE(buses, nullptr);
  CStream* stream = CStream::Create(buses, 1, CStream::kClipStream);
  ASSERT_NE(stream, nullptr);
  stream->SetShown(1);
  GUID container = CONTAINER_MAIN, none = GUID_NULL, category = CATEGORY_MIXER;
  ASSERT_TRUE(
      SUCCEEDED(stream->SetEnvelopeTarget(&container, 0, &none, &parameter, kAnyParameter, &category, &none, TRUE)));
  ITimeConvert* converter = seq->GetTimeConverter();
  CXTime start(converter, XTimeUTicks{0}), length(converter, XTimeUTicks{0});
  start.SetSeconds(from);
  length.SetSeconds(seconds);
  CEvent shape = kvtest::ShapeEvent(converter, start, length, v0, v1, kCurveLinear);
  ASSERT_TRUE(stream->InsertEventAt(0, &shape));
}

}  // namespace kvprogram
