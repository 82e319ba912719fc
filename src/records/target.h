// Where the records go: an SQLite file (the default, or --db FILE) or a PostgreSQL server
// shared by a line of stations (--db postgresql://user@host[:port]/name).
#pragma once

#include <QString>
#include <optional>

namespace records {

struct Target {
    enum class Kind { SqliteFile, Postgres };
    Kind kind = Kind::SqliteFile;
    bool isDefault = false;  // the default file: its folder is made when missing
    QString file;            // SqliteFile
    QString user, host, database;
    int port = 5432;
    // PostgreSQL's connection settings given in the address (?sslmode=require&...), as
    // libpq takes them: "sslmode=require;connect_timeout=5".
    QString settings;
    int connectTimeoutSeconds = 10;  // connect_timeout, or how long a connection may take

    // The file, or the server's address without any password: safe to print and to key
    // the spool by.
    QString display() const;
};

struct ParsedTarget {
    std::optional<Target> target;
    QString error;
};

// `text` as given to --db; empty: the default file. An address that carries a password is
// refused: the password is read from PGPASSWORD or ~/.pgpass, as PostgreSQL's tools do.
// Of PostgreSQL's settings the address may give sslmode, connect_timeout and port; any
// other is refused rather than left unheeded (an sslmode dropped would connect without
// encryption).
ParsedTarget parseTarget(const QString& text);

// $XDG_DATA_HOME/relay-board-test/checks.sqlite; the local application-data folder on
// Windows.
QString defaultDatabaseFile();
// Records that could not be written wait here, beside the default database.
QString spoolFile();

// The names a record carries when the options give none.
QString defaultStation();   // the host name
QString defaultOperator();  // the login name

}  // namespace records
