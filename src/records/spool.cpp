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

struct Line {
    QByteArray text;
    QString target;
    std::optional<RunRecord> run;  // none: a line cut short by a crash, kept as it is
};

std::vector<Line> readLines(const QString& file) {
    std::vector<Line> lines;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& text : f.readAll().split('\n')) {
        if (text.trimmed().isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(text).object();
        lines.push_back({text, o["target"].toString(), runFromJson(o["run"].toObject())});
    }
    return lines;
}

bool lock(QLockFile& lockFile, const QString& file, QString* error) {
    if (lockFile.tryLock(kLockWaitMs)) return true;
    *error = QStringLiteral("%1 is locked by another process").arg(file);
    return false;
}

}  // namespace

bool Spool::append(const QString& target, const RunRecord& run, QString* error) {
    const QFileInfo info(file_);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("%1: the folder cannot be made").arg(info.absolutePath());
        return false;
    }
    QLockFile lockFile(file_ + QStringLiteral(".lock"));
    if (!lock(lockFile, file_, error)) return false;
    QFile f(file_);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Append)) {
        *error = QStringLiteral("%1: %2").arg(file_, f.errorString());
        return false;
    }
    QByteArray line = QJsonDocument(QJsonObject{{"target", target}, {"run", toJson(run)}})
                          .toJson(QJsonDocument::Compact) +
                      '\n';
    // A line cut short by a crash stays a line of its own.
    if (f.size() > 0 && f.seek(f.size() - 1) && f.read(1) != "\n") line.prepend('\n');
    if (f.write(line) != line.size() || !f.flush()) {
        *error = QStringLiteral("%1: %2").arg(file_, f.errorString());
        return false;
    }
    return true;
}

int Spool::replay(const QString& target, const Send& send, QString* error) {
    if (!QFileInfo::exists(file_)) return 0;
    QLockFile lockFile(file_ + QStringLiteral(".lock"));
    if (!lock(lockFile, file_, error)) return -1;
    std::vector<RunRecord> runs;
    QByteArray kept;
    for (Line& line : readLines(file_)) {
        if (line.run && line.target == target)
            runs.push_back(std::move(*line.run));
        else
            kept += line.text + '\n';
    }
    if (runs.empty()) return 0;
    if (!send(runs)) return -1;
    // Were this rewrite lost, the runs would be sent again next time and found kept.
    QSaveFile f(file_);
    if (!f.open(QIODevice::WriteOnly) || f.write(kept) != kept.size() || !f.commit()) {
        *error = QStringLiteral("%1: %2").arg(file_, f.errorString());
        return -1;
    }
    if (kept.isEmpty()) QFile::remove(file_);
    return int(runs.size());
}

int Spool::pending(const QString& target) const {
    int count = 0;
    for (const Line& line : readLines(file_)) count += line.run && line.target == target;
    return count;
}

std::map<QString, int> Spool::waiting() const {
    std::map<QString, int> counts;
    for (const Line& line : readLines(file_))
        if (line.run) ++counts[line.target];
    return counts;
}

}  // namespace records
