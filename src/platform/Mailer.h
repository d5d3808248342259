#pragma once

#include <QString>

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

// Opens a file in the program the desktop associates with its type
// (xdg-open). Returns false when that fails.
bool openWithAssociatedProgram(const QString& path);

} // namespace corvidane
