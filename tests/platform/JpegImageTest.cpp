/*
 * Tests JPEG header reading and the JpegImage wrapper. readJpegHeader must report size, component
 * count, Adobe flag and JFIF density, and refuse headers a PDF page cannot take. JpegImage has two
 * checks, Header and Whole, run over fixture sets of good and damaged pictures. Each parameterised
 * suite uses the case name as the test name, and segment and frame build marker sequences that no
 * encoder writes. The density tests also write densities back with withJpegDensity and compare
 * them with what Qt's own reader reports.
 */
#include "platform/JpegImage.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "support/JpegFixtures.h"
#include "support/NamedCases.h"
#include "support/TestHome.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace corvidane {
namespace {

using test::PrintTo;

using test::flatJpeg;

// One expected result per fixture. adobe tells whether the data carry an Adobe segment.
struct HeaderCase {
    const char* name;
    QByteArray data;
    int width, height, components;
    bool adobe;
};

class JpegHeaderOf : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(JpegHeaderOf, ReadsSizeComponentsAndAdobeMarker) {
    const HeaderCase& c = GetParam();
    const JpegHeader h = readJpegHeader(c.data);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.components, c.components);
    EXPECT_EQ(h.adobe, c.adobe);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, JpegHeaderOf,
    ::testing::Values(
        HeaderCase{"rgb_odd_size", test::testJpeg({35, 39}), 35, 39, 3, false},
        HeaderCase{"gray", flatJpeg({39, 41}, 1, false, {128}), 39, 41, 1, false},
        HeaderCase{"rgb_with_adobe_marker", flatJpeg({17, 9}, 3, true, {10, 20, 30}), 17, 9, 3,
                   true},
        HeaderCase{"cmyk_adobe", flatJpeg({8, 8}, 4, true, {0, 255, 255, 255}), 8, 8, 4, true},
        HeaderCase{"cmyk_plain", flatJpeg({2550, 1}, 4, false, {1, 2, 3, 4}), 2550, 1, 4, false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Hand-made marker sequences for the headers a PDF cannot carry.
QByteArray segment(quint8 marker, const QByteArray& payload) {
    // The length counts its own two bytes plus the payload and is written big-endian after FF and
    // the marker byte. A 4-byte "JFIF" payload gives length 6, that is FF E0 00 06.
    const int length = static_cast<int>(payload.size()) + 2;
    return QByteArray("\xFF") + char(marker) + char(length >> 8) + char(length & 0xFF) + payload;
}

// Builds a frame header with marker 0xC0: a precision byte, then height and width as two
// big-endian bytes each, then the component count and the same three-byte record for every
// component.
QByteArray frame(int precision, int height, int width, int components) {
    QByteArray p;
    p += char(precision);
    p += char(height >> 8);
    p += char(height & 0xFF);
    p += char(width >> 8);
    p += char(width & 0xFF);
    p += char(components);
    for (int i = 0; i < components; ++i)
        p += QByteArray::fromHex("011100");
    return segment(0xC0, p);
}

const QByteArray kSoi = QByteArray::fromHex("FFD8");
// A start-of-scan segment with marker 0xDA marks where picture data would begin. The hand-made
// cases end with it and carry no scan data.
const QByteArray kSos = segment(0xDA, QByteArray::fromHex("01010000003F00"));

TEST(JpegHeader, FindsFrameBehindFillBytesAndAdobeMarkerAfterFrame) {
    const QByteArray adobe =
        segment(0xEE, QByteArray("Adobe") + QByteArray::fromHex("00640000000002"));
    // The frame's height argument comes first, so the expected width is 200 and the height 300.
    // The FF FF before it are fill bytes between segments.
    const QByteArray data = kSoi + segment(0xE0, "JFIF") + QByteArray("\xFF\xFF") +
                            frame(8, 300, 200, 4) + adobe + kSos;
    const JpegHeader h = readJpegHeader(data);
    EXPECT_EQ(h.width, 200);
    EXPECT_EQ(h.height, 300);
    EXPECT_EQ(h.components, 4);
    EXPECT_TRUE(h.adobe);
}

struct BadCase {
    const char* name;
    QByteArray data;
    const char* reason;
};

class BadJpeg : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadJpeg, IsRefusedWithAClearMessage) {
    const BadCase& c = GetParam();
    try {
        // The message must start with this path and a space.
        readJpegHeader(c.data, "/work/Temp/Page7.jpg");
        FAIL() << "accepted " << c.name;
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith("/work/Temp/Page7.jpg ")) << qPrintable(e.text());
        EXPECT_TRUE(e.text().contains(c.reason)) << qPrintable(e.text());
    }
}

// segment_past_end declares a length of 256 with nothing after it. frame_cut_short gives a frame
// only two payload bytes. height_in_dnl puts 0 in the frame's height, which by the JPEG standard
// leaves the height to a later DNL marker.
INSTANTIATE_TEST_SUITE_P(
    Headers, BadJpeg,
    ::testing::Values(
        BadCase{"empty", {}, "does not start with a JPEG start-of-image marker"},
        BadCase{"png", QByteArray::fromHex("89504E470D0A1A0A"), "does not start with"},
        BadCase{"only_soi", kSoi, "markers end before the picture data"},
        BadCase{"segment_past_end", kSoi + QByteArray::fromHex("FFE00100"), "cut short"},
        BadCase{"frame_cut_short", kSoi + segment(0xC0, QByteArray::fromHex("0800")), "cut short"},
        BadCase{"scan_before_frame", kSoi + kSos, "has no frame header"},
        BadCase{"end_before_frame", kSoi + QByteArray::fromHex("FFD9"), "has no frame header"},
        BadCase{"twelve_bit", kSoi + frame(12, 10, 10, 3) + kSos,
                "has 12-bit samples; a PDF page takes 8-bit JPEG pictures"},
        BadCase{"two_components", kSoi + frame(8, 10, 10, 2) + kSos,
                "has 2 colour components; a PDF page takes JPEG pictures with 1, 3 or 4"},
        BadCase{"height_in_dnl", kSoi + frame(8, 0, 10, 3) + kSos,
                "does not give its size in its frame header"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(JpegImage, LoadsTheFileBytesUnchangedAndExactlySized) {
    test::TestHome home;
    const QString path = home.file("page.jpg");
    const QByteArray bytes = test::testJpeg({39, 41}, 3, 86);
    test::writeBytes(path, bytes);

    const JpegImage picture = JpegImage::load(path);
    EXPECT_EQ(picture.data(), bytes);
    // The capacity equals the size, so the bytes are held without spare room.
    EXPECT_EQ(picture.data().capacity(), bytes.size());
    EXPECT_EQ(picture.width(), 39);
    EXPECT_EQ(picture.height(), 41);
}

// The whole walk: every damaged picture is refused with the page named, in
// both checks when the damage lies before the first scan.
class DamagedPage : public ::testing::TestWithParam<test::DamagedJpeg> {};

TEST_P(DamagedPage, IsRefusedWithThePageNamed) {
    // Cases come from test::damagedJpegs, each with the words its message must contain.
    const test::DamagedJpeg& c = GetParam();
    const QString page = "/work/Temp/Page3.jpg";
    try {
        JpegImage::fromData(c.data, page, JpegCheck::Whole);
        FAIL() << "accepted " << c.name;
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith(page + " ")) << qPrintable(e.text());
        EXPECT_TRUE(e.text().contains(c.reason)) << qPrintable(e.text());
    }
}

INSTANTIATE_TEST_SUITE_P(Walk, DamagedPage, ::testing::ValuesIn(test::damagedJpegs()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(JpegImage, DamageBehindTheFirstScanPassesTheHeaderCheckOnly) {
    // Project files and export keep what the tolerant decoder can still show.
    for (const test::DamagedJpeg& c : test::damagedJpegs()) {
        const QString name = c.name;
        // These five fixtures are the damaged ones whose damage lies at or after the first scan.
        // Any other damaged fixture must be refused even by the Header check.
        const bool behindFirstScan = name == "cut_in_half" || name == "no_end_marker" ||
                                     name == "claims_65535_square" || name == "scan_without_data" ||
                                     name == "scan_of_unknown_component";
        if (behindFirstScan)
            EXPECT_NO_THROW(JpegImage::fromData(c.data, "p", JpegCheck::Header)) << c.name;
        else
            EXPECT_THROW(JpegImage::fromData(c.data, "p", JpegCheck::Header), Error) << c.name;
    }
}

class GoodPage : public ::testing::TestWithParam<test::GoodJpeg> {};

TEST_P(GoodPage, PassesTheWholeWalkWithItsHeaderFacts) {
    const test::GoodJpeg& c = GetParam();
    // Both checks must keep the bytes unchanged and report the same facts. progressive is expected
    // exactly when the fixture name contains "progressive".
    for (JpegCheck check : {JpegCheck::Header, JpegCheck::Whole}) {
        const JpegImage image = JpegImage::fromData(c.data, "p", check);
        EXPECT_EQ(image.data(), c.data);
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        EXPECT_EQ(image.components(), c.components);
        EXPECT_EQ(image.isGrey(), c.components == 1);
        EXPECT_EQ(image.header().progressive, QByteArray(c.name).contains("progressive"));
    }
}

INSTANTIATE_TEST_SUITE_P(Walk, GoodPage, ::testing::ValuesIn(test::goodJpegs()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(JpegImage, OurOwnEncoderOutputPassesTheWholeWalk) {
    // Covers one pixel, odd sizes and a page-sized 1700x2200 picture.
    for (QSize size : {QSize(1, 1), QSize(35, 39), QSize(39, 41), QSize(1700, 2200)})
        EXPECT_NO_THROW(JpegImage::fromData(test::testJpeg(size, 5), "p", JpegCheck::Whole))
            << size.width() << "x" << size.height();
}

TEST(JpegImage, EveryCutOfAPictureIsRefusedByTheWholeWalk) {
    // No prefix of a picture is whole: its end marker is the last thing in it.
    for (const test::GoodJpeg& c : test::goodJpegs()) {
        // This fixture has bytes after its end marker, so its prefix ending at that marker could
        // be whole; it is skipped.
        if (QByteArray(c.name) == "bytes_after_end_marker")
            continue;
        // n runs from 0 to size-1, so every proper prefix is tried, the empty one included. ASSERT
        // stops at the first cut that is accepted.
        for (qsizetype n = 0; n < c.data.size(); ++n)
            ASSERT_THROW(JpegImage::fromData(c.data.left(n), "p", JpegCheck::Whole), Error)
                << c.name << " cut to " << n << " bytes";
    }
}

TEST(JpegImage, MissingAndForeignFilesNameThePath) {
    test::TestHome home;
    const QString missing = home.file("Temp/Page1.jpg");
    try {
        JpegImage::load(missing);
        FAIL();
    } catch (const Error& e) {
        // A missing file fails on opening, before any JPEG check, and the message starts with the
        // path.
        EXPECT_TRUE(e.text().startsWith("Cannot open file " + missing)) << qPrintable(e.text());
    }
    const QString text = home.file("Temp/Page2.jpg");
    test::writeBytes(text, "not a picture");
    try {
        JpegImage::load(text);
        FAIL();
    } catch (const Error& e) {
        // A file that opens but is no JPEG gets the full message: the path, then the reason after
        // a colon.
        EXPECT_EQ(e.text(), text + " is not a readable JPEG picture: it does not start with a JPEG "
                                   "start-of-image marker");
    }
}

// JPEG data of a white picture from our encoder (JFIF, units 0, 1:1).
QByteArray encodedWhite(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // Uses encodeJpeg's default quality.
    return encodeJpeg(picture);
}

// `jpeg` with the units and densities of its JFIF segment (the first after
// the start marker) set directly.
QByteArray withJfifBytes(QByteArray jpeg, int units, int x, int y) {
    // JFIF layout: bytes 0-1 are the start marker and 2-3 the APP0 marker. 4-5 hold the length and
    // 6-10 hold "JFIF\0", then 11-12 the version and 13 the units. Bytes 14-15 and 16-17 hold the
    // x and y densities, big-endian. The check makes sure the first segment really is JFIF.
    EXPECT_EQ(jpeg.mid(6, 5), QByteArray("JFIF\0", 5));
    jpeg[13] = char(units);
    jpeg[14] = char(x >> 8);
    jpeg[15] = char(x & 0xFF);
    jpeg[16] = char(y >> 8);
    jpeg[17] = char(y & 0xFF);
    return jpeg;
}

// The resolution Qt's own JPEG reader takes from the data, in dots per metre.
QSize qtDotsPerMetre(const QByteArray& jpeg) {
    QImage image;
    EXPECT_TRUE(image.loadFromData(jpeg, "JPEG"));
    return {image.dotsPerMeterX(), image.dotsPerMeterY()};
}

TEST(JpegDensity, IsReadFromTheJfifSegment) {
    const QByteArray white = encodedWhite({16, 8});
    // Units 0 with 1:1 gives only an aspect ratio, so the density is not known.
    EXPECT_EQ(readJpegHeader(white).density, (JpegDensity{0, 1, 1}));
    EXPECT_FALSE(readJpegHeader(white).density.known());
    const JpegDensity dpi = readJpegHeader(withJfifBytes(white, 1, 300, 600)).density;
    EXPECT_EQ(dpi, (JpegDensity{1, 300, 600}));
    EXPECT_TRUE(dpi.known());
    EXPECT_EQ(readJpegHeader(withJfifBytes(white, 2, 118, 118)).density,
              (JpegDensity{2, 118, 118}));
    // known() is false for a zero density and for units 3.
    EXPECT_FALSE((JpegDensity{1, 0, 300}).known());
    EXPECT_FALSE((JpegDensity{3, 300, 300}).known());
    // Without a JFIF segment there is none.
    QByteArray bare = white;
    // The 18 bytes from offset 2 are the whole JFIF segment: its marker, its length of 16 and the
    // payload.
    bare.remove(2, 18);
    EXPECT_EQ(readJpegHeader(bare).density, JpegDensity{});
    // A JFIF segment cut too short to hold the densities gives none; of two,
    // the first counts.
    QByteArray shortJfif = bare;
    // The segment's length 8 covers only "JFIF\0" and one version byte, so no units or densities
    // can be read from it.
    shortJfif.insert(2, QByteArray("\xFF\xE0\x00\x08JFIF\x00\x01", 10));
    EXPECT_EQ(readJpegHeader(shortJfif, {}, JpegCheck::Whole).density, JpegDensity{});
    QByteArray twice = withJfifBytes(white, 1, 200, 200);
    // A second JFIF segment (units 2, 50x50) is inserted at offset 20, right where the first one
    // ends (2 + 18).
    twice.insert(20, withJfifBytes(white, 2, 50, 50).mid(2, 18));
    EXPECT_EQ(readJpegHeader(twice, {}, JpegCheck::Whole).density, (JpegDensity{1, 200, 200}));
}

TEST(JpegDensity, IsWrittenIntoTheJfifSegmentLeavingEveryOtherByte) {
    const QByteArray white = encodedWhite({33, 17});
    const QByteArray dpi = withJpegDensity(white, {1, 300, 200});
    // The density is written in place: the size is unchanged and only bytes 13 to 17 may differ.
    ASSERT_EQ(dpi.size(), white.size());
    EXPECT_EQ(readJpegHeader(dpi, {}, JpegCheck::Whole).density, (JpegDensity{1, 300, 200}));
    EXPECT_EQ(dpi.left(13), white.left(13));
    EXPECT_EQ(dpi.mid(18), white.mid(18));
    // Qt's reader sees the same resolution: 300 and 200 dots per inch.
    EXPECT_EQ(qtDotsPerMetre(dpi), QSize(11811, 7874));
    const QByteArray perCm = withJpegDensity(dpi, {2, 118, 59});
    EXPECT_EQ(readJpegHeader(perCm).density, (JpegDensity{2, 118, 59}));
    EXPECT_EQ(qtDotsPerMetre(perCm), QSize(11800, 5900));
    // A density that is not known changes nothing.
    EXPECT_EQ(withJpegDensity(dpi, {0, 1, 1}), dpi);
    EXPECT_EQ(withJpegDensity(dpi, {1, 0, 0}), dpi);
    EXPECT_EQ(withJpegDensity("not a picture", {1, 300, 300}), "not a picture");
}

TEST(JpegDensity, DataWithoutAJfifSegmentGetsOneAfterTheStartMarker) {
    QByteArray bare = encodedWhite({20, 20});
    bare.remove(2, 18);
    const QByteArray marked = withJpegDensity(bare, {1, 150, 150});
    // An 18-byte JFIF segment is inserted right after the start marker, and everything after it
    // shifts by 18.
    ASSERT_EQ(marked.size(), bare.size() + 18);
    EXPECT_EQ(marked.left(2), bare.left(2));
    EXPECT_EQ(marked.mid(20), bare.mid(2));
    EXPECT_EQ(readJpegHeader(marked, {}, JpegCheck::Whole).density, (JpegDensity{1, 150, 150}));
    EXPECT_EQ(decodeJpeg(marked).size(), QSize(20, 20));
    EXPECT_EQ(qtDotsPerMetre(marked), QSize(5905, 5905));
}

TEST(JpegDensity, InInchesIsRoundedToWholeDotsWithinTheField) {
    // 299.9994 and 300.4 both round to 300. 0.2 comes out as 1, and 100000 is held to 65535, the
    // most the 16-bit field can hold.
    EXPECT_EQ(densityInInches(299.9994, 300.4), (JpegDensity{1, 300, 300}));
    EXPECT_EQ(densityInInches(0.2, 100000), (JpegDensity{1, 1, 65535}));
    // A zero or negative input gives a density that is not known.
    EXPECT_FALSE(densityInInches(0, 300).known());
    EXPECT_FALSE(densityInInches(300, -1).known());
}

TEST(JpegDensity, OfAFileIsReadFromItsHeaderOrNoneForAFileThatIsNoJpeg) {
    test::TestHome home;
    const QString page = home.file("p.jpg");
    test::writeBytes(page, withJpegDensity(encodedWhite({8, 8}), {1, 600, 600}));
    EXPECT_EQ(readJpegFileDensity(page), (JpegDensity{1, 600, 600}));
    test::writeBytes(page, "text");
    // A file that is no JPEG, or is missing, gives an empty JpegDensity instead of an error.
    EXPECT_EQ(readJpegFileDensity(page), JpegDensity{});
    EXPECT_EQ(readJpegFileDensity(home.file("missing.jpg")), JpegDensity{});
}

} // namespace
} // namespace corvidane
