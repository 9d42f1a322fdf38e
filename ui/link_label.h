#pragma once

#include <QLabel>

// A label that reads as a link: pure blue text, a pointing hand over it, and a click.
class LinkLabel : public QLabel {
    Q_OBJECT

  public:
    explicit LinkLabel(QWidget* parent = nullptr);

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
