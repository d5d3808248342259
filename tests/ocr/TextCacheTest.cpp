#include "ocr/TextCache.h"
#include "ocr/PageDigests.h"
#include "ocr/Recognizer.h"
#include "ocr/TextReader.h"

#include "TextPage.h"
#include "edit/PageTransforms.h"
#include "platform/Error.h"
#include "project/Workspace.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

using namespace corvidane;
using namespace corvidane::test;

namespace {

RecognizedPage samplePage() {
    RecognizedPage page;
    page.width = 1275;
    page.height = 300;
    page.words = {{"Grüße", QRect(10, 20, 100, 30), 48, 91, 0},
                  {"to", QRect(120, 20, 30, 30), 48, 88, 0},
                  {"日本", QRect(10, 70, 60, 30), 98, 40, 1}};
    return page;
}

QStringList cacheFiles() {
    return QDir(textCacheFolder()).entryList(QDir::Files | QDir::Hidden);
}

// Stands in for the recogniser: each reading says it has begun and waits
// until the test lets the readings go; one cancelled by then stops.
class LatchedRecognizer {
public:
    TextReader::Recognize function() const {
        return [state = state_](const QByteArray&, const QString&, const std::atomic<bool>* cancel,
                                const QString&) {
            std::unique_lock lock(state->mutex);
            ++state->begun;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->open; });
            if (cancel && cancel->load())
                throw RecognitionCancelled();
            return RecognizedPage{40, 52, {}};
        };
    }
    // Whether `count` readings have begun within ten seconds.
    bool waitForReadings(int count) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return state_->begun >= count; });
    }
    void letGo() {
        const std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }
    ~LatchedRecognizer() { letGo(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int begun = 0;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace

TEST(TextCache, KeepsATextWholeAndRefusesDamagedRecords) {
    TestHome home;
    const RecognizedPage page = samplePage();
    const QByteArray bytes = TextCache::serialize(page);
    const std::optional<RecognizedPage> back = TextCache::deserialize(bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->words.size(), 3u);
    EXPECT_EQ(back->words[0].text, "Grüße");
    EXPECT_EQ(back->words[2].text, "日本");
    EXPECT_EQ(back->words[2].box, QRect(10, 70, 60, 30));
    EXPECT_EQ(back->words[2].baseline, 98);
    EXPECT_EQ(back->words[1].confidence, 88);
    EXPECT_EQ(back->words[2].line, 1);
    EXPECT_EQ(back->width, 1275);

    QByteArray wrongMagic = bytes;
    wrongMagic[0] = 'X';
    for (const QByteArray& damaged :
         {QByteArray(), bytes.left(bytes.size() - 3), bytes + "tail", wrongMagic})
        EXPECT_FALSE(TextCache::deserialize(damaged));

    // A damaged file in the folder is dropped and read as no text.
    const QString key = textCacheKey("page bytes", "eng");
    {
        TextCache cache;
        cache.store(key, page);
    }
    ASSERT_EQ(cacheFiles(), QStringList{key + ".words"});
    EXPECT_TRUE(TextCache().find(key)); // another cache finds it in the folder
    writeBytes(QDir(textCacheFolder()).filePath(key + ".words"), bytes.left(20));
    EXPECT_FALSE(TextCache().find(key));
    EXPECT_TRUE(cacheFiles().isEmpty());
}

// The cache knows a page by its bytes: the same picture is read once, a turned
// page is read again, and clearing forgets everything.
TEST(TextReader, ReadsEachPictureOnceAndATurnedPageAgain) {
    TestHome home;
    writeBytes(pageFile(1), textPageJpeg(kShortText, 1275, 300));
    TextCache cache;
    TextReader reader(cache);
    QList<int> waitedFor;
    const auto waiting = [&](int done, int count) { waitedFor << done * 100 + count; };

    PageTexts texts = reader.texts({pageFile(1)}, "eng", waiting);
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_TRUE(texts[0]);
    EXPECT_GE(shareInOrder(wordsOf(QString(kShortText)), wordsOf(*texts[0])), 0.95);
    EXPECT_EQ(reader.recognitions(), 1);
    // The wait counts pages done as their texts arrive (it used to name the
    // page waited for): 0 of 1 as it starts, 1 of 1 when the text came.
    EXPECT_EQ(waitedFor, (QList<int>{1, 101}));

    // Unchanged, and the same bytes under another page number: nothing read.
    QFile::copy(pageFile(1), pageFile(2));
    waitedFor.clear();
    texts = reader.texts({pageFile(1), pageFile(2)}, "eng", waiting);
    EXPECT_EQ(reader.recognitions(), 1);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1]->words.size(), texts[0]->words.size());

    EXPECT_EQ(cacheFiles().size(), 1u); // one picture, one text

    // Turned: new bytes, read again, the words now across a tall picture.
    rotatePageFile(pageFile(1), 90);
    texts = reader.texts({pageFile(1)}, "eng");
    EXPECT_EQ(reader.recognitions(), 2);
    EXPECT_EQ(texts[0]->height, 1275);
    EXPECT_EQ(cacheFiles().size(), 2u);

    reader.clearCache();
    EXPECT_TRUE(cacheFiles().isEmpty());
    reader.texts({pageFile(2)}, "eng");
    EXPECT_EQ(reader.recognitions(), 3);
}

TEST(TextReader, APageThatCannotBeReadIsNamedAndAMissingLanguageComesFirst) {
    TestHome home;
    writeBytes(pageFile(1), textPageJpeg(kShortText, 1275, 300));
    writeBytes(pageFile(2), "no picture");
    TextCache cache;
    TextReader reader(cache);
    try {
        reader.texts({pageFile(1), pageFile(2)}, "eng");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains(pageFile(2))) << e.text().toStdString();
    }
    EXPECT_THROW(reader.texts({pageFile(3)}, "eng+xx_missing"), MissingLanguage);
    try {
        reader.texts({pageFile(3)}, "eng");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains(pageFile(3))) << e.text().toStdString();
    }
}

// A page file's digest is remembered until the file changes: our own edits
// rename a new file over it, another program's show in size or times.
TEST(PageDigests, RemembersADigestUntilTheFileChanges) {
    TestHome home;
    const QString file = pageFile(1);
    const QByteArray first = textPageJpeg(kShortText, 1275, 300);
    writeBytes(file, first);
    PageDigests digests;
    EXPECT_FALSE(digests.known(file));
    QByteArray bytes;
    EXPECT_EQ(digests.read(file, &bytes), PageDigests::digestOf(first));
    EXPECT_EQ(bytes, first);
    EXPECT_EQ(digests.known(file), PageDigests::digestOf(first));
    EXPECT_EQ(textCacheKey(first, "eng"),
              textCacheKeyOfDigest(PageDigests::digestOf(first), "eng"));

    // Same size, other bytes, renamed over it: a new file.
    QByteArray second = first;
    second[second.size() - 3] = char(second[second.size() - 3] ^ 0x55);
    writeBytes(file + ".new", second);
    std::filesystem::rename(QFile::encodeName(file + ".new").toStdString(),
                            QFile::encodeName(file).toStdString());
    EXPECT_FALSE(digests.known(file));
    EXPECT_EQ(digests.read(file), PageDigests::digestOf(second));

    // Written in place by another program, longer: its size tells.
    {
        QFile inPlace(file);
        ASSERT_TRUE(inPlace.open(QIODevice::Append));
        inPlace.write("tail");
    }
    EXPECT_FALSE(digests.known(file));

    // Gone, or not a file: nothing known, and reading says why.
    QFile::remove(file);
    EXPECT_FALSE(digests.known(file));
    EXPECT_THROW(digests.read(file), Error);
    ASSERT_TRUE(QDir().mkpath(file));
    EXPECT_FALSE(digests.known(file));
    EXPECT_THROW(digests.read(file), Error);
}

// A page read again while the cancelled reading of the same picture is still
// winding down (the option turned off and on, the cache cleared) is read by
// the new reading, not left to the one that will keep nothing. The readings
// wait at the recogniser until the test lets them go, so the second starts
// while the first is still there.
TEST(TextReader, APageReadAgainWhileItsCancelledReadingWindsDownIsRead) {
    TestHome home;
    writeBytes(pageFile(1), testJpeg({40, 52}));
    TextCache cache;
    TextReader reader(cache);
    LatchedRecognizer latch;
    reader.recognize = latch.function();
    const TextReader::Ticket first = reader.readInBackground(pageFile(1), "eng");
    ASSERT_TRUE(latch.waitForReadings(1));
    TextReader::cancel(first);
    const TextReader::Ticket again = reader.readInBackground(pageFile(1), "eng");
    const bool bothThere = latch.waitForReadings(2);
    latch.letGo();
    ASSERT_TRUE(bothThere) << "the second reading did not start while the first wound down";
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.idle(); }, 10000));
    EXPECT_TRUE(reader.done(again));
    EXPECT_FALSE(reader.done(first));
    EXPECT_EQ(reader.recognitions(), 1);
}
