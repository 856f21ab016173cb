#pragma once
// The questions, dialogs and message boxes a plug-in's window uses, behind one interface so that
// tests can answer them without blocking.
#include "imaging/map.h"

#include <QString>

#include <optional>
#include <string>
#include <utility>

class QWidget;

namespace plugkit {

enum class SaveAnswer { Save, Discard, Cancel };

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
    // An input box; nullopt when cancelled.
    virtual std::optional<std::string> ask_text(const std::string& title, const std::string& prompt,
                                                const std::string& initial) = 0;
    // File dialogs; empty when cancelled. `filter` in Qt's form ("Bitmaps (*.bmp)").
    virtual std::string open_file_name(const std::string& filter) = 0;
    virtual std::string save_file_name(const std::string& filter) = 0;
    virtual std::optional<vlr::Rgb> pick_colour(vlr::Rgb initial) = 0;
    virtual void show_error(const std::string& text) = 0;
    // "Save changes to ...?" with Save, Discard and Cancel; closing the box is Cancel.
    virtual SaveAnswer ask_save_changes(const std::string& text) = 0;
    // Hands a web or mail address to the desktop; false when nothing could open it.
    virtual bool open_url(const std::string& url) = 0;
};

// The real dialogs, parented to `parent`; error boxes carry `program` ("Tidewarp") as their title.
class DialogPrompts : public Prompts {
public:
    DialogPrompts(QWidget* parent, QString program) : parent_(parent), program_(std::move(program)) {}
    bool ask_yes_no(const std::string& title, const std::string& text) override;
    std::optional<std::string> ask_text(const std::string& title, const std::string& prompt,
                                        const std::string& initial) override;
    std::string open_file_name(const std::string& filter) override;
    std::string save_file_name(const std::string& filter) override;
    std::optional<vlr::Rgb> pick_colour(vlr::Rgb initial) override;
    void show_error(const std::string& text) override;
    SaveAnswer ask_save_changes(const std::string& text) override;
    bool open_url(const std::string& url) override;

private:
    QWidget* parent_;
    QString program_;
};

} // namespace plugkit
