/*
 * Draws the program's logo and icon with QPainter at run time, so no picture files are needed.
 * drawTrace lays a wave across a given rectangle; LogoBitmap puts it below a gradient band and the
 * name, and drawIcon puts it on a rounded square, which AppIcon repeats at four sizes. Both
 * pictures share the two colour constants.
 */
#include "Artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kInk(0x1d, 0x3f, 0x6e);
const QColor kWave(0x2f, 0x8f, 0xc9);

// A trace of captured traffic: a row of packets over a wave.
void drawTrace(QPainter &painter, const QRectF &area)
{
    QPainterPath wave;
    wave.moveTo(area.left(), area.center().y());
    // Eight arcs, each one step wide; for the logo's 139-pixel area a step is about 17.4 pixels.
    const qreal step = area.width() / 8;
    for (int i = 0; i < 8; ++i) {
        const qreal x = area.left() + step * i;
        // Control points alternate half the height above and below the centre line, and each arc
        // ends back on that line.
        const qreal dy = (i % 2 == 0 ? -1 : 1) * area.height() / 2;
        wave.quadTo(x + step / 2, area.center().y() + dy, x + step, area.center().y());
    }
    painter.setPen(QPen(kWave, 2.0));
    painter.drawPath(wave);
}

QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(kInk);
    painter.setPen(Qt::NoPen);
    // The corner radius is a sixth of the side, e.g. 8 pixels at size 48.
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    // At size 32 the wave spans x 3.84 to 28.16 and y 9.6 to 22.4.
    drawTrace(painter, QRectF(size * 0.12, size * 0.3, size * 0.76, size * 0.4));
    return pixmap;
}

} // namespace

QPixmap LogoBitmap()
{
    QPixmap pixmap(179, 70);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient band(0, 0, 179, 0);
    band.setColorAt(0, kInk);
    band.setColorAt(1, kWave);
    painter.fillRect(QRect(0, 0, 179, 6), band);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(26);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(kInk);
    painter.drawText(QRect(0, 8, 179, 34), Qt::AlignCenter, QStringLiteral("Tessnap"));
    // 20 + 139 + 20 = 179, so the wave is centred under the text.
    drawTrace(painter, QRectF(20, 46, 139, 16));
    return pixmap;
}

QIcon AppIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(drawIcon(size));
    return icon;
}
