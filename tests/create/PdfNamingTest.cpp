/*
 * Checks how autoName builds a stamp and a .pdf path from a scheme, a folder and a NamingContext,
 * and also covers NamingContext::current and defaultTitle. The table runs each scheme with a fixed
 * computer name, user name and English locale. So the path depends only on scheme, folder and
 * time. The cases show that "Date + Time" makes the whole file name from month, day, year and
 * time. The name schemes put the computer or user name before a six-digit time stamp.
 */
#include "create/PdfNaming.h"
#include "platform/Error.h"
#include "support/NamedCases.h"

#include <QSysInfo>
#include <gtest/gtest.h>

namespace corvidane {
namespace {

using test::PrintTo;

// Each case has its own expected stamp and full path. The name field becomes the gtest case name
// through the lambda at the end of the instantiation.
struct NameCase {
    const char* name;
    QString scheme;
    QDateTime when;
    QString folder;
    QString stamp;
    QString path;
};

class AutoNameOf : public ::testing::TestWithParam<NameCase> {};

TEST_P(AutoNameOf, FollowsTheScheme) {
    const NameCase& c = GetParam();
    // The English locale fixes the short month names, so kJan5 gives "Jan".
    const NamingContext context{c.when, "SCANPC", "alice", QLocale(QLocale::English)};
    const AutoName name = autoName(c.scheme, c.folder, context);
    EXPECT_EQ(name.stamp, c.stamp);
    EXPECT_EQ(name.path, c.path);
}

// 14:30:12 gives "143012". The 09:05:07 time shows that each field is zero padded to "090507".
const QDateTime kJan5 = QDateTime(QDate(2005, 1, 5), QTime(14, 30, 12));
const QDateTime kMorning = QDateTime(QDate(2011, 7, 30), QTime(9, 5, 7));

// The December midnight case pads the hour to "00". The stamp of the name schemes leaves out the
// name, but the path includes it. The folder "/scans/" still gives one separator before the file
// name.
INSTANTIATE_TEST_SUITE_P(
    Schemes, AutoNameOf,
    ::testing::Values(NameCase{"date_time", "Date + Time", kJan5, "/scans", "Jan-05-2005_143012",
                               "/scans/Jan-05-2005_143012.pdf"},
                      NameCase{"date_time_december_midnight", "Date + Time",
                               QDateTime(QDate(2024, 12, 31), QTime(0, 0, 9)), "/scans",
                               "Dec-31-2024_000009", "/scans/Dec-31-2024_000009.pdf"},
                      NameCase{"pc_name", "PC Name + Time", kMorning, "/scans", "090507",
                               "/scans/SCANPC090507.pdf"},
                      NameCase{"user_name", "User Name + Time", kJan5, "/home/alice/pdf", "143012",
                               "/home/alice/pdf/alice143012.pdf"},
                      NameCase{"folder_with_trailing_separator", "PC Name + Time", kMorning,
                               "/scans/", "090507", "/scans/SCANPC090507.pdf"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Schemes are compared exactly; any other names itself in the error.
TEST(AutoName, AnUnknownSchemeIsNamedInTheError) {
    const NamingContext context{kJan5, "SCANPC", "alice", QLocale(QLocale::English)};
    // Case, a trailing space, an unknown name and the empty string are each rejected. ADD_FAILURE
    // lets the loop go on to the remaining schemes where FAIL would stop.
    for (const QString scheme : {"date + time", "Date + Time ", "My scheme", ""}) {
        try {
            autoName(scheme, "/scans", context);
            ADD_FAILURE() << qPrintable(scheme) << ": no error";
        } catch (const Error& e) {
            // The message must begin with the scheme in quotes, and startsWith allows more text
            // after it.
            EXPECT_TRUE(e.text().startsWith("Cannot create file for the autosave scheme \"" +
                                            scheme + "\": there is no such scheme."))
                << e.what();
        }
    }
}

TEST(AutoName, MonthNameComesFromTheLocale) {
    const NamingContext french{kJan5, "SCANPC", "alice", QLocale(QLocale::French)};
    const QString month = QLocale(QLocale::French).monthName(1, QLocale::ShortFormat);
    // This guards that the locale really changes the month name, or the next check would prove
    // nothing.
    EXPECT_NE(month, "Jan");
    EXPECT_EQ(autoName("Date + Time", "/scans", french).stamp, month + "-05-2005_143012");
}

TEST(NamingContext, CurrentIsThisComputerAndUserNow) {
    const NamingContext now = NamingContext::current();
    // Time and user vary from run to run, so only validity and non-emptiness are checked. Host
    // name and locale are compared with Qt's own values.
    EXPECT_TRUE(now.when.isValid());
    EXPECT_EQ(now.computerName, QSysInfo::machineHostName());
    EXPECT_FALSE(now.userName.isEmpty());
    EXPECT_EQ(now.locale, QLocale::system());
}

TEST(DefaultTitle, IsTheFileNameWithItsExtension) {
    EXPECT_EQ(defaultTitle("/home/ann/report.pdf"), "report.pdf");
    EXPECT_EQ(defaultTitle("/scans/Jan-05-2005_143012.pdf"), "Jan-05-2005_143012.pdf");
    // A name with neither folder nor extension comes back as it was, and an empty one stays empty.
    EXPECT_EQ(defaultTitle("report"), "report");
    EXPECT_EQ(defaultTitle(""), "");
}

} // namespace
} // namespace corvidane
