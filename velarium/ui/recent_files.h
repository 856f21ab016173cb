#pragma once
// File > "Recent files": the last pictures and projects opened or saved, most recent first, kept per
// user in the settings (key "files/recent").
#include <QString>
#include <QStringList>

#include <functional>

class QSettings;

namespace vlr {

inline constexpr int kRecentFilesKept = 10;

// `path` put first in `list`, an earlier entry of the same path removed, the list cut to `keep`.
QStringList add_recent_file(QStringList list, const QString& path, int keep = kRecentFilesKept);

// The paths of `list` for which `exists` holds, in order.
QStringList existing_recent_files(const QStringList& list, const std::function<bool(const QString&)>& exists);

// The list as stored (only strings count), and storing it.
QStringList read_recent_files(const QSettings& settings);
void write_recent_files(QSettings& settings, const QStringList& list);

} // namespace vlr
