#pragma once
// The hotspot user profiles page: the router's profiles of the bound connection, and adding,
// editing and deleting them. Every profile saved carries the ticket on-login script rendered anew
// with the price and the vendo key the profile already had (0 and no key for a new one).
#include "models/hotspot_user_profile_model.h"
#include "screens/common/page_controller.h"
#include "screens/common/record_list_model.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace pennawick {

// A validity as the dialog edits it: a whole number and "minutes", "hours" or "days".
struct ValidityInput {
    qint64 number = 1;
    QString unit = QStringLiteral("days");
    bool operator==(const ValidityInput&) const = default;
};

class HotspotProfilesController : public pennawick::PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(pennawick::RecordListModel* profiles READ profiles CONSTANT)
    Q_PROPERTY(bool demoMode READ demoMode NOTIFY demoModeChanged)
    Q_PROPERTY(QStringList deletingKeys READ deletingKeys NOTIFY deletingKeysChanged)
    // Where the ticket template is read from; the program's asset folder unless a test sets another.
    Q_PROPERTY(QString assetsDir READ assetsDir WRITE setAssetsDir NOTIFY assetsDirChanged)
    // The profile dialog.
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY dialogChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogName READ dialogName NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogRateLimit READ dialogRateLimit NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogValidity READ dialogValidity NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogUnit READ dialogUnit NOTIFY dialogChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    explicit HotspotProfilesController(QObject* parent = nullptr);

    static constexpr const char* kTemplateAsset = "voucherType_Ticket2.txt";

    // Rules.
    // Whole minutes of a RouterOS time ("1w2d3h4m5s", "00:45:00", "0"), rounded up; none when the
    // text is not one or the total does not fit 64 bits.
    static std::optional<qint64> routerOsTimeToMinutes(const QString& text);
    // The dialog's input for a profile's validity: 1 "days" when there is none that is above 0.
    static ValidityInput validityInputFromRouterOs(const QString& text);
    // The router id when it is not blank, else the name.
    static QString profileDeleteKey(const HotspotUserProfileModel& profile);
    // "Speed 2M/5M" or "Unlimited speed".
    Q_INVOKABLE static QString speedText(const QString& rateLimit);
    // A validity and a price above 0 are set.
    Q_INVOKABLE static bool isConfigured(const pennawick::HotspotUserProfileModel& profile);
    // Configured and carrying a vendo key.
    Q_INVOKABLE static bool isKeyed(const pennawick::HotspotUserProfileModel& profile);
    Q_INVOKABLE static QString deleteKey(const pennawick::HotspotUserProfileModel& profile) {
        return profileDeleteKey(profile);
    }
    Q_INVOKABLE static QString deleteQuestion(const QString& name);

    bool loading() const { return m_loading; }
    RecordListModel* profiles() { return &m_profiles; }
    const QList<HotspotUserProfileModel>& profileList() const { return m_profileList; }
    const QString& ticketTemplate() const { return m_template; }
    bool demoMode() const;
    QStringList deletingKeys() const { return QStringList(m_deleting.begin(), m_deleting.end()); }
    Q_INVOKABLE bool isDeleting(const QString& key) const { return m_deleting.contains(key); }
    QString assetsDir() const;
    void setAssetsDir(const QString& dir);

    bool dialogOpen() const { return m_dialogOpen; }
    bool editing() const { return m_edited.has_value(); }
    const QString& dialogName() const { return m_dialogName; }
    const QString& dialogRateLimit() const { return m_dialogRateLimit; }
    const QString& dialogValidity() const { return m_dialogValidity; }
    const QString& dialogUnit() const { return m_dialogUnit; }
    bool saving() const { return m_saving; }

    // Operations.
    Q_INVOKABLE void load(bool forceRefresh = false);
    // `profile` is a record of `profiles`, or null to add one.
    Q_INVOKABLE void openDialog(const QVariant& profile = QVariant());
    Q_INVOKABLE void closeDialog();
    Q_INVOKABLE void save(const QString& name, const QString& rateLimit, const QString& validity, const QString& unit);
    // After the page's confirmation.
    Q_INVOKABLE void deleteProfile(const pennawick::HotspotUserProfileModel& profile);

    QCoro::Task<void> loadProfiles(bool forceRefresh);
    QCoro::Task<void> saveProfile(QString name, QString rateLimit, QString validity, QString unit);
    QCoro::Task<void> removeProfile(HotspotUserProfileModel profile);

Q_SIGNALS:
    void loadingChanged();
    void demoModeChanged();
    void deletingKeysChanged();
    void assetsDirChanged();
    void dialogChanged();
    void savingChanged();

private:
    void setLoading(bool on);
    void setSaving(bool on);
    QString readTemplate() const;

    bool m_loading = true;
    LoadGeneration m_loads;
    QString m_template;
    QList<HotspotUserProfileModel> m_profileList;
    RecordListModel m_profiles{QStringLiteral("id"), this};
    QSet<QString> m_deleting;
    QString m_assetsDir;
    bool m_lastDemoMode = false;

    bool m_dialogOpen = false;
    quint64 m_dialogToken = 0;  // which opening of the dialog a save belongs to
    std::optional<HotspotUserProfileModel> m_edited;
    QString m_dialogName;
    QString m_dialogRateLimit;
    QString m_dialogValidity;
    QString m_dialogUnit;
    bool m_saving = false;
};

}  // namespace pennawick
