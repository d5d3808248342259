/*
 * Reads the same bytes twice, once with the header check and once with the whole walk, and holds
 * each outcome as header facts or a refusal message. Turning an Error into text lets both outcomes
 * be compared side by side. checkAccepted and sameFacts judge the accepted headers. The order of
 * the checks in exerciseJpegReader decides which broken rule is reported when several break at
 * once.
 */
#include "support/JpegReaderExercise.h"

#include "platform/Error.h"
#include "platform/JpegImage.h"

#include <optional>

namespace corvidane::test {
namespace {

struct Outcome {
    std::optional<JpegHeader> header; // none: refused
    QString message;
};

// Only Error is caught, so any other exception leaves exerciseJpegReader and reaches its caller as
// it stands.
Outcome read(const QByteArray& bytes, JpegCheck check) {
    Outcome o;
    try {
        o.header = JpegImage::fromData(bytes, {}, check).header();
    } catch (const Error& e) {
        o.message = e.text();
    }
    return o;
}

bool sameFacts(const JpegHeader& a, const JpegHeader& b) {
    return a.width == b.width && a.height == b.height && a.components == b.components &&
           a.adobe == b.adobe && a.progressive == b.progressive;
}

QString checkAccepted(const QByteArray& bytes, const JpegHeader& h) {
    if (h.width < 1 || h.width > 65535 || h.height < 1 || h.height > 65535)
        return QString("accepted a size of %1 x %2").arg(h.width).arg(h.height);
    if (h.components != 1 && h.components != 3 && h.components != 4)
        return QString("accepted %1 components").arg(h.components);
    if (!bytes.startsWith(QByteArray::fromHex("FFD8")))
        return "accepted data without the start marker";
    return {};
}

} // namespace

QString exerciseJpegReader(const QByteArray& bytes) {
    const Outcome header = read(bytes, JpegCheck::Header);
    const Outcome whole = read(bytes, JpegCheck::Whole);
    // A refusal from either check must begin with "JPEG data ", so every message names what was
    // refused.
    for (const Outcome* o : {&header, &whole})
        if (!o->header && !o->message.startsWith("JPEG data "))
            return "a refusal does not name the data: " + o->message;
    if (header.header)
        if (const QString problem = checkAccepted(bytes, *header.header); !problem.isEmpty())
            return "header check " + problem;
    // A refused whole walk is allowed whatever the header check did. The rules below apply only
    // when the whole walk accepted.
    if (!whole.header)
        return {};
    if (!header.header)
        return "the whole walk accepted what the header check refused: " + header.message;
    if (!sameFacts(*header.header, *whole.header))
        return "the two checks read different header facts";
    if (!bytes.contains(QByteArray::fromHex("FFD9")))
        return "the whole walk accepted data without an end marker";
    return {};
}

} // namespace corvidane::test
