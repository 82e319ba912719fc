/*
 * Turns the --db text into a Target and supplies the defaults used without one. parseTarget()
 * sorts the text into the default file, a file path or a server address; only an address goes on
 * to be checked part by part, its query last, in takeSettings(). The first fault ends the parse
 * with a message and no target.
 */
#include "records/target.h"

#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>
#include <optional>

namespace records {

namespace {

QString dataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/relay-board-test");
}

const QStringList kSslModes{"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};

// Nothing for text that is not wholly a number, such as "5s" or an empty value, for one too large
// for an int, and for one outside low..high, both ends included.
std::optional<int> whole(const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && value >= low && value <= high ? std::optional<int>(value) : std::nullopt;
}

// The address's settings into `t`; what is wrong with them, or nothing. Every value is
// checked against what it may be, so that none can add a setting of its own to libpq's.
QString takeSettings(const QUrlQuery& query, Target* t) {
    QStringList settings;
    // Decoded before the checks, so that they see the text as it would be used: "require%3Bport=1"
    // becomes "require;port=1", which is no sslmode.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("sslmode")) {
            if (!kSslModes.contains(value))
                return QStringLiteral("sslmode=%1: not one of %2").arg(value, kSslModes.join(", "));
            settings << QStringLiteral("sslmode=") + value;
        } else if (key == QLatin1String("connect_timeout")) {
            const auto seconds = whole(value, 1, 3600);
            if (!seconds)
                return QStringLiteral("connect_timeout=%1: not seconds from 1 to 3600").arg(value);
            // Written from the parsed number, not from the text given.
            settings << QStringLiteral("connect_timeout=%1").arg(*seconds);
            t->connectTimeoutSeconds = *seconds;
        } else if (key == QLatin1String("port")) {
            const auto port = whole(value, 1, 65535);
            if (!port) return QStringLiteral("port=%1: not a port from 1 to 65535").arg(value);
            // Kept out of the settings text: it replaces the port in the host part, so
            // "host:5433/name?port=5434" ends with 5434.
            t->port = *port;
        } else {
            return QStringLiteral(
                       "the setting '%1' is not taken here (only sslmode, connect_timeout and "
                       "port are)")
                .arg(key);
        }
    }
    t->settings = settings.join(QLatin1Char(';'));
    return {};
}

}  // namespace

// The port is written even when it is the default, so an address with ":5432" and one without a
// port display alike and share one spool key. The settings are left out: a changed sslmode does
// not make another destination.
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
    // The prefix is matched case-sensitively, and any text without it is taken as a file name.
    if (!text.startsWith(QLatin1String("postgresql://")) &&
        !text.startsWith(QLatin1String("postgres://"))) {
        // Made absolute at once, so that a later change of the working directory does not move the
        // database, and cleaned so that "a/../b.sqlite" and "b.sqlite" give the same path.
        t.file = QDir::cleanPath(QDir::current().absoluteFilePath(text));
        return {t, {}};
    }
    // Strict mode rejects a malformed address, where the tolerant default would try to mend it.
    const QUrl url(text, QUrl::StrictMode);
    // Whatever is wrong, the message shows the address without its password.
    const QString shown = url.isValid() ? url.toString(QUrl::RemovePassword) : QString();
    if (!url.password().isEmpty())
        return {std::nullopt,
                QStringLiteral("--db %1: the address holds a password; leave it out and give it "
                               "in PGPASSWORD or ~/.pgpass")
                    .arg(shown)};
    // The path starts with a slash: "/checks" gives "checks". A further slash, as in "/a/b", is
    // refused below.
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
    // Comes after the port is set, since a port in the query has to override it.
    if (QString error = takeSettings(QUrlQuery(url), &t); !error.isEmpty())
        return {std::nullopt, QStringLiteral("--db %1: %2").arg(shown, error)};
    return {t, {}};
}

QString defaultDatabaseFile() { return dataFolder() + QStringLiteral("/checks.sqlite"); }

QString spoolFile() { return dataFolder() + QStringLiteral("/checks.spool"); }

QString defaultStation() { return QSysInfo::machineHostName(); }

// An empty variable counts as unset, so each source is tried only when the one before gave no
// name.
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
