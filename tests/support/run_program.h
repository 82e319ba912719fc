// A program of the project run as a script runs it: its arguments, optionally its standard
// input and environment; then its exit code and what it printed. The suites that drive a
// program to its end, and those that stop one themselves, read its end here.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

struct Finished {
    int exitCode = -1;  // -1: it never started, crashed, or did not end and was killed
    QString out;
    QString err;
    QString all() const { return out + err; }
};

// How long a program may take to end. Far beyond any run here, the sanitizer build's and
// a cold Chromium's included; short of CTest's limit for a suite, so that a program that
// hangs fails its test with its own output instead of the whole suite being killed.
constexpr int kProgramEndMs = 240000;

// What `process`, started or told to stop, left once it has ended.
inline Finished finished(QProcess& process) {
    Finished f;
    const bool ended =
        process.state() == QProcess::NotRunning || process.waitForFinished(kProgramEndMs);
    QString note;
    if (process.error() == QProcess::FailedToStart) {
        note = QStringLiteral("could not start: %1").arg(process.errorString());
    } else if (!ended) {
        process.kill();
        process.waitForFinished(kProgramEndMs);
        note = QStringLiteral("did not end within %1 s, killed").arg(kProgramEndMs / 1000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        f.exitCode = process.exitCode();
    }
    f.out = QString::fromUtf8(process.readAllStandardOutput());
    f.err = QString::fromUtf8(process.readAllStandardError());
    if (!note.isEmpty()) f.err += QStringLiteral("\n[%1 %2]").arg(process.program(), note);
    return f;
}

// Runs `program` to its end; its standard input holds `input`, then ends.
inline Finished run(
    const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
    const QByteArray& input = {}) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!input.isEmpty()) process.write(input);
    process.closeWriteChannel();
    return finished(process);
}

}  // namespace testsupport
