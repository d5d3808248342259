#pragma once

#include "project/Settings.h"

#include <QKeyCombination>

#include <optional>
#include <span>

namespace corvidane {

// Every item of the main window's menus and of the strip's pop-up menu, one
// row each, in the order the menus show them. The window builds its menus,
// the pop-up, the shortcuts, the busy-state enabling and the help contexts
// from the rows; the commands attach their handlers to a row through
// ProjectWindow::onCommand.
enum class MenuCommand {
    // File
    FlushAll,
    OpenProject,
    SaveProject,
    SelectSource,
    AutosaveScheme,
    ScanIt,
    CreateIt,
    OneStep,
    ImportAndConvert,
    ExportProject,
    PrintPreview,
    PrintProject,
    Exit,
    // Edit, most with a twin in the pop-up
    AddStickyNote,
    AddWatermark,
    SwapPage,
    MovePage,
    InterleavePages,
    ReversePages,
    Rotate180,
    RotateClockwise,
    RotateCounterClockwise,
    MirrorPage,
    PreviewPage,
    ExportPage,
    DeletePage,
    // Options
    AutomaticFeed,
    SingleSheet,
    Letter,
    Legal,
    A4,
    ActualSize,
    ShowSourceDialog,
    ShowSelectSource,
    UseAutosaveScheme,
    UserSelectsFilename,
    PdfQuality,
    QualityBest,
    QualityBetter,
    QualityGood,
    QualityFair,
    QualityPoor,
    PdfSize,
    SizeOriginal,
    SizeCompact,
    SizeSmallest,
    EditPdfProperties,
    ViewPdf,
    ConvertToGray,
    SkipBlankPages,
    SearchablePdf,
    OcrLanguage,
    OcrLanguages,
    // Help
    Help,
    About,
    // the pop-up's own last item
    ClosePopup,
};

// The menus an item can be in.
enum class CommandMenu { File, Edit, Options, Help, PdfQuality, PdfSize, OcrLanguage, Popup };

enum class ItemKind {
    Command,   // runs the handlers attached to it
    Check,     // an option with a check mark
    Submenu,   // opens the menu `opens`
    Languages, // one check item per installed OCR language, named `name` + its code
};

// How a command uses the project's page files.
enum class PageUse {
    None,       // stays enabled while the project is busy
    Touches,    // disabled while the project is busy
    NeedsPages, // also disabled, saying why, while the project has no pages
};

struct MenuCommandRow {
    MenuCommand command;
    CommandMenu menu;
    const char* name;    // the item's object name, which tests and habits know it by
    const char* caption; // with its mnemonic marker
    int help;            // the help context F1 opens on it (0: the window's)
    PageUse pages = PageUse::None;
    ItemKind kind = ItemKind::Command;
    bool separatorBefore = false; // in its menu, and in the pop-up for a twin
    QKeyCombination shortcut = {};
    // The twin in the strip's pop-up menu: its own name and caption, the
    // same command.
    const char* popupName = nullptr;
    const char* popupCaption = nullptr;
    int group = 0;                      // check items of one group exclude each other
    bool Settings::*setting = nullptr;  // the option a check item shows and changes
    std::optional<CommandMenu> opens{}; // the menu a submenu item opens
};

// The menus of the menu bar, in its order.
struct MenuTitle {
    CommandMenu menu;
    const char* title;
    int help;
};

std::span<const MenuCommandRow> menuCommandRows();
const MenuCommandRow& menuCommandRow(MenuCommand command);
std::span<const MenuTitle> menuTitles();

inline bool hasShortcut(const MenuCommandRow& row) {
    return row.shortcut != QKeyCombination();
}

} // namespace corvidane
