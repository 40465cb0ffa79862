// The marker dialog: the name of a marker, edited before it is added or changed.
#pragma once

#include "core/markermap.h"

class CWnd;

// TRUE when the user confirmed; the marker then carries the typed name.
BOOL EditMarkerWithDialog(CWnd* parent, Marker* marker);

constexpr unsigned kMarkerDlgTemplateId = 267;
constexpr int kMarkerDlgNameId = 1000;
