#include "app/windowplacement.h"

#include "app/mainform.h"
#include "app/statusbar.h"
#include "app/alignpanel.h"
#include "platform/settings/settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <string>

namespace {

std::string PlacementKey() { return std::string(SettingsRootKey) + "/Main Window"; }

long long Overlap(long long a0, long long a1, long long b0, long long b1)
{
    return std::max(0LL, std::min(a1, b1) - std::max(a0, b0));
}

int ToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

std::vector<QRect> AvailableScreens()
{
    std::vector<QRect> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.push_back(primary->availableGeometry());
    for (QScreen* s : QGuiApplication::screens())
        if (s != primary)
            screens.push_back(s->availableGeometry());
    return screens;
}

// The frame's corner to `p`, the corner that is stored. Before the desktop has framed the window a
// move places the inside's corner there, and the frame would land a title bar higher; asked for the
// frame's position as well, Qt leaves the corner to the window manager, which puts the frame there
// when it frames the window. The move comes first, so that showing the window finds its geometry
// already where the frame position put it and does not place it again.
void MoveFrameTo(QWidget& window, QPoint p)
{
    window.move(p);
    if (QWindow* handle = window.windowHandle())
        handle->setFramePosition(p);
}

QMargins FrameMargins(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

bool PositionIsOurs() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void RestoreBar(TSettings& reg, const char* name, QWidget* bar)
{
    try {
        if (reg.ValueExists(name))
            bar->setVisible(reg.ReadBool(name));
    } catch (const ESettingsError&) {
        // A malformed value leaves the bar as it is.
    }
}

} // namespace

QRect PlaceStoredWindow(long long left, long long top, long long width, long long height,
                        const std::vector<QRect>& screens, QSize least, QMargins frame)
{
    width = std::max<long long>({width, MinPlacedWidth, least.width()});
    height = std::max<long long>({height, MinPlacedHeight, least.height()});
    if (screens.empty())
        return QRect(ToInt(left), ToInt(top), ToInt(width), ToInt(height));

    // The frame around the inside: what the screen has to hold.
    const long long across = std::max(0, frame.left()) + std::max(0, frame.right());
    const long long down = std::max(0, frame.top()) + std::max(0, frame.bottom());
    size_t on = 0;
    long long best = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        const QRect& s = screens[i];
        const long long sx = s.x(), sy = s.y();
        const long long area = Overlap(left, left + width + across, sx, sx + s.width()) *
                               Overlap(top, top + height + down, sy, sy + s.height());
        if (area > best) {
            best = area;
            on = i;
        }
    }
    const QRect& s = screens[on];
    const long long sw = s.width(), sh = s.height();
    width = std::clamp(width, 1LL, std::max(1LL, sw - across));
    height = std::clamp(height, 1LL, std::max(1LL, sh - down));
    const long long fw = width + across, fh = height + down;
    long long l = left - s.x();
    long long t = top - s.y();
    // At the right or bottom edge nothing of the window would show: that is beyond the screen too.
    if (l >= sw)
        l = (sw - fw) / 2;
    if (t >= sh)
        t = (sh - fh) / 2;
    // Hanging over the right or bottom edge, the window is moved in until it ends there; left of or
    // above the screen it could not be reached: its frame's corner goes onto it.
    l = std::max(std::min(l, sw - fw), 0LL);
    t = std::max(std::min(t, sh - fh), 0LL);
    return QRect(ToInt(s.x() + l), ToInt(s.y() + t), ToInt(width), ToInt(height));
}

void SaveMainWindowPlacement(TMainForm& form, TSettingsStore& store)
{
    TSettings reg(store);
    if (!reg.OpenKey(PlacementKey(), true))
        return;
    try {
        reg.WriteBool("Maximized", form.isMaximized());
        reg.WriteInteger("Left", form.x());
        reg.WriteInteger("Top", form.y());
        reg.WriteInteger("Width", form.width());
        reg.WriteInteger("Height", form.height());
        reg.WriteBool("ToolBar", !form.SpeedPanel->isHidden());
        reg.WriteBool("StatusBar", !form.StatusBar->isHidden());
    } catch (const ESettingsError&) {
        // The placement is a convenience: a store that refuses loses it, nothing else.
        return;
    }
    store.Flush();
}

void RestoreMainWindowPlacement(TMainForm& form, TSettingsStore& store)
{
    TSettings reg(store);
    if (!reg.OpenKey(PlacementKey(), false)) {
        form.setWindowState(form.windowState() | Qt::WindowMaximized);
        return;
    }
    bool maximized = false;
    bool placed = true;
    int left = 0, top = 0, width = 0, height = 0;
    try {
        maximized = reg.ReadBool("Maximized");
        left = reg.ReadInteger("Left");
        top = reg.ReadInteger("Top");
        width = reg.ReadInteger("Width");
        height = reg.ReadInteger("Height");
    } catch (const ESettingsError&) {
        // Taken as no stored placement.
        maximized = true;
        placed = false;
    }
    if (placed) {
        // Placed by the size the window will have: its least size (the transport row's) may exceed a
        // width stored by an earlier version or under a smaller font. Its frame is not known yet
        // under a window manager, which frames the window only once it is shown: then it is placed
        // again (KeepMainWindowOnScreen).
        const QRect r =
            PlaceStoredWindow(left, top, width, height, AvailableScreens(), form.minimumSize(), FrameMargins(form));
        form.resize(r.size());
        if (PositionIsOurs())
            MoveFrameTo(form, r.topLeft());
    }
    if (maximized)
        form.setWindowState(form.windowState() | Qt::WindowMaximized);
    RestoreBar(reg, "ToolBar", form.SpeedPanel);
    RestoreBar(reg, "StatusBar", form.StatusBar);
}

void KeepMainWindowOnScreen(TMainForm& form)
{
    if (!PositionIsOurs() || (form.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect r = PlaceStoredWindow(form.x(), form.y(), form.width(), form.height(), AvailableScreens(),
                                      form.minimumSize(), FrameMargins(form));
    if (r.size() != form.size())
        form.resize(r.size());
    // Framed, the window moves its frame's corner.
    if (r.topLeft() != form.pos())
        form.move(r.topLeft());
}
