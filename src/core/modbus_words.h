// The Modbus words every part of the program uses: the function codes by name, and the
// names of functions and exception codes as a user reads them. The link's failure
// reasons, the check's reports and the line monitor all take their words from here, so
// that one exception reads the same wherever it is shown.
#pragma once

#include <cstdint>
#include <string>

namespace core {

namespace fc {
constexpr std::uint8_t kReadCoils = 0x01;
constexpr std::uint8_t kReadDiscreteInputs = 0x02;
constexpr std::uint8_t kReadHoldingRegisters = 0x03;
constexpr std::uint8_t kReadInputRegisters = 0x04;
constexpr std::uint8_t kWriteSingleCoil = 0x05;
constexpr std::uint8_t kWriteSingleRegister = 0x06;
constexpr std::uint8_t kReadExceptionStatus = 0x07;
constexpr std::uint8_t kDiagnostics = 0x08;
constexpr std::uint8_t kGetCommEventCounter = 0x0B;
constexpr std::uint8_t kGetCommEventLog = 0x0C;
constexpr std::uint8_t kWriteMultipleCoils = 0x0F;
constexpr std::uint8_t kWriteMultipleRegisters = 0x10;
constexpr std::uint8_t kReportServerId = 0x11;
constexpr std::uint8_t kReadFileRecord = 0x14;
constexpr std::uint8_t kWriteFileRecord = 0x15;
constexpr std::uint8_t kMaskWriteRegister = 0x16;
constexpr std::uint8_t kReadWriteRegisters = 0x17;
constexpr std::uint8_t kReadFifoQueue = 0x18;
constexpr std::uint8_t kEncapsulatedInterface = 0x2B;

// The bit a reply sets in the function code to say it carries an exception.
constexpr std::uint8_t kExceptionBit = 0x80;
}  // namespace fc

// A single write is answered with a copy of its own request.
constexpr bool isSingleWrite(int function) {
    return function == fc::kWriteSingleCoil || function == fc::kWriteSingleRegister;
}

// "read coils", "write registers", ...; empty for a code no Modbus function has.
std::string functionName(int function);

// "illegal data address", ...; "unknown exception" for a code Modbus does not define.
std::string exceptionName(int code);

// What the system says of an errno value, in its own words ("No such file or directory").
std::string systemErrorName(int error);

}  // namespace core
