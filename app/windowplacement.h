// The main window's placement between runs: position, size, maximised state and whether the tool bar
// and status bar show, under "Software/Fallowmere/Skellidorn/0.7/Main Window" in the settings store.
// The position is the frame's top left corner, stored and restored alike (the window manager puts
// the frame there when it frames the window), the size the window's inside.
//
// A stored placement comes back wholly on the screen it was on, its frame inside that screen's
// available area: cut to it, and moved in by what would hang over an edge; one that is off every
// screen now comes back on the primary screen. The frame is known only once the window manager has
// framed the window, so the placement is checked again then (KeepMainWindowOnScreen). On Wayland the
// position is the compositor's to choose; size and maximised state are still restored.
//
// GUI thread only.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <vector>

class TMainForm;
class TSettingsStore;

// The smallest size a stored placement comes back with: a window too small to grab is as lost as one
// off the screen.
inline constexpr int MinPlacedWidth = 160;
inline constexpr int MinPlacedHeight = 120;

// Where a window stored at (left, top) (its frame's corner) with that size (its inside) goes on
// `screens` (their available areas, the primary screen first), as the frame's corner and the inside's
// size. The size is first raised to the size the window will really have, at least `least` (its
// minimum size), and the frame `frame` is added around it; then, on the screen the frame overlaps most
// (the primary when it overlaps none): a frame larger than the screen is cut to it; a window whose
// corner is beyond the screen's right or bottom edge is centred across, or down, the screen, and one
// above or left of it is moved onto it; a window that would still hang over the right or bottom edge
// is moved in until it ends there. A corner where the window fits stays. With no screen the stored
// rectangle stands.
QRect PlaceStoredWindow(long long left, long long top, long long width, long long height,
                        const std::vector<QRect>& screens, QSize least = QSize(), QMargins frame = QMargins());

// Writes the seven values ("Maximized", "Left", "Top", "Width", "Height", "ToolBar", "StatusBar"),
// creating the key; a store that refuses is passed over.
void SaveMainWindowPlacement(TMainForm& form, TSettingsStore& store);
// With no key, or a value of the placement missing or malformed, the window is maximised. The bars
// follow their values where those exist.
void RestoreMainWindowPlacement(TMainForm& form, TSettingsStore& store);
// Once the window manager has framed the shown window: a window (not maximised) whose frame hangs
// over its screen's edge is moved, or cut, to lie wholly on it, as PlaceStoredWindow places it with
// the frame it really has.
void KeepMainWindowOnScreen(TMainForm& form);
