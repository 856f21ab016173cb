#pragma once
// The questions, dialogs and message boxes of the editor behind one interface, so that tests answer
// them without blocking.
#include "imaging/map.h"

#include <optional>
#include <string>

class QString;
class QWidget;

namespace vlr {

enum class SaveAnswer { Save, Discard, Cancel };

class Prompts {
public:
    virtual ~Prompts() = default;
    // A warning with Yes and No; true for Yes.
    virtual bool ask_warning_yes_no(const std::string& title, const std::string& text) = 0;
    // A confirmation with Yes and No; true for Yes.
    virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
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

// The real dialogs, parented to `parent`.
class DialogPrompts : public Prompts {
public:
    explicit DialogPrompts(QWidget* parent) : parent_(parent) {}
    bool ask_warning_yes_no(const std::string& title, const std::string& text) override;
    bool ask_yes_no(const std::string& title, const std::string& text) override;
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
    QWidget* parent_;
};

// Our messages break lines with carriage returns; Qt's boxes want line feeds.
QString message_text(const std::string& text);

} // namespace vlr
