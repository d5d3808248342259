/*
 * Builds a PDF 1.4 file as a numbered list of object bodies and writes them out with a
 * cross-reference table. BeginDoc seeds the catalog and an empty pages-tree slot. Each finished
 * page appends its page object and adds a reference to it in kidsText_. EndDoc fills that slot and
 * appends the information dictionary last, which the trailer finds by its number. One walk serves
 * both saving and FileSize: it counts offsets, loads deferred data and makes late streams only as
 * each object is reached. The walk refuses to run until EndDoc has finished the document.
 */
#include "pdf/TPDF.h"

#include "pdf/Deflate.h"
#include "pdf/PdfStrings.h"
#include "pdf/TPDFCanvas.h"
#include "pdf/TPDFResources.h"
#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QFileDevice>
#include <QIODevice>

namespace corvidane {
namespace {

constexpr int kCompressAbove = 100;              // bytes; shorter streams are not worth a filter
// The largest value "%010lld" prints in ten digits; an offset beyond it would widen a
// cross-reference entry.
constexpr qint64 kLargestOffset = 9'999'999'999; // cross-reference offsets have ten digits

const QByteArray kHeader = "%PDF-1.4\r\n";
// Names object 2, the slot BeginDoc reserves right after this catalog.
const QByteArray kCatalog = "<</Type /Catalog\r\n/Pages 2 0 R\r\n>>\r\n";

QByteArray number(qint64 n) {
    return QByteArray::number(n);
}

// An empty text yields no bytes, so its key is absent from the dictionary rather than written
// empty.
QByteArray infoEntry(const char* key, const QString& text) {
    if (text.isEmpty())
        return {};
    return QByteArray("/") + key + " (" + pdfTextString(text) + ")\r\n";
}

// A stream object's body: its dictionary with the data's length, the data,
// the end.
QList<QByteArray> streamPieces(const QByteArray& dictionary, const QByteArray& data) {
    // /Length counts only the data, not the "stream" line before it or "endstream" after it.
    return {"<<" + dictionary + "/Length " + number(data.size()) + "\r\n>>\r\nstream\r\n", data,
            "endstream\r\n"};
}

QList<QByteArray> streamPieces(const TPDFLateStream& stream) {
    // Late data goes out exactly as made, with no chance to compress it, so the dictionary must
    // already say how it is encoded.
    if (!stream.dictionary.contains("/Filter"))
        throw Error("Late PDF stream data must name its filter");
    return streamPieces(stream.dictionary, stream.data);
}

} // namespace

qint64 TPDFObject::size() const {
    // A late stream's pieces are empty, so it counts 0 here; deferred data counts at its declared
    // size without being loaded.
    qint64 total = deferred ? deferred->size : 0;
    for (const QByteArray& piece : pieces)
        total += piece.size();
    return total;
}

QByteArray TPDFObject::joined() const {
    if (late)
        return streamPieces(late()).join();
    QByteArray body;
    body.reserve(static_cast<qsizetype>(size()));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // Deferred bytes go between the dictionary head and "endstream", as walk also writes them.
        if (i == 1 && deferred)
            body += deferred->load();
        body += pieces[i];
    }
    return body;
}

TPDF::TPDF()
    : canvas_(std::make_unique<TPDFCanvas>(*this)),
      resources_(std::make_unique<TPDFResources>(*this)) {}

TPDF::~TPDF() = default;

void TPDF::BeginDoc() {
    canvas_->Reset();
    objects_.clear();
    resources_->ClearResources();
    // Position 0 becomes object 1 (catalog) and position 1 object 2, filled in by EndDoc.
    AddObject(kCatalog);
    AddObject({});
    kidsText_.clear();
    // 1 means page 1 is open; NewPage and EndDoc treat 0 as no document.
    pageCount_ = 1;
    finished_ = false;
}

void TPDF::NewPage() {
    if (pageCount_ == 0)
        return;
    finishPage();
    ++pageCount_;
}

void TPDF::EndDoc() {
    if (pageCount_ == 0)
        return;
    finishPage();
    resources_->WriteFonts();
    // The placeholder at position 1 is overwritten in place, keeping it object 2 as the catalog
    // says.
    objects_[1].pieces = {"<</Type /Pages\r\n/Kids [\r\n" + kidsText_ + "]\r\n/Count " +
                          number(pageCount_) + "\r\n>>\r\n"};

    const QDateTime when = CreationDate.isValid() ? CreationDate : QDateTime::currentDateTime();
    AddObject("<<" + infoEntry("Title", Title) + infoEntry("Author", Author) +
              infoEntry("Subject", Subject) + infoEntry("Keywords", Keywords) +
              infoEntry("Creator", Creator) + infoEntry("Producer", Producer) +
              "/CreationDate (D:" + pdfDateText(when) + ")\r\n" + ">>" + "\r\n");
    // pageCount_ 0 with finished_ true is the only state walk accepts.
    pageCount_ = 0;
    finished_ = true;
}

void TPDF::finishPage() {
    canvas_->FinishPage();
    resources_->WriteResources();
    // The page references the last two objects by number: if 7 objects exist now, it names 6 as
    // contents and 7 as resources, becomes object 8 itself, and kidsText_ gains "8 0 R".
    const int n = ObjectCount();
    AddObject("<</Type /Page\r\n/Parent 2 0 R\r\n" +
              formatBytes("/MediaBox [0 0 %d %d]\r\n/Contents %d 0 R\r\n"
                          "/Resources %d 0 R\r\n>>\r\n",
                          PageWidth, PageHeight, n - 1, n));
    kidsText_ += number(ObjectCount()) + " 0 R\r\n";
}

int TPDF::AddStream(QByteArray dictionary, const QByteArray& data, Packing packing) {
    QByteArray stored = data;
    // Data already naming a filter, such as a JPEG with DCTDecode, is stored as given; short data
    // is not worth the filter's overhead.
    if (Compress && data.size() > kCompressAbove && !dictionary.contains("/Filter")) {
        dictionary += "/Filter /FlateDecode\r\n";
        stored = DeflateText(data, packing);
    }
    objects_.push_back(TPDFObject{streamPieces(dictionary, stored), std::nullopt, {}});
    return ObjectCount() - 1;
}

int TPDF::AddDeferredStream(const QByteArray& dictionary, TPDFDeferredData data) {
    if (!dictionary.contains("/Filter"))
        throw Error("Deferred PDF stream data must name its filter");
    TPDFObject object;
    // Two pieces only; the deferred bytes take the place of a middle piece when written.
    object.pieces = {"<<" + dictionary + "/Length " + number(data.size) + "\r\n>>\r\nstream\r\n",
                     "endstream\r\n"};
    object.deferred = std::move(data);
    objects_.push_back(std::move(object));
    return ObjectCount() - 1;
}

int TPDF::AddLateStream(std::function<TPDFLateStream()> make) {
    objects_.push_back(TPDFObject{{}, std::nullopt, std::move(make)});
    return ObjectCount() - 1;
}

qint64 TPDF::LateStreamSize(const TPDFLateStream& stream) {
    qint64 total = 0;
    for (const QByteArray& piece : streamPieces(stream))
        total += piece.size();
    return total;
}

int TPDF::AddObject(const QByteArray& body) {
    objects_.push_back(TPDFObject{{body}, std::nullopt, {}});
    return ObjectCount() - 1;
}

void TPDF::ReplaceObject(int position, const QByteArray& body) {
    objects_.at(static_cast<size_t>(position)) = TPDFObject{{body}, std::nullopt, {}};
}

void TPDF::SaveToFile(const QString& path) const {
    if (path.isEmpty()) // an unknown autosave scheme names no file
        throw Error("Cannot create file " + path);
    writeFileAtomically(path, [&](QIODevice& device) { writeTo(device, path); });
}

void TPDF::SaveToStream(QIODevice& stream) const {
    // Errors name the file when the device is one.
    const auto* file = qobject_cast<const QFileDevice*>(&stream);
    writeTo(stream, file ? file->fileName() : QString("the PDF stream"));
}

// Writes header, objects, cross-reference table and trailer one after the
// other. The offsets are counted while writing, so the file never exists as
// one more string in memory beside the object list.
void TPDF::writeTo(QIODevice& device, const QString& name) const {
    const auto write = [&](const QByteArray& bytes) {
        if (device.write(bytes) != bytes.size())
            throw Error("Unable to write to " + name + ". " + device.errorString());
    };
    // One page's bytes at a time, read now and let go once written. Its
    // /Length was written before it: other bytes would make a PDF whose
    // lengths and offsets lie, so they end the write instead.
    const auto writeDeferred = [&](const TPDFDeferredData& data) {
        const QByteArray bytes = data.load();
        if (bytes.size() != data.size)
            throw Error("Unable to write to " + name +
                        ". A picture's data changed while the PDF was written.");
        write(bytes);
        return data.size;
    };
    walk(name, write, writeDeferred);
}

qint64 TPDF::FileSize() const {
    qint64 total = 0;
    // Counting stands in for writing: deferred sizes are trusted, but late streams are still made
    // to learn their length.
    walk(
        "the PDF", [&](const QByteArray& bytes) { total += bytes.size(); },
        [&](const TPDFDeferredData& data) {
            total += data.size;
            return data.size;
        });
    return total;
}

void TPDF::walk(const QString& name, const std::function<void(const QByteArray&)>& writeBytes,
                const std::function<qint64(const TPDFDeferredData&)>& writeDeferred) const {
    // Only a document EndDoc has finished can be walked.
    if (!finished_ || pageCount_ != 0)
        throw Error("The PDF document for " + name + " is not finished");

    qint64 offset = 0;
    auto write = [&](const QByteArray& bytes) {
        // Empty pieces are skipped so they cost neither a write call nor an offset change.
        if (bytes.isEmpty())
            return;
        writeBytes(bytes);
        offset += bytes.size();
    };

    const qsizetype count = ObjectCount();
    // Entry 0 is the free-list head, so /Size and the subsection count are one more than the
    // objects.
    QByteArray xref = "xref\r\n0 " + number(count + 1) + "\r\n" + "0000000000 65535 f" + "\r\n";
    // Each entry is exactly 20 bytes: ten digits, space, five digits, space, letter, CR LF.
    xref.reserve(xref.size() + 20 * count);

    write(kHeader);
    for (qsizetype i = 1; i <= count; ++i) {
        // Checked before the offset is recorded, so every recorded offset fits its ten digits.
        if (offset > kLargestOffset)
            throw Error("Unable to write to " + name +
                        ". The PDF would be larger than its cross-reference table can address.");
        xref += formatBytes("%010lld 00000 n\r\n", static_cast<long long>(offset));
        write(number(i) + " 0 obj" + "\r\n");
        const TPDFObject& object = objects_[static_cast<size_t>(i - 1)];
        // A late stream is made here and let go once written.
        const QList<QByteArray> pieces = object.late ? streamPieces(object.late()) : object.pieces;
        for (qsizetype p = 0; p < pieces.size(); ++p) {
            if (p == 1 && object.deferred)
                offset += writeDeferred(*object.deferred);
            write(pieces[p]);
        }
        write("endobj\r\n");
    }
    const QByteArray trailer = "trailer\r\n<</Size " + number(count + 1) +
                               "\r\n/Root 1 0 R\r\n/Info " + number(count) +
                               " 0 R\r\n>>\r\nstartxref\r\n" + number(offset) + "\r\n%%EOF\r\n";
    // offset now stands at the start of "xref", which is what startxref reports above.
    write(xref + trailer);
}

} // namespace corvidane
