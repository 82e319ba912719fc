// The language the programs speak: the first of the user's languages that is English (the
// language the sources are written in) or that a catalogue of ours exists for. The
// catalogues are found beside the program (translations/), in the installed data folder,
// or in the build tree.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <memory>
#include <vector>

namespace l10n {

// The catalogues' file name before "_<language>.qm".
inline constexpr char kCatalogue[] = "relaytest";

// The languages our catalogues are in ("de", "zh_CN"), found in `folder`.
QStringList cataloguesIn(const QString& folder);

// The catalogue language for the user's languages in their order of preference (as
// QLocale::uiLanguages gives them: "de-DE", "zh-Hans-CN", "C"); empty for English. A
// language the programs do not speak is passed over; English, or the C locale, ends the
// search, so that a user who puts English before German reads English.
QString chooseLanguage(const QStringList& userLanguages, const QStringList& available);

// The folder the catalogues are read from: the first of the candidates that holds one.
QString catalogueFolder();

// Our catalogue and Qt's own (standard buttons, the command line's help), installed for as
// long as the object lives. Needs the application object.
class Translations {
  public:
    explicit Translations(const QStringList& userLanguages = QLocale::system().uiLanguages(),
                          const QString& folder = catalogueFolder());
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    // The language installed, empty for English.
    QString language() const { return language_; }

  private:
    QString language_;
    std::vector<std::unique_ptr<QTranslator>> installed_;
};

}  // namespace l10n
