// The main window's placement between runs: position, size, maximised state and whether the tool bar
// and status bar show, under "Software/Fallowmere/Skellidorn/0.7/Main Window" in the settings store.
// The position is the frame's top left corner, stored and restored alike (the window manager puts
// the frame there when it frames the window), the size the window's inside.
//
// A stored placement comes back on the screen it was on, cut to that screen's size; one that is off
// every screen now comes back on the primary screen. On Wayland the position is the compositor's to
// choose; size and maximised state are still restored.
//
// GUI thread only.
#pragma once

#include <QRect>
#include <QSize>

#include <vector>

class TMainForm;
class TSettingsStore;

// The smallest size a stored placement comes back with: a window too small to grab is as lost as one
// off the screen.
inline constexpr int MinPlacedWidth = 160;
inline constexpr int MinPlacedHeight = 120;

// Where a window stored at (left, top) with that size goes on `screens` (their available areas, the
// primary screen first). The size is first raised to the size the window will really have, at least
// `least` (its minimum size); then, on the screen it overlaps most (the primary when it overlaps
// none): a size larger than the screen is cut to it; a window beyond the screen's right or bottom
// edge is centred across, or down, the screen, and one above or left of it is moved onto it. With no
// screen the stored rectangle stands.
QRect PlaceStoredWindow(long long left, long long top, long long width, long long height,
                        const std::vector<QRect>& screens, QSize least = QSize());

// Writes the seven values ("Maximized", "Left", "Top", "Width", "Height", "ToolBar", "StatusBar"),
// creating the key; a store that refuses is passed over.
void SaveMainWindowPlacement(TMainForm& form, TSettingsStore& store);
// With no key, or a value of the placement missing or malformed, the window is maximised. The bars
// follow their values where those exist.
void RestoreMainWindowPlacement(TMainForm& form, TSettingsStore& store);
