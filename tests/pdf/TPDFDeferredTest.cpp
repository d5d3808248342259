// Stream data loaded only when the document is written: it lands where held
// data would, its /Length is trusted only when the loader keeps to it, and it
// is never compressed.

#include "PdfTestHelpers.h"
#include "pdf/TPDF.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace corvidane {
namespace {

using test::saved;

const QByteArray kDictionary = "/Type /XObject\r\n/Filter /DCTDecode\r\n";

// A one-page document whose one stream is `data`, held or deferred.
void build(TPDF& pdf, const QByteArray& data, bool deferred, int* loads = nullptr,
           qint64 declared = -1) {
    pdf.CreationDate = test::fixedDate();
    pdf.BeginDoc();
    if (deferred) {
        pdf.AddDeferredStream(kDictionary, {declared < 0 ? data.size() : declared, [=] {
                                                if (loads)
                                                    ++*loads;
                                                return data;
                                            }});
    } else {
        pdf.AddStream(kDictionary, data);
    }
    pdf.EndDoc();
}

TEST(DeferredStream, IsWrittenLikeHeldDataAndLoadedOncePerSave) {
    const QByteArray data(5000, 'j'); // longer than the streams that are left uncompressed
    TPDF held;
    build(held, data, false);
    TPDF deferred;
    int loads = 0;
    build(deferred, data, true, &loads);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(deferred.Object(2).size(), held.Object(2).size());
    const QByteArray bytes = saved(deferred);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(bytes, saved(held));
    EXPECT_TRUE(bytes.contains("/Length 5000\r\n>>\r\nstream\r\n" + data + "endstream\r\n"));
    EXPECT_EQ(deferred.ObjectBody(2), held.ObjectBody(2));
}

TEST(DeferredStream, DataOfAnotherLengthEndsTheWrite) {
    for (const qint64 declared : {4999, 5001, 0}) {
        TPDF pdf;
        build(pdf, QByteArray(5000, 'j'), true, nullptr, declared);
        try {
            saved(pdf);
            FAIL() << declared;
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().endsWith("A picture's data changed while the PDF was written."))
                << qPrintable(e.text());
        }
    }
}

TEST(DeferredStream, AFailingLoaderEndsTheWriteWithItsMessage) {
    TPDF pdf;
    pdf.BeginDoc();
    pdf.AddDeferredStream(kDictionary, {10, []() -> QByteArray { throw Error("page gone"); }});
    pdf.EndDoc();
    try {
        saved(pdf);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "page gone");
    }
}

TEST(DeferredStream, MustNameItsFilter) {
    TPDF pdf;
    pdf.BeginDoc();
    EXPECT_THROW(pdf.AddDeferredStream("/Type /XObject\r\n", {1, [] { return QByteArray("x"); }}),
                 Error);
}

} // namespace
} // namespace corvidane
