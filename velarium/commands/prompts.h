#pragma once
// The questions, file choices and messages a command may need, behind one interface: the editor answers
// them with its dialogs, the tests with queued answers, `vlr` without asking anybody.
#include "imaging/map.h"

#include <optional>
#include <vector>
#include <string>

namespace vlr {

enum class SaveAnswer { Save, Discard, Cancel };

class Prompts {
public:
    virtual ~Prompts() = default;
    // A warning with Yes and No; true for Yes.
    virtual bool ask_warning_yes_no(const std::string& title, const std::string& text) = 0;
    // A confirmation with Yes and No; true for Yes. `default_yes`: Return answers Yes (the question
    // confirms what the user has just asked for); otherwise Return answers No.
    virtual bool ask_yes_no(const std::string& title, const std::string& text, bool default_yes = false) = 0;
    // An input box with one line of text; nullopt when cancelled.
    virtual std::optional<std::string> ask_text(const std::string& title, const std::string& prompt,
                                                const std::string& initial) = 0;
    // "Save changes to ...?" with Save, Discard and Cancel.
    virtual SaveAnswer ask_save_changes(const std::string& text) = 0;
    // File dialogs; empty when cancelled. `filter` in Qt's form ("VLR Files (*.vlr)", ";;" between).
    // The save dialog asks before overwriting the name chosen in it.
    virtual std::string open_file_name(const std::string& title, const std::string& filter) = 0;
    virtual std::string save_file_name(const std::string& title, const std::string& filter) = 0;
    virtual std::optional<Rgb> pick_colour(Rgb initial) = 0;
    virtual void show_error(const std::string& text) = 0;
    virtual void show_warning(const std::string& text) = 0;
    virtual void show_information(const std::string& title, const std::string& text) = 0;
    // Hands an address (a web page, "mailto:", a local file) to the desktop.
    virtual void open_url(const std::string& url) = 0;
};

// Nobody to ask (scripts): questions take their default answer (No, or Yes where `default_yes`),
// input boxes and file dialogs are cancelled, messages are kept for the caller to print.
class UnattendedPrompts : public Prompts {
public:
    bool ask_warning_yes_no(const std::string&, const std::string&) override { return false; }
    bool ask_yes_no(const std::string&, const std::string&, bool default_yes) override { return default_yes; }
    std::optional<std::string> ask_text(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    SaveAnswer ask_save_changes(const std::string&) override { return SaveAnswer::Cancel; }
    std::string open_file_name(const std::string&, const std::string&) override { return {}; }
    std::string save_file_name(const std::string&, const std::string&) override { return {}; }
    std::optional<Rgb> pick_colour(Rgb) override { return std::nullopt; }
    void show_error(const std::string& text) override { messages.push_back(text); }
    void show_warning(const std::string& text) override { messages.push_back(text); }
    void show_information(const std::string&, const std::string& text) override { messages.push_back(text); }
    void open_url(const std::string&) override {}

    std::vector<std::string> messages;  // what would have been shown, in order
};

} // namespace vlr
