/*
 * Answers a web page's prompts while silent_ is set and counts each one it holds back. Script
 * dialogs and file choosers arrive as virtual calls, certificate and login prompts as signals
 * connected in the constructor. Each route reads silent_ when the request comes, so a change of
 * the flag applies from the next request on.
 */
#include "silent_page.h"

#include <QAuthenticator>
#include <QWebEngineCertificateError>

SilentPage::SilentPage(QObject* parent) : QWebEnginePage(parent) {
    connect(this, &QWebEnginePage::certificateError, this,
            [this](QWebEngineCertificateError error) {
                if (silent_) {
                    ++suppressedDialogs_;
                }
                // Outside the if on purpose: a bad certificate is refused in both modes, and
                // silence only decides whether it is counted.
                error.rejectCertificate();
            });
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [this](const QUrl&, QAuthenticator* authenticator) {
                if (silent_) {
                    ++suppressedDialogs_;
                    *authenticator = QAuthenticator();  // a null authenticator cancels
                }
            });
}

void SilentPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg) {
    if (silent_) {
        ++suppressedDialogs_;
        return;
    }
    QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

bool SilentPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
    if (silent_) {
        ++suppressedDialogs_;
        return false;
    }
    return QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
}

bool SilentPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                  const QString& defaultValue, QString* result) {
    if (silent_) {
        ++suppressedDialogs_;
        // The script sees a cancelled prompt; result is left unwritten.
        return false;
    }
    return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}

QStringList SilentPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                    const QStringList& acceptedMimeTypes) {
    if (silent_) {
        ++suppressedDialogs_;
        // An empty list means that no file was chosen.
        return {};
    }
    return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
}
