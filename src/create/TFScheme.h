#pragma once

#include <QDialog>

namespace corvidane {

// The autosave-scheme dialog: how automatic PDF names are made and where they go. Lives for the
// whole run.
class TFScheme : public QDialog {
    Q_OBJECT
public:
    explicit TFScheme(QWidget* parent = nullptr);
};

} // namespace corvidane
