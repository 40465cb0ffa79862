// The tempo view, loop manager and file information kinds: their factories and frames. The loop
// manager follows the track selection and can be fixed to its content.
#pragma once

#include "app/framework/commandids.h"
#include "app/views/emptyviewframe.h"
#include "views/auxviews/tempo/tempoviewframe.h"

KV_GUID(CLSID_LoopConstrView, 0xA66AA8E9, 0x09E9, 0x4950, 0xA1, 0x29, 0x5E, 0x46, 0xE3, 0x95, 0x78, 0xED);
KV_GUID(CLSID_FileInfoView, 0x35E187C0, 0x0A3D, 0x11D0, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);

class CTempoViewFactory final : public CFixedViewFactory {
 public:
  CTempoViewFactory();
  // The floating kind has a frame of its own.
  const CRuntimeClass* GetFrameClass(const GUID* kind) override;
};

class CLoopConstrViewFactory final : public CFixedViewFactory {
 public:
  CLoopConstrViewFactory();
};

class CFileInfoViewFactory final : public CFixedViewFactory {
 public:
  CFileInfoViewFactory();
};

CTempoViewFactory& GetTempoViewFactory();
CLoopConstrViewFactory& GetLoopConstrViewFactory();
CFileInfoViewFactory& GetFileInfoViewFactory();

#include "views/auxviews/loopconstr/loopconstrframe.h"
