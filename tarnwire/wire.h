#pragma once
// The RouterOS API wire format, free of sockets: length-prefixed UTF-8 words, sentences ended by an
// empty word, and the helpers that read replies. Everything here works on bytes and word lists.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tarnwire {

using Sentence = QStringList;
using Reply = QList<Sentence>;
// Attribute words in the order the caller gives them.
using Attributes = QList<std::pair<QString, QString>>;
// One reply row: attribute name to value.
using Row = QMap<QString, QString>;

// What a router may send at most: far above anything real (on-login scripts of some kilobytes,
// replies of tens of thousands of rows) and far below the machine's memory, so that a hostile
// peer cannot make the reader wait for gigabytes. Above them the stream is refused.
constexpr quint64 kMaxReceivedWordBytes = 16 * 1024 * 1024;
constexpr qsizetype kMaxReceivedReplyBytes = 64 * 1024 * 1024;

// The low `n` bytes of `value`, most significant first.
QByteArray toBytes(quint64 value, int n);

// The length prefix for a word of `length` bytes; throws WordTooLong above 0xFFFFFFFF.
QByteArray encodeLength(quint64 length);

// A whole sentence: every word's prefix and UTF-8 bytes, then the empty end word. Nothing is
// produced when one word is too long, so a failed sentence never leaves half of it on the wire.
QByteArray encodeSentence(const Sentence& words);

// The command word, "=name=value" per attribute in order, then ".tag=<tag>" when a tag is given.
// A name that begins with "?" is a query word of a print and is written "?name=value".
Sentence buildSentence(const QString& command, const Attributes& attributes, const QString& tag = QString());

// A decoded length prefix: the word's byte count and the prefix's own size.
struct WordLength {
    quint64 length;
    int prefixSize;
};

// Reads the prefix at the front of `bytes`; none while the prefix is still incomplete.
// Throws WordTooLong for a first byte 0xF1 to 0xFF.
std::optional<WordLength> readLengthFromBuffer(QByteArrayView bytes);

// Decodes strict UTF-8 (no overlong forms, surrogates or code points above U+10FFFF);
// throws FormatException on malformed bytes.
QString decodeWord(QByteArrayView bytes);

// Collects received bytes and cuts complete sentences off the front. Bytes of an incomplete
// sentence stay until more arrive. On malformed input next() throws and the reader drops
// everything it holds, so bad bytes never stay in the way of later input. A word above
// kMaxReceivedWordBytes (WordTooLong) or a sentence above kMaxReceivedReplyBytes (ReplyTooLong)
// is refused as soon as its prefix says so.
class SentenceReader {
public:
    void append(QByteArrayView chunk);
    // The next complete sentence, or none while the buffer does not hold one yet.
    std::optional<Sentence> next();
    qsizetype bufferedBytes() const { return m_buffer.size() - m_front; }
    // The wire size of the sentence that next() gave last.
    qsizetype lastSentenceBytes() const { return m_lastSize; }
    void clear();

private:
    qsizetype m_lastSize = 0;
    QByteArray m_buffer;
    qsizetype m_front = 0;  // first byte of the sentence being cut
    qsizetype m_scan = 0;   // first byte not yet looked at within that sentence
    QList<std::pair<qsizetype, qsizetype>> m_words;  // offset and size of its complete words
};

// "[w1, w2]" and "[[w1, w2], [w3]]": how errors show sentences and replies.
QString formatSentence(const Sentence& words);
QString formatReply(const Reply& reply);

// The value after the first word that begins ".tag=".
std::optional<QString> extractTag(const Sentence& words);
// The text after the first word that begins "=message=".
std::optional<QString> extractErrorMessage(const Sentence& words);

// Rows from the "=name=value" words of each sentence; sentences without any give no row.
QList<Row> parseReply(const Reply& reply);

}  // namespace tarnwire
