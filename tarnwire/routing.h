#pragma once
// Reply routing, free of sockets: hands each received sentence to the tagged request it belongs
// to or to the one untagged request that is waiting. Completions are only settled here; whoever
// feeds the router resumes their waiters afterwards, outside its own call stack.
#include "tarnwire/wire.h"

#include <QHash>

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwire {

// The outcome of a tagged request.
struct TaggedResponse {
    bool isTrap = false;
    // The text after "=message=" of the "!trap"; none without a trap or without such a word.
    std::optional<QString> message;
};

// A request's result and the one coroutine waiting for it.
class Completion {
public:
    virtual ~Completion() = default;
    bool isSettled() const { return m_settled; }
    void fail(std::exception_ptr error);
    // Resumes the waiter, once, if it has started waiting.
    void resume();

protected:
    bool m_settled = false;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;

    template<typename T>
    friend class CompletionAwaiter;
};

template<typename T>
class ValueCompletion : public Completion {
public:
    void settle(T value) {
        if (m_settled) return;
        m_value.emplace(std::move(value));
        m_settled = true;
    }

private:
    std::optional<T> m_value;

    template<typename U>
    friend class CompletionAwaiter;
};

// co_await on a completion: gives its value or throws its error.
template<typename T>
class CompletionAwaiter {
public:
    explicit CompletionAwaiter(std::shared_ptr<ValueCompletion<T>> c) : m_c(std::move(c)) {}
    bool await_ready() const noexcept { return m_c->m_settled; }
    void await_suspend(std::coroutine_handle<> h) noexcept { m_c->m_waiter = h; }
    T await_resume() {
        if (m_c->m_error) std::rethrow_exception(m_c->m_error);
        return std::move(*m_c->m_value);
    }

private:
    std::shared_ptr<ValueCompletion<T>> m_c;
};

using TaggedCompletion = ValueCompletion<TaggedResponse>;
using UntaggedCompletion = ValueCompletion<Reply>;
using Settled = std::vector<std::shared_ptr<Completion>>;

// Every request sent has a reply running on the router until its "!done". Replies of one tag, and
// the untagged replies, end in the order their commands went out, so each sentence belongs to the
// oldest reply of its kind still running, and a reply's sentences never settle another request:
// not the "!done" after a tagged "!trap", not what a replaced or abandoned request still gets.
class ReplyRouter {
public:
    // Registers the request waiting for `tag`; one already waiting under it is dropped unsettled.
    std::shared_ptr<TaggedCompletion> expectTagged(const QString& tag);
    // Installs the untagged request; one already waiting is dropped unsettled.
    std::shared_ptr<UntaggedCompletion> expectUntagged();

    // Routes one received sentence of `bytes` on the wire; the completions it settles are appended
    // to `settled`. Throws ReplyTooLong when the untagged reply being gathered grows above
    // kMaxReceivedReplyBytes.
    void route(const Sentence& sentence, Settled& settled, qsizetype bytes = 0);
    // Fails every waiting request with `error` and forgets them all.
    void failAll(std::exception_ptr error, Settled& settled);
    // Forgets every waiting request without settling it.
    void forgetAll();

    // Tags with a request still waiting; whether an untagged request waits.
    qsizetype pendingTaggedCount() const;
    bool hasPendingUntagged() const;

private:
    // The replies still running, oldest first; a null entry is a reply nobody waits for any more
    // (settled by its "!trap", or its request replaced).
    QHash<QString, std::deque<std::shared_ptr<TaggedCompletion>>> m_tagged;
    std::deque<std::shared_ptr<UntaggedCompletion>> m_untagged;
    // Untagged sentences gathered for the oldest running untagged reply, up to its "!done".
    Reply m_gathered;
    qsizetype m_gatheredBytes = 0;
};

// The receive step of a connection: appends `chunk`, cuts every complete sentence and routes it.
// On malformed bytes it fails every waiting request with the error, empties the reader and
// gives false: the stream is out of step for good and the connection must end.
bool receiveChunk(SentenceReader& reader, ReplyRouter& router, QByteArrayView chunk, Settled& settled);

}  // namespace tarnwire
