// Integer text and hex byte text: what the user may type into a number or byte field.
#include <QTest>

#include "core/conversion_error.h"
#include "core/hex_bytes.h"
#include "core/integer_text.h"

// Checks the conversions between typed text and numbers or bytes, in both directions for bytes.
// The integer and hex byte tables mix good and bad rows, and each test function branches on the
// row: a good one compares the value, a bad one must throw ConversionError with the exact message.
// Formatting has no failing case and is checked directly.
class NumberText : public QObject {
    Q_OBJECT
  private slots:
    void integerText_data();
    void integerText();
    void hexBytes_data();
    void hexBytes();
    void formatting();
};

void NumberText::integerText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    const auto ok = [](const char* name, const QString& text, int value) {
        QTest::newRow(name) << text << true << value;
    };
    // The 0 only fills the column; the failing branch never reads it.
    const auto bad = [](const char* name, const QString& text) {
        QTest::newRow(name) << text << false << 0;
    };
    ok("decimal", "9600", 9600);
    ok("zero", "0", 0);
    ok("plus sign", "+7", 7);
    ok("minus sign", "-99", -99);
    ok("leading zeros", "007", 7);
    ok("largest", "2147483647", 2147483647);
    // The LL suffix keeps the literal in 64 bits until the cast, as 2147483648 does not fit an
    // int.
    ok("smallest", "-2147483648", int(-2147483648LL));
    ok("leading spaces", "   42", 42);
    ok("dollar", "$1F", 31);
    ok("x", "x10", 16);
    ok("X", "XfF", 255);
    ok("0x", "0x7fffffff", 2147483647);
    ok("0X", "0X10", 16);
    // Hex is read as a 32-bit pattern, so values above 0x7FFFFFFF come out negative, while the
    // same size in decimal is refused.
    ok("hex all ones is -1", "0xFFFFFFFF", -1);
    ok("hex sign bit", "$80000000", int(-2147483648LL));
    // Leading zeros do not count towards the limit of eight hex digits; nine significant digits
    // are refused further down, not cut off.
    ok("eight digits after leading zeros", "0x000000001234ABCD", 0x1234ABCD);
    ok("hex leading spaces", "  $a", 10);
    bad("empty", "");
    bad("spaces only", "   ");
    bad("past largest", "2147483648");
    bad("past smallest", "-2147483649");
    bad("far past", "99999999999999999999");
    bad("trailing space", "12 ");
    bad("trailing letter", "12a");
    bad("leading tab", "\t12");
    bad("sign alone", "-");
    bad("double sign", "--1");
    bad("decimal point", "1.5");
    bad("nine hex digits", "0x123456789");
    bad("prefix alone", "0x");
    bad("dollar alone", "$");
    bad("signed hex", "-0x10");
    bad("hex sign after prefix", "0x-1");
    bad("bad hex digit", "0xG0");
    bad("letters", "abc");
    // A Unicode digit, which QChar::isDigit would accept; only ASCII digits may pass.
    bad("full-width digit", QStringLiteral("１"));
}

void NumberText::integerText() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    if (valid) {
        QCOMPARE(core::integerText(text), value);
        return;
    }
    try {
        core::integerText(text);
        // QFAIL records the failure and returns, so reaching it means the call did not throw.
        QFAIL("no conversion error");
    } catch (const core::ConversionError& e) {
        QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

void NumberText::hexBytes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("badPair");  // empty when the text is good
    const auto ok = [](const char* name, const QString& text, const char* hex) {
        QTest::newRow(name) << text << QByteArray::fromHex(hex) << QString();
    };
    const auto bad = [](const char* name, const QString& text, const char* pair) {
        QTest::newRow(name) << text << QByteArray() << QString::fromLatin1(pair);
    };
    ok("stored frame on", "01 0F 00 00 00 08 01 FF BE D5", "010F0000000801FFBED5");
    ok("stored frame off", "01 0F 00 00 00 08 01 00 FE 95", "010F000000080100FE95");
    ok("spaces anywhere, mixed case", "010f00000008 01ff bed5", "010F0000000801FFBED5");
    // Spaces are removed before pairing: "1 23 4" becomes "1234" and gives 12 and 34.
    ok("pairs taken after spaces go", "1 23 4", "1234");
    ok("last single character ignored", "01 0F 0", "010F");
    ok("lower case", "01 0f 00 00 00 08 01 ff", "010F0000000801FF");
    ok("nine characters as bytes", "313233343536373839", "313233343536373839");
    ok("empty", "", "");
    ok("spaces only", "     ", "");
    ok("single character", "7", "");
    // The leftover character is dropped without being checked, so even "z" is no error.
    ok("single bad character ignored", "z", "");
    // Without its spaces the text is "0x010x0F", whose first pair is "0x"; the message puts
    // another "0x" in front of the bad pair.
    bad("prefix typed", "0x01 0x0F", "0x0x");
    // Pairs are "01", then ",0", which fails; only spaces are skipped, so a comma, tab or line
    // break lands in a pair.
    bad("comma", "01,0F", "0x,0");
    bad("tab", "01\t0F", "0x\t0");
    bad("line break", "01\n0F", "0x\n0");
    bad("letter", "01 G0", "0xG0");
    bad("sign", "+1", "0x+1");
    bad("first bad pair wins", "0G 0H", "0x0G");
}

void NumberText::hexBytes() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, badPair);
    // Good rows are told by the empty badPair, not by the bytes, because valid text such as "7"
    // also gives no bytes.
    if (badPair.isEmpty()) {
        QCOMPARE(core::parseHexBytes(text).toHex(' ').toUpper(), bytes.toHex(' ').toUpper());
        return;
    }
    try {
        core::parseHexBytes(text);
        QFAIL("no conversion error");
    } catch (const core::ConversionError& e) {
        QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(badPair));
    }
}

void NumberText::formatting() {
    // A space follows each byte, the last one included; empty input gives no space at all.
    QCOMPARE(core::formatHexBytes(QByteArray::fromHex("010f0000000854 0d0000 00")),
             QStringLiteral("01 0F 00 00 00 08 54 0D 00 00 00 "));
    QCOMPARE(core::formatHexBytes(QByteArray()), QString());
    QCOMPARE(core::formatHexBytes(QByteArray::fromHex("ffa0")), QStringLiteral("FF A0 "));
}

QTEST_APPLESS_MAIN(NumberText)
#include "tst_number_text.moc"
