#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace corvidane {

// A folder field with a browse button: the path can be typed or picked in
// the system's folder dialog (through the prompter).
class FolderEdit : public QWidget {
    Q_OBJECT
public:
    explicit FolderEdit(QWidget* parent = nullptr);

    QString path() const;
    void setPath(const QString& path);
    QLineEdit* edit() const { return edit_; }
    QToolButton* browseButton() const { return browse_; }

signals:
    // Emitted for every change, typed or picked.
    void pathChanged(const QString& path);

private:
    QLineEdit* edit_;
    QToolButton* browse_;
};

} // namespace corvidane
