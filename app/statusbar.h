// The main window's status bar: a row of sunken panels of fixed widths, each with a text or drawn
// by its owner. It takes no part in the window's minimum size, so the window narrows freely.
//
// GUI thread only.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

class TStatusBar : public QWidget
{
    Q_OBJECT
public:
    // The design's height, or more when the font's text would not fit a panel.
    static constexpr int DefaultHeight = 21;
    int FittingHeight() const;

    struct TStatusPanel
    {
        int Width = 50;
        QString Text;
        bool OwnerDraw = false; // painted by OnDrawPanel instead of showing Text
    };

    explicit TStatusBar(QWidget* parent = nullptr);

    int PanelCount() const { return static_cast<int>(Panels.size()); }
    void AddPanel(int width, bool ownerDraw = false);
    // Panels outside 0 .. PanelCount - 1 are ignored (empty text, empty rectangle).
    QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString& text);
    // The panel's inside: within its one-pixel sunken edge.
    QRect PanelRect(int panel) const;
    // Repaints one panel.
    void InvalidatePanel(int panel);

    // Paints an owner-drawn panel: the bar, the panel's index, the painter and the panel's inside.
    std::function<void(TStatusBar* sender, int panel, QPainter& canvas, const QRect& rect)> OnDrawPanel;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QRect PanelFrame(int panel) const;
    std::vector<TStatusPanel> Panels;
};
