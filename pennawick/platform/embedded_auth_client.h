#pragma once
// The embedded authentication client, for runs without a cloud backend: one local operator
// account, signed in without a web view. Its id is made once and kept in a small file in the
// per-user application data folder, together with whether it is signed in, so the next start
// restores it. The display name is the operating system's user name.
#include "platform/auth_client.h"
#include "platform/local_token_signer.h"

namespace pennawick {

class EmbeddedAuthClient final : public AuthClient {
public:
    // The account file; by default "local-account.json" in the per-user application data folder.
    // Without a signer the client makes its own (a fresh key for this run).
    explicit EmbeddedAuthClient(QString accountFile = defaultAccountFile(),
                                std::shared_ptr<const LocalTokenSigner> signer = nullptr);
    static QString defaultAccountFile();

    // What signs this client's ID tokens; the local backend stand-in checks them with it.
    std::shared_ptr<const LocalTokenSigner> tokenSigner() const { return m_signer; }

    std::optional<AuthUser> currentUser() const override;
    Stream<std::optional<AuthUser>> authStateChanges() override;
    // The credential is not needed and not read.
    QCoro::Task<UserCredential> signInWithGoogle(GoogleCredential credential) override;
    QCoro::Task<void> signOut() override;
    // A token naming the local account, signed for the local backend stand-in (valid for an hour).
    QCoro::Task<QString> idToken(bool forceRefresh = false) override;
    bool needsWebSignIn() const override { return false; }

private:
    struct Account {
        QString uid;
        bool signedIn = false;
    };
    // The account on file: none when there is no file; fails when the file cannot be read.
    std::optional<Account> readAccount() const;
    void writeAccount(const Account& a) const;
    AuthUser userFor(const QString& uid) const;
    void restore();

    QString m_file;
    std::shared_ptr<const LocalTokenSigner> m_signer;
    std::shared_ptr<AuthStateHub> m_hub;
    std::optional<AuthUser> m_user;
};

}  // namespace pennawick
