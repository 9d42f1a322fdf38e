#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

// Watches for modal dialogs while it lives; records what each one showed and closes it
// with its OK button (or rejects it), so a test never hangs on a message box.
class ModalCloser : public QObject {
    Q_OBJECT

  public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttonCount = 0;
        bool hasOkButton = false;
        bool modal = false;
    };

    explicit ModalCloser(QObject* parent = nullptr);

    [[nodiscard]] const QList<Seen>& seen() const { return seen_; }

  private:
    void poll();

    QTimer timer_;
    QList<Seen> seen_;
};
