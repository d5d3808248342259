#pragma once

#include <QDialog>

namespace corvidane {

// The Save PDF dialog: folder, file name and mail fields of the next PDF. Lives for the whole run.
class TFSaveandMail : public QDialog {
    Q_OBJECT
public:
    explicit TFSaveandMail(QWidget* parent = nullptr);
};

} // namespace corvidane
