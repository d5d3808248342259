#include "shell/HelpWindow.h"

#include "project/InstallLayout.h"
#include "project/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

// The built-in copy of the help lives in a resource of a static library,
// which has to be registered by hand.
static void registerHelpResource() {
    Q_INIT_RESOURCE(help);
}

namespace corvidane {

QString helpFilePath() {
    // Installed, the help lives in the program's data folder.
    for (const QString& folder :
         {programFolder(), QCoreApplication::applicationDirPath(), installLayout().dataFolder}) {
        if (folder.isEmpty())
            continue;
        const QString path = QDir(folder).filePath(kHelpFileName);
        if (QFileInfo::exists(path))
            return path;
    }
    return QString(":/help/") + kHelpFileName;
}

HelpWindow& HelpWindow::instance() {
    static HelpWindow* window = new HelpWindow;
    return *window;
}

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent), browser_(new QTextBrowser(this)) {
    registerHelpResource();
    setObjectName("HelpWindow");
    setWindowTitle("Corvidane Help");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // An open help window does not keep the program running after the main window closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    browser_->setOpenExternalLinks(true);
    auto* contents = new QPushButton("Contents", this);
    auto* close = new QPushButton("Close", this);
    connect(contents, &QPushButton::clicked, this, [this] { showContext(0); });
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_);
    layout->addLayout(buttons);
    resize(640, 520);
}

void HelpWindow::showContext(int context) {
    const QString file = helpFilePath();
    QUrl url = file.startsWith(':') ? QUrl("qrc" + file) : QUrl::fromLocalFile(file);
    if (context > 0)
        url.setFragment(QString("context-%1").arg(context));
    browser_->setSource(url);
    if (context > 0)
        browser_->scrollToAnchor(url.fragment());
    shownContext_ = context;
    show();
    raise();
    activateWindow();
}

QString HelpWindow::shownText() const {
    return browser_->toPlainText();
}

QString HelpWindow::source() const {
    return browser_->source().toString();
}

} // namespace corvidane
