/*
 * Checks that a JPEG page picture with any component layout (grey, RGB or CMYK, with or without an
 * Adobe marker) is embedded so the PDF shows its real colour. Each case builds a flat one-colour
 * JPEG and draws it over a letter page through TPDF. The test then checks four things: the image
 * dictionary's exact bytes, what pdfimages lists, that the stream holds the unchanged JPEG, and
 * the colour at the centre of the rendered page. The cases differ only in data, so covering
 * another layout means adding one more ColourCase to the list.
 */
#include "PdfTestHelpers.h"
#include "support/NamedCases.h"

#include "pdf/TPDFCanvas.h"
#include "platform/JpegImage.h"
#include "support/JpegFixtures.h"

#include <gtest/gtest.h>

namespace corvidane {
namespace {

using test::PrintTo;

// A JPEG page picture of any component layout, as a file dropped into the
// working folder from another program may have.
struct ColourCase {
    const char* name;
    int components;
    // Whether the JPEG carries an Adobe marker; for four components this means the stored samples
    // are inverted, as the cmyk_adobe case relies on.
    bool adobe;
    // The one colour filling every pixel, one byte per component; entries not listed, as in the
    // gray case, are zero.
    std::array<unsigned char, 4> sample;
    // Compared byte for byte, CRLF line ends included, so it must match both the entries and their
    // order.
    QByteArray colourEntries; // what the image dictionary declares
    const char* listedColour; // pdfimages -list
    QRgb rendered;            // the page's colour as poppler draws it
};

class JpegColourLayout : public ::testing::TestWithParam<ColourCase> {};

TEST_P(JpegColourLayout, IsDeclaredSoThePageShowsItsColour) {
    const ColourCase& c = GetParam();
    // Width and height differ, so a swap of the two would fail the dictionary check below.
    const QByteArray bytes = test::flatJpeg({37, 45}, c.components, c.adobe, c.sample);
    TPDF pdf;
    pdf.BeginDoc();
    // Draws the picture at 612 by 792 points from the origin, so the centre pixel sampled later
    // lies inside the picture.
    pdf.Canvas().DrawGraphic(0, 0, JpegImage::fromData(bytes), 612, 792);
    pdf.EndDoc();

    // The image dictionary is expected as object 2. Its /Length must equal the whole JPEG's size,
    // which holds only if the DCTDecode stream is the file as it is.
    EXPECT_EQ(pdf.Object(2).pieces[0],
              "<</Type /XObject\r\n/Subtype /Image\r\n/Width 37\r\n/Height 45\r\n" +
                  c.colourEntries + "/Filter /DCTDecode\r\n/Length " +
                  QByteArray::number(bytes.size()) + "\r\n>>\r\nstream\r\n");

    test::CheckedFolder folder;
    const QString path = folder.save(pdf, QString(c.name) + ".pdf");
    const QList<test::ListedImage> listed = test::listedImages(path);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].color, c.listedColour);
    EXPECT_EQ(listed[0].components, c.components);
    EXPECT_EQ(listed[0].encoding, "jpeg");
    // The raw stream read back from the saved file must be the JPEG bytes themselves, so the
    // picture is not re-encoded on the way.
    EXPECT_EQ(test::rawStreamData(path, 3), bytes);

    const QImage page = test::renderPage(path, 1, 9);
    // The rendered colour is read at the middle pixel, and each channel may differ from the
    // expected value by up to 12.
    const QRgb seen = page.pixel(page.width() / 2, page.height() / 2);
    EXPECT_NEAR(qRed(seen), qRed(c.rendered), 12) << std::hex << seen;
    EXPECT_NEAR(qGreen(seen), qGreen(c.rendered), 12) << std::hex << seen;
    EXPECT_NEAR(qBlue(seen), qBlue(c.rendered), 12) << std::hex << seen;
}

// Every case's dictionary ends its colour entries with this line; the Adobe CMYK case adds its
// Decode array after it.
const QByteArray kBits = "/BitsPerComponent 8\r\n";

// Each instantiated test is named after its case's name field, so a failure reports which layout
// broke.
INSTANTIATE_TEST_SUITE_P(
    Layouts, JpegColourLayout,
    ::testing::Values(ColourCase{"gray",
                                 1,
                                 false,
                                 {96},
                                 "/ColorSpace /DeviceGray\r\n" + kBits,
                                 "gray",
                                 qRgb(96, 96, 96)},
                      ColourCase{"rgb",
                                 3,
                                 false,
                                 {200, 40, 40},
                                 "/ColorSpace /DeviceRGB\r\n" + kBits,
                                 "rgb",
                                 qRgb(200, 40, 40)},
                      ColourCase{"rgb_adobe",
                                 3,
                                 true,
                                 {40, 200, 40},
                                 "/ColorSpace /DeviceRGB\r\n" + kBits,
                                 "rgb",
                                 qRgb(40, 200, 40)},
                      // Plain CMYK: magenta and yellow full, so red.
                      ColourCase{"cmyk",
                                 4,
                                 false,
                                 {0, 255, 255, 0},
                                 "/ColorSpace /DeviceCMYK\r\n" + kBits,
                                 "cmyk",
                                 qRgb(237, 28, 36)},
                      // Adobe-marked CMYK stores inverted samples: these are full cyan, no
                      // magenta, yellow or black, which shows as black without the Decode array.
                      ColourCase{"cmyk_adobe",
                                 4,
                                 true,
                                 {0, 255, 255, 255},
                                 "/ColorSpace /DeviceCMYK\r\n" + kBits +
                                     "/Decode [1 0 1 0 1 0 1 0]\r\n",
                                 "cmyk",
                                 qRgb(0, 174, 239)}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
} // namespace corvidane
