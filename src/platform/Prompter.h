#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace corvidane {

enum class BoxIcon { None, Information, Warning, Question, Error };
// KeepPages is the close question's third answer: close, but leave the
// project's page files for the next start.
enum class Answer { Ok, Cancel, Yes, No, KeepPages };

// One message box or question, as the program describes it. `name` is the
// box's name in the code (e.g. "ConfirmExit"), so tests can tell boxes apart.
// Built like an aggregate, in the order of its fields; the default button may
// be left out.
struct Box {
    explicit Box(QString boxName = {}, BoxIcon boxIcon = BoxIcon::None, QString boxCaption = {},
                 QString boxText = {}, QString boxDetail = {},
                 QList<Answer> boxButtons = {Answer::Ok},
                 std::optional<Answer> boxDefault = std::nullopt)
        : name(std::move(boxName)), icon(boxIcon), caption(std::move(boxCaption)),
          text(std::move(boxText)), detail(std::move(boxDetail)), buttons(std::move(boxButtons)),
          defaultButton(boxDefault) {}

    QString name;
    BoxIcon icon;
    QString caption;
    QString text;
    QString detail; // further lines under the text (description, condition line)
    QList<Answer> buttons;
    // The button Enter presses; none (or one the box lacks): the first.
    std::optional<Answer> defaultButton;
};

struct FileDialogSpec {
    QString caption;
    QString folder;        // folder shown first
    QString fileName;      // name proposed in the name field
    QStringList filters;   // e.g. "Corvidane Project (*.jct)"
    QString defaultSuffix; // added when the user types none, without the dot
    QString acceptLabel;   // caption of the accepting button, empty for the default
    QString fileTypeLabel; // caption of the file-type label, empty for the default
};

// The seam through which every box and file dialog of the program goes. The
// window installs one that shows Qt dialogs; tests install a scripted one.
class Prompter {
public:
    virtual ~Prompter() = default;

    virtual Answer ask(const Box& box) = 0;
    // Each returns the chosen path, or an empty text when the user cancelled.
    virtual QString openFile(const FileDialogSpec& spec) = 0;
    virtual QString saveFile(const FileDialogSpec& spec) = 0;
    virtual QString chooseFolder(const QString& caption, const QString& folder) = 0;
};

// The prompter in force. Until one is installed, boxes go to stderr and are
// answered with their first button (the way of corvidane-cli, where the
// command itself is the user's consent).
Prompter& prompter();
// Installs `p` (not owned; nullptr returns to the stderr prompter).
void setPrompter(Prompter* p);

// The application's standard error box.
void showError(const QString& text);
// A plain message box with an OK button, captioned with the application title.
void showMessage(const QString& text);
// A modal warning box with OK and Cancel; true only on OK.
bool confirmWarning(const QString& name, const QString& caption, const QString& text);

inline constexpr const char* kApplicationTitle = "Corvidane";

} // namespace corvidane
