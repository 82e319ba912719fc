// The report as one self-contained page: its charts are drawn in the browser by the
// plotting library that the build inlined, from the figures the program puts beside it.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <vector>

#include "records/database.h"
#include "records/record.h"
#include "records/report.h"

namespace records {

// How many runs the page of a report lists, newest first.
constexpr int kRunsInPage = 20000;

// The records that `filter` selects, as `relay-board-check report --html` writes them.
bool writeReportPage(Database& db, const Filter& filter, const QString& file, QString* error);
// The runs of one check (one run, or a burn-in's), with every step.
bool writeRunPage(const std::vector<RunRecord>& runs, const QString& file, QString* error);

// The page around `data` (title, subtitle, summary, days, failures, speeds, runs, steps).
QByteArray page(const QJsonObject& data);

}  // namespace records
