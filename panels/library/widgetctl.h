// The appearance and mouse half of a widget: its rectangles, captions, range, colours, fonts and
// pictures, its share of the widget record, and the paint order every kind shares. The drawing
// and the kinds are built in panels/controls; the base is concrete so that a widget can carry a
// plain control (a kind without face).
#pragma once

#include <cstdint>

#include "platform/win/types.h"

class CWidget;
class CWidgetCtlFactory;
class CSharedBitmap;

// The 196-byte widget record of panel files; the control owns bytes 16-95, 100-107, 116-119
// and 128-167.
struct WidgetRecord {
  BYTE bytes[196];
};

class CWidgetCtl {
 public:
  explicit CWidgetCtl(CWidget* owner = nullptr);
  CWidgetCtl(const CWidgetCtl&) = delete;
  CWidgetCtl& operator=(const CWidgetCtl&) = delete;
  virtual ~CWidgetCtl();

  // 0 for a cluster's control; the kinds answer their type id.
  virtual int GetType() const { return 1; }
  // A control of the same kind for another widget with this one's settings; null without owner.
  virtual CWidgetCtl* Clone(CWidget* owner);
  virtual CWidgetCtlFactory* GetFactory() const { return nullptr; }
  virtual void Layout(int x, int y, int cx, int cy);
  void GetPosition(int* x, int* y) const;
  void GetSize(int* cx, int* cy) const;
  virtual CSharedBitmap GetDefaultForeBitmap() const;
  virtual CSharedBitmap GetDefaultBackBitmap() const;
  virtual void DrawValue(HDC dc);
  virtual void DrawName(HDC dc);
  virtual void InvertOutline(HDC dc, int dx, int dy, int dw, int dh);
  virtual void DrawBackground(HDC dc, const RECT& rect);
  virtual void Paint(HDC dc, const RECT* clip);
  virtual void DrawBody(HDC /*dc*/) {}
  virtual void DrawOutline(HDC dc, int dx, int dy, int dw, int dh);
  // Redraws for the new value (the old one given) in the panel window.
  virtual void OnValueChanged(std::int32_t oldValue);
  virtual void OnValueChanged(HDC dc, std::int32_t oldValue);
  // The mouse, in panel coordinates; keys: 1 left button, 4 Shift.
  virtual void OnButtonDown(HWND /*window*/, int /*ignored*/, int /*x*/, int /*y*/, int /*keys*/) {}
  virtual void OnMouseMove(HWND /*window*/, int /*x*/, int /*y*/, int /*keys*/, bool /*first*/) {}
  virtual void OnButtonUp(HWND /*window*/, int /*x*/, int /*y*/, int /*keys*/) {}
  virtual void EndHover(HWND /*window*/) {}
  virtual void Redraw(int /*ignored*/, HDC dc) { DrawBody(dc); }
  virtual void OnSelectionChanged(int /*selected*/) {}

  CWidget* GetOwner() const { return m_pOwner; }
  void SetOwner(CWidget* owner) { m_pOwner = owner; }

  void SetCaption(const char* text);
  void GetCaption(char* out) const;
  const char* CaptionText() const { return m_pCaption; }

  virtual void SetVisible(int on);
  int IsVisible() const { return m_visible; }
  // Visible, and its widget shown.
  int IsShown() const;
  bool ShowsName() const { return m_showName && m_pCaption && *m_pCaption; }
  bool ShowsValue() const { return m_showValue != 0; }
  bool ShowsBorder() const { return m_showBorder != 0; }
  void SetShowName(int on) { m_showName = on ? 1 : 0; }
  void SetShowValue(int on) { m_showValue = on ? 1 : 0; }
  void SetShowBorder(int on) { m_showBorder = on ? 1 : 0; }
  int IsEnabled() const { return m_enabled; }
  void SetEnabled(int on) { m_enabled = on ? 1 : 0; }
  int HasShadow() const { return m_shadow; }
  void SetShadow(int on) { m_shadow = on ? 1 : 0; }
  int GetKeepSquare() const { return m_keepSquare; }
  void SetKeepSquare(int on) { m_keepSquare = on ? 1 : 0; }

  virtual RECT GetFrame() const { return m_frame; }
  void SetFrame(const RECT& frame) { m_frame = frame; }
  RECT GetInner() const { return m_inner; }
  RECT GetBody() const { return m_body; }
  RECT GetValueBand() const { return m_valueBand; }
  RECT GetNameBand() const { return m_nameBand; }
  bool HitFrame(int x, int y) const { return Inside(m_frame, x, y); }
  bool HitBody(int x, int y) const { return Inside(m_body, x, y); }
  bool HitNameBand(int x, int y) const { return Inside(m_nameBand, x, y); }

  // The range as stored (possibly inverted) and its ends.
  void SetRange(std::int32_t low, std::int32_t high) {
    m_low = low;
    m_high = high;
  }
  // Also the rest value and spring-back; a rest value inside the range becomes the value.
  void SetRange(std::int32_t low, std::int32_t high, std::int32_t restValue, int springBack);
  void GetRange(std::int32_t* low, std::int32_t* high, std::int32_t* restValue, int* springBack) const;
  std::int32_t GetLow() const { return m_low; }
  std::int32_t GetHigh() const { return m_high; }
  std::int32_t GetRestValue() const { return m_restValue; }
  int GetSpringBack() const { return m_springBack; }
  std::int32_t RangeLow() const { return m_low < m_high ? m_low : m_high; }
  std::int32_t RangeHigh() const { return m_low < m_high ? m_high : m_low; }

  COLORREF GetForeColor() const { return m_foreColor; }
  void SetForeColor(COLORREF c) { m_foreColor = c; }
  COLORREF GetBackColor() const { return m_backColor; }
  void SetBackColor(COLORREF c) { m_backColor = c; }
  COLORREF GetNameColor() const { return m_nameColor; }
  COLORREF GetValueColor() const { return m_valueColor; }

  HFONT SetNameFont(HFONT font);
  HFONT SetValueFont(HFONT font);
  HFONT GetNameFont() const;
  HFONT GetValueFont() const;

  CSharedBitmap& ForeBitmap() { return *m_pFore; }
  CSharedBitmap& BackBitmap() { return *m_pBack; }
  const CSharedBitmap& ForeBitmap() const { return *m_pFore; }
  const CSharedBitmap& BackBitmap() const { return *m_pBack; }
  bool HasForeBitmap() const;
  bool HasBackBitmap() const;
  virtual void SetForeBitmap(const CSharedBitmap& bitmap);
  void SetBackBitmap(const CSharedBitmap& bitmap);
  std::uint32_t GetForeBitmapKey() const { return m_foreKey; }
  std::uint32_t GetBackBitmapKey() const { return m_backKey; }

  void CopyFrom(const CWidgetCtl& other);
  void ToRecord(WidgetRecord& record) const;
  void FromRecord(const WidgetRecord& record);
  // Turns the picture keys read from a panel back into pictures.
  virtual void ResolveBitmaps();

  // Shared drawing.
  void DrawValueText(HDC dc, std::int32_t value);
  void DrawBorderAndBackground(HDC dc);
  void DrawDisabledHatch(HDC dc);
  void ClipToFrame(HDC dc, int dx, int dy, int dw, int dh);
  // Whether the panel shows widget pictures.
  bool ShowsPictures() const;

 protected:
  static bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
  // The caption band drawing of both captions.
  void DrawCaption(HDC dc, const char* text, const RECT& band, HFONT font, COLORREF colour, bool clusterClip);
  // Where a caption in `band` may draw: the band, widened to the cluster's inner edges.
  RECT CaptionClip(const RECT& band, bool clusterClip) const;
  // Inside a cluster: takes the widgets in front of this one out of the DC's clip.
  void ExcludeFront(HDC dc);
  // A clip rectangle (window coordinates) that misses the frame.
  bool OutsideClip(const RECT* clip) const;
  // The owner's value (0 without owner).
  std::int32_t Value() const;

  CWidget* m_pOwner;
  char* m_pCaption = nullptr;
  RECT m_frame{0, 0, 0, 0};
  RECT m_inner{0, 0, 0, 0};
  RECT m_body{0, 0, 0, 0};
  RECT m_valueBand{0, 0, 0, 0};
  RECT m_nameBand{0, 0, 0, 0};
  std::int32_t m_low = 0;
  std::int32_t m_high = 127;
  std::int32_t m_restValue = 0;
  int m_springBack = 0;
  COLORREF m_foreColor;
  COLORREF m_backColor;
  COLORREF m_nameColor;
  COLORREF m_valueColor;
  int m_keepSquare = 0;
  int m_visible = 1;
  int m_showBorder = 0;
  int m_showName = 1;
  int m_showValue = 1;
  int m_enabled = 1;
  int m_shadow = 0;
  CSharedBitmap* m_pBack;
  CSharedBitmap* m_pFore;
  std::uint32_t m_backKey = 0;
  std::uint32_t m_foreKey = 0;
  HFONT m_nameFont = nullptr;
  HFONT m_valueFont = nullptr;
};
