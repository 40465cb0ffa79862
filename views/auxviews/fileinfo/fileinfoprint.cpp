// Printing the file information: a header on every page, the labelled texts and a rule on page
// 1, and the comment wrapped across as many pages as it needs.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/appsettings.h"
#include "app/views/printpreview.h"
#include "core/seq.h"
#include "platform/ui/afxprint.h"
#include "platform/ui/app.h"
#include "platform/ui/gdi.h"
#include "platform/ui/mdi.h"
#include "platform/ui/resource.h"
#include "views/auxviews/fileinfo/fileinfoview.h"

namespace {

constexpr UINT kIdsHeader = 16670;
constexpr UINT kIdsPrintFace = 16674;
constexpr UINT kIdsValueColumn = 16720;
constexpr UINT kPrintLabelIds[6] = {16676, 16677, 16678, 16679, 16680, 16681};
// The framework's preview bar.
constexpr UINT kPreviewBar = 30721;
constexpr std::size_t kSpaceReach = 18;

bool Japanese() { return kv::app::Settings().IsJapanese(); }

void RegisterPrintResources() {
  static bool done = false;
  if (done) return;
  done = true;
  kv::fileinfo::RegisterStrings();
  kv::views::RegisterPreviewBar(kPreviewBar);
}

// The length of the UTF-8 character at `pos`.
std::size_t CharLength(std::string_view text, std::size_t pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::min(n, text.size() - pos);
}

// Closing marks that may not start a line, and opening marks and currency signs that may not end
// one.
constexpr std::string_view kNoStart[] = {"、", "。", "，", "．", "・", "：", "；", "？", "！", "）", "」", "』", "】",
                                         "〕", "〉", "》", "］", "｝", "ー", "ぁ", "ぃ", "ぅ", "ぇ", "ぉ", "っ", "ゃ",
                                         "ゅ", "ょ", "ァ", "ィ", "ゥ", "ェ", "ォ", "ッ", "ャ", "ュ", "ョ", "゛", "゜",
                                         ")",  "]",  "}",  ",",  ".",  "!",  "?",  ":",  ";"};
constexpr std::string_view kNoEnd[] = {"（", "「", "『", "【", "〔", "〈", "《", "［", "｛", "＄", "￥", "￡",
                                       "(",  "[",  "{",  "$",  "\\"};

bool Among(std::string_view c, const std::string_view* table, std::size_t count) {
  return std::find(table, table + count, c) != table + count;
}

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// The end of the line break at `pos`: "\r\n", "\r" or "\n".
std::size_t PastBreak(std::string_view text, std::size_t pos) {
  if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') return pos + 2;
  return pos + 1;
}

kv::fileinfo::CommentLine WesternLine(std::string_view text, std::size_t pos, int limit,
                                      const std::function<int(std::string_view)>& width) {
  kv::fileinfo::CommentLine line;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  line.begin = line.end = line.next = pos;
  std::size_t at = pos;
  while (at < text.size()) {
    if (IsBreak(text[at])) {
      line.paragraph = true;
      line.next = PastBreak(text, at);
      return line;
    }
    std::size_t wordEnd = at;
    while (wordEnd < text.size() && text[wordEnd] != ' ' && !IsBreak(text[wordEnd])) ++wordEnd;
    if (wordEnd > at) {
      // The first word stands on the line however wide it is.
      if (line.end > line.begin && width(text.substr(line.begin, wordEnd - line.begin)) >= limit) return line;
      line.end = line.next = wordEnd;
    }
    at = wordEnd;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at > wordEnd) line.next = at;
  }
  line.next = text.size();
  return line;
}

kv::fileinfo::CommentLine JapaneseLine(std::string_view text, std::size_t pos, int limit,
                                       const std::function<int(std::string_view)>& width) {
  kv::fileinfo::CommentLine line;
  line.begin = pos;
  std::vector<std::size_t> starts;  // of the characters taken
  std::size_t at = pos;
  while (at < text.size() && !IsBreak(text[at])) {
    const std::size_t next = at + CharLength(text, at);
    if (!starts.empty() && width(text.substr(pos, next - pos)) >= limit) break;
    starts.push_back(at);
    at = next;
  }
  if (at >= text.size() || IsBreak(text[at])) {
    line.end = at;
    line.paragraph = at < text.size();
    line.next = at < text.size() ? PastBreak(text, at) : text.size();
    return line;
  }
  // The line is full before `at`: at a space among its last characters, else where the marks allow.
  for (std::size_t k = starts.size(); k-- > 0 && starts.size() - k <= kSpaceReach;) {
    if (text[starts[k]] == ' ' && k > 0) {
      line.end = starts[k];
      line.next = starts[k] + 1;
      return line;
    }
  }
  std::size_t cut = starts.size();  // the line holds starts[0 .. cut)
  auto charAt = [&](std::size_t k) {
    const std::size_t begin = k < starts.size() ? starts[k] : at;
    return text.substr(begin, CharLength(text, begin));
  };
  while (cut > 1 && (Among(charAt(cut), kNoStart, std::size(kNoStart)) ||
                     Among(charAt(cut - 1), kNoEnd, std::size(kNoEnd)))) {
    --cut;
  }
  line.end = line.next = cut < starts.size() ? starts[cut] : at;
  return line;
}

}  // namespace

namespace kv::fileinfo {

CommentLine NextCommentLine(std::string_view text, std::size_t pos, int limit,
                            const std::function<int(std::string_view)>& width, bool japanese) {
  if (pos >= text.size()) return CommentLine{text.size(), text.size(), text.size(), false};
  return japanese ? JapaneseLine(text, pos, limit, width) : WesternLine(text, pos, limit, width);
}

}  // namespace kv::fileinfo

BOOL CFileInfoView::OnPreparePrinting(CPrintInfo* info) {
  RegisterPrintResources();
  m_nPagesLaidOut = 0;
  m_nLastPage = kUnknownLastPage;
  info->SetMaxPage(65535);
  return DoPreparePrinting(info);
}

void CFileInfoView::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
  RegisterPrintResources();
  // Edits typed since the last commit are printed too.
  CommitTexts();
  const CString face = kv::doc::Text(kIdsPrintFace, "Times New Roman");
  LOGFONTA font{};
  font.lfHeight = -::MulDiv(12, dc->GetDeviceCaps(LOGPIXELSY), 72);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = static_cast<BYTE>(Japanese() ? kv::app::kShiftJisCharset : 0);
  std::strncpy(font.lfFaceName, face.GetString(), sizeof font.lfFaceName - 1);
  m_printFont.DeleteObject();
  m_bContinuePrinting = m_printFont.CreateFontIndirect(&font) ? TRUE : FALSE;
  info->m_bContinuePrinting = m_bContinuePrinting;
  CView::OnBeginPrinting(dc, info);
}

void CFileInfoView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  CView::OnPrepareDC(dc, info);
  if (info == nullptr) return;
  info->m_bContinuePrinting = info->m_nCurPage <= m_nPagesLaidOut ? TRUE : m_bContinuePrinting;
}

void CFileInfoView::OnPrint(CDC* dc, CPrintInfo* info) {
  if (m_printFont.GetSafeHandle() == nullptr) {
    info->m_bContinuePrinting = FALSE;
    return;
  }
  CFont* old = dc->SelectObject(&m_printFont);
  TEXTMETRICA metrics{};
  dc->GetTextMetrics(&metrics);
  const int h = std::max<int>(1, metrics.tmHeight);
  const int mx = dc->GetDeviceCaps(LOGPIXELSX) / 2, my = dc->GetDeviceCaps(LOGPIXELSY) / 2;
  const int horz = dc->GetDeviceCaps(HORZRES), vert = dc->GetDeviceCaps(VERTRES);
  const UINT requested = info->m_nCurPage;
  CSeq* seq = m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr;
  const kv::fileinfo::Texts texts = kv::fileinfo::ReadTexts(seq);
  const std::string comment(texts[6].GetString(), static_cast<std::size_t>(texts[6].GetLength()));
  const CString name = m_pDoc != nullptr ? m_pDoc->GetProjectName() : CString();
  const CString pattern = kv::doc::Text(kIdsHeader, "Hinweise :: %s :: Seite %d");
  const CString column = kv::doc::Text(kIdsValueColumn, "Schlüsselwörter: ");
  const int valueX = mx + static_cast<int>(dc->GetTextExtent(column.GetString(), column.GetLength()).cx);
  auto measure = [&](std::string_view s) {
    return static_cast<int>(dc->GetTextExtent(s.data(), static_cast<int>(s.size())).cx);
  };
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  const bool japanese = Japanese();
  std::size_t pos = 0;
  bool exhausted = false;
  for (UINT page = 1; page <= requested && !exhausted; ++page) {
    const bool draw = page == requested;
    int y = my;
    if (draw) {
      CString header;
      header.Format(pattern.GetString(), name.GetString(), static_cast<int>(page));
      const CSize extent = dc->GetTextExtent(header.GetString(), header.GetLength());
      dc->TextOut((horz - extent.cx) / 2, y, header.GetString(), header.GetLength());
    }
    y += 3 * h / 2;
    if (page == 1) {
      for (int k = 0; k < 6; ++k) {
        if (draw) {
          const CString label = kv::doc::Text(kPrintLabelIds[k], kv::fileinfo::kLabels[k]);
          dc->TextOut(mx, y, label.GetString(), label.GetLength());
          const CString& value = texts[static_cast<std::size_t>(k)];
          dc->TextOut(valueX, y, value.GetString(), value.GetLength());
        }
        y += 3 * h / 2;
      }
      if (draw) {
        const RECT rule{mx, y, std::max(horz - mx, mx + 1), y + 1};
        dc->FillSolidRect(&rule, RGB(0, 0, 0));
      }
      y += 3 * h / 2;
    }
    while (pos < comment.size() && y + h <= vert - my) {
      const kv::fileinfo::CommentLine line = kv::fileinfo::NextCommentLine(comment, pos, horz - 2 * mx, measure, japanese);
      if (draw && line.end > line.begin) {
        dc->TextOut(mx, y, comment.data() + line.begin, static_cast<int>(line.end - line.begin));
      }
      y += h;
      if (line.paragraph) y += h;
      pos = std::max(line.next, pos + 1);
    }
    m_nPagesLaidOut = std::max(m_nPagesLaidOut, page);
    exhausted = pos >= comment.size();
    if (exhausted) {
      // Everything is laid out: the job ends after this page.
      m_bContinuePrinting = FALSE;
      m_nLastPage = page;
      info->SetMaxPage(page);
    }
  }
  dc->SelectObject(old);
}

void CFileInfoView::OnEndPrinting(CDC* dc, CPrintInfo* info) {
  m_printFont.DeleteObject();
  CView::OnEndPrinting(dc, info);
}

void CFileInfoView::OnUpdatePrint(CCmdUI* ui) { ui->Enable(TRUE); }

void CFileInfoView::OnFilePrintPreview() {
  RegisterPrintResources();
  kv::views::PreviewInMainWindow(this, kPreviewBar);
}
