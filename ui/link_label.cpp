/*
 * Styles a label as a link and turns a left-button release over it into clicked().
 */
#include "link_label.h"

#include <QMouseEvent>

namespace {
const QColor kLinkColour(0, 0, 255);
}

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    QPalette linkPalette = palette();
    linkPalette.setColor(QPalette::WindowText, kLinkColour);
    setPalette(linkPalette);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the label emits nothing, so a press can be abandoned.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QLabel::mouseReleaseEvent(event);
}
