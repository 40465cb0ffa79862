#include "settings/export/wmaexport.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "app/views/shellwnds.h"
#include "audio/base/audevent.h"
#include "base/strres.h"
#include "base/waitcursor.h"
#include "core/seq.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "platform/win/path.h"
#include "settings/export/besideprogram.h"
#include "settings/export/msaudiooptionsdlg.h"

namespace {

constexpr UINT kIdsNoLibrary = 105, kIdsEncodingFailed = 16960;

void RegisterStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {kIdsNoLibrary, "Windows-Media DLL konnte nicht geladen werden."},
        {kIdsEncodingFailed, "Audio kann nicht exportiert werden, weil bei der Kodierung ein Fehler aufgetreten ist.\nEventuell ist "
                             "das gewählte Ausgabeformat nicht zu diesem Encoder kompatibel."}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

// UTF-8 to UTF-16 with the terminator; false when it is not UTF-8 or longer than `limit`.
bool ToUtf16(const char* text, std::size_t limit, std::u16string* out) {
  out->clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
  while (*p != 0) {
    char32_t c = *p;
    int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0) return false;
    if (more > 0) c &= (0x3F >> more);
    ++p;
    for (int i = 0; i < more; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      c = (c << 6) | (*p & 0x3F);
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
    if (out->size() > limit) return false;
  }
  return true;
}

}  // namespace

CWmaWriter::CWmaWriter(const char* libraryPath, Progress progress) : m_progress(std::move(progress)) {
  if (!m_progress) {
    m_progress = [](int done, int total, const char* text) {
      return ShowPercentDone(AfxGetMainWnd(), done, total, text, kPercentDoneCancel);
    };
  }
  const std::string path = libraryPath != nullptr ? libraryPath : ModuleBesideProgram(kWmaWriterFile);
  m_module = ::LoadLibraryA(path.c_str());
  if (m_module == nullptr) return;
  m_create = reinterpret_cast<kv::wma::CreateWriter>(::GetProcAddress(m_module, kv::wma::kCreateWriterExport));
  if (m_create == nullptr) {
    ::FreeLibrary(m_module);
    m_module = nullptr;
  }
}

CWmaWriter::~CWmaWriter() {
  if (m_writer != nullptr) {
    m_writer->Flush();
    m_writer->Release();
    m_writer = nullptr;
  }
  if (m_reader) m_reader->Close();
  m_reader.reset();
  if (m_module != nullptr) ::FreeLibrary(m_module);
}

HRESULT CWmaWriter::Open(const char* source, const char* target, DWORD bitRate, DWORD sampleRate, DWORD channels) {
  m_reader = std::make_unique<CMmioWaveReader>();
  std::u16string wide;
  if (!ToUtf16(target, 2048, &wide)) return E_UNEXPECTED;
  if (m_reader->Open(source) != 1) return E_FAIL;
  if (m_create == nullptr) return E_FAIL;
  HRESULT hr = m_create(wide.c_str(), &m_writer);
  if (FAILED(hr)) return hr;
  if (m_writer == nullptr) return E_UNEXPECTED;
  hr = m_writer->SetInputFormat(m_reader->GetFormat());
  if (SUCCEEDED(hr)) hr = m_writer->SetOutputFormat(bitRate, sampleRate, channels, 0);
  if (FAILED(hr)) {
    m_writer->Release();
    m_writer = nullptr;
  }
  return hr;
}

HRESULT CWmaWriter::SetAttribute(const WmaAttribute& attribute) {
  if (m_writer == nullptr) return E_UNEXPECTED;
  std::u16string name;
  if (!ToUtf16(attribute.name, 1024, &name)) return E_INVALIDARG;
  const char* value = attribute.value != nullptr ? attribute.value : "";
  if (attribute.type == kv::wma::kAttributeText) {
    std::u16string text;
    if (!ToUtf16(value, 8192, &text)) return E_INVALIDARG;
    return m_writer->SetAttribute(name.c_str(), attribute.type, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  }
  if (attribute.type == kv::wma::kAttributeNumber) {
    const std::int32_t number = static_cast<std::int32_t>(std::atol(value));
    return m_writer->SetAttribute(name.c_str(), attribute.type, reinterpret_cast<const BYTE*>(&number), 4);
  }
  return m_writer->SetAttribute(name.c_str(), attribute.type, reinterpret_cast<const BYTE*>(value),
                                static_cast<DWORD>(std::strlen(value)));
}

HRESULT CWmaWriter::Encode() {
  if (m_writer == nullptr || !m_reader) return E_UNEXPECTED;
  const DWORD total = m_reader->GetDataSize();
  std::vector<BYTE> piece(kPieceSize);
  HRESULT hr = S_OK;
  {
    kv::CWaitCursorScope wait;
    for (DWORD done = 0; done < total;) {
      const DWORD length = std::min(kPieceSize, total - done);
      if (m_reader->Read(done, length, piece.data()) != 1) {
        hr = E_FAIL;
        break;
      }
      hr = m_writer->WriteSamples(piece.data(), length);
      if (FAILED(hr)) break;
      // A cancel stops the encoding.
      if (!m_progress(static_cast<int>(done), static_cast<int>(total), "Encoding")) {
        hr = E_ABORT;
        break;
      }
      done += length;
    }
  }
  m_progress(0, 0, "");
  return hr;
}

HRESULT CWmaWriter::Close() {
  if (m_writer == nullptr) return S_OK;
  const HRESULT hr = m_writer->Flush();
  if (FAILED(hr)) return hr;
  m_writer->Release();
  m_writer = nullptr;
  return S_OK;
}

HRESULT ExportWmaFile(const CMSAudioOptionsDlg& options, const char* source, const char* target, const char* libraryPath,
                      CWmaWriter::Progress progress) {
  HRESULT hr = S_OK;
  {
    CWmaWriter writer(libraryPath, std::move(progress));
    if (!writer.HasEntryPoint()) {
      hr = E_FAIL;
    } else {
      const DWORD channels = options.m_stereo ? 2 : 1;
      hr = writer.Open(source, target, static_cast<DWORD>(options.m_bitRate) * 1000, static_cast<DWORD>(WmaRateOfCode(options.m_rateCode)),
                       channels);
      const WmaAttribute attributes[] = {{"Title", 1, options.m_title.GetString()},
                                         {"Author", 1, options.m_author.GetString()},
                                         {"Description", 1, options.m_description.GetString()},
                                         {"Rating", 1, options.m_rating.GetString()},
                                         {"Copyright", 1, options.m_copyright.GetString()}};
      for (const WmaAttribute& attribute : attributes) {
        if (SUCCEEDED(hr)) hr = writer.SetAttribute(attribute);
      }
      if (SUCCEEDED(hr)) hr = writer.Encode();
      if (SUCCEEDED(hr)) hr = writer.Close();
    }
  }
  if (hr == E_ABORT && target != nullptr) ::unlink(target);
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

int ExportMixdownToWindowsMedia(const char* source, const char* target, const tWAVEFORMATEX* format, CSeq* seq) {
  RegisterStrings();
  CMSAudioOptionsDlg options(AfxGetMainWnd());
  if (seq != nullptr) {
    options.m_title = seq->m_title;
    options.m_author = seq->m_author;
    options.m_description = seq->m_description;
    options.m_copyright = seq->m_copyright;
  }
  options.m_rating = "";
  options.m_stereo = format != nullptr && format->nChannels > 1 ? 1 : 0;
  if (options.DoModal() != IDOK) return 0;
  const HRESULT hr = ExportWmaFile(options, source, target);
  if (SUCCEEDED(hr)) return 1;
  if (hr != E_ABORT) {
    AfxMessageBox(kv::ui::LoadResString(hr == E_FAIL ? kIdsNoLibrary : kIdsEncodingFailed).GetString(), MB_OK | MB_ICONEXCLAMATION);
  }
  return 0;
}
