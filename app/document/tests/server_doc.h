// The real automation server behind an audio document, for the document's tests.
#pragma once

#include <gtest/gtest.h>

#include "app/shell/valuehelpers.h"
#include "audio/base/auddocument.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "automation/automation_doc.h"
#include "automation/guids.h"
#include "core/tests/audio_fakes.h"
#include "platform/com/runtime.h"

namespace kvtest {

class ServerAudDocument final : public CAudDocument {
 public:
  ServerAudDocument() {
    kv::CreateComInstance<CAutomationDoc>(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&raw));
  }
  ~ServerAudDocument() override {
    if (raw != nullptr) raw->Release();
  }
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return KVComPtr<IAutomationDoc>(raw); }
  IAutomationDoc* raw = nullptr;
  kvtest::CountingGraph graph;
};

// The server behind the sequence, on the sequence's time server as the engine hands it over.
inline ServerAudDocument* AttachServer(CSeq* seq) {
  auto* audio = new ServerAudDocument();
  EXPECT_NE(audio->raw, nullptr);
  seq->m_pAudDoc = audio;
  audio->raw->SetTimeServer(seq->GetTimeServer());
  return audio;
}

// A new track with a gain envelope bound to a group of the server; its connection ID's first
// field is idBase + index.
inline CStream* BoundGainEnvelope(CSeq* seq, int index, int containerNumber, DWORD idBase) {
  CTrack* track = CTrack::Create(seq, index, 0);
  CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
  const GUID none{};
  EXPECT_EQ(stream->SetEnvelopeTarget(&CONTAINER_TRACK, containerNumber, &none, &kv::param::kGainA, 0xFFFFFFFF,
                                      &CATEGORY_MIXER, &none, FALSE),
            S_OK);
  GUID id{};
  id.Data1 = idBase + static_cast<DWORD>(index);
  stream->GetEnvelopeConnection()->SetID(&id);
  EXPECT_EQ(stream->GetEnvelopeConnection()->BindToConnectionGroup(), S_OK);
  return stream;
}

}  // namespace kvtest
