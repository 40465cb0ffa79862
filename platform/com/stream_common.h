// Pieces shared by the layer's stream implementations (not for the calling code).
#pragma once

#include "platform/com/stream.h"

namespace kv::detail {
// IStream::CopyTo in terms of Read and Write on the two streams.
HRESULT CopyStream(IStream* from, IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* cbRead, ULARGE_INTEGER* cbWritten);
// The position that Seek(move, origin) gives from current and size; STG_E_INVALIDFUNCTION for an
// unknown origin or a position before the start.
HRESULT SeekTarget(ULONGLONG current, ULONGLONG size, LARGE_INTEGER move, DWORD origin, ULONGLONG* target);
}  // namespace kv::detail
