#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>
#include <gtest/gtest.h>

namespace corvidane::test {

// Checks of our PDF files with outside readers (qpdf, poppler-utils).

// qpdf --check passes without errors or warnings.
::testing::AssertionResult passesQpdfCheck(const QString& pdf);

// One row of `pdfimages -list`.
struct ListedImage {
    int page = 0;
    int width = 0;
    int height = 0;
    QString color; // gray, rgb, cmyk
    int components = 0;
    QString encoding; // jpeg, image
    int xPpi = 0;     // the resolution the page shows it at, in whole pixels per inch
    int yPpi = 0;
};
QList<ListedImage> listedImages(const QString& pdf);

// The images `pdfimages -all` writes, in page order: for a DCT image the
// embedded JPEG bytes as they stand in the file.
QList<QByteArray> extractedImages(const QString& pdf);

// `pdfinfo` fields (Title, Author, Producer, Pages, ...), values as printed.
QMap<QString, QString> pdfInfo(const QString& pdf);

// Every page's size in points, from `pdfinfo -f 1 -l N`.
QList<QSize> pageSizes(const QString& pdf);

// The stored (undecoded) data of a stream object, from qpdf.
QByteArray rawStreamData(const QString& pdf, int objectNumber);

// One page rendered by pdftoppm at `dpi`.
QImage renderPage(const QString& pdf, int page, int dpi);
// The same through poppler's cairo renderer without smoothing, which maps an
// image drawn at `dpi` onto the pixels one to one (the splash renderer grows
// black areas of a 1-bit image by a pixel at their right and lower edges).
QImage renderPageExactly(const QString& pdf, int page, int dpi);

} // namespace corvidane::test
