#include "records/target.h"

#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>

namespace records {

namespace {

QString dataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/relay-board-test");
}

}  // namespace

QString Target::display() const {
    if (kind == Kind::SqliteFile) return file;
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty()) text += user + QLatin1Char('@');
    return text + QStringLiteral("%1:%2/%3").arg(host).arg(port).arg(database);
}

ParsedTarget parseTarget(const QString& text) {
    Target t;
    if (text.isEmpty()) {
        t.file = defaultDatabaseFile();
        t.isDefault = true;
        return {t, {}};
    }
    if (!text.startsWith(QLatin1String("postgresql://")) &&
        !text.startsWith(QLatin1String("postgres://"))) {
        t.file = QDir::cleanPath(QDir::current().absoluteFilePath(text));
        return {t, {}};
    }
    const QUrl url(text, QUrl::StrictMode);
    // Whatever is wrong, the message shows the address without its password.
    const QString shown = url.isValid() ? url.toString(QUrl::RemovePassword) : QString();
    if (!url.password().isEmpty())
        return {std::nullopt,
                QStringLiteral("--db %1: the address holds a password; leave it out and give it "
                               "in PGPASSWORD or ~/.pgpass")
                    .arg(shown)};
    const QString name = url.path().mid(1);
    if (!url.isValid() || url.host().isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')))
        return {
            std::nullopt,
            QStringLiteral("--db: not an address of the form postgresql://user@host[:port]/name")};
    t.kind = Target::Kind::Postgres;
    t.user = url.userName();
    t.host = url.host();
    t.port = url.port(5432);
    t.database = name;
    return {t, {}};
}

QString defaultDatabaseFile() { return dataFolder() + QStringLiteral("/checks.sqlite"); }

QString spoolFile() { return dataFolder() + QStringLiteral("/checks.spool"); }

QString defaultStation() { return QSysInfo::machineHostName(); }

QString defaultOperator() {
#ifdef Q_OS_WIN
    QString name = qEnvironmentVariable("USERNAME");
#else
    QString name = qEnvironmentVariable("LOGNAME");
    if (name.isEmpty()) name = qEnvironmentVariable("USER");
#endif
    // A service or a CI job may set neither: the home folder is named after its user.
    return name.isEmpty() ? QDir::home().dirName() : name;
}

}  // namespace records
