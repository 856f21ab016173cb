#pragma once
// A program's help in a window of its own: a text browser over a local HTML page, so help works
// without a web browser. Links inside the page (other local pages, anchors) are followed in the
// window; links to web sites and mail addresses (http, https, mailto) go to the desktop through the
// prompts, and a desktop that cannot open them shows a message.
#include "plugkit/help.h"

#include <QDialog>

#include <string>

class QTextBrowser;
class QUrl;

namespace plugkit {

class Prompts;

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    // `prompts` must outlive the window. A separate, non-modal window (not over its parent).
    explicit HelpWindow(Prompts& prompts, QWidget* parent = nullptr);

    // Shows the local HTML file `path` and raises the window. A file that does not exist shows
    // "The help page <file> was not found." through the prompts and leaves the window as it was;
    // false then.
    bool show_file(const std::string& path);

    QTextBrowser* browser() const { return browser_; }

    // What a click on a link does: pages and anchors are shown here, web and mail addresses handed
    // to the desktop ("Could not open <url>: ..." when nothing opens them).
    void follow_link(const QUrl& url);

private:
    Prompts& prompts_;
    QTextBrowser* browser_ = nullptr;
};

// Finds `page` (find_help_page) and shows it in `window`; when it is nowhere, shows "The help page
// <file> was not found beside the program." through the prompts. False when nothing was shown.
bool show_help_page(HelpWindow& window, const HelpPage& page, const std::string& program_folder, Prompts& prompts);

} // namespace plugkit
