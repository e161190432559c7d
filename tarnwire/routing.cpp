#include "tarnwire/routing.h"

namespace tarnwire {

void Completion::fail(std::exception_ptr error) {
    if (m_settled) return;
    m_error = std::move(error);
    m_settled = true;
}

void Completion::resume() {
    if (!m_settled) return;
    if (auto h = std::exchange(m_waiter, {})) h.resume();
}

std::shared_ptr<TaggedCompletion> ReplyRouter::expectTagged(const QString& tag) {
    auto c = std::make_shared<TaggedCompletion>();
    m_tagged.insert(tag, c);
    return c;
}

std::shared_ptr<UntaggedCompletion> ReplyRouter::expectUntagged() {
    m_untagged = std::make_shared<UntaggedCompletion>();
    return m_untagged;
}

void ReplyRouter::route(const Sentence& sentence, Settled& settled) {
    const bool done = sentence.contains(QLatin1String("!done"));
    const bool trap = sentence.contains(QLatin1String("!trap"));
    if (const auto tag = extractTag(sentence)) {
        const auto it = m_tagged.find(*tag);
        if (it == m_tagged.end()) return;  // nobody waits for it (the "!done" after a "!trap", say)
        if (!done && !trap) return;        // a data row of a tagged reply: not kept
        TaggedResponse response;
        response.isTrap = trap;
        if (trap) response.message = extractErrorMessage(sentence);
        auto c = it.value();
        m_tagged.erase(it);
        c->settle(std::move(response));
        settled.push_back(std::move(c));
        return;
    }
    if (!m_untagged) return;
    m_gathered.append(sentence);
    if (done) {
        auto c = std::exchange(m_untagged, nullptr);
        c->settle(std::exchange(m_gathered, Reply()));
        settled.push_back(std::move(c));
    }
}

void ReplyRouter::failAll(std::exception_ptr error, Settled& settled) {
    for (auto& c : m_tagged) {
        c->fail(error);
        settled.push_back(c);
    }
    if (m_untagged) {
        m_untagged->fail(error);
        settled.push_back(m_untagged);
    }
    forgetAll();
}

void ReplyRouter::forgetAll() {
    m_tagged.clear();
    m_untagged.reset();
    m_gathered.clear();
}

bool receiveChunk(SentenceReader& reader, ReplyRouter& router, QByteArrayView chunk, Settled& settled) {
    try {
        reader.append(chunk);
        while (auto sentence = reader.next()) router.route(*sentence, settled);
        return true;
    } catch (...) {
        router.failAll(std::current_exception(), settled);
        reader.clear();
        return false;
    }
}

}  // namespace tarnwire
