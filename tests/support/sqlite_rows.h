// What a records file holds, read as a test reads it: the rows of an SQL query.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace testsupport {

// The rows of `sql` on the SQLite file `db`, each row's values joined by '|'; the error's
// text as the one row when the file or the query fails.
inline QStringList queryRows(const QString& db, const QString& sql) {
    const QString name = QStringLiteral("test-rows");
    QStringList rows;
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        connection.setDatabaseName(db);
        if (!connection.open()) return {connection.lastError().text()};
        QSqlQuery query(connection);
        if (!query.exec(sql)) return {query.lastError().text()};
        while (query.next()) {
            QStringList values;
            for (int i = 0; i < query.record().count(); ++i) values << query.value(i).toString();
            rows << values.join(QLatin1Char('|'));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

}  // namespace testsupport
