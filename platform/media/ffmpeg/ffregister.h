// The FFmpeg filters as classes of the media layer's in-process server: the decoders that
// intelligent connect finds through the filter mapper by media type and merit, and the
// compressors listed under the two compressor categories.
#pragma once

#include <span>

#include "platform/media/plugin/plugin.h"

namespace kv::media {

struct FFmpegClass {
  const CLSID* clsid;
  const char* name;
  HRESULT (*create)(IUnknown* outer, REFIID iid, void** ppv);
};
// Every class the server makes; a compressor whose encoder the library lacks is left out.
std::span<const FFmpegClass> FFmpegClasses();
// The decoders with their merit and pin types, the compressors in their categories (with the
// audio category's "PCM", which makes nothing: the sound stays as it is). The first failure.
HRESULT RegisterFFmpegFilters(IFilterMapper2* mapper);
// Removes what RegisterFFmpegFilters wrote; entries already missing are no failure.
HRESULT UnregisterFFmpegFilters(IFilterMapper2* mapper);

}  // namespace kv::media
