#pragma once

#include <QWebEnginePage>

// A page that, while silent, opens no dialog of its own: JavaScript alert, confirm and
// prompt, file choosers, certificate and login prompts are all answered "no" quietly.
class SilentPage : public QWebEnginePage {
    Q_OBJECT

  public:
    explicit SilentPage(QObject* parent = nullptr);

    [[nodiscard]] bool isSilent() const { return silent_; }
    void setSilent(bool silent) { silent_ = silent; }

    // How many dialogs silent mode has kept from opening.
    [[nodiscard]] int suppressedDialogs() const { return suppressedDialogs_; }

  protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                          const QString& defaultValue, QString* result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;

  private:
    bool silent_ = false;
    int suppressedDialogs_ = 0;
};
