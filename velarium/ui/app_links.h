#pragma once
// The program's web site and e-mail address, kept as settings (organisation "Quorvin", application
// "Velarium", keys "links/website" and "links/email"). The settings file is outside input: a value that is
// not an http(s) address, or a mail address that would change the "mailto:" URL, gives the default.
#include <QString>
#include <QUrl>

namespace vlr {

QString default_website();  // "https://velarium.example.org/"
QString default_email();    // "quorvin@velarium.example.org"

// The site behind "Visit VLR website" and the About box's site link.
QUrl website_url();
// "mailto:" + the e-mail address.
QUrl mail_url();

// The checks on one stored value (the default when the value is refused).
QUrl website_url_from(const QString& text);
QUrl mail_url_from(const QString& address);

} // namespace vlr
