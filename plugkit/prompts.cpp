/*
 * Implements the prompt interface with Qt's standard modal dialogs, each parented to the widget
 * given at construction. Texts are converted with message_text or q. A cancelled dialog maps to
 * nullopt, an empty string or Cancel, so callers never see a Qt type.
 */
#include "plugkit/prompts.h"

#include "plugkit/qt_text.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace plugkit {

bool DialogPrompts::ask_yes_no(const std::string& title, const std::string& text) {
    return QMessageBox::question(parent_, message_text(title), message_text(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<std::string> DialogPrompts::ask_text(const std::string& title, const std::string& prompt,
                                                   const std::string& initial) {
    bool ok = false;
    const QString v = QInputDialog::getText(parent_, message_text(title), message_text(prompt), QLineEdit::Normal,
                                            q(initial), &ok);
    // Cancelling returns nullopt even when the box held text; an accepted empty box gives an empty
    // string.
    if (!ok) return std::nullopt;
    return v.toStdString();
}

std::string DialogPrompts::open_file_name(const std::string& filter) {
    // No caption or start folder is given. A cancelled dialog returns an empty QString, which
    // becomes an empty std::string.
    return QFileDialog::getOpenFileName(parent_, QString(), QString(), q(filter)).toStdString();
}

std::string DialogPrompts::save_file_name(const std::string& filter) {
    return QFileDialog::getSaveFileName(parent_, QString(), QString(), q(filter)).toStdString();
}

std::optional<vlr::Rgb> DialogPrompts::pick_colour(vlr::Rgb initial) {
    const QColor c = QColorDialog::getColor(QColor(initial.r, initial.g, initial.b), parent_);
    // QColorDialog returns an invalid colour when it is cancelled.
    if (!c.isValid()) return std::nullopt;
    // getColor's channels lie in 0..255, so narrowing them to uint8_t keeps their values.
    return vlr::Rgb{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())};
}

void DialogPrompts::show_error(const std::string& text) {
    // The title is the program name, not a title given by the caller.
    QMessageBox::critical(parent_, program_, message_text(text));
}

SaveAnswer DialogPrompts::ask_save_changes(const std::string& text) {
    const auto answer = QMessageBox::question(parent_, program_, message_text(text),
                                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                              QMessageBox::Save);
    // Save is the default button; any other answer than Save or Discard, such as closing the box,
    // maps to Cancel.
    return answer == QMessageBox::Save      ? SaveAnswer::Save
           : answer == QMessageBox::Discard ? SaveAnswer::Discard
                                            : SaveAnswer::Cancel;
}

bool DialogPrompts::open_url(const std::string& url) { return QDesktopServices::openUrl(QUrl(q(url))); }

} // namespace plugkit
