// Draws the window's placeholder street map and the application icon, so that the
// committed artwork can be made again: draw_artwork OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cstdio>

namespace {

// Blocks and streets follow these sizes, but the river, the ring road and the stations have fixed
// coordinates and must be moved by hand if the sizes change.
constexpr int kMapWidth = 806;
constexpr int kMapHeight = 456;

// The wider beige line goes first and the white one over it, which leaves a border of 1.5 pixels
// on either side.
void drawRoad(QPainter& painter, const QLineF& line, double width) {
    painter.setPen(QPen(QColor(0xD8, 0xCF, 0xB8), width + 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(line);
    painter.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), width, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(line);
}

// The point is the middle of the mast's foot; the tip, where the arcs are centred, lies 22 pixels
// above it.
void drawStation(QPainter& painter, QPointF at) {
    painter.setBrush(Qt::NoBrush);
    for (int ring = 1; ring <= 3; ++ring) {
        // Opacity falls with the radius: 150, 100 and 50 for the rings of radius 7, 14 and 21.
        painter.setPen(QPen(QColor(0xE5, 0x39, 0x35, 200 - ring * 50), 2));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: 30 to
        // 150 degrees, an arc opening upwards.
        painter.drawArc(QRectF(at.x() - ring * 7, at.y() - 22 - ring * 7, ring * 14, ring * 14),
                        30 * 16, 120 * 16);
    }
    QPainterPath mast;
    mast.moveTo(at.x(), at.y() - 22);
    mast.lineTo(at.x() - 7, at.y());
    mast.lineTo(at.x() + 7, at.y());
    mast.closeSubpath();
    painter.setPen(QPen(QColor(0x8E, 0x1B, 0x1B), 1.5));
    painter.setBrush(QColor(0xE5, 0x39, 0x35));
    painter.drawPath(mast);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(at.x(), at.y() - 22), 3, 3);
}

// Paints from back to front, so each layer covers the one before: blocks, river, streets, ring
// road, stations.
QImage drawMap() {
    QImage image(kMapWidth, kMapHeight, QImage::Format_RGB32);
    image.fill(QColor(0xF2, 0xEF, 0xE9));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(936);  // fixed seed: the same picture every time

    // Parks and blocks.
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 60; ++i) {
        const QRectF block(random.bounded(kMapWidth), random.bounded(kMapHeight),
                           30 + random.bounded(60), 20 + random.bounded(40));
        painter.setBrush(i % 7 == 0 ? QColor(0xC8, 0xE6, 0xC0) : QColor(0xE4, 0xDF, 0xD6));
        painter.drawRoundedRect(block, 3, 3);
    }

    // A river across the city.
    QPainterPath river;
    // Both ends lie outside the picture, so the river seems to run on past its edges.
    river.moveTo(-10, 330);
    river.cubicTo(200, 250, 420, 420, 820, 300);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xA9, 0xD3, 0xF2), 26, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(river);

    // Street grid, with two wide avenues and a ring road.
    for (int x = 40; x < kMapWidth; x += 95) {
        // 325 is the fourth step of this loop (40 + 3 * 95), as 190 is the third of the next (30 +
        // 2 * 80). With another start or step the test may never match and the avenue is lost.
        drawRoad(painter, QLineF(x, 0, x + 25, kMapHeight), x == 325 ? 9 : 4);
    }
    for (int y = 30; y < kMapHeight; y += 80) {
        drawRoad(painter, QLineF(0, y, kMapWidth, y + 12), y == 190 ? 9 : 4);
    }
    painter.setPen(QPen(QColor(0xF6, 0xC3, 0x4C), 6));
    // Only an outline, because the brush is still the empty one set for the river. drawStation
    // leaves a white brush behind, so the stations must come after this.
    painter.drawEllipse(QPointF(400, 220), 300, 170);

    // Base stations.
    for (const QPointF at : {QPointF(150, 120), QPointF(330, 205), QPointF(520, 90),
                             QPointF(610, 260), QPointF(240, 380), QPointF(720, 400)}) {
        drawStation(painter, at);
    }
    return image;
}

QImage drawIcon(int size) {
    QImage image(size, size, QImage::Format_RGB32);  // 24-bit colour, no alpha
    image.fill(QColor(0x1E, 0x63, 0xB5));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // All shapes below are given on a 48 by 48 grid. At size 16 the scale is a third, and the
    // 3-wide pen draws one pixel.
    painter.scale(size / 48.0, size / 48.0);
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(12, 6, 24, 24), 30 * 16, 120 * 16);
    // Both arcs are centred on (24, 18), the mast's tip, with radii 12 and 19.
    painter.drawArc(QRectF(5, -1, 38, 38), 35 * 16, 110 * 16);
    QPainterPath mast;
    mast.moveTo(24, 18);
    mast.lineTo(15, 44);
    mast.lineTo(33, 44);
    mast.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xD5, 0x4F));
    painter.drawPath(mast);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(24, 18), 4, 4);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    const QApplication app(argc, argv);
    // Checked after QApplication is built, since Qt takes the options it knows out of argc.
    if (argc != 2) {
        std::fputs("usage: draw_artwork OUTPUT_DIR\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool saved = drawMap().save(out.filePath("placeholder_map.jpg"), "JPG", 88);
    for (const int size : {16, 32, 48}) {
        // The save stands left of the && so that the remaining icons are still written after a
        // failure; one failure is enough for exit code 1.
        saved =
            drawIcon(size).save(out.filePath(QStringLiteral("cellspot-%1.png").arg(size))) && saved;
    }
    return saved ? 0 : 1;
}
