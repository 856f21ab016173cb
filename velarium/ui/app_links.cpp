/*
 * Turns the stored site and mail settings into URLs. The default is used whenever a value is
 * missing, is not a string, or fails its check.
 */
#include "velarium/ui/app_links.h"

#include <QRegularExpression>
#include <QSettings>

namespace vlr {

namespace {

// Each call opens the settings anew, so every lookup sees the value stored now. A missing or
// non-string value gives an empty string, which then fails the checks below.
QString stored(const char* key) {
    const QSettings settings(QStringLiteral("Quorvin"), QStringLiteral("Velarium"));
    const QVariant value = settings.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// A plain address: local part and a dotted domain, without characters that would add query, fragment,
// escapes, paths or headers to a mailto URL.
bool plain_mail_address(const QString& address) {
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9!$'*+=^_`{|}~.\\-]+@[A-Za-z0-9\\-]+(\\.[A-Za-z0-9\\-]+)+$"));
    // Addresses over 254 characters are refused before matching. The domain needs at least one
    // dot, so "a@b" gives the default.
    return address.size() <= 254 && pattern.match(address).hasMatch();
}

} // namespace

QString default_website() { return QStringLiteral("https://velarium.example.org/"); }
QString default_email() { return QStringLiteral("quorvin@velarium.example.org"); }

QUrl website_url_from(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty())
        return url;
    return QUrl(default_website());
}

QUrl mail_url_from(const QString& address) {
    QString text = address.trimmed();
    if (text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) text = text.mid(7);
    if (!plain_mail_address(text)) text = default_email();
    return QUrl(QStringLiteral("mailto:") + text);
}

QUrl website_url() { return website_url_from(stored("links/website")); }

QUrl mail_url() { return mail_url_from(stored("links/email")); }

} // namespace vlr
