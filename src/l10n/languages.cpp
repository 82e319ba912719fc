#include "l10n/languages.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>

namespace l10n {

namespace {

QString catalogueFile(const QString& language) {
    return QString::fromLatin1(kCatalogue) + QLatin1Char('_') + language + QStringLiteral(".qm");
}

}  // namespace

QStringList cataloguesIn(const QString& folder) {
    const QString prefix = QString::fromLatin1(kCatalogue) + QLatin1Char('_');
    QStringList languages;
    const QStringList files =
        QDir(folder).entryList({prefix + QStringLiteral("*.qm")}, QDir::Files, QDir::Name);
    for (const QString& file : files) languages << file.mid(prefix.size()).chopped(3);
    return languages;
}

QString chooseLanguage(const QStringList& userLanguages, const QStringList& available) {
    for (const QString& wanted : userLanguages) {
        const QLocale locale(wanted);
        if (locale.language() == QLocale::C || locale.language() == QLocale::English) return {};
        // "de-AT" is served by "de"; "zh-Hans-CN" and "zh" by "zh_CN", but "zh-TW" is not.
        const QString full = locale.name();
        if (available.contains(full)) return full;
        const QString language = full.section(QLatin1Char('_'), 0, 0);
        if (available.contains(language)) return language;
    }
    return {};
}

QString catalogueFolder() {
    const QString programs = QCoreApplication::applicationDirPath();
    // Beside the program (Windows), in the installed data folder (Linux), then the build
    // tree's, for a program started from there.
    const QStringList candidates{
        programs + QStringLiteral("/translations"),
        programs + QStringLiteral("/../share/relay-board-test/translations"),
        QStringLiteral(RELAY_BUILD_TRANSLATIONS)};
    for (const QString& folder : candidates)
        if (!cataloguesIn(folder).isEmpty()) return QDir::cleanPath(folder);
    return {};
}

Translations::Translations(const QStringList& userLanguages, const QString& folder)
    : language_(chooseLanguage(userLanguages, cataloguesIn(folder))) {
    if (language_.isEmpty()) return;
    auto ours = std::make_unique<QTranslator>();
    if (!ours->load(catalogueFile(language_), folder)) {
        language_.clear();
        return;
    }
    QCoreApplication::installTranslator(ours.get());
    installed_.push_back(std::move(ours));
    // Qt's own strings: beside ours on Windows, where they are shipped with the program;
    // the system's Qt otherwise. Without them Qt's buttons stay English, which is no reason
    // to give up ours.
    for (const QString& qtFolder : {folder, QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        auto qt = std::make_unique<QTranslator>();
        if (qt->load(QStringLiteral("qtbase_") + language_, qtFolder)) {
            QCoreApplication::installTranslator(qt.get());
            installed_.push_back(std::move(qt));
            break;
        }
    }
}

Translations::~Translations() {
    for (const auto& translator : installed_) QCoreApplication::removeTranslator(translator.get());
}

}  // namespace l10n
