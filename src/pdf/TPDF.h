#pragma once

#include "pdf/Deflate.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace corvidane {

class TPDFCanvas;
class TPDFResources;

// Stream data that is read only when its object is written: the document
// keeps its length and a loader, so a PDF of many pages never holds more
// than one page's bytes. The loader returns exactly `size` bytes or throws
// corvidane::Error.
struct TPDFDeferredData {
    qint64 size = 0;
    std::function<QByteArray()> load;
};

// A stream whose dictionary and data are made only when its object is
// written (a page compressed then): the document knows neither beforehand.
// `dictionary` is entries each ending in CR LF and names a /Filter; the data
// is stored as it is.
struct TPDFLateStream {
    QByteArray dictionary;
    QByteArray data;
};

// One object body of a document, kept as the pieces it was built from so that
// stream data (a page file's bytes) is shared with its source instead of being
// copied into one long string. Deferred data, when there is any, stands
// between the first piece and the rest.
struct TPDFObject {
    QList<QByteArray> pieces;
    std::optional<TPDFDeferredData> deferred;
    // A late stream's maker; the pieces are empty then.
    std::function<TPDFLateStream()> late;

    // The body's bytes; a late stream counts only once made (size 0 here).
    qint64 size() const;
    // The whole body; deferred data is loaded and a late stream made for it.
    QByteArray joined() const;
};

// A PDF 1.4 document built in memory as a numbered list of object bodies:
// catalog (1), pages tree (2), per page its images, content stream, resource
// dictionary and page object (the first page with text has the text font's
// object before its content), the text font's other objects when there is
// text, and the information dictionary last. All text
// uses CR LF line ends. Calling order: set Compress and the texts; BeginDoc;
// per page set PageWidth and PageHeight, draw on Canvas() and call NewPage
// before the next page; EndDoc; SaveToFile.
class TPDF {
public:
    TPDF();
    ~TPDF();
    TPDF(const TPDF&) = delete;
    TPDF& operator=(const TPDF&) = delete;

    // Flate compression of streams longer than 100 bytes without a filter.
    bool Compress = true;
    // Size of the open page in points, read when the page is finished.
    int PageWidth = 612;
    int PageHeight = 792;
    // Information dictionary texts; an empty one is left out.
    QString Title, Author, Subject, Keywords, Creator, Producer;
    // The creation date EndDoc writes; when not valid, the local time at EndDoc.
    QDateTime CreationDate;

    TPDFCanvas& Canvas() { return *canvas_; }
    TPDFResources& Resources() { return *resources_; }

    // Number of the open page; 0 when no document is open.
    int PageCount() const { return pageCount_; }

    // Starts a document (over) with the catalog and a placeholder pages tree;
    // page 1 is open. The page size and the texts keep their values.
    void BeginDoc();
    // Finishes the open page and opens the next; nothing without a document.
    void NewPage();
    // Finishes the last page, fills in the pages tree and appends the
    // information dictionary; nothing without a document.
    void EndDoc();

    // Appends a stream object; returns its position (object number - 1).
    // `dictionary` is empty or entries each ending in CR LF. The data is kept
    // as given (shared, not copied) unless it gets compressed, as hard as
    // `packing` says.
    int AddStream(QByteArray dictionary, const QByteArray& data,
                  Packing packing = Packing::Smallest);
    // Appends a stream object whose data is loaded when the document is
    // written. `dictionary` must name a /Filter: deferred data is stored as
    // it is loaded, never compressed.
    int AddDeferredStream(const QByteArray& dictionary, TPDFDeferredData data);
    // Appends a stream object that `make` makes when the document is written,
    // once, in object order: one such stream is held at a time.
    int AddLateStream(std::function<TPDFLateStream()> make);
    // The bytes a late stream's object body takes once made.
    static qint64 LateStreamSize(const TPDFLateStream& stream);
    // Appends a plain object body; returns its position.
    int AddObject(const QByteArray& body);
    // Gives the plain object at `position` a new body (an object whose body
    // is known only when the document ends).
    void ReplaceObject(int position, const QByteArray& body);

    int ObjectCount() const { return static_cast<int>(objects_.size()); }
    // The object at `position` (object number - 1), and its body as one string.
    const TPDFObject& Object(int position) const {
        return objects_.at(static_cast<size_t>(position));
    }
    QByteArray ObjectBody(int position) const { return Object(position).joined(); }
    // The pages tree's kids, one "n 0 R" line per finished page.
    const QByteArray& KidsText() const { return kidsText_; }

    // Writes the finished document to `path` through a temporary file in the
    // same folder that replaces `path` only when complete. Throws
    // corvidane::Error ("Cannot create file " + path ...) on failure.
    void SaveToFile(const QString& path) const;
    // Writes the finished document to an open device, piece by piece.
    void SaveToStream(QIODevice& stream) const;
    // The bytes SaveToFile writes for the finished document, from the sizes
    // the objects declare: deferred data is not read. Late streams are made
    // to be counted.
    qint64 FileSize() const;

private:
    void finishPage();
    void writeTo(QIODevice& device, const QString& name) const;
    // The file's bytes in order to `write`, deferred data to `writeDeferred`
    // (which returns how many bytes it wrote).
    void walk(const QString& name, const std::function<void(const QByteArray&)>& write,
              const std::function<qint64(const TPDFDeferredData&)>& writeDeferred) const;

    std::unique_ptr<TPDFCanvas> canvas_;
    std::unique_ptr<TPDFResources> resources_;
    std::vector<TPDFObject> objects_;
    QByteArray kidsText_;
    int pageCount_ = 0;
    bool finished_ = false;
};

} // namespace corvidane
