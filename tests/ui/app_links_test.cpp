/*
 * Tests the link helpers. `website_url` and `mail_url` read stored addresses from settings and
 * fall back to fixed defaults, while `website_url_from` and `mail_url_from` check text directly.
 * The fixture points both settings scopes into a temporary folder in SetUp, and `store` writes
 * both keys and flushes them before the helpers read.
 */
#include "velarium/ui/app_links.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Settings read from a temporary folder, so that the user's own settings are never touched.
class AppLinks : public ::testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        // The system scope is also redirected, so no machine-wide value can reach the defaults
        // test.
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.filePath("system"));
    }
    void store(const QString& website, const QString& email) {
        QSettings settings("Quorvin", "Velarium");
        settings.setValue("links/website", website);
        settings.setValue("links/email", email);
        // `sync` writes the values out at once, so the file exists on disk when the test checks
        // for it.
        settings.sync();
    }
};

TEST_F(AppLinks, DefaultsWhenNothingIsStored) {
    EXPECT_EQ(vlr::website_url(), QUrl("https://velarium.example.org/"));
    EXPECT_EQ(vlr::mail_url(), QUrl("mailto:quorvin@velarium.example.org"));
}

TEST_F(AppLinks, StoredAddressesAreUsed) {
    store("http://example.net/vlr/index.html", "someone@example.net");
    // A file named after the organization and application in the temporary folder shows that the
    // redirect took effect.
    ASSERT_TRUE(QFile::exists(dir.filePath("Quorvin/Velarium.conf")));
    EXPECT_EQ(vlr::website_url(), QUrl("http://example.net/vlr/index.html"));
    EXPECT_EQ(vlr::mail_url(), QUrl("mailto:someone@example.net"));
}

TEST_F(AppLinks, UnsafeStoredAddressesFallBack) {
    // A file scheme for the website and a mail address carrying query parts are both refused, and
    // each helper returns its default.
    store("file:///etc/passwd", "a@b.org?subject=x&attach=/etc/passwd");
    EXPECT_EQ(vlr::website_url(), QUrl("https://velarium.example.org/"));
    EXPECT_EQ(vlr::mail_url(), QUrl("mailto:quorvin@velarium.example.org"));
}

TEST(AppLinksCheck, OnlyHttpSitesAndPlainMailAddressesPass) {
    const QUrl site("https://velarium.example.org/");
    const struct {
        const char* text;
        bool kept;
    } sites[] = {
        {"https://example.org/", true},  {"HTTP://example.org/a?b=c", true}, {"  https://example.org/  ", true},
        {"file:///etc/passwd", false},   {"javascript:alert(1)", false},     {"ftp://example.org/", false},
        {"https:///nohost", false},      {"example.org", false},             {"", false},
        {"https://exa mple.org/", false}, {"smb://server/share", false},
    };
    for (const auto& c : sites) {
        const QUrl got = vlr::website_url_from(c.text);
        // Text that is not kept yields exactly the default, and none of the kept inputs equals the
        // default, so equality with `site` marks a rejection.
        EXPECT_EQ(got == site, !c.kept) << c.text;
        // Every result, kept or not, has an http or https scheme, because rejected text falls back
        // to the default site.
        EXPECT_TRUE(got.scheme() == "http" || got.scheme() == "https") << c.text;
    }

    const QUrl mail("mailto:quorvin@velarium.example.org");
    const struct {
        const char* text;
        const char* url;  // nullptr: the default
    } mails[] = {
        {"me@example.org", "mailto:me@example.org"},
        {"mailto:first.last+tag@mail.example.org", "mailto:first.last+tag@mail.example.org"},
        {"me@example.org?subject=hi", nullptr},
        {"me@example.org&cc=x@y.org", nullptr},
        {"me @example.org", nullptr},
        {"me@example.org\nBcc: x@y.org", nullptr},
        {"me%40x@example.org", nullptr},
        {"me@example.org#x", nullptr},
        {"noatsign.example.org", nullptr},
        {"me@localhost", nullptr},
        {"", nullptr},
    };
    // Rows with a null `url` expect the default mail address.
    for (const auto& c : mails)
        EXPECT_EQ(vlr::mail_url_from(c.text), c.url ? QUrl(c.url) : mail) << c.text;
}

} // namespace
