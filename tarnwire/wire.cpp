/*
 * Encodes and decodes the RouterOS API framing. Outgoing sentences are built as word lists and
 * turned into length-prefixed UTF-8. Incoming bytes go through SentenceReader, which reads each
 * prefix with readLengthFromBuffer and records word offsets until the empty word ends the
 * sentence; only then does it validate and decode every word. The extract and parse helpers read
 * fields out of decoded sentences.
 */
#include "tarnwire/wire.h"

#include "tarnwire/errors.h"

#include <cstring>

namespace tarnwire {

namespace {

void appendLength(QByteArray& out, quint64 length) {
    auto put = [&out](quint64 value, int n) {
        for (int i = n - 1; i >= 0; --i) out.append(char((value >> (8 * i)) & 0xFF));
    };
    // Each band's length fits below the marker bits of its prefix, so adding the marker sets them:
    // 200 becomes 0x80C8, sent as 0x80 0xC8, and readLengthFromBuffer subtracts the same marker.
    // Lengths of 28 bits or more take 0xF0 and then four plain bytes.
    if (length < 0x80) {
        out.append(char(length));
    } else if (length < 0x4000) {
        put(length + 0x8000, 2);
    } else if (length < 0x200000) {
        put(length + 0xC00000, 3);
    } else if (length < 0x10000000) {
        put(length + 0xE0000000, 4);
    } else if (length <= 0xFFFFFFFFull) {
        out.append(char(0xF0));
        put(length, 4);
    } else {
        throw WordTooLong::sending();
    }
}

// Offset of the first byte that breaks strict UTF-8, or -1 when all of it is well formed.
qsizetype invalidUtf8At(const uchar* s, qsizetype n) {
    qsizetype i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (n - i >= 8) {
            quint64 block;
            // memcpy reads the eight bytes with no alignment requirement; any set high bit ends
            // the fast path, and the bytes are then checked one at a time.
            std::memcpy(&block, s + i, 8);
            if (block & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        const uchar c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int need;
        quint32 cp;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
        } else {
            return i;  // continuation byte in lead position, C0/C1 overlong leads, F5 and above
        }
        // A sequence cut off by the end of the word is reported at its lead byte.
        if (n - i - 1 < need) return i;
        for (int k = 1; k <= need; ++k) {
            const uchar d = s[i + k];
            if ((d & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (d & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800, so it is refused as overlong; 0xD800 to 0xDFFF are
        // surrogates, and four-byte forms must land in 0x10000 to 0x10FFFF.
        if (need == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return i;
        if (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return i;
        i += need + 1;
    }
    return -1;
}

}  // namespace

QByteArray toBytes(quint64 value, int n) {
    QByteArray out;
    out.reserve(n);
    for (int i = n - 1; i >= 0; --i) out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

QByteArray encodeLength(quint64 length) {
    QByteArray out;
    appendLength(out, length);
    return out;
}

QByteArray encodeSentence(const Sentence& words) {
    QByteArray out;
    for (const QString& word : words) {
        const QByteArray bytes = word.toUtf8();
        appendLength(out, quint64(bytes.size()));
        out.append(bytes);
    }
    out.append('\0');
    return out;
}

Sentence buildSentence(const QString& command, const Attributes& attributes, const QString& tag) {
    Sentence words;
    words.reserve(attributes.size() + 2);
    words.append(command);
    for (const auto& [name, value] : attributes) {
        if (name.startsWith(QLatin1Char('?'))) {
            words.append(name + QLatin1Char('=') + value);
        } else {
            words.append(QLatin1Char('=') + name + QLatin1Char('=') + value);
        }
    }
    if (!tag.isEmpty()) words.append(QStringLiteral(".tag=") + tag);
    return words;
}

std::optional<WordLength> readLengthFromBuffer(QByteArrayView bytes) {
    if (bytes.isEmpty()) return std::nullopt;
    const auto b = [&bytes](int i) { return quint64(uchar(bytes[i])); };
    const quint64 b0 = b(0);
    int size;
    if (b0 < 0x80) {
        return WordLength{b0, 1};
    } else if (b0 < 0xC0) {
        size = 2;
    } else if (b0 < 0xE0) {
        size = 3;
    } else if (b0 < 0xF0) {
        size = 4;
    } else if (b0 == 0xF0) {
        size = 5;
    } else {
        throw WordTooLong::received();
    }
    // A prefix split across chunks gives none, and the reader reads it again from the same offset
    // when more bytes arrive.
    if (bytes.size() < size) return std::nullopt;
    switch (size) {
    case 2: return WordLength{((b0 << 8) | b(1)) - 0x8000, 2};
    case 3: return WordLength{((b0 << 16) | (b(1) << 8) | b(2)) - 0xC00000, 3};
    case 4: return WordLength{((b0 << 24) | (b(1) << 16) | (b(2) << 8) | b(3)) - 0xE0000000, 4};
    default: return WordLength{(b(1) << 24) | (b(2) << 16) | (b(3) << 8) | b(4), 5};
    }
}

QString decodeWord(QByteArrayView bytes) {
    // Checking first is what makes bad bytes throw: QString::fromUtf8 by itself would replace them
    // with U+FFFD.
    const qsizetype bad = invalidUtf8At(reinterpret_cast<const uchar*>(bytes.data()), bytes.size());
    if (bad >= 0) {
        throw FormatException(QStringLiteral("Malformed UTF-8 in a received word (at offset %1)").arg(bad));
    }
    return QString::fromUtf8(bytes.data(), bytes.size());
}

void SentenceReader::append(QByteArrayView chunk) {
    if (m_front == m_buffer.size()) {
        m_buffer.resize(0);
        m_front = m_scan = 0;
    } else if (m_front > 0 && m_front >= m_buffer.size() / 2) {
        // Cut consumed bytes off the front once they outweigh what is left.
        m_buffer.remove(0, m_front);
        m_scan -= m_front;
        for (auto& w : m_words) w.first -= m_front;
        m_front = 0;
    }
    m_buffer.append(chunk.data(), chunk.size());
}

std::optional<Sentence> SentenceReader::next() {
    try {
        const QByteArrayView all(m_buffer);
        while (true) {
            const auto length = readLengthFromBuffer(all.sliced(m_scan));
            if (!length) return std::nullopt;
            const qsizetype start = m_scan + length->prefixSize;
            // Words are decoded only once the empty word ends the sentence. m_lastSize counts from
            // the sentence's first prefix through the end byte.
            if (length->length == 0) {
                Sentence words;
                words.reserve(m_words.size());
                for (const auto& [offset, size] : m_words) words.append(decodeWord(all.sliced(offset, size)));
                m_words.clear();
                m_lastSize = start - m_front;
                m_front = m_scan = start;
                return words;
            }
            // Both limits are checked from the prefix alone, before its bytes arrive; the second
            // counts the sentence so far, from m_front to the end of this word.
            if (length->length > kMaxReceivedWordBytes) throw WordTooLong::receivedAboveLimit(length->length);
            if (quint64(start - m_front) + length->length > quint64(kMaxReceivedReplyBytes)) throw ReplyTooLong::received();
            // The word is incomplete: m_scan stays on its prefix, which is read again next time.
            if (quint64(m_buffer.size() - start) < length->length) return std::nullopt;
            m_words.append({start, qsizetype(length->length)});
            m_scan = start + qsizetype(length->length);
        }
    } catch (...) {
        // Clearing before rethrowing drops the partial sentence and all that follows it, so a
        // later call cannot resume inside the broken stream.
        clear();
        throw;
    }
}

void SentenceReader::clear() {
    m_buffer.clear();
    m_words.clear();
    m_front = m_scan = 0;
}

QString formatSentence(const Sentence& words) {
    return QLatin1Char('[') + words.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString formatReply(const Reply& reply) {
    QStringList parts;
    parts.reserve(reply.size());
    for (const Sentence& s : reply) parts.append(formatSentence(s));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

namespace {
std::optional<QString> valueAfterPrefix(const Sentence& words, QLatin1StringView prefix) {
    for (const QString& w : words) {
        if (w.startsWith(prefix)) return w.mid(prefix.size());
    }
    return std::nullopt;
}
}  // namespace

std::optional<QString> extractTag(const Sentence& words) { return valueAfterPrefix(words, QLatin1StringView(".tag=")); }

std::optional<QString> extractErrorMessage(const Sentence& words) {
    return valueAfterPrefix(words, QLatin1StringView("=message="));
}

QList<Row> parseReply(const Reply& reply) {
    QList<Row> rows;
    for (const Sentence& sentence : reply) {
        Row row;
        for (const QString& w : sentence) {
            if (!w.startsWith(QLatin1Char('='))) continue;
            // The search starts after the leading '=', so the value keeps any later '=':
            // "=comment=a=b" gives "comment" and "a=b". Words such as "!re" or ".tag=x" are
            // skipped, and a repeated name keeps its last value.
            const qsizetype eq = w.indexOf(QLatin1Char('='), 1);
            if (eq < 0) continue;
            row.insert(w.mid(1, eq - 1), w.mid(eq + 1));
        }
        if (!row.isEmpty()) rows.append(std::move(row));
    }
    return rows;
}

}  // namespace tarnwire
