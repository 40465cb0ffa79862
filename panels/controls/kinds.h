// The widget kinds: slider, knob, button, LED, meter, text, image and the cluster's look.
#pragma once

#include <cstdint>
#include <string>

#include "panels/library/widgetctl.h"
#include "platform/ui/gdiapi.h"

class CWSlider : public CWidgetCtl {
 public:
  using CWidgetCtl::OnValueChanged;
  explicit CWSlider(CWidget* owner);
  ~CWSlider() override;
  int GetType() const override { return 3; }
  CWidgetCtlFactory* GetFactory() const override;
  void Layout(int x, int y, int cx, int cy) override;
  CSharedBitmap GetDefaultForeBitmap() const override;
  void SetForeBitmap(const CSharedBitmap& bitmap) override;
  void ResolveBitmaps() override;
  void DrawBody(HDC dc) override;
  void DrawOutline(HDC dc, int dx, int dy, int dw, int dh) override;
  void OnValueChanged(HDC dc, std::int32_t oldValue) override;
  void OnButtonDown(HWND window, int ignored, int x, int y, int keys) override;
  void OnMouseMove(HWND window, int x, int y, int keys, bool first) override;
  void OnButtonUp(HWND window, int x, int y, int keys) override;
  void EndHover(HWND window) override;

  bool IsHorizontal() const { return m_body.right - m_body.left > m_body.bottom - m_body.top; }
  void BuildThumbImage(int width, int height);
  void DrawTrack(HDC dc);
  void DrawThumb(HDC dc, std::int32_t value);
  RECT ThumbRect(std::int32_t value) const;
  int ValueToPos(std::int32_t value) const;
  std::int32_t PosToValue(int pos) const;
  RECT GetTrack() const { return m_track; }
  int GetThumbSize() const { return m_thumbSize; }
  int GetLastPos() const { return m_lastPos; }
  std::int32_t GetPreviewValue() const { return m_preview; }

  static constexpr int kNoPos = INT32_MIN;

 private:
  // The value the pointer asks for, or false when nothing should happen.
  bool ValueFromPointer(int x, int y, bool dragging, std::int32_t* value);
  bool UsesPicture() const;

  RECT m_track{0, 0, 0, 0};
  int m_thumbSize = 13;
  int m_lastPos = kNoPos;
  std::int32_t m_preview = 0;
  HBITMAP m_thumbImage = nullptr;
};

class CWKnob : public CWidgetCtl {
 public:
  using CWidgetCtl::OnValueChanged;
  explicit CWKnob(CWidget* owner);
  int GetType() const override { return 2; }
  CWidgetCtlFactory* GetFactory() const override;
  CSharedBitmap GetDefaultForeBitmap() const override;
  CSharedBitmap GetDefaultBackBitmap() const override;
  void DrawBody(HDC dc) override;
  void DrawOutline(HDC dc, int dx, int dy, int dw, int dh) override;
  void OnValueChanged(HDC dc, std::int32_t oldValue) override;
  void OnButtonDown(HWND window, int ignored, int x, int y, int keys) override;
  void OnMouseMove(HWND window, int x, int y, int keys, bool first) override;
  void OnButtonUp(HWND window, int x, int y, int keys) override;
  void EndHover(HWND window) override;

  std::int32_t PointToValue(int x, int y) const;
  POINT ValueToPoint(std::int32_t value, int cx, int cy) const;
  void DrawFace(HDC dc);
  void DrawPointer(HDC dc, std::int32_t value, bool draw);
  POINT Centre() const;
  std::int32_t GetPreviewValue() const { return m_preview; }

 private:
  int Diameter() const;
  std::int32_t m_preview = 0;
};

class CWButton : public CWidgetCtl {
 public:
  explicit CWButton(CWidget* owner);
  int GetType() const override { return 1; }
  CWidgetCtlFactory* GetFactory() const override;
  CSharedBitmap GetDefaultForeBitmap() const override;
  CSharedBitmap GetDefaultBackBitmap() const override;
  void DrawBody(HDC dc) override;
  void DrawOutline(HDC dc, int dx, int dy, int dw, int dh) override;
  void OnButtonDown(HWND window, int ignored, int x, int y, int keys) override;
  void OnButtonUp(HWND window, int x, int y, int keys) override;
};

class CWLed : public CWidgetCtl {
 public:
  explicit CWLed(CWidget* owner);
  int GetType() const override { return 4; }
  CWidgetCtlFactory* GetFactory() const override;
  void DrawBody(HDC dc) override;
  void DrawOutline(HDC dc, int dx, int dy, int dw, int dh) override;
};

class CWMeter : public CWidgetCtl {
 public:
  explicit CWMeter(CWidget* owner);
  int GetType() const override { return 5; }
  CWidgetCtlFactory* GetFactory() const override;
  void DrawBody(HDC dc) override;
  void DrawOutline(HDC dc, int dx, int dy, int dw, int dh) override;
  // The lit part of the scale for the value.
  RECT LitRect(std::int32_t value) const;
};

class CWText : public CWidgetCtl {
 public:
  explicit CWText(CWidget* owner);
  int GetType() const override { return 6; }
  CWidgetCtlFactory* GetFactory() const override;
  void Layout(int x, int y, int cx, int cy) override;
  void DrawValue(HDC) override {}
  void DrawName(HDC) override {}
  void DrawBody(HDC dc) override;
  void DrawOutline(HDC dc, int dx, int dy, int dw, int dh) override;
  // The text shown: the caption with the link's value and the track's name filled in.
  std::string ShownText() const;
};

class CWImage : public CWidgetCtl {
 public:
  explicit CWImage(CWidget* owner);
  int GetType() const override { return 7; }
  CWidgetCtlFactory* GetFactory() const override;
  void Layout(int x, int y, int cx, int cy) override;
  void DrawValue(HDC) override {}
  void DrawName(HDC) override {}
  void DrawBody(HDC dc) override;
};

class CWClusterCtl : public CWidgetCtl {
 public:
  using CWidgetCtl::OnValueChanged;
  explicit CWClusterCtl(CWidget* owner);
  int GetType() const override { return 0; }
  CWidgetCtlFactory* GetFactory() const override;
  void Layout(int x, int y, int cx, int cy) override;
  CSharedBitmap GetDefaultBackBitmap() const override;
  void DrawBackground(HDC dc, const RECT& rect) override;
  void Paint(HDC dc, const RECT* clip) override;
  void DrawBody(HDC dc) override { Paint(dc, nullptr); }
  void OnValueChanged(HDC, std::int32_t) override {}
  void Redraw(int, HDC dc) override { Paint(dc, nullptr); }
};

// Fills a caption template: its first integer conversion takes the value, "%%" gives "%", every
// other percent sequence stays as it is.
std::string FormatPanelTemplate(const char* text, std::int32_t value);
