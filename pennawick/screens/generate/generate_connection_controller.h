#pragma once
// The connection page: binds its connection and checks the router once at open, shows the online
// state and banners, lists the voucher buttons as tiles and turns a tap into a voucher. The page's
// controller owns the progress dialog, so it closes when the generation settles whatever became
// of the tile that started it.
#include "models/generated_voucher_model.h"
#include "models/voucher_button_model.h"
#include "screens/common/page_controller.h"
#include "screens/common/record_list_model.h"

namespace pennawick {

class GenerateConnectionController : public pennawick::PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString connectionId READ connectionId WRITE setConnectionId NOTIFY connectionIdChanged)
    Q_PROPERTY(bool binding READ binding NOTIFY stateChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY stateChanged)
    Q_PROPERTY(bool online READ online NOTIFY stateChanged)
    Q_PROPERTY(bool bound READ bound NOTIFY stateChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY stateChanged)
    Q_PROPERTY(bool unreachable READ unreachable NOTIFY stateChanged)
    Q_PROPERTY(bool hostMissing READ hostMissing NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString addressLine READ addressLine NOTIFY stateChanged)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY stateChanged)
    Q_PROPERTY(bool tilesEnabled READ tilesEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY stateChanged)
    Q_PROPERTY(pennawick::RecordListModel* buttons READ buttons CONSTANT)
    // The last generated voucher, for the result dialog.
    Q_PROPERTY(QString voucherCode READ voucherCode NOTIFY voucherChanged)
    Q_PROPERTY(QString voucherAmount READ voucherAmount NOTIFY voucherChanged)
    Q_PROPERTY(QString voucherLimit READ voucherLimit NOTIFY voucherChanged)
    Q_PROPERTY(QString voucherExpiry READ voucherExpiry NOTIFY voucherChanged)

public:
    explicit GenerateConnectionController(QObject* parent = nullptr);

    const QString& connectionId() const { return m_connectionId; }
    void setConnectionId(const QString& id);
    bool binding() const { return m_binding; }
    bool checking() const { return m_checking; }
    bool online() const;
    bool bound() const;
    bool connecting() const { return m_binding || m_checking; }
    bool unreachable() const;
    bool hostMissing() const;
    QString title() const;
    QString addressLine() const;
    QString bannerText() const;
    bool tilesEnabled() const;
    bool progressShown() const { return m_progressShown; }
    RecordListModel* buttons() { return &m_buttons; }
    QString voucherCode() const { return m_voucher ? m_voucher->code() : QString(); }
    QString voucherAmount() const;
    QString voucherLimit() const { return m_voucher ? m_voucher->formattedValidity() : QString(); }
    QString voucherExpiry() const;
    const std::optional<GeneratedVoucherModel>& voucher() const { return m_voucher; }

    // Once, after the page's first frame.
    Q_INVOKABLE void start();
    // A tap on the tile of this button. Nothing starts while the page's progress or result dialog
    // is up, opening included.
    Q_INVOKABLE void generate(const QString& buttonId);
    // The result dialog has closed.
    Q_INVOKABLE void resultClosed() { m_resultShown = false; }
    bool resultShown() const { return m_resultShown; }
    Q_INVOKABLE void copyVoucher();

    QCoro::Task<void> bindAndCheck();
    QCoro::Task<void> generateFor(VoucherButtonModel button);

Q_SIGNALS:
    void connectionIdChanged();
    void stateChanged();
    void voucherChanged();
    // The result dialog opens.
    void voucherGenerated();

private:
    void sync();
    void setFlags(bool binding, bool checking);

    QString m_connectionId;
    bool m_binding = true;
    bool m_checking = false;
    bool m_started = false;
    bool m_progressShown = false;
    bool m_resultShown = false;
    RecordListModel m_buttons{QStringLiteral("buttonId"), this};
    std::optional<GeneratedVoucherModel> m_voucher;
};

}  // namespace pennawick
