#pragma once

// The source's own dialog: the device's feed, colour mode, bit depth,
// resolution and scan area, with "Scan" and "Cancel". Every change goes to the
// device at once, and the dialog reads the device back whenever SANE says
// that options changed, so it always shows what the device will do.

#include <QDialog>
#include <QPointer>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace corvidane::sane {

class Device;

class SourceDialog : public QDialog {
    Q_OBJECT
public:
    SourceDialog(Device& device, const QString& title, QWidget* parent = nullptr);

    // While pages are transferred the settings are locked; Cancel stays.
    void setBusy(bool busy, const QString& status = {});
    void showProblem(const QString& text);

signals:
    void scanClicked();
    // Cancel, Escape or the window's close box.
    void cancelClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void reload();
    void updateSize();
    // Runs one change of a setting; a refusal is shown in the dialog.
    void change(const std::function<int()>& set);
    void fillSource();
    void fillMode();
    void fillDepth();
    void fillResolution();
    void fillArea();
    // Gives the focus back to where it was before the settings were locked.
    void restoreFocus();

    Device& device_;
    QComboBox* SourceBox = nullptr;
    QComboBox* ModeBox = nullptr;
    QComboBox* DepthBox = nullptr;
    QComboBox* ResolutionBox = nullptr;
    QComboBox* AreaBox = nullptr;
    QLabel* SizeLabel = nullptr;
    QLabel* StatusLabel = nullptr;
    QPushButton* ScanButton = nullptr;
    QPushButton* CancelButton = nullptr;
    bool busy_ = false;
    QPointer<QWidget> focusBeforeBusy_; // locking the settings moves the focus away
};

} // namespace corvidane::sane
