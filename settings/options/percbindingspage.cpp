#include "settings/options/percbindingspage.h"

#include <vector>

#include "core/layouts.h"

const CLSID CPercussionBindingsPropPage::kClassId = {0x5B525600, 0x39B9, 0x11D0, {0xBB, 0xF3, 0x00, 0xAA, 0x00, 0xA8, 0x64, 0xA5}};

namespace {

// The longest packed form: the default and one entry for each of the 128 notes.
constexpr std::uint32_t kMaxPackedSize = 7 + 5 * 128;

}  // namespace

HRESULT CPercussionBindingsPropPage::GetClassID(CLSID* id) {
  if (id == nullptr) return E_POINTER;
  *id = kClassId;
  return S_OK;
}

HRESULT CPercussionBindingsPropPage::Save(IStream* stream, BOOL clearDirty) {
  if (stream == nullptr) return E_POINTER;
  if (m_pLayout == nullptr) return E_UNEXPECTED;
  if (HRESULT hr = CGenPropertyPage::Save(stream, clearDirty); FAILED(hr)) return hr;
  const std::uint32_t size = static_cast<std::uint32_t>(m_pLayout->GetPackedSize());
  std::vector<BYTE> bytes(4 + size);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(size >> (8 * i));
  m_pLayout->Pack(bytes.data() + 4);
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT CPercussionBindingsPropPage::Load(IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  if (m_pLayout == nullptr) return E_UNEXPECTED;
  if (HRESULT hr = CGenPropertyPage::Load(stream); FAILED(hr)) return hr;
  BYTE length[4] = {};
  ULONG read = 0;
  if (FAILED(stream->Read(length, 4, &read)) || read != 4) return E_FAIL;
  const std::uint32_t size = length[0] | (length[1] << 8) | (length[2] << 16) | (std::uint32_t{length[3]} << 24);
  if (size > kMaxPackedSize) return E_FAIL;
  std::vector<BYTE> packed(size);
  if (size > 0 && (FAILED(stream->Read(packed.data(), size, &read)) || read != size)) return E_FAIL;
  // The entry count must fill the length exactly.
  if (size < 7 || size != 7 + 5 * static_cast<std::uint32_t>(packed[5] | (packed[6] << 8))) return E_FAIL;
  // Tried on a copy first: a refused entry leaves the edited layout as it was.
  CPercLayout* trial = CPercLayout::Create();
  if (trial == nullptr) return E_OUTOFMEMORY;
  const int taken = trial->Unpack(packed.data(), size);
  CPercLayout::Destroy(trial);
  if (taken == 0) return E_FAIL;
  return m_pLayout->Unpack(packed.data(), size) != 0 ? S_OK : E_FAIL;
}

HRESULT CPercussionBindingsPropPage::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  if (HRESULT hr = CGenPropertyPage::GetSizeMax(size); FAILED(hr)) return hr;
  size->QuadPart += 4 + (m_pLayout != nullptr ? static_cast<ULONGLONG>(m_pLayout->GetPackedSize()) : 0);
  return S_OK;
}
