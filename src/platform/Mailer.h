#pragma once

#include <QString>

#include <functional>

class QObject;

namespace corvidane {

// One message for the user's mail client: each field is handed over whole
// (a field holding several addresses is not split), the body stays empty.
struct MailMessage {
    QString to, cc, bcc, subject;
    QString attachment; // full path of the file to attach
};

// Opens a new message in the user's mail client through xdg-email, run with
// an argument vector (never a shell), so no field can become a command.
// Throws corvidane::Error when there is no mail client or the hand-over fails.
void sendMail(const MailMessage& message);

// xdg-open's exit code for "no program handles this type".
inline constexpr int kNoAssociatedProgram = 3;
// What openWithAssociatedProgram reports for an opener that did not start,
// and for one that crashed.
inline constexpr int kOpenerNotStarted = -1;
inline constexpr int kOpenerCrashed = -2;

// Opens a file in the program the desktop associates with its type
// (xdg-open) and returns at once: xdg-open may run the viewer in its own
// foreground, so the caller never waits for it. Should the opener fail to
// start, crash or end with a failure, `failed` runs later on `context`'s
// thread (not after `context` is gone) with xdg-open's exit code, or
// kOpenerNotStarted or kOpenerCrashed.
void openWithAssociatedProgram(const QString& path, QObject* context,
                               std::function<void(int exitCode)> failed);

} // namespace corvidane
