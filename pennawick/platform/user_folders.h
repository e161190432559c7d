#pragma once
// The user's downloads and documents folders, where a page saves a file for the operator.
#include <QString>

#include <optional>

namespace pennawick {

class UserFolders {
public:
    virtual ~UserFolders() = default;
    // The downloads folder the system names (made when missing), or none when it names none or
    // the folder cannot be made.
    virtual std::optional<QString> downloads() const = 0;
    // An existing documents folder, or none.
    virtual std::optional<QString> documents() const = 0;

    // The facility in force: the system's folders unless a test installs another.
    static UserFolders& current();
    static void setCurrent(UserFolders* folders);
};

// Folders a test chose; an empty text stands for a missing folder.
class FixedUserFolders final : public UserFolders {
public:
    FixedUserFolders(QString downloads, QString documents)
        : m_downloads(std::move(downloads)), m_documents(std::move(documents)) {}
    std::optional<QString> downloads() const override { return orNone(m_downloads); }
    std::optional<QString> documents() const override { return orNone(m_documents); }

private:
    static std::optional<QString> orNone(const QString& s) { return s.isEmpty() ? std::nullopt : std::optional(s); }
    QString m_downloads;
    QString m_documents;
};

}  // namespace pennawick
