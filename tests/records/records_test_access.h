// The records' hooks that only tests reach: a database at an older schema, and a write
// stopped half way. Declared a friend in the program's headers, defined here only.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "records/database.h"
#include "records/recorder.h"

namespace records {

struct TestAccess {
    static std::unique_ptr<Database> openAtVersion(const Target& target, int version,
                                                   QString* error) {
        return Database::openAtVersion(target, version, error);
    }
    static void setBeforeCommit(Recorder& recorder, std::function<void()> hook) {
        recorder.beforeCommit = std::move(hook);
    }
};

}  // namespace records
