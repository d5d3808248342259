// Streams made only when the document is written (compressed pages): each is
// made once, in object order, and lands where held data would; the file's
// size is known beforehand from the declared sizes alone.

#include "PdfTestHelpers.h"
#include "pdf/PageCompression.h"
#include "pdf/TPDF.h"
#include "pdf/TPDFResources.h"
#include "platform/Error.h"
#include "support/JpegFixtures.h"

#include <gtest/gtest.h>

namespace corvidane {
namespace {

using test::saved;

const QByteArray kDictionary = "/Type /XObject\r\n/Filter /DCTDecode\r\n";

// Builds the same two streams once as held data and once as makers that record their index when
// called.
TEST(LateStream, IsMadeOnceInOrderAndWrittenLikeHeldData) {
    const QList<QByteArray> data = {QByteArray(5000, 'a'), QByteArray(300, 'b')};
    TPDF held;
    held.CreationDate = test::fixedDate();
    held.BeginDoc();
    for (const QByteArray& d : data)
        held.AddStream(kDictionary, d);
    held.EndDoc();

    TPDF late;
    late.CreationDate = test::fixedDate();
    QList<int> made;
    late.BeginDoc();
    for (int i = 0; i < data.size(); ++i)
        late.AddLateStream([&made, &data, i] {
            made << i;
            return TPDFLateStream{kDictionary, data[i]};
        });
    late.EndDoc();
    // EndDoc alone must not call any maker.
    EXPECT_TRUE(made.isEmpty());
    EXPECT_EQ(saved(late), saved(held));
    // Both documents are saved once each. Exactly one call per maker, in the order the streams
    // were added, shows each late stream is made once per save.
    EXPECT_EQ(made, (QList<int>{0, 1}));
    // LateStreamSize predicts the object's size from the dictionary and data alone. It is compared
    // with the held first stream, which sits at position 2 after the catalog and pages.
    EXPECT_EQ(TPDF::LateStreamSize({kDictionary, data[0]}), held.Object(2).size());
}

TEST(FileSize, IsWhatIsWrittenWithoutReadingDeferredData) {
    TPDF pdf;
    pdf.CreationDate = test::fixedDate();
    pdf.Title = "Size";
    int loads = 0;
    pdf.BeginDoc();
    // The declared 12345 bytes must be enough to size the file. `loads` staying at 0 proves the
    // loader is not called for it.
    pdf.AddDeferredStream(kDictionary, {12345, [&] {
                                            ++loads;
                                            return QByteArray(12345, 'd');
                                        }});
    pdf.AddStream({}, QByteArray(2000, 't'));
    pdf.EndDoc();
    const qint64 size = pdf.FileSize();
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(size, saved(pdf).size());
}

TEST(PageImageStream, DescribesEachEncodingAsItsDataIs) {
    PdfPageImage fax;
    fax.encoding = PdfPageImage::Encoding::CcittG4;
    fax.data = "g4";
    fax.width = 1700;
    fax.height = 2200;
    // The Group 4 parameters (K -1) and the rows and columns come from the image's width and
    // height.
    EXPECT_EQ(pageImageStream(fax).dictionary,
              "/Type /XObject\r\n/Subtype /Image\r\n/Width 1700\r\n/Height 2200\r\n"
              "/ColorSpace /DeviceGray\r\n/BitsPerComponent 1\r\n/Filter /CCITTFaxDecode\r\n"
              "/DecodeParms << /K -1 /Columns 1700 /Rows 2200 /BlackIs1 false >>\r\n");
    EXPECT_EQ(pageImageStream(fax).data, "g4");

    PdfPageImage grey;
    // Width and height are left unset here, so the 30 x 20 in the dictionary must come from the
    // JPEG data itself. One component selects DeviceGray.
    grey.data = test::flatJpeg({30, 20}, 1, false, {128, 0, 0, 0});
    grey.components = 1;
    EXPECT_EQ(pageImageStream(grey).dictionary,
              "/Type /XObject\r\n/Subtype /Image\r\n/Width 30\r\n/Height 20\r\n"
              "/ColorSpace /DeviceGray\r\n/BitsPerComponent 8\r\n/Filter /DCTDecode\r\n");
}

} // namespace
} // namespace corvidane
