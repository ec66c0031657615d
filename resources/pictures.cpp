/*
 * Draws the program's pictures with QPainter on transparent images and reads no files. DrawModule
 * and DrawCord each draw one box or one cord, and DrawPatch combines three boxes and two cords in
 * a 48-unit square. ProgramIcon and DocumentIcon scale that square to the size asked for, and
 * SplashPicture draws it large beside its own output box, knob and text. The speaker and
 * microphone pictures stand alone at a fixed 32 pixels.
 */
#include "resources/pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

namespace {

// The palette shared by every picture, so that the icons, the splash and the device pictures
// match.
const QColor CordYellow(242, 201, 76);
const QColor BoxOrange(232, 144, 58);
const QColor BoxTeal(58, 176, 160);
const QColor BoxPale(216, 221, 227);
const QColor Slate(43, 52, 64);
const QColor DarkSlate(27, 33, 41);

QImage Blank(int width, int height)
{
    // A width or height of zero or below still gives a 1-pixel image, since QPainter cannot paint
    // on a null one; the fill is needed because a new QImage's pixels are not initialised.
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A module box with its inlet dots along the top edge and outlet dots along the bottom.
void DrawModule(QPainter& p, const QRectF& box, const QColor& fill, int inlets, int outlets)
{
    p.setPen(QPen(fill.darker(160), 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(box, 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill.darker(220));
    // The dot radius is a fifth of the box height, capped at 1.6: the 9-unit boxes of the patch
    // would give 1.8, so they get 1.6.
    const double r = std::min(box.height() / 5.0, 1.6);
    // Dots are spread evenly, with dot i at (i + 1) / (count + 1) of the width; the two inlets of
    // the 18-wide box at x 15 fall at 21 and 27, where the cords end. A count of 0 draws none.
    for (int i = 0; i < inlets; ++i)
        p.drawEllipse(QPointF(box.left() + box.width() * (i + 1) / (inlets + 1), box.top() + r + 0.6), r, r);
    for (int i = 0; i < outlets; ++i)
        p.drawEllipse(QPointF(box.left() + box.width() * (i + 1) / (outlets + 1), box.bottom() - r - 0.6), r, r);
}

// A patch cord that sags between an outlet and an inlet below it.
void DrawCord(QPainter& p, QPointF from, QPointF to, double width, const QColor& colour)
{
    QPainterPath path(from);
    // The cord drops at least 6 units below its start before turning; a drop of 16, as in the
    // patch, gives a sag of 14.4. The end's control point sits 0.6 of that above the end, so the
    // cord enters the inlet from above.
    const double sag = std::max(6.0, (to.y() - from.y()) * 0.9);
    path.cubicTo(from + QPointF(0, sag), to - QPointF(0, sag * 0.6), to);
    p.setBrush(Qt::NoBrush);
    // A darker stroke 1.2 wider is drawn first and the colour over it, leaving a 0.6 edge on each
    // side.
    p.setPen(QPen(colour.darker(170), width + 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
}

// The little patch of the icons in a 48 x 48 design space: two sources feeding one module.
void DrawPatch(QPainter& p)
{
    DrawModule(p, QRectF(6, 8, 15, 9), BoxOrange, 0, 1);
    DrawModule(p, QRectF(27, 8, 15, 9), BoxTeal, 1, 1);
    DrawModule(p, QRectF(15, 31, 18, 9), BoxPale, 2, 1);
    DrawCord(p, QPointF(13.5, 16), QPointF(21, 32), 2.0, CordYellow);
    DrawCord(p, QPointF(34.5, 16), QPointF(27, 32), 2.0, QColor(120, 200, 255));
}

} // namespace

QImage ProgramIcon(int size)
{
    QImage image = Blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything after this is in the 48-unit design space: size 16 scales by a third, 256 by
    // about 5.3.
    p.scale(size / 48.0, size / 48.0);
    QLinearGradient face(0, 0, 0, 48);
    face.setColorAt(0, Slate.lighter(130));
    face.setColorAt(1, DarkSlate);
    p.setPen(QPen(DarkSlate.darker(150), 1.0));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(1.5, 1.5, 45, 45), 9, 9);
    DrawPatch(p);
    return image;
}

QImage DocumentIcon(int size)
{
    QImage image = Blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 48.0, size / 48.0);
    // The page, its top right corner folded over.
    QPainterPath page;
    page.moveTo(8, 2.5);
    page.lineTo(31, 2.5);
    page.lineTo(41, 12.5);
    page.lineTo(41, 45.5);
    page.lineTo(8, 45.5);
    page.closeSubpath();
    p.setPen(QPen(QColor(120, 128, 138), 1.0));
    p.setBrush(QColor(250, 251, 252));
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(31, 2.5);
    fold.lineTo(31, 12.5);
    fold.lineTo(41, 12.5);
    fold.closeSubpath();
    p.setBrush(QColor(214, 219, 225));
    p.drawPath(fold);
    // The patch, smaller, on the lower part of the page.
    p.translate(10.5, 14);
    p.scale(0.58, 0.58);
    // After the translate and the 0.58 scale, the 48-unit patch covers about 28 units, from x 10.5
    // to about 38, inside the page's 8 to 41.
    DrawPatch(p);
    return image;
}

QIcon ProgramWindowIcon()
{
    QIcon icon;
    // Each size is drawn afresh rather than scaled from one image, so the small icons stay sharp.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(ProgramIcon(size)));
    return icon;
}

QImage SplashPicture()
{
    constexpr int W = 520, H = 220;
    QImage image = Blank(W, H);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, 0, H);
    sky.setColorAt(0, Slate.lighter(125));
    sky.setColorAt(1, DarkSlate);
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(0, 0, W, H), 12, 12);

    // A patch across the left half: sources on top, effects below, all into one output.
    p.save();
    p.translate(20, 6);
    // At 3.5 times, the patch's outlet at 24, 38.4 lands at 20 + 84 = 104 and 6 + 134.4 = 140.4,
    // the start of the cord below.
    p.scale(3.5, 3.5);
    DrawPatch(p);
    p.restore();
    // The outlet of the patch's last module (at 24, 38.4 of the small patch) into an output.
    DrawModule(p, QRectF(150, 180, 64, 22), BoxOrange.darker(110), 2, 0);
    // The cord ends at the output box's left inlet: 150 + 64 / 3 is about 171, and that dot's
    // centre is at 180 + 1.6 + 0.6 = 182.2.
    DrawCord(p, QPointF(104, 140), QPointF(171, 183), 4.5, QColor(255, 140, 120));

    // One knob, as on every module editor.
    const QPointF centre(300, 74);
    QRadialGradient knob(centre - QPointF(6, 6), 30);
    knob.setColorAt(0, QColor(236, 238, 240));
    knob.setColorAt(1, QColor(150, 156, 164));
    p.setPen(QPen(DarkSlate.darker(130), 1.5));
    p.setBrush(knob);
    p.drawEllipse(centre, 24, 24);
    p.setPen(QPen(DarkSlate, 3.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, centre + QPointF(-13, -15));

    QFont title(QStringLiteral("Sans Serif"));
    title.setPixelSize(44);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(245, 246, 248));
    // Both lines of text are right-aligned in the strip from x 200 to 14 pixels short of the right
    // edge.
    p.drawText(QRectF(200, 112, W - 214, 52), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Skellidorn"));
    QFont subtitle(QStringLiteral("Sans Serif"));
    subtitle.setPixelSize(15);
    p.setFont(subtitle);
    p.setPen(CordYellow);
    p.drawText(QRectF(200, 160, W - 214, 24), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("modular music studio"));
    return image;
}

QImage SpeakerPicture()
{
    QImage image = Blank(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath cone;
    cone.moveTo(3, 12);
    cone.lineTo(9, 12);
    cone.lineTo(17, 5);
    cone.lineTo(17, 27);
    cone.lineTo(9, 20);
    cone.lineTo(3, 20);
    cone.closeSubpath();
    p.setPen(QPen(DarkSlate, 1.2));
    p.setBrush(QColor(120, 130, 142));
    p.drawPath(cone);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(BoxTeal.darker(120), 2.0, Qt::SolidLine, Qt::RoundCap));
    // Qt's arc angles are in sixteenths of a degree: each arc runs from -50 to +50 degrees,
    // centred on the right, and the three widen outward from the cone.
    p.drawArc(QRectF(13, 10, 8, 12), -50 * 16, 100 * 16);
    p.drawArc(QRectF(12, 6, 14, 20), -50 * 16, 100 * 16);
    p.drawArc(QRectF(11, 2, 20, 28), -50 * 16, 100 * 16);
    return image;
}

QImage MicrophonePicture()
{
    QImage image = Blank(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(DarkSlate, 1.2));
    p.setBrush(QColor(120, 130, 142));
    p.drawRoundedRect(QRectF(11, 2, 10, 17), 5, 5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(BoxOrange.darker(115), 2.0, Qt::SolidLine, Qt::RoundCap));
    // This arc runs from 200 to 340 degrees, the lower part of its ellipse, cupping the capsule;
    // the two lines below are the stand and its foot.
    p.drawArc(QRectF(7, 6, 18, 17), 200 * 16, 140 * 16);
    p.drawLine(QPointF(16, 23), QPointF(16, 28));
    p.drawLine(QPointF(11, 29), QPointF(21, 29));
    return image;
}
