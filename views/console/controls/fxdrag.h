// One effect carried between effects bins: the "FXINFO" block, the table of the live bins'
// chains that its handle names, and the recorded state of whole chains that undo puts back.
//
// The block holds no pointer. Offset 4 is a handle the offering bin took from the table of this
// process; a block whose handle is not in the table (another process, a bin since destroyed), of
// another size, or whose index lies outside the named chain is refused before anything in it is
// read or called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/undo/undoaction.h"
#include "audio/mix/fxinsert.h"
#include "platform/win/types.h"

class CKorvantaDoc;
class COleDataObject;

namespace kv::console {

constexpr std::size_t kFxDragSize = 184;
constexpr std::size_t kFxDragInfoOffset = 8;

// The block's fields: the effect's index in its source chain, the source's handle and the record.
struct FxDrag {
  std::int32_t index = 0;
  std::uint32_t handle = 0;
  FxInfo info;
};

// The registered clipboard format "FXINFO".
WORD FxInfoFormat();
// The little-endian block.
void EncodeFxDrag(const FxDrag& drag, unsigned char out[kFxDragSize]);
// FALSE (and `out` untouched) for a block of another size.
BOOL DecodeFxDrag(const void* bytes, std::size_t size, FxDrag* out);

// Little-endian fields of drag blocks.
void PutLE32(unsigned char* p, std::uint32_t v);
std::uint32_t GetLE32(const unsigned char* p);
void PutGuidLE(unsigned char* p, const GUID& g);
GUID GetGuidLE(const unsigned char* p);
// The "FXINFO" block a data object offers, copied out; FALSE when it offers none.
BOOL ReadFxInfoBlock(COleDataObject* data, std::vector<unsigned char>* bytes);

// What a token names: a token of one kind never finds an object of another.
enum class DragTokenKind : int { kFxChain = 1, kHardwareChain = 2 };
// A token for a live object, for blocks that must carry no pointer; 0 is never one.
std::uint32_t AddDragToken(DragTokenKind kind, void* object);
void RemoveDragToken(std::uint32_t token);
// Null for an unknown token or one of another kind.
void* ObjectFromDragToken(std::uint32_t token, DragTokenKind kind);

// Finds a chain again when an undo step runs (the bin that made the step may be gone).
using ChainLocator = std::function<IFxChain*()>;

// A chain shown by a live bin gets a handle for as long as the bin shows it; 0 is never one.
std::uint32_t AddChainHandle(IFxChain* chain);
void SetChainHandle(std::uint32_t handle, IFxChain* chain);
void RemoveChainHandle(std::uint32_t handle);
IFxChain* ChainFromHandle(std::uint32_t handle);
// How the bin behind a handle finds its chain for undo (without one of its own: through the
// handle, while the bin lives); empty for an unknown handle.
void SetChainLocator(std::uint32_t handle, ChainLocator locate);
ChainLocator LocatorFromHandle(std::uint32_t handle);
// Decodes a block and finds its source: FALSE for another size, an unknown handle or an index
// outside the chain.
BOOL ResolveFxDrag(const void* bytes, std::size_t size, FxDrag* out, IFxChain** chain);

// One effect of a chain as undo puts it back: its record (instance and class), its bypass and
// its saved settings.
struct FxSlotState {
  FxInfo info;
  BOOL bypassed = FALSE;
  std::vector<unsigned char> settings;
  bool operator==(const FxSlotState& other) const;
};
using FxChainState = std::vector<FxSlotState>;
// FALSE when an effect cannot be described.
BOOL ReadChainState(IFxChain* chain, FxChainState* out);
// Makes the chain hold exactly the state (nothing done when it already does); FALSE when the
// chain refused an effect.
BOOL WriteChainState(IFxChain* chain, const FxChainState& state);

// One edit of one or two chains (insert, copy, move, reorder, delete, bypass): undo and redo put
// back both chains as they were before and after, then tell the views (hints 22 and 7).
class CFxChainAction : public CUndoAction {
 public:
  struct Side {
    ChainLocator locate;
    FxChainState before;
    FxChainState after;
  };
  CFxChainAction(CKorvantaDoc* doc, std::string name, std::vector<Side> sides);
  std::string GetName() override { return m_name; }
  BOOL Undo() override { return Apply(false, kUndone); }
  BOOL Redo() override { return Apply(true, kDone); }

 private:
  BOOL Apply(bool after, State state);
  CKorvantaDoc* m_pDoc;
  std::string m_name;
  std::vector<Side> m_sides;
};

}  // namespace kv::console
