/*
 * The sticky-note dialog adds its own controls beside the members it inherits from StampDialog
 * (ComboBox1, dxButton1, dxButton2, Image1). It keeps the note text to ten lines and supplies the
 * stamp for a page. The chosen colour goes to the settings at once, and FormShow reads it back.
 * stamp() draws the note bitmap on the calling thread and returns a function that places it, and
 * each click records its level for dragPlaces.
 */
#include "annotate/TFAddSticky.h"

#include "annotate/StampWidgets.h"
#include "annotate/StickyNote.h"
#include "platform/Prompter.h"
#include "project/ProjectWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

namespace corvidane {

TFAddSticky::TFAddSticky(ProjectWindow& window, QWidget* parent)
    : StampDialog(window, parent, "sticky", "StickyWarn", "Add Sticky Notes") {
    setObjectName("FAddSticky");
    setWindowTitle("Add Sticky Note");
    setProperty("helpContext", 26);

    Label1 = new QLabel("Select Page", this);
    Label2 = new QLabel("Ten (10) Lines Maximum", this);
    Label3 = new QLabel("Select Sticky Note Color", this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    QFont memoFont;
    memoFont.setFamilies({"sans-serif"});
    memoFont.setPixelSize(13);
    memoFont.setBold(true);
    Memo1->setFont(memoFont);
    // With no wrapping, each line of the box is one text block, which is one note line once stamp
    // splits the text at newlines.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    ColorComboBox1 = new ColourComboBox(this);
    ColorComboBox1->setObjectName("ColorComboBox1");
    dxButton1->setText("Stick Note on PDF");
    dxButton1->setAutoDefault(false);

    Label1->setGeometry(8, 6, 104, 16);
    ComboBox1->setGeometry(8, 22, 104, 24);
    Label3->setGeometry(120, 6, 152, 16);
    ColorComboBox1->setGeometry(120, 22, 137, 24);
    Label2->setGeometry(8, 54, 249, 16);
    Memo1->setGeometry(8, 72, 249, 169);
    dxButton1->setGeometry(8, 252, 160, 36);
    dxButton2->setGeometry(176, 252, 81, 36);
    Image1->move(273, 22);
    setFixedSize(459, 299);

    connect(ColorComboBox1, &ColourComboBox::colourChanged, this,
            [this](WindowsColour colour) { this->window().settings().stickyColor = colour; });
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TFAddSticky::Memo1Change);
}

void TFAddSticky::FormShow() {
    ColorComboBox1->setColour(window().settings().stickyColor);
}

StampDialog::Stamp TFAddSticky::stamp(QPoint at, bool drag) {
    // A drag runs only after a level-1 click and stays at level 1.
    const int level = drag ? 1 : noteLevel(pageDpi());
    // Only clicks set lastLevel_, which dragPlaces reads. After a level-2 click on a 200 dpi page,
    // drags place nothing until a level-1 click.
    if (!drag)
        lastLevel_ = level;
    const WindowsColour colour = ColorComboBox1->colour();
    // The text is drawn here: text drawn on another thread may differ in the
    // shades of its edges.
    return [at, colour,
            note = noteBitmap(Memo1->toPlainText().split('\n'), colour, level)](QImage page) {
        const PreviewScale scale = previewScale(page.size());
        return composeNote(std::move(page), note, at, scale, colour);
    };
}

void TFAddSticky::Memo1Change() {
    QTextDocument* text = Memo1->document();
    if (text->blockCount() <= kNoteMaxLines)
        return;
    {
        // Everything after the tenth line goes (the eleventh line when one
        // was typed, all the extra ones of a paste), with one message.
        const QSignalBlocker quiet(Memo1);
        // The cut runs from the end of the tenth block to the end of the document and takes the
        // line break after the tenth line with it, so 14 pasted lines leave 10. The blocker keeps
        // this edit from running Memo1Change again.
        QTextCursor cut(text->findBlockByNumber(kNoteMaxLines - 1));
        cut.movePosition(QTextCursor::EndOfBlock);
        cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cut.removeSelectedText();
        Memo1->setTextCursor(cut);
    }
    showMessage(kTooManyLinesText);
}

void TFAddSticky::pageWritten() {
    Memo1->clear();
}

void TFAddSticky::FormClose() {
    const QSignalBlocker quiet(Memo1);
    // The blocker means clearing raises no textChanged. Resetting lastLevel_ means drags place
    // nothing until the next level-1 click.
    Memo1->clear();
    lastLevel_ = 0;
}

} // namespace corvidane
