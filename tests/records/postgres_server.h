// A PostgreSQL server of a suite's own, in a temporary folder, on 127.0.0.1 (initdb and
// pg_ctl; as nobody when the suite runs as root, since the server refuses root), and a way
// to freeze it as a host that stops answering would: every process of it stopped.
#pragma once

#include <signal.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

#include "records_test_support.h"

namespace recordstest {

const QString kPgUser = QStringLiteral("tester");
const QString kPgPassword = QStringLiteral("pw-7Jq2-secret");

class PostgresServer {
  public:
    bool start() {
        bin_ = newestServerBin();
        if (bin_.isEmpty()) {
            why_ = "PostgreSQL's server is not installed (scripts/setup.sh installs postgresql)";
            return false;
        }
        if (!dir_.isValid()) return fail("no temporary folder");
        QFile pw(dir_.filePath("pw"));
        if (!pw.open(QIODevice::WriteOnly) || pw.write(kPgPassword.toUtf8()) < 0) return fail("pw");
        pw.close();
        if (runningAsRoot() &&
            QProcess::execute("chown", {"-R", "nobody:nogroup", dir_.path()}) != 0)
            return fail("cannot hand the folder to nobody");
        const Finished init =
            asOwner("initdb", {"-D", data(), "-U", kPgUser, "--pwfile", pw.fileName(),
                               "--auth=scram-sha-256", "-E", "UTF8", "--no-sync"});
        if (init.exitCode != 0) return fail("initdb failed: " + init.err.right(1500));
        // A port that another suite or server holds makes pg_ctl fail: the next is tried.
        for (int attempt = 0; attempt < 20; ++attempt) {
            port_ = 20000 + int((QCoreApplication::applicationPid() * 31 + attempt * 977) % 30000);
            const Finished started = asOwner(
                "pg_ctl", {"-D", data(), "-l", dir_.filePath("log"), "-w", "-t", "120", "-o",
                           QString("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                               .arg(port_)
                               .arg(dir_.path()),
                           "start"});
            if (started.exitCode == 0) {
                running_ = true;
                return true;
            }
            if (!contents(dir_.filePath("log")).contains("could not bind"))
                return fail("pg_ctl failed: " +
                            QString::fromUtf8(contents(dir_.filePath("log"))).right(1500));
        }
        return fail("no free port");
    }

    ~PostgresServer() {
        if (running_) asOwner("pg_ctl", {"-D", data(), "-m", "immediate", "stop"});
    }

    // A database of its own for each test.
    QString newDatabase() {
        const QString name = QString("checks%1").arg(++databases_);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGPASSWORD", kPgPassword);
        const Finished made =
            run(bin_ + "/createdb",
                {"-h", "127.0.0.1", "-p", QString::number(port_), "-U", kPgUser, name}, env);
        return made.exitCode == 0 ? url(name) : QString();
    }

    QString url(const QString& database, const QString& host = "127.0.0.1") const {
        return QString("postgresql://%1@%2:%3/%4").arg(kPgUser, host).arg(port_).arg(database);
    }
    const QString& why() const { return why_; }
    bool running() const { return running_; }

    // The server stopped, every process of it, until the returned guard goes: connections
    // are still accepted and acknowledged by the kernel, and nothing answers them.
    class Frozen {
      public:
        explicit Frozen(std::vector<pid_t> pids) : pids_(std::move(pids)) {
            for (pid_t pid : pids_) ::kill(pid, SIGSTOP);
        }
        ~Frozen() {
            for (pid_t pid : pids_) ::kill(pid, SIGCONT);
        }
        Frozen(const Frozen&) = delete;
        Frozen& operator=(const Frozen&) = delete;
        bool valid() const { return !pids_.empty(); }

      private:
        std::vector<pid_t> pids_;
    };

    std::unique_ptr<Frozen> freeze() const {
        const pid_t postmaster = pid_t(
            QString::fromLatin1(contents(data() + "/postmaster.pid").split('\n').value(0)).toInt());
        if (postmaster <= 0) return std::make_unique<Frozen>(std::vector<pid_t>{});
        // The postmaster first, so that it starts no process that would be missed.
        std::vector<pid_t> pids{postmaster};
        QDirIterator proc("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
        while (proc.hasNext()) {
            const QString dir = proc.next();
            bool number = false;
            const pid_t pid = pid_t(QFileInfo(dir).fileName().toInt(&number));
            if (!number || pid == postmaster) continue;
            // /proc/PID/stat: "pid (name) state ppid ...": the name may hold spaces.
            const QByteArray stat = contents(dir + "/stat");
            const QList<QByteArray> after = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (after.size() > 1 && after[1].toInt() == postmaster) pids.push_back(pid);
        }
        return std::make_unique<Frozen>(pids);
    }

  private:
    static QString newestServerBin() {
        QStringList found;
        QDirIterator it("/usr/lib/postgresql", QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString bin = it.next() + "/bin";
            if (QFileInfo::exists(bin + "/initdb")) found << bin;
        }
        std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
            return QFileInfo(a).dir().dirName().toInt() < QFileInfo(b).dir().dirName().toInt();
        });
        return found.value(found.size() - 1);
    }

    Finished asOwner(const QString& tool, const QStringList& args) {
        if (!runningAsRoot()) return run(bin_ + "/" + tool, args);
        return run("setpriv", QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                          "--", bin_ + "/" + tool} +
                                  args);
    }

    bool fail(const QString& why) {
        why_ = why;
        return false;
    }

    QString data() const { return dir_.filePath("data"); }

    QTemporaryDir dir_;
    QString bin_;
    QString why_;
    int port_ = 0;
    int databases_ = 0;
    bool running_ = false;
};

}  // namespace recordstest
