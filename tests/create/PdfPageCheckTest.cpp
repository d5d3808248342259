// Create walks every page's JPEG data before it goes into the PDF: damaged or
// foreign pictures stop it with the page named and no PDF; every kind of
// picture that PDF viewers decode makes a PDF that qpdf accepts.

#include "create/PdfRendering.h"
#include "platform/Error.h"
#include "project/Workspace.h"
#include "support/JpegFixtures.h"
#include "support/NamedCases.h"
#include "support/PdfCheck.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace corvidane {
namespace {

using test::PrintTo;
using test::TestHome;

// Each damaged JPEG fixture has a name for the case, the page bytes, and a reason that the error
// text must contain.
class CreateWithDamagedPage : public ::testing::TestWithParam<test::DamagedJpeg> {};

TEST_P(CreateWithDamagedPage, RefusesNamingThePageAndWritesNoPdf) {
    TestHome home;
    // Three good pages are written, then the middle one is damaged, so the error must name page 2
    // rather than the first or last page.
    home.addPages(3);
    test::writeBytes(pageFile(2), GetParam().data);
    const QString out = home.file("scans.pdf");
    try {
        writePdf(out, projectPageFiles(3), PaperSize::Letter, {});
        FAIL() << "made a PDF of " << GetParam().name;
    } catch (const Error& e) {
        // The error starts with the page file's path followed by a space.
        EXPECT_TRUE(e.text().startsWith(pageFile(2) + " ")) << qPrintable(e.text());
        EXPECT_TRUE(e.text().contains(GetParam().reason)) << qPrintable(e.text());
    }
    EXPECT_FALSE(QFileInfo::exists(out));
    // No file matching *.pdf* is left behind, neither the output nor any name beginning with it
    // plus a suffix.
    EXPECT_EQ(QDir(home.path()).entryList({"*.pdf*"}, QDir::Files), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Pages, CreateWithDamagedPage, ::testing::ValuesIn(test::damagedJpegs()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(CreateWithGoodPages, EveryKindMakesAPdfThatQpdfAcceptsWithThePagesUnchanged) {
    TestHome home;
    const QList<test::GoodJpeg> good = test::goodJpegs();
    QList<QByteArray> pages;
    for (int n = 1; n <= good.size(); ++n) {
        // Page files are numbered from 1, so page n gets fixture n-1.
        test::writeBytes(pageFile(n), good[n - 1].data);
        pages << good[n - 1].data;
    }
    const QString out = home.file("all.pdf");
    writePdf(out, projectPageFiles(static_cast<int>(good.size())), PaperSize::Letter, {});
    EXPECT_TRUE(test::passesQpdfCheck(out));
    // Equal bytes mean each picture is embedded as it was read, not decoded and encoded again.
    EXPECT_EQ(test::extractedImages(out), pages);
    const QList<test::ListedImage> listed = test::listedImages(out);
    ASSERT_EQ(listed.size(), good.size());
    // The listed sizes and component counts must match each fixture, and every image must stay
    // JPEG-encoded.
    for (qsizetype i = 0; i < good.size(); ++i) {
        EXPECT_EQ(listed[i].width, good[i].width) << good[i].name;
        EXPECT_EQ(listed[i].height, good[i].height) << good[i].name;
        EXPECT_EQ(listed[i].components, good[i].components) << good[i].name;
        EXPECT_EQ(listed[i].encoding, "jpeg") << good[i].name;
    }
}

} // namespace
} // namespace corvidane
