/*
 * Keeps unsent runs as compact JSON lines: append() adds one, and replay() splits the file into
 * the lines for one destination, which go to the callback, and the rest, which are written back. A
 * side file maps addresses to identities; remember() fills it, append() stamps lines from it, and
 * meantFor() consults it for lines that carry no identity. append(), replay() and remember() take
 * the same lock file, so a rewrite cannot drop a line appended meanwhile. The counting methods
 * read without that lock.
 */
#include "records/spool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>

namespace records {

namespace {

// Another process holds the spool for the time it takes to send a few runs.
constexpr int kLockWaitMs = 30000;

// The raw text stays beside its parsed parts so that replay() can write back a line it does not
// send unchanged, even one that does not parse.
struct Line {
    QByteArray text;
    Destination to;
    std::optional<RunRecord> run;  // none: a line cut short by a crash, kept as it is
};

// Lines come back in file order, which is the order they were appended in. A file that is missing
// or cannot be opened reads as no lines.
std::vector<Line> readLines(const QString& file) {
    std::vector<Line> lines;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& text : f.readAll().split('\n')) {
        // The newline that ends the file leaves an empty piece behind it: "a\nb\n" splits into
        // three.
        if (text.trimmed().isEmpty()) continue;
        // Text that does not parse gives an empty object, so the address and identity come out
        // empty too.
        const QJsonObject o = QJsonDocument::fromJson(text).object();
        lines.push_back({text,
                         {o["target"].toString(), o["database"].toString()},
                         runFromJson(o["run"].toObject())});
    }
    return lines;
}

// The lock lasts as long as the caller's QLockFile, whose destructor releases it on every return
// path.
bool lock(QLockFile& lockFile, const QString& file, QString* error) {
    if (lockFile.tryLock(kLockWaitMs)) return true;
    *error = QStringLiteral("%1 is locked by another process").arg(file);
    return false;
}

// A line is meant for `to` when it names the same database, or, spooled before its address
// was ever reached, names an address that has led there since.
bool meantFor(const Destination& line, const Destination& to,
              const std::map<QString, QString>& known) {
    // Identities outrank addresses: a line for address A with identity X matches a destination B
    // with identity X, but not A with identity Y, where another database now answers at the same
    // address.
    if (!to.identity.isEmpty()) {
        QString identity = line.identity;
        if (identity.isEmpty()) {
            const auto found = known.find(line.address);
            if (found != known.end()) identity = found->second;
        }
        if (!identity.isEmpty()) return identity == to.identity;
    }
    // One side has no identity, so the spelling of the address is all there is to compare.
    return line.address == to.address;
}

}  // namespace

bool Spool::append(const Destination& to, const RunRecord& run, QString* error) {
    const QFileInfo info(file_);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("%1: the folder cannot be made").arg(info.absolutePath());
        return false;
    }
    // The lock file lies in the spool's folder, so the folder has to be made first.
    QLockFile lockFile(file_ + QStringLiteral(".lock"));
    if (!lock(lockFile, file_, error)) return false;
    QFile f(file_);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Append)) {
        *error = QStringLiteral("%1: %2").arg(file_, f.errorString());
        return false;
    }
    QJsonObject line{{"target", to.address}, {"run", toJson(run)}};
    // The caller may not have reached the database this time; an identity remembered from an
    // earlier visit then stands in.
    const QString identity = to.identity.isEmpty() ? identityOf(to.address) : to.identity;
    // Left out when unknown. It reads back as an empty identity, which makes meantFor() look the
    // address up at replay, when it may be known.
    if (!identity.isEmpty()) line["database"] = identity;
    QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    // A line cut short by a crash stays a line of its own.
    if (f.size() > 0 && f.seek(f.size() - 1) && f.read(1) != "\n") text.prepend('\n');
    // The flush pushes Qt's buffer out here, so that a full disk is reported to the caller and not
    // lost when the file closes.
    if (f.write(text) != text.size() || !f.flush()) {
        *error = QStringLiteral("%1: %2").arg(file_, f.errorString());
        return false;
    }
    return true;
}

int Spool::replay(const Destination& to, const Send& send, QString* error) {
    if (!QFileInfo::exists(file_)) return 0;
    QLockFile lockFile(file_ + QStringLiteral(".lock"));
    if (!lock(lockFile, file_, error)) return -1;
    const std::map<QString, QString> ids = known();
    std::vector<RunRecord> runs;
    QByteArray kept;
    for (Line& line : readLines(file_)) {
        // The run may be moved out because only the raw text is needed for a line that stays.
        if (line.run && meantFor(line.to, to, ids))
            runs.push_back(std::move(*line.run));
        else
            kept += line.text + '\n';
    }
    if (runs.empty()) return 0;
    // The file has not been touched yet, so runs that were refused simply wait for the next
    // replay.
    if (!send(runs)) return -1;
    // Were this rewrite lost, the runs would be sent again next time and found kept.
    QSaveFile f(file_);
    // QSaveFile writes to a temporary file that replaces the spool on commit, so a crash leaves
    // the old spool or the new one, never half of it.
    if (!f.open(QIODevice::WriteOnly) || f.write(kept) != kept.size() || !f.commit()) {
        *error = QStringLiteral("%1: %2").arg(file_, f.errorString());
        return -1;
    }
    if (kept.isEmpty()) QFile::remove(file_);
    return int(runs.size());
}

int Spool::pending(const QString& addressOrIdentity) const {
    int count = 0;
    for (const Line& line : readLines(file_))
        count += line.run &&
                 (line.to.address == addressOrIdentity || line.to.identity == addressOrIdentity);
    return count;
}

// Two spellings of one database get an entry each, since the count goes by the address in the
// line.
std::map<QString, int> Spool::waitingElsewhere(const Destination& to) const {
    const std::map<QString, QString> ids = known();
    std::map<QString, int> counts;
    for (const Line& line : readLines(file_))
        if (line.run && !meantFor(line.to, to, ids)) ++counts[line.to.address];
    return counts;
}

QString Spool::knownFile() const { return file_ + QStringLiteral(".databases"); }

// A missing or unreadable file gives an empty map; lines without an identity are then matched by
// address alone.
std::map<QString, QString> Spool::known() const {
    std::map<QString, QString> ids;
    QFile f(knownFile());
    if (!f.open(QIODevice::ReadOnly)) return ids;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = o.begin(); it != o.end(); ++it) ids[it.key()] = it.value().toString();
    return ids;
}

QString Spool::identityOf(const QString& address) const {
    const std::map<QString, QString> ids = known();
    const auto found = ids.find(address);
    return found == ids.end() ? QString() : found->second;
}

void Spool::remember(const Destination& to) {
    // Most calls would bring nothing new; this spares them the lock and the rewrite.
    if (to.identity.isEmpty() || identityOf(to.address) == to.identity) return;
    if (!QDir().mkpath(QFileInfo(file_).absolutePath())) return;
    QLockFile lockFile(file_ + QStringLiteral(".lock"));
    QString error;
    if (!lock(lockFile, file_, &error)) return;
    QJsonObject o;
    // Read again under the lock, so that pairs another process has added since the check above
    // survive the rewrite.
    for (const auto& [address, identity] : known()) o[address] = identity;
    o[to.address] = to.identity;
    // Only a help to find runs spooled under another spelling: a failure costs no run.
    QSaveFile f(knownFile());
    if (f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(o).toJson()) >= 0) f.commit();
}

}  // namespace records
