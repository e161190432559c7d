/*
 * Turns the sentences a connection receives into settled requests. expectTagged and expectUntagged
 * add one slot per command sent, and route gives each cut sentence to the oldest slot of its kind.
 * receiveChunk joins a SentenceReader to the router, so any exception while reading or routing
 * fails every waiting request. Completions are only marked settled and collected; resume() is the
 * step that wakes a coroutine.
 */
#include "tarnwire/routing.h"

#include "tarnwire/errors.h"

namespace tarnwire {

// The first outcome wins: a completion already settled, by a value or an error, keeps it.
void Completion::fail(std::exception_ptr error) {
    if (m_settled) return;
    m_error = std::move(error);
    m_settled = true;
}

// With no waiter the coroutine has not suspended yet, and its await_ready sees the settled state
// instead; the exchange clears the handle, so a second call does nothing.
void Completion::resume() {
    if (!m_settled) return;
    if (auto h = std::exchange(m_waiter, {})) h.resume();
}

namespace {

// Drops the waiter of every running reply in `queue` that has not been settled.
template<typename Queue>
void dropWaiters(Queue& queue) {
    // Nulling keeps the slot rather than erasing it: the replaced request's reply is still
    // running, and its sentences must be consumed there instead of reaching the new request.
    for (auto& entry : queue) {
        if (entry && !entry->isSettled()) entry.reset();
    }
}

}  // namespace

std::shared_ptr<TaggedCompletion> ReplyRouter::expectTagged(const QString& tag) {
    auto c = std::make_shared<TaggedCompletion>();
    auto& queue = m_tagged[tag];
    dropWaiters(queue);
    queue.push_back(c);
    return c;
}

std::shared_ptr<UntaggedCompletion> ReplyRouter::expectUntagged() {
    auto c = std::make_shared<UntaggedCompletion>();
    dropWaiters(m_untagged);
    m_untagged.push_back(c);
    return c;
}

void ReplyRouter::route(const Sentence& sentence, Settled& settled, qsizetype bytes) {
    const bool done = sentence.contains(QLatin1String("!done"));
    const bool trap = sentence.contains(QLatin1String("!trap"));
    if (const auto tag = extractTag(sentence)) {
        const auto it = m_tagged.find(*tag);
        if (it == m_tagged.end()) return;  // no reply of this tag is running
        auto& queue = it.value();
        if (!done && !trap) return;  // a data row of a tagged reply: not kept
        // The oldest running reply of the tag owns the sentence; its "!trap" settles it, and
        // only its "!done" ends it.
        std::shared_ptr<TaggedCompletion> c = done ? std::move(queue.front()) : std::exchange(queue.front(), nullptr);
        // On a trap the slot stays, now null, so the "!done" that follows the trap lands on it and
        // is dropped.
        if (done) queue.pop_front();
        if (queue.empty()) m_tagged.erase(it);
        if (!c) return;
        TaggedResponse response;
        response.isTrap = trap;
        if (trap) response.message = extractErrorMessage(sentence);
        c->settle(std::move(response));
        settled.push_back(std::move(c));
        return;
    }
    if (m_untagged.empty()) return;  // nothing was asked
    // A null front is an abandoned request: its sentences are not gathered, but its "!done" still
    // pops the slot. The gathered reply includes the "!done" sentence itself.
    if (m_untagged.front()) {
        m_gatheredBytes += bytes;
        if (m_gatheredBytes > kMaxReceivedReplyBytes) throw ReplyTooLong::received();
        m_gathered.append(sentence);
    }
    if (!done) return;
    std::shared_ptr<UntaggedCompletion> c = std::move(m_untagged.front());
    m_untagged.pop_front();
    Reply reply = std::exchange(m_gathered, Reply());
    m_gatheredBytes = 0;
    if (!c) return;
    c->settle(std::move(reply));
    settled.push_back(std::move(c));
}

void ReplyRouter::failAll(std::exception_ptr error, Settled& settled) {
    for (auto& queue : m_tagged) {
        for (auto& c : queue) {
            if (!c) continue;
            c->fail(error);
            settled.push_back(c);
        }
    }
    for (auto& c : m_untagged) {
        if (!c) continue;
        c->fail(error);
        settled.push_back(c);
    }
    forgetAll();
}

void ReplyRouter::forgetAll() {
    m_tagged.clear();
    m_untagged.clear();
    m_gathered.clear();
    m_gatheredBytes = 0;
}

// Counts tags, not requests: the break stops at the first unsettled slot of each tag.
qsizetype ReplyRouter::pendingTaggedCount() const {
    qsizetype n = 0;
    for (const auto& queue : m_tagged) {
        for (const auto& c : queue) {
            if (c && !c->isSettled()) {
                ++n;
                break;
            }
        }
    }
    return n;
}

bool ReplyRouter::hasPendingUntagged() const {
    for (const auto& c : m_untagged) {
        if (c && !c->isSettled()) return true;
    }
    return false;
}

bool receiveChunk(SentenceReader& reader, ReplyRouter& router, QByteArrayView chunk, Settled& settled) {
    try {
        reader.append(chunk);
        while (auto sentence = reader.next()) router.route(*sentence, settled, reader.lastSentenceBytes());
        return true;
    } catch (...) {
        router.failAll(std::current_exception(), settled);
        // next() clears the reader when it throws itself, but a throw from route leaves the rest
        // of the chunk buffered; clearing here drops it in both cases.
        reader.clear();
        return false;
    }
}

}  // namespace tarnwire
