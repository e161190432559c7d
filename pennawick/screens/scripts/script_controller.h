#pragma once
// The Script page: the login script that comes with the program (shown, copied, saved as a file)
// and the operator's voucher-type scripts (ticket scripts rendered per vendo, price and validity,
// stored in the cloud store), with the add dialog and its vendo picker.
#include "models/vendo_model.h"
#include "models/voucher_type_script_model.h"
#include "screens/common/page_controller.h"
#include "screens/common/record_list_model.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace pennawick {

class ScriptController : public pennawick::PageController {
    Q_OBJECT
    QML_ELEMENT
    // Where the text assets are read from; the program's asset folder unless a test sets another.
    Q_PROPERTY(QString assetsDir READ assetsDir WRITE setAssetsDir NOTIFY assetsDirChanged)
    // The "Script" tab.
    Q_PROPERTY(QString loginScript READ loginScript NOTIFY loginScriptChanged)
    Q_PROPERTY(bool loginScriptLoading READ loginScriptLoading NOTIFY loginScriptChanged)
    // The "Pennawick" tab.
    Q_PROPERTY(bool templateLoading READ templateLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool scriptDataLoading READ scriptDataLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool voucherTabLoading READ voucherTabLoading NOTIFY loadingChanged)
    Q_PROPERTY(pennawick::RecordListModel* voucherTypes READ voucherTypes CONSTANT)
    // The add dialog.
    Q_PROPERTY(bool addDialogOpen READ addDialogOpen NOTIFY addDialogChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY addDialogChanged)
    Q_PROPERTY(bool hasSelectedVendo READ hasSelectedVendo NOTIFY addDialogChanged)
    Q_PROPERTY(QString selectedVendoId READ selectedVendoId NOTIFY addDialogChanged)
    Q_PROPERTY(QString selectedVendoLabel READ selectedVendoLabel NOTIFY addDialogChanged)
    // The vendo picker.
    Q_PROPERTY(bool pickerOpen READ pickerOpen NOTIFY pickerChanged)
    Q_PROPERTY(pennawick::RecordListModel* pickerVendos READ pickerVendos CONSTANT)
    Q_PROPERTY(int pickerMatchCount READ pickerMatchCount NOTIFY pickerChanged)
    Q_PROPERTY(QString pickerMoreText READ pickerMoreText NOTIFY pickerChanged)

public:
    explicit ScriptController(QObject* parent = nullptr);

    static constexpr const char* kLoginScriptAsset = "login-script.txt";
    static constexpr const char* kTemplateAsset = "voucherType_Ticket2.txt";
    static constexpr int kPickerLimit = 80;

    // Rules.
    // "PHP 1,250.50" -> 1250.5: commas dropped, then a leading "php" and a leading "p" (each with the
    // blanks after it, any letter case); a text that is no finite decimal number reads as 0.
    static double parseAmountInput(const QString& text);
    // "Shop - ABC12 - VLAN 10", or "... - No VLAN".
    Q_INVOKABLE static QString vendoLabel(const pennawick::VendoModel& vendo);
    // The vendos whose name, key or VLAN holds the query (trimmed, any letter case), in their order.
    static QList<VendoModel> filterVendos(const QList<VendoModel>& vendos, const QString& query);
    // "30m - key ABC12 - Mar 6, 2025 12:00 PM".
    Q_INVOKABLE static QString tileSubtitle(const pennawick::VoucherTypeScriptModel& script);
    Q_INVOKABLE static QString deleteQuestion(const QString& title);

    QString assetsDir() const;
    void setAssetsDir(const QString& dir);
    const QString& loginScript() const { return m_loginScript; }
    bool loginScriptLoading() const { return m_loginScriptLoading; }
    const QString& ticketTemplate() const { return m_template; }
    bool templateLoading() const { return m_templateLoading; }
    bool scriptDataLoading() const { return m_scriptDataLoading; }
    bool voucherTabLoading() const { return m_templateLoading || m_scriptDataLoading; }
    RecordListModel* voucherTypes() { return &m_voucherTypes; }

    bool addDialogOpen() const { return m_addDialogOpen; }
    bool saving() const { return m_saving; }
    bool hasSelectedVendo() const { return m_selectedVendo.has_value(); }
    QString selectedVendoId() const { return m_selectedVendo ? m_selectedVendo->vendoId() : QString(); }
    QString selectedVendoLabel() const { return m_selectedVendo ? vendoLabel(*m_selectedVendo) : QString(); }
    const std::optional<VendoModel>& selectedVendo() const { return m_selectedVendo; }

    bool pickerOpen() const { return m_pickerOpen; }
    RecordListModel* pickerVendos() { return &m_pickerVendos; }
    int pickerMatchCount() const { return m_pickerMatchCount; }
    QString pickerMoreText() const;

    // Operations.
    // The first load: the login script, the template and the script data, at once.
    Q_INVOKABLE void load();
    Q_INVOKABLE void refreshScriptData();
    Q_INVOKABLE void copyScript(const QString& text);
    // Saves the login script as loaded, byte for byte.
    Q_INVOKABLE void downloadLoginScript();
    Q_INVOKABLE void openAddDialog();
    Q_INVOKABLE void closeAddDialog();
    Q_INVOKABLE void create(const QString& amount, const QString& validity, const QString& unit);
    Q_INVOKABLE void openPicker();
    Q_INVOKABLE void closePicker();
    Q_INVOKABLE void setPickerQuery(const QString& query);
    Q_INVOKABLE void pickVendo(const QString& vendoId);
    // After the page's confirmation.
    Q_INVOKABLE void deleteVoucherType(const QString& scriptId);

    QCoro::Task<void> loadLoginScript();
    QCoro::Task<void> loadTicketTemplate();
    QCoro::Task<void> loadScriptData();
    // The path written, or none (with an error notice) when no folder took the file.
    std::optional<QString> saveLoginScript();
    QCoro::Task<void> showAddDialog();
    QCoro::Task<void> createVoucherType(QString amount, QString validity, QString unit);
    QCoro::Task<void> showPicker();
    QCoro::Task<void> removeVoucherType(QString scriptId);

Q_SIGNALS:
    void assetsDirChanged();
    void loginScriptChanged();
    void loadingChanged();
    void addDialogChanged();
    void pickerChanged();

private:
    QByteArray readAsset(const char* name) const;
    void syncVoucherTypes();
    void applyPickerFilter();
    void setScriptDataLoading(bool on);

    QString m_assetsDir;
    QByteArray m_loginScriptBytes;
    QString m_loginScript;
    bool m_loginScriptLoading = true;
    QString m_template;
    bool m_templateLoading = true;
    bool m_scriptDataLoading = true;
    LoadGeneration m_dataLoads;
    RecordListModel m_voucherTypes{QStringLiteral("scriptId"), this};

    bool m_addDialogOpen = false;
    quint64 m_addDialogToken = 0;
    bool m_saving = false;
    std::optional<VendoModel> m_selectedVendo;

    bool m_pickerOpen = false;
    QString m_pickerQuery;
    QList<VendoModel> m_pickerSource;
    RecordListModel m_pickerVendos{QStringLiteral("vendoId"), this};
    int m_pickerMatchCount = 0;
};

}  // namespace pennawick
