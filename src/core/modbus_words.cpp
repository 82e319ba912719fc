/*
 * Turns function codes, exception codes and errno values into words for messages. The first two
 * each search a constant table through lookUp and differ in what an unlisted code gives: an empty
 * string for a function, a fixed phrase for an exception. The errno text comes from the C library
 * instead.
 */
#include "core/modbus_words.h"

#include <cstring>
#include <utility>

namespace core {

namespace {

// The table is taken by reference so that N follows its size, and a new row needs no other change.
// The text for a miss must not be null, since a std::string is built from it.
template <std::size_t N>
std::string lookUp(const std::pair<int, const char*> (&table)[N], int code, const char* otherwise) {
    for (const auto& [known, name] : table)
        if (known == code) return name;
    return otherwise;
}

}  // namespace

std::string functionName(int function) {
    static constexpr std::pair<int, const char*> kNames[] = {
        {fc::kReadCoils, "read coils"},
        {fc::kReadDiscreteInputs, "read discrete inputs"},
        {fc::kReadHoldingRegisters, "read holding registers"},
        {fc::kReadInputRegisters, "read input registers"},
        {fc::kWriteSingleCoil, "write coil"},
        {fc::kWriteSingleRegister, "write register"},
        {fc::kReadExceptionStatus, "read exception status"},
        {fc::kDiagnostics, "diagnostics"},
        {fc::kGetCommEventCounter, "get comm event counter"},
        {fc::kGetCommEventLog, "get comm event log"},
        {fc::kWriteMultipleCoils, "write coils"},
        {fc::kWriteMultipleRegisters, "write registers"},
        {fc::kReportServerId, "report server id"},
        {fc::kReadFileRecord, "read file record"},
        {fc::kWriteFileRecord, "write file record"},
        {fc::kMaskWriteRegister, "mask write register"},
        {fc::kReadWriteRegisters, "read/write registers"},
        {fc::kReadFifoQueue, "read FIFO queue"},
        {fc::kEncapsulatedInterface, "encapsulated interface transport"},
    };
    // A code with kExceptionBit still set matches no row: 0x83 gives an empty string, 0x03 the
    // name.
    return lookUp(kNames, function, "");
}

std::string exceptionName(int code) {
    static constexpr std::pair<int, const char*> kNames[] = {
        {0x01, "illegal function"},
        {0x02, "illegal data address"},
        {0x03, "illegal data value"},
        {0x04, "slave device failure"},
        {0x05, "acknowledge"},
        {0x06, "slave device busy"},
        {0x07, "negative acknowledge"},
        {0x08, "memory parity error"},
        {0x0A, "gateway path unavailable"},
        {0x0B, "gateway target device failed to respond"},
    };
    // 0x09 has no row, so it ends here too.
    return lookUp(kNames, code, "unknown exception");
}

// Returned as a std::string because a later strerror call may overwrite the text it points to.
std::string systemErrorName(int error) { return std::strerror(error); }

}  // namespace core
