/*
 * Compresses a byte array into one zlib stream. A Deflater owns the z_stream and ends it when it
 * goes out of scope; DeflateText hands input and output to deflate in slices that fit zlib's uInt
 * counters, doubles the output buffer whenever it fills, and asks for Z_FINISH once the last input
 * slice has been handed over.
 */
#include "pdf/Deflate.h"

#include "platform/Error.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace corvidane {
namespace {

[[noreturn]] void fail(const z_stream& z, int code) {
    // zlib's own message is preferred; without one, zError gives the text for the return code.
    throw Error(QString("Unable to compress PDF data: ") + (z.msg ? z.msg : zError(code)));
}

// Owns one deflate stream; deflateEnd runs whatever happens.
class Deflater {
public:
    explicit Deflater(Packing packing) {
        const bool quick = packing == Packing::Quick;
        // Window bits 15 (not negative, not above 15) select a zlib header and Adler-32 trailer
        // rather than raw or gzip data.
        const int rc =
            deflateInit2(&z_, quick ? 3 : 9, Z_DEFLATED, 15, quick ? 8 : 7, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK)
            fail(z_, rc);
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    z_stream& stream() { return z_; }

private:
    z_stream z_{};
};

// zlib counts in uInt; larger buffers are handed over in pieces.
constexpr qsizetype kMaxStep = std::numeric_limits<uInt>::max() / 2;

uInt step(qsizetype remaining) {
    return static_cast<uInt>(std::min(remaining, kMaxStep));
}

} // namespace

QByteArray DeflateText(const QByteArray& data, Packing packing) {
    Deflater deflater(packing);
    z_stream& z = deflater.stream();

    // deflateBound is the worst case for the whole input, so one buffer normally suffices and the
    // doubling below is rarely reached.
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(data.size()))),
                   Qt::Uninitialized);
    qsizetype consumed = 0;
    qsizetype produced = 0;
    for (;;) {
        // The next slice is handed over only when zlib has taken all of the previous one;
        // `consumed` counts bytes handed over, not bytes compressed.
        if (z.avail_in == 0 && consumed < data.size()) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + consumed));
            z.avail_in = step(data.size() - consumed);
            consumed += z.avail_in;
        }
        if (produced == out.size())
            out.resize(out.size() * 2);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z.avail_out = step(out.size() - produced);
        const uInt room = z.avail_out;

        // Z_FINISH is repeated on each later pass until deflate returns Z_STREAM_END.
        const bool last = consumed == data.size();
        const int rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        produced += room - z.avail_out;
        if (rc == Z_STREAM_END)
            break;
        // Z_BUF_ERROR only means no progress was possible with the current buffers; the loop
        // continues and gives it more room.
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            fail(z, rc);
    }
    out.truncate(produced);
    // squeeze gives back the capacity left between the bound and the real size.
    out.squeeze();
    return out;
}

} // namespace corvidane
