/*
 * Polls every 10 ms for the active modal widget, notes what it shows and then dismisses it. The
 * timer fires inside the nested event loop that a modal dialog's exec() runs, so the code that
 * opened the dialog gets control back.
 */
#include "modal_closer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>

ModalCloser::ModalCloser(QObject* parent) : QObject(parent) {
    constexpr int kPollMilliseconds = 10;
    connect(&timer_, &QTimer::timeout, this, &ModalCloser::poll);
    timer_.start(kPollMilliseconds);
}

void ModalCloser::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
        return;
    }
    Seen seen;
    seen.title = modal->windowTitle();
    seen.modal = modal->isModal();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttonCount = static_cast<int>(box->buttons().size());
        seen.hasOkButton = box->button(QMessageBox::Ok) != nullptr;
        // Recorded before the click, since slots connected to the button run inside click().
        seen_.append(seen);
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            ok->click();
            return;
        }
    } else {
        seen_.append(seen);
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}
