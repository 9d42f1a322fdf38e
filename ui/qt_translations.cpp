/*
 * Installs two Qt catalogues and owns their translators for as long as they are in use.
 */
#include "qt_translations.h"

#include <QLibraryInfo>

QtTranslations::QtTranslations() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString& catalogue :
         {QStringLiteral("qtbase_zh_CN"), QStringLiteral("qtwebengine_zh_CN")}) {
        auto translator = std::make_unique<QTranslator>();
        // A translator that fails to load or install is freed when this pass ends.
        if (translator->load(catalogue, folder) &&
            QCoreApplication::installTranslator(translator.get())) {
            installed_.push_back(catalogue);
            translators_.push_back(std::move(translator));
        }
    }
}

QtTranslations::~QtTranslations() {
    // installTranslator takes no ownership, so each is removed before the vector frees it.
    for (const auto& translator : translators_) {
        QCoreApplication::removeTranslator(translator.get());
    }
}
