#pragma once
// The last signed-in operator's theme, kept in a small file of the per-user data folder, so that a
// restored session's first frame is already in that operator's theme while the store is still
// being read. The stored preferences stay what counts: this only stands in until they are read.
#include <QString>

#include <optional>

namespace pennawick {

class RememberedTheme {
public:
    // An empty file name remembers nothing.
    explicit RememberedTheme(QString file = {});
    // "theme.json" in the per-user data folder.
    static QString defaultFile();

    // The theme last remembered for that operator; none when none was, or for another operator,
    // or when the file cannot be read (a damaged file is left as it is and told in a log line).
    std::optional<bool> darkModeOf(const QString& uid) const;
    // Writes it anew (a failure is told in a log line: the next start only looks as before).
    void remember(const QString& uid, bool darkMode) const;

private:
    QString m_file;
};

}  // namespace pennawick
