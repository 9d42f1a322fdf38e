#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>
#include <memory>
#include <vector>

// Qt's own texts in Simplified Chinese, as the window's are: the browser's context menu
// (复制), the standard buttons. They come from the translations Qt installs
// (Debian's qt6-translations-l10n); any that are missing leave those texts in English.
class QtTranslations {
  public:
    // Installs them into the running application; made after it.
    QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;
    QtTranslations(QtTranslations&&) = delete;
    QtTranslations& operator=(QtTranslations&&) = delete;
    ~QtTranslations();

    // The catalogues that were found and installed ("qtbase_zh_CN", ...).
    [[nodiscard]] const QStringList& installed() const { return installed_; }

  private:
    std::vector<std::unique_ptr<QTranslator>> translators_;
    QStringList installed_;
};
