// The panels' picture: a reference-counted image shared by handles, merged with an identical
// picture already in memory on every load, kept as a packed device-independent bitmap (what is
// compared, saved and copied) and a drawing bitmap built from it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/gdiapi.h"

class CFile;

class CSharedBitmap {
 public:
  class CImp {
   public:
    CImp();
    ~CImp();
    CImp(const CImp&) = delete;
    CImp& operator=(const CImp&) = delete;

    std::uint32_t GetRefCount() const { return m_refs; }
    const std::vector<BYTE>& GetPacked() const { return m_packed; }
    bool IsEmpty() const { return m_packed.empty(); }
    // Equal content: both empty, or the same packed bytes (the hash compared first).
    bool SameContent(const CImp& other) const;

   private:
    friend class CSharedBitmap;
    void Reset();
    std::uint32_t m_refs = 1;
    std::vector<BYTE> m_packed;  // header, colour table, pixel rows
    std::uint64_t m_hash = 0;
    HBITMAP m_bitmap = nullptr;
    int m_width = 0;
    int m_height = 0;
    // The last transparent drawing's image copy and mask, for the same size, colours and kind
    // of target (widgets draw the same picture on every paint).
    struct TransparentCopy {
      int cx = 0, cy = 0;
      COLORREF mask = 0, transparent = 0;
      bool mono = false;
      HBITMAP image = nullptr, maskBitmap = nullptr, work = nullptr;
      // Memory contexts holding the three bitmaps, made with them.
      HDC imageDc = nullptr, maskDc = nullptr, workDc = nullptr;
      HGDIOBJ imageOld = nullptr, maskOld = nullptr, workOld = nullptr;
    };
    void FreeTransparentCopy();
    TransparentCopy m_transparent;
  };

  // A size argument of this value means the picture's own width or height.
  static constexpr int kNaturalSize = INT32_MIN;

  CSharedBitmap();
  CSharedBitmap(const CSharedBitmap& other);
  CSharedBitmap& operator=(const CSharedBitmap& other);
  ~CSharedBitmap();

  void Clear();
  // 1 on success; on failure the handle holds an empty picture of its own.
  int LoadResource(HINSTANCE instance, LPCSTR name);
  int LoadFile(LPCSTR path);
  // One embedded picture at the file's position: two zero bytes for none, else a BMP file.
  int Read(CFile* file);
  int Write(CFile* file) const;
  // Takes a packed picture (header, colour table, rows) as a load does.
  int LoadPacked(const BYTE* data, std::size_t size);

  int GetWidth() const { return m_pImp->m_width; }
  int GetHeight() const { return m_pImp->m_height; }
  HBITMAP GetHandle() const { return m_pImp->m_bitmap; }
  CImp* GetImp() const { return m_pImp; }
  bool IsLoaded() const { return m_pImp->m_bitmap != nullptr; }

  void Draw(HDC dc, int x, int y, int cx = kNaturalSize, int cy = kNaturalSize) const;
  // The destination's right and bottom edges are inclusive.
  void StretchDraw(HDC dc, const RECT& dest, const RECT& clip) const;
  // Pixels of the top-left pixel's colour let the target show through.
  void DrawTransparent(HDC dc, int x, int y, int cx, int cy, COLORREF mask) const;
  // Copies aligned to the origin (at or above and left of the rectangle); the background colour
  // without a picture.
  void Tile(HDC dc, const RECT& rect, int originX, int originY, COLORREF background) const;

  // The number of live image objects (empty ones included).
  static int GetImageCount();

 private:
  void Release();
  // Replaces this handle's object by a new empty one, loads into it and merges on success.
  int FinishLoad(std::vector<BYTE> packed, HBITMAP bitmap);
  void Merge();

  CImp* m_pImp;
};

// Reads a BMP file at the file's position into a packed picture; false for anything malformed
// (the header is validated against the data before anything is allocated).
bool ReadBmpPacked(CFile* file, std::vector<BYTE>* packed);
// A drawing bitmap for a packed picture, null when it cannot be made.
HBITMAP CreateBitmapFromPacked(const std::vector<BYTE>& packed, int* width, int* height);
