/*
 * Runs outside PDF tools as child processes and parses their text output into values tests can
 * compare. Every public function goes through run, which waits up to two minutes, kills a program
 * that overruns, and gives exit code -1 for a timeout or crash. Most functions record a non-zero
 * exit as a gtest failure but still return whatever they parsed. Rendering and extraction write
 * into a QTemporaryDir whose files are read before it is removed on return.
 */
#include "support/PdfCheck.h"

#include "support/TestHome.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace corvidane::test {
namespace {

struct Output {
    int code = -1;
    QByteArray out;
    QString err;
};

Output run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    Output o;
    // On timeout, code stays -1 and err names the program, so the caller's failure message says
    // which tool hung.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        o.err = program + " did not finish";
        return o;
    }
    o.out = p.readAllStandardOutput();
    o.err = QString::fromUtf8(p.readAllStandardError());
    // A crashed program also reports -1, so no caller takes it for a normal exit with code 0.
    o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return o;
}

QStringList lines(const QByteArray& out) {
    return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
}

} // namespace

::testing::AssertionResult passesQpdfCheck(const QString& pdf) {
    const Output o = run("qpdf", {"--check", pdf});
    // Both streams are joined so the phrase is found whichever one carries it, and a failure
    // message shows all the output.
    const QString text = QString::fromUtf8(o.out) + o.err;
    if (o.code == 0 && text.contains("No syntax or stream encoding errors found"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "qpdf --check " << qPrintable(pdf) << " exited " << o.code << ":\n"
           << qPrintable(text);
}

QList<ListedImage> listedImages(const QString& pdf) {
    const Output o = run("pdfimages", {"-list", pdf});
    EXPECT_EQ(o.code, 0) << qPrintable(o.err);
    QList<ListedImage> images;
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    for (const QString& line : lines(o.out).mid(2)) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() < 9)
            continue;
        images.append({f[0].toInt(), f[3].toInt(), f[4].toInt(), f[5], f[6].toInt(), f[8],
                       f.value(12).toInt(), f.value(13).toInt()});
    }
    return images;
}

QList<QByteArray> extractedImages(const QString& pdf) {
    QTemporaryDir dir;
    const Output o = run("pdfimages", {"-all", pdf, QDir(dir.path()).filePath("img")});
    EXPECT_EQ(o.code, 0) << qPrintable(o.err);
    QList<QByteArray> images;
    // Sorting by name makes the order that of the file names pdfimages chose under the img prefix.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files, QDir::Name))
        images.append(readBytes(QDir(dir.path()).filePath(name)));
    return images;
}

QMap<QString, QString> pdfInfo(const QString& pdf) {
    const Output o = run("pdfinfo", {"-enc", "UTF-8", pdf});
    EXPECT_EQ(o.code, 0) << qPrintable(o.err);
    QMap<QString, QString> fields;
    for (const QString& line : lines(o.out)) {
        const qsizetype colon = line.indexOf(':');
        // colon > 0 skips lines without a key. Only the first colon splits, so a value holding
        // colons stays whole, and a repeated key keeps its last value.
        if (colon > 0)
            fields.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return fields;
}

QList<QSize> pageSizes(const QString& pdf) {
    // A first pdfinfo run gives the page count, which bounds the -f/-l range of the second run
    // that prints the size lines.
    const int pages = pdfInfo(pdf).value("Pages").toInt();
    const Output o = run("pdfinfo", {"-f", "1", "-l", QString::number(pages), pdf});
    EXPECT_EQ(o.code, 0) << qPrintable(o.err);
    static const QRegularExpression pattern(R"(^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)");
    QList<QSize> sizes;
    for (const QString& line : lines(o.out)) {
        const auto m = pattern.match(line);
        if (m.hasMatch())
            sizes.append(QSize(qRound(m.captured(1).toDouble()), qRound(m.captured(2).toDouble())));
    }
    return sizes;
}

QByteArray rawStreamData(const QString& pdf, int objectNumber) {
    const Output o =
        run("qpdf", {"--show-object=" + QString::number(objectNumber), "--raw-stream-data", pdf});
    EXPECT_EQ(o.code, 0) << qPrintable(o.err);
    return o.out;
}

QImage renderPage(const QString& pdf, int page, int dpi) {
    QTemporaryDir dir;
    const QString prefix = QDir(dir.path()).filePath("page");
    const Output o = run("pdftoppm", {"-r", QString::number(dpi), "-f", QString::number(page), "-l",
                                      QString::number(page), "-singlefile", "-png", pdf, prefix});
    EXPECT_EQ(o.code, 0) << qPrintable(o.err);
    // With -singlefile the page number is left out of the name, so the picture is prefix plus
    // .png. If no file was written, a null QImage comes back.
    return QImage(prefix + ".png");
}

QImage renderPageExactly(const QString& pdf, int page, int dpi) {
    QTemporaryDir dir;
    const QString prefix = QDir(dir.path()).filePath("page");
    const Output o = run("pdftocairo", {"-png", "-r", QString::number(dpi), "-antialias", "none",
                                        "-f", QString::number(page), "-l", QString::number(page),
                                        "-singlefile", pdf, prefix});
    EXPECT_EQ(o.code, 0) << qPrintable(o.err);
    return QImage(prefix + ".png");
}

} // namespace corvidane::test
