/*
 * Shows help pages in a non-modal dialog around a text browser that never follows links on its
 * own. Every clicked anchor goes through follow_link, which resolves it against the current page.
 * Web and mail schemes go to the desktop through the prompts, missing local files are reported,
 * and any other target is loaded in the browser. show_help_page finds the page with find_help_page
 * and hands it to show_file; a failure at either step is reported through the prompts and returns
 * false.
 */
#include "plugkit/help_window.h"

#include "plugkit/prompts.h"
#include "plugkit/qt_text.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace plugkit {

namespace {
bool goes_to_desktop(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // The scheme is compared in lower case, so HTTPS: or Mailto: links also go to the desktop.
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}
} // namespace

HelpWindow::HelpWindow(Prompts& prompts, QWidget* parent) : QDialog(parent, Qt::Window), prompts_(prompts) {
    setWindowTitle("Help");
    setModal(false);
    browser_ = new QTextBrowser;
    // Every link comes to follow_link: the browser alone would try to load web pages as files.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, &HelpWindow::follow_link);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->addWidget(browser_, 1);
    v->addWidget(buttons);
    // the browser's own title follows the page it shows
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? QString("Help") : title);
    });
    resize(720, 640);
}

bool HelpWindow::show_file(const std::string& path) {
    const QFileInfo info(q(path));
    if (!info.isFile()) {
        prompts_.show_error("The help page " + path + " was not found.");
        return false;
    }
    // An absolute file URL lets relative links in the page resolve against the page's own folder.
    browser_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    show();
    raise();
    activateWindow();
    return true;
}

void HelpWindow::follow_link(const QUrl& url) {
    const QUrl target = browser_->source().resolved(url);
    if (goes_to_desktop(target)) {
        const std::string address = target.toString().toStdString();
        if (!prompts_.open_url(address))
            prompts_.show_error("Could not open " + address + ": no program on this desktop opens such links.");
        return;
    }
    // Only local files are checked here; any other scheme is handed to the browser as it is.
    if (target.isLocalFile() && !QFileInfo(target.toLocalFile()).isFile()) {
        prompts_.show_error("The help page " + target.toLocalFile().toStdString() + " was not found.");
        return;
    }
    browser_->setSource(target);
}

bool show_help_page(HelpWindow& window, const HelpPage& page, const std::string& program_folder, Prompts& prompts) {
    const std::string found = find_help_page(page, program_folder);
    if (found.empty()) {
        prompts.show_error("The help page " + page.file_name + " was not found beside the program.");
        return false;
    }
    return window.show_file(found);
}

} // namespace plugkit
