/*
 * Loads Qt's qtbase catalogue for Chinese (China) into a translator owned by the application.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tarvo {

bool InstallChineseTranslations(QCoreApplication& application) {
    auto* catalogue = new QTranslator(&application);
    if (!catalogue->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // A failed load is deleted at once, not left as a child.
        delete catalogue;
        return false;
    }
    return QCoreApplication::installTranslator(catalogue);
}

}  // namespace tarvo
