/*
 * Builds the modal About dialog once per construction: a 64-pixel copy of the one-step button
 * picture on the left, and product name, version text and credits stacked to its right, with a
 * centred default Close button that accepts the dialog.
 */
#include "shell/AboutBox.h"

#include "shell/ButtonIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvidane {

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle("About Corvidane");
    setProperty("helpContext", 23);
    setModal(true);

    auto* picture = new QLabel(this);
    // The icon is drawn at 64 x 64, so this pixmap comes out at its full drawn size without
    // scaling.
    picture->setPixmap(buttonIcon(ButtonPicture::OneStep).pixmap(64, 64));
    auto* product = new QLabel("<b style='font-size:14pt'>Corvidane</b>", this);
    product->setObjectName("ProductName");
    auto* version = new QLabel(kVersionText, this);
    version->setObjectName("Version");
    auto* credits =
        new QLabel("Scan paper, bring in pictures, and write the pages as one PDF file.\n\n"
                   "Built with Qt, libjpeg-turbo, zlib and SANE.\n"
                   "Copyright \u00a9 the Corvidane developers.",
                   this);
    credits->setObjectName("Comments");
    credits->setWordWrap(true);
    credits->setFixedWidth(280); // wrapped text needs a fixed width to get its height
    auto* close = new QPushButton("  Close", this);
    close->setObjectName("OKButton");
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(product);
    text->addWidget(version);
    text->addSpacing(8);
    text->addWidget(credits);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    // The dialog takes the layout's size hint and cannot be resized; with the credits at a fixed
    // width, its height follows the wrapped text.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace corvidane
