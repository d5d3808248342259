#pragma once

#include "pdf/PageCompression.h"

#include <QStringList>
#include <QThreadPool>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;

namespace corvidane {

class StopFlag;

// The Save PDF dialog's size choice: Original, Compact or Smallest, and
// beside it the PDF's estimated size for the choice ("About 1.9 MB"),
// worked out in the background from the first pages and refined as more
// are made. The estimate never holds up the dialog.
class PdfSizeField : public QWidget {
    Q_OBJECT
public:
    explicit PdfSizeField(QWidget* parent);
    ~PdfSizeField() override;

    void setSize(PdfSize size);
    PdfSize size() const;
    // Estimates the PDF of these pages at the chosen size (again at each
    // change of the choice) until stop(), which returns at once.
    void estimate(const QStringList& pageFiles);
    void stop();

    QComboBox* SizeBox;
    QLabel* SizeEstimate;

signals:
    void sizeChosen(PdfSize size);

private:
    void restart();
    void shown(quint64 run, const QString& text);

    QStringList pages_;
    // Runs the estimates, whose pages go to the global pool: a run waiting
    // for its pages never holds a thread they need.
    QThreadPool runs_;
    std::shared_ptr<StopFlag> stop_;
    quint64 run_ = 0; // reports of older runs are dropped
};

} // namespace corvidane
