#pragma once

// Qt's QVERIFY and QCOMPARE, and the QTRY_ waits built on them, report to
// QTest's own log, which a googletest program never reads: a failed check
// returned from the test, which then passed. Every test source is compiled
// with this header first, so that they fail the googletest test instead.

#include <QTest>
#include <gtest/gtest.h>

#undef QVERIFY
#define QVERIFY(statement)                                                                         \
    do {                                                                                           \
        if (!static_cast<bool>(statement)) {                                                       \
            ADD_FAILURE() << "QVERIFY(" #statement ")";                                            \
            return;                                                                                \
        }                                                                                          \
    } while (false)

#undef QVERIFY2
#define QVERIFY2(statement, description)                                                           \
    do {                                                                                           \
        if (!static_cast<bool>(statement)) {                                                       \
            ADD_FAILURE() << "QVERIFY(" #statement "): " << (description);                         \
            return;                                                                                \
        }                                                                                          \
    } while (false)

#undef QCOMPARE
#define QCOMPARE(actual, expected)                                                                 \
    do {                                                                                           \
        if (!((actual) == (expected))) {                                                           \
            ADD_FAILURE() << "QCOMPARE(" #actual ", " #expected "): "                              \
                          << ::testing::PrintToString(actual) << " is not "                        \
                          << ::testing::PrintToString(expected);                                   \
            return;                                                                                \
        }                                                                                          \
    } while (false)
