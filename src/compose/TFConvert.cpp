/*
 * Builds the modal, fixed-size import-and-convert dialog and routes each control to one Composer.
 * Every handler changes the composer, then copies its three views into the picture views.
 * showFactor keeps the size box in step without feeding back into it. Press, move and release in
 * the placement view drive placeAt through placing_. Adding a page disables the dialog until the
 * window's page job reports back through a callback that checks the dialog still exists. Every way
 * of closing passes through done, which clears the composer's accepted layout.
 */
#include "compose/TFConvert.h"

#include "compose/ConvertWidgets.h"
#include "platform/BusyCursor.h"
#include "platform/CommandGuard.h"
#include "platform/Prompter.h"
#include "project/ProjectWindow.h"
#include "widgets/DialogParent.h"

#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvidane {
namespace {

constexpr int kConvertHelp = 38;
constexpr QSize kClientSize{765, 419};
constexpr QSize kPictureViewSize{341, 397};
constexpr QSize kLayoutViewSize{183, 239};
// The turning control's range; it starts at the lower end.
constexpr int kUpDownMinimum = 0;
// A fresh picture sets the control to 0, so the left arrow turns nothing until the right one has
// been pressed. The right arrow stops turning at 100 net presses.
constexpr int kUpDownMaximum = 100;

QFrame* panel(QWidget* parent, const QColor& colour, const QRect& geometry) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, colour);
    frame->setPalette(palette);
    frame->setGeometry(geometry);
    return frame;
}

// A white panel with its caption above a layout view.
PictureView* layoutView(QWidget* parent, const char* name, const char* caption, int left,
                        PictureView::Fit fit) {
    QFrame* frame = panel(parent, Qt::white, QRect(left, 8, kLayoutViewSize.width() + 10, 266));
    auto* label = new QLabel(caption, frame);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(5, 2, kLayoutViewSize.width(), 18);
    auto* view = new PictureView(fit, frame);
    view->setObjectName(name);
    view->setGeometry(QRect(QPoint(5, 22), kLayoutViewSize));
    return view;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false); // Enter presses nothing by itself
    return b;
}

QString factorHint(double factor) {
    // Fifteen significant digits hide floating-point noise: 1.15 x 100 prints as 115%, not
    // 114.99999999999999%.
    return QString::number(factor * 100, 'g', 15) + "%";
}

} // namespace

TFConvert::TFConvert(ProjectWindow& window, QWidget* parent) : QDialog(parent), window_(window) {
    setObjectName("FConvert");
    setWindowTitle("Import and Convert Picture Files");
    setProperty("helpContext", kConvertHelp);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    // A dialog border: the client area keeps its size.
    setFixedSize(kClientSize);

    QFrame* picturePanel = panel(this, QColor(0xC0, 0xC0, 0xC0), QRect(8, 8, 351, 403));
    abfImage2 = new PictureView(PictureView::Fit::ProportionalCentred, picturePanel);
    abfImage2->setObjectName("abfImage2");
    abfImage2->setGeometry(QRect(QPoint(5, 3), kPictureViewSize));
    abfImage1 = layoutView(this, "abfImage1", "Picture relative to PDF Layout", 367,
                           PictureView::Fit::Proportional);
    // The relative view keeps the page's proportions at the top-left, while the placement view
    // stretches the page over all 183 x 239 pixels, as layoutPointOf's factor assumes.
    Image2 = layoutView(this, "Image2", "Placement in PDF Layout", 566, PictureView::Fit::Stretch);
    Image2->setCursor(Qt::CrossCursor);

    auto* controls = new QWidget(this);
    controls->setGeometry(367, 282, 392, 129);
    auto* column = new QVBoxLayout(controls);
    column->setContentsMargins(0, 0, 0, 0);
    auto* steps = new QHBoxLayout;
    column->addLayout(steps);
    JvSpinEdit3 = new QDoubleSpinBox(controls);
    JvSpinEdit3->setObjectName("JvSpinEdit3");
    JvSpinEdit3->setRange(kMinSizeFactor, kMaxSizeFactor);
    JvSpinEdit3->setSingleStep(kSizeFactorStep);
    JvSpinEdit3->setDecimals(2);
    JvSpinEdit3->setValue(1);
    // The arrows and the wheel only: nothing can be typed.
    JvSpinEdit3->findChild<QLineEdit*>()->setReadOnly(true);
    JvSpinEdit3->setToolTip(factorHint(1));
    auto* sizeLabel = new QLabel("Size", controls);
    sizeLabel->setBuddy(JvSpinEdit3);
    UpDown1 = new UpDownArrows(kUpDownMinimum, kUpDownMaximum, controls);
    UpDown1->setObjectName("UpDown1");
    auto* rotateLabel = new QLabel("Rotate", controls);
    steps->addWidget(sizeLabel);
    steps->addWidget(JvSpinEdit3);
    steps->addStretch(1);
    steps->addWidget(rotateLabel);
    steps->addWidget(UpDown1);

    auto* grid = new QGridLayout;
    column->addLayout(grid);
    Button1 = button(controls, "Button1", "Horiz Mirror");
    Button2 = button(controls, "Button2", "Vert Mirror");
    RbButton1 = button(controls, "RbButton1", " Open Picture");
    RbButton2 = button(controls, "RbButton2", "Accept Move");
    RbButton6 = button(controls, "RbButton6", "  Clear Last");
    RbButton5 = button(controls, "RbButton5", "  Clear All");
    RbButton4 = button(controls, "RbButton4", "Add to Project");
    RbButton3 = button(controls, "RbButton3", "    Close");
    grid->addWidget(Button1, 0, 0);
    grid->addWidget(Button2, 0, 1);
    grid->addWidget(RbButton1, 0, 2);
    grid->addWidget(RbButton2, 1, 0);
    grid->addWidget(RbButton6, 1, 1);
    grid->addWidget(RbButton5, 1, 2);
    grid->addWidget(RbButton4, 2, 0);
    grid->addWidget(RbButton3, 2, 2);

    // Clicks go through guarded, and arrow steps and mouse presses through runCommand. Mouse
    // release is connected directly, so placing_ is cleared without either.
    connect(RbButton1, &QPushButton::clicked, this, guarded([this] { RbButton1Click(); }));
    connect(JvSpinEdit3, &QDoubleSpinBox::valueChanged, this,
            guarded([this] { JvSpinEdit3Change(); }));
    connect(UpDown1, &UpDownArrows::stepped, this,
            [this](bool up) { runCommand([this, up] { UpDown1Click(up); }); });
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));
    connect(Image2, &PictureView::mousePressed, this,
            [this](QPoint p) { runCommand([this, p] { Image2MouseDown(p); }); });
    connect(Image2, &PictureView::mouseMoved, this,
            [this](QPoint p) { runCommand([this, p] { Image2MouseMove(p); }); });
    connect(Image2, &PictureView::mouseReleased, this, [this] { Image2MouseUp(); });
    connect(RbButton2, &QPushButton::clicked, this, guarded([this] { RbButton2Click(); }));
    connect(RbButton6, &QPushButton::clicked, this, guarded([this] { RbButton6Click(); }));
    connect(RbButton5, &QPushButton::clicked, this, guarded([this] { RbButton5Click(); }));
    connect(RbButton4, &QPushButton::clicked, this, guarded([this] { RbButton4Click(); }));
    // QDialog::close leads to reject and then done, so the accepted layout is forgotten here too.
    connect(RbButton3, &QPushButton::clicked, this, &QDialog::close);
}

TFConvert::~TFConvert() = default;

void TFConvert::showViews() {
    abfImage2->setPicture(composer_.openedView());
    abfImage1->setPicture(composer_.relativeView());
    Image2->setPicture(composer_.placementView());
}

void TFConvert::showFactor() {
    // Blocking signals keeps the set value from firing valueChanged, which would call changeSize
    // and redraw the views.
    const QSignalBlocker quiet(JvSpinEdit3);
    JvSpinEdit3->setValue(composer_.sizeFactor());
}

void TFConvert::RbButton1Click() {
    FileDialogSpec spec;
    spec.caption = "Open Picture";
    spec.filters = {kConvertPictureFilter};
    const QString path = prompter().openFile(spec);
    // An empty path, as from a cancelled file dialog, changes nothing.
    if (path.isEmpty())
        return;
    ComposerPicture picture;
    {
        // The busy cursor covers only reading and opening, and ends before the controls are
        // updated.
        const BusyCursor cursor;
        // A picture that cannot be read ends here: the previous one stays.
        picture = readComposerPicture(path);
        composer_.openPicture(picture.image, picture.kind);
    }
    // What is shown is what is placed: the new picture starts unturned.
    UpDown1->setPosition(kUpDownMinimum);
    showFactor();
    showViews();
}

void TFConvert::JvSpinEdit3Change() {
    composer_.changeSize(JvSpinEdit3->value());
    // The tooltip shows the factor the composer kept after clamping.
    JvSpinEdit3->setToolTip(factorHint(composer_.sizeFactor()));
    showViews();
}

void TFConvert::UpDown1Click(bool up) {
    const int stepped = UpDown1->position();
    // stepped is emitted after the control has moved, so the prior position is recovered by
    // undoing the step: a right press that reached 5 came from 4.
    const int before = up ? stepped - 1 : stepped + 1;
    if (!composer_.hasPicture()) {
        UpDown1->setPosition(before); // nothing to turn: the press does nothing
        return;
    }
    const BusyCursor cursor;
    try {
        // The right arrow passes true, which turns clockwise and subtracts 45 degrees.
        composer_.turn(up);
    } catch (...) {
        UpDown1->setPosition(before); // the angle stayed, so does the control
        throw;
    }
    showViews();
}

void TFConvert::Button1Click() {
    const BusyCursor cursor;
    composer_.mirror(MirrorAxis::LeftRight);
    showViews();
}

void TFConvert::Button2Click() {
    const BusyCursor cursor;
    composer_.mirror(MirrorAxis::TopBottom);
    showViews();
}

void TFConvert::Image2MouseDown(QPoint position) {
    // placing_ lets moves place the picture only while the button is held down in the placement
    // view.
    placing_ = true;
    composer_.placeAt(position);
    showViews();
}

void TFConvert::Image2MouseMove(QPoint position) {
    if (!placing_)
        return;
    composer_.placeAt(position);
    showViews();
}

void TFConvert::Image2MouseUp() {
    placing_ = false;
}

void TFConvert::RbButton2Click() {
    // Nothing is redrawn: the placement view already shows what became the accepted layout.
    composer_.acceptMove();
}

void TFConvert::RbButton6Click() {
    composer_.clearLast();
    showViews();
}

void TFConvert::RbButton5Click() {
    composer_.clearAll();
    // clearAll sets the factor back to 1, so the size box is brought in line.
    showFactor();
    showViews();
}

void TFConvert::RbButton4Click() {
    // The page is written on the window's page job; the dialog takes no
    // input meanwhile, and may be closed before the job ends.
    const auto ended = [dialog = QPointer<TFConvert>(this)](bool added) {
        // The QPointer becomes null once the dialog is destroyed, so a job ending after the dialog
        // has gone does nothing here.
        if (dialog)
            dialog->pageAddEnded(added);
    };
    if (addComposedPage(window_, composer_, ended)) {
        // The whole dialog stays disabled until pageAddEnded, so no other step can change the
        // composer while the page is written.
        setEnabled(false);
        return;
    }
    // Reached when no job started: either the views were just emptied because there was nothing to
    // add, or the busy project refused.
    showFactor();
    showViews();
}

void TFConvert::pageAddEnded(bool added) {
    setEnabled(true);
    if (!added)
        return; // the error box says why; the layout stays
    composer_.finishAdd();
    showFactor();
    showViews();
}

void TFConvert::done(int result) {
    // However the dialog closes, the accepted layout goes.
    composer_.close();
    // A drag cut short by closing must not carry into the next showing.
    placing_ = false;
    showViews();
    QDialog::done(result);
}

void TFConvert::setVisible(bool visible) {
    // Centred on the main window each time it shows.
    if (visible && !isVisible() && parentWidget()) {
        QRect area(QPoint(0, 0), size());
        // The centre comes from the parent's top-level window, so the dialog centres on the main
        // window even when its parent is a child widget.
        area.moveCenter(parentWidget()->window()->geometry().center());
        setGeometry(area);
    }
    QDialog::setVisible(visible);
}

void installConvertCommand(ProjectWindow& window) {
    window.onCommand(MenuCommand::ImportAndConvert, window.windowObject(), [&window] {
        // The dialog lives on the stack for the modal exec and is destroyed when exec returns.
        // RbButton4Click's QPointer covers a page job still running then.
        TFConvert dialog(window, dialogParent(window));
        dialog.exec();
    });
}

} // namespace corvidane
