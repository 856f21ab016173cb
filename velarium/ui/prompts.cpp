/*
 * Answers each Prompts question and message with a standard Qt dialog parented to parent_. The
 * commands' std::string texts pass through plugkit::message_text on the way in. Each dialog's
 * result is turned back into the interface's types: a bool, an optional, a SaveAnswer or a path
 * string.
 */
#include "velarium/ui/prompts.h"

#include "plugkit/qt_text.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QUrl>

namespace vlr {

using plugkit::message_text;

bool DialogPrompts::ask_warning_yes_no(const std::string& title, const std::string& text) {
    // No is the default button, so pressing Enter declines; only an explicit Yes returns true.
    return QMessageBox::warning(parent_, message_text(title), message_text(text), QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

bool DialogPrompts::ask_yes_no(const std::string& title, const std::string& text, bool default_yes) {
    // default_yes picks the button that Enter presses. Any result but Yes, including closing the
    // box, gives false.
    return QMessageBox::question(parent_, message_text(title), message_text(text), QMessageBox::Yes | QMessageBox::No,
                                 default_yes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

std::optional<std::string> DialogPrompts::ask_text(const std::string& title, const std::string& prompt,
                                                   const std::string& initial) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent_, message_text(title), message_text(prompt), QLineEdit::Normal,
                                               QString::fromStdString(initial), &ok);
    // Cancel or closing gives nullopt, which callers can tell apart from an empty text that was
    // accepted.
    if (!ok) return std::nullopt;
    return text.toStdString();
}

SaveAnswer DialogPrompts::ask_save_changes(const std::string& text) {
    // Error boxes, warning boxes and this question share the fixed title "VLR V2".
    const auto answer = QMessageBox::question(parent_, "VLR V2", message_text(text),
                                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                              QMessageBox::Save);
    // Closing the box without choosing falls through to Cancel, like every answer other than Save
    // or Discard.
    return answer == QMessageBox::Save ? SaveAnswer::Save : answer == QMessageBox::Discard ? SaveAnswer::Discard
                                                                                           : SaveAnswer::Cancel;
}

std::string DialogPrompts::open_file_name(const std::string& title, const std::string& filter) {
    // A cancelled file dialog returns an empty string, so callers see "" as no file chosen; the
    // same holds for saving.
    return QFileDialog::getOpenFileName(parent_, message_text(title), QString(), message_text(filter)).toStdString();
}

std::string DialogPrompts::save_file_name(const std::string& title, const std::string& filter) {
    return QFileDialog::getSaveFileName(parent_, message_text(title), QString(), message_text(filter)).toStdString();
}

std::optional<Rgb> DialogPrompts::pick_colour(Rgb initial) {
    const QColor c = QColorDialog::getColor(QColor(initial.r, initial.g, initial.b), parent_);
    // The colour dialog gives an invalid colour on cancel, which becomes nullopt.
    if (!c.isValid()) return std::nullopt;
    // Qt gives each channel in 0..255, so the cast to uint8_t keeps its value.
    return Rgb{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())};
}

void DialogPrompts::show_error(const std::string& text) { QMessageBox::critical(parent_, "VLR V2", message_text(text)); }

void DialogPrompts::show_warning(const std::string& text) {
    QMessageBox::warning(parent_, "VLR V2", message_text(text));
}

void DialogPrompts::show_information(const std::string& title, const std::string& text) {
    QMessageBox::information(parent_, message_text(title), message_text(text));
}

void DialogPrompts::open_url(const std::string& url) {
    // Without a program for such addresses nothing opens: say so, naming the address.
    if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url))))
        show_error("Could not open " + url + ": no program on this desktop opens such links.");
}

} // namespace vlr
