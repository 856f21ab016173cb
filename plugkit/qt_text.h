#pragma once
// Our texts are UTF-8 std::string; Qt's are QString. One conversion for every window, the editor's and
// the plug-ins'.
#include <QString>

#include <string>

namespace plugkit {

inline QString q(const std::string& s) { return QString::fromStdString(s); }

// A message for a dialog: our messages break lines with carriage returns (or CR LF), Qt's dialogs with
// line feeds.
inline QString message_text(const std::string& s) {
    QString t = QString::fromStdString(s);
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

} // namespace plugkit
