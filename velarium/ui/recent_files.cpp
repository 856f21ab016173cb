/*
 * Keeps the recent-files list as a QStringList. Pure helpers add a path and filter the list by
 * existence, and two functions read and write the list under one settings key.
 */
#include "velarium/ui/recent_files.h"

#include <QSettings>

namespace vlr {

namespace {
const QString kKey = QStringLiteral("files/recent");
}

QStringList add_recent_file(QStringList list, const QString& path, int keep) {
    // The old entry is removed first, so a reopened path moves to the front instead of appearing
    // twice.
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > keep) list.removeLast();
    return list;
}

QStringList existing_recent_files(const QStringList& list, const std::function<bool(const QString&)>& exists) {
    QStringList kept;
    for (const QString& p : list)
        if (exists(p)) kept << p;
    return kept;
}

QStringList read_recent_files(const QSettings& settings) {
    // The settings file is outside input: anything but a list of non-empty texts is dropped.
    QStringList list;
    const QVariant value = settings.value(kKey);
    // A value stored as one string is read as a one-item list; toList gives an empty list for
    // other kinds of value.
    const QVariantList items = value.typeId() == QMetaType::QString ? QVariantList{value} : value.toList();
    for (const QVariant& v : items)
        if (v.typeId() == QMetaType::QString && !v.toString().isEmpty() && !list.contains(v.toString()))
            list << v.toString();
    while (list.size() > kRecentFilesKept) list.removeLast();
    return list;
}

void write_recent_files(QSettings& settings, const QStringList& list) {
    settings.setValue(kKey, list);
    // sync writes the list to storage at once instead of waiting for a later save.
    settings.sync();
}

} // namespace vlr
