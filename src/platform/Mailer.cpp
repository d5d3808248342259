#include "platform/Mailer.h"

#include "platform/Error.h"

#include <QPointer>
#include <QProcess>
#include <QSet>

namespace corvidane {
namespace {

constexpr int kNoMailTool = 3; // xdg-email: a required tool could not be found
constexpr int kMailTimeoutMs = 120000;

const char* const kNoMailClient = "There is no MAPI-enabled client on the machine";

// Openers still running. Destroying a QProcess ends its program, and a viewer
// must outlive the window and the program, so a running opener is never
// destroyed at exit; this set keeps it owned (never freed on purpose) until
// it ends and deletes itself.
QSet<QProcess*>& runningOpeners() {
    static auto* running = new QSet<QProcess*>;
    return *running;
}

} // namespace

void sendMail(const MailMessage& message) {
    QStringList args{"--utf8"};
    if (!message.cc.isEmpty())
        args << "--cc" << message.cc;
    if (!message.bcc.isEmpty())
        args << "--bcc" << message.bcc;
    if (!message.subject.isEmpty())
        args << "--subject" << message.subject;
    args << "--attach" << message.attachment;
    if (!message.to.isEmpty())
        args << message.to;

    QProcess mail;
    mail.start("xdg-email", args);
    if (!mail.waitForStarted())
        throw Error(kNoMailClient);
    if (!mail.waitForFinished(kMailTimeoutMs)) {
        mail.kill();
        mail.waitForFinished();
        throw Error("The mail client did not answer");
    }
    if (mail.exitStatus() != QProcess::NormalExit)
        throw Error("The mail client stopped unexpectedly");
    const int code = mail.exitCode();
    if (code == 0)
        return;
    if (code == kNoMailTool)
        throw Error(kNoMailClient);
    const QString text = QString::fromLocal8Bit(mail.readAllStandardError()).trimmed();
    throw Error(QString("Unable to send mail (result %1)").arg(code) +
                (text.isEmpty() ? QString() : ": " + text));
}

void openWithAssociatedProgram(const QString& path, QObject* context,
                               std::function<void(int exitCode)> failed) {
    // Not a child of the window: closing the window must not end the viewer.
    auto* open = new QProcess;
    runningOpeners().insert(open);
    QObject::connect(open, &QObject::destroyed, [open] { runningOpeners().remove(open); });
    const auto report = [open, guard = QPointer<QObject>(context),
                         failed = std::move(failed)](int code) {
        QObject::disconnect(open, &QProcess::errorOccurred, nullptr, nullptr);
        QObject::disconnect(open, &QProcess::finished, nullptr, nullptr);
        open->deleteLater();
        if (guard && failed)
            QMetaObject::invokeMethod(
                guard, [failed, code] { failed(code); }, Qt::QueuedConnection);
    };
    QObject::connect(open, &QProcess::errorOccurred, open, [report](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            report(kOpenerNotStarted);
    });
    QObject::connect(open, &QProcess::finished, open,
                     [open, report](int code, QProcess::ExitStatus status) {
                         if (status == QProcess::NormalExit && code == 0)
                             open->deleteLater();
                         else
                             report(status == QProcess::NormalExit ? code : kOpenerCrashed);
                     });
    open->start("xdg-open", {path});
}

} // namespace corvidane
