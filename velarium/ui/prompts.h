/*
 * Declares DialogPrompts, the Prompts implementation that answers the commands' questions with
 * modal Qt dialogs. Every method overrides the interface, and the only state is the parent widget
 * given to each dialog.
 */
#pragma once
// The editor's dialogs and message boxes behind the Prompts interface of its commands.
#include "velarium/commands/prompts.h"

class QWidget;

namespace vlr {

// The real dialogs, parented to `parent`.
class DialogPrompts : public Prompts {
public:
    // With a null parent, Qt shows the dialogs as top-level windows.
    explicit DialogPrompts(QWidget* parent) : parent_(parent) {}
    bool ask_warning_yes_no(const std::string& title, const std::string& text) override;
    bool ask_yes_no(const std::string& title, const std::string& text, bool default_yes) override;
    std::optional<std::string> ask_text(const std::string& title, const std::string& prompt,
                                        const std::string& initial) override;
    SaveAnswer ask_save_changes(const std::string& text) override;
    std::string open_file_name(const std::string& title, const std::string& filter) override;
    std::string save_file_name(const std::string& title, const std::string& filter) override;
    std::optional<Rgb> pick_colour(Rgb initial) override;
    void show_error(const std::string& text) override;
    void show_warning(const std::string& text) override;
    void show_information(const std::string& title, const std::string& text) override;
    void open_url(const std::string& url) override;

private:
    // This widget is not owned here, and it must still exist whenever a method opens a dialog on
    // it.
    QWidget* parent_;
};

} // namespace vlr
