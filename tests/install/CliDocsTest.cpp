// corvidane-cli's manual page and bash completion, both made from its --help
// when it is built: every command, option, exit status and variable of the
// help shows in them.

#include "InstallTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace corvidane::test;

namespace {

const QString kManPage = QString(CORVIDANE_DOC_DIR) + "/corvidane-cli.1";
const QString kCompletion = QString(CORVIDANE_DOC_DIR) + "/corvidane-cli.bash";

// The page as `man` shows it: wide, without hyphenation, plain text.
Outcome renderedManPage() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MANWIDTH", "200");
    env.insert("MANROFFOPT", "-rHY=0");
    env.insert("MAN_KEEP_FORMATTING", "");
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("MANPAGER", "cat");
    env.insert("PAGER", "cat");
    Outcome page = run("man", {"--warnings", "-E", "UTF-8", "-l", kManPage}, env);
    // Bold and underline as overstrikes, if the formatter made any.
    page.out.remove(QRegularExpression(".\b"));
    return page;
}

// The words a synopsis offers for completion after the command: its options.
QStringList optionsOf(const QString& synopsis) {
    QStringList options;
    for (const QString& word : synopsis.split(' ').mid(1)) {
        const QString token = QString(word).remove(QRegularExpression("[\\[\\]().]"));
        if (QRegularExpression("^--?[A-Za-z][A-Za-z0-9-]*$").match(token).hasMatch() &&
            !options.contains(token))
            options << token;
    }
    return options;
}

// What bash offers for `words` (the last one is being completed).
QStringList complete(const QStringList& words, const QString& folder = QDir::tempPath()) {
    QString array;
    for (const QString& w : words)
        array += "'" + QString(w).replace("'", "'\\''") + "' ";
    const QString script = QString("source '%1' && COMP_WORDS=(%2) && COMP_CWORD=%3 && "
                                   "_corvidane_cli && printf '%s\\n' \"${COMPREPLY[@]}\"")
                               .arg(kCompletion, array)
                               .arg(words.size() - 1);
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start("bash", {"--norc", "--noprofile", "-c", script});
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    QStringList offered =
        QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    offered.sort();
    return offered;
}

} // namespace

TEST(CliHelp, NamesCommandsOptionsExitStatusesAndEnvironment) {
    const QString help = cliHelp();
    EXPECT_FALSE(helpEntries(help, "commands").isEmpty());
    EXPECT_EQ(helpEntries(help, "options"), (QStringList{"--home DIR", "-h, --help"}));
    EXPECT_EQ(helpEntries(help, "exit status"), (QStringList{"0", "1", "2"}));
    for (const char* variable : {"CORVIDANE_HOME", "XDG_DATA_HOME"})
        EXPECT_TRUE(helpEntries(help, "environment").contains(variable)) << variable;
}

TEST(CliManPage, RendersWithoutWarnings) {
    if (tool("groff").isEmpty())
        GTEST_SKIP() << "groff is not installed";
    const Outcome check = run("groff", {"-man", "-Tutf8", "-ww", "-z", kManPage});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "");
    if (tool("man").isEmpty())
        GTEST_SKIP() << "man (man-db) is not installed";
    const Outcome page = renderedManPage();
    EXPECT_EQ(page.status, 0) << qPrintable(page.err);
    EXPECT_EQ(page.err, "");
}

// Every entry of every section of the help, description included, reads in
// the page as it reads in the help.
TEST(CliManPage, SaysWhatTheHelpSays) {
    if (tool("man").isEmpty())
        GTEST_SKIP() << "man (man-db) is not installed";
    const QString page = renderedManPage().out.simplified();
    ASSERT_FALSE(page.isEmpty());
    const QString help = cliHelp();
    for (const char* section : {"options", "commands", "exit status", "environment", "files"})
        EXPECT_TRUE(page.contains(QString(section).toUpper())) << section;
    const QStringList lines = help.split('\n');
    int entries = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith("  ") || lines[i].startsWith("   "))
            continue;
        QString described = lines[i];
        while (i + 1 < lines.size() && lines[i + 1].startsWith("      "))
            described += " " + lines[++i];
        EXPECT_TRUE(page.contains(described.simplified())) << qPrintable(described.simplified());
        ++entries;
    }
    EXPECT_GE(entries, helpEntries(help, "commands").size());
    EXPECT_TRUE(page.contains("corvidane-cli [--home DIR] COMMAND [ARGS]"));
}

TEST(CliManPage, InstalledCompressedCopyIsThePage) {
    if (tool("zcat").isEmpty())
        GTEST_SKIP() << "zcat is not installed";
    QFile plain(kManPage);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    const Outcome unpacked = run("zcat", {kManPage + ".gz"});
    EXPECT_EQ(unpacked.status, 0);
    EXPECT_EQ(unpacked.out.toUtf8(), plain.readAll());
}

TEST(CliCompletion, OffersEveryCommandFirst) {
    QStringList commands;
    for (const QString& entry : helpEntries(cliHelp(), "commands"))
        commands << entry.section(' ', 0, 0);
    commands.sort();
    EXPECT_EQ(complete({"corvidane-cli", ""}), commands);
    EXPECT_EQ(complete({"corvidane-cli", "--home", "/tmp", ""}), commands);
    // A command's own prefix offers it (and those sharing the prefix).
    for (const QString& command : commands)
        EXPECT_TRUE(complete({"corvidane-cli", command.left(3)}).contains(command))
            << qPrintable(command);
}

TEST(CliCompletion, OffersEachCommandsOptions) {
    for (const QString& synopsis : helpEntries(cliHelp(), "commands")) {
        const QString command = synopsis.section(' ', 0, 0);
        QStringList expected = optionsOf(synopsis);
        expected.sort();
        QStringList offered;
        for (const QString& word : complete({"corvidane-cli", command, "-"}))
            offered << word;
        EXPECT_EQ(offered, expected) << qPrintable(synopsis);
    }
    EXPECT_EQ(complete({"corvidane-cli", "--"}), (QStringList{"--help", "--home"}));
}

TEST(CliCompletion, OffersValuesAndFiles) {
    QTemporaryDir dir;
    QFile(dir.filePath("one.jct")).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkdir("sub");
    // A choice of words is offered as its words.
    EXPECT_EQ(complete({"corvidane-cli", "export", "--kind", ""}),
              (QStringList{"bmp", "jpg", "tif"}));
    // A FILE is any file or folder, DIR a folder only.
    EXPECT_EQ(complete({"corvidane-cli", "open-project", ""}, dir.path()),
              (QStringList{"one.jct", "sub"}));
    EXPECT_EQ(complete({"corvidane-cli", "--home", ""}, dir.path()), (QStringList{"sub"}));
    // A number is not guessed at.
    EXPECT_EQ(complete({"corvidane-cli", "delete", "--page", ""}, dir.path()), QStringList{});
    // An unknown command gets nothing.
    EXPECT_EQ(complete({"corvidane-cli", "no-such-command", ""}, dir.path()), QStringList{});
}
