/*
 * The watermark dialog builds its controls beside StampDialog's and copies every control's change
 * into the window's settings as it happens. FormShow loads the settings into the controls with
 * their signals blocked, so loading writes nothing back. pageLoaded fixes the size level for the
 * page just loaded. stamp() reads the controls into a WatermarkStyle and renders the text bitmap
 * on the calling thread. Turning that bitmap and placing it on the page are left to the function
 * it returns.
 */
#include "annotate/TFWaterMark.h"

#include "annotate/StampStyle.h"
#include "annotate/StampWidgets.h"
#include "project/ProjectWindow.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace corvidane {

namespace {

QSpinBox* spinBox(QWidget* parent, const char* name, int minimum, int maximum) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(minimum, maximum);
    // Changed by its arrows only.
    box->findChild<QLineEdit*>()->setReadOnly(true);
    return box;
}

// Puts `text` into an editable combo box without a change being reported.
void setQuietly(QComboBox* box, const QString& text) {
    const QSignalBlocker quiet(box);
    // A text that is in the list selects its item; setEditText then shows the text whether it is
    // listed or not, so a remembered text the user typed still shows.
    const int index = box->findText(text);
    if (index >= 0)
        box->setCurrentIndex(index);
    box->setEditText(text);
}

} // namespace

TFWaterMark::TFWaterMark(ProjectWindow& window, QWidget* parent)
    : StampDialog(window, parent, "watermark", "WaterMarkWarn", "Add WaterMark") {
    setObjectName("FWaterMark");
    setWindowTitle("Add Watermark");
    setProperty("helpContext", 35);

    Label1 = new QLabel("Select Page", this);
    Label2 = new QLabel("Font Color", this);
    Label3 = new QLabel("Font", this);
    Label4 = new QLabel("Size", this);
    Label5 = new QLabel("Watermark Position", this);
    Label6 = new QLabel("Angle", this);
    Label7 = new QLabel("Watermark Text", this);
    ColorComboBox1 = new ColourComboBox(this);
    ColorComboBox1->setObjectName("ColorComboBox1");
    FontComboBox1 = new QComboBox(this);
    FontComboBox1->setObjectName("FontComboBox1");
    SpinEdit1 = spinBox(this, "SpinEdit1", kWatermarkMinSize, kWatermarkMaxSize);
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName("ComboBox2");
    ComboBox2->setEditable(true);
    // With NoInsert, text typed into the box is used as it is but never added to the list.
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    ComboBox2->addItems({kAngledDown, kAngledUp, kHorizontal});
    SpinEdit2 = spinBox(this, "SpinEdit2", 0, kWatermarkMaxDegrees);
    ComboBox3 = new QComboBox(this);
    ComboBox3->setObjectName("ComboBox3");
    ComboBox3->setEditable(true);
    ComboBox3->setInsertPolicy(QComboBox::NoInsert);
    ComboBox3->addItems(
        {"Confidential", "Copy", "Do Not Copy", "Draft", "Preliminary", "Restricted"});
    dxButton1->setText("Place WaterMark on PDF");
    // As the default button, it is pressed by Enter.
    dxButton1->setDefault(true);

    Label1->setGeometry(8, 4, 130, 16);
    ComboBox1->setGeometry(8, 20, 130, 24);
    Label7->setGeometry(146, 4, 130, 16);
    ComboBox3->setGeometry(146, 20, 130, 24);
    Label3->setGeometry(8, 50, 130, 16);
    FontComboBox1->setGeometry(8, 66, 130, 24);
    Label2->setGeometry(146, 50, 130, 16);
    ColorComboBox1->setGeometry(146, 66, 130, 24);
    Label5->setGeometry(8, 96, 130, 16);
    ComboBox2->setGeometry(8, 112, 130, 24);
    Label4->setGeometry(146, 96, 60, 16);
    SpinEdit1->setGeometry(146, 112, 60, 24);
    Label6->setGeometry(214, 96, 62, 16);
    SpinEdit2->setGeometry(214, 112, 62, 24);
    dxButton1->setGeometry(8, 206, 170, 36);
    dxButton2->setGeometry(186, 206, 90, 36);
    Image1->move(284, 18);
    setFixedSize(462, 252);

    // Every change is stored at once, so that Cancel keeps it.
    Settings& settings = window.settings();
    // The lambdas hold a reference to the window's settings and write to them directly.
    connect(ColorComboBox1, &ColourComboBox::colourChanged, this,
            [&settings](WindowsColour colour) { settings.wmColor = colour; });
    // textActivated reports only the user's picks.
    connect(FontComboBox1, &QComboBox::textActivated, this,
            [&settings](const QString& family) { settings.wmFont = family; });
    connect(SpinEdit1, &QSpinBox::valueChanged, this,
            [&settings](int size) { settings.wmSize = size; });
    connect(SpinEdit2, &QSpinBox::valueChanged, this,
            [&settings](int degrees) { settings.wmDegrees = degrees; });
    // Every edit of the text, keystroke by keystroke, becomes the remembered text.
    connect(ComboBox3, &QComboBox::editTextChanged, this,
            [&settings](const QString& text) { settings.wmLastUsed = text; });
    connect(ComboBox2, &QComboBox::editTextChanged, this, &TFWaterMark::ComboBox2Change);
}

void TFWaterMark::FormShow() {
    const Settings& settings = window().settings();
    ColorComboBox1->setColour(settings.wmColor);
    {
        // The system's typefaces; the remembered one is kept at the top when
        // the system has no face of that name (the default names draw with
        // the system's sans-serif face).
        const QSignalBlocker quiet(FontComboBox1);
        // The list is rebuilt each time the dialog is shown, from the font database's families at
        // that moment.
        FontComboBox1->clear();
        QStringList families = QFontDatabase::families();
        if (!families.contains(settings.wmFont))
            families.prepend(settings.wmFont);
        FontComboBox1->addItems(families);
        // The remembered name is in the list by now, whether it was there already or prepended
        // above.
        FontComboBox1->setCurrentIndex(FontComboBox1->findText(settings.wmFont));
    }
    if (const QString note = fontFallbackNote(settings.wmFont); !note.isEmpty())
        window().setStatus(note);
    {
        const QSignalBlocker quiet(SpinEdit1);
        // setValue clamps to the box's range. With the signal blocked, a remembered size outside
        // the range is shown clamped, while the setting keeps its own value until the user moves
        // the box.
        SpinEdit1->setValue(settings.wmSize);
    }
    {
        const QSignalBlocker quiet(SpinEdit2);
        SpinEdit2->setValue(settings.wmDegrees);
    }
    setQuietly(ComboBox2, settings.wmAngle);
    // This is set directly because setQuietly's blocker keeps ComboBox2Change from running.
    SpinEdit2->setEnabled(settings.wmAngle != kHorizontal);
    setQuietly(ComboBox3, settings.wmLastUsed);
}

void TFWaterMark::ComboBox2Change(const QString& text) {
    // Any text, even one not in the list, is stored as it stands; only kHorizontal disables the
    // angle box.
    window().settings().wmAngle = text;
    SpinEdit2->setEnabled(text != kHorizontal);
}

WatermarkStyle TFWaterMark::style() const {
    WatermarkStyle style;
    style.text = ComboBox3->currentText();
    style.colour = ColorComboBox1->colour();
    style.font = FontComboBox1->currentText();
    style.points = SpinEdit1->value();
    // The position comes from the box's text, so typed text also goes through positionFromText.
    style.position = positionFromText(ComboBox2->currentText());
    style.degrees = SpinEdit2->value();
    return style;
}

void TFWaterMark::pageLoaded(double dpi) {
    // The level is fixed once per loaded page, and every stamp on that page uses it.
    level_ = watermarkLevel(dpi);
}

StampDialog::Stamp TFWaterMark::stamp(QPoint at, bool drag) {
    const WatermarkStyle wanted = style();
    // Any position other than the two angled ones is drawn horizontally, and
    // the box says so.
    if (wanted.position == WatermarkPosition::Horizontal && ComboBox2->currentText() != kHorizontal)
        ComboBox2->setEditText(kHorizontal);
    // The text is drawn here: text drawn on another thread may differ in the
    // shades of its edges. Turning it and drawing it in go to the worker.
    const QImage text =
        watermarkTextBitmap(wanted, level_, drag ? Placement::Drag : Placement::Click);
    // The style and the text bitmap are captured by value, and the scale is worked out from the
    // page the function is given.
    return [wanted, text, at](QImage page) {
        const PreviewScale scale = previewScale(page.size());
        return composeWatermark(std::move(page), watermarkBitmap(text, wanted), at, scale, wanted);
    };
}

} // namespace corvidane
