#include "platform/Mailer.h"

#include "platform/Error.h"

#include <QProcess>

namespace corvidane {
namespace {

constexpr int kNoMailTool = 3; // xdg-email: a required tool could not be found
constexpr int kMailTimeoutMs = 120000;
// xdg-open may run the viewer in the foreground; a viewer still running after
// this long has started, and is left to run.
constexpr int kOpenSettleMs = 5000;

const char* const kNoMailClient = "There is no MAPI-enabled client on the machine";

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

bool openWithAssociatedProgram(const QString& path) {
    auto* open = new QProcess;
    QObject::connect(open, &QProcess::finished, open, &QObject::deleteLater);
    open->start("xdg-open", {path});
    if (!open->waitForStarted()) {
        delete open;
        return false;
    }
    if (!open->waitForFinished(kOpenSettleMs))
        return true; // the viewer runs in the foreground of xdg-open
    return open->exitStatus() == QProcess::NormalExit && open->exitCode() == 0;
}

} // namespace corvidane
