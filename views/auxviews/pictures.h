// The pictures of the auxiliary views' tool bars and list marks, drawn here as rows of letters,
// one letter a pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace kv::auxviews {

// One picture: its rows, top first, all of one length. '.' is the button face (transparent in
// drawings that leave it out); k black, w white, d dark grey, l light grey, r red, g green, b blue,
// y yellow, o brown.
using Picture = std::vector<std::string>;

// The colour of a letter; the face for an unknown one.
COLORREF PictureColour(char letter);
// The picture with `mark` laid over it from column x, row y; the mark's '.' leaves it as it is.
Picture Overlay(Picture base, const Picture& mark, int x, int y);
// The marks of the buttons that insert, delete and change an entry: a green plus, a red cross
// and a pencil, for the lower right of a button.
const Picture& InsertMark();
const Picture& DeleteMark();
const Picture& ChangeMark();
// The pictures side by side as a packed 24-bit DIB (a tool bar's strip).
std::vector<std::uint8_t> PackStrip(const std::vector<Picture>& pictures);

}  // namespace kv::auxviews
